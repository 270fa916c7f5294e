// Node values: one scalar function and its first derivatives at a batch of points.
//
// Layout: `typ` rows of `len` points, row after row in `data`; the entry of row r at point q
// stands at data[r * len + q]. Row 0 holds values, rows 1 .. typ-1 first derivatives with respect
// to the variables seeded by `set_var` (with typ 4 and seeds 1, 2, 3: d/dx, d/dy, d/dz). Users
// outside the expression tape keep typ 1 (values only).
//
// Every routine works in place on its first operand ("self") and allocates nothing (except the
// copy `dyr_powi` takes for an odd exponent). Self's rows and points drive every loop; the other
// operands are read at the same row and point (row r of another operand at r * its own len) and
// must have at least self's rows and points.
//
// "Fused" below: one std::fma per element, except the last element of an odd count, which is
// multiplied and added with two roundings: the lane updates of algebra/lane.hpp (`lane_madd` with
// a factor per element, `lane_update` with one factor).
#pragma once

#include <cstdint>
#include <vector>

namespace tvx {

struct Dyr {
  std::uint64_t typ = 0;
  std::uint64_t len = 0;
  std::vector<double> data;

  Dyr() = default;
  Dyr(std::uint64_t typ_, std::uint64_t len_) : typ(typ_), len(len_), data(typ_ * len_, 0.0) {}

  double* row(std::uint64_t r) { return data.data() + r * len; }
  const double* row(std::uint64_t r) const { return data.data() + r * len; }
};

// v := points[q]; d_r := 1.0 where r == seed, else 0.0 (seed 0 seeds nothing).
// Self already has its shape and storage.
void dyr_set_seeded(Dyr& self, const double* points, std::uint64_t seed);

// v := 1 / v; then d_r := -((v * v) * d_r) with the new v.
void dyr_recip(Dyr& self);

// d_r := (v + v) * d_r with the old v; then v := v * v.
void dyr_square(Dyr& self);

// self := self^n by repeated squaring: negative n takes the reciprocal first; an odd n >= 3 is
// self^(n-1) times a copy of self; n = 0 gives value 1 and zero derivatives whatever self held;
// n = 1 leaves self unchanged. Every 32-bit exponent terminates (-2^31 included).
void dyr_powi(Dyr& self, std::int32_t n);

// Product rule, in this order: for each r >= 1, d_r := d_r * o_0 over the row, then
// d_r := o_r * v + d_r (fused over the row, v the old value); finally v := v * o_0.
void dyr_mul_assign(Dyr& self, const Dyr& other);

// v := 1 - v; d_r := -d_r.
void dyr_one_minus(Dyr& self);

// v := a * b + v (fused over self.len points). All three must be typ 1.
void dyr_fma(Dyr& self, const Dyr& a, const Dyr& b);

// v := x * s + v (fused over self.len points), s read at the same points. Both typ 1.
void dyr_add_scaled(Dyr& self, double x, const Dyr& s);

// v := sqrt(v); then d_r := d_r / v (the new v), then d_r := d_r * 0.5.
void dyr_sqrt(Dyr& self);

}  // namespace tvx

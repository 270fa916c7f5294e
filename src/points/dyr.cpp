/*
 * Carries one scalar function and its first derivatives at a batch of points through arithmetic,
 * forward-mode style, each routine rewriting self in place. Routines that change the value row
 * order their derivative updates so each sees the old or new value it needs; dyr_powi is built
 * from dyr_recip, dyr_square and dyr_mul_assign.
 */
#include "points/dyr.hpp"

#include <cmath>

#include "algebra/lane.hpp"
#include "core/failure.hpp"

namespace tvx {

void dyr_set_seeded(Dyr& self, const double* points, std::uint64_t seed) {
  double* v = self.row(0);
  for (std::uint64_t q = 0; q < self.len; ++q) v[q] = points[q];
  for (std::uint64_t r = 1; r < self.typ; ++r) {
    // With typ 4 and seed 2, row 2 becomes all ones and rows 1 and 3 all zeros.
    const double fill = (r == seed) ? 1.0 : 0.0;
    double* d = self.row(r);
    for (std::uint64_t q = 0; q < self.len; ++q) d[q] = fill;
  }
}

void dyr_recip(Dyr& self) {
  double* v = self.row(0);
  for (std::uint64_t q = 0; q < self.len; ++q) v[q] = 1.0 / v[q];
  for (std::uint64_t r = 1; r < self.typ; ++r) {
    double* d = self.row(r);
    // With the new v this equals -d / v_old^2, the derivative of 1/v.
    for (std::uint64_t q = 0; q < self.len; ++q) d[q] = -((v[q] * v[q]) * d[q]);
  }
}

void dyr_square(Dyr& self) {
  double* v = self.row(0);
  for (std::uint64_t r = 1; r < self.typ; ++r) {
    double* d = self.row(r);
    for (std::uint64_t q = 0; q < self.len; ++q) d[q] = (v[q] + v[q]) * d[q];
  }
  // Squared last because the derivative rows above need the old v.
  for (std::uint64_t q = 0; q < self.len; ++q) v[q] = v[q] * v[q];
}

namespace {

void powi(Dyr& self, std::int64_t n) {
  for (;;) {
    // A negative n takes the reciprocal once and goes on with -n, which fits in 64 bits even for
    // -2^31; the loop exits with n equal to 0 or 1.
    if (n < 2) {
      if (n >= 0) break;
      dyr_recip(self);
      n = -n;
      continue;
    }
    if (n % 2 == 1) {
      // The copy keeps the base before the recursion overwrites self: n = 5 squares twice to
      // self^4, then multiplies by the copy.
      const Dyr copy = self;
      powi(self, n - 1);
      dyr_mul_assign(self, copy);
      return;
    }
    dyr_square(self);
    n /= 2;
  }
  if (n == 0) {
    double* v = self.row(0);
    for (std::uint64_t q = 0; q < self.len; ++q) v[q] = 1.0;
    for (std::uint64_t r = 1; r < self.typ; ++r) {
      double* d = self.row(r);
      for (std::uint64_t q = 0; q < self.len; ++q) d[q] = 0.0;
    }
  }
}

}  // namespace

void dyr_powi(Dyr& self, std::int32_t n) { powi(self, n); }

void dyr_mul_assign(Dyr& self, const Dyr& other) {
  double* v = self.row(0);
  const double* o0 = other.row(0);
  for (std::uint64_t r = 1; r < self.typ; ++r) {
    double* d = self.row(r);
    for (std::uint64_t q = 0; q < self.len; ++q) d[q] = d[q] * o0[q];
    lane_madd(d, other.row(r), v, self.len);
  }
  // Last, since each lane_madd above reads the old value.
  for (std::uint64_t q = 0; q < self.len; ++q) v[q] = v[q] * o0[q];
}

void dyr_one_minus(Dyr& self) {
  double* v = self.row(0);
  for (std::uint64_t q = 0; q < self.len; ++q) v[q] = 1.0 - v[q];
  for (std::uint64_t r = 1; r < self.typ; ++r) {
    double* d = self.row(r);
    for (std::uint64_t q = 0; q < self.len; ++q) d[q] = -d[q];
  }
}

void dyr_fma(Dyr& self, const Dyr& a, const Dyr& b) {
  if (!(self.typ == 1 && a.typ == 1 && b.typ == 1))
    fail("assertion failed: self.typ == 1 && rhs.0.typ == 1 && rhs.1.typ == 1");
  lane_madd(self.row(0), a.row(0), b.row(0), self.len);
}

void dyr_add_scaled(Dyr& self, double x, const Dyr& s) {
  // Covers only the first len entries of data, that is row 0.
  lane_update(self.data.data(), x, s.data.data(), self.len);
}

void dyr_sqrt(Dyr& self) {
  double* v = self.row(0);
  for (std::uint64_t q = 0; q < self.len; ++q) v[q] = std::sqrt(v[q]);
  for (std::uint64_t r = 1; r < self.typ; ++r) {
    double* d = self.row(r);
    for (std::uint64_t q = 0; q < self.len; ++q) d[q] = d[q] / v[q];
    for (std::uint64_t q = 0; q < self.len; ++q) d[q] = d[q] * 0.5;
  }
}

}  // namespace tvx

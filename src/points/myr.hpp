// Fixed-length lane arrays: one value per point of a quadrature rule of N points.
//
// `PointArray<N>` holds one value per rule point (element k belongs to point k, in the rule's
// point order). A point triple `PointTriple<N>` is three of them stored one after another,
// component 0, 1, 2 (x, y, z components, or derivatives with respect to the three reference
// coordinates). `DualArray<N>` holds the values and the first derivatives, with respect to one
// scalar coordinate, of one function at the N points: a forward-mode derivative pair per point.
//
// Every routine is generic over N, works point by point (element k of a result depends only on
// element k of the operands, except `dot_points`), allocates nothing and reports nothing; all but
// `dot_points` write in place into their first argument, which is never one of the arrays read.
//
// Rounding, which later kernels compare bit for bit: every multiply-add of an element is one
// fused operation (std::fma), except at the last element of an odd N, whose product is rounded
// before the sum. This is what a pass in groups of four points, then a pair, then one single
// point computes when the groups fuse and the single point does not: the lane rules of
// algebra/lane.hpp, whose routines `axpy_values` and `dot_points` call.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "algebra/lane.hpp"
#include "points/map3.hpp"
#include "points/point.hpp"

namespace tvx {

template <std::size_t N>
using PointArray = std::array<double, N>;

template <std::size_t N>
using PointTriple = std::array<PointArray<N>, 3>;

// Index of the one element that is multiplied and added separately: N - 1 for odd N, else N
// (no such element).
template <std::size_t N>
inline constexpr std::size_t unfused_last = (N % 2 == 1) ? N - 1 : N;

template <std::size_t N>
struct DualArray {
  PointArray<N> values;
  PointArray<N> derivs;
};

// ---- DualArray arithmetic (v, d: values and derivatives of a; bv, bd: of b) ----

// a := a * b by the product rule: d := fma(v, bd, d * bv) with the old v, then v := v * bv.
// At the last point of an odd N: d := (v * bd) + (d * bv), each operation rounded on its own.
template <std::size_t N>
inline void dual_mul(DualArray<N>& a, const DualArray<N>& b) {
  constexpr std::size_t fused = unfused_last<N>;
  for (std::size_t k = 0; k < fused; ++k) {
    a.derivs[k] = std::fma(a.values[k], b.derivs[k], a.derivs[k] * b.values[k]);
    a.values[k] = a.values[k] * b.values[k];
  }
  if constexpr (fused != N) {
    constexpr std::size_t k = N - 1;
    const double p = a.values[k] * b.derivs[k];
    const double q = a.derivs[k] * b.values[k];
    a.derivs[k] = p + q;
    a.values[k] = a.values[k] * b.values[k];
  }
}

// a := 1 / a: r := 1.0 / v; v := r; d := -((r * r) * d). No fused operation.
template <std::size_t N>
inline void dual_recip(DualArray<N>& a) {
  for (std::size_t k = 0; k < N; ++k) {
    const double r = 1.0 / a.values[k];
    a.values[k] = r;
    a.derivs[k] = -((r * r) * a.derivs[k]);
  }
}

namespace detail {

template <std::size_t N>
void dual_powi_abs(DualArray<N>& a, std::int64_t n) {
  for (;;) {
    if (n == 0) {
      for (std::size_t k = 0; k < N; ++k) {
        a.values[k] = 1.0;
        a.derivs[k] = 0.0;
      }
      return;
    }
    if (n == 1) return;
    if (n % 2 == 1) {
      const DualArray<N> s = a;
      dual_powi_abs(a, n - 1);
      dual_mul(a, s);
      return;
    }
    for (std::size_t k = 0; k < N; ++k) {
      a.derivs[k] = a.derivs[k] * (a.values[k] + a.values[k]);
      a.values[k] = a.values[k] * a.values[k];
    }
    n /= 2;
  }
}

}  // namespace detail

// a := a^n by repeated squaring. n < 0: the reciprocal first (once), then the power |n|, held
// in 64 bits so that n = -2^31 works like any other exponent. n = 0: values 1.0 and derivatives
// +0.0 whatever a held. n = 1: a unchanged. Even n: d := d * (v + v), v := v * v, halve n. Odd
// n >= 3: s := a copy of a, a := a^(n-1), then dual_mul(a, s). So x^5 = (x^2)^2 * x and
// x^6 = (x^2)^2 * x^2. Each odd step holds one copy of a (nesting depth: one bits of |n|, minus 1).
template <std::size_t N>
inline void dual_powi(DualArray<N>& a, std::int32_t n) {
  std::int64_t m = n;
  if (m < 0) {
    dual_recip(a);
    m = -m;
  }
  detail::dual_powi_abs(a, m);
}

// ---- Point-array operations ----

// a[k] := fma(x, b[k], a[k]); at the last element of an odd N, a[k] + (x * b[k]) (`lane_update`).
template <std::size_t N>
inline void axpy_values(PointArray<N>& a, double x, const PointArray<N>& b) {
  lane_update(a.data(), x, b.data(), N);
}

// Sum over k of a[k] * b[k] in four lane accumulators L0..L3 (from +0.0): element k joins lane
// k mod 4 by a fused multiply-add, in increasing k, except that when N is odd the last product,
// rounded, is added to lane 0. The result is ((L0 + L1) + L2) + L3 (`lane_dot`).
template <std::size_t N>
inline double dot_points(const PointArray<N>& a, const PointArray<N>& b) {
  return lane_dot(a.data(), b.data(), N);
}

// Applies the transpose of the row-major 3x3 matrix m at every point of v and writes the result
// into three rows of N entries of the caller's (which may be v's own arrays: every point's three
// inputs are read before its outputs are written):
//   out[i][k] := m[i] v[0][k] + m[3+i] v[1][k] + m[6+i] v[2][k],   i = 0, 1, 2,
// each sum a chain of fused multiply-adds from +0.0 in this term order (so -0.0 terms give +0.0);
// at the last point of an odd N every product and sum is rounded on its own (points/map3.hpp).
// Callers pass J^-1 for gradients and vector values (giving J^-T g) and J^T / det J for curls
// (giving J c / det J).
template <std::size_t N>
inline void map3_points_into(const PointTriple<N>& v, const Mat3& m, double* const (&out)[3]) {
  constexpr std::size_t fused = unfused_last<N>;
  for (std::size_t k = 0; k < fused; ++k) {
    const double y[3] = {v[0][k], v[1][k], v[2][k]};
    double mapped[3];
    map3_point_fused(m, y, mapped);
    for (std::size_t i = 0; i < 3; ++i) out[i][k] = mapped[i];
  }
  if constexpr (fused != N) {
    const double y[3] = {v[0][N - 1], v[1][N - 1], v[2][N - 1]};
    double mapped[3];
    map3_point_unfused(m, y, mapped);
    for (std::size_t i = 0; i < 3; ++i) out[i][N - 1] = mapped[i];
  }
}

}  // namespace tvx

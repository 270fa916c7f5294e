// Lane sums and lane updates: the two inner loops behind every dense routine, the sparse product,
// the vector reductions and the scatter of known columns. Their rounding is fixed, so results are
// reproducible to the bit whatever the vector width of the machine.
//
// lane_dot(x, y, S): four partial sums l0..l3 start at +0.0; for k = 0 .. S-1 in order,
//   l[k mod 4] = fma(x[k], y[k], l[k mod 4]); when S is odd the last element instead adds its
//   separately rounded product to l0: l0 = l0 + x[S-1]*y[S-1]. Result l3 + (l2 + (l0 + l1)).
//   The four partial sums are exactly the four lanes of one 4-wide accumulator, so the vector
//   form runs one fused 4-wide operation per four elements without changing any rounding.
//
// lane_update(y, a, x, S): y[k] = fma(a, x[k], y[k]) for every k, except the last element of an
//   odd S: y[S-1] = y[S-1] + a*x[S-1] with the product rounded first. A subtraction y - a*x passes
//   -a (negation is exact, so both forms agree to the bit).
//
// lane_madd(y, a, x, S): the lane update with a factor per element, y[k] = fma(a[k], x[k], y[k]),
//   the last element of an odd S y[S-1] + a[S-1]*x[S-1] with the product rounded first.
//
// lane_scale_add(y, a, x, S): y[k] = fma(a, y[k], x[k]), the last element of an odd S
//   y[S-1] = a*y[S-1] + x[S-1] with the product rounded first.
//
// lane_dot_scalar does the same as lane_dot one element at a time; lane_dot takes it for arrays
// shorter than one quad.
#pragma once

#include <cmath>
#include <cstddef>

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#define TVX_LANE_AVX2 1
#endif

namespace tvx {

// Four doubles handled as one: AVX2 registers where the target has them, else plain arrays with
// one std::fma per lane (same results, slower).
#ifdef TVX_LANE_AVX2
struct Vec4 {
  __m256d v;
  static Vec4 zero() { return {_mm256_setzero_pd()}; }
  static Vec4 load(const double* p) { return {_mm256_loadu_pd(p)}; }
  static Vec4 splat(double a) { return {_mm256_set1_pd(a)}; }
  void store(double* p) const { _mm256_storeu_pd(p, v); }
};
// a*b + c with one rounding
inline Vec4 fmadd(Vec4 a, Vec4 b, Vec4 c) { return {_mm256_fmadd_pd(a.v, b.v, c.v)}; }
// c - a*b with one rounding (the same as fmadd(-a, b, c))
inline Vec4 fnmadd(Vec4 a, Vec4 b, Vec4 c) { return {_mm256_fnmadd_pd(a.v, b.v, c.v)}; }
inline Vec4 mul(Vec4 a, Vec4 b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline Vec4 add(Vec4 a, Vec4 b) { return {_mm256_add_pd(a.v, b.v)}; }
inline Vec4 sub(Vec4 a, Vec4 b) { return {_mm256_sub_pd(a.v, b.v)}; }
#else
struct Vec4 {
  double v[4];
  static Vec4 zero() { return {{0.0, 0.0, 0.0, 0.0}}; }
  static Vec4 load(const double* p) { return {{p[0], p[1], p[2], p[3]}}; }
  static Vec4 splat(double a) { return {{a, a, a, a}}; }
  void store(double* p) const {
    for (int t = 0; t < 4; ++t) p[t] = v[t];
  }
};
inline Vec4 fmadd(Vec4 a, Vec4 b, Vec4 c) {
  Vec4 r;
  for (int t = 0; t < 4; ++t) r.v[t] = std::fma(a.v[t], b.v[t], c.v[t]);
  return r;
}
inline Vec4 fnmadd(Vec4 a, Vec4 b, Vec4 c) {
  Vec4 r;
  for (int t = 0; t < 4; ++t) r.v[t] = std::fma(-a.v[t], b.v[t], c.v[t]);
  return r;
}
inline Vec4 mul(Vec4 a, Vec4 b) {
  Vec4 r;
  for (int t = 0; t < 4; ++t) r.v[t] = a.v[t] * b.v[t];
  return r;
}
inline Vec4 add(Vec4 a, Vec4 b) {
  Vec4 r;
  for (int t = 0; t < 4; ++t) r.v[t] = a.v[t] + b.v[t];
  return r;
}
inline Vec4 sub(Vec4 a, Vec4 b) {
  Vec4 r;
  for (int t = 0; t < 4; ++t) r.v[t] = a.v[t] - b.v[t];
  return r;
}
#endif

// The state of a lane sum part way through: lanes l0..l3.
struct LaneSum {
  double l[4] = {0.0, 0.0, 0.0, 0.0};

  LaneSum() = default;
  explicit LaneSum(Vec4 lanes) { lanes.store(l); }

  double total() const { return l[3] + (l[2] + (l[0] + l[1])); }

  // Continues a sum of S elements whose first `from` elements are already in the lanes, over
  // elements from .. S-1 (from <= S & ~1).
  void finish(const double* x, const double* y, std::size_t from, std::size_t s) {
    const std::size_t fused = s & ~std::size_t{1};
    for (std::size_t k = from; k < fused; ++k) l[k & 3] = std::fma(x[k], y[k], l[k & 3]);
    if (s & 1) l[0] = l[0] + x[s - 1] * y[s - 1];
  }
};

// Number of leading elements of a lane sum of S elements that the 4-wide form may take:
// whole quads below S & ~1 (only the last element of an odd S leaves the fused lanes).
constexpr std::size_t lane_quads(std::size_t s) { return (s & ~std::size_t{1}) & ~std::size_t{3}; }

// Lanes of the fused prefix over elements 0 .. n4-1, n4 a multiple of 4: eight elements per
// step in two dependent fused 4-wide operations on one accumulator.
inline Vec4 lane_dot_prefix(const double* x, const double* y, std::size_t n4) {
  Vec4 acc = Vec4::zero();
  std::size_t k = 0;
  for (; k + 8 <= n4; k += 8) {
    acc = fmadd(Vec4::load(x + k), Vec4::load(y + k), acc);
    acc = fmadd(Vec4::load(x + k + 4), Vec4::load(y + k + 4), acc);
  }
  if (k < n4) acc = fmadd(Vec4::load(x + k), Vec4::load(y + k), acc);
  return acc;
}

inline double lane_dot_scalar(const double* x, const double* y, std::size_t s) {
  LaneSum acc;
  acc.finish(x, y, 0, s);
  return acc.total();
}

inline double lane_dot(const double* x, const double* y, std::size_t s) {
  const std::size_t n4 = lane_quads(s);
  if (n4 == 0) return lane_dot_scalar(x, y, s);
  LaneSum acc(lane_dot_prefix(x, y, n4));
  acc.finish(x, y, n4, s);
  return acc.total();
}

namespace lane_detail {

// y[k] := one(k) for k < n, where quad(k) gives the new y[k .. k+3] as one 4-wide value: eight
// elements per step, then one quad, then the rest one by one. Element k of the result may depend
// only on elements k of the operands (y included), so any order of the elements gives the same.
template <class Quad, class One>
inline void each_element(double* y, std::size_t n, Quad quad, One one) {
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const Vec4 y0 = quad(k);
    const Vec4 y1 = quad(k + 4);
    y0.store(y + k);
    y1.store(y + k + 4);
  }
  if (k + 4 <= n) {
    quad(k).store(y + k);
    k += 4;
  }
  // Fewer than four remain. Counting them apart from k keeps g++ from deriving, for fixed n, a
  // trip count that wraps around (a false -Waggressive-loop-optimizations).
  for (std::size_t rest = n - k; rest > 0; --rest, ++k) y[k] = one(k);
}

// The factor of an update: one number for every element, or one per element.
inline double factor_at(double a, std::size_t) { return a; }
inline double factor_at(const double* a, std::size_t k) { return a[k]; }
inline Vec4 factor_quad(double a, std::size_t) { return Vec4::splat(a); }
inline Vec4 factor_quad(const double* a, std::size_t k) { return Vec4::load(a + k); }

// y[k] = fma(a_k, x[k], y[k]) for every k < n, all fused.
template <class Factor>
inline void fused_update(double* y, Factor a, const double* x, std::size_t n) {
  each_element(
      y, n,
      [&](std::size_t k) { return fmadd(factor_quad(a, k), Vec4::load(x + k), Vec4::load(y + k)); },
      [&](std::size_t k) { return std::fma(factor_at(a, k), x[k], y[k]); });
}

// The lane update with factor a_k: fused but at the last element of an odd S.
template <class Factor>
inline void update(double* y, Factor a, const double* x, std::size_t s) {
  fused_update(y, a, x, s & ~std::size_t{1});
  if (s & 1) y[s - 1] = y[s - 1] + factor_at(a, s - 1) * x[s - 1];
}

}  // namespace lane_detail

// y[k] = fma(a, x[k], y[k]) for every k < n, all fused (the common body of lane_update).
inline void fused_update(double* y, double a, const double* x, std::size_t n) {
  lane_detail::fused_update(y, a, x, n);
}

inline void lane_update(double* y, double a, const double* x, std::size_t s) {
  lane_detail::update(y, a, x, s);
}

inline void lane_madd(double* y, const double* a, const double* x, std::size_t s) {
  lane_detail::update(y, a, x, s);
}

inline void lane_scale_add(double* y, double a, const double* x, std::size_t s) {
  const Vec4 va = Vec4::splat(a);
  lane_detail::each_element(
      y, s & ~std::size_t{1},
      [&](std::size_t k) { return fmadd(va, Vec4::load(y + k), Vec4::load(x + k)); },
      [&](std::size_t k) { return std::fma(a, y[k], x[k]); });
  if (s & 1) y[s - 1] = a * y[s - 1] + x[s - 1];
}

}  // namespace tvx

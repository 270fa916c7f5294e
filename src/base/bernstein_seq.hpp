// Bernstein sequences: the p + 1 Bernstein polynomials of degree p in one collapsed coordinate c,
// with their derivatives with respect to c, at the N points of a rule.
//
//   B(k) = C(p, k) c^k (1 - c)^(p - k),   k = 0 .. p;   dB(k)/dc = p (b(k-1) - b(k)),
//
// b being the terms of degree p - 1 (b(-1) = b(p) = 0). With t = c / (1 - c) the terms follow
// from B(0) = (1 - c)^p by B(k + 1) = (B(k) t) (p - k) / (k + 1): one `dual_mul` by t and one
// scaling per term; the derivatives ride along through the product rule of `DualArray`.
//
// Exact steps (part of the contract; the tetrahedron and triangle iterators and their run-time
// twins reproduce these bits):
//   construction / reset: c := (points, derivatives 1.0); m := (1 - c, derivatives -1.0);
//     r := m; dual_recip(r); t := c; dual_mul(t, r)   (t = c * (1 / (1 - c)), two roundings, so
//     not the correctly rounded quotient); term := m; dual_powi(term, p); k := 0.
//   next: if k > p: none (nothing changes). Item := (term values, pos, term derivatives), pos 0
//     when k = 0, else 1 when k >= p, else -1; then dual_mul(term, t); s := double(p - k) /
//     (double(k) + 1.0); every value and derivative of term := itself * s; k := k + 1.
// A negative degree makes an empty sequence. Coordinates must lie in [0, 1) (t divides by 1 - c).
//
// Records are plain values in the caller's storage; the coordinate array is borrowed and must
// outlive the record unchanged.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "points/myr.hpp"

namespace tvx {

// Position flag of term k of a sequence of degree p: 0 first (also for p = 0), 1 last, -1 inner.
inline std::int32_t position_flag(std::int32_t k, std::int32_t p) {
  if (k == 0) return 0;
  return k >= p ? 1 : -1;
}

template <std::size_t N>
struct BernsteinSeq {
  const PointArray<N>* points = nullptr;
  DualArray<N> t;     // c * (1 / (1 - c)) and its derivative
  DualArray<N> term;  // B(k), the term the next call yields
  std::int32_t k = 0;
  std::int32_t p = 0;
};

template <std::size_t N>
struct BernsteinTerm {
  PointArray<N> value;
  std::int32_t pos;
  PointArray<N> deriv;
};

// Starts the sequence over the same points with degree p; equals a fresh construction bit for bit.
// The reciprocal r = 1 / (1 - c) and the product t = c * r are those of `dual_recip` and
// `dual_mul` (with c' = 1.0, (1 - c)' = -1.0), formed point by point without a temporary array.
template <std::size_t N>
inline void bernstein_seq_reset(BernsteinSeq<N>& seq, std::int32_t p) {
  seq.k = 0;
  seq.p = p;
  const PointArray<N>& c = *seq.points;
  constexpr std::size_t fused = unfused_last<N>;
  for (std::size_t i = 0; i < N; ++i) {
    const double m = 1.0 - c[i];
    const double dm = -1.0;
    const double r = 1.0 / m;
    const double dr = -((r * r) * dm);
    const double dc = 1.0;
    if (i < fused) {
      seq.t.derivs[i] = std::fma(c[i], dr, dc * r);
    } else {
      const double a = c[i] * dr;
      const double b = dc * r;
      seq.t.derivs[i] = a + b;
    }
    seq.t.values[i] = c[i] * r;
    seq.term.values[i] = m;
    seq.term.derivs[i] = dm;
  }
  dual_powi(seq.term, p);
}

// Builds in `seq` the sequence of degree p over `points` (borrowed), positioned at its first term.
template <std::size_t N>
inline void bernstein_seq_new(BernsteinSeq<N>& seq, const PointArray<N>& points, std::int32_t p) {
  seq.points = &points;
  bernstein_seq_reset(seq, p);
}

// Advances past the current term without copying it out (for sequences that only count).
template <std::size_t N>
inline bool bernstein_seq_skip(BernsteinSeq<N>& seq) {
  if (seq.k > seq.p) return false;
  dual_mul(seq.term, seq.t);
  const double s = static_cast<double>(seq.p - seq.k) / (static_cast<double>(seq.k) + 1.0);
  for (std::size_t i = 0; i < N; ++i) {
    seq.term.values[i] = seq.term.values[i] * s;
    seq.term.derivs[i] = seq.term.derivs[i] * s;
  }
  ++seq.k;
  return true;
}

// Writes the current term into `item` and advances; returns false, leaving `item` and the
// sequence untouched, once all p + 1 terms have been yielded.
template <std::size_t N>
inline bool bernstein_seq_next(BernsteinSeq<N>& seq, BernsteinTerm<N>& item) {
  if (seq.k > seq.p) return false;
  item.value = seq.term.values;
  item.deriv = seq.term.derivs;
  item.pos = position_flag(seq.k, seq.p);
  return bernstein_seq_skip(seq);
}

}  // namespace tvx

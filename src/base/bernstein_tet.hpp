// Bernstein basis of degree P on the reference tetrahedron at the N points of a rule, with
// reference gradients and entity codes (base/entity_code.hpp).
//
// The iterator multiplies three Bernstein sequences (base/bernstein_seq.hpp): seq1 over c1
// (degree P, outermost), seq2 over c2 (degree P - k1 in block k1), seq3 over c3 (degree
// P - k1 - k2 in row (k1, k2), innermost), walked as base/bernstein_walk.hpp says. Item (k1, k2,
// k3) is
//
//   B = A B2 C,  A = B_k1^P(c1),  B2 = B_k2^(P-k1)(c2),  C = B_k3^(P-k1-k2)(c3),
//
// the Bernstein polynomial P!/(e0! e1! e2! e3!) l0^e0 l1^e1 l2^e2 l3^e3 with exponents
// (e0, e1, e2, e3) = (P - k1 - k2 - k3, k3, k2, k1) of the barycentric coordinates (see
// base/tet_rule.hpp). Items come in increasing lexicographic order of (e3, e2, e1): vertex 0
// first, vertex 3 last; on an edge ab (a < b) the exponent of b rises; on a face abc by the
// exponent of c, then of b; the interior by e3, then e2, then e1. This order fixes the local
// numbering of every cell's dofs.
//
// Gradient with respect to (xi1, xi2, xi3), by the chain rule for c1 = xi1, c2 = xi2 / (1 - xi1),
// c3 = xi3 / (1 - xi1 - xi2), with A', B2', C' the derivatives the sequences carry, formed per
// point exactly as
//
//   value   = (A B2) C
//   grad[2] = ((A C') B2) inv12                 inv1  = 1 / (1 - c1)
//   d2      = ((A B2') C) inv1                  inv12 = (1 / (1 - c2)) inv1 (two reciprocals)
//   grad[1] = fma(grad[2], c3, d2)
//   grad[0] = fma(grad[2], c3, fma(d2, c2, (A' B2) C))
//
// except that at the last point of an odd N, m = grad[2] c3 is rounded once and grad[1] = m + d2,
// grad[0] = m + ((d2 c2) + ((A' B2) C)) without fused operations.
//
// The record is large (three sequences and four point arrays); callers keep it, and the item, in
// their own (heap) scratch and build it in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bernstein_seq.hpp"
#include "base/bernstein_walk.hpp"
#include "base/entity_code.hpp"
#include "base/tet_rule.hpp"
#include "points/myr.hpp"

namespace tvx {

template <std::size_t N>
struct BernsteinTet {
  BernsteinSeq<N> seq1;
  BernsteinSeq<N> seq2;
  BernsteinSeq<N> seq3;
  PointArray<N> fac2;   // c2
  PointArray<N> fac3;   // c3
  PointArray<N> inv1;   // 1 / (1 - c1)
  PointArray<N> inv12;  // (1 / (1 - c2)) * inv1
};

template <std::size_t N>
struct TetBasisItem {
  PointArray<N> value;
  EntityCode code;
  PointTriple<N> grad;  // d/dxi1, d/dxi2, d/dxi3
};

// Builds in `it` the iterator of degree P (P >= 0) over the points (c1, c2, c3), borrowed: they
// must outlive the iterator.
template <std::size_t N>
inline void bernstein_tet_new(BernsteinTet<N>& it, const PointArray<N>& c1, const PointArray<N>& c2,
                              const PointArray<N>& c3, std::int32_t P) {
  bernstein_seq_new(it.seq1, c1, P);
  bernstein_seq_new(it.seq2, c2, P);
  bernstein_seq_new(it.seq3, c3, P);
  it.fac2 = c2;
  it.fac3 = c3;
  for (std::size_t i = 0; i < N; ++i) {
    it.inv1[i] = 1.0 / (1.0 - c1[i]);
    it.inv12[i] = (1.0 / (1.0 - c2[i])) * it.inv1[i];
  }
}

// The same over the points of a rule.
template <std::size_t N>
inline void bernstein_tet_new(BernsteinTet<N>& it, const TetRule<N>& rule, std::int32_t P) {
  bernstein_tet_new(it, rule.c1, rule.c2, rule.c3, P);
}

// Writes the next polynomial into `item`; returns false, leaving `item` and the iterator
// untouched, once all (P+1)(P+2)(P+3)/6 have been yielded.
template <std::size_t N>
inline bool bernstein_tet_next(BernsteinTet<N>& it, TetBasisItem<N>& item) {
  BernsteinSeq<N>& s1 = it.seq1;
  BernsteinSeq<N>& s2 = it.seq2;
  BernsteinSeq<N>& s3 = it.seq3;
  if (!tet_walk_next(s1, s2, s3, bernstein_seq_skip<N>, bernstein_seq_reset<N>)) return false;
  item.code = tet_walk_code(s1, s2, s3);
  const PointArray<N>& a = s1.term.values;
  const PointArray<N>& da = s1.term.derivs;
  const PointArray<N>& b = s2.term.values;
  const PointArray<N>& db = s2.term.derivs;
  const PointArray<N>& c = s3.term.values;
  const PointArray<N>& dc = s3.term.derivs;
  constexpr std::size_t fused = unfused_last<N>;
  for (std::size_t i = 0; i < N; ++i) {
    item.value[i] = (a[i] * b[i]) * c[i];
    const double g2 = ((a[i] * dc[i]) * b[i]) * it.inv12[i];
    const double d2 = ((a[i] * db[i]) * c[i]) * it.inv1[i];
    const double d1 = (da[i] * b[i]) * c[i];
    item.grad[2][i] = g2;
    if (i < fused) {
      item.grad[1][i] = std::fma(g2, it.fac3[i], d2);
      item.grad[0][i] = std::fma(g2, it.fac3[i], std::fma(d2, it.fac2[i], d1));
    } else {
      const double m = g2 * it.fac3[i];
      item.grad[1][i] = m + d2;
      const double e = d2 * it.fac2[i];
      item.grad[0][i] = m + (e + d1);
    }
  }
  bernstein_seq_skip(s3);
  return true;
}

}  // namespace tvx

// Bernstein basis of degree P on the reference triangle at the N points of a rule, with reference
// gradients and entity codes (base/entity_code.hpp).
//
// Collapsed coordinates (c1, c2): xi1 = c1, xi2 = c2 (1 - c1); barycentric l0 = (1-c1)(1-c2),
// l1 = (1-c1) c2, l2 = c1; vertices 0 = (0,0), 1 = (0,1), 2 = (1,0) in (xi1, xi2).
//
// The iterator multiplies two Bernstein sequences (base/bernstein_seq.hpp): outer over c1 (degree
// P), inner over c2 (degree P - k1 in row k1), walked as base/bernstein_walk.hpp says. Item (k1,
// k2) is A B with A = B_k1^P(c1), B = B_k2^(P-k1)(c2): the polynomial P!/(e0! e1! e2!) l0^e0 l1^e1
// l2^e2 with exponents (P - k1 - k2, k2, k1), in increasing lexicographic order of (e2, e1). Vertex
// 0 comes first, vertex 1 closes row 0, vertex 2 is last; on every edge the exponent of the
// higher-numbered vertex rises. This order fixes the local numbering of every face's dofs.
//
// Per point, exactly:
//   value   = A B
//   grad[1] = (A B') inv1,   inv1 = 1 / (1 - c1)
//   grad[0] = fma(grad[1], c2, A' B)      (fused at every point)
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/bernstein_seq.hpp"
#include "base/bernstein_walk.hpp"
#include "base/entity_code.hpp"
#include "points/myr.hpp"

namespace tvx {

template <std::size_t N>
struct BernsteinTri {
  BernsteinSeq<N> outer;
  BernsteinSeq<N> inner;
  PointArray<N> inv1;  // 1 / (1 - c1)
  PointArray<N> fac2;  // c2
};

template <std::size_t N>
struct TriBasisItem {
  PointArray<N> value;
  EntityCode code;
  std::array<PointArray<N>, 2> grad;  // d/dxi1, d/dxi2
};

// Builds in `it` the iterator of degree P (P >= 0) over the points (c1, c2), borrowed.
template <std::size_t N>
inline void bernstein_tri_new(BernsteinTri<N>& it, const PointArray<N>& c1, const PointArray<N>& c2,
                              std::int32_t P) {
  bernstein_seq_new(it.outer, c1, P);
  bernstein_seq_new(it.inner, c2, P);
  for (std::size_t i = 0; i < N; ++i) it.inv1[i] = 1.0 / (1.0 - c1[i]);
  it.fac2 = c2;
}

// Writes the next polynomial into `item`; returns false, leaving `item` and the iterator
// untouched, once all (P+1)(P+2)/2 have been yielded.
template <std::size_t N>
inline bool bernstein_tri_next(BernsteinTri<N>& it, TriBasisItem<N>& item) {
  BernsteinSeq<N>& outer = it.outer;
  BernsteinSeq<N>& inner = it.inner;
  if (!tri_walk_next(outer, inner, bernstein_seq_skip<N>, bernstein_seq_reset<N>)) return false;
  item.code = tri_walk_code(outer, inner);
  const PointArray<N>& a = outer.term.values;
  const PointArray<N>& da = outer.term.derivs;
  const PointArray<N>& b = inner.term.values;
  const PointArray<N>& db = inner.term.derivs;
  for (std::size_t i = 0; i < N; ++i) {
    item.value[i] = a[i] * b[i];
    const double g1 = (a[i] * db[i]) * it.inv1[i];
    item.grad[1][i] = g1;
    item.grad[0][i] = std::fma(g1, it.fac2[i], da[i] * b[i]);
  }
  bernstein_seq_skip(inner);
  return true;
}

}  // namespace tvx

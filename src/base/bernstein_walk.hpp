// The walks of the Bernstein iterators, written once for the fixed-length sequences
// (`BernsteinSeq<N>`, base/bernstein_seq.hpp; iterators in bernstein_tri.hpp, bernstein_tet.hpp)
// and the run-time ones (`BernsteinSeqAt`, base/bernstein_at.hpp). A sequence has members k (the
// index of the term it yields next) and p (its degree; exhausted once k > p); the caller passes
// the sequence type's two steps:
//   skip(seq)      advances past the current term, or returns false, changing nothing, when the
//                  sequence is exhausted;
//   reset(seq, q)  restarts the sequence over the same points with degree q.
#pragma once

#include <cstdint>

#include "base/bernstein_seq.hpp"
#include "base/entity_code.hpp"

namespace tvx {

// Moves a triangle walk to its next item: outer over c1 (degree P), inner over c2 (degree P - k1
// in row k1). When inner is exhausted, outer advances and inner restarts one degree lower. Returns
// false once outer is exhausted too; else the current terms of outer and inner are the item's
// factors and `tri_walk_code` its entity code. The caller advances inner past the item.
template <class Seq, class Skip, class Reset>
inline bool tri_walk_next(Seq& outer, Seq& inner, Skip skip, Reset reset) {
  while (inner.k > inner.p) {
    if (!skip(outer)) return false;
    reset(inner, inner.p - 1);
  }
  return true;
}

template <class Seq>
inline EntityCode tri_walk_code(const Seq& outer, const Seq& inner) {
  return tri_entity_code(position_flag(outer.k, outer.p), position_flag(inner.k, inner.p));
}

// Moves a tetrahedron walk to its next item: s1 over c1 (degree P, outermost), s2 over c2
// (degree P - k1 in block k1), s3 over c3 (degree P - k1 - k2 in row (k1, k2)). When s3 is
// exhausted, s2 advances and s3 restarts one degree lower; when s2 is exhausted too, s1 advances
// and s2 and s3 restart one degree below s2's. Returns false once s1 is exhausted too; else the
// current terms of s1, s2, s3 are the item's factors and `tet_walk_code` its entity code. The
// caller advances s3 past the item.
template <class Seq, class Skip, class Reset>
inline bool tet_walk_next(Seq& s1, Seq& s2, Seq& s3, Skip skip, Reset reset) {
  while (s3.k > s3.p) {
    if (skip(s2)) {
      reset(s3, s3.p - 1);
      continue;
    }
    if (!skip(s1)) return false;
    const std::int32_t q = s2.p;
    reset(s3, q - 1);
    reset(s2, q - 1);
  }
  return true;
}

template <class Seq>
inline EntityCode tet_walk_code(const Seq& s1, const Seq& s2, const Seq& s3) {
  return tet_entity_code(position_flag(s1.k, s1.p), position_flag(s2.k, s2.p),
                         position_flag(s3.k, s3.p));
}

// The degree-1 sequence of one coordinate c by subtraction alone (`LinearSeqAt`,
// base/bernstein_at.hpp): `vals` holds 1 - c and `state` 0 when it starts. The first item is vals
// (pos 0), after which vals := 1 - vals by `one_minus(vals)`; the second item is vals (pos 1);
// then none (false, nothing changed). `copy(dst, src)` copies the values into the item.
template <class Seq, class Item, class Copy, class OneMinus>
inline bool linear_walk_next(Seq& seq, Item& item, Copy copy, OneMinus one_minus) {
  const std::int32_t pos = seq.state;
  if (pos != 0 && pos != 1) return false;
  seq.state = pos + 1;
  item.pos = pos;
  copy(item.value, seq.vals);
  if (pos == 0) one_minus(seq.vals);
  return true;
}

}  // namespace tvx

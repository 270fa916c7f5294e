// Values-only Bernstein iterators over point sets whose length n is known only at run time (the
// plot samplers). Every row is a `Dyr` of typ 1 (points/dyr.hpp) and all arithmetic is
// done by the `Dyr` routines, without fused operations.
//
// At the same points and degree each value equals, bit for bit, the value array of the
// fixed-length twin's item where there is one (base/bernstein_seq.hpp, bernstein_tri.hpp,
// bernstein_tet.hpp), in the same order, with the same position flags and entity codes:
//   BernsteinSeqAt  t = c * (1 / (1 - c)), term = (1 - c)^p by `dyr_powi`; each step yields term,
//                   then term := (term * t) * (double(p - k) / (double(k) + 1.0)).
//   BernsteinTriAt  outer over c1, inner over c2; value = A * B.
//   BernsteinTetAt  seq1 over c1, seq2 over c2, seq3 over c3; value = (A * B) * C.
//   LinearSeqAt     1 - c (pos 0), then 1 - (1 - c) (pos 1).
//   TriLinearAt     degree-1 triangle over (ca, cb) by complements alone: (1 - ca)(1 - cb)
//                   (code 0), (1 - ca)(1 - (1 - cb)) (code 1), 1 - (1 - ca) (code 2).
//
// Every next operation writes the item into the caller's record (whose row the caller owns) and
// returns true, or returns false and leaves the record untouched once the iterator is exhausted.
// All coordinate sequences of one iterator must have the same length: a mismatch stops the call
// with the index failure (the shorter length, and the last index the longer one needs). Coordinates
// of a Bernstein sequence must be finite and below 1. Allocation failure throws std::bad_alloc.
#pragma once

#include <cstdint>
#include <span>

#include "base/entity_code.hpp"
#include "points/dyr.hpp"

namespace tvx {

struct BernsteinSeqAt {
  std::span<const double> points;  // borrowed; a reset reads them again
  Dyr t;
  Dyr term;
  std::int32_t k = 0;
  std::int32_t p = 0;
};

struct BernsteinTriAt {
  BernsteinSeqAt outer;  // over c1, degree P
  BernsteinSeqAt inner;  // over c2, degree P - k1 in row k1
};

struct BernsteinTetAt {
  BernsteinSeqAt seq1;  // over c1, outermost
  BernsteinSeqAt seq2;  // over c2
  BernsteinSeqAt seq3;  // over c3, innermost
};

struct LinearSeqAt {
  Dyr vals;
  std::int32_t state = 0;
};

struct TriLinearAt {
  Dyr a;
  Dyr b;
  std::int32_t state = 0;
};

struct SeqAtItem {
  std::int32_t pos = 0;
  Dyr value;
};

struct BasisAtItem {
  EntityCode code = 0;
  Dyr value;
};

BernsteinSeqAt bernstein_seq_at_new(std::span<const double> points, std::int32_t p);
void bernstein_seq_at_reset(BernsteinSeqAt& seq, std::int32_t q);
bool bernstein_seq_at_next(BernsteinSeqAt& seq, SeqAtItem& item);

BernsteinTriAt bernstein_tri_at_new(std::span<const double> c1, std::span<const double> c2,
                                    std::int32_t P);
bool bernstein_tri_at_next(BernsteinTriAt& tri, BasisAtItem& item);

BernsteinTetAt bernstein_tet_at_new(std::span<const double> c1, std::span<const double> c2,
                                    std::span<const double> c3, std::int32_t P);
bool bernstein_tet_at_next(BernsteinTetAt& tet, BasisAtItem& item);

LinearSeqAt linear_seq_at_new(std::span<const double> c);
bool linear_seq_at_next(LinearSeqAt& seq, SeqAtItem& item);

TriLinearAt tri_linear_at_new(std::span<const double> ca, std::span<const double> cb);
bool tri_linear_at_next(TriLinearAt& tl, BasisAtItem& item);

}  // namespace tvx

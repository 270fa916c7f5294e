/*
 * Run-time-length twins of the Bernstein, linear and triangle-linear value iterators. Each
 * constructor copies or borrows the coordinate rows and sets up `Dyr` state; each next call yields
 * the current row and then advances. The triangle and tetrahedron iterators hand the nesting to
 * the shared walks, passing seq_at_skip and bernstein_seq_at_reset as the steps, and then multiply
 * the current terms. Sequences keep only a span of their points, so a reset reads them again.
 */
#include "base/bernstein_at.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "base/bernstein_seq.hpp"
#include "base/bernstein_walk.hpp"
#include "core/failure.hpp"

namespace tvx {

namespace {

// Fails with the shorter length and the last index the longer one needs: lengths 3 and 5 give
// fail_index(3, 4).
void check_same_len(std::uint64_t a, std::uint64_t b,
                    std::source_location where = std::source_location::current()) {
  if (a != b) [[unlikely]]
    fail_index(std::min(a, b), std::max(a, b) - 1, where);
}

// A zeroed row of n values; a length beyond what can be allocated is an allocation failure.
Dyr new_row(std::uint64_t n) {
  if (n > std::vector<double>().max_size()) throw std::bad_alloc();
  return Dyr(1, n);
}

Dyr row_of(std::span<const double> points) {
  Dyr d = new_row(points.size());
  std::copy(points.begin(), points.end(), d.data.begin());
  return d;
}

// dst := a copy of src's values (typ 1), reusing dst's storage.
void copy_row(Dyr& dst, const Dyr& src) {
  dst.typ = 1;
  dst.len = src.len;
  // assign resizes data to exactly src.len, dropping any longer tail dst held before.
  dst.data.assign(src.data.begin(), src.data.begin() + static_cast<std::ptrdiff_t>(src.len));
}

// One step of a sequence that is not exhausted: term := (term * t) * (p - k) / (k + 1).
void seq_at_advance(BernsteinSeqAt& seq) {
  dyr_mul_assign(seq.term, seq.t);
  // Example, p = 3: f is 3, 1 and 1/3 for k = 0, 1, 2. At k = p, f is 0, so the term is zeroed and
  // k = p + 1 marks exhaustion.
  const double f = static_cast<double>(seq.p - seq.k) / (static_cast<double>(seq.k) + 1.0);
  for (double& v : seq.term.data) v = v * f;
  ++seq.k;
}

bool seq_at_skip(BernsteinSeqAt& seq) {
  // An exhausted sequence is left unchanged, as the walks' skip step requires.
  if (seq.k > seq.p) return false;
  seq_at_advance(seq);
  return true;
}

}  // namespace

void bernstein_seq_at_reset(BernsteinSeqAt& seq, std::int32_t q) {
  seq.k = 0;
  seq.p = q;
  const std::uint64_t n = seq.points.size();
  // Reallocates t only when its shape differs, so the resets inside the walks reuse the row.
  if (seq.t.len != n || seq.t.typ != 1) seq.t = new_row(n);
  std::copy(seq.points.begin(), seq.points.end(), seq.t.data.begin());
  // term briefly holds 1 - c so that r is taken from it before dyr_powi overwrites it. The reverse
  // order would invert (1 - c)^q.
  copy_row(seq.term, seq.t);
  dyr_one_minus(seq.term);
  Dyr r = seq.term;
  dyr_recip(r);
  dyr_mul_assign(seq.t, r);
  // A negative q leaves k = 0 > p, which is an empty sequence.
  dyr_powi(seq.term, q);
}

BernsteinSeqAt bernstein_seq_at_new(std::span<const double> points, std::int32_t p) {
  BernsteinSeqAt seq;
  seq.points = points;
  bernstein_seq_at_reset(seq, p);
  return seq;
}

bool bernstein_seq_at_next(BernsteinSeqAt& seq, SeqAtItem& item) {
  if (seq.k > seq.p) return false;
  // The flag is read before advancing, because the advance increments k.
  item.pos = position_flag(seq.k, seq.p);
  copy_row(item.value, seq.term);
  seq_at_advance(seq);
  return true;
}

BernsteinTriAt bernstein_tri_at_new(std::span<const double> c1, std::span<const double> c2,
                                    std::int32_t P) {
  check_same_len(c1.size(), c2.size());
  return {bernstein_seq_at_new(c1, P), bernstein_seq_at_new(c2, P)};
}

bool bernstein_tri_at_next(BernsteinTriAt& tri, BasisAtItem& item) {
  BernsteinSeqAt& outer = tri.outer;
  BernsteinSeqAt& inner = tri.inner;
  if (!tri_walk_next(outer, inner, seq_at_skip, bernstein_seq_at_reset)) return false;
  // The row product needs equal lengths. A mismatch stops here rather than multiplying unequal
  // rows.
  check_same_len(outer.term.len, inner.term.len);
  item.code = tri_walk_code(outer, inner);
  copy_row(item.value, outer.term);
  dyr_mul_assign(item.value, inner.term);
  // Only the innermost sequence moves here. The next call's walk rolls outer over once inner runs
  // out.
  seq_at_advance(inner);
  return true;
}

BernsteinTetAt bernstein_tet_at_new(std::span<const double> c1, std::span<const double> c2,
                                    std::span<const double> c3, std::int32_t P) {
  check_same_len(c1.size(), c2.size());
  check_same_len(c1.size(), c3.size());
  return {bernstein_seq_at_new(c1, P), bernstein_seq_at_new(c2, P), bernstein_seq_at_new(c3, P)};
}

bool bernstein_tet_at_next(BernsteinTetAt& tet, BasisAtItem& item) {
  BernsteinSeqAt& s1 = tet.seq1;
  BernsteinSeqAt& s2 = tet.seq2;
  BernsteinSeqAt& s3 = tet.seq3;
  if (!tet_walk_next(s1, s2, s3, seq_at_skip, bernstein_seq_at_reset)) return false;
  check_same_len(s1.term.len, s2.term.len);
  check_same_len(s1.term.len, s3.term.len);
  item.code = tet_walk_code(s1, s2, s3);
  copy_row(item.value, s1.term);
  // Multiplied as (A * B) * C, the grouping the fixed-length twin uses, so the bits agree.
  dyr_mul_assign(item.value, s2.term);
  dyr_mul_assign(item.value, s3.term);
  seq_at_advance(s3);
  return true;
}

LinearSeqAt linear_seq_at_new(std::span<const double> c) {
  LinearSeqAt seq{row_of(c), 0};
  dyr_one_minus(seq.vals);
  return seq;
}

bool linear_seq_at_next(LinearSeqAt& seq, SeqAtItem& item) {
  return linear_walk_next(seq, item, copy_row, dyr_one_minus);
}

TriLinearAt tri_linear_at_new(std::span<const double> ca, std::span<const double> cb) {
  check_same_len(ca.size(), cb.size());
  TriLinearAt tl{row_of(ca), row_of(cb), 0};
  dyr_one_minus(tl.a);
  dyr_one_minus(tl.b);
  return tl;
}

bool tri_linear_at_next(TriLinearAt& tl, BasisAtItem& item) {
  // States 0, 1 and 2 yield the three items. Any later state is exhausted and leaves the record
  // untouched.
  if (tl.state > 2) return false;
  check_same_len(tl.a.len, tl.b.len);
  switch (tl.state) {
    case 0:
      item.code = 0;
      copy_row(item.value, tl.a);
      dyr_mul_assign(item.value, tl.b);
      // b becomes 1 - (1 - cb) for item 1, not cb itself.
      dyr_one_minus(tl.b);
      break;
    case 1:
      item.code = 1;
      copy_row(item.value, tl.a);
      dyr_mul_assign(item.value, tl.b);
      // a becomes 1 - (1 - ca), which state 2 yields alone.
      dyr_one_minus(tl.a);
      break;
    default:
      item.code = 2;
      copy_row(item.value, tl.a);
      break;
  }
  ++tl.state;
  return true;
}

}  // namespace tvx

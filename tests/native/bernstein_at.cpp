/*
 * Registers the "bernstein_at" test functions, which build each at-iterator (sequence, triangle,
 * tetrahedron, linear, tri-linear) from Python lists and pull its items through one shared drain.
 * Every binding returns the items as (tag, values) tuples and a flag that the iterator stays
 * exhausted. seq_items can reset the sequence partway through, and the assembled variants build
 * their records from separately made parts instead of one constructor call.
 */
#include <span>
#include <vector>

#include "base/bernstein_at.hpp"
#include "registry.hpp"

namespace {

using namespace tvx;
using Vec = std::vector<double>;

// Copies only the first len entries, so any storage past the current length never reaches Python.
Vec row(const Dyr& d) { return Vec(d.data.begin(), d.data.begin() + static_cast<long>(d.len)); }

// Pulls every item with `next` as (tag, values) pairs; then two more calls must report the end
// and leave the item as it was. Returns (items, stays exhausted).
template <class Item, class Next>
py::tuple drain(Next&& next) {
  Item item;
  py::list items;
  while (next(item)) {
    // if constexpr picks pos for sequence items and code for basis items at compile time, so
    // neither item type needs the other's member.
    if constexpr (std::is_same_v<Item, SeqAtItem>)
      items.append(py::make_tuple(item.pos, row(item.value)));
    else
      items.append(py::make_tuple(item.code, row(item.value)));
  }
  // The copy is taken after the end; values, then pos or code, are compared with it, so an extra
  // next call that rewrites the item clears the flag.
  const Item before = item;
  bool stays = !next(item) && !next(item);
  stays = stays && before.value.data == item.value.data;
  if constexpr (std::is_same_v<Item, SeqAtItem>)
    stays = stays && before.pos == item.pos;
  else
    stays = stays && before.code == item.code;
  return py::make_tuple(items, stays);
}

tvx_testing::Register reg("bernstein_at", [](py::module_& m) {
  m.def(
      "seq_items",
      [](const Vec& c, int degree, int reset_after, int reset_degree) {
        BernsteinSeqAt seq = bernstein_seq_at_new(std::span<const double>(c), degree);
        int taken = 0;
        return drain<SeqAtItem>([&](SeqAtItem& it) {
          // The reset happens before the pull whose call count matches: with reset_after = 2, two
          // items come at the old degree and the third call resets first. The default -1 never
          // matches, since taken starts at 0 and only grows.
          if (taken++ == reset_after) bernstein_seq_at_reset(seq, reset_degree);
          return bernstein_seq_at_next(seq, it);
        });
      },
      py::arg("c"), py::arg("degree"), py::arg("reset_after") = -1, py::arg("reset_degree") = 0);
  m.def("tri_items", [](const Vec& c1, const Vec& c2, int degree) {
    BernsteinTriAt tri = bernstein_tri_at_new(c1, c2, degree);
    return drain<BasisAtItem>([&](BasisAtItem& it) { return bernstein_tri_at_next(tri, it); });
  });
  m.def("tet_items", [](const Vec& c1, const Vec& c2, const Vec& c3, int degree) {
    BernsteinTetAt tet = bernstein_tet_at_new(c1, c2, c3, degree);
    return drain<BasisAtItem>([&](BasisAtItem& it) { return bernstein_tet_at_next(tet, it); });
  });
  // The records assembled field by field, as users without a constructor do; lengths unchecked
  // until the first item.
  m.def("tri_items_assembled", [](const Vec& c1, const Vec& c2, int degree) {
    // Two independently made sequences go straight into the record, so c1 and c2 are never checked
    // against each other before the first pull.
    BernsteinTriAt tri{bernstein_seq_at_new(c1, degree), bernstein_seq_at_new(c2, degree)};
    return drain<BasisAtItem>([&](BasisAtItem& it) { return bernstein_tri_at_next(tri, it); });
  });
  m.def("tet_items_assembled", [](const Vec& c1, const Vec& c2, const Vec& c3, int degree) {
    BernsteinTetAt tet{bernstein_seq_at_new(c1, degree), bernstein_seq_at_new(c2, degree),
                       bernstein_seq_at_new(c3, degree)};
    return drain<BasisAtItem>([&](BasisAtItem& it) { return bernstein_tet_at_next(tet, it); });
  });
  // A sequence over n points that cannot be allocated (the points are never read).
  m.def("seq_of_length", [](std::uint64_t n) {
    // A null pointer with length n; only the term length of the result is returned.
    const double* none = nullptr;
    return bernstein_seq_at_new(std::span<const double>(none, n), 2).term.len;
  });
  m.def("linear_items", [](const Vec& c) {
    LinearSeqAt seq = linear_seq_at_new(c);
    return drain<SeqAtItem>([&](SeqAtItem& it) { return linear_seq_at_next(seq, it); });
  });
  m.def("tri_linear_items", [](const Vec& ca, const Vec& cb) {
    TriLinearAt tl = tri_linear_at_new(ca, cb);
    return drain<BasisAtItem>([&](BasisAtItem& it) { return tri_linear_at_next(tl, it); });
  });
  m.def("tri_linear_items_assembled", [](const Vec& ca, const Vec& cb) {
    // Built from ca twice; only its b part is then taken from a record built from cb.
    TriLinearAt tl = tri_linear_at_new(ca, ca);
    tl.b = tri_linear_at_new(cb, cb).b;
    return drain<BasisAtItem>([&](BasisAtItem& it) { return tri_linear_at_next(tl, it); });
  });
});

}  // namespace

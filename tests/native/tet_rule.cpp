#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/bernstein_walk.hpp"
#include "base/rule_points.hpp"
#include "base/tet_rule.hpp"
#include "lanes.hpp"

namespace {

using namespace tvx;
using tvx_testing::dispatch_power;
using tvx_testing::rows_to_numpy;
using tvx_testing::to_array;

// `LinearSeq` is the degree-1 Bernstein sequence of one collapsed coordinate c formed by
// subtraction alone (the walk of base/bernstein_walk.hpp): it yields 1 - c (pos 0), then
// c' = 1 - (1 - c) as computed (pos 1), then nothing; the fixed-length twin of `LinearSeqAt`
// (base/bernstein_at.hpp). c' is c when c >= 1/2 and otherwise the multiple of 2^-53 nearest to c.
template <std::size_t N>
struct LinearSeq {
  PointArray<N> vals;      // 1 - c, then 1 - (1 - c) once the first item has been taken
  std::int32_t state = 0;  // items yielded so far: 0, 1 or 2
};

template <std::size_t N>
struct LinearTerm {
  std::int32_t pos;
  PointArray<N> value;
};

template <std::size_t N>
void linear_seq_new(LinearSeq<N>& seq, const PointArray<N>& c) {
  for (std::size_t q = 0; q < N; ++q) seq.vals[q] = 1.0 - c[q];
  seq.state = 0;
}

// Writes the next item into `item`; returns false, leaving everything untouched, after two items.
template <std::size_t N>
bool linear_seq_next(LinearSeq<N>& seq, LinearTerm<N>& item) {
  return linear_walk_next(
      seq, item, [](PointArray<N>& dst, const PointArray<N>& src) { dst = src; },
      [](PointArray<N>& vals) {
        for (double& v : vals) v = 1.0 - v;
      });
}

tvx_testing::Register reg("tet_rule", [](py::module_& m) {
  m.def("rule", [](int p) {
    return dispatch_power(p, [](auto pc) {
      using R = TetRuleOf<decltype(pc)::value>;
      const auto& r = R::rule();
      const double* rows[4] = {r.c1.data(), r.c2.data(), r.c3.data(), r.w.data()};
      py::dict d;
      d["N"] = R::N;
      d["degree"] = R::degree;
      d["cw"] = rows_to_numpy(4, R::N, [&](std::size_t i) { return rows[i]; });
      return d;
    });
  });
  m.def("map_rule_points", [](int p, const TetCorners& corners) {
    return dispatch_power(p, [&](auto pc) {
      constexpr int P = decltype(pc)::value;
      auto xyz = std::make_unique<PointTriple<TetRuleOf<P>::N>>();
      map_rule_points<P>(corners, *xyz);
      return rows_to_numpy(3, TetRuleOf<P>::N, [&](std::size_t i) { return (*xyz)[i].data(); });
    });
  });
  // Items of a LinearSeq over c (of the size of the rule of power p): (pos, value) pairs, then
  // whether two further calls return nothing and leave the item untouched.
  m.def("linear_seq", [](int p, const std::vector<double>& c) {
    return dispatch_power(p, [&](auto pc) {
      constexpr std::size_t N = TetRuleOf<decltype(pc)::value>::N;
      const auto points = to_array<N>(c);
      LinearSeq<N> seq;
      linear_seq_new(seq, points);
      LinearTerm<N> item;
      py::list items;
      while (linear_seq_next(seq, item))
        items.append(
            py::make_tuple(item.pos, std::vector<double>(item.value.begin(), item.value.end())));
      const LinearTerm<N> before = item;
      const auto vals = seq.vals;
      bool stays = !linear_seq_next(seq, item) && !linear_seq_next(seq, item);
      stays = stays && before.pos == item.pos && before.value == item.value && vals == seq.vals;
      return py::make_tuple(items, stays);
    });
  });
});

}  // namespace

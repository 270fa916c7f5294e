#include <memory>
#include <utility>

#include "base/power.hpp"
#include "elems/rule_samples.hpp"
#include "lanes.hpp"
#include "registry.hpp"

namespace {

using Rows = std::vector<std::vector<double>>;

// Row 0 of every node after evaluation.
Rows values_of(const tvx::Arena& a) {
  Rows out;
  for (const auto& d : a.node_vals) out.emplace_back(d.row(0), d.row(0) + d.len);
  return out;
}

template <int P>
std::pair<Rows, Rows> loads_at(const tvx::TetCorners& corners, tvx::Arena& force,
                               tvx::Arena& moment) {
  auto xyz = std::make_unique<tvx::PointTriple<tvx::TetRuleOf<P>::N>>();
  tvx::sample_loads<P>(corners, force, moment, *xyz);
  return {values_of(force), values_of(moment)};
}

template <int P>
Rows exact_at(const tvx::TetCorners& corners, tvx::Arena& arena) {
  auto xyz = std::make_unique<tvx::PointTriple<tvx::TetRuleOf<P>::N>>();
  tvx::sample_exact<P>(corners, arena, *xyz);
  return values_of(arena);
}

template <int P>
Rows points_of(const tvx::TetCorners& corners) {
  auto xyz = std::make_unique<tvx::PointTriple<tvx::TetRuleOf<P>::N>>();
  tvx::map_rule_points(tvx::TetRuleOf<P>::rule(), corners, *xyz);
  Rows out;
  for (const auto& c : *xyz) out.emplace_back(c.begin(), c.end());
  return out;
}

// f(std::integral_constant<int, P>{}) for the power P = p, through the one power dispatch
// (base/power.hpp): any other p fails with "undefined element power!".
template <class F>
auto by_power(int p, F&& f) {
  return tvx::with_power(tvx_testing::power_tag_of(p), f);
}

tvx_testing::Register reg("sample", [](py::module_& m) {
  // Arenas come in as tolvexan_testing.arena.Tape objects and are evaluated in place.
  m.def("exact", [](int p, const tvx::TetCorners& corners, tvx::Arena& arena) {
    return by_power(p, [&](auto P) { return exact_at<P()>(corners, arena); });
  });
  m.def("loads", [](int p, const tvx::TetCorners& corners, tvx::Arena& force, tvx::Arena& moment) {
    return by_power(p, [&](auto P) { return loads_at<P()>(corners, force, moment); });
  });
  m.def("points", [](int p, const tvx::TetCorners& corners) {
    return by_power(p, [&](auto P) { return points_of<P()>(corners); });
  });
});

}  // namespace

#include <memory>
#include <utility>

#include "base/rule_samples.hpp"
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

template <class F, int... P>
auto by_power(int p, std::integer_sequence<int, P...>, F&& f) {
  using R = decltype(f(std::integral_constant<int, 2>{}));
  R out{};
  bool found = ((p == P ? (out = f(std::integral_constant<int, P>{}), true) : false) || ...);
  if (!found) throw py::value_error("power must lie in 2..10");
  return out;
}

using Powers = std::integer_sequence<int, 2, 3, 4, 5, 6, 7, 8, 9, 10>;

tvx_testing::Register reg("sample", [](py::module_& m) {
  // Arenas come in as tolvexan_testing.arena.Tape objects and are evaluated in place.
  m.def("exact", [](int p, const tvx::TetCorners& corners, tvx::Arena& arena) {
    return by_power(p, Powers{}, [&](auto P) { return exact_at<P()>(corners, arena); });
  });
  m.def("loads", [](int p, const tvx::TetCorners& corners, tvx::Arena& force, tvx::Arena& moment) {
    return by_power(p, Powers{}, [&](auto P) { return loads_at<P()>(corners, force, moment); });
  });
  m.def("points", [](int p, const tvx::TetCorners& corners) {
    return by_power(p, Powers{}, [&](auto P) { return points_of<P()>(corners); });
  });
});

}  // namespace

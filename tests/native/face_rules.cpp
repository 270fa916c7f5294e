/*
 * Exposes the quadrature rules of every element power as Python dicts in the "face_rules" module.
 * by_power walks every power tag through the power dispatch and builds one dict per power, from
 * either the triangle rule or the edge rule. Each dict holds the stored tables as they are. It
 * also holds ratios_of, the complements and ratios rebuilt here from the raw nodes, so stored and
 * recomputed values can be compared.
 */
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "base/edge_rules.hpp"
#include "base/power.hpp"
#include "base/tri_rules.hpp"
#include "registry.hpp"

namespace {

// 1 - c, 1/(1 - c), c/(1 - c) and its derivative, formed as the Bernstein sequences form them.
template <std::size_t N>
py::dict ratios_of(const std::array<double, N>& c) {
  std::array<double, N> one_minus{}, inv{}, ratio{}, dratio{};
  for (std::size_t q = 0; q < N; ++q) {
    one_minus[q] = 1.0 - c[q];
    inv[q] = 1.0 / (1.0 - c[q]);
    ratio[q] = c[q] * inv[q];
    // The derivative of c/(1-c) is 1/(1-c)^2, formed as c*inv^2 + inv with one rounding. For
    // example, c = 0.5 gives inv = 2 and dratio = 0.5*4 + 2 = 4.
    dratio[q] = std::fma(c[q], inv[q] * inv[q], inv[q]);
  }
  py::dict d;
  d["one_minus"] = one_minus;
  d["inv"] = inv;
  d["ratio"] = ratio;
  d["dratio"] = dratio;
  return d;
}

template <int P>
py::dict tri_rule() {
  using R = tvx::TriRule<P>;
  py::dict d;
  d["power"] = R::power;
  d["n"] = R::n;
  d["degree"] = R::degree;
  d["c1"] = R::c1;
  d["c2"] = R::c2;
  d["w"] = R::w;
  d["one_minus_c1"] = R::one_minus_c1;
  d["one_minus_c2"] = R::one_minus_c2;
  d["inv1"] = R::inv1;
  d["t1"] = R::t1;
  d["dt1"] = R::dt1;
  d["t2"] = R::t2;
  d["dt2"] = R::dt2;
  d["from_c1"] = ratios_of(R::c1);
  d["from_c2"] = ratios_of(R::c2);
  // The address of the c1 table, so powers whose rules share storage report the same number.
  d["storage"] = reinterpret_cast<std::uintptr_t>(R::c1.data());
  return d;
}

template <int P>
py::dict edge_rule() {
  using R = tvx::EdgeRule<P>;
  py::dict d;
  d["power"] = R::power;
  d["n"] = R::n;
  d["degree"] = R::degree;
  d["nodes"] = R::nodes;
  d["complements"] = R::complements;
  d["ratios"] = R::ratios;
  d["ratio_derivs"] = R::ratio_derivs;
  d["weights"] = R::weights;
  d["from_nodes"] = ratios_of(R::nodes);
  return d;
}

// The rules of every power by power, through the one power dispatch (base/power.hpp).
py::dict by_power(bool tri) {
  // Tags run from 0 to max_power - min_power, so the loop visits each tag once.
  constexpr std::size_t power_count = tvx::max_power - tvx::min_power + 1;
  py::dict d;
  for (std::size_t tag = 0; tag < power_count; ++tag)
    tvx::with_power(tag,
                    [&](auto P) { d[py::int_(int{P})] = tri ? tri_rule<P>() : edge_rule<P>(); });
  return d;
}

tvx_testing::Register reg("face_rules", [](py::module_& m) {
  m.def("tri_rules", [] { return by_power(true); });
  m.def("edge_rules", [] { return by_power(false); });
});

}  // namespace

// Tetrahedral quadrature rules, one per cell power p = 2..10.
//
// A rule of N points holds four arrays of N values, index q naming the same point in each:
// the collapsed coordinates c1, c2, c3 of point q and its weight w. On the reference tetrahedron
// xi1, xi2, xi3 >= 0, xi1 + xi2 + xi3 <= 1, with vertices 0 = (0,0,0), 1 = (0,0,1), 2 = (0,1,0),
// 3 = (1,0,0) in (xi1, xi2, xi3):
//
//   xi1 = c1,   xi2 = c2 (1 - c1),   xi3 = c3 (1 - c1)(1 - c2);
//   barycentric l0 = (1-c1)(1-c2)(1-c3), l1 = (1-c1)(1-c2) c3, l2 = (1-c1) c2, l3 = c1;
//   back: c1 = l3, c2 = l2 / (l0 + l1 + l2), c3 = l1 / (l0 + l1).
//
// The weights are those of the reference tetrahedron (the factor (1-c1)^2 (1-c2) of the collapsed
// map is in them) and sum to its volume 1/6. On a cell K mapped by
// x = X0 + xi1 (X3 - X0) + xi2 (X2 - X0) + xi3 (X1 - X0) with Jacobian J, the integral of f over K
// is |det J| sum_q w[q] f(x_q). Every weight is positive and every coordinate lies strictly
// between 0 and 1, so the Bernstein recurrences may divide by 1 - c at every point.
//
// The point count N and the exactness degree of each power are data (base/tet_rule_sizes.hpp,
// generated with the tables by tools/gen_tet_rules.py): nothing may assume a particular N; every
// user takes N and the arrays from `TetRuleOf<P>`.
#pragma once

#include <array>
#include <cstddef>

#include "base/power.hpp"
#include "base/tet_rule_sizes.hpp"

namespace tvx {

template <std::size_t N>
struct TetRule {
  std::array<double, N> c1;
  std::array<double, N> c2;
  std::array<double, N> c3;
  std::array<double, N> w;
};

// The rule of power P: N points, exact for polynomials of total degree `degree`.
template <int P>
struct TetRuleOf {
  static_assert(P >= min_power && P <= max_power, "tetrahedral rules exist for powers 2..10");
  static constexpr std::size_t N = tet_rule_sizes[P];
  static constexpr int degree = tet_rule_degrees[P];
  static const TetRule<N>& rule();
};

#define TVX_TET_RULE_EXTERN(P) extern template struct TetRuleOf<P>;
TVX_EACH_POWER(TVX_TET_RULE_EXTERN)
#undef TVX_TET_RULE_EXTERN

}  // namespace tvx

// Physical positions of a cell's rule points.
//
// `map_rule_points` places the N points of a rule in the cell with corners X0..X3 (the cell's
// vertex order): with u = 1 - c and c' = 1 - u per coordinate (c' is c when c >= 1/2 and
// otherwise the multiple of 2^-53 nearest to c), the barycentric weights are
//
//   l0 = (u3 u2) u1,   l1 = (c3' u2) u1,   l2 = c2' u1,   l3 = c1'   (products in this grouping),
//
// and each coordinate is accumulated from +0.0 as (((0 + X0 l0) + X1 l1) + X2 l2) + X3 l3, every
// step one fused multiply-add, except at the last point of an odd N, where each product and sum is
// rounded on its own. With the reference corners (0,0,0), (0,0,1), (0,1,0), (1,0,0) the result is
// x = c1', y = c2' u1, z = (c3' u2) u1 bit for bit. Samplers that form the points inline must
// reproduce exactly these steps.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

#include "base/tet_rule.hpp"
#include "points/myr.hpp"
#include "points/point.hpp"

namespace tvx {

// Corners of a cell in its vertex order, each as (x, y, z).
using TetCorners = std::array<Point3, 4>;

// Writes x, y, z of the N points of `rule` in the cell with `corners` into xyz[0], xyz[1], xyz[2].
template <std::size_t N>
inline void map_rule_points(const TetRule<N>& rule, const TetCorners& corners,
                            PointTriple<N>& xyz) {
  constexpr std::size_t fused = unfused_last<N>;
  for (std::size_t q = 0; q < N; ++q) {
    const double u1 = 1.0 - rule.c1[q], u2 = 1.0 - rule.c2[q], u3 = 1.0 - rule.c3[q];
    const double c1p = 1.0 - u1, c2p = 1.0 - u2, c3p = 1.0 - u3;
    const double lam[4] = {(u3 * u2) * u1, (c3p * u2) * u1, c2p * u1, c1p};
    for (std::size_t i = 0; i < 3; ++i) {
      double acc = 0.0;
      if (q < fused) {
        for (std::size_t v = 0; v < 4; ++v) acc = std::fma(corners[v][i], lam[v], acc);
      } else {
        for (std::size_t v = 0; v < 4; ++v) {
          const double p = corners[v][i] * lam[v];
          acc = acc + p;
        }
      }
      xyz[i][q] = acc;
    }
  }
}

// The same for the rule of power P.
template <int P>
inline void map_rule_points(const TetCorners& corners, PointTriple<TetRuleOf<P>::N>& xyz) {
  map_rule_points(TetRuleOf<P>::rule(), corners, xyz);
}

}  // namespace tvx

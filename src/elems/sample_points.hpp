// Physical positions of sample points of a cell given by collapsed coordinates: the run-time
// length counterpart of `map_rule_points` (base/rule_points.hpp), with the same arithmetic.
//
// Per point, with u = 1 - c for each coordinate, the barycentric weights are
//   l0 = (u2 u3) u1,   l1 = (u2 (1 - u3)) u1,   l2 = (1 - u2) u1,   l3 = 1 - u1
// (products in this grouping), and each coordinate d is (((0 + l0 X0.d) + l1 X1.d) + l2 X2.d)
// + l3 X3.d, every step one fused multiply-add, except at the last point of an odd n, where each
// product is rounded before its addition. At the points of a rule the result equals
// `map_rule_points` bit for bit. The point (0, 0, 0) maps to X0, c1 = 1 to X3, (0, 1, c3) to X2
// and (0, 0, 1) to X1, exactly.
#pragma once

#include <array>
#include <span>

#include "base/rule_points.hpp"
#include "points/dyr.hpp"

namespace tvx {

// x, y, z (rows of typ 1 and length n) of the n points (c1[k], c2[k], c3[k]) in the cell with
// `corners`. The three slices must have one length; otherwise the index failure.
std::array<Dyr, 3> map_sample_points(const TetCorners& corners, std::span<const double> c1,
                                     std::span<const double> c2, std::span<const double> c3);

}  // namespace tvx

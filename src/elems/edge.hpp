// A mesh edge, held in the edge map under its key (i, j) exactly as the mesh gives it: (i, j)
// and (j, i) are different edges, and `a` is always the point of the key's first vertex.
#pragma once

#include <array>
#include <cstdint>

#include "algebra/dof_range.hpp"
#include "algebra/dym.hpp"
#include "points/point.hpp"

namespace tvx {

using EdgeKey = std::array<std::int32_t, 2>;

// p = power_tag + 2 is the edge's own power; its blocks are sized by it.
struct Edge {
  std::uint8_t power_tag = 0;
  Point3 a{};                          // point of vertex i
  Point3 b{};                          // point of vertex j
  DofRange h1_dofs;                    // own H1 dofs, 3(p-1)
  DofRange ned_dofs;                   // own Nedelec dofs, 3p
  std::array<DofRange, 2> end_dofs{};  // copies of the ranges of vertices i, j, taken when
                                       // h1_dofs is numbered
  Dym outer_values;                    // values of the two end vertices, 6 x 1
  Dym values;                          // own values: H1 block then Nedelec block, (6p-3) x 1
};

}  // namespace tvx

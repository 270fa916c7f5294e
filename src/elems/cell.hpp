// A cell: a tetrahedron with its corners in the vertex order the mesh gives.
//
// Local order of a cell's non-interior dofs, with i0..i3 its `vertex_ids`; every cell kernel
// numbers its basis functions in the same order:
//   1. the vertices i0, i1, i2, i3;
//   2. the H1 blocks of the edges (i0,i1), (i0,i2), (i0,i3), (i1,i2), (i1,i3), (i2,i3);
//   3. the H1 blocks of the faces (i0,i1,i2), (i0,i1,i3), (i0,i2,i3), (i1,i2,i3);
//   4. the Nedelec blocks of the same edges, in the same order;
//   5. the Nedelec blocks of the same faces, in the same order.
// Edges and faces are found under exactly these tuples. For a cell of power p whose edges and
// faces carry p this is 18p^2 - 6p + 6 rows; local basis function i names rows 3i..3i+2:
// vertices from 0, edge H1 functions from 4 (p-1 per edge), face H1 functions from 6p-2
// ((p-1)(p-2)/2 per face), edge Nedelec functions from 2p^2+2 (p per edge), face Nedelec
// functions from 2p^2+6p+2 (p(p-2) per face). The interior dofs form a separate block.
#pragma once

#include <array>
#include <cstdint>

#include "algebra/dof_range.hpp"
#include "algebra/dym.hpp"
#include "points/point.hpp"

namespace tvx {

// The cell's local edges and faces as positions in its vertex tuple.
inline constexpr std::array<std::array<int, 2>, 6> cell_edges{
    {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}};
inline constexpr std::array<std::array<int, 3>, 4> cell_faces{
    {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}}};

// p = power_tag + 2. Fields read by every cell loop come first.
struct Cell {
  std::uint8_t power_tag = 0;
  std::int32_t force_group = 0;   // key into the force load map
  std::int32_t moment_group = 0;  // key into the moment load map
  std::array<std::int32_t, 4> vertex_ids{};
  std::array<Point3, 4> corners{};  // points of i0..i3
  DofRuns dof_runs;                 // its non-interior dofs in local order
  Dym outer_values;  // values of all non-interior dofs in local order, (18p^2-6p+6) x 1
  Dym inner_values;  // values of the condensed interior dofs, (p-2)(p-3)(4p-1)/2 x 1
};

}  // namespace tvx

// A mesh face, held in the face map under its key (i, j, k) exactly as the mesh gives it; the
// corners follow the key. Its vertices are the key's (a, b, c) and its edges (a, b), (a, c),
// (b, c), in this order wherever the face lists ranges or values of them.
#pragma once

#include <array>
#include <cstdint>

#include "algebra/dof_range.hpp"
#include "algebra/dym.hpp"
#include "points/point.hpp"

namespace tvx {

using FaceKey = std::array<std::int32_t, 3>;

// p = power_tag + 2 is the face's own power; its blocks are sized by it (a face of power 2
// owns no dofs, so its ranges always read as not numbered).
struct Face {
  std::uint8_t power_tag = 0;
  std::array<Point3, 3> corners{};
  DofRange h1_dofs;                         // own H1 dofs, 3(p-1)(p-2)/2
  DofRange ned_dofs;                        // own Nedelec dofs, 3p(p-2)
  std::array<DofRange, 3> vertex_dofs{};    // copies, taken when h1_dofs is numbered
  std::array<DofRange, 3> edge_h1_dofs{};   // copies, taken when h1_dofs is numbered
  std::array<DofRange, 3> edge_ned_dofs{};  // copies, taken when ned_dofs is numbered
  Dym outer_values;     // values of its 3 vertices and 3 edges (H1 then Nedelec), 18p x 1
  Dym values;           // own values: H1 block then Nedelec block, 3(p-2)(3p-1)/2 x 1
  bool marked = false;  // set_boundary listed it (the only trace of that on a face of power 2)
};

}  // namespace tvx

// A mesh vertex.
#pragma once

#include "algebra/dof_range.hpp"
#include "algebra/dym.hpp"
#include "points/point.hpp"

namespace tvx {

struct Vertex {
  Point3 coords{};   // x, y, z
  DofRange h1_dofs;  // its 3 dofs
  Dym values;        // its 3 dof values, 3 x 1 once filled (0 x 0 before)
};

}  // namespace tvx

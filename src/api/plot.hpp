// Plot output of the model: flat lists of floats, one list per coordinate.
#pragma once

#include <array>
#include <vector>

#include "api/nexus.hpp"

namespace tvx {

// The undeformed mesh: for every edge, in the edge map's order, its two stored end points
// followed by NaN (the quiet NaN 0x7FF8000000000000) in each of the x, y and z lists.
std::array<std::vector<double>, 3> plot_sys(const Nexus& nx);

}  // namespace tvx

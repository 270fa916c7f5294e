// A point of space, x, y, z, and a 3x3 matrix.
#pragma once

#include <array>

namespace tvx {

using Point3 = std::array<double, 3>;

// A 3x3 matrix, row-major: entry (r, c) at 3r + c.
using Mat3 = std::array<double, 9>;

}  // namespace tvx

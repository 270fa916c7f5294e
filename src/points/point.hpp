// A point of space: x, y, z.
#pragma once

#include <array>

namespace tvx {

using Point3 = std::array<double, 3>;

}  // namespace tvx

// Point-array routines that only the tests use, on those of points/myr.hpp.
#pragma once

#include <array>
#include <cstddef>

#include "points/myr.hpp"

namespace tvx_testing {

// In place: v := the transpose of the row-major 3x3 matrix m applied at every point of v, by
// `map3_points_into` (points/myr.hpp) with v's own arrays as the output rows.
template <std::size_t N>
inline void map3_points(tvx::PointTriple<N>& v, const tvx::Mat3& m) {
  double* const out[3] = {v[0].data(), v[1].data(), v[2].data()};
  tvx::map3_points_into(v, m, out);
}

}  // namespace tvx_testing

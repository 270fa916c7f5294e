// One point through a 3x3 map: the transpose of the row-major matrix m applied to the three
// components y of one point,
//   out_i = m[i] y0 + m[3+i] y1 + m[6+i] y2,   i = 0, 1, 2,
// summed from +0.0 in this term order (so -0.0 terms give +0.0). Callers pass J^-1 for gradients
// and vector values (giving J^-T y) and J^T / det J for curls (giving J y / det J). Point loops
// take the fused form at every point but the last of an odd count, which takes the unfused form
// (the rounding rule of points/myr.hpp).
//
// Both are always inlined: the point loops that call them are vectorised only then, and inside
// the per-direction visitors of the Nedelec passes the inliner would otherwise leave calls.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

#include "points/point.hpp"

namespace tvx {

// out_i = fma(m[6+i], y2, fma(m[3+i], y1, fma(m[i], y0, +0.0))).
[[gnu::always_inline]] inline void map3_point_fused(const Mat3& m, const double (&y)[3],
                                                    double (&out)[3]) {
  for (std::size_t i = 0; i < 3; ++i)
    out[i] = std::fma(m[6 + i], y[2], std::fma(m[3 + i], y[1], std::fma(m[i], y[0], 0.0)));
}

// out_i = ((+0.0 + m[i] y0) + m[3+i] y1) + m[6+i] y2, every product and sum rounded on its own.
[[gnu::always_inline]] inline void map3_point_unfused(const Mat3& m, const double (&y)[3],
                                                      double (&out)[3]) {
  for (std::size_t i = 0; i < 3; ++i) {
    double acc = 0.0;
    acc = acc + m[i] * y[0];
    acc = acc + m[3 + i] * y[1];
    acc = acc + m[6 + i] * y[2];
    out[i] = acc;
  }
}

}  // namespace tvx

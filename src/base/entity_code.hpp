// Entity codes: the mesh entity a Bernstein polynomial belongs to, namely the entity spanned by
// the vertices whose barycentric coordinate has a positive exponent in it.
//
//   tetrahedron: vertices 0-3; edges 01, 02, 03, 12, 13, 23 = 4-9; faces 012, 013, 023, 123 =
//                10-13; interior -1.
//   triangle:    vertices 0-2; edges 01, 02, 12 = 3-5; interior -1.
//
// The iterators derive the code from the position flags (0 first, -1 inner, 1 last; see
// base/bernstein_seq.hpp) of their one-dimensional factors, outermost first.
#pragma once

#include <cstdint>

namespace tvx {

using EntityCode = std::int32_t;

// Tetrahedron: f1, f2, f3 the flags of the sequences over c1 (outermost), c2 and c3.
// Combinations that cannot arise (f2 = 1 or f1 = 1 with a non-zero inner flag) take the code
// of the inner flag 0.
inline EntityCode tet_entity_code(std::int32_t f1, std::int32_t f2, std::int32_t f3) {
  static constexpr EntityCode by_f3[2][2][3] = {
      // f1 = 0: rows f2 = 0, f2 = -1; columns f3 = -1, 0, 1
      {{4, 0, 1}, {10, 5, 7}},
      // f1 = -1
      {{11, 6, 8}, {-1, 12, 13}},
  };
  if (f1 == 1) return 3;
  if (f2 == 1) return f1 == 0 ? 2 : 9;
  return by_f3[f1 == 0 ? 0 : 1][f2 == 0 ? 0 : 1][f3 + 1];
}

// Triangle: g, h the flags of the outer sequence (over c1) and the inner one (over c2).
inline EntityCode tri_entity_code(std::int32_t g, std::int32_t h) {
  static constexpr EntityCode by_h[3][3] = {
      // columns h = -1, 0, 1
      {3, 0, 1},    // g = 0
      {-1, 4, 5},   // g = -1
      {-1, 2, -1},  // g = 1
  };
  return by_h[g == 0 ? 0 : (g == -1 ? 1 : 2)][h + 1];
}

}  // namespace tvx

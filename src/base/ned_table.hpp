// The Nedelec vector table: how the second-kind Nedelec functions of degree q on the reference
// tetrahedron are built from the scalar Bernstein polynomials of degree q.
//
// Reference coordinates (xi1, xi2, xi3) and barycentric coordinates l3 = xi1, l2 = xi2, l1 = xi3,
// l0 = 1 - xi1 - xi2 - xi3 (base/tet_rule.hpp) have the constant gradients, written as components
// along (xi1, xi2, xi3),
//
//   g0 = (-1, -1, -1),   g1 = (0, 0, 1),   g2 = (0, 1, 0),   g3 = (1, 0, 0).
//
// Every scalar polynomial phi of entity code c (base/entity_code.hpp) gives three vector functions
// phi d, one per phase t = 0, 1, 2, with the constant direction d = s g_j. The table row of c
// (row 14, the interior row, for -1 and every code outside 0..13) gives per phase the sign s, the
// vertex j and the entity code of the vector function. Its entries come from a rule
// (tools/gen_ned_table.py) that sends a vertex's functions to its edges, an edge's to itself and
// its faces, and a face's to itself and the interior, so that no function belongs to a vertex and
// every edge function has the component +phi along its edge (from the lower vertex to the higher).
// For degree q: q + 1 functions per edge, q^2 - 1 per face, (q - 2)(q - 1)(q + 1)/2 interior;
// 3 (q + 1)(q + 2)(q + 3)/6 in all, the dimension of (P_q)^3.
//
// Only seven directions occur. With p = phi and (gx, gy, gz) its gradient along (xi1, xi2, xi3)
// at a point, value = p d and curl = grad(phi) x d are
//
//   d     value          curl
//   +g3   ( p,  0,  0)   (  0,  gz, -gy)
//   -g3   (-p,  0,  0)   (  0, -gz,  gy)
//   +g2   ( 0,  p,  0)   (-gz,   0,  gx)
//   -g2   ( 0, -p,  0)   ( gz,   0, -gx)
//   +g1   ( 0,  0,  p)   ( gy, -gx,   0)
//   -g1   ( 0,  0, -p)   (-gy,  gx,   0)
//   -g0   ( p,  p,  p)   (gy - gz, gz - gx, gx - gy)
//
// formed without a multiplication: copies, sign flips (+0.0 becomes -0.0), +0.0 for the zero
// components, and for -g0 one subtraction per curl component in the order shown. So a reference
// item is exact.
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/entity_code.hpp"

namespace tvx {

struct NedTableEntry {
  std::int8_t sign;    // +1 or -1
  std::int8_t vertex;  // j: the direction is sign * grad(l_j)
  EntityCode code;     // entity of the vector function: 4..13 or -1
};

inline constexpr int ned_table_rows = 15;
inline constexpr int ned_interior_row = 14;

// The seven directions that occur, in the order of the table in the header comment.
enum class NedDir : std::uint8_t {
  plus_g3,
  minus_g3,
  plus_g2,
  minus_g2,
  plus_g1,
  minus_g1,
  minus_g0
};

// Row of the table for the entity code of a scalar polynomial.
constexpr int ned_table_row(EntityCode code) {
  return (code >= 0 && code <= 13) ? code : ned_interior_row;
}

// Direction of an entry. +g0 never occurs in the table (checked where the table is defined).
constexpr NedDir ned_dir(const NedTableEntry& e) {
  switch (e.vertex) {
    case 1: return e.sign > 0 ? NedDir::plus_g1 : NedDir::minus_g1;
    case 2: return e.sign > 0 ? NedDir::plus_g2 : NedDir::minus_g2;
    case 3: return e.sign > 0 ? NedDir::plus_g3 : NedDir::minus_g3;
    default: return NedDir::minus_g0;
  }
}

// Reference value of phi d at one point.
template <NedDir D>
inline void ned_ref_value(double p, double (&v)[3]) {
  if constexpr (D == NedDir::plus_g3) {
    v[0] = p, v[1] = 0.0, v[2] = 0.0;
  } else if constexpr (D == NedDir::minus_g3) {
    v[0] = -p, v[1] = 0.0, v[2] = 0.0;
  } else if constexpr (D == NedDir::plus_g2) {
    v[0] = 0.0, v[1] = p, v[2] = 0.0;
  } else if constexpr (D == NedDir::minus_g2) {
    v[0] = 0.0, v[1] = -p, v[2] = 0.0;
  } else if constexpr (D == NedDir::plus_g1) {
    v[0] = 0.0, v[1] = 0.0, v[2] = p;
  } else if constexpr (D == NedDir::minus_g1) {
    v[0] = 0.0, v[1] = 0.0, v[2] = -p;
  } else {
    v[0] = p, v[1] = p, v[2] = p;
  }
}

// Reference curl grad(phi) x d at one point, from the gradient (gx, gy, gz) of phi.
template <NedDir D>
inline void ned_ref_curl(double gx, double gy, double gz, double (&c)[3]) {
  if constexpr (D == NedDir::plus_g3) {
    c[0] = 0.0, c[1] = gz, c[2] = -gy;
  } else if constexpr (D == NedDir::minus_g3) {
    c[0] = 0.0, c[1] = -gz, c[2] = gy;
  } else if constexpr (D == NedDir::plus_g2) {
    c[0] = -gz, c[1] = 0.0, c[2] = gx;
  } else if constexpr (D == NedDir::minus_g2) {
    c[0] = gz, c[1] = 0.0, c[2] = -gx;
  } else if constexpr (D == NedDir::plus_g1) {
    c[0] = gy, c[1] = -gx, c[2] = 0.0;
  } else if constexpr (D == NedDir::minus_g1) {
    c[0] = -gy, c[1] = gx, c[2] = 0.0;
  } else {
    c[0] = gy - gz, c[1] = gz - gx, c[2] = gx - gy;
  }
}

// Calls f(std::integral_constant<NedDir, d>{}) so that per-point loops are compiled per direction.
template <class F>
inline void visit_ned_dir(NedDir d, F&& f) {
  using std::integral_constant;
  switch (d) {
    case NedDir::plus_g3: return f(integral_constant<NedDir, NedDir::plus_g3>{});
    case NedDir::minus_g3: return f(integral_constant<NedDir, NedDir::minus_g3>{});
    case NedDir::plus_g2: return f(integral_constant<NedDir, NedDir::plus_g2>{});
    case NedDir::minus_g2: return f(integral_constant<NedDir, NedDir::minus_g2>{});
    case NedDir::plus_g1: return f(integral_constant<NedDir, NedDir::plus_g1>{});
    case NedDir::minus_g1: return f(integral_constant<NedDir, NedDir::minus_g1>{});
    case NedDir::minus_g0: return f(integral_constant<NedDir, NedDir::minus_g0>{});
  }
}

}  // namespace tvx

#include "base/ned_table_data.hpp"

namespace tvx {

// The entry of phase t (0, 1, or any other value for 2) for a polynomial of entity code `code`.
constexpr const NedTableEntry& ned_table_entry(EntityCode code, int phase) {
  return ned_vector_table[ned_table_row(code)][phase == 0 ? 0 : (phase == 1 ? 1 : 2)];
}

namespace detail {
constexpr bool ned_table_has_plus_g0() {
  for (const auto& row : ned_vector_table)
    for (const NedTableEntry& e : row)
      if (e.vertex == 0 && e.sign > 0) return true;
  return false;
}
}  // namespace detail
static_assert(!detail::ned_table_has_plus_g0(), "the direction +g0 has no formula");

}  // namespace tvx

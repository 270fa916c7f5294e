// The Nedelec shape functions of one cell at a point set whose length n is known only at run time
// (the plot samplers): values only, every array a `Dyr` of typ 1 and length n.
//
//   TetNedShapesAt  the Nedelec functions of degree a (= p - 1), three per Bernstein polynomial
//                   of degree a (base/bernstein_at.hpp) by the Nedelec vector table
//                   (base/ned_table.hpp), each value carried by `value_map` (J^-1 of the cell,
//                   elems/cell_map.hpp), per point and component i
//                     out_i = fma(M[6+i], v2, fma(M[3+i], v1, fma(M[i], v0, +0.0)))
//                   from the reference components v (a copy of phi, its negation or +0.0), and
//                   at the last point of an odd n ((+0.0 + M[i] v0) + M[3+i] v1) + M[6+i] v2
//                   with every product rounded.
//
// Same functions, order and local indices (elems/dof_counters.hpp) as the Nedelec functions of
// `PowerBasis` (elems/cell_basis.hpp); at the same points the values agree bit for bit with those
// of `tet_ned_basis_item_mapped_into` (base/ned_basis.hpp).
//
// The points are given by their collapsed coordinates (c1, c2, c3) in [0, 1), three slices that
// must have one length: unequal lengths stop the construction with the index failure. The slices
// and the value map are borrowed and must outlive the iterator unchanged. The item record belongs
// to the caller and its rows are reused from call to call (no allocation per item once they have
// grown to n; a caller that keeps a row moves it out, and the next call allocates a new one);
// allocation failure throws std::bad_alloc. A `next` after the end returns false and changes
// nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/bernstein_at.hpp"
#include "base/entity_code.hpp"
#include "elems/cell_map.hpp"
#include "elems/dof_counters.hpp"
#include "points/dyr.hpp"

namespace tvx {

// Nedelec item: the x, y, z components of the mapped value, its entity code and local index.
struct NedShapeAt {
  std::int32_t dof = 0;
  EntityCode code = 0;
  std::array<Dyr, 3> value;
};

struct TetNedShapesAt {
  BernsteinTetAt basis;
  BasisAtItem poly;                 // the current polynomial phi and its entity code
  std::uint8_t phase = 0;           // 0: pull a polynomial, yield its first function; 1; else 2
  const Mat3* value_map = nullptr;  // J^-1 of the cell
  DofCounters counters;
};

TetNedShapesAt tet_ned_shapes_at_new(std::int32_t a, std::span<const double> c1,
                                     std::span<const double> c2, std::span<const double> c3,
                                     const Mat3& value_map);
TetNedShapesAt tet_ned_shapes_at_new(std::int32_t, std::span<const double>, std::span<const double>,
                                     std::span<const double>, const Mat3&&) = delete;
bool tet_ned_shapes_at_next(TetNedShapesAt& it, NedShapeAt& out);

}  // namespace tvx

/*
 * Walks the Nedelec shape functions of one cell at run-time-length points. Each Bernstein
 * polynomial pulled from the basis iterator yields three functions in turn. Each function is
 * looked up in the Nedelec table by the polynomial's entity code and the phase, and its value is
 * mapped through the cell's value map into the caller's three rows. Its local index comes from the
 * dof counters set up at construction.
 */
#include "elems/tet_shapes_at.hpp"

#include <cstddef>

#include "base/ned_basis.hpp"
#include "base/ned_table.hpp"

namespace tvx {

namespace {

// Component i of J^-T v over the n points, v the reference value of phi in direction D.
template <NedDir D>
void map_ned_values(const Dyr& phi, const Mat3& m, std::array<Dyr, 3>& out) {
  const std::size_t n = phi.len;
  for (Dyr& row : out) {
    row.typ = 1;
    row.len = n;
    row.data.resize(n);
  }
  ned_value_mapped<D>(phi.data.data(), out[0].data.data(), out[1].data.data(), out[2].data.data(),
                      m, n);
}

}  // namespace

TetNedShapesAt tet_ned_shapes_at_new(std::int32_t a, std::span<const double> c1,
                                     std::span<const double> c2, std::span<const double> c3,
                                     const Mat3& value_map) {
  TetNedShapesAt it;
  it.basis = bernstein_tet_at_new(c1, c2, c3, a);
  it.value_map = &value_map;
  it.counters = ned_start_counters(a);
  return it;
}

bool tet_ned_shapes_at_next(TetNedShapesAt& it, NedShapeAt& out) {
  // The phase this call yields. A stored phase of 0 first pulls a new polynomial and yields its
  // phase-0 function, while stored phases 1 and 2 reuse the same polynomial. Only a pull in phase
  // 0 can end the walk.
  int phase = 0;
  switch (it.phase) {
    case 0:
      if (!bernstein_tet_at_next(it.basis, it.poly)) return false;
      it.phase = 1;
      phase = 0;
      break;
    case 1:
      it.phase = 2;
      phase = 1;
      break;
    default:
      it.phase = 0;
      phase = 2;
      break;
  }
  const NedTableEntry& e = ned_table_entry(it.poly.code, phase);
  visit_ned_dir(ned_dir(e), [&](auto dir) {
    map_ned_values<decltype(dir)::value>(it.poly.value, *it.value_map, out.value);
  });
  out.code = e.code;
  out.dof = local_index(e.code, it.counters);
  return true;
}

}  // namespace tvx

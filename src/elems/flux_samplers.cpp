/*
 * Samples a cell's tensor field at points given in collapsed coordinates, for plotting. Both
 * samplers take the Nedelec degree from the cell's power and the cell's Jacobian, then walk the
 * mapped shape functions once. Each function's value is added into 1 x n rows, weighted by its
 * coefficient. The points' positions are mapped afterwards and fill rows 0 to 2. plot_flux_cell
 * keeps one row of P; plot_dist_cell reduces all three rows to their pointwise norm.
 */
#include "elems/flux_samplers.hpp"

#include "base/power.hpp"
#include "elems/cell_map.hpp"
#include "elems/coefficients.hpp"
#include "elems/sample_points.hpp"
#include "elems/tet_shapes_at.hpp"

namespace tvx {

namespace {

// The Nedelec degree p - 1 of a cell.
std::int32_t ned_degree(const Cell& cell) { return checked_power(cell.power_tag).p - 1; }

}  // namespace

void check_axis(std::uint64_t axis) {
  if (axis > 2) fail("undefined axis!");
}

FluxSamples plot_flux_cell(const Cell& cell, std::span<const double> c1, std::span<const double> c2,
                           std::span<const double> c3, std::uint64_t axis) {
  // The axis is checked first, so a bad axis fails before the cell is read.
  check_axis(axis);
  const std::int32_t a = ned_degree(cell);
  const CellJacobian jac = cell_jacobian(cell.corners);
  const std::uint64_t n = c1.size();
  FluxSamples out;
  for (int c = 0; c < 3; ++c) out[3 + c] = Dyr(1, n);

  TetNedShapesAt it = tet_ned_shapes_at_new(a, c1, c2, c3, jac.k);
  NedShapeAt item;
  while (tet_ned_shapes_at_next(it, item)) {
    // Example: axis 1 and dof 2 read outer entry 3*2+1 = 7; dof -1 reads inner entry 1.
    const double w = local_coefficient(cell.outer_values, cell.inner_values, item.dof, axis);
    for (int c = 0; c < 3; ++c) dyr_add_scaled(out[3 + c], w, item.value[c]);
  }

  std::array<Dyr, 3> xyz = map_sample_points(cell.corners, c1, c2, c3);
  for (int c = 0; c < 3; ++c) out[c] = std::move(xyz[c]);
  return out;
}

NormSamples plot_dist_cell(const Cell& cell, std::span<const double> c1, std::span<const double> c2,
                           std::span<const double> c3) {
  const std::int32_t a = ned_degree(cell);
  const CellJacobian jac = cell_jacobian(cell.corners);
  const std::uint64_t n = c1.size();
  std::array<std::array<Dyr, 3>, 3> P;
  for (auto& row : P)
    for (Dyr& d : row) d = Dyr(1, n);

  TetNedShapesAt it = tet_ned_shapes_at_new(a, c1, c2, c3, jac.k);
  NedShapeAt item;
  while (tet_ned_shapes_at_next(it, item)) {
    for (std::uint64_t r = 0; r < 3; ++r) {
      const double w = local_coefficient(cell.outer_values, cell.inner_values, item.dof, r);
      for (int c = 0; c < 3; ++c) dyr_add_scaled(P[r][c], w, item.value[c]);
    }
  }

  NormSamples out;
  out[3] = Dyr(1, n);
  double* s = out[3].data.data();
  // Each of the nine component rows is squared in place, then added into s point by point.
  for (auto& row : P)
    for (Dyr& d : row) {
      dyr_square(d);
      for (std::uint64_t j = 0; j < n; ++j) s[j] = s[j] + d.data[j];
    }
  dyr_sqrt(out[3]);

  std::array<Dyr, 3> xyz = map_sample_points(cell.corners, c1, c2, c3);
  for (int c = 0; c < 3; ++c) out[c] = std::move(xyz[c]);
  return out;
}

}  // namespace tvx

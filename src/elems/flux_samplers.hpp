// The computed tensor field sampled inside a cell, for the plot methods.
//
// The tensor field P of a cell of power p has three rows, each an H(curl) vector field:
//   P_r(x) = sum_i w_(i,r) N_i(x),
// N_i the cell's mapped Nedelec shape functions of degree p - 1 (`TetNedShapesAt`, values carried
// by J^-1 of `cell_jacobian`) in the iterator's order, w_(i,r) the entry of row 3i + r of
// `outer_values` (i >= 0) or 3(-i) - 3 + r of `inner_values` (i < 0) (elems/coefficients.hpp).
// Each component row P_r[c] is accumulated from +0.0 over the functions in order, one fused
// multiply-add per point except the last point of an odd n (`dyr_add_scaled`).
//
// The points: three lists c1, c2, c3 of one length n, the collapsed coordinates of the reference
// tetrahedron; their positions in the undeformed cell come from `map_sample_points`
// (elems/sample_points.hpp). Entry j of every result row belongs to point j.
//
//   plot_flux_cell(cell, c1, c2, c3, axis) -> FluxSamples {x, y, z, P_axis[0], P_axis[1],
//       P_axis[2]}. `axis` must be 0, 1 or 2; another value stops the call with
//       "undefined axis!" before anything is read.
//   plot_dist_cell(cell, c1, c2, c3) -> NormSamples {x, y, z, |P|}: the rows P_0, P_1, P_2 as
//       plot_flux_cell forms them (equal bit for bit), each function's three coefficients read
//       in row order; then |P| = sqrt(S), S = (..((0 + P_00^2) + P_01^2) + ..) + P_22^2, every
//       square one rounded product and every sum a plain addition, r outer, c inner.
//
// Every coefficient of the cell's power is read, also when n is 0, so a cell whose values are not
// filled stops the call with the index failure; powers 2 and 3 have no interior functions and
// never read `inner_values`. Lists of unequal lengths stop the call with the index failure; a
// degenerate cell stops it in `cell_jacobian`. Nothing of the cell changes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "elems/cell.hpp"
#include "points/dyr.hpp"

namespace tvx {

using FluxSamples = std::array<Dyr, 6>;
using NormSamples = std::array<Dyr, 4>;

FluxSamples plot_flux_cell(const Cell& cell, std::span<const double> c1, std::span<const double> c2,
                           std::span<const double> c3, std::uint64_t axis);

NormSamples plot_dist_cell(const Cell& cell, std::span<const double> c1, std::span<const double> c2,
                           std::span<const double> c3);

// Fails with "undefined axis!" unless axis is 0, 1 or 2.
void check_axis(std::uint64_t axis);

}  // namespace tvx

// The affine map of the reference tetrahedron onto a cell, and what every cell kernel takes from
// it.
//
// A cell with corners X0, X1, X2, X3 (its vertex order) is the image of the reference tetrahedron
// (base/tet_rule.hpp) under x = X0 + xi1 c + xi2 b + xi3 a with a = X1 - X0, b = X2 - X0,
// c = X3 - X0: the Jacobian is J = [c | b | a] (columns), so reference vertex 3 = (1, 0, 0) goes
// to X3, 2 = (0, 1, 0) to X2, 1 = (0, 0, 1) to X1 and the origin to X0.
//
// `cell_jacobian` gives, with u = b x a, v = a x c, s = c x b and r = 1 / det J:
//   k         J^-1, row-major, rows u r, v r, s r: carries gradients and Nedelec values
//             (applied transposed, J^-T y; see `map3_points_into` in points/myr.hpp);
//   curl_map  J^T / det J, row-major, rows c r, b r, a r: carries curls (J y / det J);
//   det       det J = ((c_x u_x + b_x v_x) + a_x s_x) + 0.0, signed (a mirrored cell is negative).
// Every cofactor is one product minus another, every operation rounded on its own (no fused
// operation), and the matrices take products with the reciprocal r, not quotients: all kernels
// obtain the same bits. Rule weights scale by |det J| (`cell_weights`).
//
// A degenerate cell (zero or non-finite determinant, or a map whose entries are not finite, as
// for corners given as NaN or infinity) stops the call with an internal failure instead of
// handing infinite or NaN maps to the kernels.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

#include "base/rule_points.hpp"
#include "base/tet_rule.hpp"
#include "points/myr.hpp"
#include "points/point.hpp"

namespace tvx {

struct CellJacobian {
  Mat3 k;         // J^-1
  Mat3 curl_map;  // J^T / det J
  double det;     // det J
};

CellJacobian cell_jacobian(const TetCorners& corners);

// The same map, or nothing for a degenerate cell, without a failure: for callers that try a cell
// of their own making (elems/interior_refusal.hpp).
std::optional<CellJacobian> try_cell_jacobian(const TetCorners& corners);

// w[q] := |det J| * (rule weight of point q).
template <std::size_t N>
inline void cell_weights(const CellJacobian& jac, const TetRule<N>& rule, PointArray<N>& w) {
  const double scale = std::fabs(jac.det);
  for (std::size_t q = 0; q < N; ++q) w[q] = scale * rule.w[q];
}

}  // namespace tvx

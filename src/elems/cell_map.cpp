/*
 * Builds the affine map of the reference tetrahedron onto a cell from its four corners. It takes
 * edge vectors from corner 0 and cofactors as cross products. It then scales the inverse Jacobian
 * and curl map by one reciprocal of the determinant. try_cell_jacobian reports a degenerate cell
 * as empty, and cell_jacobian turns that into a failure.
 */
#include "elems/cell_map.hpp"

#include "core/failure.hpp"

namespace tvx {

namespace {

using Vec3 = std::array<double, 3>;

Vec3 sub(const Vec3& p, const Vec3& o) { return {p[0] - o[0], p[1] - o[1], p[2] - o[2]}; }

// p x q, each component one product minus another.
Vec3 cross(const Vec3& p, const Vec3& q) {
  return {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
}

}  // namespace

std::optional<CellJacobian> try_cell_jacobian(const TetCorners& corners) {
  const Vec3 a = sub(corners[1], corners[0]);
  const Vec3 b = sub(corners[2], corners[0]);
  const Vec3 c = sub(corners[3], corners[0]);
  const Vec3 u = cross(b, a);
  const Vec3 v = cross(a, c);
  const Vec3 s = cross(c, b);
  CellJacobian jac;
  // Adding +0.0 turns a determinant of -0.0 into +0.0.
  jac.det = ((c[0] * u[0] + b[0] * v[0]) + a[0] * s[0]) + 0.0;
  // With det zero, r is infinite, and so are the scaled entries. The check below rejects them, so
  // the division needs no guard.
  const double r = 1.0 / jac.det;
  for (std::size_t i = 0; i < 3; ++i) {
    jac.k[i] = u[i] * r;
    jac.k[3 + i] = v[i] * r;
    jac.k[6 + i] = s[i] * r;
    jac.curl_map[i] = c[i] * r;
    jac.curl_map[3 + i] = b[i] * r;
    jac.curl_map[6 + i] = a[i] * r;
  }
  // Four coincident corners give det 0, so the result is std::nullopt.
  bool finite = jac.det != 0.0 && std::isfinite(jac.det);
  for (std::size_t i = 0; i < 9; ++i)
    finite = finite && std::isfinite(jac.k[i]) && std::isfinite(jac.curl_map[i]);
  if (!finite) [[unlikely]]
    return std::nullopt;
  return jac;
}

CellJacobian cell_jacobian(const TetCorners& corners) {
  const std::optional<CellJacobian> jac = try_cell_jacobian(corners);
  if (!jac) [[unlikely]]
    fail("degenerate cell: its Jacobian determinant is zero or the map is not finite!");
  return *jac;
}

}  // namespace tvx

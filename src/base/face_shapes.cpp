/*
 * Derives a face's frame from its three corners. The edge vectors X2 - X0, X1 - X0 and their cross
 * product m form the columns of D. The cofactors of D give both det D and the inverse frame.
 * sqrt(det) yields the area and curl factors, and m times 1/|m| gives the unit normal.
 */
#include "base/face_shapes.hpp"

namespace tvx {

FaceGeometry face_geometry(const std::array<Point3, 3>& corners) {
  const Point3& x0 = corners[0];
  const Point3& x1 = corners[1];
  const Point3& x2 = corners[2];
  const Point3 a{x2[0] - x0[0], x2[1] - x0[1], x2[2] - x0[2]};
  const Point3 b{x1[0] - x0[0], x1[1] - x0[1], x1[2] - x0[2]};
  // m = a x b, so det D equals |m|^2 and is positive only for non-collinear corners.
  const Point3 m{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  // D[i] = (a_i, b_i, m_i): the columns a, b, m.
  const double d[3][3] = {{a[0], b[0], m[0]}, {a[1], b[1], m[1]}, {a[2], b[2], m[2]}};
  double c[3][3];
  c[0][0] = d[1][1] * d[2][2] - d[1][2] * d[2][1];
  c[0][1] = d[1][2] * d[2][0] - d[1][0] * d[2][2];
  c[0][2] = d[1][0] * d[2][1] - d[1][1] * d[2][0];
  c[1][0] = d[0][2] * d[2][1] - d[0][1] * d[2][2];
  c[1][1] = d[0][0] * d[2][2] - d[0][2] * d[2][0];
  c[1][2] = d[0][1] * d[2][0] - d[0][0] * d[2][1];
  c[2][0] = d[0][1] * d[1][2] - d[0][2] * d[1][1];
  c[2][1] = d[0][2] * d[1][0] - d[0][0] * d[1][2];
  c[2][2] = d[0][0] * d[1][1] - d[0][1] * d[1][0];

  FaceGeometry g;
  // Cofactor expansion along row 0.
  g.det = (d[0][0] * c[0][0] + d[0][1] * c[0][1]) + d[0][2] * c[0][2];
  const double inv_det = 1.0 / g.det;
  g.area_factor = std::sqrt(g.det);
  g.curl_factor = 1.0 / g.area_factor;
  // The negated comparison also rejects a NaN det.
  if (!(g.det > 0.0) || !std::isfinite(g.det) || !std::isfinite(inv_det) ||
      !std::isfinite(g.curl_factor))
    fail("degenerate face: its corners are collinear or not finite");
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) g.frame[3 * i + j] = c[j][i] * inv_det;
  for (int k = 0; k < 3; ++k) g.normal[k] = m[k] * g.curl_factor;
  return g;
}

}  // namespace tvx

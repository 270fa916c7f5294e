// The face kernel of one power (elems/face_projection.hpp), included through
// elems/power_kernels.hpp by the per-power sources; elems/power_p<P>.cpp instantiates it.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "algebra/dym.hpp"
#include "base/face_shapes.hpp"
#include "base/power.hpp"
#include "base/tri_rules.hpp"
#include "core/failure.hpp"
#include "elems/boundary_gradient.hpp"
#include "elems/face_projection.hpp"
#include "elems/projection_kernels.hpp"
#include "points/myr.hpp"

namespace tvx::face_kernel {

// Per-point work of one call, on the heap: the rule points, the surface gradients of g, the test
// arrays, and the iterator states and items of both families.
template <std::size_t N>
struct Work {
  PointTriple<N> points;
  std::array<PointTriple<N>, 3> grad;  // grad[c][k]: d g_c / d x_k at the points
  PointTriple<N> test;                 // W_k or V_k
  PointArray<N> test_curl;             // C
  TriBasisItem<N> poly;
  FaceH1Shapes<N> h1_tests, h1_trials;
  FaceH1Shape<N> h1_test, h1_trial;
  FaceNedShapes<N> ned_tests, ned_trials;
  FaceNedShape<N> ned_test, ned_trial;
};

// ((0 + sum_q a[0] b[0]) + sum_q a[1] b[1]) + sum_q a[2] b[2].
template <std::size_t N>
inline double triple_dot(const PointTriple<N>& a, const PointTriple<N>& b) {
  double sum = 0.0;
  for (std::size_t k = 0; k < 3; ++k) sum = sum + dot_points(a[k], b[k]);
  return sum;
}

template <int P>
void project_face_at(Face& face, ExMat& g) {
  if (!(face.h1_dofs.start < 0 && face.h1_dofs.count > 0)) return;
  using R = TriRule<P>;
  constexpr std::size_t N = R::n;
  constexpr std::size_t n = Power{P}.face_own_dofs();

  const FaceGeometry geo = face_geometry(face.corners);
  const double s = geo.area_factor;
  const auto work = std::make_unique<Work<N>>();
  Work<N>& wk = *work;

  const std::array<Point3, 3>& x = face.corners;
  for (std::size_t q = 0; q < N; ++q) {
    const double om1 = R::one_minus_c1[q];
    const double om2 = R::one_minus_c2[q];
    const double l0 = om1 * om2;
    const double l1 = om1 * (1.0 - om2);
    const double l2 = 1.0 - om1;
    for (std::size_t k = 0; k < 3; ++k)
      wk.points[k][q] = std::fma(l2, x[2][k], std::fma(l1, x[1][k], std::fma(l0, x[0][k], 0.0)));
  }

  boundary_gradient<N>(g, wk.points, wk.grad);

  const Point3& nv = geo.normal;
  for (std::size_t c = 0; c < 3; ++c) {
    PointTriple<N>& gc = wk.grad[c];
    for (std::size_t q = 0; q < N; ++q) {
      const double tau =
          std::fma(nv[2], gc[2][q], std::fma(nv[1], gc[1][q], std::fma(nv[0], gc[0][q], 0.0)));
      for (std::size_t k = 0; k < 3; ++k) gc[k][q] = std::fma(-nv[k], tau, gc[k][q]);
    }
  }

  const Dym& outer = face.outer_values;
  Dym m(n, n);
  Dym r(n, 1);
  const auto& w = R::w;

  // Adds K to the diagonal blocks (i, j) or moves K times outer function j to the right side.
  auto add_trial = [&](std::size_t row, std::int32_t j, double kk) {
    if (j >= 0) {
      const std::size_t base = 3 * static_cast<std::size_t>(j);
      for (std::size_t c = 0; c < 3; ++c)
        r.data[row + c] = r.data[row + c] - kk * at(outer.data, (base + c) * outer.ncol);
    } else {
      const std::size_t col = 3 * static_cast<std::size_t>(-j) - 3;
      check_index(col + 2, n);
      for (std::size_t c = 0; c < 3; ++c) {
        double& e = m(row + c, col + c);
        e = kk + e;
      }
    }
  };
  auto test_row = [&](std::int32_t i) {
    const std::size_t row = 3 * static_cast<std::size_t>(-i) - 3;
    check_index(row + 2, n);
    return row;
  };

  // H1 block.
  face_h1_shapes_new(wk.h1_tests, geo.frame, R::c1, R::c2, P);
  while (face_h1_shapes_next(wk.h1_tests, wk.h1_test, wk.poly)) {
    if (wk.h1_test.index >= 0) continue;
    const std::size_t row = test_row(wk.h1_test.index);
    for (std::size_t k = 0; k < 3; ++k)
      for (std::size_t q = 0; q < N; ++q) wk.test[k][q] = w[q] * wk.h1_test.grad[k][q];
    for (std::size_t c = 0; c < 3; ++c)
      r.data[row + c] = s * triple_dot(wk.test, wk.grad[c]) + r.data[row + c];
    face_h1_shapes_new(wk.h1_trials, geo.frame, R::c1, R::c2, P);
    while (face_h1_shapes_next(wk.h1_trials, wk.h1_trial, wk.poly))
      add_trial(row, wk.h1_trial.index, s * triple_dot(wk.test, wk.h1_trial.grad));
  }

  // Nedelec block.
  face_ned_shapes_new(wk.ned_tests, geo.frame, geo.curl_factor, R::c1, R::c2, P);
  while (face_ned_shapes_next(wk.ned_tests, wk.ned_test, wk.poly)) {
    if (wk.ned_test.index >= 0) continue;
    const std::size_t row = test_row(wk.ned_test.index);
    for (std::size_t k = 0; k < 3; ++k)
      for (std::size_t q = 0; q < N; ++q) wk.test[k][q] = w[q] * wk.ned_test.value[k][q];
    for (std::size_t q = 0; q < N; ++q) wk.test_curl[q] = w[q] * wk.ned_test.curl[q];
    for (std::size_t c = 0; c < 3; ++c)
      r.data[row + c] = s * triple_dot(wk.test, wk.grad[c]) + r.data[row + c];
    face_ned_shapes_new(wk.ned_trials, geo.frame, geo.curl_factor, R::c1, R::c2, P);
    while (face_ned_shapes_next(wk.ned_trials, wk.ned_trial, wk.poly)) {
      const double values = triple_dot(wk.test, wk.ned_trial.value);
      const double curls = 0.0 + dot_points(wk.test_curl, wk.ned_trial.curl);
      add_trial(row, wk.ned_trial.index, s * (values + curls));
    }
  }

  cholesky(m);
  cholesky_solve(m, r);
  face.values = std::move(r);
}

}  // namespace tvx::face_kernel

namespace tvx {

// A face of power 2 owns no dofs: its ranges always read as not numbered.
template <int P>
void ProjectionKernels<P>::face(Face& face, ExMat& g) {
  if constexpr (P > 2) face_kernel::project_face_at<P>(face, g);
}

}  // namespace tvx

// The boundary projections of one edge or face of power P, one family compiled once per power:
// `ProjectionKernels<P>::edge` and `::face` fit the values of an edge's or a face's own dofs to
// the first derivatives of a prescribed boundary expression g = (g0, g1, g2) (a 1 x 3 `ExMat`).
// embed_bcond (api/embed.cpp) reaches the kernel of a record's power tag through `with_power`
// (base/power.hpp); one source per power, made by the build, instantiates the family.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "algebra/dym.hpp"
#include "base/bernstein_seq.hpp"
#include "base/edge_rules.hpp"
#include "base/face_shapes.hpp"
#include "base/power.hpp"
#include "base/tri_rules.hpp"
#include "core/failure.hpp"
#include "core/format.hpp"
#include "elems/boundary_gradient.hpp"
#include "elems/edge.hpp"
#include "elems/face.hpp"
#include "points/myr.hpp"
#include "tape/arena.hpp"

namespace tvx {

template <int P>
struct ProjectionKernels {
  static void edge(Edge& edge, ExMat& g);
  static bool edge_system(const Edge& edge, ExMat& g, Dym& m, Dym& r);
  static bool face(Face& face, ExMat& g);
  static bool face_system(const Face& face, ExMat& g, Dym& m, Dym& r);
};

#define TVX_PROJECTION_KERNELS_EXTERN(P) extern template struct ProjectionKernels<P>;
TVX_EACH_POWER(TVX_PROJECTION_KERNELS_EXTERN)
#undef TVX_PROJECTION_KERNELS_EXTERN

// ---- the edge ----

namespace edge_kernel {

// The Bernstein sequence of `degree` over the points of rule R, from its stored tables: ratio t
// and derivative from `ratios` and `ratio_derivs`, start term (1 - t, -1)^degree.
template <class R, std::size_t N>
void edge_sequence(BernsteinSeq<N>& seq, std::int32_t degree) {
  seq.points = &R::nodes;
  seq.t.values = R::ratios;
  seq.t.derivs = R::ratio_derivs;
  seq.term.values = R::complements;
  seq.term.derivs.fill(-1.0);
  dual_powi(seq.term, degree);
  seq.k = 0;
  seq.p = degree;
}

}  // namespace edge_kernel

// For an edge of power p from a (t = 0, the key's first vertex) to b (t = 1), length L and unit
// tangent tau, with B_k^m the Bernstein polynomials of degree m in t and s_c = tau . grad g_c:
//   H1 block, rows 3(k - 1) + c, k = 1 .. p - 1: the interior coefficients u_k of the degree-p
//     polynomial with end coefficients u_0 = g_c(a), u_p = g_c(b) taken from `outer_values`
//     (rows c and 3 + c) that minimises the integral of (du/dt - L s_c)^2 over [0, 1]:
//       sum_j ((1/L) int B_k' B_j' dt) u_j = int B_k' s_c dt  (end terms moved to the right);
//   Nedelec block, rows 3(p - 1) + 3j + c, j = 0 .. p - 1: the degree p - 1 Bernstein
//     coefficients of the L2 projection of d/dt g_c(x(t)) = L s_c on [0, 1]:
//       sum_l (int B_j B_l dt) alpha_l = int B_j (L s_c) dt.
// Both blocks share one (6p - 3)-square matrix and one Cholesky factorisation but never couple;
// the 2p-point Gauss-Legendre rule of the edge's power (base/edge_rules.hpp) integrates every
// entry exactly. Values of g are never used, only its derivatives.
//
// Arithmetic, fixed: points x_q = fma(t_q, b, fma(1 - t_q, a, 0.0)); L = sqrt((dx dx + dy dy) +
// dz dz) and tau = d * (1 / L), unfused; s_c = fma(tau_z, g_z, fma(tau_y, g_y, fma(tau_x, g_x,
// 0.0))). Bernstein terms come from the rule's complement, ratio and ratio-derivative tables by
// the sequence recurrence of base/bernstein_seq.hpp. H1 test weights w_q ((1/L) dB_k), trial
// factors (1/L) dB_j, K = L * sum; Nedelec test weights w_q B_j, G = sum (no factor L). Every sum
// over the points is `dot_points` (four lanes, points/myr.hpp); the factor L, the products with
// `outer_values` and the updates of the matrix and right side are plain operations.
//
// Replaces `edge.values` by the (6p - 3) x 1 projection above when the edge's `h1_dofs` is known
// (start < 0, count > 0); otherwise returns at once, touching neither the edge nor `g`. `g` is
// evaluated in place at the edge's rule points. Reads `outer_values` element (r, 0) at position
// r * ncol: fewer than six values stop with the index failure (data length, position of the
// first missing value used). An edge whose length (or its reciprocal) is zero or not finite fails
// with "degenerate edge: its length is zero or not finite" before `g` is evaluated. Once `g` is
// evaluated, an edge too short for its system, one whose H1 term K = L * sum w_q ((1/L)
// dB_k)((1/L) dB_j) is not finite (its products carry (1/L)^2 before the factor L and overflow,
// for L below about 1e-154), fails with "degenerate edge: its length <L> is too short for its
// projection at double precision", L in %.1e. Failures of the output nodes:
// elems/boundary_gradient.hpp. On every failure `values` keeps its contents.
template <int P>
void ProjectionKernels<P>::edge(Edge& edge, ExMat& g) {
  Dym m, r;
  if (!edge_system(edge, g, m, r)) return;
  cholesky(m);
  cholesky_solve(m, r);
  edge.values = std::move(r);
}

// The system of the edge projection above, its matrix (all of it) into `m` and its right side
// into `r`, when the edge's `h1_dofs` is known; returns false otherwise, touching neither `m`, `r`
// nor `g`. Its failures are those of `edge`. The matrix is the same for every edge of a power up
// to the factor 1/L of its H1 block (the Nedelec block has none), so its pivots relative to their
// diagonal entries do not depend on the edge's length or place (bench/pivot_margins.py).
template <int P>
bool ProjectionKernels<P>::edge_system(const Edge& edge, ExMat& g, Dym& m, Dym& r) {
  using edge_kernel::edge_sequence;
  if (!(edge.h1_dofs.start < 0 && edge.h1_dofs.count > 0)) return false;
  using R = EdgeRule<P>;
  constexpr std::size_t N = 2 * P;
  constexpr std::size_t n = Power{P}.edge_own_dofs();
  constexpr std::size_t h1_rows = Power{P}.edge_h1_dofs();

  const Point3& a = edge.a;
  const Point3& b = edge.b;
  const Point3 d{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double len = std::sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]);
  const double inv_len = 1.0 / len;
  constexpr const char* degenerate = "degenerate edge: its length is zero or not finite";
  if (!(len > 0.0) || !std::isfinite(len) || !std::isfinite(inv_len)) fail(degenerate);
  const Point3 tau{d[0] * inv_len, d[1] * inv_len, d[2] * inv_len};

  PointTriple<N> points;
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t q = 0; q < N; ++q)
      points[k][q] = std::fma(R::nodes[q], b[k], std::fma(R::complements[q], a[k], 0.0));

  std::array<PointTriple<N>, 3> grad;
  boundary_gradient<N>(g, points, grad);

  // Derivative of g_c along the edge per unit length.
  PointTriple<N> s;
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t q = 0; q < N; ++q)
      s[c][q] = std::fma(tau[2], grad[c][2][q],
                         std::fma(tau[1], grad[c][1][q], std::fma(tau[0], grad[c][0][q], 0.0)));

  const Dym& outer = edge.outer_values;
  auto outer_value = [&](std::size_t end, std::size_t c) {
    return at(outer.data, (3 * end + c) * outer.ncol);
  };

  m = Dym(n, n);
  r = Dym(n, 1);
  BernsteinTerm<N> test, trial;
  PointArray<N> weighted, factor;

  // H1 block: interior test terms k = 1 .. p - 1 against all trial terms j = 0 .. p.
  BernsteinSeq<N> tests;
  edge_sequence<R>(tests, P);
  while (bernstein_seq_next(tests, test)) {
    if (test.pos != -1) continue;
    const std::size_t row0 = 3 * static_cast<std::size_t>(tests.k - 2);
    for (std::size_t q = 0; q < N; ++q) weighted[q] = R::weights[q] * (inv_len * test.deriv[q]);
    for (std::size_t c = 0; c < 3; ++c)
      r.data[row0 + c] = r.data[row0 + c] + len * dot_points(weighted, s[c]);
    BernsteinSeq<N> trials;
    edge_sequence<R>(trials, P);
    while (bernstein_seq_next(trials, trial)) {
      const std::int32_t j = trials.k - 1;
      for (std::size_t q = 0; q < N; ++q) factor[q] = inv_len * trial.deriv[q];
      const double kk = len * dot_points(weighted, factor);
      if (!std::isfinite(kk))
        fail(formatted(
            "degenerate edge: its length %.1e is too short for its projection at double precision",
            len));
      for (std::size_t c = 0; c < 3; ++c) {
        if (j == 0) {
          r.data[row0 + c] = r.data[row0 + c] - kk * outer_value(0, c);
        } else if (j == P) {
          r.data[row0 + c] = r.data[row0 + c] - kk * outer_value(1, c);
        } else {
          double& e = m(row0 + c, 3 * static_cast<std::size_t>(j - 1) + c);
          e = e + kk;
        }
      }
    }
  }

  // Nedelec block: all test terms j = 0 .. p - 1 against all trial terms l = 0 .. p - 1.
  edge_sequence<R>(tests, P - 1);
  while (bernstein_seq_next(tests, test)) {
    const std::size_t row0 = h1_rows + 3 * static_cast<std::size_t>(tests.k - 1);
    for (std::size_t q = 0; q < N; ++q) weighted[q] = R::weights[q] * test.value[q];
    for (std::size_t c = 0; c < 3; ++c)
      r.data[row0 + c] = r.data[row0 + c] + len * dot_points(weighted, s[c]);
    BernsteinSeq<N> trials;
    edge_sequence<R>(trials, P - 1);
    while (bernstein_seq_next(trials, trial)) {
      const std::size_t col0 = h1_rows + 3 * static_cast<std::size_t>(trials.k - 1);
      const double gg = dot_points(weighted, trial.value);
      for (std::size_t c = 0; c < 3; ++c) {
        double& e = m(row0 + c, col0 + c);
        e = e + gg;
      }
    }
  }
  return true;
}

// ---- the face ----

namespace face_kernel {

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

// For a face of power p (3..10; a face of power 2 owns no dofs) with corners X0, X1, X2, area
// factor s = |m| and unit normal n (base/face_shapes.hpp), and with grad_s g_c the surface
// gradient of g_c (its gradient minus the part along n):
//   H1 block: the coefficients of the h = (p-1)(p-2)/2 interior Bernstein polynomials of degree
//     p that minimise the integral over the face of |grad_s u_c - grad_s g_c|^2, the corner and
//     edge coefficients of u_c held at their known values;
//   Nedelec block: the coefficients of the e = p(p-2) interior second-kind Nedelec functions of
//     degree p - 1 of the projection of grad_s g_c in the inner product
//     int (v . w + rot v rot w) dA (the right side carries no rot term), the edge functions held
//     at their known values.
// One symmetric positive definite system of n = 3(h + e) = 3(p-2)(3p-1)/2 rows, block-diagonal,
// factored and solved whole; the face's triangle rule (base/tri_rules.hpp) integrates every entry
// exactly. Row 3(-i) - 3 + c holds component c of the function of local index i < 0 (the H1
// block first, rows 0 .. 3h - 1, then the Nedelec block); the values of g are never used.
//
// `outer_values` holds the known values by outer local index j (base/face_shapes.hpp): component
// c of function j is element (3j + c) * ncol of its data: 0, 1, 2 the corners, 3 .. 3p - 1 the
// edge H1 functions (edges 01, 02, 12), 3p .. 6p - 1 the edge Nedelec functions: 18p values.
//
// Arithmetic, fixed: points x_q = fma(l2, X2, fma(l1, X1, fma(l0, X0, 0.0))) with l0 =
// (1 - c1)(1 - c2), l1 = (1 - c1)(1 - (1 - c2)), l2 = 1 - (1 - c1) formed from the rule's
// complements; the normal part tau = fma(n_z, G_z, fma(n_y, G_y, fma(n_x, G_x, 0.0))) and
// G_k := fma(-n_k, tau, G_k). Test arrays W_k = w * grad_k (H1), V_k = w * v_k and C = w * rot
// (Nedelec), plain products. Right side r := s * (((0 + S_x) + S_y) + S_z) + r with S_k the
// `dot_points` sums of the test array with G[c][k]; trial coefficient K = s * (((0 + S_x) + S_y)
// + S_z) (Nedelec: s * (value sum + (0 + curl sum))); then r := r - K * outer (j >= 0) or
// M := K + M (j < 0).
template <int P>
void face_system_at(const Face& face, ExMat& g, Dym& m, Dym& r) {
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
  m = Dym(n, n);
  r = Dym(n, 1);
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
}

}  // namespace face_kernel

// The system of the projection above, M (n x n, all of it: the factorisation reads its lower
// triangle) into `m` and the right side (n x 1) into `r`, when the face's `h1_dofs` is known
// (start < 0, count > 0); returns false otherwise, touching neither `m`, `r` nor `g`. `g` is
// evaluated in place at the face's rule points. Failures: a degenerate face
// (base/face_shapes.hpp, before `g` is evaluated); the output nodes
// (elems/boundary_gradient.hpp); a read of `outer_values` beyond its data (the index failure with
// the data's length and the element's position).
//
// A face of power 2 owns no dofs: its ranges always read as not numbered.
template <int P>
bool ProjectionKernels<P>::face_system(const Face& face, ExMat& g, Dym& m, Dym& r) {
  if constexpr (P > 2) {
    if (!(face.h1_dofs.start < 0 && face.h1_dofs.count > 0)) return false;
    face_kernel::face_system_at<P>(face, g, m, r);
    return true;
  } else {
    return false;
  }
}

// Replaces `face.values` by the n x 1 projection above (`face_system`, `cholesky`,
// `cholesky_solve`), or does nothing where `face_system` builds no system. Returns false, with
// `values` as it was, when the factorisation refuses the system (a pivot not above kPivotFloor
// times its diagonal entry, algebra/dym.hpp): M is a Gram matrix, positive definite in exact
// arithmetic, but the rot term weighs 1/h^2 against the value term on a face of size h, and the
// least relative pivot falls with h^2 (bench/pivot_margins.py), so a face that is small in the
// unit of length is singular at double precision. The caller names the face. The failures of
// `face_system` leave `values` as it was.
template <int P>
bool ProjectionKernels<P>::face(Face& face, ExMat& g) {
  Dym m, r;
  if (!face_system(face, g, m, r)) return true;
  if (!cholesky_factor(m)) return false;
  cholesky_solve(m, r);
  face.values = std::move(r);
  return true;
}

}  // namespace tvx

// The edge kernel of one power (elems/edge_projection.hpp), included through
// elems/power_kernels.hpp by the per-power sources; elems/power_p<P>.cpp instantiates it.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "algebra/dym.hpp"
#include "base/bernstein_seq.hpp"
#include "base/edge_rules.hpp"
#include "base/power.hpp"
#include "core/failure.hpp"
#include "elems/boundary_gradient.hpp"
#include "elems/edge_projection.hpp"
#include "elems/projection_kernels.hpp"
#include "points/myr.hpp"

namespace tvx::edge_kernel {

// The Bernstein sequence of `degree` over the points of rule R, from its stored tables: ratio t
// and derivative from `ratios` and `ratio_derivs`, start term (1 - t, -1)^degree.
template <class R, std::size_t N>
void edge_sequence(BernsteinSeq<N>& seq, std::int32_t degree) {
  // The sequence keeps a pointer to the rule's nodes, so it must not outlive R.
  seq.points = &R::nodes;
  seq.t.values = R::ratios;
  seq.t.derivs = R::ratio_derivs;
  seq.term.values = R::complements;
  seq.term.derivs.fill(-1.0);
  dual_powi(seq.term, degree);
  seq.k = 0;
  seq.p = degree;
}

}  // namespace tvx::edge_kernel

namespace tvx {

template <int P>
void ProjectionKernels<P>::edge(Edge& edge, ExMat& g) {
  using edge_kernel::edge_sequence;
  // Only the H1 range decides whether the edge is projected; ned_dofs is never tested.
  if (!(edge.h1_dofs.start < 0 && edge.h1_dofs.count > 0)) return;
  using R = EdgeRule<P>;
  constexpr std::size_t N = 2 * P;
  // For P = 4 the system has n = 21 rows. The first h1_rows = 9 form the H1 block and rows 9..20
  // the Nedelec block.
  constexpr std::size_t n = Power{P}.edge_own_dofs();
  constexpr std::size_t h1_rows = Power{P}.edge_h1_dofs();

  const Point3& a = edge.a;
  const Point3& b = edge.b;
  const Point3 d{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double len = std::sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]);
  const double inv_len = 1.0 / len;
  // The negated comparison also rejects a NaN length. inv_len is tested as well because a tiny
  // length can make 1/len infinite. The test precedes boundary_gradient, so g stays unevaluated on
  // this failure.
  if (!(len > 0.0) || !std::isfinite(len) || !std::isfinite(inv_len))
    fail("degenerate edge: its length is zero or not finite");
  const Point3 tau{d[0] * inv_len, d[1] * inv_len, d[2] * inv_len};

  PointTriple<N> points;
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t q = 0; q < N; ++q)
      points[k][q] = std::fma(R::nodes[q], b[k], std::fma(R::complements[q], a[k], 0.0));

  std::array<PointTriple<N>, 3> grad;
  // g is evaluated in place here; grad[c][k][q] is d g_c / d x_k at point q, the layout the
  // tangent product below reads.
  boundary_gradient<N>(g, points, grad);

  // Derivative of g_c along the edge per unit length.
  PointTriple<N> s;
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t q = 0; q < N; ++q)
      s[c][q] = std::fma(tau[2], grad[c][2][q],
                         std::fma(tau[1], grad[c][1][q], std::fma(tau[0], grad[c][0][q], 0.0)));

  const Dym& outer = edge.outer_values;
  // Element (3 end + c, 0) stands at position (3 end + c) * ncol, and at checks the read, so too
  // few outer values fail on first use.
  auto outer_value = [&](std::size_t end, std::size_t c) {
    return at(outer.data, (3 * end + c) * outer.ncol);
  };

  Dym m(n, n);
  Dym r(n, 1);
  BernsteinTerm<N> test, trial;
  PointArray<N> weighted, factor;

  // H1 block: interior test terms k = 1 .. p - 1 against all trial terms j = 0 .. p.
  BernsteinSeq<N> tests;
  edge_sequence<R>(tests, P);
  while (bernstein_seq_next(tests, test)) {
    // Only terms with pos == -1 serve as H1 tests; the other terms are skipped here.
    if (test.pos != -1) continue;
    // The yielded term has index k = tests.k - 1, so its rows start at 3(k - 1). For P = 4 the
    // term k = 2 takes rows 3..5.
    const std::size_t row0 = 3 * static_cast<std::size_t>(tests.k - 2);
    for (std::size_t q = 0; q < N; ++q) weighted[q] = R::weights[q] * (inv_len * test.deriv[q]);
    for (std::size_t c = 0; c < 3; ++c)
      r.data[row0 + c] = r.data[row0 + c] + len * dot_points(weighted, s[c]);
    BernsteinSeq<N> trials;
    edge_sequence<R>(trials, P);
    while (bernstein_seq_next(trials, trial)) {
      // Trial index of the term just yielded; it runs over 0 .. P.
      const std::int32_t j = trials.k - 1;
      for (std::size_t q = 0; q < N; ++q) factor[q] = inv_len * trial.deriv[q];
      const double kk = len * dot_points(weighted, factor);
      for (std::size_t c = 0; c < 3; ++c) {
        // The end coefficients are known, so their terms move to the right side. Interior trials
        // add to the matrix, and component c couples only to component c.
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
    // The Nedelec rows follow the H1 rows. For P = 4, term j = 0 takes rows 9..11.
    const std::size_t row0 = h1_rows + 3 * static_cast<std::size_t>(tests.k - 1);
    for (std::size_t q = 0; q < N; ++q) weighted[q] = R::weights[q] * test.value[q];
    for (std::size_t c = 0; c < 3; ++c)
      r.data[row0 + c] = r.data[row0 + c] + len * dot_points(weighted, s[c]);
    BernsteinSeq<N> trials;
    edge_sequence<R>(trials, P - 1);
    while (bernstein_seq_next(trials, trial)) {
      const std::size_t col0 = h1_rows + 3 * static_cast<std::size_t>(trials.k - 1);
      // The mass entry carries no factor L, unlike the right side, and one gg serves all three
      // components.
      const double gg = dot_points(weighted, trial.value);
      for (std::size_t c = 0; c < 3; ++c) {
        double& e = m(row0 + c, col0 + c);
        e = e + gg;
      }
    }
  }

  // The matrix is factored in place and r is overwritten by the solution. values is assigned only
  // after both calls return, so an earlier failure leaves it unchanged.
  cholesky(m);
  cholesky_solve(m, r);
  edge.values = std::move(r);
}

}  // namespace tvx

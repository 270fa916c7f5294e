// The cell energy integral of elems/cell_energy.hpp for one power P, included by the translation
// units that instantiate it.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>

#include "base/tet_rule.hpp"
#include "core/failure.hpp"
#include "elems/cell_energy.hpp"
#include "elems/cell_map.hpp"
#include "elems/coefficients.hpp"
#include "elems/tet_shapes.hpp"
#include "points/myr.hpp"

namespace tvx::energy_kernel {

using Block = std::array<double, 9>;

// X:Y, the nine-term sum of X[t] * Y[t] in four lanes.
inline double colon(const Block& x, const Block& y) {
  double s[4];
  for (std::size_t t = 0; t < 4; ++t) s[t] = std::fma(x[t + 4], y[t + 4], x[t] * y[t]);
  s[0] = s[0] + x[8] * y[8];
  return ((s[0] + s[1]) + s[2]) + s[3];
}

// Row i, column j of the result at 3i + j: dot(a[i], b[j]).
template <std::size_t N>
inline void dot_matrix(Block& m, const PointTriple<N>& a, const PointTriple<N>& b) {
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) m[3 * i + j] = dot_points(a[i], b[j]);
}

template <std::size_t N>
struct Work {
  PointArray<N> weights;            // |det J| w_q
  std::array<PointTriple<N>, 3> g;  // g[r][j]: d u_r / d x_j
  std::array<PointTriple<N>, 3> f;  // f[r][j]: component j of tensor row r
  std::array<PointTriple<N>, 3> cf;  // cf[r][j]: component j of the curl of tensor row r
  PointTriple<N> w1, w2, w3;        // weighted rows of g, f, cf
  TetH1Shapes<N> h1;
  H1Shape<N> h1_item;
  TetNedShapes<N> ned;
  NedShape<N> ned_item;
};

template <int P>
double energy_cell_at(const Cell& cell, const Consts& consts) {
  constexpr std::size_t N = TetRuleOf<P>::N;
  const TetRule<N>& rule = TetRuleOf<P>::rule();
  const CellJacobian jac = cell_jacobian(cell.corners);
  const auto work = std::make_unique<Work<N>>();
  Work<N>& k = *work;
  cell_weights(jac, rule, k.weights);

  tet_h1_shapes_new(k.h1, rule, P, jac);
  while (tet_h1_shapes_next(k.h1, k.h1_item)) {
    for (std::uint64_t r = 0; r < 3; ++r) {
      const double u = local_coefficient(cell.outer_values, cell.inner_values, k.h1_item.dof, r);
      for (std::size_t j = 0; j < 3; ++j) axpy_values(k.g[r][j], u, k.h1_item.grad[j]);
    }
  }

  tet_ned_shapes_new(k.ned, rule, P - 1, jac);
  while (tet_ned_shapes_next(k.ned, k.ned_item)) {
    for (std::uint64_t r = 0; r < 3; ++r) {
      const double t = local_coefficient(cell.outer_values, cell.inner_values, k.ned_item.dof, r);
      for (std::size_t j = 0; j < 3; ++j) axpy_values(k.f[r][j], t, k.ned_item.value[j]);
      for (std::size_t j = 0; j < 3; ++j) axpy_values(k.cf[r][j], t, k.ned_item.curl[j]);
    }
  }

  double total = 0.0;
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t q = 0; q < N; ++q) {
        k.w1[i][q] = k.weights[q] * k.g[r][i][q];
        k.w2[i][q] = k.weights[q] * k.f[r][i][q];
        k.w3[i][q] = k.weights[q] * k.cf[r][i][q];
      }
    }
    for (std::size_t c = 0; c < 3; ++c) {
      Block ma, mb, mc, md;
      dot_matrix(ma, k.w1, k.g[c]);
      dot_matrix(mb, k.w1, k.f[c]);
      dot_matrix(mc, k.w2, k.g[c]);
      dot_matrix(md, k.w2, k.f[c]);
      const Block& c1 = at(consts.c_ec.data, 3 * r + c);
      const Block& c2 = at(consts.c_ecm.data, 3 * r + c);
      total = total + (((colon(c1, ma) - colon(c1, mb)) - colon(c1, mc)) + colon(c2, md));
    }
    const double s = ((0.0 + dot_points(k.w3[0], k.cf[r][0])) + dot_points(k.w3[1], k.cf[r][1])) +
                     dot_points(k.w3[2], k.cf[r][2]);
    total = total + s * consts.mulc;
  }
  return total;
}

}  // namespace tvx::energy_kernel

#include "elems/cell_errors.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <span>

#include "algebra/lane.hpp"
#include "base/rule_samples.hpp"
#include "base/tet_rule.hpp"
#include "core/failure.hpp"
#include "elems/cell_map.hpp"
#include "elems/coefficients.hpp"
#include "elems/tet_shapes_at.hpp"

namespace tvx {
namespace {

template <std::size_t N>
std::span<const double> span_of(const PointArray<N>& a) {
  return {a.data(), N};
}

// d := (d - e)^2 at every point, then the weighted four-lane sum of d. `e` is an evaluated node,
// N values in row 0.
template <std::size_t N>
double weighted_square_error(PointArray<N>& d, const Dyr& e, const PointArray<N>& w) {
  const double* ev = e.row(0);
  for (std::size_t q = 0; q < N; ++q) d[q] = d[q] - ev[q];
  for (std::size_t q = 0; q < N; ++q) d[q] = d[q] * d[q];
  return dot_points(w, d);
}

template <int P>
double disp_err_at(const Cell& cell, ExMat& exact) {
  constexpr std::size_t N = TetRuleOf<P>::N;
  const TetRule<N>& rule = TetRuleOf<P>::rule();

  struct Work {
    PointTriple<N> xyz;
    std::array<PointArray<N>, 3> u;  // displacement components, then squared differences
  };
  const auto work = std::make_unique<Work>();
  sample_exact<P>(cell.corners, exact.arena, work->xyz);

  TetH1ShapesAt it =
      tet_h1_shapes_at_new(P, span_of(rule.c1), span_of(rule.c2), span_of(rule.c3));
  H1ShapeAt item;
  while (tet_h1_shapes_at_next(it, item)) {
    for (std::uint64_t c = 0; c < 3; ++c) {
      const double a = local_coefficient(cell.outer_values, cell.inner_values, item.dof, c);
      lane_update(work->u[c].data(), a, item.value.data.data(), N);
    }
  }

  double total = 0.0;
  for (std::size_t c = 0; c < 3 && c < exact.nodes.size(); ++c)
    total = total + weighted_square_error(work->u[c], exmat_output(exact, c), rule.w);

  const CellJacobian jac = cell_jacobian(cell.corners);
  return std::fabs(jac.det) * total;
}

template <int P>
double flux_err_at(const Cell& cell, ExMat& exact) {
  constexpr std::size_t N = TetRuleOf<P>::N;
  const TetRule<N>& rule = TetRuleOf<P>::rule();

  struct Work {
    PointTriple<N> xyz;
    std::array<PointArray<N>, 9> f;  // entry 3a + c of the tensor field, then squared differences
  };
  const auto work = std::make_unique<Work>();
  sample_exact<P>(cell.corners, exact.arena, work->xyz);
  const CellJacobian jac = cell_jacobian(cell.corners);

  TetNedShapesAt it = tet_ned_shapes_at_new(P - 1, span_of(rule.c1), span_of(rule.c2),
                                            span_of(rule.c3), jac.k);
  NedShapeAt item;
  while (tet_ned_shapes_at_next(it, item)) {
    for (std::uint64_t a = 0; a < 3; ++a) {
      const double t = local_coefficient(cell.outer_values, cell.inner_values, item.dof, a);
      for (std::size_t c = 0; c < 3; ++c)
        lane_update(work->f[3 * a + c].data(), t, item.value[c].data.data(), N);
    }
  }

  double total = 0.0;
  for (std::size_t k = 0; k < exact.nodes.size(); ++k) {
    const Dyr& e = exmat_output(exact, k);
    if (k == work->f.size()) break;
    total = total + weighted_square_error(work->f[k], e, rule.w);
  }
  return std::fabs(jac.det) * total;
}

using ErrKernel = double (*)(const Cell&, ExMat&);

constexpr std::array<ErrKernel, 9> disp_kernels = {
    &disp_err_at<2>, &disp_err_at<3>, &disp_err_at<4>, &disp_err_at<5>,  &disp_err_at<6>,
    &disp_err_at<7>, &disp_err_at<8>, &disp_err_at<9>, &disp_err_at<10>,
};

constexpr std::array<ErrKernel, 9> flux_kernels = {
    &flux_err_at<2>, &flux_err_at<3>, &flux_err_at<4>, &flux_err_at<5>,  &flux_err_at<6>,
    &flux_err_at<7>, &flux_err_at<8>, &flux_err_at<9>, &flux_err_at<10>,
};

}  // namespace

double disp_err_cell(const Cell& cell, ExMat& exact) {
  return at(disp_kernels, cell.power_tag)(cell, exact);
}

double flux_err_cell(const Cell& cell, ExMat& exact) {
  return at(flux_kernels, cell.power_tag)(cell, exact);
}

}  // namespace tvx

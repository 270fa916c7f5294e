// Definitions of the field kernels of elems/cell_kernels.hpp (FieldKernels), included through
// elems/power_kernels.hpp by the per-power sources; elems/fields_p<P>.cpp instantiates them. What
// each computes, its arithmetic and its failures: elems/cell_energy.hpp, elems/cell_errors.hpp.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/tet_rule.hpp"
#include "core/failure.hpp"
#include "elems/cell_basis.hpp"
#include "elems/cell_kernels.hpp"
#include "elems/coefficients.hpp"
#include "elems/kernel_context.hpp"
#include "elems/rule_samples.hpp"
#include "points/myr.hpp"

namespace tvx {

// ---- the energy ----

namespace energy_kernel {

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
inline void clear(std::array<PointTriple<N>, 3>& field) {
  for (PointTriple<N>& row : field)
    for (PointArray<N>& a : row) a.fill(0.0);
}

}  // namespace energy_kernel

template <int P>
double FieldKernels<P>::energy(const Cell& cell, KernelContext& ctx) {
  using namespace energy_kernel;
  using PB = PowerBasis<P>;
  constexpr std::size_t N = PB::N;
  const Consts& consts = *ctx.consts;
  PowerScratch<P>& s = power_scratch<P>(ctx);
  cell_frame_set(s.frame, cell.corners);
  const PB& basis = *s.frame.basis;
  FieldScratch<N>& k = s.fields;
  clear(k.grad);
  clear(k.rows);
  clear(k.curl);
  double* const value[3] = {k.value[0].data(), k.value[1].data(), k.value[2].data()};
  double* const curl[3] = {k.curl_value[0].data(), k.curl_value[1].data(), k.curl_value[2].data()};

  for (std::size_t f = 0; f < PB::h1_count; ++f) {
    h1_trial(s.frame, f, value);
    for (std::uint64_t r = 0; r < 3; ++r) {
      const double u = local_coefficient(cell.outer_values, cell.inner_values, basis.h1_dof[f], r);
      for (std::size_t j = 0; j < 3; ++j) axpy_values(k.grad[r][j], u, k.value[j]);
    }
  }

  for (std::size_t f = 0; f < PB::ned_count; ++f) {
    ned_trial(s.frame, f, value, curl);
    for (std::uint64_t r = 0; r < 3; ++r) {
      const double t = local_coefficient(cell.outer_values, cell.inner_values, basis.ned_dof[f], r);
      for (std::size_t j = 0; j < 3; ++j) axpy_values(k.rows[r][j], t, k.value[j]);
      for (std::size_t j = 0; j < 3; ++j) axpy_values(k.curl[r][j], t, k.curl_value[j]);
    }
  }

  const PointArray<N>& weights = s.frame.w;
  double total = 0.0;
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t q = 0; q < N; ++q) {
        k.w1[i][q] = weights[q] * k.grad[r][i][q];
        k.w2[i][q] = weights[q] * k.rows[r][i][q];
        k.w3[i][q] = weights[q] * k.curl[r][i][q];
      }
    }
    for (std::size_t c = 0; c < 3; ++c) {
      Block ma, mb, mc, md;
      dot_matrix(ma, k.w1, k.grad[c]);
      dot_matrix(mb, k.w1, k.rows[c]);
      dot_matrix(mc, k.w2, k.grad[c]);
      dot_matrix(md, k.w2, k.rows[c]);
      const Block& c1 = at(consts.c_ec.data, 3 * r + c);
      const Block& c2 = at(consts.c_ecm.data, 3 * r + c);
      total = total + (((colon(c1, ma) - colon(c1, mb)) - colon(c1, mc)) + colon(c2, md));
    }
    const double s3 =
        ((0.0 + dot_points(k.w3[0], k.curl[r][0])) + dot_points(k.w3[1], k.curl[r][1])) +
        dot_points(k.w3[2], k.curl[r][2]);
    total = total + s3 * consts.mulc;
  }
  return total;
}

// ---- the error norms ----

// The field an error norm compares: the displacement (3 components, the H1 values) or the
// tensor field (9 entries, row-major, the Nedelec values mapped by J^-1).
enum class FieldOf { disp, flux };

namespace error_kernel {

// d := (d - e)^2 at every point, then the weighted four-lane sum of d. `e` is an evaluated node,
// N values in row 0.
template <std::size_t N>
double weighted_square_error(PointArray<N>& d, const Dyr& e, const PointArray<N>& w) {
  const double* ev = e.row(0);
  for (std::size_t q = 0; q < N; ++q) d[q] = d[q] - ev[q];
  for (std::size_t q = 0; q < N; ++q) d[q] = d[q] * d[q];
  return dot_points(w, d);
}

}  // namespace error_kernel

// The squared error of elems/cell_errors.hpp. The two fields differ in what they sum and in the
// order of their failures: the displacement forms the cell's map last (only |det J| is read) and
// tests for a fourth component before it reads a node entry; the tensor field forms the map
// before the sums (its values are mapped) and reads and checks a node entry before it tests for a
// tenth component.
template <int P, FieldOf F>
double field_error(const Cell& cell, ExMat& exact, KernelContext& ctx) {
  using PB = PowerBasis<P>;
  constexpr std::size_t N = PB::N;
  constexpr std::size_t components = F == FieldOf::disp ? 3 : 9;
  const TetRule<N>& rule = TetRuleOf<P>::rule();
  const PB& basis = power_basis<P>();
  PowerScratch<P>& s = power_scratch<P>(ctx);
  FieldScratch<N>& k = s.fields;
  // component e of the field, from +0.0
  auto field = [&](std::size_t e) -> PointArray<N>& { return k.rows[e / 3][e % 3]; };
  for (std::size_t e = 0; e < components; ++e) field(e).fill(0.0);

  sample_exact<P>(cell.corners, exact.arena, s.xyz);
  if constexpr (F == FieldOf::disp) {
    for (std::size_t f = 0; f < PB::h1_count; ++f)
      for (std::uint64_t c = 0; c < 3; ++c) {
        const double a =
            local_coefficient(cell.outer_values, cell.inner_values, basis.h1_dof[f], c);
        axpy_values(k.rows[0][c], a, basis.h1[f].value);
      }
  } else {
    cell_frame_set(s.frame, cell.corners);
    double* const value[3] = {k.value[0].data(), k.value[1].data(), k.value[2].data()};
    for (std::size_t f = 0; f < PB::ned_count; ++f) {
      ned_trial(s.frame, f, value, nullptr);
      for (std::uint64_t a = 0; a < 3; ++a) {
        const double t =
            local_coefficient(cell.outer_values, cell.inner_values, basis.ned_dof[f], a);
        for (std::size_t c = 0; c < 3; ++c) axpy_values(k.rows[a][c], t, k.value[c]);
      }
    }
  }

  double total = 0.0;
  for (std::size_t e = 0; e < exact.nodes.size(); ++e) {
    if (F == FieldOf::disp && e == components) break;
    const Dyr& node = exmat_output(exact, e);
    if (e == components) break;
    total = total + error_kernel::weighted_square_error(field(e), node, rule.w);
  }
  if constexpr (F == FieldOf::disp) cell_frame_set(s.frame, cell.corners);
  return std::fabs(s.frame.jac.det) * total;
}

template <int P>
double FieldKernels<P>::disp_err(const Cell& cell, ExMat& exact, KernelContext& ctx) {
  return field_error<P, FieldOf::disp>(cell, exact, ctx);
}

template <int P>
double FieldKernels<P>::flux_err(const Cell& cell, ExMat& exact, KernelContext& ctx) {
  return field_error<P, FieldOf::flux>(cell, exact, ctx);
}

}  // namespace tvx

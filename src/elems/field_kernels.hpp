// The integrals of one cell's fields, one family compiled once per power (FieldKernels: energy,
// disp_err, flux_err). Each takes the cell and the context of its task
// (elems/kernel_context.hpp). The methods energy, disp_err and flux_err (api/integrals.cpp) reach
// the kernels of a cell's power tag through `with_power` (base/power.hpp); one source per power,
// made by the build, instantiates the family. The cell system's kernels (elems/cell_kernels.hpp)
// read the same basis through the same inline routines and are compiled in sources of their own:
// in one source the compiler sees several callers of those routines and stops inlining them into
// the row builder, which then runs markedly slower at the low powers.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/power.hpp"
#include "base/tet_rule.hpp"
#include "core/failure.hpp"
#include "elems/cell.hpp"
#include "elems/cell_basis.hpp"
#include "elems/coefficients.hpp"
#include "elems/kernel_context.hpp"
#include "elems/rule_samples.hpp"
#include "points/myr.hpp"
#include "points/point.hpp"
#include "tape/arena.hpp"

namespace tvx {

template <int P>
struct FieldKernels {
  static double energy(const Cell& cell, KernelContext& ctx);
  static double disp_err(const Cell& cell, ExMat& exact, KernelContext& ctx);
  static double flux_err(const Cell& cell, ExMat& exact, KernelContext& ctx);
};

#define TVX_FIELD_KERNELS_EXTERN(P) extern template struct FieldKernels<P>;
TVX_EACH_POWER(TVX_FIELD_KERNELS_EXTERN)
#undef TVX_FIELD_KERNELS_EXTERN

// ---- the energy ----

namespace energy_kernel {

// X:Y, the nine-term sum of X[t] * Y[t] in four lanes.
inline double colon(const Mat3& x, const Mat3& y) {
  double s[4];
  for (std::size_t t = 0; t < 4; ++t) s[t] = std::fma(x[t + 4], y[t + 4], x[t] * y[t]);
  s[0] = s[0] + x[8] * y[8];
  return ((s[0] + s[1]) + s[2]) + s[3];
}

// Row i, column j of the result at 3i + j: dot(a[i], b[j]).
template <std::size_t N>
inline void dot_matrix(Mat3& m, const PointTriple<N>& a, const PointTriple<N>& b) {
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) m[3 * i + j] = dot_points(a[i], b[j]);
}

template <std::size_t N>
inline void clear(std::array<PointTriple<N>, 3>& field) {
  for (PointTriple<N>& row : field)
    for (PointArray<N>& a : row) a.fill(0.0);
}

}  // namespace energy_kernel

// Twice the energy of one cell: the integral over the cell of
//
//   v(G)' CE v(G) - v(G)' CE v(P) - v(P)' CE v(G) + v(P)' CM v(P) + mulc sum_r |curl P_r|^2
//
// with G the displacement gradient (G[r][i] = d u_r / d x_i), P the tensor field (rows P_r),
// v(A)[3r + i] = A[r][i], CE = c_ec, CM = c_ecm (elems/consts.hpp). The `energy` method halves the
// sum over the cells.
//
// For a cell of power p with the rule of its power (N points, weights w) and the map of
// `cell_jacobian` (elems/cell_map.hpp), W_q = |det J| * w_q (one rounded product per point) and:
//
//   G[r][j]  = sum_i u_(i,r) grad B_i[j]   over the H1 functions of degree p (the power's basis,
//              elems/cell_basis.hpp, gradients carried by J^-T: `h1_trial`), in basis order;
//   P[r][j]  = sum_i t_(i,r) N_i[j]        over the Nedelec functions of degree p - 1
//   CP[r][j] = sum_i t_(i,r) curl N_i[j]   (`ned_trial`: values by J^-T, curls by J / det J);
//
// each a chain of point updates from +0.0 (`axpy_values`: fused, the last point of an odd N
// rounded twice), per function and row r the coefficient read (elems/coefficients.hpp: row
// 3i + r of `outer_values` for i >= 0, 3(-i) - 3 + r of `inner_values` for i < 0) just before the
// updates of that row: G[r][0..2]; or P[r][0..2], then CP[r][0..2].
//
// Contraction, total from +0.0; for r = 0, 1, 2:
//   W1[i] = W * G[r][i], W2[i] = W * P[r][i], W3[i] = W * CP[r][i] (rounded products);
//   for k = 0, 1, 2, with dot = `dot_points` (points/myr.hpp), i the row and j the column:
//     MA[i][j] = dot(W1[i], G[k][j]),  MB[i][j] = dot(W1[i], P[k][j]),
//     MC[i][j] = dot(W2[i], G[k][j]),  MD[i][j] = dot(W2[i], P[k][j]);
//     C1 = block (r, k) of c_ec, C2 = block (r, k) of c_ecm;
//     total = total + (((C1:MA - C1:MB) - C1:MC) + C2:MD);
//   s = ((0 + dot(W3[0], CP[r][0])) + dot(W3[1], CP[r][1])) + dot(W3[2], CP[r][2]);
//   total = total + s * mulc.
// X:Y over the nine entries: s_t = fma(X[t+4], Y[t+4], X[t] * Y[t]) for t = 0..3, then
// s_0 = s_0 + X[8] * Y[8], result ((s_0 + s_1) + s_2) + s_3.
//
// Failures: a degenerate cell (`cell_jacobian`); a coefficient row beyond its matrix (the index
// failure; before the value refresh the first read, row 0 of `outer_values`, fails with length 0,
// index 0). Powers 2 and 3 have no interior functions and never read `inner_values`. The
// constants are the context's; the working arrays are its scratch (elems/kernel_context.hpp).
// Nothing of the cell or the constants changes.
template <int P>
double FieldKernels<P>::energy(const Cell& cell, KernelContext& ctx) {
  using namespace energy_kernel;
  using PB = PowerBasis<P>;
  constexpr std::size_t N = PB::N;
  const Consts& consts = ctx.consts;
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
      Mat3 ma, mb, mc, md;
      dot_matrix(ma, k.w1, k.grad[c]);
      dot_matrix(mb, k.w1, k.rows[c]);
      dot_matrix(mc, k.w2, k.grad[c]);
      dot_matrix(md, k.w2, k.rows[c]);
      const Mat3& c1 = at(consts.c_ec.data, 3 * r + c);
      const Mat3& c2 = at(consts.c_ecm.data, 3 * r + c);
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

// Squared L2 errors of a cell's computed fields against exact expressions, one cell at a time.
//
// For a cell of power p with the rule of its power (N points: collapsed coordinates c1, c2, c3,
// weights w; base/tet_rule.hpp) and det J from `cell_jacobian` (elems/cell_map.hpp):
//
//   disp_err = |det J| sum_c sum_q w_q (u_c(x_q) - e_c(x_q))^2
//   flux_err = |det J| sum_k sum_q w_q (P_k(x_q) - e_k(x_q))^2
//
// u_c is component c of the displacement, sum_i a_(i,c) B_i with B_i the Bernstein polynomials
// of degree p; P_k, k = 3a + c, is component c of tensor row a, sum_i t_(i,a) N_i[c] with N_i
// the mapped Nedelec functions of degree p - 1 (values carried by J^-1: `ned_trial`). Both come
// from the power's basis (elems/cell_basis.hpp), in basis order, the functions assembly reads.
// The coefficients come from the cell's value matrices by local index (elems/coefficients.hpp):
// row 3i + c (or a) of `outer_values` for i >= 0, row 3(-i) - 3 + c of `inner_values` for
// i < 0, each read checked just before its use.
//
// The exact field is an ExMat whose arena is evaluated in place at the cell's rule points
// (`sample_exact`, elems/rule_samples.hpp) before anything else; e_k is output k (the node named by
// entry k of `nodes`; its rows and cols are not read). Only a chunk's own copy may be passed:
// the node values of its arena are overwritten. The arrays are the context's scratch
// (elems/kernel_context.hpp); no constants or loads are read.
//
// Arithmetic, per component, all sums over the N points of the rule:
//   1. field:      f[q] := fma(coefficient, shape[q], f[q]) over the functions in basis order
//                  from +0.0 (the last point of an odd N: the product rounded, then added);
//   2. difference: d[q] := f[q] - e[q], then d[q] := d[q] * d[q];
//   3. sum:        s = dot_points(w, d) (four lanes, points/myr.hpp), total := total + s from +0.0
//                  over the compared components in order;
//   result |det J| * total: |det J| enters once, the weights are not scaled.
//
// Pairing with `nodes`: the components (3 displacement components; 9 tensor entries, row-major)
// are paired in order with the node entries and the walk stops at the shorter. The displacement
// walk tests for a fourth component before it reads an entry, so entries after the third are
// never read. The tensor walk reads and checks an entry before it looks for the next component,
// so a tenth entry is checked (and never used) and later ones are never read.
//
// Failures, in the order met: the evaluation (an arena with fewer than three nodes, a tape operand
// out of range: the index failure); for `flux_err` a degenerate cell (`cell_jacobian`); a
// coefficient row beyond its matrix (the index failure: before the value refresh both matrices
// are empty and the first read fails with length 0, index 0); a node entry among those read that
// names no node of the arena (the index failure: node count, entry); for `disp_err` a
// degenerate cell. Powers 2 and 3 have no interior functions and never read `inner_values`.
// Nothing of the cell changes.
//
// The two fields differ in what they sum and in the order of their failures: the displacement forms
// the cell's map last (only |det J| is read) and tests for a fourth component before it reads a
// node entry; the tensor field forms the map before the sums (its values are mapped) and reads and
// checks a node entry before it tests for a tenth component.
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

// The squared L2 error of the cell's displacement against exact expressions (`field_error`).
template <int P>
double FieldKernels<P>::disp_err(const Cell& cell, ExMat& exact, KernelContext& ctx) {
  return field_error<P, FieldOf::disp>(cell, exact, ctx);
}

// The squared L2 error of the cell's tensor field against exact expressions (`field_error`).
template <int P>
double FieldKernels<P>::flux_err(const Cell& cell, ExMat& exact, KernelContext& ctx) {
  return field_error<P, FieldOf::flux>(cell, exact, ctx);
}

}  // namespace tvx

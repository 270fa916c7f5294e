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
#pragma once

#include "elems/cell.hpp"

namespace tvx {

struct KernelContext;

double energy_cell(const Cell& cell, KernelContext& ctx);

}  // namespace tvx

// Boundary projection of one edge: the values of an edge's own dofs from the first derivatives
// of a prescribed boundary expression g = (g0, g1, g2) (a 1 x 3 `ExMat`).
//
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
#pragma once

#include "elems/edge.hpp"
#include "tape/arena.hpp"

namespace tvx {

// Replaces `edge.values` by the (6p - 3) x 1 projection above when the edge's `h1_dofs` is known
// (start < 0, count > 0); otherwise returns at once, touching neither the edge nor `g`. `g` is
// evaluated in place at the edge's rule points. Reads `outer_values` element (r, 0) at position
// r * ncol: fewer than six values stop with the index failure (data length, position of the
// first missing value used). An edge whose length (or its reciprocal) is zero or not finite fails
// with "degenerate edge: its length is zero or not finite" before `g` is evaluated. Failures of
// the output nodes: elems/boundary_gradient.hpp. On every failure `values` keeps its contents.
void project_edge(Edge& edge, ExMat& g);

}  // namespace tvx

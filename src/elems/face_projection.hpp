// Boundary projection of one face: the values of a face's own dofs from the first derivatives of
// a prescribed boundary expression g = (g0, g1, g2) (a 1 x 3 `ExMat`).
//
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
#pragma once

#include "elems/face.hpp"
#include "tape/arena.hpp"

namespace tvx {

// Replaces `face.values` by the n x 1 projection above when the face's `h1_dofs` is known
// (start < 0, count > 0); otherwise returns at once, touching neither the face nor `g`. `g` is
// evaluated in place at the face's rule points. Failures, each leaving `values` as it was:
// a degenerate face (base/face_shapes.hpp, before `g` is evaluated); the output nodes
// (elems/boundary_gradient.hpp); a read of `outer_values` beyond its data (the index failure with
// the data's length and the element's position).
void project_face(Face& face, ExMat& g);

}  // namespace tvx

// Squared L2 errors of a cell's computed fields against exact expressions, one cell at a time.
//
// For a cell of power p with the rule of its power (N points: collapsed coordinates c1, c2, c3,
// weights w; base/tet_rule.hpp) and det J from `cell_jacobian` (elems/cell_map.hpp):
//
//   disp_err_cell = |det J| sum_c sum_q w_q (u_c(x_q) - e_c(x_q))^2
//   flux_err_cell = |det J| sum_k sum_q w_q (P_k(x_q) - e_k(x_q))^2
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
// out of range: the index failure); for `flux_err_cell` a degenerate cell (`cell_jacobian`); a
// coefficient row beyond its matrix (the index failure: before the value refresh both matrices
// are empty and the first read fails with length 0, index 0); a node entry among those read that
// names no node of the arena (the index failure: node count, entry); for `disp_err_cell` a
// degenerate cell. Powers 2 and 3 have no interior functions and never read `inner_values`.
// Nothing of the cell changes.
#pragma once

#include "elems/cell.hpp"
#include "tape/arena.hpp"

namespace tvx {

struct KernelContext;

double disp_err_cell(const Cell& cell, ExMat& exact, KernelContext& ctx);
double flux_err_cell(const Cell& cell, ExMat& exact, KernelContext& ctx);

}  // namespace tvx

// The cell kernel of assembly: the condensed linear system of one tetrahedral cell.
//
// For a cell of power p (2..10) with the rule of N points of its power,
// `CellKernels<P>::assemble`
//   1. maps the cell (cell_jacobian; a degenerate cell fails) and scales the rule weights;
//   2. finds the cell's force group in the force map, then its moment group in the moment map
//      ("undefined group!" when either is missing), evaluates both loads at the cell's rule
//      points (sample_loads) and reads their output nodes (see `cell_load_arrays`);
//   3. shapes the six workspaces, n = 18p^2 - 6p + 6 outer and m = (p-2)(p-3)(4p-1)/2 interior
//      rows: outer_outer n x n, outer_inner n x m, inner_outer m x n, inner_inner m x m,
//      outer_load n x 1, inner_load m x 1, every entry +0.0;
//   4. adds the rows of every test function (elems/cell_rows.hpp): the cell form of the energy
//      density 1/2 (v(G)' CE v(G) - v(G)' CE v(P) - v(P)' CE v(G) + v(P)' CM v(P)
//      + mulc sum_r |curl P_r|^2), CE = c_ec, CM = c_ecm, and the force and moment loads;
//   5. condenses the interior rows out (`condense_cell`): outer_outer := A - B C^-1 Bt,
//      outer_load := f - B C^-1 g with A, B, Bt, C the four blocks and f, g the loads.
// Nothing fails after step 3 but the condensation, so a failing group, load or cell leaves the
// workspaces as they were.
//
// Local order: a function with local index i >= 0 owns rows 3i..3i+2 of the outer side (the
// order of the cell's dof runs, elems/cell.hpp), i < 0 rows 3(-i)-3..3(-i)-1 of the interior
// side; row offset k is displacement component k (H1) or tensor row k (Nedelec).
//
// The other kernels of a cell reuse the steps: `cell_prepare<P>` is steps 1 and 2 (frame and
// load arrays), `add_cell_rows<P>` of elems/cell_rows.hpp builds the rows of any subset of test
// functions, `build_rows<P>` (elems/cell_kernels_impl.hpp) the rows of all functions or of the
// interior ones alone (inner_outer, inner_inner, inner_load: what the recovery of interior values
// solves with), and the mapped arrays of elems/cell_basis.hpp give the fields at the rule points.
//
// The kernels run in a task's context (elems/kernel_context.hpp): its constants, its copies of
// the load maps, and its heap scratch, reused from cell to cell (the cell frame, the rule points
// and the row builder's blocks; the power's basis is the process's one). Nothing large lives on
// the stack, and after the first cell of a power a call allocates only when a workspace grows.
#pragma once

#include <cstddef>

#include "algebra/assembly.hpp"
#include "elems/cell.hpp"
#include "elems/cell_kernels.hpp"
#include "elems/cell_rows.hpp"
#include "elems/kernel_context.hpp"
#include "elems/load_map.hpp"
#include "elems/rule_samples.hpp"

namespace tvx {

// The load arrays of an evaluated force (1 x 3) and moment (3 x 3) of n points: force output k
// is the node at entry k of its node list, moment output (k, b) the node at entry 3k + b while the
// list lasts (at most nine entries are read). A force list shorter than three entries, or an
// entry that names no node of its arena, fails with the index failure; a node holding fewer
// than n values fails with "range end index <n> out of range for slice of length <len>".
CellLoadArrays cell_load_arrays(const ExMat& force, const ExMat& moment, std::size_t n);

// Steps 1 and 2: the cell's frame in s.frame and its load arrays, from the context's load maps
// (the force group looked up first, each lookup reporting a failure at its own position).
template <int P>
CellLoadArrays cell_prepare(const Cell& cell, KernelContext& ctx, PowerScratch<P>& s) {
  cell_frame_set(s.frame, cell.corners);
  ExMat& force = load_of(ctx.forces, cell.force_group);
  ExMat& moment = load_of(ctx.moments, cell.moment_group);
  sample_loads<P>(cell.corners, force.arena, moment.arena, s.xyz);
  return cell_load_arrays(force, moment, PowerScratch<P>::N);
}

// Step 5. With m = 0 (no interior rows) nothing changes. Otherwise, in this order:
//   cholesky(C); cholesky_solve_rows(C, Bt); cholesky_solve(C, g); sub_prod(A, B, Bt);
//   sub_prod(f, B, g)   (algebra/dym.hpp),
// leaving outer_outer = A - B C^-1 Bt, outer_load = f - B C^-1 g, inner_outer = C^-1 Bt,
// inner_load = C^-1 g, L (C = L L') on and below the diagonal of inner_inner and its assembled
// entries above it, outer_inner unchanged. A pivot of C that is not finite or not above
// kPivotFloor times its diagonal entry (numerically singular, algebra/dym.hpp) fails with the
// message below: C is positive definite when c_ec and c_ecm - c_ec are and mulc >= 0
// (the form is then v(G-P)' CE v(G-P) + v(P)' (CM - CE) v(P) + mulc sum |curl P_r|^2), and
// singular for instance with the default constants (c_ecm = c_ec).
void condense_cell(CellBlocks& blocks, CellLoads& loads);

inline constexpr const char* interior_not_positive_text =
    "interior block of a cell not positive definite: c_ec and c_ecm - c_ec must be positive "
    "definite!";

using CellKernel = void (*)(const Cell&, CellBlocks&, CellLoads&, KernelContext&);

// Steps 1 to 5 of power tag t (power t + 2): CellKernels<P>::assemble; any other tag fails with
// "undefined element power!".
CellKernel cell_kernel(std::size_t tag);

}  // namespace tvx

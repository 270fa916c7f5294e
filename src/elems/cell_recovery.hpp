// Recovery of a cell's values after a solve.
//
// Assembly condenses every cell's interior dofs out of the global system: of the cell system
//     [ A   B ] [x]   [f]
//     [ Bt  C ] [y] = [g]
// (x the cell's n = 18p^2 - 6p + 6 outer values, y its m = (p-2)(p-3)(4p-1)/2 interior values;
// blocks and loads as elems/cell_system.hpp builds them) only A - B C^-1 Bt and f - B C^-1 g
// reach the global system. Once the global solve has given x, the interior rows give
//     y = C^-1 (g - Bt x).
//
// `CellKernels<P>::recover` (P = 4..10) does this for one cell, in this order:
//   1. gathers x over the cell's dof runs (elems/dof_values.hpp: free dof d from solution[d],
//      known dof d from known[-d], every read checked); runs that do not name exactly n dofs
//      fail first (the cell was not numbered for its power, or an edge or face of it is missing
//      or carries another power);
//   2. rebuilds the interior rows Bt (inner_outer, m x n), C (inner_inner, m x m) and g
//      (inner_load, m x 1) with `CellKernels<P>::build_interior` in the context's workspaces
//      (`blocks`, `loads`), the very rows the cell kernel of assembly builds, bit for bit, with
//      the loads of the cell's groups and the constants as they stand now (not as they stood at
//      assembly). The failures of that build come here:
//      a degenerate cell, then "undefined group!" for the force group, then for the moment group
//      (each reported where it is looked up), then the checks of the load node lists;
//   3. g := g - Bt x (sub_prod, one column: g[r] - lane_dot(row r of Bt, x));
//      C = L L' (cholesky; a pivot that is not finite or not above kPivotFloor times its
//      diagonal entry fails with the text of assembly, `interior_not_positive_text`: C is then
//      singular or indefinite and y would be NaN or meaningless); y := L^-T L^-1 g
//      (cholesky_solve);
//   4. replaces the cell's `outer_values` by x (n x 1) and `inner_values` by y (m x 1), rows as
//      elems/cell.hpp orders them: row 3i + c of x belongs to local index i >= 0, row
//      3(-i) - 3 + c of y to local index i < 0.
// A failure leaves both value matrices of the cell as they were.
//
// `refresh_cell` is the step of the value refresh for one cell of any power: at powers 2 and 3
// (no interior dofs) the gather of step 1 alone, `inner_values` then 0 x 1; at 4 to 10 the
// recovery of that power. Both are `CellKernels<P>::recover`.
//
// The context (elems/kernel_context.hpp) is the chunk's: its constants and load maps, its
// scratch and the three workspace matrices, which keep their storage, so after the first cell of
// a power a call allocates only the two value columns it stores.
#pragma once

#include <cstddef>
#include <span>

#include "algebra/dym.hpp"
#include "elems/cell.hpp"
#include "elems/kernel_context.hpp"

namespace tvx {

// Step 1: the n x 1 column of the cell's outer values, n = 18p^2 - 6p + 6 for its power.
// Runs that name other than n dofs fail with "dof runs of a cell of power <p> name <k> dofs
// instead of <n>: number the dofs (set_dofs) of a mesh whose edges and faces carry their cells'
// powers!"; a read beyond `solution` or `known` fails with the index failure.
Dym cell_outer_values(const Cell& cell, std::span<const double> solution,
                      std::span<const double> known);

void refresh_cell(Cell& cell, std::span<const double> solution, std::span<const double> known,
                  KernelContext& ctx);

}  // namespace tvx

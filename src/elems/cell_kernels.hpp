// The kernels of one cell of power P that use its system, one family compiled once per power
// (CellKernels: build, build_interior, assemble, recover). Each takes the cell and the context of
// its task (elems/kernel_context.hpp). assemble and set_vals (api/eqn.cpp,
// api/value_refresh.cpp) reach the kernels of a cell's power tag through `with_power`
// (base/power.hpp); one source per power, made by the build, instantiates the family. The
// integrals of a cell's fields are a family of their own (elems/field_kernels.hpp), compiled
// apart.
//
// Local order: a function with local index i >= 0 owns rows 3i..3i+2 of the outer side (the
// order of the cell's dof runs, elems/cell.hpp), i < 0 rows 3(-i)-3..3(-i)-1 of the interior
// side; row offset k is displacement component k (H1) or tensor row k (Nedelec).
//
// The kernels run in a task's context (elems/kernel_context.hpp): its constants, its copies of
// the load maps, and its heap scratch, reused from cell to cell (the cell frame, the rule points
// and the row builder's blocks; the power's basis is the process's one). Nothing large lives on
// the stack, and after the first cell of a power a call allocates only when a workspace grows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <utility>

#include "algebra/assembly.hpp"
#include "algebra/dym.hpp"
#include "base/power.hpp"
#include "core/failure.hpp"
#include "elems/cell.hpp"
#include "elems/cell_basis.hpp"
#include "elems/cell_rows.hpp"
#include "elems/consts.hpp"
#include "elems/kernel_context.hpp"
#include "elems/load_map.hpp"
#include "elems/rule_samples.hpp"
#include "tape/arena.hpp"

namespace tvx {

template <int P>
struct CellKernels {
  static void build(const Cell& cell, CellBlocks& blocks, CellLoads& loads, KernelContext& ctx);
  static void build_interior(const Cell& cell, CellBlocks& blocks, CellLoads& loads,
                             KernelContext& ctx);
  [[nodiscard]] static bool assemble(const Cell& cell, CellBlocks& blocks, CellLoads& loads,
                                     KernelContext& ctx);
  [[nodiscard]] static bool recover(Cell& cell, std::span<const double> solution,
                                    std::span<const double> known, KernelContext& ctx);
};

#define TVX_CELL_KERNELS_EXTERN(P) extern template struct CellKernels<P>;
TVX_EACH_POWER(TVX_CELL_KERNELS_EXTERN)
#undef TVX_CELL_KERNELS_EXTERN

// ---- the cell system ----

// The load arrays of an evaluated force (1 x 3) and moment (3 x 3) of n points: force output k
// is the node at entry k of its node list, moment output (k, b) the node at entry 3k + b while the
// list lasts (at most nine entries are read). A force list shorter than three entries, or an
// entry that names no node of its arena, fails with the index failure; a node holding fewer
// than n values fails with "range end index <n> out of range for slice of length <len>".
CellLoadArrays cell_load_arrays(const ExMat& force, const ExMat& moment, std::size_t n);

// Steps 1 and 2 of `assemble` (below): the cell's frame in s.frame and its load arrays, from the
// context's load maps (the force group looked up first, each lookup reporting a failure at its
// own position).
template <int P>
CellLoadArrays cell_prepare(const Cell& cell, KernelContext& ctx, PowerScratch<P>& s) {
  cell_frame_set(s.frame, cell.corners);
  ExMat& force = load_of(ctx.forces, cell.force_group);
  ExMat& moment = load_of(ctx.moments, cell.moment_group);
  sample_loads<P>(cell.corners, force.arena, moment.arena, s.xyz);
  return cell_load_arrays(force, moment, PowerScratch<P>::N);
}

// The test functions whose rows `build_rows` builds.
enum class RowsOf { all, interior };

// Steps 1 to 4 of the cell system (`assemble`, below). For `all`, every function's rows in all
// six workspaces, shaped and zeroed first. For `interior`, the interior functions' rows alone:
// inner_outer (m x n), inner_inner (m x m) and inner_load (m x 1) shaped, zeroed and filled with
// the same bits as `all` gives them (every entry receives one sum, whatever else is built);
// outer_outer, outer_inner and outer_load are left as they are.
template <int P>
void build_rows(const Cell& cell, CellBlocks& blocks, CellLoads& loads, KernelContext& ctx,
                RowsOf which) {
  using PB = PowerBasis<P>;
  PowerScratch<P>& s = power_scratch<P>(ctx);
  const CellLoadArrays arrays = cell_prepare<P>(cell, ctx, s);
  const PB& basis = *s.frame.basis;
  constexpr std::size_t n = Power{P}.cell_outer_dofs(), m = Power{P}.cell_inner_dofs();
  std::array<std::uint32_t, PB::h1_count> h1_all;
  std::array<std::uint32_t, PB::ned_count> ned_all;
  RowSet tests{basis.h1_inner, basis.ned_inner};
  if (which == RowsOf::all) {
    std::iota(h1_all.begin(), h1_all.end(), std::uint32_t{0});
    std::iota(ned_all.begin(), ned_all.end(), std::uint32_t{0});
    tests = RowSet{h1_all, ned_all};
    blocks.outer_outer.reset(n, n);
    blocks.outer_inner.reset(n, m);
    loads.outer_load.reset(n, 1);
  }
  blocks.inner_outer.reset(m, n);
  blocks.inner_inner.reset(m, m);
  loads.inner_load.reset(m, 1);
  add_cell_rows<P>(s.frame, ctx.consts, arrays, tests, blocks, loads, s.rows);
}

// Step 5 of the cell system (`assemble`, below). With m = 0 (no interior rows) nothing changes.
// Otherwise, in this order:
//   cholesky(C); cholesky_solve_rows(C, Bt); cholesky_solve(C, g); sub_prod(A, B, Bt);
//   sub_prod(f, B, g)   (algebra/dym.hpp),
// leaving outer_outer = A - B C^-1 Bt, outer_load = f - B C^-1 g, inner_outer = C^-1 Bt,
// inner_load = C^-1 g, L (C = L L') on and below the diagonal of inner_inner and its assembled
// entries above it, outer_inner unchanged, and returns true. A pivot of C that is not finite or
// not above kPivotFloor times its diagonal entry (numerically singular, algebra/dym.hpp) refuses
// the block: false, with inner_inner partly factorised and the other blocks as they were. The
// caller names the cause (elems/interior_refusal.hpp), for one cell of a loop only.
[[nodiscard]] bool condense_cell(CellBlocks& blocks, CellLoads& loads);

// The uncondensed cell system, steps 1 to 4 of `assemble` (below).
template <int P>
void CellKernels<P>::build(const Cell& cell, CellBlocks& blocks, CellLoads& loads,
                           KernelContext& ctx) {
  build_rows<P>(cell, blocks, loads, ctx, RowsOf::all);
}

// The interior rows of the cell system alone (inner_outer, inner_inner, inner_load), with the
// same bits as `build` gives them; the other blocks are left as they are.
template <int P>
void CellKernels<P>::build_interior(const Cell& cell, CellBlocks& blocks, CellLoads& loads,
                                    KernelContext& ctx) {
  build_rows<P>(cell, blocks, loads, ctx, RowsOf::interior);
}

// The condensed linear system of one tetrahedral cell: steps 1 to 5, `build`, then
// `condense_cell`. For a cell of power p (2..10) with the rule of N points of its power,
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
// Returns false when the condensation refuses the interior block (the workspaces then hold no
// condensed system), true otherwise. Nothing fails after step 3, so a failing group, load or
// cell leaves the workspaces as they were.
//
// The other kernels of a cell reuse the steps: `cell_prepare<P>` is steps 1 and 2 (frame and
// load arrays), `add_cell_rows<P>` of elems/cell_rows.hpp builds the rows of any subset of test
// functions, `build_rows<P>` (above) the rows of all functions or of the
// interior ones alone (inner_outer, inner_inner, inner_load: what the recovery of interior values
// solves with), and the mapped arrays of elems/cell_basis.hpp give the fields at the rule points.
template <int P>
bool CellKernels<P>::assemble(const Cell& cell, CellBlocks& blocks, CellLoads& loads,
                              KernelContext& ctx) {
  build(cell, blocks, loads, ctx);
  return condense_cell(blocks, loads);
}

// ---- the recovery ----

// Step 1 of the recovery (`recover`, below): the n x 1 column of the cell's outer values,
// n = 18p^2 - 6p + 6 for its power. Runs that name other than n dofs fail with "dof runs of a
// cell of power <p> name <k> dofs instead of <n>: number the dofs (set_dofs) of a mesh whose
// edges and faces carry their cells' powers!"; a read beyond `solution` or `known` fails with the
// index failure.
Dym cell_outer_values(const Cell& cell, std::span<const double> solution,
                      std::span<const double> known);

// The value refresh of the cell. Assembly condenses every cell's interior dofs out of the global
// system: of the cell system
//     [ A   B ] [x]   [f]
//     [ Bt  C ] [y] = [g]
// (x the cell's n = 18p^2 - 6p + 6 outer values, y its m = (p-2)(p-3)(4p-1)/2 interior values;
// blocks and loads as the cell system above builds them) only A - B C^-1 Bt and f - B C^-1 g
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
//      diagonal entry refuses the block, as in assembly: C is then singular at double precision
//      and y would be NaN or meaningless, so the call returns false and changes nothing);
//      y := L^-T L^-1 g (cholesky_solve);
//   4. replaces the cell's `outer_values` by x (n x 1) and `inner_values` by y (m x 1), rows as
//      elems/cell.hpp orders them: row 3i + c of x belongs to local index i >= 0, row
//      3(-i) - 3 + c of y to local index i < 0.
// Returns true when it stored the values. A failure, or a refused block, leaves both value
// matrices of the cell as they were.
//
// The context (elems/kernel_context.hpp) is the chunk's: its constants and load maps, its
// scratch and the three workspace matrices, which keep their storage, so after the first cell of
// a power a call allocates only the two value columns it stores.
template <int P>
bool CellKernels<P>::recover(Cell& cell, std::span<const double> solution,
                             std::span<const double> known, KernelContext& ctx) {
  Dym x = cell_outer_values(cell, solution, known);
  if constexpr (Power{P}.inner_functions() == 0) {
    cell.outer_values = std::move(x);
    cell.inner_values = Dym(0, 1);
  } else {
    build_interior(cell, ctx.blocks, ctx.loads, ctx);
    Dym& g = ctx.loads.inner_load;
    sub_prod(g, ctx.blocks.inner_outer, x);
    if (!cholesky_factor(ctx.blocks.inner_inner)) return false;
    cholesky_solve(ctx.blocks.inner_inner, g);
    Dym y = g;
    cell.outer_values = std::move(x);
    cell.inner_values = std::move(y);
  }
  return true;
}

}  // namespace tvx

// Definitions of the cell system kernels of elems/cell_kernels.hpp (CellKernels), included
// through elems/power_kernels.hpp by the per-power sources; elems/power_p<P>.cpp instantiates
// them. What each computes,
// its arithmetic and its failures: elems/cell_system.hpp, elems/cell_recovery.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <utility>

#include "algebra/dym.hpp"
#include "base/power.hpp"
#include "elems/cell_basis.hpp"
#include "elems/cell_kernels.hpp"
#include "elems/cell_recovery.hpp"
#include "elems/cell_rows.hpp"
#include "elems/cell_system.hpp"
#include "elems/kernel_context.hpp"

namespace tvx {

// ---- the cell system ----

// The test functions whose rows `build_rows` builds.
enum class RowsOf { all, interior };

// Steps 1 to 4 of elems/cell_system.hpp. For `all`, every function's rows in all six
// workspaces, shaped and zeroed first. For `interior`, the interior functions' rows alone:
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
  add_cell_rows<P>(s.frame, *ctx.consts, arrays, tests, blocks, loads, s.rows);
}

template <int P>
void CellKernels<P>::build(const Cell& cell, CellBlocks& blocks, CellLoads& loads,
                           KernelContext& ctx) {
  build_rows<P>(cell, blocks, loads, ctx, RowsOf::all);
}

template <int P>
void CellKernels<P>::build_interior(const Cell& cell, CellBlocks& blocks, CellLoads& loads,
                                    KernelContext& ctx) {
  build_rows<P>(cell, blocks, loads, ctx, RowsOf::interior);
}

template <int P>
void CellKernels<P>::assemble(const Cell& cell, CellBlocks& blocks, CellLoads& loads,
                              KernelContext& ctx) {
  build(cell, blocks, loads, ctx);
  condense_cell(blocks, loads);
}

// ---- the recovery ----

template <int P>
void CellKernels<P>::recover(Cell& cell, std::span<const double> solution,
                             std::span<const double> known, KernelContext& ctx) {
  Dym x = cell_outer_values(cell, solution, known);
  if constexpr (Power{P}.inner_functions() == 0) {
    cell.outer_values = std::move(x);
    cell.inner_values = Dym(0, 1);
  } else {
    build_interior(cell, ctx.blocks, ctx.loads, ctx);
    Dym& g = ctx.loads.inner_load;
    sub_prod(g, ctx.blocks.inner_outer, x);
    cholesky(ctx.blocks.inner_inner, interior_not_positive_text);
    cholesky_solve(ctx.blocks.inner_inner, g);
    Dym y = g;
    cell.outer_values = std::move(x);
    cell.inner_values = std::move(y);
  }
}

}  // namespace tvx

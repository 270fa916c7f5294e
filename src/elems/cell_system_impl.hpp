// Definitions of the cell kernel templates of elems/cell_system.hpp, included only by the
// translation units that instantiate one power each (cell_system_p<P>.cpp).
#pragma once

#include "elems/cell_system.hpp"

namespace tvx {

// Steps 1 to 4 for every test function. cell_prepare runs before any reset, so a failing frame,
// group or load leaves the workspaces as they were. For P = 9 the shapes are n = 18·81 − 54 + 6 =
// 1410 outer rows and m = 7·6·35/2 = 735 interior rows.
template <int P>
void build_cell_system(const Cell& cell, CellBlocks& blocks, CellLoads& loads,
                       const Consts& consts, LoadMap& forces, LoadMap& moments,
                       CellScratch& scratch) {
  PowerScratch<P>& s = power_scratch<P>(scratch);
  const CellLoadArrays arrays = cell_prepare<P>(cell, forces, moments, s);
  constexpr std::size_t n = cell_outer_rows(P), m = cell_inner_rows(P);
  blocks.outer_outer.reset(n, n);
  blocks.outer_inner.reset(n, m);
  blocks.inner_outer.reset(m, n);
  blocks.inner_inner.reset(m, m);
  loads.outer_load.reset(n, 1);
  loads.inner_load.reset(m, 1);
  // These index lists 0..count−1 name every H1 and Nedelec function of the power, so add_cell_rows
  // builds the full cell system rather than a subset.
  std::array<std::uint32_t, PowerBasis<P>::h1_count> h1;
  std::array<std::uint32_t, PowerBasis<P>::ned_count> ned;
  for (std::size_t f = 0; f < h1.size(); ++f) h1[f] = static_cast<std::uint32_t>(f);
  for (std::size_t f = 0; f < ned.size(); ++f) ned[f] = static_cast<std::uint32_t>(f);
  add_cell_rows<P>(s.frame, consts, arrays, RowSet{h1, ned}, blocks, loads, s.rows);
}

// Builds only the rows of interior test functions, from the basis's inner lists. It reshapes just
// inner_outer, inner_inner and inner_load; outer_outer, outer_inner and outer_load keep whatever
// they held.
template <int P>
void build_interior_rows(const Cell& cell, CellBlocks& blocks, CellLoads& loads,
                         const Consts& consts, LoadMap& forces, LoadMap& moments,
                         CellScratch& scratch) {
  PowerScratch<P>& s = power_scratch<P>(scratch);
  const CellLoadArrays arrays = cell_prepare<P>(cell, forces, moments, s);
  constexpr std::size_t n = cell_outer_rows(P), m = cell_inner_rows(P);
  blocks.inner_outer.reset(m, n);
  blocks.inner_inner.reset(m, m);
  loads.inner_load.reset(m, 1);
  add_cell_rows<P>(s.frame, consts, arrays, RowSet{s.basis.h1_inner, s.basis.ned_inner}, blocks,
                   loads, s.rows);
}

// condense_cell needs the complete blocks and loads from build_cell_system, so the order of these
// two calls is fixed.
template <int P>
void assemble_cell(const Cell& cell, CellBlocks& blocks, CellLoads& loads, const Consts& consts,
                   LoadMap& forces, LoadMap& moments, CellScratch& scratch) {
  build_cell_system<P>(cell, blocks, loads, consts, forces, moments, scratch);
  condense_cell(blocks, loads);
}

}  // namespace tvx

// Explicitly instantiates the three templates for power P. Each per-power translation unit expands
// it once inside namespace tvx, as cell_system_p9.cpp does for 9.
#define TVX_CELL_SYSTEM_INSTANCE(P)                                                     \
  template void build_cell_system<P>(const Cell&, CellBlocks&, CellLoads&, const Consts&,   \
                                     LoadMap&, LoadMap&, CellScratch&);                     \
  template void build_interior_rows<P>(const Cell&, CellBlocks&, CellLoads&, const Consts&, \
                                       LoadMap&, LoadMap&, CellScratch&);                   \
  template void assemble_cell<P>(const Cell&, CellBlocks&, CellLoads&, const Consts&,       \
                                 LoadMap&, LoadMap&, CellScratch&);

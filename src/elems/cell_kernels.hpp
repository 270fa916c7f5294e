// The kernels of one cell of power P, two families compiled once per power.
//
// Each takes the cell and the context of its task (elems/kernel_context.hpp). The cell system
// (CellKernels):
//   build           the uncondensed cell system, steps 1 to 4 of elems/cell_system.hpp;
//   build_interior  its interior rows alone (inner_outer, inner_inner, inner_load), with the same
//                   bits as `build` gives them; the other blocks are left as they are;
//   assemble        steps 1 to 5: `build`, then `condense_cell`;
//   recover         the value refresh of the cell (elems/cell_recovery.hpp).
// The integrals of the cell's fields (FieldKernels):
//   energy          twice the cell's energy (elems/cell_energy.hpp);
//   disp_err, flux_err  the squared L2 errors of the cell's fields (elems/cell_errors.hpp).
// The definitions are in elems/cell_kernels_impl.hpp and elems/field_kernels_impl.hpp; the
// per-power sources instantiate them (elems/power_kernels.hpp) and the callers reach them through
// `with_power` (base/power.hpp), by a cell's power tag.
//
// The two families read the same basis through the same inline routines and are compiled in
// separate sources: in one source the compiler sees several callers of those routines and stops
// inlining them into the row builder, which then runs markedly slower at the low powers.
#pragma once

#include <span>

#include "algebra/assembly.hpp"
#include "base/power.hpp"
#include "elems/cell.hpp"
#include "elems/kernel_context.hpp"
#include "tape/arena.hpp"

namespace tvx {

template <int P>
struct CellKernels {
  static void build(const Cell& cell, CellBlocks& blocks, CellLoads& loads, KernelContext& ctx);
  static void build_interior(const Cell& cell, CellBlocks& blocks, CellLoads& loads,
                             KernelContext& ctx);
  static void assemble(const Cell& cell, CellBlocks& blocks, CellLoads& loads, KernelContext& ctx);
  static void recover(Cell& cell, std::span<const double> solution, std::span<const double> known,
                      KernelContext& ctx);
};

template <int P>
struct FieldKernels {
  static double energy(const Cell& cell, KernelContext& ctx);
  static double disp_err(const Cell& cell, ExMat& exact, KernelContext& ctx);
  static double flux_err(const Cell& cell, ExMat& exact, KernelContext& ctx);
};

#define TVX_CELL_KERNELS_EXTERN(P)       \
  extern template struct CellKernels<P>; \
  extern template struct FieldKernels<P>;
TVX_EACH_POWER(TVX_CELL_KERNELS_EXTERN)
#undef TVX_CELL_KERNELS_EXTERN

}  // namespace tvx

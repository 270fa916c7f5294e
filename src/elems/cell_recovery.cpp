/*
 * Gathers a cell's outer values from the solution and known vectors, after checking the run
 * length. It also dispatches one cell's value refresh to CellKernels<P>::recover, choosing P from
 * the cell's power tag through with_power.
 */
#include "elems/cell_recovery.hpp"

#include <string>

#include "base/power.hpp"
#include "core/failure.hpp"
#include "elems/cell_kernels.hpp"
#include "elems/dof_values.hpp"

namespace tvx {

Dym cell_outer_values(const Cell& cell, std::span<const double> solution,
                      std::span<const double> known) {
  const std::span<const DofRange> runs(cell.dof_runs);
  const Power power = Power::of_tag(cell.power_tag);
  const std::int64_t n = power.cell_outer_dofs();
  const std::int64_t total = dof_total(runs);
  // Power 2 gives n = 18·4 − 12 + 6 = 66, so runs naming any other total fail before any read.
  if (total != n)
    fail("dof runs of a cell of power " + std::to_string(power.p) + " name " +
         std::to_string(total) + " dofs instead of " + std::to_string(n) +
         ": number the dofs (set_dofs) of a mesh whose edges and faces carry their cells' "
         "powers!");
  return gather_column(runs, static_cast<std::size_t>(n), solution, known);
}

void refresh_cell(Cell& cell, std::span<const double> solution, std::span<const double> known,
                  KernelContext& ctx) {
  with_power(cell.power_tag, [&](auto P) { CellKernels<P>::recover(cell, solution, known, ctx); });
}

}  // namespace tvx

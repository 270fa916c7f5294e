/*
 * Sends one cell's doubled energy to the field kernel for the power that with_power selects from
 * the cell's power tag.
 */
#include "elems/cell_energy.hpp"

#include "base/power.hpp"
#include "elems/cell_kernels.hpp"

namespace tvx {

double energy_cell(const Cell& cell, KernelContext& ctx) {
  return with_power(cell.power_tag, [&](auto P) { return FieldKernels<P>::energy(cell, ctx); });
}

}  // namespace tvx

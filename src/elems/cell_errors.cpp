/*
 * Sends each squared error norm of one cell to the field kernel for the power that with_power
 * selects from its power tag; the two functions differ only in which kernel member they call.
 */
#include "elems/cell_errors.hpp"

#include "base/power.hpp"
#include "elems/cell_kernels.hpp"

namespace tvx {

double disp_err_cell(const Cell& cell, ExMat& exact, KernelContext& ctx) {
  return with_power(cell.power_tag,
                    [&](auto P) { return FieldKernels<P>::disp_err(cell, exact, ctx); });
}

double flux_err_cell(const Cell& cell, ExMat& exact, KernelContext& ctx) {
  return with_power(cell.power_tag,
                    [&](auto P) { return FieldKernels<P>::flux_err(cell, exact, ctx); });
}

}  // namespace tvx

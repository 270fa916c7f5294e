/*
 * Computes the error norms and energy of the model's current solution by running the field kernels
 * of each cell's power over the cells in parallel chunks. `with_power` picks the kernel for a
 * cell's power tag. `sum_chunked` gives each chunk its own clone of the exact expression's arena
 * and its own kernel context, and `par::sum_each` combines the chunk totals.
 */
#include "api/integrals.hpp"

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "base/power.hpp"
#include "elems/field_kernels.hpp"
#include "elems/kernel_context.hpp"
#include "parallel/pool.hpp"

namespace tvx {
namespace {

// The field kernels of a cell's power (elems/field_kernels.hpp).
double disp_err_of(const Cell& cell, ExMat& exact, KernelContext& ctx) {
  // The generic lambda receives the power as P and calls the kernel for that power.
  return with_power(cell.power_tag,
                    [&](auto P) { return FieldKernels<P>::disp_err(cell, exact, ctx); });
}

double flux_err_of(const Cell& cell, ExMat& exact, KernelContext& ctx) {
  return with_power(cell.power_tag,
                    [&](auto P) { return FieldKernels<P>::flux_err(cell, exact, ctx); });
}

// Sum of kernel(cell, chunk's copy of exact, chunk's context) over the cells, chunked.
double sum_chunked(const Nexus& nx, const ExMat& exact,
                   double (*kernel)(const Cell&, ExMat&, KernelContext&)) {
  const par::Chunks cut = par::item_chunks(nx.cells.size());
  return par::sum_each(cut.count(), [&](std::size_t chunk) {
    // Each chunk gets a fresh clone of the arena, so no two workers evaluate the same arena.
    ExMat local{arena_clone(exact.arena), exact.rows, exact.cols, exact.nodes};
    KernelContext ctx = kernel_context(nx.consts);
    double t = 0.0;
    for (std::size_t i = cut.begin(chunk); i < cut.end(chunk); ++i)
      t = t + kernel(nx.cells[i], local, ctx);
    return t;
  });
}

}  // namespace

double disp_err(const Nexus& nx, ExactField disp) {
  // The displacement has one row of three components; the flux below is 3 x 3.
  const ExMat exact{std::move(disp.first), 1, 3, std::move(disp.second)};
  return std::sqrt(sum_chunked(nx, exact, &disp_err_of));
}

double flux_err(const Nexus& nx, ExactField flux) {
  const ExMat exact{std::move(flux.first), 3, 3, std::move(flux.second)};
  return std::sqrt(sum_chunked(nx, exact, &flux_err_of));
}

double energy(const Nexus& nx) {
  const par::Chunks cut = par::item_chunks(nx.cells.size());
  // Each cell has one slot, written only by the chunk that owns it, so the final sum runs in cell
  // order whatever the chunking.
  std::vector<double> energies(nx.cells.size());
  par::for_each(cut.count(), [&](std::size_t chunk) {
    KernelContext ctx = kernel_context(nx.consts);
    for (std::size_t i = cut.begin(chunk); i < cut.end(chunk); ++i) {
      const Cell& cell = nx.cells[i];
      energies[i] =
          with_power(cell.power_tag, [&](auto P) { return FieldKernels<P>::energy(cell, ctx); });
    }
  });
  double total = 0.0;
  for (double e : energies) total = total + e;
  return 0.5 * total;
}

}  // namespace tvx

#include "api/integrals.hpp"

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "elems/cell_energy.hpp"
#include "elems/cell_errors.hpp"
#include "elems/kernel_context.hpp"
#include "parallel/pool.hpp"

namespace tvx {
namespace {

// Sum of kernel(cell, chunk's copy of exact, chunk's context) over the cells, chunked.
double sum_chunked(const std::vector<Cell>& cells, const ExMat& exact,
                   double (*kernel)(const Cell&, ExMat&, KernelContext&)) {
  const par::Chunks cut = par::item_chunks(cells.size());
  return par::sum_each(cut.count(), [&](std::size_t chunk) {
    ExMat local{arena_clone(exact.arena), exact.rows, exact.cols, exact.nodes};
    KernelContext ctx;
    double t = 0.0;
    for (std::size_t i = cut.begin(chunk); i < cut.end(chunk); ++i)
      t = t + kernel(cells[i], local, ctx);
    return t;
  });
}

}  // namespace

double sum_disp_err(const std::vector<Cell>& cells, const ExMat& exact) {
  return sum_chunked(cells, exact, &disp_err_cell);
}

double sum_flux_err(const std::vector<Cell>& cells, const ExMat& exact) {
  return sum_chunked(cells, exact, &flux_err_cell);
}

double sum_energy(const std::vector<Cell>& cells, const Consts& consts) {
  const par::Chunks cut = par::item_chunks(cells.size());
  std::vector<double> energies(cells.size());
  par::for_each(cut.count(), [&](std::size_t chunk) {
    KernelContext ctx = kernel_context(consts);
    for (std::size_t i = cut.begin(chunk); i < cut.end(chunk); ++i)
      energies[i] = energy_cell(cells[i], ctx);
  });
  double total = 0.0;
  for (double e : energies) total = total + e;
  return total;
}

double disp_err(const Nexus& nx, ExactField disp) {
  const ExMat exact{std::move(disp.first), 1, 3, std::move(disp.second)};
  return std::sqrt(sum_disp_err(nx.cells, exact));
}

double flux_err(const Nexus& nx, ExactField flux) {
  const ExMat exact{std::move(flux.first), 3, 3, std::move(flux.second)};
  return std::sqrt(sum_flux_err(nx.cells, exact));
}

double energy(const Nexus& nx) { return 0.5 * sum_energy(nx.cells, nx.consts); }

}  // namespace tvx

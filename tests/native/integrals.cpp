// tolvexan_testing.integrals: the cell error and energy kernels on cell records built from Python,
// cell values written into a tolvexan.Nexus, and serial sums over a model's cells.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "api/integrals.hpp"
#include "base/power.hpp"
#include "base/rule_points.hpp"
#include "binding/classes.hpp"
#include "core/failure.hpp"
#include "elems/field_kernels.hpp"
#include "elems/kernel_context.hpp"
#include "lanes.hpp"
#include "objects.hpp"
#include "registry.hpp"

namespace {

using tvx_testing::column;
using tvx_testing::model_of;

using tvx::Cell;
using tvx::Consts;
using tvx::Dym;
using tvx::ExMat;
using tvx::Nexus;
using tvx::TetCorners;
using Vec = std::vector<double>;
using Rows = std::vector<std::vector<double>>;

Cell cell_record(int p, const TetCorners& corners, const Vec& outer, const Vec& inner) {
  Cell c;
  c.power_tag = tvx::checked_power(tvx_testing::power_tag_of(p)).tag();
  c.corners = corners;
  c.outer_values = column(outer);
  c.inner_values = column(inner);
  return c;
}

Consts consts_of(const Rows& c_ec, const Rows& c_ecm, double mulc) {
  Consts c;
  c.c_ec = tvx::block_mat_from_rows(c_ec);
  c.c_ecm = tvx::block_mat_from_rows(c_ecm);
  c.mulc = mulc;
  return c;
}

// The field kernels of a cell's power.
double disp_err_cell(const Cell& cell, ExMat& exact, tvx::KernelContext& ctx) {
  return tvx::with_power(cell.power_tag,
                         [&](auto P) { return tvx::FieldKernels<P>::disp_err(cell, exact, ctx); });
}

double flux_err_cell(const Cell& cell, ExMat& exact, tvx::KernelContext& ctx) {
  return tvx::with_power(cell.power_tag,
                         [&](auto P) { return tvx::FieldKernels<P>::flux_err(cell, exact, ctx); });
}

double energy_cell(const Cell& cell, tvx::KernelContext& ctx) {
  return tvx::with_power(cell.power_tag,
                         [&](auto P) { return tvx::FieldKernels<P>::energy(cell, ctx); });
}

// Sum of kernel(cell) over the cells in order, one copy of the expression and one context for
// all of them.
double serial_sum(const Nexus& nx, const ExMat& exact,
                  double (*kernel)(const Cell&, ExMat&, tvx::KernelContext&)) {
  ExMat copy{tvx::arena_clone(exact.arena), exact.rows, exact.cols, exact.nodes};
  tvx::KernelContext ctx = tvx::kernel_context(nx.consts);
  double total = 0.0;
  for (const Cell& cell : nx.cells) total = total + kernel(cell, copy, ctx);
  return total;
}

tvx_testing::Register reg("integrals", [](py::module_& m) {
  tvx_testing::adopt_type<tvx::py::NexusClass>(
      reinterpret_cast<PyTypeObject*>(py::module_::import("tolvexan").attr("Nexus").ptr()));

  // Kernels on one cell; `exact` is a tolvexan_testing.arena.ExMat, evaluated in place.
  m.def("disp_err_cell",
        [](int p, const TetCorners& corners, const Vec& outer, const Vec& inner, ExMat& exact) {
          const Consts consts;
          tvx::KernelContext ctx = tvx::kernel_context(consts);
          return disp_err_cell(cell_record(p, corners, outer, inner), exact, ctx);
        });
  m.def("flux_err_cell",
        [](int p, const TetCorners& corners, const Vec& outer, const Vec& inner, ExMat& exact) {
          const Consts consts;
          tvx::KernelContext ctx = tvx::kernel_context(consts);
          return flux_err_cell(cell_record(p, corners, outer, inner), exact, ctx);
        });
  m.def("energy_cell", [](int p, const TetCorners& corners, const Vec& outer, const Vec& inner,
                          const Rows& c_ec, const Rows& c_ecm, double mulc) {
    const Consts consts = consts_of(c_ec, c_ecm, mulc);
    tvx::KernelContext ctx = tvx::kernel_context(consts);
    return energy_cell(cell_record(p, corners, outer, inner), ctx);
  });

  // Value matrices of cell c of a tolvexan.Nexus, as the value refresh lays them out.
  m.def("set_cell_values", [](py::handle nexus, std::size_t c, const Vec& outer, const Vec& inner) {
    Cell& cell = tvx::at(model_of(nexus).cells, c);
    cell.outer_values = column(outer);
    cell.inner_values = column(inner);
  });

  // Per-cell values and serial sums (cells in order, from +0.0) over a tolvexan.Nexus.
  m.def("cell_energies", [](py::handle nexus) {
    const Nexus& nx = model_of(nexus);
    tvx::KernelContext ctx = tvx::kernel_context(nx.consts);
    Vec out;
    for (const Cell& cell : nx.cells) out.push_back(energy_cell(cell, ctx));
    return out;
  });
  m.def("serial_disp_err", [](py::handle nexus, const ExMat& exact) {
    return serial_sum(model_of(nexus), exact, &disp_err_cell);
  });
  m.def("serial_flux_err", [](py::handle nexus, const ExMat& exact) {
    return serial_sum(model_of(nexus), exact, &flux_err_cell);
  });
  m.def("serial_energy", [](py::handle nexus) {
    const Nexus& nx = model_of(nexus);
    tvx::KernelContext ctx = tvx::kernel_context(nx.consts);
    double total = 0.0;
    for (const Cell& cell : nx.cells) total = total + energy_cell(cell, ctx);
    return total;
  });
});

}  // namespace

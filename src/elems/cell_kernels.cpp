/*
 * Out-of-line helpers for the cell kernels. One reads evaluated load nodes into the raw pointer
 * arrays that add_cell_rows consumes. One condenses the interior block of a built cell system. One
 * gathers a cell's outer values, which is where recovery starts.
 */
#include "elems/cell_kernels.hpp"

#include <string>

#include "algebra/dym.hpp"
#include "base/power.hpp"
#include "core/failure.hpp"
#include "elems/dof_values.hpp"

namespace tvx {
namespace {

// The n values of an evaluated node.
const double* node_values(const Dyr& node, std::size_t n) {
  // Checking the length before handing out the pointer lets the row builder read n values per node
  // without further bounds checks. A shorter node fails here instead.
  if (node.data.size() < n)
    fail("range end index " + std::to_string(n) + " out of range for slice of length " +
         std::to_string(node.data.size()));
  return node.data.data();
}

}  // namespace

CellLoadArrays cell_load_arrays(const ExMat& force, const ExMat& moment, std::size_t n) {
  CellLoadArrays a;
  for (std::uint64_t k = 0; k < force_outputs; ++k)
    a.force[k] = node_values(exmat_output(force, k), n);
  // moment_outputs sets how many of the nine moment slots are filled. The remaining slots stay
  // null, and the Nedelec load rows stop at moment_count.
  a.moment_count = moment_outputs(moment);
  for (std::uint64_t e = 0; e < a.moment_count; ++e)
    a.moment[e] = node_values(exmat_output(moment, e), n);
  return a;
}

bool condense_cell(CellBlocks& blocks, CellLoads& loads) {
  // An empty inner_inner means the power has no interior rows (m = 0), so there is nothing to
  // condense and the call succeeds.
  if (blocks.inner_inner.data.empty()) return true;
  // A refused factorisation returns before A, B, Bt, f or g are touched, so those blocks stay
  // uncondensed.
  if (!cholesky_factor(blocks.inner_inner)) return false;
  // Bt and g must first become C^-1 Bt and C^-1 g, because the two sub_prod calls use them as
  // solved blocks.
  cholesky_solve_rows(blocks.inner_inner, blocks.inner_outer);
  cholesky_solve(blocks.inner_inner, loads.inner_load);
  sub_prod(blocks.outer_outer, blocks.outer_inner, blocks.inner_outer);
  sub_prod(loads.outer_load, blocks.outer_inner, loads.inner_load);
  return true;
}

Dym cell_outer_values(const Cell& cell, std::span<const double> solution,
                      std::span<const double> known) {
  const std::span<const DofRange> runs(cell.dof_runs);
  const Power power = Power::of_tag(cell.power_tag);
  const std::int64_t n = power.cell_outer_dofs();
  const std::int64_t total = dof_total(runs);
  // Comparing before the gather keeps gather_column from filling a column whose length differs
  // from the power's n.
  if (total != n)
    fail("dof runs of a cell of power " + std::to_string(power.p) + " name " +
         std::to_string(total) + " dofs instead of " + std::to_string(n) +
         ": number the dofs (set_dofs) of a mesh whose edges and faces carry their cells' "
         "powers!");
  return gather_column(runs, static_cast<std::size_t>(n), solution, known);
}

}  // namespace tvx

#include "elems/cell_recovery.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/failure.hpp"
#include "elems/dof_values.hpp"

namespace tvx {

Dym cell_outer_values(const Cell& cell, std::span<const double> solution,
                      std::span<const double> known) {
  const std::span<const DofRange> runs(cell.dof_runs);
  const std::int64_t n = cell_outer_count(cell.power_tag);
  const std::int64_t total = dof_total(runs);
  if (total != n)
    fail("dof runs of a cell of power " + std::to_string(cell.power_tag + 2) + " name " +
         std::to_string(total) + " dofs instead of " + std::to_string(n) +
         ": number the dofs (set_dofs) of a mesh whose edges and faces carry their cells' "
         "powers!");
  return gather_column(runs, static_cast<std::size_t>(n), solution, known);
}

template <int P>
void recover_cell(Cell& cell, std::span<const double> solution, std::span<const double> known,
                  const Consts& consts, LoadMap& forces, LoadMap& moments,
                  RecoveryScratch& scratch) {
  Dym x = cell_outer_values(cell, solution, known);
  build_interior_rows<P>(cell, scratch.blocks, scratch.loads, consts, forces, moments,
                         scratch.cell);
  Dym& g = scratch.loads.inner_load;
  sub_prod(g, scratch.blocks.inner_outer, x);
  cholesky(scratch.blocks.inner_inner, interior_not_positive_text);
  cholesky_solve(scratch.blocks.inner_inner, g);
  Dym y = g;
  cell.outer_values = std::move(x);
  cell.inner_values = std::move(y);
}

template void recover_cell<4>(Cell&, std::span<const double>, std::span<const double>,
                              const Consts&, LoadMap&, LoadMap&, RecoveryScratch&);
template void recover_cell<5>(Cell&, std::span<const double>, std::span<const double>,
                              const Consts&, LoadMap&, LoadMap&, RecoveryScratch&);
template void recover_cell<6>(Cell&, std::span<const double>, std::span<const double>,
                              const Consts&, LoadMap&, LoadMap&, RecoveryScratch&);
template void recover_cell<7>(Cell&, std::span<const double>, std::span<const double>,
                              const Consts&, LoadMap&, LoadMap&, RecoveryScratch&);
template void recover_cell<8>(Cell&, std::span<const double>, std::span<const double>,
                              const Consts&, LoadMap&, LoadMap&, RecoveryScratch&);
template void recover_cell<9>(Cell&, std::span<const double>, std::span<const double>,
                              const Consts&, LoadMap&, LoadMap&, RecoveryScratch&);
template void recover_cell<10>(Cell&, std::span<const double>, std::span<const double>,
                               const Consts&, LoadMap&, LoadMap&, RecoveryScratch&);

void refresh_cell(Cell& cell, std::span<const double> solution, std::span<const double> known,
                  const Consts& consts, LoadMap& forces, LoadMap& moments,
                  RecoveryScratch& scratch) {
  using Kernel = void (*)(Cell&, std::span<const double>, std::span<const double>, const Consts&,
                          LoadMap&, LoadMap&, RecoveryScratch&);
  static constexpr std::array<Kernel, 9> table{
      nullptr,          nullptr,          &recover_cell<4>, &recover_cell<5>, &recover_cell<6>,
      &recover_cell<7>, &recover_cell<8>, &recover_cell<9>, &recover_cell<10>};
  const Kernel k = power_entry(table, cell.power_tag);
  if (k != nullptr) {
    k(cell, solution, known, consts, forces, moments, scratch);
    return;
  }
  Dym x = cell_outer_values(cell, solution, known);
  cell.outer_values = std::move(x);
  cell.inner_values = Dym(0, 1);
}

}  // namespace tvx

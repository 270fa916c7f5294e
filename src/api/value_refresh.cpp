/*
 * Copies the solved values into the record matrices: vertices, then edges and faces by one
 * template, then cells. In the cell loop the kernels also recover the interior values. Refused
 * interiors are collected during the cell loop and reported only after it ends.
 */
#include "api/value_refresh.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "base/power.hpp"
#include "elems/cell_kernels.hpp"
#include "elems/dof_values.hpp"
#include "elems/entity_blocks.hpp"
#include "elems/interior_refusal.hpp"
#include "elems/kernel_context.hpp"
#include "parallel/pool.hpp"

namespace tvx {
namespace {

// The records of a map, collected once so that the loop can split them.
template <class Map>
auto records_of(Map& map) {
  std::vector<typename Map::mapped_type*> out;
  out.reserve(map.size());
  // The pointers stay valid because the map is not changed while the loop runs.
  for (auto& kv : map) out.push_back(&kv.second);
  return out;
}

// The edge or face loop: outer_values := the outer ranges (elems/entity_blocks.hpp), values :=
// the own H1 then Nedelec blocks.
template <class Map>
void set_entity_vals(Map& entities, std::span<const double> solution,
                     std::span<const double> known) {
  const auto records = records_of(entities);
  par::for_each(records.size(), [&](std::size_t i) {
    auto& e = *records[i];
    const auto ranges = outer_ranges(e);
    const DofRange own[2] = {e.h1_dofs, e.ned_dofs};
    const EntityBlocks blocks = entity_blocks(e);
    // Both gathers finish before either matrix is replaced, so a failing read leaves the record's
    // old values whole.
    Dym outer = gather_column(ranges, blocks.outer, solution, known);
    Dym values = gather_column(own, blocks.h1 + blocks.ned, solution, known);
    e.outer_values = std::move(outer);
    e.values = std::move(values);
  });
}

}  // namespace

void set_vertex_vals(std::vector<Vertex>& vertices, std::span<const double> solution,
                     std::span<const double> known) {
  par::for_each(vertices.size(), [&](std::size_t i) {
    Vertex& v = vertices[i];
    const DofRange ranges[1] = {v.h1_dofs};
    v.values = gather_column(ranges, Power::vertex_dofs, solution, known);
  });
}

void set_cell_vals(std::vector<Cell>& cells, std::span<const double> solution,
                   std::span<const double> known, const Consts& consts, const LoadMap& forces,
                   const LoadMap& moments) {
  const par::Chunks ch = par::item_chunks(cells.size());
  par::LeastIndex refused;
  par::for_each(ch.count(), [&](std::size_t c) {
    // One context per chunk, reused by that chunk's cells in order.
    KernelContext ctx = kernel_context(consts, forces, moments);
    for (std::size_t i = ch.begin(c); i < ch.end(c); ++i) {
      const bool recovered = with_power(cells[i].power_tag, [&](auto P) {
        return CellKernels<P>::recover(cells[i], solution, known, ctx);
      });
      // Refusals are only noted so that the loop ends and the least index is chosen at any worker
      // count.
      if (!recovered) refused.note(i);
    }
  });
  if (const std::optional<std::size_t> i = refused.least())
    fail(interior_refusal_text(cells[*i], consts, forces, moments));
}

void set_vals(Nexus& nx) {
  set_vertex_vals(nx.vertices, nx.solution, nx.known);
  set_entity_vals(nx.edge_map, nx.solution, nx.known);
  set_entity_vals(nx.face_map, nx.solution, nx.known);
  set_cell_vals(nx.cells, nx.solution, nx.known, nx.consts, nx.forces, nx.moments);
}

}  // namespace tvx

#include "api/value_refresh.hpp"

#include <cstddef>
#include <span>
#include <utility>

#include "base/power.hpp"
#include "elems/cell_recovery.hpp"
#include "elems/dof_values.hpp"
#include "elems/kernel_context.hpp"
#include "parallel/pool.hpp"

namespace tvx {
namespace {

bool holds_entries(const Dym& m) { return !m.data.empty(); }

// Whether any of the ranges names a free dof, whose value the next solve may change.
bool names_free_dof(std::span<const DofRange> ranges) {
  for (const DofRange& r : ranges)
    if (r.count > 0 && r.start >= 0) return true;
  return false;
}

// The records of a map, collected once so that the loop can split them.
template <class Map>
auto records_of(Map& map) {
  std::vector<typename Map::mapped_type*> out;
  out.reserve(map.size());
  for (auto& kv : map) out.push_back(&kv.second);
  return out;
}

}  // namespace

void set_vertex_vals(std::vector<Vertex>& vertices, std::span<const double> solution,
                     std::span<const double> known) {
  par::for_each(vertices.size(), [&](std::size_t i) {
    Vertex& v = vertices[i];
    const DofRange ranges[1] = {v.h1_dofs};
    if (holds_entries(v.values) && !names_free_dof(ranges)) return;
    v.values = gather_column(ranges, Power::vertex_dofs, solution, known);
  });
}

void set_edge_vals(HashMap<EdgeKey, Edge>& edges, std::span<const double> solution,
                   std::span<const double> known) {
  const std::vector<Edge*> records = records_of(edges);
  par::for_each(records.size(), [&](std::size_t i) {
    Edge& e = *records[i];
    const DofRange own[2] = {e.h1_dofs, e.ned_dofs};
    if (holds_entries(e.outer_values) && holds_entries(e.values) &&
        !names_free_dof(e.end_dofs) && !names_free_dof(own))
      return;
    Dym outer = gather_column(e.end_dofs, power_of(e).edge_outer_dofs(), solution, known);
    Dym values = gather_column(own, power_of(e).edge_own_dofs(), solution, known);
    e.outer_values = std::move(outer);
    e.values = std::move(values);
  });
}

void set_face_vals(HashMap<FaceKey, Face>& faces, std::span<const double> solution,
                   std::span<const double> known) {
  const std::vector<Face*> records = records_of(faces);
  par::for_each(records.size(), [&](std::size_t i) {
    Face& f = *records[i];
    const DofRange outer_ranges[9] = {f.vertex_dofs[0],   f.vertex_dofs[1],   f.vertex_dofs[2],
                                      f.edge_h1_dofs[0],  f.edge_h1_dofs[1],  f.edge_h1_dofs[2],
                                      f.edge_ned_dofs[0], f.edge_ned_dofs[1], f.edge_ned_dofs[2]};
    const DofRange own[2] = {f.h1_dofs, f.ned_dofs};
    if (holds_entries(f.outer_values) && holds_entries(f.values) &&
        !names_free_dof(outer_ranges) && !names_free_dof(own))
      return;
    Dym outer = gather_column(outer_ranges, power_of(f).face_outer_dofs(), solution, known);
    Dym values = gather_column(own, power_of(f).face_own_dofs(), solution, known);
    f.outer_values = std::move(outer);
    f.values = std::move(values);
  });
}

void set_cell_vals(std::vector<Cell>& cells, std::span<const double> solution,
                   std::span<const double> known, const Consts& consts, const LoadMap& forces,
                   const LoadMap& moments) {
  const par::Chunks ch = par::item_chunks(cells.size());
  par::for_each(ch.count(), [&](std::size_t c) {
    KernelContext ctx = kernel_context(consts, forces, moments);
    for (std::size_t i = ch.begin(c); i < ch.end(c); ++i)
      refresh_cell(cells[i], solution, known, ctx);
  });
}

void set_vals(Nexus& nx) {
  set_vertex_vals(nx.vertices, nx.solution, nx.known);
  set_edge_vals(nx.edge_map, nx.solution, nx.known);
  set_face_vals(nx.face_map, nx.solution, nx.known);
  set_cell_vals(nx.cells, nx.solution, nx.known, nx.consts, nx.forces, nx.moments);
}

}  // namespace tvx

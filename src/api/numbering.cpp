/*
 * Numbers the model's degrees of freedom. Known dofs take negative numbers counting down from -1
 * through `set_boundary`, and free dofs take numbers counting up from 0 through `set_dofs`; each
 * cell records its outer dofs as runs of consecutive numbers. A vertex, edge or face block is
 * numbered only while its count is 0. So boundary blocks stay known only if `set_boundary` runs
 * first, and a block shared by several cells is numbered once, by the first cell to visit it.
 * Every cell visits its blocks in one order: vertices, then edge h1, face h1, edge ned and face
 * ned.
 */
#include "api/numbering.hpp"

#include <atomic>
#include <limits>
#include <string>

#include "base/power.hpp"
#include "core/failure.hpp"
#include "parallel/pool.hpp"

namespace tvx {
namespace {

Vertex& vertex_at(Nexus& nx, std::int32_t v,
                  std::source_location where = std::source_location::current()) {
  // This uses the same widening as the constructor's `point_of`. The caller's source location is
  // passed to `check_index`, so the failure points at the lookup that asked.
  const auto index = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  check_index(index, nx.vertices.size(), where);
  return nx.vertices[index];
}

Edge* find_edge(Nexus& nx, EdgeKey key) {
  auto it = nx.edge_map.find(key);
  return it == nx.edge_map.end() ? nullptr : &it->second;
}

Face* find_face(Nexus& nx, FaceKey key) {
  auto it = nx.face_map.find(key);
  return it == nx.face_map.end() ? nullptr : &it->second;
}

// block := (known_next, n), known_next := known_next - n.
void number_known(Nexus& nx, DofRange& block, std::int32_t n) {
  // The sum is computed in 64 bits so the range test sees the true value. For example, known_next
  // = -1 and n = 3 give the block (-1, 3), covering -1, -2 and -3, and known_next becomes -4.
  const std::int64_t next = std::int64_t{nx.known_next} - n;
  if (next < std::numeric_limits<std::int32_t>::min())
    fail("too many known dofs: their numbers leave the 32-bit range!");
  block = {nx.known_next, n};
  nx.known_next = static_cast<std::int32_t>(next);
}

// block := (free_count, n), free_count := free_count + n.
void number_free(Nexus& nx, DofRange& block, std::int32_t n) {
  // For example, free_count = 10 and n = 4 give the block (10, 4), and free_count becomes 14. A
  // sum above the int32 maximum fails before either one changes.
  const std::int64_t next = std::int64_t{nx.free_count} + n;
  if (next > std::numeric_limits<std::int32_t>::max())
    fail("too many free dofs: their numbers leave the 32-bit range!");
  block = {nx.free_count, n};
  nx.free_count = static_cast<std::int32_t>(next);
}

void size_known(Nexus& nx) {
  // For example, known_next = -4 gives size 5, so dofs -1 to -3 sit at positions 1 to 3 and
  // position 0 stays unused.
  nx.known.resize(static_cast<std::size_t>(-std::int64_t{nx.known_next}) + 1, 0.0);
}

void mark_boundary(Nexus& nx, const HashSet<std::int32_t>& vers, const HashSet<EdgeKey>& edges,
                   const HashSet<FaceKey>& faces) {
  for (std::int32_t v : vers) {
    Vertex& vertex = vertex_at(nx, v);
    // A vertex that is already numbered keeps its numbers, so repeated vertices or repeated calls
    // add nothing.
    if (vertex.h1_dofs.count == 0) number_known(nx, vertex.h1_dofs, Power::vertex_dofs);
  }

  for (const EdgeKey& key : edges) {
    // Both vertex ranges are read before the edge lookup, so both endpoints must be valid vertex
    // numbers even for a key with no edge.
    const DofRange ra = vertex_at(nx, key[0]).h1_dofs;
    const DofRange rb = vertex_at(nx, key[1]).h1_dofs;
    Edge* e = find_edge(nx, key);
    if (e == nullptr) continue;
    if (e->h1_dofs.count == 0) {
      e->end_dofs = {ra, rb};
      number_known(nx, e->h1_dofs, power_of(*e).edge_h1_dofs());
    }
    if (e->ned_dofs.count == 0) number_known(nx, e->ned_dofs, power_of(*e).edge_ned_dofs());
  }

  for (const FaceKey& key : faces) {
    const auto [a, b, c] = key;
    const std::array<DofRange, 3> vranges{vertex_at(nx, a).h1_dofs, vertex_at(nx, b).h1_dofs,
                                          vertex_at(nx, c).h1_dofs};
    const Edge& eab = map_entry(nx.edge_map, {a, b});
    const Edge& eac = map_entry(nx.edge_map, {a, c});
    const Edge& ebc = map_entry(nx.edge_map, {b, c});
    Face* f = find_face(nx, key);
    if (f == nullptr) continue;
    // The face is marked on every call, whether or not its blocks were numbered before.
    f->marked = true;
    if (f->h1_dofs.count == 0) {
      f->vertex_dofs = vranges;
      f->edge_h1_dofs = {eab.h1_dofs, eac.h1_dofs, ebc.h1_dofs};
      number_known(nx, f->h1_dofs, power_of(*f).face_h1_dofs());
    }
    if (f->ned_dofs.count == 0) {
      f->edge_ned_dofs = {eab.ned_dofs, eac.ned_dofs, ebc.ned_dofs};
      number_known(nx, f->ned_dofs, power_of(*f).face_ned_dofs());
    }
  }
}

// Why the cell's runs do not make up exactly its non-interior rows, which the cell kernels, the
// pattern build and the assembly scatter all rely on; empty when they do. Every edge of the cell
// exists here (numbering its face blocks looked each of them up).
std::string cell_block_fault(Nexus& nx, const Cell& cell) {
  const auto& iv = cell.vertex_ids;
  for (const auto& [i, j] : cell_edges) {
    const EdgeKey key{iv[i], iv[j]};
    const Edge* e = find_edge(nx, key);
    if (e != nullptr && e->power_tag != cell.power_tag)
      return "its edge " + key_name(key) + " has power " + std::to_string(power_of(*e).p);
  }
  for (const auto& [i, j, k] : cell_faces) {
    const FaceKey key{iv[i], iv[j], iv[k]};
    const Face* f = find_face(nx, key);
    // A missing face is a fault only when the cell's power gives faces dofs of their own.
    if (f == nullptr && power_of(cell).face_own_dofs() > 0)
      return "its face " + key_name(key) + " is missing from the face map";
    if (f != nullptr && f->power_tag != cell.power_tag)
      return "its face " + key_name(key) + " has power " + std::to_string(power_of(*f).p);
  }
  // Numbering skips missing edges and faces, which leaves their dofs out of the runs, so the total
  // then differs from the power's outer count.
  std::int64_t total = 0;
  for (const DofRange& r : cell.dof_runs) total += r.count;
  if (total != power_of(cell).cell_outer_dofs())
    return "its dof runs cover " + std::to_string(total) + " dofs instead of " +
           std::to_string(power_of(cell).cell_outer_dofs());
  return {};
}

void number_cell(Nexus& nx, Cell& cell) {
  const auto& iv = cell.vertex_ids;

  for (std::int32_t v : iv) {
    Vertex& vertex = vertex_at(nx, v);
    if (vertex.h1_dofs.count == 0) number_free(nx, vertex.h1_dofs, Power::vertex_dofs);
    // Blocks are pushed in visit order, and consecutive numbers merge into one run.
    push_dof_range(cell, vertex.h1_dofs.start, vertex.h1_dofs.count);
  }

  for (const auto& [i, j] : cell_edges) {
    Edge* e = find_edge(nx, {iv[i], iv[j]});
    if (e == nullptr) continue;
    if (e->h1_dofs.count == 0) {
      // An edge numbered here takes its endpoint vertex ranges, which the loop above has just set.
      e->end_dofs = {nx.vertices[iv[i]].h1_dofs, nx.vertices[iv[j]].h1_dofs};
      number_free(nx, e->h1_dofs, power_of(*e).edge_h1_dofs());
    }
    push_dof_range(cell, e->h1_dofs.start, e->h1_dofs.count);
  }

  for (const auto& [i, j, k] : cell_faces) {
    const std::int32_t a = iv[i], b = iv[j], c = iv[k];
    const std::array<DofRange, 3> vranges{nx.vertices[a].h1_dofs, nx.vertices[b].h1_dofs,
                                          nx.vertices[c].h1_dofs};
    const std::array<DofRange, 3> eranges{map_entry(nx.edge_map, {a, b}).h1_dofs,
                                          map_entry(nx.edge_map, {a, c}).h1_dofs,
                                          map_entry(nx.edge_map, {b, c}).h1_dofs};
    Face* f = find_face(nx, {a, b, c});
    if (f == nullptr) continue;
    if (f->h1_dofs.count == 0) {
      f->vertex_dofs = vranges;
      f->edge_h1_dofs = eranges;
      number_free(nx, f->h1_dofs, power_of(*f).face_h1_dofs());
    }
    push_dof_range(cell, f->h1_dofs.start, f->h1_dofs.count);
  }

  for (const auto& [i, j] : cell_edges) {
    Edge* e = find_edge(nx, {iv[i], iv[j]});
    if (e == nullptr) continue;
    if (e->ned_dofs.count == 0) number_free(nx, e->ned_dofs, power_of(*e).edge_ned_dofs());
    push_dof_range(cell, e->ned_dofs.start, e->ned_dofs.count);
  }

  for (const auto& [i, j, k] : cell_faces) {
    const std::int32_t a = iv[i], b = iv[j], c = iv[k];
    const std::array<DofRange, 3> eranges{map_entry(nx.edge_map, {a, b}).ned_dofs,
                                          map_entry(nx.edge_map, {a, c}).ned_dofs,
                                          map_entry(nx.edge_map, {b, c}).ned_dofs};
    Face* f = find_face(nx, {a, b, c});
    if (f == nullptr) continue;
    if (f->ned_dofs.count == 0) {
      f->edge_ned_dofs = eranges;
      number_free(nx, f->ned_dofs, power_of(*f).face_ned_dofs());
    }
    push_dof_range(cell, f->ned_dofs.start, f->ned_dofs.count);
  }
}

}  // namespace

void set_boundary(Nexus& nx, const HashSet<std::int32_t>& vers, const HashSet<EdgeKey>& edges,
                  const HashSet<FaceKey>& faces) {
  try {
    mark_boundary(nx, vers, edges, faces);
  } catch (...) {
    // The known vector is sized on both paths, so numbers handed out before a failure still have a
    // position in it; the numbering itself is kept.
    size_known(nx);
    throw;
  }
  size_known(nx);
}

void set_dofs(Nexus& nx) {
  // All runs are cleared first because `push_dof_range` appends to whatever a cell already holds.
  for (Cell& cell : nx.cells) cell.dof_runs.clear();
  for (std::size_t c = 0; c < nx.cells.size(); ++c) {
    Cell& cell = nx.cells[c];
    number_cell(nx, cell);
    const std::string fault = cell_block_fault(nx, cell);
    if (!fault.empty()) {
      // Only this cell's runs are cleared: earlier cells keep theirs, and the counters keep every
      // number given out.
      cell.dof_runs.clear();
      fail("cell " + std::to_string(c) + " of power " + std::to_string(power_of(cell).p) +
           " cannot be numbered: " + fault);
    }
  }
}

void push_dof_range(Cell& cell, std::int32_t start, std::int32_t count) {
  if (count == 0) return;
  DofRuns& runs = cell.dof_runs;
  if (!runs.empty()) {
    DofRange& last = runs.back();
    // This is the number just past the last run, counting upward for free dofs and downward for
    // known ones. For example, {5, 3} continues at 8, while {-1, 3} covers -1 to -3 and continues
    // at -4.
    const std::int64_t next = last.start >= 0 ? std::int64_t{last.start} + last.count
                                              : std::int64_t{last.start} - last.count;
    if (start == next) {
      last.count += count;
      return;
    }
  }
  // A new run needs a slot within the fixed capacity; past it, the index failure is raised.
  check_index(runs.len, DofRuns::capacity);
  runs.items[runs.len++] = {start, count};
}

std::uint64_t count_condensed_dofs(const std::vector<Cell>& cells) {
  const par::Chunks cut = par::chunks(cells.size());
  // Each chunk sums locally and adds its sum once; because integer addition is exact, the total
  // does not depend on chunk order.
  std::atomic<std::uint64_t> total{0};
  par::for_each(cut.count(), [&](std::size_t chunk) {
    std::uint64_t sum = 0;
    for (std::size_t i = cut.begin(chunk); i < cut.end(chunk); ++i)
      sum += static_cast<std::uint64_t>(power_of(cells[i]).cell_inner_dofs());
    total.fetch_add(sum, std::memory_order_relaxed);
  });
  return total.load();
}

std::array<std::int64_t, 2> tot_dofs(const Nexus& nx) {
  const std::uint64_t condensed = count_condensed_dofs(nx.cells);
  // The first entry is the free dofs plus the condensed inner dofs; the second is known_next,
  // which is -1 minus the number of known dofs.
  return {std::int64_t{nx.free_count} + static_cast<std::int64_t>(condensed),
          std::int64_t{nx.known_next}};
}

}  // namespace tvx

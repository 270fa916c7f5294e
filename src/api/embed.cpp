#include "api/embed.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <utility>

#include "base/power.hpp"
#include "core/failure.hpp"
#include "elems/entity_blocks.hpp"
#include "elems/projection_kernels.hpp"
#include "parallel/pool.hpp"

namespace tvx {
namespace {

bool is_known(const DofRange& r) { return r.start < 0 && r.count > 0; }

std::uint64_t magnitude(std::int32_t v) {
  const std::int64_t w = v;
  return static_cast<std::uint64_t>(w < 0 ? -w : w);
}

// Position in `known` of the first dof of the entity's own block `r`, which must be a known
// block of `count` dofs lying wholly inside `known`.
std::size_t own_block(const DofRange& r, std::int32_t count, const std::vector<double>& known,
                      const char* what) {
  if (!is_known(r) || r.count != count)
    fail(std::string("embed_bcond: the ") + what + " block (" + std::to_string(r.start) + ", " +
         std::to_string(r.count) + ") is not a known block of " + std::to_string(count) + " dofs");
  const std::uint64_t first = magnitude(r.start);
  check_index(first + static_cast<std::uint64_t>(count) - 1, known.size());
  return first;
}

// A range that the edge or face `key` gathers must be a numbered block of known dofs inside
// `known`. It is not when a vertex or edge of a prescribed edge or face was not itself given to
// set_boundary: its dofs are then free, or had no numbers yet when the edge or face was marked
// (count 0), and projecting over them would read unrelated entries of `known` or none.
template <std::size_t N>
void check_gathered(const DofRange& r, const std::array<std::int32_t, N>& key,
                    const std::vector<double>& known) {
  if (!is_known(r))
    fail(
        "embed_bcond: a vertex or edge of a listed entity has free dofs where known values "
        "were expected: range (" +
        std::to_string(r.start) + ", " + std::to_string(r.count) + ") of " +
        (N == 2 ? "edge " : "face ") + key_name(key) +
        "; set_boundary must mark the vertices and edges of every prescribed edge and face");
  check_index(magnitude(r.start) + static_cast<std::uint64_t>(r.count) - 1, known.size());
}

// Appends the values known[-start], known[-start + 1], ... of a range that check_gathered passed.
void gather(const DofRange& r, const std::vector<double>& known, std::vector<double>& out) {
  const std::uint64_t first = magnitude(r.start);
  for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(r.count); ++i)
    out.push_back(at(known, first + i));
}

// Whether a listed edge or face is prescribed, so that its vertices (and a face's edges) must be
// known: its own dofs are known, or it owns none (a face of power 2) and set_boundary marked it.
// The closure is thus required at every power; the embedding itself skips an entity without
// dofs, as it has nothing to write.
bool prescribed(const Edge& e) { return is_known(e.h1_dofs); }
bool prescribed(const Face& f) {
  return is_known(f.h1_dofs) || (f.marked && power_of(f).face_own_dofs() == 0);
}

// What the embedding of every listed entity looks up and reads, checked in list order (vertices,
// edges, faces) before anything is evaluated or written.
template <class Key, class Entity>
void check_entities(const Nexus& nx, const HashMap<Key, Entity>& map, const std::vector<Key>& keys,
                    const std::array<const char*, 2>& names) {
  for (const Key& key : keys) {
    const Entity& entity = map_entry(map, key);
    if (!prescribed(entity)) continue;
    if (is_known(entity.h1_dofs)) {
      const EntityBlocks blocks = entity_blocks(entity);
      own_block(entity.h1_dofs, blocks.h1, nx.known, names[0]);
      own_block(entity.ned_dofs, blocks.ned, nx.known, names[1]);
    }
    for (const DofRange& r : outer_ranges(entity)) check_gathered(r, key, nx.known);
  }
}

Dym column(const std::vector<double>& v) {
  Dym m(v.size(), 1);
  for (std::size_t i = 0; i < v.size(); ++i) m.data[i] = v[i];
  return m;
}

// The chunk's own deep copy of the boundary expression.
ExMat chunk_copy(const ExMat& g) { return ExMat{arena_clone(g.arena), g.rows, g.cols, g.nodes}; }

// Runs body(item, expression copy) over `items` in chunks of par::chunk_len(items.size()).
template <class T, class Body>
void chunked(const std::vector<T>& items, const ExMat& g, Body body) {
  const par::Chunks cut = par::item_chunks(items.size());
  par::for_each(cut.count(), [&](std::size_t chunk) {
    ExMat local = chunk_copy(g);
    for (std::size_t i = cut.begin(chunk); i < cut.end(chunk); ++i) body(items[i], local);
  });
}

void check_vertices(const Nexus& nx, const std::vector<std::uint64_t>& vers) {
  for (std::uint64_t v : vers) {
    const Vertex& vertex = at(nx.vertices, v);
    if (is_known(vertex.h1_dofs)) own_block(vertex.h1_dofs, Power::vertex_dofs, nx.known, "vertex");
  }
}

void embed_vertices(Nexus& nx, const std::vector<std::uint64_t>& vers, const ExMat& g) {
  chunked(vers, g, [&](std::uint64_t v, ExMat& expr) {
    Vertex& vertex = at(nx.vertices, v);
    if (!is_known(vertex.h1_dofs)) return;
    const std::size_t first = own_block(vertex.h1_dofs, Power::vertex_dofs, nx.known, "vertex");
    for (std::uint64_t k = 0; k < 3; ++k)
      set_var(expr.arena, k, VarBlock{&vertex.coords[k], 1, 0, 1});
    run_tape(expr.arena);
    Dym values(expr.nodes.size(), 1);
    for (std::uint64_t i = 0; i < expr.nodes.size(); ++i)
      values.data[i] = at(exmat_output(expr, i).data, 0);
    for (std::size_t i = 0; i < values.data.size(); ++i) nx.known[first + i] = values.data[i];
    vertex.values = std::move(values);
  });
}

// The projection of an edge or a face of its power (elems/projection_kernels.hpp).
void project(Edge& edge, ExMat& g, const EdgeKey&) {
  with_power(edge.power_tag, [&](auto P) { ProjectionKernels<P>::edge(edge, g); });
}

// The longest edge of a face.
double longest_edge(const std::array<Point3, 3>& x) {
  double longest = 0.0;
  for (const auto& [i, j] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
    const Point3 d{x[j][0] - x[i][0], x[j][1] - x[i][1], x[j][2] - x[i][2]};
    longest = std::max(longest, std::sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]));
  }
  return longest;
}

// A face projection that the factorisation refuses. Its system weighs the rot term about 1/H^2
// against the value term (H the face's longest edge), and its least relative pivot is about
// K H^2 with K from 5e-2 (power 3) down to 4.5e-5 (power 10), whatever the face's shape
// (bench/pivot_margins.py): it is refused only when H is below about 1e-4 in the unit of
// length, and then for that reason alone.
void project(Face& face, ExMat& g, const FaceKey& key) {
  if (with_power(face.power_tag, [&](auto P) { return ProjectionKernels<P>::face(face, g); }))
    return;
  char size[32];
  std::snprintf(size, sizeof size, "%.1e", longest_edge(face.corners));
  fail("embed_bcond: the projection of face " + key_name(key) +
       " is singular at double precision: the face is small in the unit of length in use (its "
       "longest edge H is " +
       size +
       "), and the rot term of its tensor-field system weighs about 1/H^2 against the value "
       "term; measure lengths in a smaller unit (micrometres instead of metres, say), in which "
       "the faces are not small, and convert mulc, the loads, the boundary values and tol to it, "
       "keeping c_ec and c_ecm (see embed_bcond)!");
}

// The edges or faces of `keys` whose own H1 block is known: outer values from `known` over the
// outer ranges (elems/entity_blocks.hpp), the projection, and its values into the own blocks'
// places of `known`. `names` names the H1 and the Nedelec block in failures.
template <class Key, class Entity>
void embed_entities(Nexus& nx, HashMap<Key, Entity>& map, const std::vector<Key>& keys,
                    const ExMat& g, const std::array<const char*, 2>& names) {
  chunked(keys, g, [&](const Key& key, ExMat& expr) {
    Entity& entity = map_entry(map, key);
    if (!is_known(entity.h1_dofs)) return;
    const EntityBlocks blocks = entity_blocks(entity);
    const std::size_t h1_first = own_block(entity.h1_dofs, blocks.h1, nx.known, names[0]);
    const std::size_t ned_first = own_block(entity.ned_dofs, blocks.ned, nx.known, names[1]);
    std::vector<double> outer;
    outer.reserve(static_cast<std::size_t>(blocks.outer));
    for (const DofRange& r : outer_ranges(entity)) gather(r, nx.known, outer);
    entity.outer_values = column(outer);
    project(entity, expr, key);
    const std::vector<double>& v = entity.values.data;
    for (std::int32_t i = 0; i < blocks.h1; ++i) nx.known[h1_first + i] = v[i];
    for (std::int32_t j = 0; j < blocks.ned; ++j) nx.known[ned_first + j] = v[blocks.h1 + j];
  });
}

// What the embedding loops may change, copied before they run so that a failure in any of them
// leaves the model as it was: for every listed entity that takes part, its value matrices (a
// vertex's values; an edge's or face's values and outer values) and the entries of `known` at its
// own blocks, which are all that the loops write there. The copy is as large as what the call
// writes, whatever the size of the model.
struct Saved {
  std::vector<std::pair<std::size_t, std::size_t>> blocks;  // (first position, count) in `known`
  std::vector<double> known;                                // their entries, block after block
  std::vector<std::pair<Dym*, Dym>> matrices;

  void keep(Dym& m) { matrices.emplace_back(&m, m); }
  // An own block that check_vertices or check_entities passed: known inside `known`.
  void keep(const std::vector<double>& from, const DofRange& r) {
    const std::size_t first = magnitude(r.start);
    const std::size_t count = static_cast<std::size_t>(r.count);
    blocks.emplace_back(first, count);
    for (std::size_t i = 0; i < count; ++i) known.push_back(from[first + i]);
  }
  void keep_entity(const Nexus& nx, Vertex& v) {
    if (!is_known(v.h1_dofs)) return;
    keep(nx.known, v.h1_dofs);
    keep(v.values);
  }
  template <class Entity>
  void keep_entity(const Nexus& nx, Entity& e) {
    if (!is_known(e.h1_dofs)) return;
    keep(nx.known, e.h1_dofs);
    keep(nx.known, e.ned_dofs);
    keep(e.values);
    keep(e.outer_values);
  }
  // Puts everything back; nothing here allocates or throws.
  void restore(Nexus& nx) noexcept {
    std::size_t next = 0;
    for (const auto& [first, count] : blocks)
      for (std::size_t i = 0; i < count; ++i) nx.known[first + i] = known[next++];
    for (auto& [where, old] : matrices) *where = std::move(old);
  }
};

// The first occurrence of every key, in list order.
template <class K, class Set>
std::vector<K> first_occurrences(const std::vector<K>& list, Set& seen) {
  std::vector<K> out;
  out.reserve(list.size());
  for (const K& k : list)
    if (seen.insert(k).second) out.push_back(k);
  return out;
}

}  // namespace

void embed_bcond(Nexus& nx, const std::vector<std::int32_t>& vers,
                 const std::vector<EdgeKey>& edges, const std::vector<FaceKey>& faces, Arena arena,
                 std::vector<std::uint64_t> nodes) {
  if (nodes.size() != 3)
    fail("embed_bcond takes 3 output nodes (x, y, z), got " + std::to_string(nodes.size()));
  for (std::uint64_t node : nodes) check_index(node, arena.node_vals.size());
  check_operands(arena);
  const ExMat g{std::move(arena), 1, 3, std::move(nodes)};

  std::vector<std::uint64_t> numbers;
  numbers.reserve(vers.size());
  for (std::int32_t v : vers) numbers.push_back(magnitude(v));
  HashSet<std::uint64_t> seen_vertices;
  HashSet<EdgeKey> seen_edges;
  HashSet<FaceKey> seen_faces;
  const std::vector<std::uint64_t> vertex_list = first_occurrences(numbers, seen_vertices);
  const std::vector<EdgeKey> edge_list = first_occurrences(edges, seen_edges);
  const std::vector<FaceKey> face_list = first_occurrences(faces, seen_faces);
  constexpr std::array<const char*, 2> edge_names{"edge H1", "edge Nedelec"};
  constexpr std::array<const char*, 2> face_names{"face H1", "face Nedelec"};
  check_vertices(nx, vertex_list);
  check_entities(nx, nx.edge_map, edge_list, edge_names);
  check_entities(nx, nx.face_map, face_list, face_names);
  Saved saved;
  for (std::uint64_t v : vertex_list) saved.keep_entity(nx, at(nx.vertices, v));
  for (const EdgeKey& key : edge_list) saved.keep_entity(nx, map_entry(nx.edge_map, key));
  for (const FaceKey& key : face_list) saved.keep_entity(nx, map_entry(nx.face_map, key));
  try {
    embed_vertices(nx, vertex_list, g);
    embed_entities(nx, nx.edge_map, edge_list, g, edge_names);
    embed_entities(nx, nx.face_map, face_list, g, face_names);
  } catch (...) {
    saved.restore(nx);
    throw;
  }
}

}  // namespace tvx

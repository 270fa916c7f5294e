/*
 * Turns the solved model into flat plot lists. Each sampled method fixes its items first (the
 * given keys or cell numbers, or all of them), checks the total length against overflow, and
 * builds the sample parameters and point patterns once on the calling thread. A parallel loop then
 * samples each item into private lists and hands them to a shared `PlotCollector` in one `push`.
 * `take` returns the filled lists after the loop. `plot_disp` also builds index triples that rely
 * on every face block having the same layout.
 */
#include "api/plot.hpp"

#include <bit>
#include <cmath>
#include <cstddef>
#include <span>

#include "api/plot_collector.hpp"
#include "api/sample_sets.hpp"
#include "core/alloc.hpp"
#include "core/failure.hpp"
#include "elems/disp_samplers.hpp"
#include "elems/flux_samplers.hpp"
#include "parallel/pool.hpp"
#include "planar/delaunay.hpp"

namespace tvx {

namespace {

const double kNan = std::bit_cast<double>(std::uint64_t{0x7FF8000000000000});

// Copies the keys into a vector so that the parallel loop can reach item i by position. A
// non-empty set wins; an empty one gives every key of the map, in the map's order.
template <class Key, class Set, class Map>
std::vector<Key> item_keys(const Set& given, const Map& all) {
  std::vector<Key> keys;
  if (given.empty()) {
    keys.reserve(all.size());
    for (const auto& entry : all) keys.push_back(entry.first);
  } else {
    keys.assign(given.begin(), given.end());
  }
  return keys;
}

// Coordinates of a vertex plus the first three entries of its values (as many as it holds).
Point3 displaced(const Vertex& v) {
  Point3 x = v.coords;
  // Before the value refresh `values` is empty, so `held` is 0 and the vertex keeps its
  // undisplaced coordinates.
  const std::size_t held = v.values.data.size() < 3 ? v.values.data.size() : 3;
  for (std::size_t r = 0; r < held; ++r) x[r] = x[r] + v.values.data[r];
  return x;
}

template <std::size_t K>
using Lists = std::array<std::vector<double>, K>;

template <std::size_t K>
Lists<K> reserved_lists(std::uint64_t len) {
  Lists<K> lists;
  // Reserving the whole per-item length up front means the pushes below never reallocate; a failed
  // reservation throws OutOfMemory naming "the plot samples".
  for (auto& list : lists) reserve_for(list, len, "the plot samples");
  return lists;
}

template <std::size_t K>
typename PlotCollector<K>::Block block_of(const Lists<K>& lists) {
  typename PlotCollector<K>::Block block;
  // The spans only view `lists`, so the lists must outlive the `push` that reads the block; the
  // callers keep them alive for the whole loop body.
  for (std::size_t r = 0; r < K; ++r) block[r] = lists[r];
  return block;
}

template <std::size_t K>
void append_rows(Lists<K>& lists, const std::array<Dyr, K>& rows) {
  // Only the first `len` entries of each row are sampled values, which may be fewer than `data`
  // holds.
  for (std::size_t r = 0; r < K; ++r)
    lists[r].insert(lists[r].end(), rows[r].data.begin(),
                    rows[r].data.begin() + static_cast<std::ptrdiff_t>(rows[r].len));
}

template <std::size_t K>
typename PlotCollector<K>::Block block_of_rows(const std::array<Dyr, K>& rows) {
  typename PlotCollector<K>::Block block;
  for (std::size_t r = 0; r < K; ++r)
    block[r] = std::span<const double>(rows[r].data.data(), rows[r].len);
  return block;
}

// The cell numbers of a cell plot: the given set, or every cell when it is empty.
struct CellItems {
  std::vector<std::uint64_t> listed;
  std::size_t all = 0;
  std::size_t size() const { return listed.empty() ? all : listed.size(); }
  // With no listed cells, position i is itself the cell number, so no vector of all cell numbers
  // is built; with 5 cells and an empty set the items are 0, 1, 2, 3, 4.
  std::uint64_t operator[](std::size_t i) const { return listed.empty() ? i : listed[i]; }
};

CellItems cell_items(const Nexus& nx, const HashSet<std::uint64_t>& cells) {
  CellItems items;
  items.listed.assign(cells.begin(), cells.end());
  items.all = nx.cells.size();
  return items;
}

}  // namespace

std::array<std::vector<double>, 3> plot_sys(const Nexus& nx) {
  std::array<std::vector<double>, 3> xyz;
  for (auto& list : xyz) list.reserve(3 * nx.edge_map.size());
  // Each edge adds three values to each list: a[r], b[r] and the NaN that breaks the polyline.
  for (const auto& [key, edge] : nx.edge_map)
    for (int r = 0; r < 3; ++r) {
      xyz[r].push_back(edge.a[r]);
      xyz[r].push_back(edge.b[r]);
      xyz[r].push_back(kNan);
    }
  return xyz;
}

std::array<std::vector<double>, 3> plot_curves(const Nexus& nx, std::uint64_t res,
                                               const HashSet<EdgeKey>& edges) {
  const std::vector<EdgeKey> keys = item_keys<EdgeKey>(edges, nx.edge_map);
  // res - 1 curve samples, two end vertices and one separator; res 4 gives 3 + 3 = 6 values per
  // edge, and res 0 gives 3.
  const std::uint64_t per_edge = edge_param_count(res) + 3;
  // `list_len` stops with "capacity overflow" before anything is sampled.
  PlotCollector<3> collector(list_len(keys.size(), per_edge));
  const std::vector<double> t = edge_params(res);

  par::for_each(keys.size(), [&](std::size_t item) {
    const EdgeKey key = keys[item];
    // The edge is looked up before either vertex is read, so a missing key fails ahead of any
    // vertex index failure.
    const Edge& edge = map_entry(nx.edge_map, key);
    Lists<3> block = reserved_lists<3>(per_edge);
    // The end points come from the key's vertex numbers and their displacement, not from the
    // edge's stored points.
    const Point3 xi = displaced(at(nx.vertices, key[0]));
    for (std::size_t r = 0; r < 3; ++r) block[r].push_back(xi[r]);
    const DispSamples samples = sample_edge(edge, t);
    for (std::size_t r = 0; r < 3; ++r)
      block[r].insert(block[r].end(), samples[r].data.begin(), samples[r].data.end());
    const Point3 xj = displaced(at(nx.vertices, key[1]));
    for (std::size_t r = 0; r < 3; ++r) {
      block[r].push_back(xj[r]);
      block[r].push_back(kNan);
    }
    collector.push(block_of<3>(block));
  });
  return collector.take("cannot be unlocked");
}

DispPlot plot_disp(const Nexus& nx, std::uint64_t res, const HashSet<FaceKey>& faces) {
  const std::vector<FaceKey> keys = item_keys<FaceKey>(faces, nx.face_map);
  list_len(keys.size(), face_point_count(res));  // fail before building anything
  const std::vector<double> t = edge_params(res);
  const FaceSamplePoints pattern = face_sample_points(t);
  const std::uint64_t npts = pattern.points.size();
  // The triangulation indexes the pattern's points 0 .. npts - 1 and is shared by every face.
  const std::vector<Triple> tris = triangulate(pattern.points);

  std::vector<std::array<std::uint64_t, 3>> triples;
  // The triples are numbered by block position, not by face. They fit whichever face lands in
  // block b, because each block lists its npts points in the same pattern order. For res 2, npts
  // is 6, so the second block's triangles are shifted by 6.
  reserve_for(triples, list_len(keys.size(), tris.size(), sizeof(Triple)), "the plot triangles");
  for (std::uint64_t b = 0; b < keys.size(); ++b)
    for (const Triple& tri : tris)
      triples.push_back({tri[0] + b * npts, tri[1] + b * npts, tri[2] + b * npts});

  PlotCollector<4> collector(list_len(keys.size(), npts));
  par::for_each(keys.size(), [&](std::size_t item) {
    const FaceKey key = keys[item];
    Lists<4> block = reserved_lists<4>(npts);
    for (const std::int32_t v : key) {
      const Vertex& vertex = at(nx.vertices, v);
      const Point3 x = displaced(vertex);
      double sum = 0.0;
      // The length in U uses every entry of `values`, while the position uses at most three.
      for (const double u : vertex.values.data) sum = sum + u * u;
      for (std::size_t r = 0; r < 3; ++r) block[r].push_back(x[r]);
      block[3].push_back(std::sqrt(sum));
    }
    // The edge order (k0,k1), (k0,k2), (k1,k2) matches the pattern's edge rows (0, t), (t, 0), (t,
    // 1 - t).
    for (const auto& [a, b] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
      const Edge& edge = map_entry(nx.edge_map, EdgeKey{key[a], key[b]});
      append_rows(block, sample_edge(edge, t));
    }
    const Face& face = map_entry(nx.face_map, key);
    append_rows(block, plot_face_disp(face, pattern.c1, pattern.c2));
    collector.push(block_of<4>(block));
  });
  return {collector.take("cannot be unlocked!"), std::move(triples)};
}

std::array<std::vector<double>, 6> plot_flux(const Nexus& nx, std::uint64_t res,
                                             const HashSet<std::uint64_t>& cells,
                                             std::uint64_t axis) {
  // The axis is checked before any list is reserved or sampled.
  check_axis(axis);
  const CellItems items = cell_items(nx, cells);
  // Each cell adds `cell_point_count(res)` values per list; res 5 gives 4.
  PlotCollector<6> collector(list_len(items.size(), cell_point_count(res)));
  const std::vector<double> t = edge_params(res);
  const CellSamplePoints pts = cell_sample_points(t);

  par::for_each(items.size(), [&](std::size_t item) {
    // A listed cell number beyond the cells stops here with the index failure.
    const Cell& cell = at(nx.cells, items[item]);
    const FluxSamples samples = plot_flux_cell(cell, pts.c1, pts.c2, pts.c3, axis);
    // The samples stay alive until the push has copied them, because the spans point into their
    // rows.
    collector.push(block_of_rows(samples));
  });
  return collector.take("cannot be unlocked!");
}

std::array<std::vector<double>, 4> plot_dist(const Nexus& nx, std::uint64_t res,
                                             const HashSet<std::uint64_t>& cells) {
  const CellItems items = cell_items(nx, cells);
  PlotCollector<4> collector(list_len(items.size(), cell_point_count(res)));
  const std::vector<double> t = edge_params(res);
  const CellSamplePoints pts = cell_sample_points(t);

  par::for_each(items.size(), [&](std::size_t item) {
    const Cell& cell = at(nx.cells, items[item]);
    const NormSamples samples = plot_dist_cell(cell, pts.c1, pts.c2, pts.c3);
    collector.push(block_of_rows(samples));
  });
  return collector.take("cannot be unlocked!");
}

}  // namespace tvx

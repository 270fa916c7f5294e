/*
 * Builds a model from the constructor's specs. Edges, faces and cells in turn resolve their vertex
 * numbers to points and their power to a tag, failing at the first bad one. Then the vertices take
 * their coordinates, and both load maps start as `zero_loads` of 1 and 3 rows.
 */
#include "api/nexus.hpp"

#include "base/power.hpp"
#include "core/failure.hpp"

namespace tvx {
namespace {

// A 32-bit vertex number widened with its sign and compared unsigned: a negative number fails
// like one past the end.
const Point3& point_of(const std::vector<Point3>& pts, std::int32_t v) {
  // For example, -1 becomes 2^64 - 1, which is never below pts.size().
  const auto index = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  check_index(index, pts.size());
  return pts[index];
}

}  // namespace

Nexus new_nexus(std::vector<Point3> pts, const EdgeSpec& edges, const FaceSpec& faces,
                const std::vector<CellSpec>& cells) {
  Nexus nx;

  nx.edge_map.reserve(edges.size());
  for (const auto& [key, power] : edges) {
    Edge e;
    e.a = point_of(pts, key[0]);
    e.b = point_of(pts, key[1]);
    if (!is_power(power)) fail("undefined edge power!");
    e.power_tag = Power{power}.tag();
    nx.edge_map.insert_or_assign(key, std::move(e));
  }

  nx.face_map.reserve(faces.size());
  for (const auto& [key, value] : faces) {
    Face f;
    for (int k = 0; k < 3; ++k) f.corners[k] = point_of(pts, key[k]);
    // A face with a bad power fails with the same text as an edge.
    if (!is_power(value.first)) fail("undefined edge power!");
    f.power_tag = Power{value.first}.tag();
    nx.face_map.insert_or_assign(key, std::move(f));
  }

  nx.cells.reserve(cells.size());
  for (const auto& [ids, power] : cells) {
    Cell c;
    for (int k = 0; k < 4; ++k) c.corners[k] = point_of(pts, ids[k]);
    if (!is_power(power)) fail("undefined element power!");
    c.power_tag = Power{power}.tag();
    // The vertex numbers are kept for the numbering pass, which looks up the cell's edges and
    // faces by them.
    c.vertex_ids = ids;
    nx.cells.push_back(std::move(c));
  }

  nx.vertices.resize(pts.size());
  for (std::size_t v = 0; v < pts.size(); ++v) nx.vertices[v].coords = pts[v];

  nx.forces = zero_loads(1);
  nx.moments = zero_loads(3);
  return nx;
}

}  // namespace tvx

/*
 * Exposes the Nexus model to Python tests under the submodule "model". It constructs a model and
 * binds its boundary, dof, constant and load setters, and it turns vertices, edges, faces, cells,
 * constants and load maps into Python tuples, dicts and lists. Edge and face lookups by key return
 * None when the key is absent, while vertex and cell lookups by index go through tvx::at. Every
 * reported power is power_tag + 2, so a tag of 0 reads as power 2. Three free functions expose
 * dof-run merging, block-matrix construction and the per-power dof counts.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "api/loads.hpp"
#include "api/nexus.hpp"
#include "api/numbering.hpp"
#include "api/plot.hpp"
#include "base/power.hpp"
#include "core/failure.hpp"
#include "registry.hpp"

namespace {

// A range becomes the tuple (start, count).
py::tuple range_of(const tvx::DofRange& r) { return py::make_tuple(r.start, r.count); }

// Converts a fixed-size array of ranges into a list, keeping the array's order.
template <std::size_t N>
py::list ranges_of(const std::array<tvx::DofRange, N>& rs) {
  py::list out;
  for (const auto& r : rs) out.append(range_of(r));
  return out;
}

py::list runs_of(const tvx::DofRuns& runs) {
  py::list out;
  for (const auto& r : runs) out.append(range_of(r));
  return out;
}

// Looks the key up in edge_map; a missing key gives None rather than an error. The dict holds the
// reported power, the end vertices a and b, the h1 and ned ranges, and the list of end ranges.
py::object edge_of(tvx::Nexus& nx, tvx::EdgeKey key) {
  auto it = nx.edge_map.find(key);
  if (it == nx.edge_map.end()) return py::none();
  const tvx::Edge& e = it->second;
  py::dict d;
  d["power"] = e.power_tag + 2;
  d["a"] = e.a;
  d["b"] = e.b;
  d["h1"] = range_of(e.h1_dofs);
  d["ned"] = range_of(e.ned_dofs);
  d["end"] = ranges_of(e.end_dofs);
  return d;
}

// Same as edge_of over face_map: corners, h1 and ned ranges, and the per-vertex and per-edge range
// lists.
py::object face_of(tvx::Nexus& nx, tvx::FaceKey key) {
  auto it = nx.face_map.find(key);
  if (it == nx.face_map.end()) return py::none();
  const tvx::Face& f = it->second;
  py::dict d;
  d["power"] = f.power_tag + 2;
  d["corners"] = f.corners;
  d["h1"] = range_of(f.h1_dofs);
  d["ned"] = range_of(f.ned_dofs);
  d["vertex"] = ranges_of(f.vertex_dofs);
  d["edge_h1"] = ranges_of(f.edge_h1_dofs);
  d["edge_ned"] = ranges_of(f.edge_ned_dofs);
  return d;
}

// The index goes through tvx::at, so an out-of-range cell is handled by at, not by this function.
// runs lists the cell's merged dof runs in stored order.
py::dict cell_of(tvx::Nexus& nx, std::size_t c) {
  const tvx::Cell& cell = tvx::at(nx.cells, c);
  py::dict d;
  d["power"] = cell.power_tag + 2;
  d["ids"] = cell.vertex_ids;
  d["corners"] = cell.corners;
  d["runs"] = runs_of(cell.dof_runs);
  d["force_group"] = cell.force_group;
  d["moment_group"] = cell.moment_group;
  return d;
}

// Always reads exactly 9 by 9 entries through entry(r, c), row by row, into nested lists.
py::list matrix_of(const tvx::BlockMat& m) {
  py::list rows;
  for (std::size_t r = 0; r < 9; ++r) {
    py::list row;
    for (std::size_t c = 0; c < 9; ++c) row.append(m.entry(r, c));
    rows.append(row);
  }
  return rows;
}

// group -> (rows, cols, nodes, number of tape nodes)
py::dict loads_of(const tvx::LoadMap& map) {
  py::dict d;
  // The key is the group as a Python int. The tuple's last element is the arena's node count,
  // which arena_of sets.
  for (const auto& [group, load] : map)
    d[py::int_(group)] =
        py::make_tuple(load.rows, load.cols, load.nodes, load.arena.node_vals.size());
  return d;
}

// An arena of n leaf nodes, enough to tell stored loads apart.
tvx::Arena arena_of(std::size_t n) {
  tvx::Arena a;
  // node_vals and ops both get n default entries. The arena size is the only thing loads_of
  // reports about it, so a distinct n per call marks which load was stored.
  a.node_vals.resize(n);
  a.ops.resize(n);
  return a;
}

tvx_testing::Register reg("model", [](py::module_& m) {
  py::class_<tvx::Nexus>(m, "Model")
      .def(py::init([](std::vector<tvx::Point3> pts, const tvx::EdgeSpec& edges,
                       const tvx::FaceSpec& faces, const std::vector<tvx::CellSpec>& cells) {
        // pts is moved into new_nexus; the specs are passed by reference.
        return tvx::new_nexus(std::move(pts), edges, faces, cells);
      }))
      .def("set_boundary", &tvx::set_boundary)
      .def("set_dofs", &tvx::set_dofs)
      .def("tot_dofs", &tvx::tot_dofs)
      .def("plot_sys", &tvx::plot_sys)
      .def("set_consts", [](tvx::Nexus& nx, const std::vector<std::vector<double>>& c_ec,
                            const std::vector<std::vector<double>>& c_ecm,
                            double mulc) { return tvx::set_consts(nx, c_ec, c_ecm, mulc).text; })
      .def("set_force",
           [](tvx::Nexus& nx, std::int32_t group, const tvx::HashSet<std::uint64_t>& cells,
              std::size_t arena_nodes, std::vector<std::uint64_t> nodes) {
             // cells is a set of cell ids. The arena is built with arena_nodes leaves, and nodes
             // is moved in.
             tvx::set_force(nx, group, cells, arena_of(arena_nodes), std::move(nodes));
           })
      .def("set_moment",
           [](tvx::Nexus& nx, std::int32_t group, const tvx::HashSet<std::uint64_t>& cells,
              std::size_t arena_nodes, std::vector<std::uint64_t> nodes) {
             tvx::set_moment(nx, group, cells, arena_of(arena_nodes), std::move(nodes));
           })
      .def("vertex",
           [](tvx::Nexus& nx, std::size_t v) {
             // The vertex is looked up through tvx::at and returned as (coords, h1 range).
             const tvx::Vertex& vx = tvx::at(nx.vertices, v);
             return py::make_tuple(vx.coords, range_of(vx.h1_dofs));
           })
      .def("edge", &edge_of)
      .def("face", &face_of)
      .def("cell", &cell_of)
      .def("edge_keys",
           [](tvx::Nexus& nx) {
             // Keys come out in edge_map's iteration order, so tests should not rely on their
             // sequence.
             std::vector<tvx::EdgeKey> keys;
             for (const auto& kv : nx.edge_map) keys.push_back(kv.first);
             return keys;
           })
      .def("face_keys",
           [](tvx::Nexus& nx) {
             std::vector<tvx::FaceKey> keys;
             for (const auto& kv : nx.face_map) keys.push_back(kv.first);
             return keys;
           })
      .def_property_readonly("num_vertices", [](tvx::Nexus& nx) { return nx.vertices.size(); })
      .def_property_readonly("num_cells", [](tvx::Nexus& nx) { return nx.cells.size(); })
      .def_readonly("known", &tvx::Nexus::known)
      .def_readwrite("free_count", &tvx::Nexus::free_count)
      .def_readwrite("known_next", &tvx::Nexus::known_next)
      .def("consts",
           [](tvx::Nexus& nx) {
             // Returns (c_ec as 9 by 9 lists, c_ecm as 9 by 9 lists, mulc).
             return py::make_tuple(matrix_of(nx.consts.c_ec), matrix_of(nx.consts.c_ecm),
                                   nx.consts.mulc);
           })
      .def("forces", [](tvx::Nexus& nx) { return loads_of(nx.forces); })
      .def("moments", [](tvx::Nexus& nx) { return loads_of(nx.moments); })
      .def("clone_loads_intact", [](tvx::Nexus& nx) {
        // A copy of the force map holds the same entries in storage of its own.
        tvx::LoadMap copy = tvx::clone_loads(nx.forces);
        // Each group of the original must appear in the copy with equal rows, cols, nodes and
        // arena size. A non-empty nodes array must sit at a different address, which shows the
        // copy owns its storage.
        for (const auto& [group, load] : nx.forces) {
          const tvx::ExMat& c = tvx::load_of(copy, group);
          if (c.rows != load.rows || c.cols != load.cols || c.nodes != load.nodes ||
              c.arena.node_vals.size() != load.arena.node_vals.size() ||
              (!c.nodes.empty() && c.nodes.data() == load.nodes.data()))
            return false;
        }
        // The loop only visits groups of the original, so equal sizes rule out extra groups in the
        // copy.
        return copy.size() == nx.forces.size();
      });

  // Pushes the (start, count) pairs into an empty cell in the given order and returns the runs
  // push_dof_range leaves in dof_runs.
  m.def("push_runs", [](const std::vector<std::pair<std::int32_t, std::int32_t>>& blocks) {
    tvx::Cell cell;
    for (auto [s, n] : blocks) tvx::push_dof_range(cell, s, n);
    return runs_of(cell.dof_runs);
  });
  // Returns the data field of the matrix built from the given rows.
  m.def("block_mat", [](const std::vector<std::vector<double>>& rows) {
    return tvx::block_mat_from_rows(rows).data;
  });
  // The six counts for tag t, always in the order edge h1, edge ned, face h1, face ned, cell
  // outer, cell inner.
  m.def("block_counts", [](std::uint32_t t) {
    const tvx::Power p = tvx::Power::of_tag(t);
    return std::vector<std::int32_t>{p.edge_h1_dofs(),  p.edge_ned_dofs(),   p.face_h1_dofs(),
                                     p.face_ned_dofs(), p.cell_outer_dofs(), p.cell_inner_dofs()};
  });
});

}  // namespace

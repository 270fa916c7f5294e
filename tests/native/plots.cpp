// The plot samplers on records built from Python, the sample sets, the collector, and the plot
// bodies on a model whose value matrices are written directly.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "api/nexus.hpp"
#include "api/plot.hpp"
#include "api/plot_collector.hpp"
#include "api/sample_sets.hpp"
#include "base/power.hpp"
#include "core/failure.hpp"
#include "elems/disp_samplers.hpp"
#include "elems/flux_samplers.hpp"
#include "lanes.hpp"
#include "parallel/pool.hpp"
#include "registry.hpp"
#include "values.hpp"

namespace {

using tvx_testing::column;

using namespace tvx;
using Vec = std::vector<double>;

// Converts each sampled row to a Python list. A row is accepted only if it has typ 1 and its data
// holds exactly `len` values; any other row throws "row shape" rather than returning a malformed
// result.
template <std::size_t K>
py::list rows_of(const std::array<Dyr, K>& rows) {
  py::list out;
  for (const Dyr& d : rows) {
    if (d.typ != 1 || d.data.size() != d.len) throw std::runtime_error("row shape");
    out.append(d.data);
  }
  return out;
}

// The tag of power p; any other p fails with "undefined element power!" (base/power.hpp).
std::uint8_t tag_of(int p) { return tvx::checked_power(tvx_testing::power_tag_of(p)).tag(); }

// Builds a standalone record from Python arguments, outside any model. The power goes through
// `tag_of`, so a bad p fails before any sampling. The `Face` and `Cell` builders below follow the
// same pattern.
Edge edge_record(int p, const Point3& a, const Point3& b, const Vec& outer, const Vec& values) {
  Edge e;
  e.power_tag = tag_of(p);
  e.a = a;
  e.b = b;
  e.outer_values = column(outer);
  e.values = column(values);
  return e;
}

Face face_record(int p, const std::array<Point3, 3>& corners, const Vec& outer, const Vec& values) {
  Face f;
  f.power_tag = tag_of(p);
  f.corners = corners;
  f.outer_values = column(outer);
  f.values = column(values);
  return f;
}

Cell cell_record(int p, const std::array<Point3, 4>& corners, const Vec& outer, const Vec& inner) {
  Cell c;
  c.power_tag = tag_of(p);
  c.corners = corners;
  c.outer_values = column(outer);
  c.inner_values = column(inner);
  return c;
}

// Each binding either builds a record from its arguments and samples it, or works on a `Nexus`
// whose value matrices were written with the `set_*` functions.
tvx_testing::Register reg("plots", [](py::module_& m) {
  m.def("sample_edge",
        [](int p, const Point3& a, const Point3& b, const Vec& outer, const Vec& values,
           const Vec& t) { return rows_of(sample_edge(edge_record(p, a, b, outer, values), t)); });
  m.def("plot_face_disp", [](int p, const std::array<Point3, 3>& corners, const Vec& outer,
                             const Vec& values, const Vec& c1, const Vec& c2) {
    return rows_of(plot_face_disp(face_record(p, corners, outer, values), c1, c2));
  });
  // `axis` is passed through unchanged to `plot_flux_cell`.
  m.def("plot_flux_cell",
        [](int p, const std::array<Point3, 4>& corners, const Vec& outer, const Vec& inner,
           const Vec& c1, const Vec& c2, const Vec& c3, std::uint64_t axis) {
          return rows_of(plot_flux_cell(cell_record(p, corners, outer, inner), c1, c2, c3, axis));
        });
  m.def("plot_dist_cell", [](int p, const std::array<Point3, 4>& corners, const Vec& outer,
                             const Vec& inner, const Vec& c1, const Vec& c2, const Vec& c3) {
    return rows_of(plot_dist_cell(cell_record(p, corners, outer, inner), c1, c2, c3));
  });

  m.def("edge_params", &edge_params);
  // The three counts for a single resolution `res`, in the order edge parameters, face points,
  // cell points.
  m.def("point_counts", [](std::uint64_t res) {
    return py::make_tuple(edge_param_count(res), face_point_count(res), cell_point_count(res));
  });
  m.def("list_len", [](std::uint64_t a, std::uint64_t b) { return list_len(a, b); });
  m.def("face_sample_points", [](std::uint64_t res) {
    // The face points are derived from the edge parameters of the same resolution. Each `Point2`
    // is returned as an [x, y] pair, followed by `c1` and `c2`.
    const FaceSamplePoints f = face_sample_points(edge_params(res));
    std::vector<std::array<double, 2>> pts;
    for (const Point2& q : f.points) pts.push_back({q.x, q.y});
    return py::make_tuple(pts, f.c1, f.c2);
  });
  m.def("cell_sample_points", [](std::uint64_t res) {
    const CellSamplePoints c = cell_sample_points(edge_params(res));
    return py::make_tuple(c.c1, c.c2, c.c3);
  });

  // n items of `len` values each pushed from the pool; item i's block holds (i, k) in list 0 and
  // (i, -k) in list 1, k = 0 .. len - 1.
  m.def("collect", [](std::size_t n, std::size_t len) {
    // Every pool item pushes its own two-list block into this one collector concurrently, and
    // `take` then returns what was gathered.
    PlotCollector<2> collector(0);
    par::for_each(n, [&](std::size_t i) {
      std::array<Vec, 2> block;
      for (std::size_t k = 0; k < len; ++k) {
        // The factor 1000 keeps values from different items apart as long as `len` is at most
        // 1000. For example, item 2 with k = 5 gives 2005 in list 0 and -2005 in list 1.
        block[0].push_back(static_cast<double>(i * 1000 + k));
        block[1].push_back(-static_cast<double>(i * 1000 + k));
      }
      collector.push({block[0], block[1]});
    });
    return collector.take("cannot be unlocked!");
  });

  // Value matrices of the model's records, written as the value refresh lays them out.
  m.def("set_vertex_values", [](Nexus& nx, std::size_t v, const Vec& values) {
    // Looks up an existing record; none is created. The edge and face versions look up by key with
    // `at`, and the cell version by index.
    at(nx.vertices, v).values = column(values);
  });
  m.def("set_edge_values", [](Nexus& nx, const EdgeKey& key, const Vec& outer, const Vec& values) {
    Edge& e = nx.edge_map.at(key);
    e.outer_values = column(outer);
    e.values = column(values);
  });
  m.def("set_face_values", [](Nexus& nx, const FaceKey& key, const Vec& outer, const Vec& values) {
    Face& f = nx.face_map.at(key);
    f.outer_values = column(outer);
    f.values = column(values);
  });
  m.def("set_cell_values", [](Nexus& nx, std::size_t c, const Vec& outer, const Vec& inner) {
    Cell& cell = at(nx.cells, c);
    cell.outer_values = column(outer);
    cell.inner_values = column(inner);
  });

  // These plot the whole model from the value matrices already stored on its records, so the
  // `set_*` functions must be called first.
  m.def("plot_curves", &plot_curves);
  m.def("plot_disp", &plot_disp);
  m.def("plot_flux", &plot_flux);
  m.def("plot_dist", &plot_dist);
});

}  // namespace

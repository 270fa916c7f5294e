// tolvexan_testing.recovery: read access to what the value refresh writes into a tolvexan.Nexus,
// the uncondensed system of one of its cells with the model's constants and loads as they stand,
// and a way to replace its solution.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "algebra/spr.hpp"
#include "api/nexus.hpp"
#include "arrays.hpp"
#include "binding/classes.hpp"
#include "cell_builders.hpp"
#include "core/failure.hpp"
#include "elems/cell_kernels.hpp"
#include "elems/kernel_context.hpp"
#include "objects.hpp"
#include "registry.hpp"

namespace {

using tvx_testing::Arr;
using tvx_testing::model_of;
using tvx_testing::to_arr;

tvx_testing::Register reg("recovery", [](py::module_& m) {
  tvx_testing::adopt_type<tvx::py::NexusClass>(
      reinterpret_cast<PyTypeObject*>(py::module_::import("tolvexan").attr("Nexus").ptr()));

  m.def("solution", [](py::handle nx) { return model_of(nx).solution; });
  m.def("set_solution", [](py::handle nx, std::vector<double> values) {
    model_of(nx).solution = std::move(values);
  });

  // The global condensed system's residual rhs - matrix * solution, and rhs.
  m.def("residual", [](py::handle nx) {
    const tvx::Nexus& model = model_of(nx);
    std::vector<double> r(model.rhs.size());
    tvx::spr_mul_vec(model.matrix, model.solution, r);
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = model.rhs[i] - r[i];
    return py::make_tuple(r, model.rhs);
  });

  // The global system as it stands: the matrix values in storage order, and rhs.
  m.def("system", [](py::handle nx) {
    const tvx::Nexus& model = model_of(nx);
    return py::make_tuple(model.matrix.values, model.rhs);
  });

  // Every value matrix of the model: vertices in order, edges and faces by key, cells in order.
  m.def("values", [](py::handle nx) {
    const tvx::Nexus& model = model_of(nx);
    py::dict out;
    py::list vertices, cells;
    for (const tvx::Vertex& v : model.vertices) vertices.append(to_arr(v.values));
    py::dict edges, faces;
    for (const auto& [key, e] : model.edge_map)
      edges[py::make_tuple(key[0], key[1])] =
          py::make_tuple(to_arr(e.outer_values), to_arr(e.values));
    for (const auto& [key, f] : model.face_map)
      faces[py::make_tuple(key[0], key[1], key[2])] =
          py::make_tuple(to_arr(f.outer_values), to_arr(f.values));
    for (const tvx::Cell& c : model.cells)
      cells.append(py::make_tuple(to_arr(c.outer_values), to_arr(c.inner_values)));
    out["vertices"] = vertices;
    out["edges"] = edges;
    out["faces"] = faces;
    out["cells"] = cells;
    return out;
  });

  // The dof runs of cell c: (start, count) pairs.
  m.def("runs", [](py::handle nx, std::size_t c) {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (const tvx::DofRange& r : tvx::at(model_of(nx).cells, c).dof_runs)
      out.emplace_back(r.start, r.count);
    return out;
  });

  // The uncondensed system of cell c: (outer_outer, outer_inner, inner_outer, inner_inner,
  // outer_load, inner_load).
  m.def("cell_system", [](py::handle nx, std::size_t c) {
    const tvx::Nexus& model = model_of(nx);
    const tvx::Cell& cell = tvx::at(model.cells, c);
    tvx::KernelContext ctx = tvx::kernel_context(model.consts, model.forces, model.moments);
    tvx::CellBlocks b;
    tvx::CellLoads l;
    tvx_testing::cell_system_builder(cell.power_tag)(cell, b, l, ctx);
    return py::make_tuple(to_arr(b.outer_outer), to_arr(b.outer_inner), to_arr(b.inner_outer),
                          to_arr(b.inner_inner), to_arr(l.outer_load), to_arr(l.inner_load));
  });
});

}  // namespace

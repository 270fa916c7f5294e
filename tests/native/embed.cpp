// tolvexan_testing.embed: the face shape functions, the face frame, the edge and face boundary
// projections on hand-made records, and read access to the records and `known` of a
// tolvexan.Nexus after embed_bcond.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/face_shapes.hpp"
#include "base/power.hpp"
#include "base/tri_rules.hpp"
#include "binding/classes.hpp"
#include "core/failure.hpp"
#include "elems/projection_kernels.hpp"
#include "lanes.hpp"
#include "objects.hpp"
#include "registry.hpp"

namespace {

using tvx_testing::column;
using tvx_testing::copy_of;
using tvx_testing::model_of;

using U = std::uint64_t;
using Corners = std::array<tvx::Point3, 3>;

// f.template operator()<P>() for the face power P = p, through the one power dispatch
// (base/power.hpp): any other p fails with "undefined element power!".
template <class F>
decltype(auto) with_power(int p, F&& f) {
  return tvx::with_power(tvx_testing::power_tag_of(p),
                         [&](auto P) -> decltype(auto) { return f.template operator()<P>(); });
}

template <std::size_t N>
std::vector<std::vector<double>> rows_of(const std::array<tvx::PointArray<N>, 3>& a) {
  return {{a[0].begin(), a[0].end()}, {a[1].begin(), a[1].end()}, {a[2].begin(), a[2].end()}};
}

py::dict geometry(const Corners& corners) {
  const tvx::FaceGeometry g = tvx::face_geometry(corners);
  py::dict d;
  d["frame"] = g.frame;
  d["det"] = g.det;
  d["area_factor"] = g.area_factor;
  d["curl_factor"] = g.curl_factor;
  d["normal"] = g.normal;
  return d;
}

// (index, value, grad rows) of every H1 function of a face of power p, in step order.
py::list face_h1(int p, const Corners& corners) {
  return with_power(p, [&]<int P>() {
    using R = tvx::TriRule<P>;
    constexpr std::size_t N = R::n;
    const tvx::FaceGeometry g = tvx::face_geometry(corners);
    tvx::FaceH1Shapes<N> s;
    tvx::face_h1_shapes_new(s, g.frame, R::c1, R::c2, P);
    tvx::FaceH1Shape<N> item;
    tvx::TriBasisItem<N> poly;
    py::list out;
    while (tvx::face_h1_shapes_next(s, item, poly))
      out.append(py::make_tuple(item.index,
                                std::vector<double>(item.value.begin(), item.value.end()),
                                rows_of(item.grad)));
    return out;
  });
}

// (index, value rows, curl) of every Nedelec function of a face of power p, in step order. With
// `phase` >= 0 the state's phase is set to it before the first step.
py::list face_ned(int p, const Corners& corners, int phase) {
  return with_power(p, [&]<int P>() {
    using R = tvx::TriRule<P>;
    constexpr std::size_t N = R::n;
    const tvx::FaceGeometry g = tvx::face_geometry(corners);
    tvx::FaceNedShapes<N> s;
    tvx::face_ned_shapes_new(s, g.frame, g.curl_factor, R::c1, R::c2, P);
    if (phase >= 0) s.phase = static_cast<std::uint8_t>(phase);
    tvx::FaceNedShape<N> item;
    tvx::TriBasisItem<N> poly;
    py::list out;
    while (tvx::face_ned_shapes_next(s, item, poly))
      out.append(py::make_tuple(item.index, rows_of(item.value),
                                std::vector<double>(item.curl.begin(), item.curl.end())));
    return out;
  });
}

// The edge projection of power p on an edge record; returns (values, failure text or None). The
// record's values start as `old`, so a failure shows what the edge keeps.
py::tuple project_edge(int p, const tvx::Point3& a, const tvx::Point3& b,
                       std::pair<std::int32_t, std::int32_t> h1, const std::vector<double>& outer,
                       py::handle arena, const std::vector<U>& nodes,
                       const std::vector<double>& old) {
  tvx::Edge e;
  e.power_tag = static_cast<std::uint8_t>(p - 2);
  e.a = a;
  e.b = b;
  e.h1_dofs = {h1.first, h1.second};
  e.outer_values = column(outer);
  e.values = column(old);
  tvx::ExMat g{copy_of(arena), 1, 3, nodes};
  py::object text = py::none();
  try {
    tvx::with_power(e.power_tag, [&](auto P) { tvx::ProjectionKernels<P>::edge(e, g); });
  } catch (const tvx::Failure& f) {
    text = py::str(f.text());
  }
  return py::make_tuple(e.values.data, text);
}

// The face projection of power p on a face record, as project_edge above; a system that the
// factorisation refuses gives the text "refused".
py::tuple project_face(int p, const Corners& corners, std::pair<std::int32_t, std::int32_t> h1,
                       const std::vector<double>& outer, py::handle arena,
                       const std::vector<U>& nodes, const std::vector<double>& old) {
  tvx::Face f;
  f.power_tag = static_cast<std::uint8_t>(p - 2);
  f.corners = corners;
  f.h1_dofs = {h1.first, h1.second};
  f.outer_values = column(outer);
  f.values = column(old);
  tvx::ExMat g{copy_of(arena), 1, 3, nodes};
  py::object text = py::none();
  try {
    if (!tvx::with_power(f.power_tag,
                         [&](auto P) { return tvx::ProjectionKernels<P>::face(f, g); }))
      text = py::str("refused");
  } catch (const tvx::Failure& e) {
    text = py::str(e.text());
  }
  return py::make_tuple(f.values.data, text);
}

// The system of the edge (two corners) or face (three corners) projection of power p with known
// h1 dofs and outer values `outer`, on g = the three nodes of `arena`: (matrix rows, right side),
// or None where the kernel builds no system.
py::object projection_system(int p, const std::vector<tvx::Point3>& corners,
                             const std::vector<double>& outer, py::handle arena,
                             const std::vector<U>& nodes) {
  tvx::ExMat g{copy_of(arena), 1, 3, nodes};
  tvx::Dym m, r;
  const std::uint8_t tag = static_cast<std::uint8_t>(p - 2);
  bool built = false;
  if (corners.size() == 2) {
    tvx::Edge e;
    e.power_tag = tag;
    e.a = corners[0];
    e.b = corners[1];
    e.h1_dofs = {-1, 1};
    e.outer_values = column(outer);
    built = tvx::with_power(
        tag, [&](auto P) { return tvx::ProjectionKernels<P>::edge_system(e, g, m, r); });
  } else {
    tvx::Face f;
    f.power_tag = tag;
    f.corners = {tvx::at(corners, 0), tvx::at(corners, 1), tvx::at(corners, 2)};
    f.h1_dofs = {-1, 1};
    f.outer_values = column(outer);
    built = tvx::with_power(
        tag, [&](auto P) { return tvx::ProjectionKernels<P>::face_system(f, g, m, r); });
  }
  if (!built) return py::none();
  std::vector<std::vector<double>> rows(m.nrow);
  for (std::uint64_t i = 0; i < m.nrow; ++i) rows[i].assign(m.row(i), m.row(i) + m.ncol);
  return py::make_tuple(rows, r.data);
}

py::dict record(const tvx::Dym& outer, const tvx::Dym& values, tvx::DofRange h1,
                tvx::DofRange ned) {
  py::dict d;
  d["outer_values"] = outer.data;
  d["values"] = values.data;
  d["h1"] = std::make_pair(h1.start, h1.count);
  d["ned"] = std::make_pair(ned.start, ned.count);
  return d;
}

tvx_testing::Register reg("embed", [](py::module_& m) {
  auto tolvexan = py::module_::import("tolvexan");
  tvx_testing::adopt_type<tvx::py::ArenaClass>(
      reinterpret_cast<PyTypeObject*>(tolvexan.attr("Arena").ptr()));
  tvx_testing::adopt_type<tvx::py::NexusClass>(
      reinterpret_cast<PyTypeObject*>(tolvexan.attr("Nexus").ptr()));

  m.def("geometry", &geometry);
  m.def("face_h1", &face_h1);
  m.def("face_ned", &face_ned, py::arg("p"), py::arg("corners"), py::arg("phase") = -1);
  m.def("rule", [](int p) {
    return with_power(p, [&]<int P>() -> py::tuple {
      using R = tvx::TriRule<P>;
      return py::make_tuple(R::c1, R::c2, R::w, R::one_minus_c1, R::one_minus_c2);
    });
  });
  // (code, value, d/dxi1, d/dxi2) of the Bernstein polynomials of `degree` at the points of the
  // face rule of power p, as the face iterators draw them.
  m.def("tri_polys", [](int p, int degree) {
    return with_power(p, [&]<int P>() {
      using R = tvx::TriRule<P>;
      constexpr std::size_t N = R::n;
      tvx::BernsteinTri<N> it;
      tvx::bernstein_tri_new(it, R::c1, R::c2, degree);
      tvx::TriBasisItem<N> item;
      py::list out;
      while (tvx::bernstein_tri_next(it, item))
        out.append(py::make_tuple(item.code, item.value, item.grad[0], item.grad[1]));
      return out;
    });
  });
  m.def("project_edge", &project_edge, py::arg("p"), py::arg("a"), py::arg("b"), py::arg("h1"),
        py::arg("outer"), py::arg("arena"), py::arg("nodes"),
        py::arg("old") = std::vector<double>{});
  m.def("project_face", &project_face, py::arg("p"), py::arg("corners"), py::arg("h1"),
        py::arg("outer"), py::arg("arena"), py::arg("nodes"),
        py::arg("old") = std::vector<double>{});
  m.def("projection_system", &projection_system, py::arg("p"), py::arg("corners"), py::arg("outer"),
        py::arg("arena"), py::arg("nodes"));

  m.def("known", [](py::handle nx) { return model_of(nx).known; });
  m.def("vertex", [](py::handle nx, std::size_t v) {
    const tvx::Vertex& x = tvx::at(model_of(nx).vertices, v);
    return record(tvx::Dym{}, x.values, x.h1_dofs, tvx::DofRange{});
  });
  m.def("edge", [](py::handle nx, tvx::EdgeKey key) {
    const tvx::Nexus& model = model_of(nx);
    auto it = model.edge_map.find(key);
    if (it == model.edge_map.end()) throw py::key_error("no such edge");
    const tvx::Edge& e = it->second;
    return record(e.outer_values, e.values, e.h1_dofs, e.ned_dofs);
  });
  m.def("face", [](py::handle nx, tvx::FaceKey key) {
    const tvx::Nexus& model = model_of(nx);
    auto it = model.face_map.find(key);
    if (it == model.face_map.end()) throw py::key_error("no such face");
    const tvx::Face& f = it->second;
    return record(f.outer_values, f.values, f.h1_dofs, f.ned_dofs);
  });
  // Overwrites a range copy of an edge or face, to build the inconsistent numberings that
  // embed_bcond must refuse: which = "end", "vertex", "edge_h1" or "edge_ned".
  m.def("set_copy", [](py::handle nx, std::vector<std::int32_t> key, const std::string& which,
                       std::size_t i, std::int32_t start, std::int32_t count) {
    tvx::Nexus& model = model_of(nx);
    const tvx::DofRange r{start, count};
    if (key.size() == 2) {
      tvx::Edge& e = model.edge_map.at({key[0], key[1]});
      tvx::at(e.end_dofs, i) = r;
    } else {
      tvx::Face& f = model.face_map.at({key[0], key[1], key[2]});
      if (which == "vertex")
        tvx::at(f.vertex_dofs, i) = r;
      else if (which == "edge_h1")
        tvx::at(f.edge_h1_dofs, i) = r;
      else
        tvx::at(f.edge_ned_dofs, i) = r;
    }
  });
});

}  // namespace

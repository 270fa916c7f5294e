/*
 * Binds the planar Delaunay routines into the "delaunay" test module so tests can call each step
 * on its own. Points cross from Python into tvx::Point2 through pt, or through points_of when they
 * come as numpy arrays. Triangles go back as uint64 index rows. The lower-level pieces are each
 * exposed alone: orientation, expansion sums, edge legalization, triangle capacity, pseudo-angle
 * hashing and the distance sort. legalize builds its triangulation and sweep hull from arrays the
 * caller hands in, so the caller must supply a structure that is consistent.
 */
#include "planar/delaunay.hpp"

#include <vector>

#include "registry.hpp"

namespace {

using tvx::Point2;

Point2 pt(const std::array<double, 2>& p) { return {p[0], p[1]}; }

// Accepts an (n, 2) array or anything numpy turns into one (a list of pairs; an empty list).
using Coords = py::array_t<double, py::array::c_style | py::array::forcecast>;

// An array with no elements returns an empty list before the shape check, so an empty Python list
// passes. Any other input that is not (n, 2) raises ValueError.
std::vector<Point2> points_of(const Coords& a) {
  if (a.size() == 0) return {};
  if (a.ndim() != 2 || a.shape(1) != 2) throw py::value_error("points must have shape (n, 2)");
  std::vector<Point2> pts(static_cast<std::size_t>(a.shape(0)));
  auto r = a.unchecked<2>();
  for (py::ssize_t i = 0; i < a.shape(0); ++i) pts[i] = {r(i, 0), r(i, 1)};
  return pts;
}

tvx_testing::Register reg("delaunay", [](py::module_& m) {
  m.def("orient2d", [](std::array<double, 2> a, std::array<double, 2> b, std::array<double, 2> c) {
    return tvx::orient2d(pt(a), pt(b), pt(c));
  });
  // h holds cap entries and cap goes in as the bound. h is then cut to the returned length, so the
  // result holds only the terms the sum produced.
  m.def("expansion_sum", [](std::vector<double> e, std::array<double, 4> f, std::size_t cap) {
    std::vector<double> h(cap);
    const std::size_t len = tvx::expansion_sum(e.data(), e.size(), f, h.data(), cap);
    h.resize(len);
    return h;
  });
  m.def("triangulate", [](const Coords& a) {
    const std::vector<Point2> pts = points_of(a);
    const std::vector<tvx::Triple> tris = tvx::triangulate(pts);
    // One row of three point indices per triangle; empty input gives a (0, 3) array.
    py::array_t<std::uint64_t> out({static_cast<py::ssize_t>(tris.size()), py::ssize_t{3}});
    auto w = out.mutable_unchecked<2>();
    for (std::size_t k = 0; k < tris.size(); ++k)
      for (int j = 0; j < 3; ++j) w(k, j) = tris[k][j];
    return out;
  });
  // legalize on a hand-made structure; returns (result, triangles, halfedges, hull_tri)
  m.def("legalize", [](std::vector<std::uint64_t> triangles, std::vector<std::uint64_t> halfedges,
                       std::vector<std::array<double, 2>> points, std::vector<std::uint64_t> prev,
                       std::vector<std::uint64_t> hull_tri, std::uint64_t start, std::uint64_t a) {
    tvx::delaunay::PlanarTriangulation t{std::move(triangles), std::move(halfedges)};
    tvx::delaunay::SweepHull hull;
    hull.prev = std::move(prev);
    // next is zero-filled to the length of prev. Only prev, hull_tri and start come from the
    // caller.
    hull.next.assign(hull.prev.size(), 0);
    hull.hull_tri = std::move(hull_tri);
    hull.start = start;
    std::vector<Point2> pts;
    for (const auto& p : points) pts.push_back(pt(p));
    const std::uint64_t r = tvx::delaunay::legalize(t, a, pts, hull);
    // t and hull are read back after legalize, so the tuple carries the arrays as legalize left
    // them, beside its result.
    return py::make_tuple(r, t.triangles, t.halfedges, hull.hull_tri);
  });
  m.def("triangle_capacity", &tvx::delaunay::triangle_capacity);
  m.def("pseudo_angle", [](std::array<double, 2> center, std::array<double, 2> p) {
    return tvx::delaunay::pseudo_angle(pt(center), pt(p));
  });
  m.def("hash_bucket", &tvx::delaunay::hash_bucket);
  m.def("sort_dists", [](std::vector<std::pair<std::uint64_t, double>> list) {
    tvx::delaunay::sort_dists(list);
    return list;
  });
});

}  // namespace

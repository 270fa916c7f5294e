// The sample points of the plot methods, derived from a resolution `res` (unsigned 64-bit).
//
// edge_params(res): t_i = double(i) / double(res), i = 1 .. res - 1, ascending; empty for res 0
//   and 1. The curve parameters of every edge (`sample_edge`).
//
// face_sample_points(params): points (s, t) of the reference triangle s, t >= 0, s + t <= 1,
//   weights 1 - s - t, t, s on the face's corners k0, k1, k2, in this order:
//     (0, 0), (0, 1), (1, 0)            the corners k0, k1, k2;
//     (0, t_i)                          edge k0 -> k1, for each t_i of params;
//     (t_i, 0)                          edge k0 -> k2;
//     (t_i, 1 - t_i)                    edge k1 -> k2;
//     (t_i, t_j), i outer, j inner      interior, kept when the computed t_i + t_j < 0.9999999999.
//   With the interior points come their collapsed coordinates c1 = t_i, c2 = t_j / (1 - t_i)
//   (`plot_face_disp`). For params of `res` the test keeps exactly i + j < res, so there are
//   (res + 1)(res + 2)/2 points (3 for res 0), of which (res - 1)(res - 2)/2 interior.
//
// cell_sample_points(params): the collapsed coordinates of the lattice points strictly inside
//   the reference tetrahedron: for a, b, c of params (a outer, c inner), when (a + b) + c <
//   0.9999999999: c1 = a, c2 = b / (1 - a), c3 = c / ((1 - a)(1 - c2)). That is the point with
//   barycentric weights (1 - a - b - c, c, b, a) on the corners X0..X3 (`plot_flux_cell`). For
//   params of `res` there are (res - 1)(res - 2)(res - 3)/6 points (none for res <= 3).
//
// Sizes: the *_count functions give the lengths for `res` before anything is built; a length
// whose storage could not be addressed stops the call with "capacity overflow" (never a wrapped
// size), and a list that cannot be allocated throws OutOfMemory for "the plot sample points".
// `params` must be ascending (as `edge_params` gives them): the scans stop as soon as the sum
// test fails, since rounded sums only grow along an ascending scan, so the work is proportional
// to the points kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "planar/delaunay.hpp"

namespace tvx {

// a * b, or "capacity overflow" when a list of a * b entries of `bytes` each cannot be addressed.
std::uint64_t list_len(std::uint64_t a, std::uint64_t b, std::size_t bytes = sizeof(double));

std::uint64_t edge_param_count(std::uint64_t res);
std::uint64_t face_point_count(std::uint64_t res);
std::uint64_t cell_point_count(std::uint64_t res);

std::vector<double> edge_params(std::uint64_t res);

struct FaceSamplePoints {
  std::vector<Point2> points;  // (s, t), the whole pattern
  std::vector<double> c1;      // interior points only
  std::vector<double> c2;
};

FaceSamplePoints face_sample_points(std::span<const double> params);

struct CellSamplePoints {
  std::vector<double> c1;
  std::vector<double> c2;
  std::vector<double> c3;
};

CellSamplePoints cell_sample_points(std::span<const double> params);

}  // namespace tvx

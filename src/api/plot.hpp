// Plot output of the model: flat lists of floats for plotting, one list per coordinate or value.
//
// The sampled methods read the value matrices that the value refresh fills (vertex, edge, face
// and cell `values`, `outer_values`, `inner_values`) and change nothing in the model. Each runs a
// parallel loop over its items (edges, faces or cells; a given set, or every item of the model
// when the set is empty) in which every item computes its samples and then appends them as one
// contiguous block to each list (api/plot_collector.hpp). The order of the blocks is the order in
// which workers finish their items and is not fixed from call to call (with one worker it is the
// item order); the lists stay aligned. Sample points: api/sample_sets.hpp; samplers:
// elems/disp_samplers.hpp, elems/flux_samplers.hpp.
//
// NaN below is the quiet NaN 0x7FF8000000000000. The displaced position of a vertex is its
// coordinates plus the first three entries of its `values` (as many as it holds: none before the
// refresh, which gives the vertex itself).
//
// Failures (internal failures; nothing is returned and the model is unchanged):
//   - a listed edge or face key that its map does not hold under exactly that tuple (also one
//     of a face's edges (k0,k1), (k0,k2), (k1,k2)): "no entry found for key";
//   - a listed cell number beyond the cells, a face key's vertex beyond the vertices: the index
//     failure;
//   - an item whose value matrices lack a coefficient row of its power (before the refresh):
//     the index failure of the sampler, whatever `res` is;
//   - `axis` above 2: "undefined axis!";
//   - a size computed from `res` and the item count that cannot be addressed: "capacity
//     overflow"; a list that cannot be allocated throws OutOfMemory (core/alloc.hpp) naming "the
//     plot samples", "the plot sample points" or "the plot triangles".
// Within one face the checks run in the order corners, edges (each looked up and sampled in
// turn), face.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "api/nexus.hpp"

namespace tvx {

// The undeformed mesh: for every edge, in the edge map's order, its two stored end points
// followed by NaN in each of the x, y and z lists.
std::array<std::vector<double>, 3> plot_sys(const Nexus& nx);

// Displaced edges: per edge (i, j), in each of the x, y, z lists, the displaced vertex i, the
// res - 1 displaced samples of the edge's curve at `edge_params(res)` (`sample_edge`), the
// displaced vertex j, then NaN: res + 2 values per edge (3 for res 0 and 1).
std::array<std::vector<double>, 3> plot_curves(const Nexus& nx, std::uint64_t res,
                                               const HashSet<EdgeKey>& edges);

// The list of 4 lists X, Y, Z (displaced positions) and U (displacement length), and the index
// triples into them.
using DispPlot =
    std::pair<std::array<std::vector<double>, 4>, std::vector<std::array<std::uint64_t, 3>>>;

// Displaced faces: per face (k0, k1, k2) one block of npts entries in each list, entry k the image
// of point k of `face_sample_points` on that face: the three displaced corners with the length of
// their whole `values`, then `sample_edge` of the edges (k0,k1), (k0,k2), (k1,k2) at the edge
// parameters, then `plot_face_disp` at the interior points. The pattern's triangulation
// (`triangulate`, computed once) is repeated for every block b as the triples shifted by b npts,
// b = 0 .. nfaces - 1 outer, the pattern's triangles inner.
DispPlot plot_disp(const Nexus& nx, std::uint64_t res, const HashSet<FaceKey>& faces);

// Tensor-field row `axis` inside cells: lists x, y, z (undeformed sample positions), f0, f1, f2;
// per cell n = |cell_sample_points(res)| values in point order (`plot_flux_cell`), no separators.
std::array<std::vector<double>, 6> plot_flux(const Nexus& nx, std::uint64_t res,
                                             const HashSet<std::uint64_t>& cells,
                                             std::uint64_t axis);

// The Frobenius norm of the tensor field inside cells: lists x, y, z, norm (`plot_dist_cell`),
// laid out as plot_flux.
std::array<std::vector<double>, 4> plot_dist(const Nexus& nx, std::uint64_t res,
                                             const HashSet<std::uint64_t>& cells);

}  // namespace tvx

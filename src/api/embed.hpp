// Embedding of prescribed boundary values: `embed_bcond` turns a boundary displacement g, a 1 x 3
// expression of x, y, z, into the values of the known dofs of the listed vertices, edges and
// faces, written into the entities' `values` and into `known`.
//
// Only entities whose `h1_dofs` are known (start < 0, count > 0; numbered by `set_boundary`) take
// part; a listed entity whose dofs are free or not numbered is skipped whole. A face of power 2
// owns no dofs: when set_boundary marked it, its closure is checked as a known face's is, and
// nothing is written for it. What a taken entity
// receives (p its own power; row i of a known block (start, count) goes to known[-start + i]):
//   vertex  values = g at its point, 3 x 1, into its block.
//   edge    outer_values = the known values of its end vertices (its `end_dofs` copies, a then
//           b, 6 x 1); values = the edge projection (elems/projection_kernels.hpp), (6p - 3) x 1:
//           the first 3(p - 1) rows into its H1 block, the rest into its Nedelec block.
//   face    outer_values = the known values of its vertices, then of its edges' H1 blocks, then
//           of its edges' Nedelec blocks (its range copies, in key order a, b, c and (a, b),
//           (a, c), (b, c)), 18p x 1; values = the face projection (elems/projection_kernels.hpp),
//           3(p - 2)(3p - 1)/2 x 1: the first 3(p - 1)(p - 2)/2 rows into its H1 block, the rest
//           into its Nedelec block.
// Three parallel loops run one after the other (vertices, edges, faces), so every edge finds its
// end values in `known` and every face those of its vertices and edges. Each loop cuts its list
// into the chunks of `par::item_chunks`; a chunk works on its own copy of the expression and
// handles its entries in list order.
#pragma once

#include <cstdint>
#include <vector>

#include "api/nexus.hpp"
#include "tape/arena.hpp"

namespace tvx {

// The Python method embed_bcond(vers, edges, faces, arena, nodes). A vertex number v names vertex
// |v|; edges and faces are looked up under their keys exactly as given. Failures, in the order
// they are met:
//   - `nodes` not of length 3: "embed_bcond takes 3 output nodes (x, y, z), got <n>"; then a node
//     or a tape operand not below the arena's node count: the index failure.
//   - for every listed entity, in list order (vertices, edges, faces): |v| not below the vertex
//     count (index failure); an edge or face key missing from its map ("no entry found for
//     key"); for an entity that takes part, an own block that is not a known block of its size
//     inside `known`; for one that takes part or is a marked face of power 2, a gathered range
//     that is not a numbered known block inside `known`
//     ("embed_bcond: a vertex or edge of a listed entity has free dofs where known values were
//     expected: range (s, c) of face (a, b, c); ...": the closure of the prescribed boundary was
//     not given to set_boundary), or reaches beyond `known` (index failure).
//   All of these before anything is evaluated or written.
//   - per entity, in its loop: a degenerate edge or face; a face projection that the
//     factorisation refuses, which happens only on a face small in the unit of length
//     ("embed_bcond: the projection of face (a, b, c) is singular at double precision: the face
//     is small in the unit of length in use (its longest edge H is <H>), ..."). The loops
//     after a failing loop do not run, and what the loops wrote is undone: `known` and the
//     values and outer values of every listed entity are as they were before the call.
// Repeated entries (the same |v|, the same key) are embedded once, at their first place in the
// list, so no two workers ever write one record or one position of `known`.
void embed_bcond(Nexus& nx, const std::vector<std::int32_t>& vers,
                 const std::vector<EdgeKey>& edges, const std::vector<FaceKey>& faces, Arena arena,
                 std::vector<std::uint64_t> nodes);

}  // namespace tvx

// Boundary marking and dof numbering.
//
// Known (prescribed) dofs are numbered by `set_boundary`, -1, -2, ... downward from
// `known_next`; all other non-interior dofs by `set_dofs`, 0, 1, 2, ... upward from
// `free_count`; cell-interior dofs are never numbered (the cell kernels condense them). An
// entity's blocks are sized by its own power (algebra/dof_range.hpp). An entity that already has
// numbers is never renumbered. Edges and faces keep snapshots of their sub-entities' ranges,
// taken when their own block is numbered:
//   Edge.end_dofs       <- h1_dofs of vertices a, b                 (with Edge.h1_dofs)
//   Face.vertex_dofs    <- h1_dofs of vertices a, b, c              (with Face.h1_dofs)
//   Face.edge_h1_dofs   <- h1_dofs of edges (a,b), (a,c), (b,c)     (with Face.h1_dofs)
//   Face.edge_ned_dofs  <- ned_dofs of the same edges               (with Face.ned_dofs)
// A face of power 2 owns no dofs: it always reads as unnumbered and takes fresh copies at every
// visit.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "api/nexus.hpp"

namespace tvx {

// Numbers as known every listed entity that has no numbers yet: all of `vers`, then all of
// `edges`, then all of `faces`, each set in its own iteration order. Vertex numbers must index
// `vertices` (index failure); a listed edge or face missing from its map is passed over, but a
// listed face whose edge (a,b), (a,c) or (b,c) is missing stops with "no entry found for key".
// Only the listed entities are numbered, not their vertices or edges. Finally `known` is resized
// to |known_next| + 1 entries (new entries 0.0) -- also when the call stops part-way, so `known`
// always covers every known number handed out.
void set_boundary(Nexus& nx, const HashSet<std::int32_t>& vers, const HashSet<EdgeKey>& edges,
                  const HashSet<FaceKey>& faces);

// Numbers every remaining non-interior dof, cell by cell in list order, in each cell's local
// order (elems/cell.hpp), and rebuilds every cell's `dof_runs` from empty (a second call hands
// out no new numbers and gives the same runs). A cell's edge missing from the edge map stops
// with "no entry found for key" (while numbering its face blocks). A cell whose numbered blocks
// do not make up its 18p^2 - 6p + 6 rows -- a face missing from the face map at power 3 or more,
// or an edge or face whose power differs from the cell's -- stops with a message naming the cell
// and the entity; that cell's runs are left empty, so no later loop reads past its blocks.
void set_dofs(Nexus& nx);

// Appends the block (start, count) to the cell's runs: nothing when count is 0; the last run
// grows when the block continues it (start = s + n for a free run (s, n), start = s - n for a
// known one); otherwise a new run. Free and known runs never merge.
void push_dof_range(Cell& cell, std::int32_t start, std::int32_t count);

// Sum over the cells of their interior (condensed) dof counts; a parallel integer sum.
std::uint64_t count_condensed_dofs(const std::vector<Cell>& cells);

// [free_count + count_condensed_dofs(cells), known_next], the first in 64 bits.
std::array<std::int64_t, 2> tot_dofs(const Nexus& nx);

}  // namespace tvx

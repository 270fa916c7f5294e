// The value refresh after a solve (`set_vals`): the values of the free dofs (`solution`) and of
// the known dofs (`known`) copied into the value matrices of the mesh records, and every cell's
// condensed interior values recovered. The plots, error norms and energy read only these
// matrices.
//
// Four parallel loops run one after the other; each has ended before the next starts. Every
// matrix written is a column (k x 1) of the values gathered in order (elems/dof_values.hpp:
// free dof d from solution[d], known dof d from known[-d], every read checked), replacing the old
// matrix and its storage:
//   vertices  values := its h1_dofs (3 x 1 when numbered, 0 x 1 when not);
//   edges     outer_values := its two end_dofs (key vertex i, then j); values := h1_dofs then
//             ned_dofs;
//   faces     outer_values := its vertex_dofs, edge_h1_dofs, then edge_ned_dofs (each in the
//             face's key order); values := h1_dofs then ned_dofs (edges and faces by one loop
//             template over their blocks, elems/entity_blocks.hpp);
//   cells     every cell, whatever it holds: `CellKernels<P>::recover` of its power
//             (outer_values n x 1 from its dof runs; inner_values recovered at powers 4 to 10
//             with the loads and constants as they stand now, 0 x 1 at powers 2 and 3).
// Every call writes every record from the current `solution` and `known`, so the records show
// the solution of the last solve and the known values as they stand, wherever an entity's values
// came from. The values `embed_bcond` writes into an entity's record are the very doubles it
// stores in `known` (and its outer values are gathered from `known` as here), so an embedded
// entity reads back bit for bit as embedded, unless one of its vertices or edges was embedded
// again afterwards: then it shows the new values too.
//
// The edge and face loops run over the map's entries collected into a vector; every entity loop
// splits adaptively down to single records. The cell loop cuts the cells into the chunks of
// `par::item_chunks`; each chunk makes one kernel context (elems/kernel_context.hpp: its own
// copies of the force and moment maps, as evaluating a load writes its arena, and its scratch)
// for its cells, handled in list order. Each record is written by one task and each cell is
// computed by one thread in a fixed order, so a second call on an unchanged model reproduces
// every value bit for bit, whatever the worker count.
//
// Failures: a read beyond `solution` or `known` (the index failure; for instance `set_vals` on a
// numbered model before `set_solver`: the vertex loop fails with length 0), a cell whose runs do
// not name its n dofs, the failures of the recovery (a degenerate cell; "undefined group!", the
// force group looked up first; the load node checks). A refused interior block is no failure of
// its item: the loop goes on, and once it has ended the first refused cell in cell order fails
// with the text that names its cell and cause (elems/interior_refusal.hpp), the same at any
// worker count. A failing record keeps its old matrices; records that other tasks finished keep
// their new ones, and the loops after a failing loop do not run.
#pragma once

#include <span>
#include <vector>

#include "api/nexus.hpp"

namespace tvx {

// Nexus.set_vals()
void set_vals(Nexus& nx);

void set_vertex_vals(std::vector<Vertex>& vertices, std::span<const double> solution,
                     std::span<const double> known);
void set_cell_vals(std::vector<Cell>& cells, std::span<const double> solution,
                   std::span<const double> known, const Consts& consts, const LoadMap& forces,
                   const LoadMap& moments);

}  // namespace tvx

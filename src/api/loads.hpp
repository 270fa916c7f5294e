// Constants and load groups of the model.
//
// Each method stores what it is given; assembly and the value refresh read the constants and
// loads as they stand when they run. A cell's group changes only together with storing that
// group's load, so every group a cell names has an entry.
#pragma once

#include <cstdint>
#include <vector>

#include "api/nexus.hpp"
#include "core/warning.hpp"

namespace tvx {

// Replaces c_ec, c_ecm and mulc, all or nothing: both tensors are built (block_mat_from_rows,
// elems/consts.hpp) and checked before anything changes. A missing row or entry in either is the
// index failure; an entry or mulc that is not finite throws InvalidValue (core/invalid_value.hpp)
// naming the first one, of c_ec row by row, then of c_ecm, then mulc:
// "c_ec[3][4] is not finite: nan" (or inf, -inf). Either leaves all three as they were.
// The constants are stored as given; when the skew part of c_ec or c_ecm exceeds kSkewTolerance
// (`relative_skew`, elems/consts.hpp) the call returns a warning that says so and what it does
// to the results, else an empty one.
Warning set_consts(Nexus& nx, const std::vector<std::vector<double>>& c_ec,
                   const std::vector<std::vector<double>>& c_ecm, double mulc);

// Stores the 1 x 3 load (arena, nodes) under `group` of the force map, replacing what it held;
// then, unless group is 0, sets the force group of every cell whose number is in `cells`
// (numbers that are no cell's are ignored). `nodes` is stored as given.
void set_force(Nexus& nx, std::int32_t group, const HashSet<std::uint64_t>& cells, Arena arena,
               std::vector<std::uint64_t> nodes);

// The same for the 3 x 3 moment load (nodes row-major), the moment map and moment groups.
void set_moment(Nexus& nx, std::int32_t group, const HashSet<std::uint64_t>& cells, Arena arena,
                std::vector<std::uint64_t> nodes);

// A parallel loop over all cells: the cells whose numbers are in `members` take `group` in their
// group field `field` (&Cell::force_group or &Cell::moment_group).
void tag_cells(std::vector<Cell>& cells, const HashSet<std::uint64_t>& members, std::int32_t group,
               std::int32_t Cell::* field);

}  // namespace tvx

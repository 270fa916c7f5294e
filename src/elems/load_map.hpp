// Load groups: a map from a load group (32-bit signed) to a load expression. The force map holds
// 1 x 3 `ExMat`s, the moment map 3 x 3 (nodes row-major). Every cell names one force group and
// one moment group. Group 0 holds the zero load from the start; entries are only added or
// replaced, never removed, so every group a cell can name has an entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>

#include "core/hash.hpp"
#include "tape/arena.hpp"

namespace tvx {

using LoadMap = HashMap<std::int32_t, ExMat>;

// A map holding only group 0 with the zero load of `rows` x 3.
LoadMap zero_loads(std::uint64_t rows);

// A map holding the single entry (group, load).
LoadMap new_load_map(std::int32_t group, ExMat load);

// Stores `load` under `group`, releasing the load it replaces.
void insert_load(LoadMap& map, std::int32_t group, ExMat load);

// Deep copy: each entry with its own copy of the arena. Evaluating a load writes the node values
// of its arena, so every task that evaluates loads works on its own copy.
LoadMap clone_loads(const LoadMap& map);

// The load of `group`; "undefined group!" when the map has none, reported at the caller's
// position (a kernel that looks up a force group and then a moment group reports which failed).
const ExMat& load_of(const LoadMap& map, std::int32_t group,
                     std::source_location where = std::source_location::current());
ExMat& load_of(LoadMap& map, std::int32_t group,
               std::source_location where = std::source_location::current());

// The output nodes a cell kernel reads: the three of a force, and the entries of a moment's node
// list while it lasts, at most nine (a shorter moment list reads only the entries it has).
inline constexpr std::size_t force_outputs = 3;
inline std::size_t moment_outputs(const ExMat& moment) {
  return moment.nodes.size() < 9 ? moment.nodes.size() : 9;
}

// Checks, without evaluating anything, what evaluating `load` at a cell's points and reading its
// first `outputs` output nodes needs: an arena with nodes 0, 1 and 2 for x, y and z, a tape whose
// operands name its nodes (tape/arena.hpp's check_operands), and `outputs` entries in the node
// list, each naming a node of the arena. Fails with the index failure (or the tape's failure).
void check_load(const ExMat& load, std::size_t outputs);

}  // namespace tvx

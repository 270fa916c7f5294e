// Load groups: a map from a load group (32-bit signed) to a load expression. The force map holds
// 1 x 3 `ExMat`s, the moment map 3 x 3 (nodes row-major). Every cell names one force group and
// one moment group. Group 0 holds the zero load from the start; entries are only added or
// replaced, never removed, so every group a cell can name has an entry.
#pragma once

#include <cstdint>
#include <source_location>

#include "core/hash.hpp"
#include "lacc/arena.hpp"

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

}  // namespace tvx

/*
 * Builds, copies, looks up and checks the maps from load group to load expression. `clone_loads`
 * gives each entry its own arena copy, so tasks that evaluate loads do not write shared node
 * values. Both `load_of` overloads fail at the caller's position when the group is absent.
 */
#include "elems/load_map.hpp"

#include <utility>

#include "core/failure.hpp"
#include "tape/arena.hpp"

namespace tvx {

LoadMap zero_loads(std::uint64_t rows) { return new_load_map(0, zero_exmat(rows)); }

LoadMap new_load_map(std::int32_t group, ExMat load) {
  LoadMap map;
  map.emplace(group, std::move(load));
  return map;
}

void insert_load(LoadMap& map, std::int32_t group, ExMat load) {
  // insert_or_assign replaces a group's existing load, where emplace would keep the old one.
  map.insert_or_assign(group, std::move(load));
}

LoadMap clone_loads(const LoadMap& map) {
  LoadMap copy;
  copy.reserve(map.size());
  for (const auto& [group, load] : map)
    copy.emplace(group, ExMat{arena_clone(load.arena), load.rows, load.cols, load.nodes});
  return copy;
}

const ExMat& load_of(const LoadMap& map, std::int32_t group, std::source_location where) {
  auto it = map.find(group);
  if (it == map.end()) fail("undefined group!", where);
  return it->second;
}

ExMat& load_of(LoadMap& map, std::int32_t group, std::source_location where) {
  auto it = map.find(group);
  if (it == map.end()) fail("undefined group!", where);
  return it->second;
}

void check_load(const ExMat& load, std::size_t outputs) {
  const std::uint64_t count = load.arena.node_vals.size();
  // Nodes 0, 1 and 2 are where x, y and z are written.
  for (std::uint64_t k = 0; k < 3; ++k) check_index(k, count);
  check_operands(load.arena);
  // `at` also fails when the node list holds fewer than `outputs` entries.
  for (std::uint64_t k = 0; k < outputs; ++k) check_index(at(load.nodes, k), count);
}

}  // namespace tvx

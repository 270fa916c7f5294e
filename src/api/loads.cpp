#include "api/loads.hpp"

#include <utility>

#include "parallel/pool.hpp"

namespace tvx {

void set_consts(Nexus& nx, const std::vector<std::vector<double>>& c_ec,
                const std::vector<std::vector<double>>& c_ecm, double mulc) {
  BlockMat ec = block_mat_from_rows(c_ec);
  BlockMat ecm = block_mat_from_rows(c_ecm);
  nx.consts = Consts{ec, ecm, mulc};
}

namespace {

// One kind of load: its map, the rows of its expressions (3 columns) and the cells' group field.
struct LoadKind {
  LoadMap Nexus::* map;
  std::uint64_t rows;
  std::int32_t Cell::* group;
};

constexpr LoadKind force_load{&Nexus::forces, 1, &Cell::force_group};
constexpr LoadKind moment_load{&Nexus::moments, 3, &Cell::moment_group};

void set_load(Nexus& nx, const LoadKind& kind, std::int32_t group,
              const HashSet<std::uint64_t>& cells, Arena arena, std::vector<std::uint64_t> nodes) {
  insert_load(nx.*kind.map, group, ExMat{std::move(arena), kind.rows, 3, std::move(nodes)});
  if (group != 0) tag_cells(nx.cells, cells, group, kind.group);
}

}  // namespace

void set_force(Nexus& nx, std::int32_t group, const HashSet<std::uint64_t>& cells, Arena arena,
               std::vector<std::uint64_t> nodes) {
  set_load(nx, force_load, group, cells, std::move(arena), std::move(nodes));
}

void set_moment(Nexus& nx, std::int32_t group, const HashSet<std::uint64_t>& cells, Arena arena,
                std::vector<std::uint64_t> nodes) {
  set_load(nx, moment_load, group, cells, std::move(arena), std::move(nodes));
}

void tag_cells(std::vector<Cell>& cells, const HashSet<std::uint64_t>& members, std::int32_t group,
               std::int32_t Cell::* field) {
  par::for_each(cells.size(), [&](std::size_t c) {
    if (members.contains(c)) cells[c].*field = group;
  });
}

}  // namespace tvx

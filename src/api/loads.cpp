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

void set_force(Nexus& nx, std::int32_t group, const HashSet<std::uint64_t>& cells, Arena arena,
               std::vector<std::uint64_t> nodes) {
  insert_load(nx.forces, group, ExMat{std::move(arena), 1, 3, std::move(nodes)});
  if (group != 0) tag_force_cells(nx.cells, cells, group);
}

void set_moment(Nexus& nx, std::int32_t group, const HashSet<std::uint64_t>& cells, Arena arena,
                std::vector<std::uint64_t> nodes) {
  insert_load(nx.moments, group, ExMat{std::move(arena), 3, 3, std::move(nodes)});
  if (group != 0) tag_moment_cells(nx.cells, cells, group);
}

void tag_force_cells(std::vector<Cell>& cells, const HashSet<std::uint64_t>& members,
                     std::int32_t group) {
  par::for_each(cells.size(), [&](std::size_t c) {
    if (members.contains(c)) cells[c].force_group = group;
  });
}

void tag_moment_cells(std::vector<Cell>& cells, const HashSet<std::uint64_t>& members,
                      std::int32_t group) {
  par::for_each(cells.size(), [&](std::size_t c) {
    if (members.contains(c)) cells[c].moment_group = group;
  });
}

}  // namespace tvx

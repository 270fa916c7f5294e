#include "api/plot.hpp"

#include <bit>
#include <cstdint>

namespace tvx {

std::array<std::vector<double>, 3> plot_sys(const Nexus& nx) {
  const double nan = std::bit_cast<double>(std::uint64_t{0x7FF8000000000000});
  std::array<std::vector<double>, 3> xyz;
  for (auto& list : xyz) list.reserve(3 * nx.edge_map.size());
  for (const auto& [key, edge] : nx.edge_map)
    for (int r = 0; r < 3; ++r) {
      xyz[r].push_back(edge.a[r]);
      xyz[r].push_back(edge.b[r]);
      xyz[r].push_back(nan);
    }
  return xyz;
}

}  // namespace tvx

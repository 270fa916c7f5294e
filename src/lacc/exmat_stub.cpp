// Stand-ins for the expression-tape routines the model needs, until the tape itself lands.
#include <utility>

#include "lacc/arena.hpp"

namespace tvx {

Arena arena_clone(const Arena& arena) { return arena; }

ExMat zero_exmat(std::uint64_t rows) {
  ExMat m;
  for (int i = 0; i < 3; ++i) {
    m.arena.node_vals.emplace_back();
    m.arena.ops.push_back(ArenaOp{});
  }
  Dyr zero(1, 1);
  m.arena.node_vals.push_back(std::move(zero));
  m.arena.ops.push_back(ArenaOp{});
  m.rows = rows;
  m.cols = 3;
  m.nodes.assign(rows * 3, 3);
  return m;
}

}  // namespace tvx

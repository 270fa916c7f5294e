// Evaluation of expressions at the rule points of a cell.
//
// The points are the N points of the rule of the cell's power (TetRuleOf<P>), placed in the cell
// by `map_rule_points`. Each arena gets x, y, z as values only (typ 1, seed 0) and its tape is run:
// afterwards node k holds its value at rule point q at node_vals[k].data[q], in the rule's point
// order, and a caller reads the output nodes of its ExMat. Arenas with fewer than three nodes fail
// at the `set_var` of variable 1 or 2 with the index failure.
//
// `xyz` is the caller's scratch (per task, on the heap for large N); it holds the mapped points
// afterwards. A task reuses one arena copy for cell after cell: at the same N only the variables
// and the operation nodes are rewritten, and nothing is allocated.
#pragma once

#include <cstddef>

#include "base/rule_points.hpp"
#include "tape/arena.hpp"

namespace tvx {

template <std::size_t N>
inline void evaluate_at_points(Arena& arena, const PointTriple<N>& xyz) {
  for (std::uint64_t k = 0; k < 3; ++k) set_var(arena, k, VarBlock{xyz[k].data(), N, 0, 1});
  run_tape(arena);
}

// One arena (an exact solution) at the rule points of the cell.
template <int P>
inline void sample_exact(const TetCorners& corners, Arena& arena,
                         PointTriple<TetRuleOf<P>::N>& xyz) {
  map_rule_points(TetRuleOf<P>::rule(), corners, xyz);
  evaluate_at_points(arena, xyz);
}

// The force arena, then the moment arena, at the same rule points of the cell.
template <int P>
inline void sample_loads(const TetCorners& corners, Arena& force, Arena& moment,
                         PointTriple<TetRuleOf<P>::N>& xyz) {
  map_rule_points(TetRuleOf<P>::rule(), corners, xyz);
  evaluate_at_points(force, xyz);
  evaluate_at_points(moment, xyz);
}

}  // namespace tvx

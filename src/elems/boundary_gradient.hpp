// The first derivatives of a boundary expression at the points of an edge or face rule.
//
// The boundary expression is a 1 x 3 `ExMat`; entries 0, 1, 2 of its output table name the nodes
// of its components g0, g1, g2 (the table's rows and cols are not read). `boundary_gradient`
// assigns the variables x, y, z (nodes 0, 1, 2) the N points with seed rows 1, 2, 3 and 4 rows,
// runs the tape, and copies rows 1, 2, 3 (d/dx, d/dy, d/dz) of each output node into
// grad[c][0..2]; row 0 (the values) is never read. For each c in turn it fails with
//   the index failure (table length, c)          when the table has no entry c,
//   the index failure (node count, node)         when the node is not in the arena,
//   "range end index 2len out of range for slice of length L"  when the node's data cannot hold
//                                                 its first derivative row,
//   "wrong length! ..."                          when the node's row length is not N,
//   the range failure with end 3N or 4N          when the data cannot hold rows 2 or 3.
// After the variables are assigned every node has 4 rows of N points, so only the first two
// can fire for a tape whose operands are valid.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/failure.hpp"
#include "points/myr.hpp"
#include "tape/arena.hpp"

namespace tvx {

[[noreturn]] inline void fail_range_end(
    std::uint64_t end, std::uint64_t len,
    std::source_location where = std::source_location::current()) {
  fail("range end index " + std::to_string(end) + " out of range for slice of length " +
           std::to_string(len),
       where);
}

template <std::size_t N>
void boundary_gradient(ExMat& g, const PointTriple<N>& points,
                       std::array<PointTriple<N>, 3>& grad) {
  for (std::uint64_t k = 0; k < 3; ++k)
    set_var(g.arena, k, VarBlock{points[k].data(), N, k + 1, 4});
  run_tape(g.arena);
  for (std::uint64_t c = 0; c < 3; ++c) {
    const std::uint64_t node = at(g.nodes, c);
    const Dyr& d = at(g.arena.node_vals, node);
    const std::uint64_t size = d.data.size();
    if (size < 2 * d.len) fail_range_end(2 * d.len, size);
    if (d.len != N)
      fail("wrong length! output " + std::to_string(c) + " holds " + std::to_string(d.len) +
           " points where the rule has " + std::to_string(N));
    for (std::uint64_t k = 0; k < 3; ++k) {
      if (size < (k + 2) * N) fail_range_end((k + 2) * N, size);
      const double* row = d.data.data() + (k + 1) * N;
      for (std::size_t q = 0; q < N; ++q) grad[c][k][q] = row[q];
    }
  }
}

}  // namespace tvx

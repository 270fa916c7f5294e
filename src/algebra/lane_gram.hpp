// Lane sums of many pairs of arrays at once: the pair integrals of the cell kernels.
//
// lane_gram(x, nx, y, ny, n, out, ldo) sets
//     out[r * ldo + c] = lane_dot(x[r], y[c], n)      for r < nx, c < ny,
// every entry bit for bit the lane sum of algebra/lane.hpp: lane l takes the products of the
// elements k = l, l+4, ... below lane_quads(n) by fused multiply-add from +0.0, the leftover
// pair goes into lanes 0 and 1, the last element of an odd n is multiplied on its own and added
// to lane 0, and the result is l3 + (l2 + (l0 + l1)).
//
// The four lanes of one sum are the four lanes of one 4-wide accumulator, so a register tile of
// 4 x 3 entries runs twelve accumulators over the quads, each loaded quad of x[r] serving three
// columns and each quad of y[c] four rows; the tails and reductions then finish entry by entry.
// Tiles only group independent sums, so no entry's rounding depends on the tiling. Columns are
// the outer loop: the three arrays of a column tile stay in the first-level cache while every
// row streams past them.
//
// Arrays may repeat in x or y and may overlap; nothing is written but `out`. nx or ny = 0 does
// nothing; n = 0 gives +0.0. The loops run fastest on arrays that start on 32-byte boundaries
// (`LaneRows`), where no 4-wide load straddles two cache lines.
#pragma once

#include <cstddef>
#include <vector>

namespace tvx {

// Rows of n values for lane_gram: row r starts at base + r * ld, 32-byte aligned, ld = n rounded
// up to a multiple of 4 (the entries past n are padding, +0.0 after resize). Heap storage, kept
// for reuse.
struct LaneRows {
  std::size_t ld = 0;
  std::vector<double> store;
  double* base = nullptr;

  // Room for `rows` rows of n values, all +0.0.
  void resize(std::size_t rows, std::size_t n);
  double* row(std::size_t r) { return base + r * ld; }
  const double* row(std::size_t r) const { return base + r * ld; }
};

void lane_gram(const double* const* x, std::size_t nx, const double* const* y, std::size_t ny,
               std::size_t n, double* out, std::size_t ldo);

}  // namespace tvx

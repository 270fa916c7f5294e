// Dof numbering blocks.
//
// Every basis function carries three dofs (three displacement components, or the three rows of
// the tensor field). A `DofRange` is one block of dofs: start, start+1, ... when start >= 0
// (free dofs, rows of the global system); start, start-1, ... when start < 0 (known dofs, whose
// values stand at known[-d]). count 0 means not yet numbered, and start then carries no meaning.
// Within a block, component c of the k-th basis function has the number start + 3k + c (free) or
// start - 3k - c (known).
//
// The size of each block follows from its owner's power (base/power.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tvx {

struct DofRange {
  std::int32_t start = 0;
  std::int32_t count = 0;
};

// The global numbers of a cell's non-interior dofs in the cell's local order, as consecutive
// runs: reading the runs one after the other, each from its start in its own direction, gives
// the global number of local row 0, 1, 2, ... A cell has at most 24 blocks (4 vertices, 6 + 4
// H1 blocks, 6 + 4 Nedelec blocks), and merging only lowers the number of runs, so the runs are
// held inline: a cell record is one compact block for the loops that read it in parallel.
struct DofRuns {
  static constexpr std::size_t capacity = 24;
  std::array<DofRange, capacity> items{};
  std::uint32_t len = 0;

  std::size_t size() const { return len; }
  bool empty() const { return len == 0; }
  const DofRange* begin() const { return items.data(); }
  const DofRange* end() const { return items.data() + len; }
  const DofRange& operator[](std::size_t i) const { return items[i]; }
  DofRange& back() { return items[len - 1]; }
  void clear() { len = 0; }
};

}  // namespace tvx

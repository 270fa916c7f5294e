// Dof numbering blocks.
//
// Every basis function carries three dofs (three displacement components, or the three rows of
// the tensor field). A `DofRange` is one block of dofs: start, start+1, ... when start >= 0
// (free dofs, rows of the global system); start, start-1, ... when start < 0 (known dofs, whose
// values stand at known[-d]). count 0 means not yet numbered, and start then carries no meaning.
// Within a block, component c of the k-th basis function has the number start + 3k + c (free) or
// start - 3k - c (known).
//
// Block sizes by the owner's own power tag t = p - 2 (p = 2..10):
//   vertex                  3
//   edge H1                 3(t+1)      = 3(p-1)
//   edge Nedelec            3(t+2)      = 3p
//   face H1                 3t(t+1)/2   = 3(p-1)(p-2)/2
//   face Nedelec            3t(t+2)     = 3p(p-2)
//   cell, non-interior      18p^2 - 6p + 6   (all of the above over the cell's entities)
//   cell interior           (p-2)(p-3)(4p-1)/2   (condensed, never numbered)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tvx {

struct DofRange {
  std::int32_t start = 0;
  std::int32_t count = 0;
};

constexpr std::int32_t vertex_dof_count = 3;
constexpr std::int32_t edge_h1_count(std::uint32_t t) { return 3 * static_cast<std::int32_t>(t + 1); }
constexpr std::int32_t edge_ned_count(std::uint32_t t) { return 3 * static_cast<std::int32_t>(t + 2); }
constexpr std::int32_t face_h1_count(std::uint32_t t) {
  return 3 * static_cast<std::int32_t>(t * (t + 1) / 2);
}
constexpr std::int32_t face_ned_count(std::uint32_t t) {
  return 3 * static_cast<std::int32_t>(t * (t + 2));
}
constexpr std::int32_t cell_outer_count(std::uint32_t t) {
  const std::int32_t p = static_cast<std::int32_t>(t) + 2;
  return 18 * p * p - 6 * p + 6;
}
constexpr std::int32_t condensed_count(std::uint32_t t) {
  const std::int32_t p = static_cast<std::int32_t>(t) + 2;
  return (p - 2) * (p - 3) * (4 * p - 1) / 2;
}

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

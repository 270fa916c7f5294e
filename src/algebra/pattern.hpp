// The sparsity pattern of the global matrix, built in parallel from the cells' dof runs.
//
// A cell's dofs are its runs enumerated range by range: (start, count) gives start + t when
// start >= 0 (free) and start - t when start < 0 (known), t = 0 .. count-1; a range with
// count <= 0 gives nothing. Row d of the pattern (d a free dof of some cell) holds, once each,
// every free dof of every cell that holds d; known dofs are neither rows nor columns. The result
// is the Spr (algebra/spr.hpp) of these rows with all values +0.0.
//
// How: every cell registers itself with each of its free rows (a per-row slot taken atomically,
// in no fixed order), then each row gathers the free ranges of its cells, sorts them and merges
// overlapping or adjacent ones into maximal runs (rows in parallel; a row whose cell list equals
// the previous row's reuses its runs), and a prefix pass lays the rows out. The result does not
// depend on the order of registration or on the worker count.
//
// Failures (the partial result is dropped):
//   a free dof d >= n                 index failure (n, d)
//   a row 0 .. n-1 that no cell holds index failure (0, 0)
//   n > 2^31 - 1 or 2^32 cells or more, before anything is built; nnz >= 2^32 or too many runs
//                                     "sparse matrix too large!"
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "algebra/dof_range.hpp"
#include "algebra/spr.hpp"
#include "parallel/pool.hpp"

namespace tvx {

// The dof runs of cell i, for i < cell count. Called from worker threads.
using CellRuns = par::FnRef<std::span<const DofRange>(std::size_t)>;

Spr build_pattern(std::uint64_t n, std::size_t cell_count, CellRuns runs_of);

}  // namespace tvx

// Assembly of condensed cell systems into the global system of the free dofs.
//
// A cell system is the four blocks of CellBlocks and the two loads of CellLoads; after a cell
// kernel has run, `outer_outer` holds the condensed cell matrix A (c x c) and `outer_load` the
// condensed load f (c x 1), local row j being the j-th dof of the cell's runs (enumerated as in
// algebra/pattern.hpp); the other blocks are the kernel's scratch.
//
// scatter_cell adds one cell system: for each local j whose dof r is free, in local order, with
// row r locked:
//   rhs[r] = f[j] + rhs[r];
//   then for each range (R, S) of the runs in order, o its first local position:
//     R < 0 (known dofs R, R-1, ...): rhs[r] = rhs[r] - lane_dot(A[j][o .. o+S-1],
//                                                     known[-R .. -R+S-1]);
//     R >= 0 (free dofs R .. R+S-1): the S entries (r, R+t) of the matrix += A[j][o+t], plain
//       additions, found in the one run of row r that holds columns R .. R+S-1.
// Row r's lock is the sign of matrix.row_ptr[r]: a compare-and-swap from P to -P (acquire),
// released by storing P (release) on every path out, failures included. A worker holds one row
// lock at a time and calls nothing parallel while holding it. Rows of different cells are added
// in no fixed order, so shared entries may differ in their last bits between runs.
//
// Checks (the index failure; nothing is written out of place): A and f must hold c x c and c
// entries, every free dof must be a row, every known dof -R + t an entry of `known`, rhs must
// have a place for every row, and each free range must lie in one run of row r (a pattern built
// for other runs fails here rather than writing elsewhere). A failing cell may leave its earlier
// rows added.
#pragma once

#include <cstddef>
#include <span>

#include "algebra/dof_range.hpp"
#include "algebra/dym.hpp"
#include "algebra/spr.hpp"
#include "core/failure.hpp"
#include "parallel/pool.hpp"

namespace tvx {

struct CellBlocks {
  Dym outer_outer;
  Dym outer_inner;
  Dym inner_outer;
  Dym inner_inner;
};

struct CellLoads {
  Dym outer_load;
  Dym inner_load;
};

void scatter_cell(std::span<const DofRange> runs, const Dym& a, const Dym& f,
                  std::span<const double> known, Spr& matrix, std::span<double> rhs);

// The assembly loop. Cells are cut into the chunks of par::item_chunks(cell_count), chunks on the
// pool; each chunk makes its own context (make_chunk(): copies of the load maps, say) and one
// CellBlocks and CellLoads reused for all its cells, and for each cell i of the chunk in order
// calls fill(context, i, blocks, loads) (the cell kernel of the cell's power, which runs with no
// lock held) and then, when fill returned true, scatters the cell with runs_of(i). A cell whose
// fill returns false (it could not build its system) adds nothing, and the chunk goes on.
template <class RunsOf, class MakeChunk, class Fill>
void assemble_cells(std::size_t cell_count, RunsOf&& runs_of, MakeChunk&& make_chunk, Fill&& fill,
                    std::span<const double> known, Spr& matrix, std::span<double> rhs) {
  const par::Chunks ch = par::item_chunks(cell_count);
  par::for_each(ch.count(), [&](std::size_t c) {
    auto context = make_chunk();
    CellBlocks blocks;
    CellLoads loads;
    for (std::size_t i = ch.begin(c); i < ch.end(c); ++i)
      if (fill(context, i, blocks, loads))
        scatter_cell(runs_of(i), blocks.outer_outer, loads.outer_load, known, matrix, rhs);
  });
}

}  // namespace tvx

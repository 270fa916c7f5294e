#include "algebra/pattern.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "core/alloc.hpp"
#include "core/failure.hpp"

namespace tvx {
namespace {

constexpr std::size_t kRowBlock = 256;
constexpr const char* kPattern = "the sparsity pattern of the global matrix";
constexpr const char* kMatrix = "the global matrix";

// Calls f(d) for every free dof d of a cell, in enumeration order, as a 64-bit number.
template <class F>
void each_free_dof(std::span<const DofRange> runs, F&& f) {
  for (const DofRange& r : runs) {
    if (r.count <= 0 || r.start < 0) continue;
    const std::int64_t s = r.start;
    for (std::int64_t t = 0; t < r.count; ++t) f(s + t);
  }
}

// The merged runs of a block of consecutive rows.
struct BlockRuns {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;  // (first column, length)
  std::vector<std::uint32_t> row_runs;                        // runs per row
  std::uint64_t nnz = 0;
};

}  // namespace

Spr build_pattern(std::uint64_t n, std::size_t cell_count, CellRuns runs_of) {
  constexpr std::uint64_t kMaxRows = std::numeric_limits<std::int32_t>::max();
  if (n > kMaxRows || cell_count > std::numeric_limits<std::uint32_t>::max())
    fail("sparse matrix too large!");

  // 1. Every cell counts itself once in each of its free rows (once per occurrence).
  std::unique_ptr<std::atomic<std::uint32_t>[]> count(
      allocating(n, sizeof(std::atomic<std::uint32_t>), kPattern,
                 [&] { return new std::atomic<std::uint32_t>[n](); }));
  par::for_each(cell_count, [&](std::size_t i) {
    each_free_dof(runs_of(i), [&](std::int64_t d) {
      if (static_cast<std::uint64_t>(d) >= n) fail_index(n, static_cast<std::uint64_t>(d));
      count[d].fetch_add(1, std::memory_order_relaxed);
    });
  });

  // 2. Row d's cells will stand at cells_of[first[d] .. first[d+1]).
  std::vector<std::uint64_t> first;
  resize_for(first, n + 1, kPattern);
  first[0] = 0;
  for (std::uint64_t d = 0; d < n; ++d)
    first[d + 1] = first[d] + count[d].load(std::memory_order_relaxed);

  // 3. Register: each occurrence takes the next free slot of its row, from the top down.
  std::vector<std::uint32_t> cells_of;
  resize_for(cells_of, first[n], kPattern);
  par::for_each(cell_count, [&](std::size_t i) {
    each_free_dof(runs_of(i), [&](std::int64_t d) {
      const std::uint32_t slot = count[d].fetch_sub(1, std::memory_order_relaxed) - 1;
      cells_of[first[d] + slot] = static_cast<std::uint32_t>(i);
    });
  });
  count.reset();

  // 4. Merge each row's columns into maximal runs, blocks of rows in parallel.
  const std::size_t nblocks = (n + kRowBlock - 1) / kRowBlock;
  std::vector<BlockRuns> blocks(nblocks);
  par::for_each(nblocks, [&](std::size_t b) {
    const std::uint64_t lo = b * kRowBlock, hi = std::min<std::uint64_t>(n, lo + kRowBlock);
    BlockRuns& out = blocks[b];
    out.row_runs.resize(hi - lo);
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;  // [begin, end)
    std::size_t prev_begin = 0, prev_count = 0;                 // previous row's runs in out
    for (std::uint64_t d = lo; d < hi; ++d) {
      std::uint32_t* c0 = cells_of.data() + first[d];
      std::uint32_t* c1 = cells_of.data() + first[d + 1];
      if (c0 == c1) fail_index(0, 0);
      std::sort(c0, c1);
      if (d > lo && static_cast<std::uint64_t>(c1 - c0) == first[d] - first[d - 1] &&
          std::equal(c0, c1, cells_of.data() + first[d - 1])) {
        const std::size_t begin = out.runs.size();
        for (std::size_t t = 0; t < prev_count; ++t) {
          const auto run = out.runs[prev_begin + t];
          out.runs.push_back(run);
          out.nnz += run.second;
        }
        prev_begin = begin;
        out.row_runs[d - lo] = static_cast<std::uint32_t>(prev_count);
        continue;
      }
      ranges.clear();
      for (std::uint32_t* c = c0; c != c1; ++c) {
        if (c != c0 && *c == c[-1]) continue;
        for (const DofRange& r : runs_of(*c))
          if (r.count > 0 && r.start >= 0)
            ranges.emplace_back(r.start, r.start + std::int64_t{r.count});
      }
      std::sort(ranges.begin(), ranges.end());
      const std::size_t begin = out.runs.size();
      std::int64_t s = ranges[0].first, e = ranges[0].second;
      for (std::size_t t = 1; t < ranges.size(); ++t) {
        if (ranges[t].first <= e) {
          e = std::max(e, ranges[t].second);
        } else {
          out.runs.emplace_back(static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(e - s));
          out.nnz += static_cast<std::uint64_t>(e - s);
          s = ranges[t].first;
          e = ranges[t].second;
        }
      }
      out.runs.emplace_back(static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(e - s));
      out.nnz += static_cast<std::uint64_t>(e - s);
      prev_begin = begin;
      prev_count = out.runs.size() - begin;
      out.row_runs[d - lo] = static_cast<std::uint32_t>(prev_count);
    }
  });
  std::vector<std::uint32_t>().swap(cells_of);
  std::vector<std::uint64_t>().swap(first);

  // 5. Lay the blocks out: run and value offsets, with the limits of the 32-bit fields.
  std::vector<std::uint64_t> run_at(nblocks), nnz_at(nblocks);
  std::uint64_t total_runs = 0, nnz = 0;
  for (std::size_t b = 0; b < nblocks; ++b) {
    run_at[b] = total_runs;
    nnz_at[b] = nnz;
    total_runs += blocks[b].runs.size();
    nnz += blocks[b].nnz;
  }
  // row_ptr[n] = 1 + total_runs must be a positive 32-bit signed number; the sentinel's pos = nnz
  // a 32-bit unsigned one.
  if (total_runs + 1 > kMaxRows || nnz > std::numeric_limits<std::uint32_t>::max())
    fail("sparse matrix too large!");

  Spr m;
  m.nrows = n;
  m.ncols = n;
  resize_for(m.row_ptr, n + 1, kMatrix);
  resize_for(m.runs, total_runs + 2, kMatrix);
  m.runs.front() = Run{0, 0};
  m.runs.back() = Run{0, static_cast<std::uint32_t>(nnz)};
  m.row_ptr[n] = static_cast<std::int32_t>(total_runs + 1);
  resize_for(m.values, nnz, kMatrix);  // zeros from zeroed storage, written by nobody
  par::for_each(nblocks, [&](std::size_t b) {
    const BlockRuns& in = blocks[b];
    std::uint64_t k = run_at[b] + 1, pos = nnz_at[b], t = 0;
    const std::uint64_t lo = b * kRowBlock;
    for (std::size_t r = 0; r < in.row_runs.size(); ++r) {
      m.row_ptr[lo + r] = static_cast<std::int32_t>(k);
      for (std::uint32_t u = 0; u < in.row_runs[r]; ++u, ++t, ++k) {
        m.runs[k] = Run{in.runs[t].first, static_cast<std::uint32_t>(pos)};
        pos += in.runs[t].second;
      }
    }
  });
  return m;
}

}  // namespace tvx

#include "algebra/assembly.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "algebra/lane.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tvx {
namespace {

inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// Holds row r of a matrix under assembly: row_ptr[r] negated while held, restored on every path.
class RowLock {
 public:
  explicit RowLock(std::int32_t& slot) : ref_(slot) {
    p_ = ref_.load(std::memory_order_relaxed);
    if (p_ < 0) p_ = -p_;
    for (;;) {
      std::int32_t expected = p_;
      if (ref_.compare_exchange_weak(expected, -p_, std::memory_order_acquire,
                                     std::memory_order_relaxed))
        return;
      while (ref_.load(std::memory_order_relaxed) == -p_) spin_pause();
    }
  }
  ~RowLock() { ref_.store(p_, std::memory_order_release); }
  RowLock(const RowLock&) = delete;
  RowLock& operator=(const RowLock&) = delete;

  // |row_ptr[r]|: the row's first run.
  std::uint64_t first() const { return static_cast<std::uint64_t>(p_); }

 private:
  std::atomic_ref<std::int32_t> ref_;
  std::int32_t p_;
};

// A range of a cell's runs: first dof (free) or first position in `known` (known), length, and
// local position of its first dof.
struct LocalRange {
  std::uint64_t col;
  std::uint64_t len;
  std::uint64_t o;
};

std::uint64_t abs_entry(std::int32_t& slot) {
  const std::int32_t v = std::atomic_ref<std::int32_t>(slot).load(std::memory_order_relaxed);
  return static_cast<std::uint64_t>(v < 0 ? -static_cast<std::int64_t>(v) : v);
}

}  // namespace

void scatter_cell(std::span<const DofRange> runs, const Dym& a, const Dym& f,
                  std::span<const double> known, Spr& matrix, std::span<double> rhs) {
  // The cell's ranges with their local positions, and every check that does not depend on the
  // row, before any row is locked.
  thread_local std::vector<LocalRange> free_ranges, known_ranges, in_order;
  free_ranges.clear();
  known_ranges.clear();
  std::uint64_t local = 0;
  for (const DofRange& r : runs) {
    if (r.count <= 0) continue;
    const std::int64_t s = r.start, c = r.count;
    if (s >= 0) {
      if (static_cast<std::uint64_t>(s + c - 1) >= matrix.nrows)
        fail_index(matrix.nrows, static_cast<std::uint64_t>(s + c - 1));
      free_ranges.push_back({static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(c), local});
    } else {
      check_index(static_cast<std::uint64_t>(-s + c - 1), known.size());
      known_ranges.push_back(
          {static_cast<std::uint64_t>(-s), static_cast<std::uint64_t>(c), local});
    }
    local += static_cast<std::uint64_t>(c);
  }
  if (free_ranges.empty()) return;
  if (a.nrow < local) fail_index(a.nrow, local - 1);
  if (a.ncol < local) fail_index(a.ncol, local - 1);
  check_index((local - 1) * a.ncol + local - 1, a.data.size());
  check_index((local - 1) * f.ncol, f.data.size());
  check_index(matrix.nrows - 1, rhs.size());
  check_index(matrix.nrows, matrix.row_ptr.size());
  // Free ranges in column order sweep each row's values forward (one pass over the row, found
  // by one forward walk over its runs). Every entry then still takes its additions in the local
  // order, unless two ranges overlap (a dof repeated in the cell): then the ranges stay in local
  // order and each search starts at the row's first run.
  in_order = free_ranges;
  std::sort(free_ranges.begin(), free_ranges.end(),
            [](const LocalRange& x, const LocalRange& y) { return x.col < y.col; });
  bool forward = true;
  for (std::size_t t = 1; t < free_ranges.size(); ++t)
    if (free_ranges[t - 1].col + free_ranges[t - 1].len > free_ranges[t].col) forward = false;
  if (!forward) free_ranges = in_order;

  const Run* mruns = matrix.runs.data();
  double* values = matrix.values.data();
  for (const LocalRange& rows : in_order) {
    for (std::uint64_t u = 0; u < rows.len; ++u) {
      const std::uint64_t r = rows.col + u, j = rows.o + u;
      const double* arow = a.row(j);
      RowLock lock(matrix.row_ptr[r]);
      const std::uint64_t p = lock.first();
      const std::uint64_t q = abs_entry(matrix.row_ptr[r + 1]);
      double acc = f.data[j * f.ncol] + rhs[r];
      for (const LocalRange& kr : known_ranges)
        acc = acc - lane_dot(arow + kr.o, known.data() + kr.col, kr.len);
      rhs[r] = acc;
      if (p >= q) fail_index(0, 0);
      std::uint64_t k = p;
      for (const LocalRange& fr : free_ranges) {
        if (!forward) k = p;
        const std::uint64_t col = fr.col;
        if (mruns[k].col <= col)
          while (k + 1 < q && mruns[k + 1].col <= col) ++k;
        // The range must lie in run k: col(k) <= col and col + len <= col(k) + length(k).
        const std::uint64_t len = mruns[k + 1].pos - mruns[k].pos;
        if (col < mruns[k].col)
          fail_index(len, static_cast<std::uint64_t>(static_cast<std::int64_t>(col) -
                                                     static_cast<std::int64_t>(mruns[k].col)));
        const std::uint64_t off = col - mruns[k].col;
        if (off + fr.len > len) fail_index(len, off + fr.len - 1);
        double* v = values + mruns[k].pos + off;
        const double* av = arow + fr.o;
        for (std::uint64_t t = 0; t < fr.len; ++t) v[t] = v[t] + av[t];
      }
    }
  }
}

}  // namespace tvx

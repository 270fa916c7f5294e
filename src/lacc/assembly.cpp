/*
 * Adds one cell's dense block and load column into a shared sparse matrix and right-hand side
 * while other threads do the same for other cells. Each row is held by a spin lock that negates
 * its row_ptr entry, so row_ptr serves as both lock word and run start, and readers of a
 * neighbouring row take the absolute value. Runs with a negative start name known values: their
 * block columns are moved into the right-hand side instead of the matrix.
 */
#include "lacc/assembly.hpp"

#include <atomic>
#include <cstdint>

#include "lacc/lane.hpp"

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
  // Takes the absolute value of the slot as the unlocked value and tries to swap it for its
  // negation. After a failed exchange it spins while another holder keeps the slot negated, then
  // retries.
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
  // The release store pairs with the acquire exchange in the constructor, so the next holder sees
  // this holder's writes to the row's values and rhs entry.
  ~RowLock() { ref_.store(p_, std::memory_order_release); }
  RowLock(const RowLock&) = delete;
  RowLock& operator=(const RowLock&) = delete;

  // |row_ptr[r]|: the row's first run.
  std::uint64_t first() const { return static_cast<std::uint64_t>(p_); }

 private:
  std::atomic_ref<std::int32_t> ref_;
  std::int32_t p_;
};

// row_ptr[r + 1] may be negated by a thread holding row r + 1, so its magnitude is read
// atomically.
std::uint64_t abs_entry(std::int32_t& slot) {
  const std::int32_t v = std::atomic_ref<std::int32_t>(slot).load(std::memory_order_relaxed);
  return static_cast<std::uint64_t>(v < 0 ? -static_cast<std::int64_t>(v) : v);
}

}  // namespace

void scatter_cell(std::span<const DofRange> runs, const Dym& a, const Dym& f,
                  std::span<const double> known, Spr& matrix, std::span<double> rhs) {
  // Everything that does not depend on the row is checked before any row is locked.
  std::uint64_t local = 0;
  for (const DofRange& r : runs) {
    if (r.count <= 0) continue;
    // A negative start s names known values beginning at index -s: start -2 with count 3 reads
    // known[2] to known[4].
    const std::int64_t s = r.start, c = r.count;
    if (s >= 0) {
      if (static_cast<std::uint64_t>(s + c - 1) >= matrix.nrows)
        fail_index(matrix.nrows, static_cast<std::uint64_t>(s + c - 1));
    } else {
      check_index(static_cast<std::uint64_t>(-s + c - 1), known.size());
    }
    local += static_cast<std::uint64_t>(c);
  }
  if (local == 0) return;
  if (a.nrow < local) fail_index(a.nrow, local - 1);
  if (a.ncol < local) fail_index(a.ncol, local - 1);
  check_index((local - 1) * a.ncol + local - 1, a.data.size());
  check_index((local - 1) * f.ncol, f.data.size());
  if (matrix.nrows > 0) {
    check_index(matrix.nrows - 1, rhs.size());
    check_index(matrix.nrows, matrix.row_ptr.size());
  }

  const Run* mruns = matrix.runs.data();
  double* values = matrix.values.data();
  std::uint64_t j = 0;
  for (const DofRange& rj : runs) {
    if (rj.count <= 0) continue;
    if (rj.start < 0) {
      j += static_cast<std::uint64_t>(rj.count);
      continue;
    }
    for (std::int64_t u = 0; u < rj.count; ++u, ++j) {
      const std::uint64_t r = static_cast<std::uint64_t>(rj.start + u);
      const double* arow = a.row(j);
      RowLock lock(matrix.row_ptr[r]);
      const std::uint64_t p = lock.first();
      const std::uint64_t q = abs_entry(matrix.row_ptr[r + 1]);
      // The row's sum starts from the cell's load entry plus the rhs entry already there. Each
      // known run then subtracts the dot product of its block columns with the known values.
      double acc = f.data[j * f.ncol] + rhs[r];
      std::uint64_t o = 0;
      for (const DofRange& rr : runs) {
        if (rr.count <= 0) continue;
        const std::uint64_t s = static_cast<std::uint64_t>(rr.count);
        if (rr.start < 0) {
          acc = acc - lane_dot(arow + o, known.data() - static_cast<std::int64_t>(rr.start), s);
        } else {
          const std::uint64_t col = static_cast<std::uint64_t>(rr.start);
          std::uint64_t k = p;
          // Advances from the row's first run to the last run whose first column is at or before
          // col. This DofRange's columns must then fit inside that one run.
          if (p < q && mruns[k].col <= col)
            while (k + 1 < q && mruns[k + 1].col <= col) ++k;
          // The range must lie in run k: col(k) <= col and col + s <= col(k) + length(k).
          if (p >= q) fail_index(0, 0);
          const std::uint64_t len = mruns[k + 1].pos - mruns[k].pos;
          if (col < mruns[k].col)
            fail_index(len, static_cast<std::uint64_t>(static_cast<std::int64_t>(col) -
                                                       static_cast<std::int64_t>(mruns[k].col)));
          const std::uint64_t off = col - mruns[k].col;
          if (off + s > len) fail_index(len, off + s - 1);
          double* v = values + mruns[k].pos + off;
          const double* av = arow + o;
          for (std::uint64_t t = 0; t < s; ++t) v[t] = v[t] + av[t];
        }
        o += s;
      }
      rhs[r] = acc;
    }
  }
}

}  // namespace tvx

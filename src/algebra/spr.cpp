/*
 * Holds the zeroed allocation behind the matrix's value and run arrays, and the two row-parallel
 * passes over a run-compressed matrix: the product with a vector and the inverted diagonal. Both
 * passes split rows into fixed blocks and compute each row alone, reading run lengths from the
 * next run's pos.
 */
#include "algebra/spr.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "algebra/lane.hpp"
#include "core/failure.hpp"
#include "parallel/pool.hpp"

namespace tvx {
namespace {

// Rows per task of the row loops: enough work per task to hide the scheduling cost.
constexpr std::size_t kRowBlock = 64;

// Calls body(lo, hi) once per block of kRowBlock rows, blocks in parallel; n = 130 gives [0, 64),
// [64, 128), [128, 130).
template <class F>
void each_row_block(std::size_t n, F&& body) {
  const std::size_t blocks = (n + kRowBlock - 1) / kRowBlock;
  par::for_each(blocks, [&](std::size_t b) {
    const std::size_t lo = b * kRowBlock;
    body(lo, std::min(n, lo + kRowBlock));
  });
}

// The row loops read first_run(i + 1) up to i = rows, so index rows is checked against row_ptr's
// size as well as against nrows.
void check_rows(const Spr& a, std::size_t rows) {
  if (rows > a.nrows) fail_index(a.nrows, rows - 1);
  if (rows > 0) check_index(rows, a.row_ptr.size());
}

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

void* zeroed_allocate(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
#ifdef __linux__
  if (bytes >= kLargeBlock) {
    // Over-maps by one huge page so that a 2 MiB aligned start with `rounded` bytes after it
    // always exists; 33 MiB rounds to 34 MiB, mapping 36 MiB.
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* raw = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    // Keep the 2 MiB aligned part; give the rest back.
    char* base = static_cast<char*>(raw);
    char* p = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(base) + kHugePage - 1) /
                                      kHugePage * kHugePage);
    if (p > base) munmap(base, static_cast<std::size_t>(p - base));
    const std::size_t tail = static_cast<std::size_t>(base + rounded + kHugePage - (p + rounded));
    if (tail > 0) munmap(p + rounded, tail);
    madvise(p, rounded, MADV_HUGEPAGE);
    return p;
  }
#endif
  void* p = std::calloc(bytes, 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void zeroed_deallocate(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes == 0) bytes = 1;
#ifdef __linux__
  if (bytes >= kLargeBlock) {
    // The length is rounded exactly as in zeroed_allocate, so the unmapped range is the aligned
    // part that was kept.
    munmap(p, (bytes + kHugePage - 1) / kHugePage * kHugePage);
    return;
  }
#endif
  std::free(p);
}

void spr_mul_vec(const Spr& a, std::span<const double> x, std::span<double> y) {
  const std::size_t n = y.size();
  check_rows(a, n);
  if (a.ncols > 0) check_index(a.ncols - 1, x.size());
  const double* vals = a.values.data();
  const Run* runs = a.runs.data();
  const double* xp = x.data();
  each_row_block(n, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      const std::size_t k0 = a.first_run(i), k1 = a.first_run(i + 1);
      double sum = 0.0;
      for (std::size_t k = k0; k < k1; ++k) {
        const std::size_t p = runs[k].pos;
        // The run's length comes from runs[k + 1].pos, which for a row's last run is the next
        // row's first run or the sentinel.
        sum = sum + lane_dot(vals + p, xp + runs[k].col, runs[k + 1].pos - p);
      }
      y[i] = sum;
    }
  });
}

void inv_diag(const Spr& a, std::span<double> d) {
  const std::size_t n = a.nrows;
  if (n > 0) check_index(n - 1, d.size());
  check_rows(a, n);
  each_row_block(n, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      const std::size_t k1 = a.first_run(i + 1);
      std::size_t k = a.first_run(i);
      while (k + 1 < k1 && a.runs[k + 1].col <= i) ++k;
      double v = 0.0;
      if (k < k1) {
        const Run& r = a.runs[k];
        const std::size_t len = a.runs[k + 1].pos - r.pos;
        if (r.col <= i && i < r.col + len) v = a.values[r.pos + (i - r.col)];
      }
      d[i] = 1.0 / v;
    }
  });
}

}  // namespace tvx

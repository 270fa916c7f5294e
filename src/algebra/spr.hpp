// The global sparse matrix of the free dofs, in run-compressed rows.
//
// Each row stores its nonzero columns as maximal runs of consecutive column numbers; the values of
// all runs lie contiguously in `values`, run after run, rows in increasing order.
//
//   runs[0]            placeholder (0, 0), belongs to no row, so every row_ptr entry is >= 1
//   runs[k]            (col, pos): first column of run k and index of its first value
//   row i              owns runs k in [|row_ptr[i]|, |row_ptr[i+1]|)
//   runs[row_ptr[n]]   sentinel (0, nnz), belongs to no row
//   length of run k    pos(k+1) - pos(k) (the next run is the next row's first or the sentinel)
//   entry (i, c)       exists iff col(k) <= c < col(k) + length(k) for a run k of row i, and
//                      stands at values[pos(k) + c - col(k)]
//
// Within a row the runs have increasing columns, are maximal (a gap of at least one column
// between runs) and there is at least one; every row holds its diagonal. Readers take row_ptr
// entries by absolute value: while the matrix is assembled a row is locked by negating its entry
// (algebra/assembly.hpp). Limits: n <= 2^31 - 1, fewer than 2^31 - 1 runs, nnz < 2^32.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace tvx {

// Zeroed storage (calloc semantics) for large arrays: blocks of at least kLargeBlock bytes are
// mapped from the system, 2 MiB aligned and, on Linux, marked for transparent huge pages; their
// pages arrive as zeros when first touched, so no thread writes the zeros and the first writers
// (the workers of the assembly) fault the pages in parallel, with few TLB misses later in the
// sparse product.
inline constexpr std::size_t kLargeBlock = std::size_t{32} << 20;
void* zeroed_allocate(std::size_t bytes);
void zeroed_deallocate(void* p, std::size_t bytes) noexcept;

// An allocator of zeroed storage whose value-initialisation writes nothing, for trivially copyable
// types whose default state is all zero bytes (double, Run): elements that `resize` adds to a
// vector that never held more are zero without a pass over them.
template <class T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(zeroed_allocate(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { zeroed_deallocate(p, n * sizeof(T)); }
  template <class U>
  void construct(U*) noexcept {
    static_assert(std::is_trivially_copyable_v<U>);
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  template <class U>
  bool operator==(const ZeroedAllocator<U>&) const noexcept {
    return true;
  }
};

struct Run {
  std::uint32_t col = 0;
  std::uint32_t pos = 0;
};

// The value and run arrays of a sparse matrix.
using SprValues = std::vector<double, ZeroedAllocator<double>>;
using SprRuns = std::vector<Run, ZeroedAllocator<Run>>;

struct Spr {
  SprValues values;
  std::vector<std::int32_t> row_ptr;
  SprRuns runs;
  std::uint64_t nrows = 0;
  std::uint64_t ncols = 0;

  std::size_t nnz() const { return values.size(); }
  // The runs of row i: [first_run(i), first_run(i + 1)). Not for rows that may be locked.
  std::size_t first_run(std::size_t i) const {
    return static_cast<std::size_t>(std::abs(row_ptr[i]));
  }
};

// y[i] = row i of A times x for every i < y.size(): a row sum starts at 0.0 and adds, run by run
// in order, lane_dot(values of the run, x[col .. col + length - 1]). Rows in parallel; each row
// is computed alone, so the result does not depend on the worker count.
// y.size() <= nrows and x.size() >= ncols (the index failure otherwise).
void spr_mul_vec(const Spr& a, std::span<const double> x, std::span<double> y);

// d[i] = 1.0 / A[i][i] for i < nrows, a diagonal entry missing from the pattern reading as 0.0
// (so giving +infinity). Rows in parallel. d.size() >= nrows.
void inv_diag(const Spr& a, std::span<double> d);

}  // namespace tvx

// The blocked product update C = C - A*B behind `sub_prod` and `cholesky_solve_rows`.
//
// Every entry is updated by one fused operation per term, terms in ascending j:
//     C[i][c] = fma(-A(i, j), B(j, c), C[i][c])   for j = 0, 1, ..., k-1,
// exactly the per-entry sequence of k row updates lane_update(row i of C, -A(i, j), row j of B)
// over an even number of columns. Blocking (register tiles of 4 x 12 entries, panels packed for
// the caches) only changes which entries are worked on together, never the order of one entry's
// terms, so the result is the same to the bit as the plain loop.
//
// A is addressed through strides, A(i, j) = a[i*rs + j*cs] (either stride may be negative, which
// lets a triangular solve run over transposed or reversed factors); B(j, c) = b[j*ldb + c] with a
// possibly negative ldb; C(i, c) = c[i*ldc + c]. Runs on the calling thread; its packing buffers
// are per thread.
#pragma once

#include <cstddef>

namespace tvx {

struct StridedView {
  const double* p = nullptr;
  std::ptrdiff_t rs = 0;
  std::ptrdiff_t cs = 0;
};

// C (m x n) = C - A (m x k) * B (k x n), all fused, terms in ascending j.
void gemm_sub(std::size_t m, std::size_t n, std::size_t k, StridedView a, const double* b,
              std::ptrdiff_t ldb, double* c, std::size_t ldc);

}  // namespace tvx

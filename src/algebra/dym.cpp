#include "algebra/dym.hpp"

#include <algorithm>
#include <cmath>

#include "algebra/gemm.hpp"
#include "algebra/lane.hpp"
#include "core/failure.hpp"

namespace tvx {
namespace {

// The storage of m must hold `rows` rows of `cols` entries at row stride `stride`.
void check_storage(const Dym& m, std::uint64_t rows, std::uint64_t cols, std::uint64_t stride) {
  if (rows == 0 || cols == 0) return;
  check_index((rows - 1) * stride + cols - 1, m.data.size());
}

// Lanes of the lane sums of the 4 x 3 row pairs (ri[a], rj[b]) over elements 0 .. n4-1.
void tile_dots_4x3(const double* const (&ri)[4], const double* const (&rj)[3], std::size_t n4,
                   Vec4 (&acc)[4][3]) {
  Vec4 a00 = Vec4::zero(), a01 = a00, a02 = a00, a10 = a00, a11 = a00, a12 = a00;
  Vec4 a20 = a00, a21 = a00, a22 = a00, a30 = a00, a31 = a00, a32 = a00;
  for (std::size_t k = 0; k < n4; k += 4) {
    const Vec4 y0 = Vec4::load(rj[0] + k), y1 = Vec4::load(rj[1] + k), y2 = Vec4::load(rj[2] + k);
    Vec4 x = Vec4::load(ri[0] + k);
    a00 = fmadd(x, y0, a00), a01 = fmadd(x, y1, a01), a02 = fmadd(x, y2, a02);
    x = Vec4::load(ri[1] + k);
    a10 = fmadd(x, y0, a10), a11 = fmadd(x, y1, a11), a12 = fmadd(x, y2, a12);
    x = Vec4::load(ri[2] + k);
    a20 = fmadd(x, y0, a20), a21 = fmadd(x, y1, a21), a22 = fmadd(x, y2, a22);
    x = Vec4::load(ri[3] + k);
    a30 = fmadd(x, y0, a30), a31 = fmadd(x, y1, a31), a32 = fmadd(x, y2, a32);
  }
  acc[0][0] = a00, acc[0][1] = a01, acc[0][2] = a02;
  acc[1][0] = a10, acc[1][1] = a11, acc[1][2] = a12;
  acc[2][0] = a20, acc[2][1] = a21, acc[2][2] = a22;
  acc[3][0] = a30, acc[3][1] = a31, acc[3][2] = a32;
}

// Lanes of the lane sums of the pairs (r[a], r[b]), b <= a < 4, over elements 0 .. n4-1.
void tile_dots_lower4(const double* const (&r)[4], std::size_t n4, Vec4 (&acc)[4][4]) {
  Vec4 a00 = Vec4::zero(), a10 = a00, a11 = a00, a20 = a00, a21 = a00, a22 = a00;
  Vec4 a30 = a00, a31 = a00, a32 = a00, a33 = a00;
  for (std::size_t k = 0; k < n4; k += 4) {
    const Vec4 x0 = Vec4::load(r[0] + k), x1 = Vec4::load(r[1] + k);
    const Vec4 x2 = Vec4::load(r[2] + k), x3 = Vec4::load(r[3] + k);
    a00 = fmadd(x0, x0, a00);
    a10 = fmadd(x1, x0, a10), a11 = fmadd(x1, x1, a11);
    a20 = fmadd(x2, x0, a20), a21 = fmadd(x2, x1, a21), a22 = fmadd(x2, x2, a22);
    a30 = fmadd(x3, x0, a30), a31 = fmadd(x3, x1, a31), a32 = fmadd(x3, x2, a32);
    a33 = fmadd(x3, x3, a33);
  }
  acc[0][0] = a00;
  acc[1][0] = a10, acc[1][1] = a11;
  acc[2][0] = a20, acc[2][1] = a21, acc[2][2] = a22;
  acc[3][0] = a30, acc[3][1] = a31, acc[3][2] = a32, acc[3][3] = a33;
}

// Rows below this many are solved by row updates; larger ranges split in two around a product.
constexpr std::size_t kSolveLeaf = 16;

void scale_row(double* row, double s, std::size_t n) {
  const Vec4 vs = Vec4::splat(s);
  std::size_t c = 0;
  for (; c + 4 <= n; c += 4) mul(Vec4::load(row + c), vs).store(row + c);
  for (; c < n; ++c) row[c] = row[c] * s;
}

// Forward sweep over rows [i0, i1) of B (q columns, all fused), whose terms from rows < i0 are in.
void forward_rows(const double* l, std::size_t ldl, double* b, std::size_t ldb, std::size_t q,
                  std::size_t i0, std::size_t i1) {
  if (i1 - i0 <= kSolveLeaf) {
    for (std::size_t i = i0; i < i1; ++i) {
      double* bi = b + i * ldb;
      const double* li = l + i * ldl;
      for (std::size_t j = i0; j < i; ++j) fused_update(bi, -li[j], b + j * ldb, q);
      scale_row(bi, 1.0 / li[i], q);
    }
    return;
  }
  const std::size_t mid = i0 + (i1 - i0) / 2;
  forward_rows(l, ldl, b, ldb, q, i0, mid);
  gemm_sub(i1 - mid, q, mid - i0,
           StridedView{l + mid * ldl + i0, static_cast<std::ptrdiff_t>(ldl), 1}, b + i0 * ldb,
           static_cast<std::ptrdiff_t>(ldb), b + mid * ldb, ldb);
  forward_rows(l, ldl, b, ldb, q, mid, i1);
}

// Backward sweep over rows [j0, j1) of B, whose terms from rows >= j1 are in. Row j takes the
// terms of rows k = n-1 down to j+1 in that order, then its scaling.
void backward_rows(const double* l, std::size_t ldl, double* b, std::size_t ldb, std::size_t q,
                   std::size_t j0, std::size_t j1) {
  if (j1 - j0 <= kSolveLeaf) {
    for (std::size_t k = j1; k-- > j0;) {
      double* bk = b + k * ldb;
      const double* lk = l + k * ldl;
      scale_row(bk, 1.0 / lk[k], q);
      for (std::size_t j = j0; j < k; ++j) fused_update(b + j * ldb, -lk[j], bk, q);
    }
    return;
  }
  const std::size_t mid = j0 + (j1 - j0) / 2;
  backward_rows(l, ldl, b, ldb, q, mid, j1);
  // Rows [j0, mid) minus L[k][j] * row k for k = j1-1 down to mid: term t is row k = j1-1-t.
  const std::ptrdiff_t sl = static_cast<std::ptrdiff_t>(ldl);
  const std::ptrdiff_t sb = static_cast<std::ptrdiff_t>(ldb);
  gemm_sub(mid - j0, q, j1 - mid, StridedView{l + (j1 - 1) * ldl + j0, 1, -sl}, b + (j1 - 1) * ldb,
           -sb, b + j0 * ldb, ldb);
  backward_rows(l, ldl, b, ldb, q, j0, mid);
}

}  // namespace

void sub_prod(Dym& c, const Dym& a, const Dym& b) {
  const std::uint64_t m = c.nrow, q = c.ncol, k = a.ncol;
  if (m == 0) return;
  check_storage(c, m, q, q);
  check_storage(a, m, k, a.ncol);
  if (b.ncol == 1) {
    check_storage(b, k, 1, 1);
    if (q == 0) return;
    check_storage(c, m, 1, q);
    for (std::uint64_t i = 0; i < m; ++i)
      c.data[i * q] = c.data[i * q] - lane_dot(a.row(i), b.data.data(), k);
    return;
  }
  check_storage(b, k, q, b.ncol);
  const std::uint64_t fused = q & ~std::uint64_t{1};
  gemm_sub(m, fused, k, StridedView{a.data.data(), static_cast<std::ptrdiff_t>(a.ncol), 1},
           b.data.data(), static_cast<std::ptrdiff_t>(b.ncol), c.data.data(), q);
  if (q & 1) {
    const std::uint64_t last = q - 1;
    for (std::uint64_t i = 0; i < m; ++i) {
      double v = c.data[i * q + last];
      const double* ai = a.row(i);
      for (std::uint64_t j = 0; j < k; ++j) v = v + -ai[j] * b.data[j * b.ncol + last];
      c.data[i * q + last] = v;
    }
  }
}

void cholesky(Dym& a, const char* not_positive) {
  if (!cholesky_factor(a)) fail(not_positive);
}

bool cholesky_factor(Dym& a, double floor) {
  const std::size_t n = a.nrow, ld = a.ncol;
  if (n == 0) return true;
  check_storage(a, n, n, ld);
  double* base = a.data.data();
  auto row = [&](std::size_t i) { return base + i * ld; };
  // Row blocks of four. The entries of a block left of the block's first column depend only on
  // finished rows, so they are computed in tiles of 4 x 3 lane sums sharing their loads; each lane
  // sum's last few elements (which use entries of the same row computed just before) are then
  // finished one pair at a time, in the row's column order.
  for (std::size_t i0 = 0; i0 < n; i0 += 4) {
    const std::size_t mr = std::min<std::size_t>(4, n - i0);
    const double* ri[4];
    for (std::size_t r = 0; r < 4; ++r) ri[r] = row(i0 + std::min(r, mr - 1));
    for (std::size_t j0 = 0; j0 < i0; j0 += 3) {
      const std::size_t nr = std::min<std::size_t>(3, i0 - j0);
      const double* rj[3];
      for (std::size_t t = 0; t < 3; ++t) rj[t] = row(j0 + std::min(t, nr - 1));
      const std::size_t n4 = j0 & ~std::size_t{3};
      Vec4 acc[4][3];
      tile_dots_4x3(ri, rj, n4, acc);
      for (std::size_t t = 0; t < nr; ++t) {
        const std::size_t j = j0 + t;
        const double* lj = row(j);
        for (std::size_t r = 0; r < mr; ++r) {
          double* li = row(i0 + r);
          LaneSum s(acc[r][t]);
          s.finish(li, lj, n4, j);
          li[j] = (li[j] - s.total()) / lj[j];
        }
      }
    }
    Vec4 acc[4][4];
    tile_dots_lower4(ri, i0, acc);
    for (std::size_t r = 0; r < mr; ++r) {
      const std::size_t i = i0 + r;
      double* li = row(i);
      for (std::size_t t = 0; t < r; ++t) {
        const std::size_t j = i0 + t;
        const double* lj = row(j);
        LaneSum s(acc[r][t]);
        s.finish(li, lj, i0, j);
        li[j] = (li[j] - s.total()) / lj[j];
      }
      LaneSum s(acc[r][r]);
      s.finish(li, li, i0, i);
      const double diagonal = li[i];
      const double pivot = diagonal - s.total();
      if (!(pivot > 0.0 && pivot > floor * diagonal) || !std::isfinite(pivot)) return false;
      li[i] = std::sqrt(pivot);
    }
  }
  return true;
}

void cholesky_solve(const Dym& l, Dym& b) {
  const std::size_t n = l.nrow, ld = l.ncol;
  if (n == 0) return;
  // The first diagonal entry outside the storage, if any, fails before b changes.
  const std::size_t len = l.data.size();
  if ((n - 1) * (ld + 1) >= len) {
    const std::size_t i = (len + ld) / (ld + 1);
    fail_index(len, i * (ld + 1));
  }
  check_index(n - 1, b.data.size());
  double* x = b.data.data();
  for (std::size_t i = 0; i < n; ++i) {
    const double* li = l.row(i);
    const double e = x[i] - lane_dot(li, x, i);
    x[i] = e / li[i];
  }
  for (std::size_t k = n - 1; k >= 1; --k) {
    const double* lk = l.row(k);
    x[k] = x[k] / lk[k];
    lane_update(x, -x[k], lk, k);
  }
  x[0] = x[0] / l.data[0];
}

void cholesky_solve_rows(const Dym& l, Dym& b) {
  const std::size_t n = l.nrow, ld = l.ncol, q = b.ncol;
  if (n == 0 || q == 0) return;
  check_storage(l, n, n, ld);
  check_storage(b, n, q, q);
  const double* lp = l.data.data();
  double* bp = b.data.data();
  const std::size_t fused = q & ~std::size_t{1};
  if (fused > 0) {
    forward_rows(lp, ld, bp, q, fused, 0, n);
    backward_rows(lp, ld, bp, q, fused, 0, n);
  }
  if (q & 1) {
    // The last column of an odd row takes rounded products, in the same order.
    const std::size_t c = q - 1;
    for (std::size_t i = 0; i < n; ++i) {
      const double* li = lp + i * ld;
      double v = bp[i * q + c];
      for (std::size_t j = 0; j < i; ++j) v = v + -li[j] * bp[j * q + c];
      bp[i * q + c] = v * (1.0 / li[i]);
    }
    for (std::size_t k = n; k-- > 0;) {
      const double* lk = lp + k * ld;
      const double xk = bp[k * q + c] * (1.0 / lk[k]);
      bp[k * q + c] = xk;
      for (std::size_t j = 0; j < k; ++j) bp[j * q + c] = bp[j * q + c] + -lk[j] * xk;
    }
  }
}

}  // namespace tvx

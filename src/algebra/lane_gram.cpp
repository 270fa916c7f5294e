#include "algebra/lane_gram.hpp"

#include <algorithm>
#include <cstdint>

#include "algebra/lane.hpp"

namespace tvx {
namespace {

// The value held in a register: keeps the compiler from folding one load into each of the three
// multiply-adds that use it (three loads where one serves).
inline Vec4 in_register(Vec4 v) {
#ifdef TVX_LANE_AVX2
  __asm__("" : "+x"(v.v));
#endif
  return v;
}

// Lanes of the twelve sums (x[r], y[t]) over the elements 0 .. n4-1 (n4 a multiple of 4).
inline void tile_4x3(const double* const (&x)[4], const double* const (&y)[3], std::size_t n4,
                     Vec4 (&acc)[4][3]) {
  Vec4 a00 = Vec4::zero(), a01 = a00, a02 = a00, a10 = a00, a11 = a00, a12 = a00;
  Vec4 a20 = a00, a21 = a00, a22 = a00, a30 = a00, a31 = a00, a32 = a00;
  const double* x0 = x[0];
  const double* x1 = x[1];
  const double* x2 = x[2];
  const double* x3 = x[3];
  const double* y0 = y[0];
  const double* y1 = y[1];
  const double* y2 = y[2];
  for (std::size_t k = 0; k < n4; k += 4) {
    const Vec4 v0 = Vec4::load(y0 + k), v1 = Vec4::load(y1 + k), v2 = Vec4::load(y2 + k);
    Vec4 u = in_register(Vec4::load(x0 + k));
    a00 = fmadd(u, v0, a00), a01 = fmadd(u, v1, a01), a02 = fmadd(u, v2, a02);
    u = in_register(Vec4::load(x1 + k));
    a10 = fmadd(u, v0, a10), a11 = fmadd(u, v1, a11), a12 = fmadd(u, v2, a12);
    u = in_register(Vec4::load(x2 + k));
    a20 = fmadd(u, v0, a20), a21 = fmadd(u, v1, a21), a22 = fmadd(u, v2, a22);
    u = in_register(Vec4::load(x3 + k));
    a30 = fmadd(u, v0, a30), a31 = fmadd(u, v1, a31), a32 = fmadd(u, v2, a32);
  }
  acc[0][0] = a00, acc[0][1] = a01, acc[0][2] = a02;
  acc[1][0] = a10, acc[1][1] = a11, acc[1][2] = a12;
  acc[2][0] = a20, acc[2][1] = a21, acc[2][2] = a22;
  acc[3][0] = a30, acc[3][1] = a31, acc[3][2] = a32;
}

#ifdef TVX_LANE_AVX2

// The tails of the twelve sums and their totals, four rows at a time. A lane never holds -0.0
// (it starts at +0.0, and an exact zero sum rounds to +0.0 unless both addends are -0.0), so
// adding the products of zero padding, +0.0, leaves a lane unchanged: the leftover pair enters
// lanes 0 and 1 as one 4-wide fused operation whose lanes 2 and 3 are zero, the separately
// rounded last product of an odd n enters lane 0 as one 4-wide addition. The totals
// l3 + (l2 + (l0 + l1)) of four rows come from the transposed lanes.
void finish_tile(const double* const (&x)[4], const double* const (&y)[3], std::size_t n4,
                 std::size_t n, Vec4 (&acc)[4][3], double (&total)[3][4]) {
  if (n - n4 >= 2) {
    __m256d px[4], py[3];
    for (std::size_t r = 0; r < 4; ++r) px[r] = _mm256_setr_pd(x[r][n4], x[r][n4 + 1], 0.0, 0.0);
    for (std::size_t t = 0; t < 3; ++t) py[t] = _mm256_setr_pd(y[t][n4], y[t][n4 + 1], 0.0, 0.0);
    for (std::size_t r = 0; r < 4; ++r)
      for (std::size_t t = 0; t < 3; ++t) acc[r][t].v = _mm256_fmadd_pd(px[r], py[t], acc[r][t].v);
  }
  if (n & 1) {
    __m256d px[4], py[3];
    for (std::size_t r = 0; r < 4; ++r) px[r] = _mm256_setr_pd(x[r][n - 1], 0.0, 0.0, 0.0);
    for (std::size_t t = 0; t < 3; ++t) py[t] = _mm256_setr_pd(y[t][n - 1], 0.0, 0.0, 0.0);
    for (std::size_t r = 0; r < 4; ++r)
      for (std::size_t t = 0; t < 3; ++t)
        acc[r][t].v = _mm256_add_pd(acc[r][t].v, _mm256_mul_pd(px[r], py[t]));
  }
  for (std::size_t t = 0; t < 3; ++t) {
    const __m256d t0 = _mm256_unpacklo_pd(acc[0][t].v, acc[1][t].v);
    const __m256d t1 = _mm256_unpackhi_pd(acc[0][t].v, acc[1][t].v);
    const __m256d t2 = _mm256_unpacklo_pd(acc[2][t].v, acc[3][t].v);
    const __m256d t3 = _mm256_unpackhi_pd(acc[2][t].v, acc[3][t].v);
    const __m256d l0 = _mm256_permute2f128_pd(t0, t2, 0x20);
    const __m256d l1 = _mm256_permute2f128_pd(t1, t3, 0x20);
    const __m256d l2 = _mm256_permute2f128_pd(t0, t2, 0x31);
    const __m256d l3 = _mm256_permute2f128_pd(t1, t3, 0x31);
    const __m256d s = _mm256_add_pd(l3, _mm256_add_pd(l2, _mm256_add_pd(l0, l1)));
    _mm256_storeu_pd(total[t], s);
  }
}

#else

void finish_tile(const double* const (&x)[4], const double* const (&y)[3], std::size_t n4,
                 std::size_t n, Vec4 (&acc)[4][3], double (&total)[3][4]) {
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t t = 0; t < 3; ++t) {
      LaneSum s(acc[r][t]);
      s.finish(x[r], y[t], n4, n);
      total[t][r] = s.total();
    }
}

#endif

}  // namespace

void lane_gram(const double* const* x, std::size_t nx, const double* const* y, std::size_t ny,
               std::size_t n, double* out, std::size_t ldo) {
  if (nx == 0 || ny == 0) return;
  const std::size_t n4 = lane_quads(n);
  for (std::size_t c0 = 0; c0 < ny; c0 += 3) {
    const std::size_t nc = std::min<std::size_t>(3, ny - c0);
    // A short tile repeats its last array; the repeated entries are not stored.
    const double* const yc[3] = {y[c0], y[c0 + std::min<std::size_t>(1, nc - 1)],
                                 y[c0 + std::min<std::size_t>(2, nc - 1)]};
    for (std::size_t r0 = 0; r0 < nx; r0 += 4) {
      const std::size_t nr = std::min<std::size_t>(4, nx - r0);
      const double* const xr[4] = {x[r0], x[r0 + std::min<std::size_t>(1, nr - 1)],
                                   x[r0 + std::min<std::size_t>(2, nr - 1)],
                                   x[r0 + std::min<std::size_t>(3, nr - 1)]};
      Vec4 acc[4][3];
      tile_4x3(xr, yc, n4, acc);
      double total[3][4];
      finish_tile(xr, yc, n4, n, acc, total);
      for (std::size_t r = 0; r < nr; ++r) {
        double* o = out + (r0 + r) * ldo + c0;
        for (std::size_t t = 0; t < nc; ++t) o[t] = total[t][r];
      }
    }
  }
}

void LaneRows::resize(std::size_t rows, std::size_t n) {
  ld = (n + 3) / 4 * 4;
  store.assign(rows * ld + 4, 0.0);
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(store.data());
  base = store.data() + ((32 - a % 32) % 32) / sizeof(double);
}

}  // namespace tvx

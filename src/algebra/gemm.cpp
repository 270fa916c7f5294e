#include "algebra/gemm.hpp"

#include <algorithm>
#include <vector>

#include "algebra/lane.hpp"

namespace tvx {
namespace {

constexpr std::size_t kMr = 4;     // rows of a register tile
constexpr std::size_t kNr = 12;    // columns of a register tile (three 4-wide registers)
constexpr std::size_t kKc = 256;   // terms per packed panel (a B micro-panel fits L1)
constexpr std::size_t kMc = 128;   // rows per packed A block (fits L2)
constexpr std::size_t kNc = 3072;  // columns per packed B block

struct Buffers {
  std::vector<double> a;
  std::vector<double> b;
};

Buffers& buffers() {
  thread_local Buffers buf;
  return buf;
}

// The 4 x 12 tile at c (row stride ldc) minus the kc terms of the packed panels: a holds 4
// entries per term, b 12 entries per term.
inline void tile_4x12(std::size_t kc, const double* a, const double* b, double* c,
                      std::size_t ldc) {
  double* c0 = c;
  double* c1 = c + ldc;
  double* c2 = c + 2 * ldc;
  double* c3 = c + 3 * ldc;
  Vec4 x00 = Vec4::load(c0), x01 = Vec4::load(c0 + 4), x02 = Vec4::load(c0 + 8);
  Vec4 x10 = Vec4::load(c1), x11 = Vec4::load(c1 + 4), x12 = Vec4::load(c1 + 8);
  Vec4 x20 = Vec4::load(c2), x21 = Vec4::load(c2 + 4), x22 = Vec4::load(c2 + 8);
  Vec4 x30 = Vec4::load(c3), x31 = Vec4::load(c3 + 4), x32 = Vec4::load(c3 + 8);
  for (std::size_t p = 0; p < kc; ++p) {
    const Vec4 b0 = Vec4::load(b), b1 = Vec4::load(b + 4), b2 = Vec4::load(b + 8);
    Vec4 s = Vec4::splat(a[0]);
    x00 = fnmadd(s, b0, x00);
    x01 = fnmadd(s, b1, x01);
    x02 = fnmadd(s, b2, x02);
    s = Vec4::splat(a[1]);
    x10 = fnmadd(s, b0, x10);
    x11 = fnmadd(s, b1, x11);
    x12 = fnmadd(s, b2, x12);
    s = Vec4::splat(a[2]);
    x20 = fnmadd(s, b0, x20);
    x21 = fnmadd(s, b1, x21);
    x22 = fnmadd(s, b2, x22);
    s = Vec4::splat(a[3]);
    x30 = fnmadd(s, b0, x30);
    x31 = fnmadd(s, b1, x31);
    x32 = fnmadd(s, b2, x32);
    a += kMr;
    b += kNr;
  }
  x00.store(c0), x01.store(c0 + 4), x02.store(c0 + 8);
  x10.store(c1), x11.store(c1 + 4), x12.store(c1 + 8);
  x20.store(c2), x21.store(c2 + 4), x22.store(c2 + 8);
  x30.store(c3), x31.store(c3 + 4), x32.store(c3 + 8);
}

// A partial tile (mr <= 4 rows, nr <= 12 columns) through a zero-padded copy; the padding lanes
// never mix with the real ones.
void tile_edge(std::size_t kc, const double* a, const double* b, double* c, std::size_t ldc,
               std::size_t mr, std::size_t nr) {
  double t[kMr * kNr] = {};
  for (std::size_t i = 0; i < mr; ++i)
    for (std::size_t j = 0; j < nr; ++j) t[i * kNr + j] = c[i * ldc + j];
  tile_4x12(kc, a, b, t, kNr);
  for (std::size_t i = 0; i < mr; ++i)
    for (std::size_t j = 0; j < nr; ++j) c[i * ldc + j] = t[i * kNr + j];
}

// B(p0 .. p0+kc-1, c0 .. c0+nc-1) into micro-panels of 12 columns, kc x 12 each, zero padded.
void pack_b(double* dst, const double* b, std::ptrdiff_t ldb, std::size_t p0, std::size_t kc,
            std::size_t c0, std::size_t nc) {
  for (std::size_t jr = 0; jr < nc; jr += kNr) {
    const std::size_t nr = std::min(kNr, nc - jr);
    for (std::size_t p = 0; p < kc; ++p) {
      const double* src = b + static_cast<std::ptrdiff_t>(p0 + p) * ldb + (c0 + jr);
      double* d = dst + p * kNr;
      std::size_t j = 0;
      for (; j < nr; ++j) d[j] = src[j];
      for (; j < kNr; ++j) d[j] = 0.0;
    }
    dst += kc * kNr;
  }
}

// A(i0 .. i0+mc-1, p0 .. p0+kc-1) into micro-panels of 4 rows, kc x 4 each, zero padded.
void pack_a(double* dst, StridedView a, std::size_t i0, std::size_t mc, std::size_t p0,
            std::size_t kc) {
  for (std::size_t ir = 0; ir < mc; ir += kMr) {
    const std::size_t mr = std::min(kMr, mc - ir);
    const double* base[kMr];
    for (std::size_t r = 0; r < kMr; ++r)
      base[r] = a.p + static_cast<std::ptrdiff_t>(i0 + ir + std::min(r, mr - 1)) * a.rs +
                static_cast<std::ptrdiff_t>(p0) * a.cs;
    for (std::size_t p = 0; p < kc; ++p) {
      double* d = dst + p * kMr;
      const std::ptrdiff_t off = static_cast<std::ptrdiff_t>(p) * a.cs;
      for (std::size_t r = 0; r < kMr; ++r) d[r] = r < mr ? base[r][off] : 0.0;
    }
    dst += kc * kMr;
  }
}

}  // namespace

void gemm_sub(std::size_t m, std::size_t n, std::size_t k, StridedView a, const double* b,
              std::ptrdiff_t ldb, double* c, std::size_t ldc) {
  if (m == 0 || n == 0 || k == 0) return;
  Buffers& buf = buffers();
  const std::size_t ncap = std::min(kNc, (n + kNr - 1) / kNr * kNr);
  const std::size_t mcap = std::min(kMc, (m + kMr - 1) / kMr * kMr);
  const std::size_t kcap = std::min(kKc, k);
  if (buf.b.size() < kcap * ncap) buf.b.resize(kcap * ncap);
  if (buf.a.size() < kcap * mcap) buf.a.resize(kcap * mcap);
  for (std::size_t jc = 0; jc < n; jc += kNc) {
    const std::size_t nc = std::min(kNc, n - jc);
    for (std::size_t pc = 0; pc < k; pc += kKc) {
      const std::size_t kc = std::min(kKc, k - pc);
      pack_b(buf.b.data(), b, ldb, pc, kc, jc, nc);
      for (std::size_t ic = 0; ic < m; ic += kMc) {
        const std::size_t mc = std::min(kMc, m - ic);
        pack_a(buf.a.data(), a, ic, mc, pc, kc);
        for (std::size_t jr = 0; jr < nc; jr += kNr) {
          const std::size_t nr = std::min(kNr, nc - jr);
          const double* bp = buf.b.data() + (jr / kNr) * kc * kNr;
          for (std::size_t ir = 0; ir < mc; ir += kMr) {
            const std::size_t mr = std::min(kMr, mc - ir);
            const double* ap = buf.a.data() + (ir / kMr) * kc * kMr;
            double* ct = c + (ic + ir) * ldc + (jc + jr);
            if (mr == kMr && nr == kNr)
              tile_4x12(kc, ap, bp, ct, ldc);
            else
              tile_edge(kc, ap, bp, ct, ldc, mr, nr);
          }
        }
      }
    }
  }
}

}  // namespace tvx

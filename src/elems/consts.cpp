#include "elems/consts.hpp"

#include <algorithm>
#include <cmath>

#include "algebra/dym.hpp"
#include "core/failure.hpp"

namespace tvx {
namespace {

// Whether the symmetric part of a - b (of a alone when b is null) is positive definite: its
// Cholesky factorisation meets no pivot that is not positive or not finite. No floor: a nearly
// singular part counts as definite, as it is.
bool symmetric_part_definite(const BlockMat& a, const BlockMat* b) {
  Dym s = symmetric_part(a, b);
  return cholesky_factor(s, 0.0);
}

}  // namespace

Dym symmetric_part(const BlockMat& a, const BlockMat* b) {
  Dym s(9, 9);
  for (std::size_t r = 0; r < 9; ++r)
    for (std::size_t c = 0; c < 9; ++c) {
      const double rc = b ? a.entry(r, c) - b->entry(r, c) : a.entry(r, c);
      const double cr = b ? a.entry(c, r) - b->entry(c, r) : a.entry(c, r);
      s(r, c) = 0.5 * rc + 0.5 * cr;
    }
  return s;
}

BlockMat BlockMat::identity() {
  BlockMat m;
  for (std::size_t b = 0; b < 3; ++b)
    for (std::size_t i = 0; i < 3; ++i) m.data[4 * b][4 * i] = 1.0;
  return m;
}

bool consts_definite(const Consts& c) {
  return symmetric_part_definite(c.c_ec, nullptr) && symmetric_part_definite(c.c_ecm, &c.c_ec) &&
         c.mulc >= 0.0;
}

double relative_skew(const BlockMat& m) {
  double largest = 0.0, skew = 0.0;
  for (std::size_t r = 0; r < 9; ++r)
    for (std::size_t c = 0; c < 9; ++c) {
      largest = std::max(largest, std::fabs(m.entry(r, c)));
      skew = std::max(skew, 0.5 * std::fabs(m.entry(r, c) - m.entry(c, r)));
    }
  return largest > 0.0 ? skew / largest : 0.0;
}

std::optional<std::pair<std::size_t, std::size_t>> first_non_finite(const BlockMat& m) {
  for (std::size_t r = 0; r < 9; ++r)
    for (std::size_t c = 0; c < 9; ++c)
      if (!std::isfinite(m.entry(r, c))) return std::pair{r, c};
  return std::nullopt;
}

BlockMat block_mat_from_rows(const std::vector<std::vector<double>>& rows) {
  BlockMat m;
  for (std::size_t bi = 0; bi < 3; ++bi)
    for (std::size_t bj = 0; bj < 3; ++bj)
      for (std::size_t i = 0; i < 3; ++i) {
        const std::vector<double>& row = at(rows, 3 * bi + i);
        for (std::size_t j = 0; j < 3; ++j) m.data[3 * bi + bj][3 * i + j] = at(row, 3 * bj + j);
      }
  return m;
}

}  // namespace tvx

// The constants of the cell systems.
//
// With G the displacement gradient and P the tensor field, vectorised row-major (v(A)[3r+i] =
// A[r][i]), the energy density of a cell is
//   1/2 (v(G)' CE v(G) - v(G)' CE v(P) - v(P)' CE v(G) + v(P)' CM v(P) + mulc sum_r |curl P_r|^2)
// with CE = c_ec and CM = c_ecm, two 9 x 9 tensors.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "algebra/dym.hpp"
#include "points/point.hpp"

namespace tvx {

// A 9 x 9 tensor M as a 3 x 3 grid of 3 x 3 blocks: block (I, J) is data[3I + J], and its entry
// (i, j), at position 3i + j of the block, is M[3I + i][3J + j].
struct BlockMat {
  std::array<Mat3, 9> data{};

  const Mat3& block(std::size_t bi, std::size_t bj) const { return data[3 * bi + bj]; }

  // M[r][c].
  double entry(std::size_t r, std::size_t c) const {
    return data[3 * (r / 3) + c / 3][3 * (r % 3) + c % 3];
  }

  static BlockMat identity();
};

struct Consts {
  BlockMat c_ec = BlockMat::identity();
  BlockMat c_ecm = BlockMat::identity();
  double mulc = 1.0;
};

// Whether the constants make the cell form positive definite on every cell, judged by the
// constants alone: the symmetric parts of c_ec and of c_ecm - c_ec are positive definite (their
// Cholesky factorisations meet only positive, finite pivots, with no floor: a part whose least
// eigenvalue is tiny against its largest is still definite) and mulc >= 0. The form is then
// v(G-P)' CE v(G-P) + v(P)' (CM - CE) v(P) + mulc sum |curl P_r|^2.
bool consts_definite(const Consts& c);

// The symmetric part (M + M') / 2 of M = a - b (of M = a when b is null), as a 9 x 9 matrix: entry
// (r, c) is 0.5 M[r][c] + 0.5 M[c][r].
Dym symmetric_part(const BlockMat& a, const BlockMat* b = nullptr);

// The largest entry of the skew part (M - M') / 2 of a 9 x 9 tensor, in magnitude, relative to
// its largest |M[r][c]| (0 for a zero tensor).
double relative_skew(const BlockMat& m);

// Above this relative skew part set_consts warns that a tensor is not symmetric. Constants built
// the usual ways from symmetric data stay below it: products, rotations and Cholesky-based
// inverses leave at most 4e-15, LU-based inverses about 0.01 times their condition number in
// machine epsilons (8e-14 at condition 1e4; a fifth of those of condition 1e6 exceed it, and the
// warning is then true). Measured on the 48-cell cube at powers 4 and 5, a skew part s leaves
// relative errors of 0.07 s to 1.75 s in the results, so below it they stay under 2e-12, within
// ten times the 1e-13 to 2e-13 that rounding leaves with symmetric constants
// (bench/nonsymmetric_consts.py).
inline constexpr double kSkewTolerance = 1e-12;

// The (row, column) of the first entry of m, row by row, that is not finite; nothing when all are.
std::optional<std::pair<std::size_t, std::size_t>> first_non_finite(const BlockMat& m);

// The BlockMat of a 9 x 9 list of rows. Blocks are read in the order (0,0), (0,1), ..., (2,2),
// block (I, J) rows 3I..3I+2 and of each row entries 3J..3J+2. The first missing row or entry in
// this order stops with the index failure: for a row, the number of rows and the row's number;
// for an entry, the row's length twice. Rows and entries after the ninth are ignored; values are
// not checked.
BlockMat block_mat_from_rows(const std::vector<std::vector<double>>& rows);

}  // namespace tvx

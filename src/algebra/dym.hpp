// Dense row-major matrices of 64-bit floats: entity value matrices, cell blocks, load vectors
// (a vector is an n x 1 `Dym`). Entry (i, j) stands at data[i * ncol + j]; `ncol` is also the row
// stride. Users set the shape and size `data` to at least nrow * ncol entries (`reset` does both
// and zeroes).
//
// The routines below are the steps of static condensation and of the small projection systems.
// Every inner product is a lane_dot and every row update a lane_update (algebra/lane.hpp), in the
// order stated with each routine; the blocked implementations only regroup independent
// operations, so every entry is rounded exactly as in the plain row-by-row loops described here.
// With C the interior block of a cell system [[A, B], [B', C]] and loads [f; g]:
//     cholesky(C); cholesky_solve_rows(C, B'); cholesky_solve(C, g);
//     sub_prod(A, B, B'); sub_prod(f, B, g);
// leave A - B C^-1 B' in A and f - B C^-1 g in f.
//
// Each routine checks once that its operands' storage holds the entries its shape addresses
// (the index failure otherwise); shapes themselves are trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/alloc.hpp"

namespace tvx {

struct Dym {
  std::uint64_t nrow = 0;
  std::uint64_t ncol = 0;
  std::vector<double> data;

  Dym() = default;
  Dym(std::uint64_t r, std::uint64_t c) : nrow(r), ncol(c) { resize_for(data, r * c, kDymWhat); }

  double& operator()(std::uint64_t i, std::uint64_t j) { return data[i * ncol + j]; }
  double operator()(std::uint64_t i, std::uint64_t j) const { return data[i * ncol + j]; }

  double* row(std::uint64_t i) { return data.data() + i * ncol; }
  const double* row(std::uint64_t i) const { return data.data() + i * ncol; }

  // Shape r x c with every entry +0.0; keeps the storage's capacity for reuse.
  void reset(std::uint64_t r, std::uint64_t c) {
    nrow = r;
    ncol = c;
    allocating(r * c, sizeof(double), kDymWhat, [&] { data.assign(r * c, 0.0); });
  }

  // What an allocation failure of a matrix names (core/alloc.hpp).
  static constexpr const char* kDymWhat = "a dense matrix";
};

// C = C - A*B. m = C.nrow, q = C.ncol, K = A.ncol; B is K x q read with row stride B.ncol.
// When B.ncol == 1: C[i][0] = C[i][0] - lane_dot(row i of A, the K entries of B), i < m.
// Otherwise for each row i and for j = 0 .. K-1 in order: row i of C (q entries) =
// lane_update(row i of C, -A[i][j], row j of B). Per entry that is the sequence
// C[i][c] = fma(-A[i][j], B[j][c], C[i][c]), j ascending (for an odd q the last column takes
// rounded products).
void sub_prod(Dym& c, const Dym& a, const Dym& b);

// In-place Cholesky factorisation A = L L' of an n x n matrix (n = A.nrow, stride A.ncol), row by
// row: for i = 0 .. n-1, for j = 0 .. i-1: A[i][j] = (A[i][j] - lane_dot(L[i][0..j-1],
// L[j][0..j-1])) / L[j][j]; then A[i][i] = sqrt(A[i][i] - lane_dot(L[i][0..i-1], L[i][0..i-1])).
// Entries above the diagonal are not touched. A pivot (the value under the root) that is not
// finite, or not above kPivotFloor times its row's original diagonal entry A[i][i], stops with the
// failure `not_positive` (the factor is then partly written); callers that know why a matrix must
// be positive definite say so there. An empty matrix is left as it is.
void cholesky(Dym& a, const char* not_positive = "matrix not positive definite!");

// The least pivot, relative to its row's original diagonal entry, that `cholesky` takes for a
// definite matrix: 1024 machine epsilons, 2.3e-13. Where a matrix is singular in exact arithmetic,
// rounding leaves pivots of either sign and a few epsilons in size, which a test for a positive
// pivot alone lets pass. Measured (bench/pivot_margins.py) on the interior blocks of cells of
// powers 4 to 10: with c_ecm = c_ec (singular) the positive ones reach 6.1e-15; the definite ones
// (c_ecm = 2 c_ec, or (1 + d) c_ec for d down to 1e-6; mulc 0 to 1e3; skewed, inverted and
// random cells) keep every pivot above 6.5e-12. The floor lies a factor of about 30 from either
// side. The ratio does not change when rows and columns are scaled alike. The edge projections
// keep theirs above 1.7e-2 at every length; the face projections' fall as K H^2 with the face's
// longest edge H (K from 5e-2 at power 3 to 4.5e-5 at power 10), so the floor refuses faces
// shorter than about 2e-6 to 7e-5 in the unit of length, whose values would keep no more than
// two or three digits.
inline constexpr double kPivotFloor = 1024 * std::numeric_limits<double>::epsilon();

// `cholesky` that reports instead of failing: false at the first pivot it refuses (the factor
// then partly written), true when it finished. For callers whose failure text depends on why.
// `floor` takes the place of kPivotFloor: with 0 a pivot is refused only when it is not positive
// or not finite, which tells whether the matrix is positive definite as it stands, however
// nearly singular.
bool cholesky_factor(Dym& a, double floor = kPivotFloor);

// b = (L L')^-1 b for the factor L (n x n, n = L.nrow) and b read as n contiguous entries.
// Forward, i = 0 .. n-1: b[i] = (b[i] - lane_dot(L[i][0..i-1], b[0..i-1])) / L[i][i].
// Backward, k = n-1 down to 1: b[k] = b[k] / L[k][k]; b[0..k-1] = lane_update(b[0..k-1], -b[k],
// L[k][0..k-1]). Last b[0] = b[0] / L[0][0]. n = 0 does nothing. A diagonal entry beyond L's
// storage stops with the index failure (storage length, diagonal index) before b changes.
void cholesky_solve(const Dym& l, Dym& b);

// B = (L L')^-1 B for B of n rows and q = B.ncol columns, on whole rows of B.
// Forward, i = 0 .. n-1: for j = 0 .. i-1, row i = lane_update(row i, -L[i][j], row j); then row
// i = row i * s, s = 1.0 / L[i][i]. Backward, k = n-1 down to 1: row k = row k * (1.0 / L[k][k]);
// for j = 0 .. k-1, row j = lane_update(row j, -L[k][j], row k). Last row 0 = row 0 * (1.0 /
// L[0][0]). Dividing by the diagonal (cholesky_solve) and multiplying by its reciprocal (here)
// may differ in the last bit. n = 0 does nothing.
void cholesky_solve_rows(const Dym& l, Dym& b);

}  // namespace tvx

// Why an interior block is refused. When the Cholesky factorisation of a cell's interior block C
// meets a pivot that is not above kPivotFloor times its diagonal entry (algebra/dym.hpp), the
// failure names the cause, judged from the constants and the cell, in this order:
//   1. c_ec or c_ecm is not symmetric beyond rounding (`consts_asymmetry` above
//      kAsymmetryTolerance): the constants are used as given, but C is factorised as a symmetric
//      matrix, from its lower triangle, and a skew part of relative size s lowers its least pivot
//      by about s, so the form is no energy and the block may have no factor;
//   2. the constants are not definite (`consts_definite`, elems/consts.hpp): c_ec, c_ecm - c_ec
//      not positive definite or mulc < 0, for instance the default constants (c_ecm = c_ec);
//   3. the cell is nearly flat while mulc is small: with delta = pi less the cell's largest
//      dihedral angle and t = mulc / (E h^2) (E the largest diagonal entry of c_ec, h the
//      cell's shortest edge), the least relative pivot is at most about A delta^2 + B t, A and B
//      factors of the power from 5 on (kFlatFactors in the source; at power 4 the shape does not
//      matter); a cell that is thin but keeps its angles (a needle, a wedge) does no harm;
//   4. otherwise, definite constants whose blocks are singular at double precision: the least
//      relative pivot is about K d / (1 + c t), d the size of c_ecm - c_ec relative to c_ec, so
//      mulc is too large against c_ec h^2 or c_ecm - c_ec too small against c_ec.
// The factors are measured (bench/pivot_margins.py). Nothing here runs unless a block is refused.
#pragma once

#include <string>

#include "base/rule_points.hpp"
#include "elems/cell.hpp"
#include "elems/consts.hpp"

namespace tvx {

// The largest entry of the skew part (M - M') / 2 of a 9 x 9 tensor, in magnitude, relative to
// its largest |M[r][c]| (0 for a zero tensor).
double consts_asymmetry(const BlockMat& m);

// Above this asymmetry the constants count as not symmetric. Rounding leaves at most 5e-12 in
// constants built the usual ways (measured: rotations of isotropic tensors and B' D B products
// 2e-16, inverses of symmetric matrices of condition 1e6 5e-12), and a skew part below 1e-8
// moves the least relative pivot of a block by less than 1e-8 (measured at powers 4 to 10), so
// it cannot be what brings a healthy block down to the floor.
inline constexpr double kAsymmetryTolerance = 1e-8;

// Pi less the largest dihedral angle of the tetrahedron, in radians: for each edge, the angle
// between its two faces is taken as atan2(|u x v|, -(u . v)) with u and v the parts of the other
// two corners' offsets perpendicular to the edge, which stays accurate as the angle nears pi.
double dihedral_deficit(const TetCorners& corners);

// The text of the failure of a refused interior block of `cell` under `consts`.
std::string interior_refusal_text(const Consts& consts, const Cell& cell);

// The texts; the asymmetric and the flat one are printf formats of the figure they give.
inline constexpr const char* interior_asymmetric_text =
    "interior block of a cell not positive definite: c_ec or c_ecm is not symmetric (its skew "
    "part (M - M')/2 reaches %.1e times its largest entry), and the block is factorised as a "
    "symmetric one: c_ec and c_ecm must be symmetric, c_ec and c_ecm - c_ec positive definite!";
inline constexpr const char* interior_indefinite_text =
    "interior block of a cell not positive definite: c_ec and c_ecm - c_ec must be positive "
    "definite!";
inline constexpr const char* interior_flat_text =
    "interior block of a cell singular at double precision, although c_ec and c_ecm - c_ec are "
    "positive definite and mulc >= 0: the cell is nearly flat (its largest dihedral angle falls "
    "short of 180 degrees by %.1e radians) and mulc small against c_ec times the squared cell "
    "size!";
inline constexpr const char* interior_ill_conditioned_text =
    "interior block of a cell singular at double precision, although c_ec and c_ecm - c_ec are "
    "positive definite and mulc >= 0: mulc is too large against c_ec times the squared cell "
    "size, or c_ecm - c_ec too small against c_ec!";

}  // namespace tvx

// Why an interior block is refused. When the Cholesky factorisation of a cell's interior block C
// meets a pivot that is not above kPivotFloor times its diagonal entry (algebra/dym.hpp), the
// failure names the cell and the cause. The cause is found by trial, not from a rule:
//   1. constants that are not definite (`consts_definite`, elems/consts.hpp: the symmetric parts
//      of c_ec and c_ecm - c_ec not positive definite as they stand, or mulc < 0) are named
//      first, for instance the default constants (c_ecm = c_ec);
//   2. otherwise the cell's interior block is built and factorised again with changes of the
//      constants or the cell, first one at a time, then two, three and four together:
//        the symmetric parts (M + M')/2 of c_ec and c_ecm in their place, when they are not
//          symmetric (s: the largest entry of the skew part relative to the largest entry);
//        mulc = 0, when mulc > 0 (t = mulc / (E h^2), E the largest diagonal entry of c_ec and
//          h the cell's shortest edge);
//        a regular cell of the same shortest edge in the cell's place (the cell's shape: pi less
//          its largest dihedral angle);
//        c_ecm + c_ec in place of c_ecm (d: the least eigenvalue of c_ecm - c_ec relative to
//          c_ec, of their symmetric parts).
//      A trial that cannot be built (a regular cell too small to map) counts as refused. A set of
//      changes is a cause when the block factorises with it and its least relative pivot reaches
//      kClearPivot; the text names every such set of the least size, each change with the cause
//      it removes, its figure and the pivot reached. A set that lets the block factorise below
//      kClearPivot only just lifts it over the floor (doubling c_ecm - c_ec of a block that sat
//      just under it, say) and is no cause: it is named, as such, only when no set is a cause.
//      Where no set lets the block factorise, the text gives the figures and says so.
// The rules that the pivots follow (bench/pivot_margins.py) describe what to expect; they decide
// no text. Only a refused block pays for the trials, and a loop over cells names only the first
// refused cell in cell order, so the text is the same on every run and at any worker count.
#pragma once

#include <string>

#include "algebra/dym.hpp"
#include "base/rule_points.hpp"
#include "elems/cell.hpp"
#include "elems/consts.hpp"
#include "elems/load_map.hpp"

namespace tvx {

// Pi less the largest dihedral angle of the tetrahedron, in radians: for each edge, the angle
// between its two faces is taken as atan2(|u x v|, -(u . v)) with u and v the parts of the other
// two corners' offsets perpendicular to the edge, which stays accurate as the angle nears pi.
double dihedral_deficit(const TetCorners& corners);

// The least eigenvalue lambda of (CM - CE) v = lambda CE v for the symmetric parts CE of c_ec and
// CM of c_ecm; c_ec's symmetric part must be positive definite (`consts_definite`).
double consts_gap(const Consts& consts);

// The least relative pivot with which a set of changes clears a refused block by a wide margin:
// as far above the floor (a factor of 32) as the rounding pivots of singular blocks lie below it
// (6.1e-15, algebra/dym.hpp).
inline constexpr double kClearPivot = 32 * kPivotFloor;

// The text of the failure of `cell`'s refused interior block under `consts`, with the loads of
// its groups in `forces` and `moments` (which the rebuilt rows evaluate, as assembly does).
std::string interior_refusal_text(const Cell& cell, const Consts& consts, const LoadMap& forces,
                                  const LoadMap& moments);

}  // namespace tvx

"""Relative pivots of the interior blocks of cells: prints figures, asserts nothing.

    TOLVEXAN_BUILD_DIR=build/dev python bench/pivot_margins.py [--powers 4 5 ...] [--cells 100]

The dense Cholesky factorisation takes a pivot as positive only above kPivotFloor (1024 machine
epsilons, 2.3e-13) times its row's diagonal entry. This script shows where that floor stands
between the two kinds of interior block a model meets, for each power:
  definite   c_ec = I or a random SPD c_ec, c_ecm = 2 c_ec or (1 + d) c_ec for d = 1e-1 .. 1e-6,
             mulc 0, 1 and 1e3 beside c_ecm = 2 c_ec, on the reference cell, a skewed cell of
             negative determinant, a corner cell of the unit cube and random cells: the least
             relative pivot over all of them (it falls with d and grows worse with the power);
  singular   the default constants (c_ecm = c_ec) on the same fixed cells and --cells random ones:
             how many meet a pivot that is not positive, and the largest positive relative pivot
             below 1e-12 any of them meets (the size rounding leaves where exact arithmetic has a
             zero pivot); a test for a positive pivot alone lets a cell pass when its only small
             pivots are such positive ones.
A last table gives the rule that definite constants follow: on the reference cell (shortest
edge h = 1), c_ec = I and c_ecm = (1 + d) I, the least relative pivot is about K d / (1 + t / t0)
with t = mulc / h^2: it prints K (the pivot / d at mulc = 0), K t0 (the pivot t / d at
t = 1e4) and 1 / t0, for d = 1e-2 and 1e-4.
The pivots are those of the factorisation's plain row-by-row form (the test module's reference,
equal to it bit for bit), run on the interior block that the cell kernel builds; a relative
pivot is L[i][i]^2 / A[i][i]. The factorisation goes on past a small pivot, stopping at the
first one that is not positive.
"""
import argparse
import math

import numpy as np
from _paths import use_module_paths

use_module_paths()
import tolvexan_testing as tt  # noqa: E402
from cells import CUBE_CORNER, REFERENCE, SKEWED_INVERTED, random_cells, spd_consts  # noqa: E402

FLOOR = 1024 * np.finfo(float).eps
def relative_pivots(session, p, corners):
    """The relative pivots of the cell's interior block up to the first that is not positive
    (included, as 0 or below)."""
    session.run(p, corners, condense=False)
    a = np.array(session.system()["inner_inner"])
    factor = tt.dym.ref_cholesky(a)
    out = []
    for i in range(a.shape[0]):
        d = factor[i, i]
        if not d > 0.0:  # the root of a pivot that is not positive: NaN, or zero
            out.append(0.0)
            break
        out.append(d * d / a[i, i])
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--powers", type=int, nargs="+", default=list(range(4, 11)))
    ap.add_argument("--cells", type=int, default=100, help="random cells of the singular study")
    args = ap.parse_args()
    eye = np.eye(9)
    ec = spd_consts(3)[0]
    definite = [(eye, 2 * eye, 1.0), (eye, 2 * eye, 0.0), (eye, 2 * eye, 1e3), (ec, 2 * ec, 1.0),
                spd_consts(3) + (1.0,)]
    for d in (1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6):
        definite += [(eye, (1 + d) * eye, 1.0), (ec, (1 + d) * ec, 1.0)]
    fixed = [REFERENCE, SKEWED_INVERTED, CUBE_CORNER]
    print(f"floor {FLOOR:.2e}")
    print(f"{'p':>3} {'definite: least':>16} {'margin':>7} | {'singular: fail':>15} "
          f"{'largest small':>14} {'margin':>7}")
    for p in args.powers:
        s = tt.cells.Session()
        least = math.inf
        for c_ec, c_ecm, mulc in definite:
            s.set_consts(c_ec.tolist(), c_ecm.tolist(), mulc)
            for corners in fixed + random_cells(3, seed=p, flatness=20):
                least = min(least, min(relative_pivots(s, p, corners)))
        s.set_consts(eye.tolist(), eye.tolist(), 1.0)
        failing, small = 0, 0.0
        singular = fixed + random_cells(args.cells, seed=100 + p, flatness=20)
        for corners in singular:
            pivots = relative_pivots(s, p, corners)
            failing += pivots[-1] <= 0.0
            small = max([small] + [r for r in pivots if 0.0 < r < 1e-12])
        print(f"{p:>3} {least:>16.2e} {least / FLOOR:>7.0f} | {failing:>6}/{len(singular):<8} "
              f"{small:>14.2e} {FLOOR / small if small else math.inf:>7.0f}", flush=True)
    print("\nrule: least relative pivot ~ K d / (1 + t / t0), t = mulc / h^2, reference cell")
    print(f"{'p':>3} {'d':>6} {'K':>9} {'K t0':>9} {'1 / t0':>7}")
    for p in args.powers:
        s = tt.cells.Session()
        for d in (1e-2, 1e-4):
            factors = []
            for t in (0.0, 1e4):
                s.set_consts(eye.tolist(), ((1 + d) * eye).tolist(), t)
                factors.append(min(relative_pivots(s, p, REFERENCE)) * max(t, 1.0) / d)
            print(f"{p:>3} {d:>6.0e} {factors[0]:>9.2e} {factors[1]:>9.2e} "
                  f"{factors[0] / factors[1]:>7.0f}", flush=True)


if __name__ == "__main__":
    main()

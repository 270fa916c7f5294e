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
A third table gives what flat cells do. With mulc = 0 the least relative pivot of a cell whose
largest dihedral angle falls short of 180 degrees by delta (a sliver, a cap, a spade: no short
edge needed, and a tiny height alone does no harm, as needles and wedges show) is about
A delta^2, and mulc lifts it to about A delta^2 + B t; it prints A (the least pivot / delta^2 over
those shapes at delta ~ 1e-4, mulc = 0) and B (the pivot / t at t = 1e-6 on a sliver of
delta ~ 5e-6), with c_ec = I and c_ecm = 2 I.
A second part covers the boundary projections of embed_bcond. The face projection's system
weighs the integral of rot v rot w, about 1/H^2 times that of v . w on a face of longest edge H,
so its least relative pivot falls as H^2: for each power it prints K (the pivot / H^2 at
H = 1e-3, least over a table of face shapes, from equilateral to slivers and needles), the pivot
of the reference face at H = 1 and 1e3, the size H = sqrt(floor / K) below which a face is
refused, and the relative error of the projected values of a field of the face space (against
its exact coefficients; g_H(x) = H g(x / H)) at the right face of legs 1e-2, 1e-3 and 1e-4, with
E, the largest of these errors times H^2: the values lose about E / H^2 of relative accuracy.
The edge projections: the least relative pivot of each power at lengths 1e-12 to 1e12.
The pivots are those of the factorisation's plain row-by-row form (the test module's reference,
equal to it bit for bit), run on the interior block that the cell kernel builds; a relative
pivot is L[i][i]^2 / A[i][i]. The factorisation goes on past a small pivot, stopping at the
first one that is not positive.
"""
import argparse
import copy
import math

import numpy as np
from _paths import use_module_paths

use_module_paths()
import tolvexan_testing as tt  # noqa: E402
from cells import CUBE_CORNER, REFERENCE, SKEWED_INVERTED, random_cells, spd_consts  # noqa: E402
from face_ref import Poly, Triangle, arena_of, face_coefficients  # noqa: E402

FLOOR = 1024 * np.finfo(float).eps
# Faces of longest edge 1 or so, from well shaped to slivers (height 1e-4) and needles.
FACE_SHAPES = {
    "right": [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
    "equilateral": [[0, 0, 0], [1, 0, 0], [0.5, 0.75 ** 0.5, 0]],
    "obtuse": [[0, 0, 0], [1, 0, 0], [0.5, 0.2, 0]],
    "long": [[0, 0, 0], [4, 0, 0], [0, 1, 0]],
    "sliver": [[0, 0, 0], [1, 0, 0], [0.5, 1e-4, 0]],
    "needle": [[0, 0, 0], [1, 0, 0], [1, 1e-2, 0]],
    "tilted": [[0, 0, 0], [1, 1, 0], [0, 1, 1]],
}


def matrix_pivots(a):
    """The relative pivots of the symmetric matrix a (its lower triangle) up to the first that is
    not positive (included, as 0)."""
    factor = tt.dym.ref_cholesky(a)
    out = []
    for i in range(a.shape[0]):
        d = factor[i, i]
        if not d > 0.0:  # the root of a pivot that is not positive: NaN, or zero
            out.append(0.0)
            break
        out.append(d * d / a[i, i])
    return out


def relative_pivots(session, p, corners):
    """The relative pivots of the cell's interior block up to the first that is not positive
    (included, as 0 or below)."""
    session.run(p, corners, condense=False)
    return matrix_pivots(np.array(session.system()["inner_inner"]))


# Cells whose largest dihedral angle nears 180 degrees as eta falls, and two that are as thin
# but keep their angles (their pivots stay put).
FLAT_CELLS = {
    "sliver": lambda eta: [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, eta]],
    "cap": lambda eta: [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0.3, 0.3, eta]],
    "spade": lambda eta: [[0, 0, 0], [1, 0, 0], [0.5, eta, 0], [0.5, 0, eta]],
    "knife": lambda eta: [[0, 0, 0], [1, 0, 0], [0.5, eta, 0], [0.5, 0.3, 1]],
}
THIN_CELLS = {
    "needle": lambda eta: [[0, 0, 0], [eta, 0, 0], [0, eta, 0], [0, 0, 1]],
    "wedge": lambda eta: [[0, 0, 0], [1, 0, 0], [0, eta, 0], [0, 0, 1]],
}


def dihedral_deficit(corners):
    """180 degrees less the cell's largest dihedral angle, in radians."""
    c = np.asarray(corners, float)
    largest = 0.0
    for a in range(4):
        for b in range(a + 1, 4):
            o = [x for x in range(4) if x not in (a, b)]
            e = (c[b] - c[a]) / np.linalg.norm(c[b] - c[a])
            u, v = (c[k] - c[a] - np.dot(c[k] - c[a], e) * e for k in o)
            cos = np.dot(u, v) / (np.linalg.norm(u) * np.linalg.norm(v))
            largest = max(largest, math.atan2(np.linalg.norm(np.cross(u, v)), cos *
                                              np.linalg.norm(u) * np.linalg.norm(v)))
    return math.pi - largest


def flat_cells(powers):
    print("\nflat cells: least relative pivot ~ A delta^2 + B t (delta = 180 degrees less the "
          "largest dihedral angle), c_ec = I, c_ecm = 2 I")
    print(f"{'p':>3} {'A':>9} {'B':>9} {'thin cells, eta = 1e-4':>24}")
    eye = np.eye(9)
    for p in powers:
        s = tt.cells.Session()
        s.set_consts(eye.tolist(), (2 * eye).tolist(), 0.0)
        a = min(min(relative_pivots(s, p, cell(1e-4))) / dihedral_deficit(cell(1e-4)) ** 2
                for cell in FLAT_CELLS.values())
        thin = min(min(relative_pivots(s, p, cell(1e-4))) for cell in THIN_CELLS.values())
        sliver = FLAT_CELLS["sliver"](1e-6)
        h = 1.0  # the sliver's shortest edge
        s.set_consts(eye.tolist(), (2 * eye).tolist(), 1e-6 * h * h)
        b = min(relative_pivots(s, p, sliver)) / 1e-6
        print(f"{p:>3} {a:>9.2e} {b:>9.2e} {thin:>24.2e}", flush=True)


def projection_pivot(p, corners, polys=None):
    """The least relative pivot of the edge (two corners) or face projection's system."""
    rng = np.random.default_rng(1)
    arena, nodes = arena_of(polys or [Poly(rng, 2) for _ in range(3)])
    outer = [0.0] * (6 if len(corners) == 2 else 18 * p)
    a, _ = tt.embed.projection_system(p, np.asarray(corners, float).tolist(), outer, arena, nodes)
    return min(matrix_pivots(np.array(a)))


def longest_edge(corners):
    c = np.asarray(corners, float)
    return max(np.linalg.norm(c[i] - c[j]) for i, j in ((0, 1), (0, 2), (1, 2)))


def scaled(poly, h):
    """h q(x / h) for the polynomial q."""
    out = copy.copy(poly)
    out.terms = [(c * h ** (1 - sum(e)), e) for c, e in poly.terms]
    return out


def face_projection_error(p, size):
    """The relative error of the face projection's values, H1 and Nedelec blocks, for a field of
    the face space on the right face scaled to `size`, against its exact coefficients."""
    rng = np.random.default_rng(p)
    corners = np.array(FACE_SHAPES["right"], float)
    polys = [Poly(rng, p, terms=10) for _ in range(3)]
    coef = face_coefficients(Triangle(corners), p, polys, rng)
    outer = np.concatenate([coef[j] for j in range(6 * p)]) * size
    exact = np.concatenate([coef[-i] for i in range(1, (p - 2) * (3 * p - 1) // 2 + 1)])
    arena, nodes = arena_of([scaled(q, size) for q in polys])
    values, failure = tt.embed.project_face(p, (corners * size).tolist(), (-1, 1), outer.tolist(),
                                            arena, nodes)
    if failure is not None:
        return math.nan
    h1 = 3 * (p - 1) * (p - 2) // 2
    err = np.abs(np.array(values) / size - exact)
    return max(err[:h1].max() / np.abs(exact[:h1]).max(),
               err[h1:].max() / np.abs(exact[h1:]).max())


def projections(powers):
    print("\nface projection: least relative pivot ~ K H^2 (H the longest edge) for H < 1")
    print(f"{'p':>3} {'K':>9} {'at H=1':>9} {'H=1e3':>9} {'refused below H':>16} | "
          f"{'E':>8} {'error at legs 1e-2':>18} {'1e-3':>8} {'1e-4':>8}")
    legs = (1e-2, 1e-3, 1e-4)
    for p in powers:
        k = min(projection_pivot(p, np.array(c, float) * (1e-3 / longest_edge(c)))
                for c in FACE_SHAPES.values()) / 1e-6
        right = np.array(FACE_SHAPES["right"], float)
        errors = [face_projection_error(p, h) for h in legs]
        e = max(err * 2 * h * h for err, h in zip(errors, legs))
        print(f"{p:>3} {k:>9.2e} {projection_pivot(p, right):>9.2e} "
              f"{projection_pivot(p, right * 1e3):>9.2e} {math.sqrt(FLOOR / k):>16.1e} | "
              f"{e:>8.1e} {errors[0]:>18.1e} {errors[1]:>8.1e} {errors[2]:>8.1e}", flush=True)
    print("\nedge projection: least relative pivot at lengths 1e-12 .. 1e12 (none is refused)")
    print(f"{'p':>3} {'least':>9} {'greatest':>9}")
    for p in range(2, 11):
        pivots = [projection_pivot(p, [[0.0, 0.0, 0.0], [L * 0.6, L * 0.8, 0.0]])
                  for L in 10.0 ** np.arange(-12, 13, 3)]
        print(f"{p:>3} {min(pivots):>9.2e} {max(pivots):>9.2e}", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--powers", type=int, nargs="+", default=list(range(4, 11)))
    ap.add_argument("--cells", type=int, default=100, help="random cells of the singular study")
    ap.add_argument("--flat-only", action="store_true", help="print the flat cells' table alone")
    ap.add_argument("--projections-only", action="store_true",
                    help="print the boundary projections' part alone")
    args = ap.parse_args()
    if args.flat_only:
        flat_cells(args.powers)
        return
    if args.projections_only:
        projections([p for p in args.powers if p >= 3] or list(range(3, 11)))
        return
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
    flat_cells(args.powers)
    projections(range(3, 11))


if __name__ == "__main__":
    main()

"""What constants that are not symmetric do: prints figures, asserts nothing.

    TOLVEXAN_BUILD_DIR=build/dev python bench/nonsymmetric_consts.py [--calls 40]

c_ec and c_ecm are used as given, but the interior blocks are factorised as symmetric matrices,
from their lower triangles, and the solvers are those of symmetric systems. Three tables:
  rounding   the largest skew part (M - M')/2, relative to the largest entry, that rounding
             leaves in symmetric constants built the usual ways (rotated isotropic tensors,
             B' D B, inverses of symmetric matrices of growing condition): where the tolerance
             for "not symmetric" must stay above;
  pivots     the least relative pivot of the interior block of the reference cell with
             c_ec = I + s S and c_ecm = (1 + d) I + s S (S a fixed skew matrix of largest entry
             1, d = 1e-4 and 1), against s: how large a skew part must be to move a pivot;
  solvers    on the 48-cell cube of power 4 (c_ec = I + s S, c_ecm = 2 I + s S, mulc = 1, the
             boundary and the moment from a quadratic field), how many calls of solve (tol 1e-8,
             at most --calls) each solver needs, and the residual it ends with.
"""
import argparse
import warnings

import numpy as np
from _paths import use_module_paths
from pivot_margins import relative_pivots

use_module_paths()
import tolvexan  # noqa: E402
import tolvexan_testing as tt  # noqa: E402
from cells import REFERENCE  # noqa: E402
from fields import PolyField  # noqa: E402
from mesh import cube  # noqa: E402


def skew_part(m):
    return np.abs(m - m.T).max() / 2 / np.abs(m).max()


def isotropic(lam, mu):
    c = np.zeros((9, 9))
    for r in range(3):
        for i in range(3):
            for s in range(3):
                for j in range(3):
                    c[3 * r + i, 3 * s + j] = (lam * (r == i) * (s == j)
                                               + mu * ((r == s) * (i == j) + (r == j) * (i == s)))
    return c


def rounding(trials=500):
    rng = np.random.default_rng(0)
    worst = {}

    def note(name, m):
        worst[name] = max(worst.get(name, 0.0), skew_part(m))

    for _ in range(trials):
        q = [np.linalg.qr(rng.normal(size=(3, 3)))[0] for _ in range(2)]
        r = np.kron(q[0], q[1])
        note("rotated isotropic", r @ isotropic(*rng.uniform(0.1, 10, 2)) @ r.T)
        b = rng.normal(size=(9, 9))
        note("B' D B", b.T @ np.diag(rng.uniform(0.1, 10, 9)) @ b)
        for cond in (1e2, 1e4, 1e6):
            q9 = np.linalg.qr(rng.normal(size=(9, 9)))[0]
            s = q9 @ np.diag(np.geomspace(1, cond, 9)) @ q9.T
            note(f"inverse, condition {cond:.0e}", np.linalg.inv((s + s.T) / 2))
    print("rounding: largest skew part of symmetric constants, relative to the largest entry")
    for name, v in worst.items():
        print(f"  {name:>24} {v:.1e}")


def skew_matrix():
    rng = np.random.default_rng(5)
    s = rng.normal(size=(9, 9))
    s = (s - s.T) / 2
    return s / np.abs(s).max()


def pivots():
    sizes = (0.0, 1e-10, 1e-8, 1e-6, 1e-4, 1e-2, 1.0)
    print("\npivots: least relative pivot of the reference cell against the skew part s")
    print(f"{'p':>3} {'d':>6} " + " ".join(f"{s:>8.0e}" for s in sizes))
    eye, skew = np.eye(9), skew_matrix()
    session = tt.cells.Session()
    for p in (4, 7, 10):
        for d in (1.0, 1e-4):
            row = []
            for s in sizes:
                session.set_consts((eye + s * skew).tolist(), ((1 + d) * eye + s * skew).tolist(),
                                   1.0)
                row.append(min(relative_pivots(session, p, REFERENCE)))
            print(f"{p:>3} {d:>6.0e} " + " ".join(f"{v:>8.1e}" for v in row), flush=True)


def solvers(calls):
    print(f"\nsolvers: calls of solve to meet tol 1e-8 (at most {calls}), or the last residual")
    mesh, field = cube(2, 4, seed=1), PolyField(2, seed=1)
    eye, skew = np.eye(9), skew_matrix()
    for s in (0.0, 1e-4, 1e-2, 1e-1, 3e-1):
        for solver in ("cg", "cr", "pcg"):
            nx = tolvexan.Nexus(*mesh.args())
            bv, be, bf = mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces
            nx.set_boundary(bv, be, bf)
            nx.set_dofs()
            nx.embed_bcond(sorted(bv), sorted(be), sorted(bf), field.arena, field.u)
            nx.set_consts((eye + s * skew).tolist(), (2 * eye + s * skew).tolist(), 1.0)
            nx.set_moment(1, set(range(len(mesh.cells))), field.arena, field.grad)
            nx.set_solver()
            nx.assemble()
            outcome = f"not met in {calls} calls"
            for n in range(1, calls + 1):
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    nx.solve(1e-8, solver)
                if not caught:
                    outcome = f"met in {n} calls"
                    break
                last = str(caught[0].message).split("residual norm ")[1].split()[0]
                outcome = f"not met in {calls} calls, residual {last}"
            print(f"  s {s:>6.0e} {solver:>4}: {outcome}", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--calls", type=int, default=40)
    args = ap.parse_args()
    rounding()
    pivots()
    solvers(args.calls)


if __name__ == "__main__":
    main()

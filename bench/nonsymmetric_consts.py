"""What constants that are not symmetric do: prints figures, asserts nothing.

    TOLVEXAN_BUILD_DIR=build/dev python bench/nonsymmetric_consts.py [--calls 40] [--parts ...]

c_ec and c_ecm are used as given, but the interior blocks are factorised as symmetric matrices,
from their lower triangles, and the solvers are those of symmetric systems; set_consts warns
when a skew part exceeds its tolerance (1e-12). s is the largest entry of the skew part
(M - M')/2 relative to the largest entry of M, the larger of c_ec's and c_ecm's. Four tables:
  rounding   the median and the largest s that rounding leaves in symmetric constants built the
             usual ways (rotated isotropic and generic tensors, B' D B, inverses of symmetric
             matrices of condition 1e2 to 1e12 by LU (numpy.linalg.inv) and by Cholesky), and
             how many of the trials exceed the tolerance, so that set_consts warns;
  pivots     the least relative pivot of the interior block of the reference cell with
             c_ec = I + s S and c_ecm = (1 + d) I + s S (S a fixed skew matrix of largest entry
             1, d = 1e-4 and 1), against s: how large a skew part must be to move a pivot;
  errors     on the 48-cell cube of powers 3, 4 and 5, c_ec = I + s S, c_ecm = 2 I + s S,
             mulc = 1, the boundary and the moment from a quadratic field u whose pair
             (u, grad u) solves the problem for every s (c_ecm - c_ec = I, curl grad u = 0):
             disp_err and flux_err relative to the L2 norms of u and grad u, after solving with
             "pcg" to tol 1e-13 (the calls it took), against s: the error that the factorisation
             and the solvers leave, beside the rounding floor of s = 0;
  solvers    on the 48-cell cube of power 4 with the same constants and loads, how many calls of
             solve (tol 1e-8, at most --calls) each solver needs, and the residual it ends with.
"""
import argparse
import warnings
from fractions import Fraction

import numpy as np
import scipy.linalg
from _paths import use_module_paths
from pivot_margins import relative_pivots

use_module_paths()
import tolvexan  # noqa: E402
import tolvexan_testing as tt  # noqa: E402
from cells import REFERENCE  # noqa: E402
from fields import PolyField, cube_integral, derivative, product  # noqa: E402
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


CONDITIONS = (1e2, 1e4, 1e6, 1e8, 1e10, 1e12)


def warns(nx, m):
    """Whether set_consts(m, 2 m, 1) warns (2 m has the skew part of m, exactly)."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        nx.set_consts(m.tolist(), (2 * m).tolist(), 1.0)
    return bool(caught)


def rounding(trials=500):
    rng = np.random.default_rng(0)
    nx = tolvexan.Nexus(*cube(1, 2).args())
    seen = {}

    def note(name, m):
        seen.setdefault(name, []).append((skew_part(m), warns(nx, m)))

    for _ in range(trials):
        q = [np.linalg.qr(rng.normal(size=(3, 3)))[0] for _ in range(2)]
        r = np.kron(q[0], q[1])
        note("rotated isotropic", r @ isotropic(*rng.uniform(0.1, 10, 2)) @ r.T)
        b = rng.normal(size=(9, 9))
        note("rotated generic", r @ (b.T @ b) @ r.T)
        note("B' D B", b.T @ np.diag(rng.uniform(0.1, 10, 9)) @ b)
        for cond in CONDITIONS:
            q9 = np.linalg.qr(rng.normal(size=(9, 9)))[0]
            s = q9 @ np.diag(np.geomspace(1, cond, 9)) @ q9.T
            s = (s + s.T) / 2
            note(f"LU inverse, cond {cond:.0e}", np.linalg.inv(s))
            note(f"Cholesky inverse, cond {cond:.0e}",
                 scipy.linalg.cho_solve(scipy.linalg.cho_factor(s), np.eye(9)))
    print(f"rounding: s of symmetric constants over {trials} trials, and the share of them on "
          "which set_consts warns")
    print(f"  {'':>30} {'median':>8} {'largest':>8} {'warned':>7}")
    for name, values in seen.items():
        v, warned = np.array(values).T
        print(f"  {name:>30} {np.median(v):>8.1e} {v.max():>8.1e} {warned.mean():>7.1%}")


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


def cube_model(p, s, mesh, field):
    """The 48-cell cube of power p with c_ec = I + s S, c_ecm = 2 I + s S, mulc = 1, the
    boundary and the moment from `field`, assembled (set_consts' warning silenced)."""
    eye, skew = np.eye(9), skew_matrix()
    nx = tolvexan.Nexus(*mesh.args())
    bv, be, bf = mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces
    nx.set_boundary(bv, be, bf)
    nx.set_dofs()
    nx.embed_bcond(sorted(bv), sorted(be), sorted(bf), field.arena, field.u)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        nx.set_consts((eye + s * skew).tolist(), (2 * eye + s * skew).tolist(), 1.0)
    nx.set_moment(1, set(range(len(mesh.cells))), field.arena, field.grad)
    nx.set_solver()
    nx.assemble()
    return nx


def solve_calls(nx, tol, solver, calls):
    """Calls solve until it meets tol, at most `calls` times: (calls made, met, the residual
    of the last warning)."""
    last = None
    for n in range(1, calls + 1):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            nx.solve(tol, solver)
        if not caught:
            return n, True, last
        last = str(caught[0].message).split("residual norm ")[1].split()[0]
    return calls, False, last


def errors(calls):
    sizes = (0.0, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-8, 1e-6, 1e-4, 1e-2)
    field = PolyField(2, seed=1)
    u_norm = float(sum(cube_integral(product(q, q)) for q in field.polys) ** Fraction(1, 2))
    grad = [derivative(q, i) for q in field.polys for i in range(3)]
    g_norm = float(sum(cube_integral(product(q, q)) for q in grad) ** Fraction(1, 2))
    print("\nerrors: disp_err / |u| and flux_err / |grad u| on the 48-cell cube (pcg to tol "
          "1e-13; calls), against s")
    print(f"{'p':>3} {'s':>6} {'disp':>8} {'/ s':>6} {'flux':>8} {'/ s':>6} calls")
    for p in (3, 4, 5):
        mesh = cube(2, p, seed=1)
        for s in sizes:
            nx = cube_model(p, s, mesh, field)
            n, met, _ = solve_calls(nx, 1e-13, "pcg", calls)
            nx.set_vals()
            d = nx.disp_err((field.arena, field.u)) / u_norm
            f = nx.flux_err((field.arena, field.grad)) / g_norm
            ratio = (lambda e: f"{e / s:>6.2f}") if s else (lambda e: f"{'':>6}")
            print(f"{p:>3} {s:>6.0e} {d:>8.1e} {ratio(d)} {f:>8.1e} {ratio(f)} "
                  f"{n}{'' if met else ' (not met)'}", flush=True)


def solvers(calls):
    print(f"\nsolvers: calls of solve to meet tol 1e-8 (at most {calls}), or the last residual")
    mesh, field = cube(2, 4, seed=1), PolyField(2, seed=1)
    for s in (0.0, 1e-4, 1e-2, 1e-1, 3e-1):
        for solver in ("cg", "cr", "pcg"):
            nx = cube_model(4, s, mesh, field)
            n, met, last = solve_calls(nx, 1e-8, solver, calls)
            outcome = f"met in {n} calls" if met else f"not met in {n} calls, residual {last}"
            print(f"  s {s:>6.0e} {solver:>4}: {outcome}", flush=True)


PARTS = {"rounding": lambda args: rounding(), "pivots": lambda args: pivots(),
         "errors": lambda args: errors(args.calls), "solvers": lambda args: solvers(args.calls)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--calls", type=int, default=40)
    ap.add_argument("--parts", nargs="+", choices=list(PARTS), default=list(PARTS))
    args = ap.parse_args()
    for part in args.parts:
        PARTS[part](args)


if __name__ == "__main__":
    main()

"""What a change of the unit of length does to a model: prints figures, asserts nothing.

    TOLVEXAN_BUILD_DIR=build/dev python bench/unit_of_length.py
        [--parts recipe floor tol faces shapes] [--n N]

With every length k times the number it was, a model is carried over by x' = k x,
u'(x') = k u(x'/k), P'(x') = P(x'/k), f'(x') = f(x'/k) / k, M'(x') = M(x'/k), mulc' = k^2 mulc,
c_ec and c_ecm kept; the exact fields given to disp_err and flux_err are carried over like u and
P. Five parts:
  recipe  a model solved in unit 1 and in units k = 1e-3 .. 1e6 (tol k^2 times that of unit 1):
          the calls of solve ("pcg"), the largest change of the dofs x'/k against x, of the
          condensed matrix A'/k against A and of its right-hand side b'/k^2 against b (all
          relative to the largest entry), and energy, disp_err and flux_err over k^3, k^2.5 and
          k^1.5 times their values in unit 1. The exact solution, with
          phi = x(1-x) y(1-y) z(1-z) exp(x/2 + y - z/2), which vanishes on the boundary of the
          unit cube: u = w + phi D, w quadratic ("face space": the boundary values lie in the
          face spaces) or examples/cube.py's smooth u ("smooth": they do not), D a fixed
          vector; P = grad u + Q, Q = phi C, C a fixed 3x3 matrix (P's boundary values are
          those of grad w); c_ec = I, c_ecm = 2 I, mulc = 1 in unit 1, the force
          f = div(c_ec Q) and the moment M = (c_ecm - c_ec) grad u + c_ecm Q + mulc curl curl Q,
          row by row: the pair solves the problem on the unit cube, and the force is not zero;
          neither u nor P lies in the spaces, so the errors are not rounding alone;
  floor   a tol near the rounding floor of the residual (1e-12 and 1e-13 in unit 1, the
          face-space u at power 4) in unit 1 and in unit 1e-3: the calls of solve up to 50,
          whether the last met tol and the norm of the residual it left;
  tol     the residual b - A x of the same solution in both units (x' = k x, x a partly
          converged iterate of unit 1): its norm over k^2 times that of unit 1, and the largest
          change of its entries; then examples/cube.py's problem at power 8 on bodies of side
          L = 1, 1e-2 and 1e-3, modelled in the unit of the unit body (metres, say), solved with
          tol 1e-8 and with tol 1e-8 L^2: the calls, the L2 errors of P and u relative to the L2
          norms of P and u, and the norm of b;
  faces   the relative L2 error of P (flux_err over the L2 norm of P) on a cube of 6 cells whose
          boundary faces have longest edge H (legs H / sqrt 2), with an exact field of the spaces
          (u a polynomial of degree p, P = grad u, so that only rounding is left), against
          E / H^2, E the largest relative error of the face projection's values times H^2 on
          the right face of legs 1e-2, 1e-3, 1e-4 (bench/pivot_margins.py's E); the row H = 1.41
          (the unit cube) shows the rounding of the solve alone; the last column, the largest
          relative L2 error of u over the sizes;
  shapes  K, the face projection's least relative pivot over H^2 at H = 1e-3, for each face
          shape of bench/pivot_margins.py.
The solve is "pcg" throughout; recipe, floor, tol and faces need the test-only module (the dofs,
the global system, the residual). On four workers of a busy eight-core machine the parts took
about 0.5, 1, 10, 6 and 0.01 minutes (tol: the power-8 solves on 48 cells; faces: power 10
needs about a hundred calls of solve to reach the rounding floor). With several workers the
assembled system differs in its last bits from run to run (README, Reproducibility), so the
figures of solves stopped by a loose tol differ too: two runs with four workers gave errors of P of
1.05e-3 and 9.85e-4 at L = 1e-3, tol 1e-8; TOLVEXAN_NUM_THREADS=1 repeats every bit.
"""
import argparse
import math
import time
import warnings

import numpy as np
from _paths import example, use_module_paths
from pivot_margins import FACE_SHAPES, face_projection_error, longest_edge, projection_pivot

use_module_paths()
import tolvexan  # noqa: E402
import tolvexan_testing as tt  # noqa: E402
from fields import PolyField, derivative  # noqa: E402
from mesh import cube  # noqa: E402

EYE = np.eye(9)
C = [[1.0, 0.5, -0.25], [0.0, -1.0, 0.75], [0.5, 0.25, 1.0]]
D = (1.0, -0.5, 0.75)
SLOPE = (0.5, 1.0, -0.5)  # phi = x(1-x) y(1-y) z(1-z) exp(SLOPE . x)


class Expr:
    """Expressions of the unit-1 coordinates s = x' / k on an arena."""

    def __init__(self, k):
        self.a = tolvexan.Arena()
        xyz = [self.a.new_var() for _ in range(3)]  # nodes 0, 1, 2
        self.s = [self.a.div_f64(v, k) for v in xyz]

    def prod(self, items):
        out = items[0]
        for item in items[1:]:
            out = self.a.mul(out, item)
        return out

    def lin(self, terms):
        """sum c n over the (c, n) pairs with c != 0."""
        acc = self.a.new_cst(0.0)
        for c, n in terms:
            if c:
                acc = self.a.add(acc, self.a.mul_f64(n, c))
        return acc

    def poly(self, poly):
        """The polynomial {(i, j, k): c} of s."""
        terms = []
        for mono, c in sorted(poly.items()):
            factors = [self.s[v] if e == 1 else self.a.pow(self.s[v], float(e))
                       for v, e in enumerate(mono) if e]
            terms.append((float(c), self.prod(factors) if factors else self.a.new_cst(1.0)))
        return self.lin(terms)


def smooth_u(e):
    """examples/cube.py's u and grad u (row r holds the derivatives of u_r)."""
    return example("cube").smooth_u(e.a, *e.s)


def poly_u(e, field):
    return ([e.poly(q) for q in field.polys],
            [e.poly(derivative(q, i)) for q in field.polys for i in range(3)])


class Problem:
    """The exact solution in unit k (see the module docstring): `arena`, `u`, `P`, `f`, `M`
    (node lists), `mulc`. u_kind is "smooth" or a PolyField; bubble scales phi C."""

    def __init__(self, k, u_kind, bubble):
        e = Expr(k)
        a, s = e.a, e.s
        q = [a.mul(v, a.rev_sub_f64(1.0, v)) for v in s]  # s (1 - s)
        dq = [a.rev_sub_f64(1.0, a.mul_f64(v, 2.0)) for v in s]
        b = e.prod(q)
        gb = [e.prod([dq[i]] + [q[j] for j in range(3) if j != i]) for i in range(3)]
        hb = [[a.mul_f64(e.prod([q[m] for m in range(3) if m != i]), -2.0) if i == j
               else e.prod([dq[i], dq[j], q[3 - i - j]]) for j in range(3)] for i in range(3)]
        psi = a.exp(e.lin([(SLOPE[i], s[i]) for i in range(3)]))
        phi = a.mul(b, psi)
        gphi = [a.mul(psi, a.add(gb[i], a.mul_f64(b, SLOPE[i]))) for i in range(3)]
        t = SLOPE
        hphi = [[a.mul(psi, e.lin([(1.0, hb[i][j]), (t[j], gb[i]), (t[i], gb[j]),
                                   (t[i] * t[j], b)])) for j in range(3)] for i in range(3)]
        lap = e.lin([(1.0, hphi[i][i]) for i in range(3)])
        u, grad = smooth_u(e) if u_kind == "smooth" else poly_u(e, u_kind)
        # plus phi D: zero on the boundary, so the boundary values stay those of u
        u = [a.add(u[r], a.mul_f64(phi, bubble * D[r])) for r in range(3)]
        grad = [a.add(grad[3 * r + i], a.mul_f64(gphi[i], bubble * D[r]))
                for r in range(3) for i in range(3)]
        cq = [[bubble * c for c in row] for row in C]
        qn = [a.mul_f64(phi, cq[r][i]) for r in range(3) for i in range(3)]
        self.P = [a.add(grad[n], qn[n]) for n in range(9)]
        f = [e.lin([(cq[r][i], gphi[i]) for i in range(3)]) for r in range(3)]
        # curl curl of the row phi c is (grad grad phi) c - (lap phi) c
        self.M = [e.lin([(1.0, grad[3 * r + i]), (2.0, qn[3 * r + i])]
                        + [(cq[r][j], hphi[i][j]) for j in range(3)] + [(-cq[r][i], lap)])
                  for r in range(3) for i in range(3)]
        self.u = [a.mul_f64(v, k) for v in u]
        self.f = [a.div_f64(v, k) for v in f]
        self.arena, self.mulc = a, k * k


def solve_once(model, tol):
    """One call of solve: True when it met tol."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        model.solve(tol, "pcg")
    return not caught


def solve_until(model, tol, calls):
    """Calls solve until it meets tol, at most `calls` times; returns the calls made."""
    for n in range(1, calls + 1):
        if solve_once(model, tol):
            return n
    return calls


def solve_to_floor(model, calls=200, patience=10):
    """Calls solve with tol 0 until the residual b - A x has not fallen for `patience` calls (a
    call that starts at the rounding floor can climb far above it), then keeps the iterate of
    the least residual."""
    best, since, kept = math.inf, 0, None
    for _ in range(calls):
        solve_once(model, 0.0)
        r = np.linalg.norm(tt.recovery.residual(model)[0])
        if r < best:
            best, since, kept = r, 0, tt.recovery.solution(model)
        else:
            since += 1
        if since >= patience:
            break
    tt.recovery.set_solution(model, kept)


def model_of(mesh, k, problem, embed=True):
    """The model of `problem` on `mesh` scaled by k, assembled (with the boundary prescribed when
    embed; else with no boundary and no loads, for the norms of the exact fields)."""
    nx = tolvexan.Nexus([[c * k for c in pt] for pt in mesh.pts], mesh.edges, mesh.faces,
                        mesh.cells)
    bv, be, bf = mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces
    if embed:
        nx.set_boundary(bv, be, bf)
    nx.set_dofs()
    if embed:
        nx.embed_bcond(sorted(bv), sorted(be), sorted(bf), problem.arena, problem.u)
    nx.set_consts(EYE.tolist(), (2 * EYE).tolist(), problem.mulc)
    if embed:
        cells = set(range(len(mesh.cells)))
        nx.set_force(1, cells, problem.arena, problem.f)
        nx.set_moment(1, cells, problem.arena, problem.M)
    nx.set_solver()
    nx.assemble()
    return nx


def outputs(nx, problem):
    nx.set_vals()
    return {"x": np.array(tt.recovery.solution(nx)), "energy": nx.energy(),
            "disp_err": nx.disp_err((problem.arena, problem.u)),
            "flux_err": nx.flux_err((problem.arena, problem.P))}


def norms(mesh, k, problem):
    """The L2 norms of the exact P and u: the errors of a model whose solution is zero."""
    nx = model_of(mesh, k, problem, embed=False)
    nx.set_vals()
    return (nx.flux_err((problem.arena, problem.P)), nx.disp_err((problem.arena, problem.u)))


def change(new, old):
    return np.abs(new - old).max() / np.abs(old).max()


KS = (1e-3, 1e-2, 1e2, 1e3, 1e6)


def recipe(n):
    print("recipe: unit k against unit 1, tol k^2 times that of unit 1 (1e-12), pcg")
    print(f"{'p':>3} {'u':>11} {'k':>6} {'calls':>7} {'x/k':>8} {'A/k':>8} {'b/k^2':>8} | "
          f"{'energy/k^3':>16} {'disp_err/k^2.5':>16} {'flux_err/k^1.5':>16}")
    cases = [(4, n, PolyField(2, seed=1), "face space"), (4, n, "smooth", "smooth"),
             (8, 1, PolyField(2, seed=1), "face space"), (8, 1, "smooth", "smooth")]
    for p, cubes, u_kind, name in cases:
        mesh = cube(cubes, p, seed=1)
        results = {}
        for k in (1.0,) + KS:
            problem = Problem(k, u_kind, 1.0)
            nx = model_of(mesh, k, problem)
            matrix, rhs = (np.array(v) for v in tt.recovery.system(nx))
            calls = solve_until(nx, 1e-12 * k * k, 40)
            results[k] = dict(outputs(nx, problem), A=matrix, b=rhs, calls=calls)
        base = results[1.0]
        print(f"{p:>3} {name:>11} unit 1: energy {base['energy']:.6e}, disp_err "
              f"{base['disp_err']:.3e}, flux_err {base['flux_err']:.3e}")
        for k in KS:
            r = results[k]
            print(f"{p:>3} {name:>11} {k:>6.0e} {base['calls']:>3}/{r['calls']:<3} "
                  f"{change(r['x'] / k, base['x']):>8.1e} {change(r['A'] / k, base['A']):>8.1e} "
                  f"{change(r['b'] / k ** 2, base['b']):>8.1e} | "
                  f"{r['energy'] / base['energy'] / k ** 3:>16.13f} "
                  f"{r['disp_err'] / base['disp_err'] / k ** 2.5:>16.13f} "
                  f"{r['flux_err'] / base['flux_err'] / k ** 1.5:>16.13f}", flush=True)


def floor(n):
    print("\nfloor: a tol near the rounding floor of the residual, in unit 1 and in unit 1e-3 "
          "(tol k^2 times), face-space u, power 4, at most 50 calls")
    print(f"{'tol':>7} {'k':>6} {'tol k^2':>8} {'calls':>5} {'met':>4} {'|b - A x|':>10}")
    mesh = cube(n, 4, seed=1)
    field = PolyField(2, seed=1)
    for tolerance in (1e-12, 1e-13):
        for k in (1.0, 1e-3):
            nx = model_of(mesh, k, Problem(k, field, 1.0))
            calls = solve_until(nx, tolerance * k * k, 50)
            residual = np.linalg.norm(tt.recovery.residual(nx)[0])
            met = residual < tolerance * k * k
            print(f"{tolerance:>7.0e} {k:>6.0e} {tolerance * k * k:>8.0e} {calls:>5} "
                  f"{'yes' if met else 'no':>4} {residual:>10.2e}", flush=True)


def tol(n):
    print("\ntol: the residual b - A x of x' = k x (x: unit 1 after one call of solve with tol "
          "1e-3), face-space u")
    print(f"{'p':>3} {'k':>6} {'|r|':>9} {'|r_k| / (k^2 |r|)':>18} {'r_k/k^2 vs r':>13}")
    for p, cubes in ((4, n), (8, 1)):
        mesh = cube(cubes, p, seed=1)
        field = PolyField(2, seed=1)
        nx = model_of(mesh, 1.0, Problem(1.0, field, 1.0))
        solve_once(nx, 1e-3)
        x = np.array(tt.recovery.solution(nx))
        r = np.array(tt.recovery.residual(nx)[0])
        for k in KS:
            scaled = model_of(mesh, k, Problem(k, field, 1.0))
            tt.recovery.set_solution(scaled, (k * x).tolist())
            rk = np.array(tt.recovery.residual(scaled)[0])
            print(f"{p:>3} {k:>6.0e} {np.linalg.norm(r):>9.2e} "
                  f"{np.linalg.norm(rk) / (k * k * np.linalg.norm(r)):>18.12f} "
                  f"{change(rk / k ** 2, r):>13.1e}", flush=True)
    p = 8
    mesh = cube(n, p, seed=1)
    print(f"\nexamples/cube.py's problem at power {p} on the cube of {len(mesh.cells)} cells "
          "scaled to side L, in the unit of the unit body; errors relative to the norms")
    print(f"{'L':>6} {'|b|':>9} {'tol':>7} {'tol/|b|':>8} {'calls':>5} {'error of P':>10} "
          f"{'error of u':>10} {'seconds':>7}")
    for size in (1.0, 1e-2, 1e-3):
        problem = Problem(size, "smooth", 0.0)
        p_norm, u_norm = norms(mesh, size, problem)
        for tolerance in (1e-8, 1e-8 * size * size) if size != 1.0 else (1e-8,):
            start = time.perf_counter()
            nx = model_of(mesh, size, problem)
            b = np.linalg.norm(tt.recovery.residual(nx)[1])
            calls = solve_until(nx, tolerance, 40)
            out = outputs(nx, problem)
            print(f"{size:>6.0e} {b:>9.2e} {tolerance:>7.0e} {tolerance / b:>8.1e} {calls:>5} "
                  f"{out['flux_err'] / p_norm:>10.2e} {out['disp_err'] / u_norm:>10.2e} "
                  f"{time.perf_counter() - start:>7.0f}", flush=True)


def faces():
    print("\nfaces: relative L2 error of P against E / H^2 (cube of 6 cells, side H / sqrt 2; "
          "u of degree p, P = grad u, solved to the rounding floor)")
    sizes = (math.sqrt(2), 1e-2, 1e-3, 1e-4)
    print(f"{'p':>3} {'E':>8} " + " ".join(f"{'H=' + format(h, '.2g'):>19}" for h in sizes))
    print(f"{'':>3} {'':>8} " + " ".join(f"{'P':>8} {'/(E/H^2)':>10}" for _ in sizes)
          + f" {'largest error of u':>19}")
    legs = (1e-2, 1e-3, 1e-4)
    for p in (3, 5, 8, 10):
        e = max(face_projection_error(p, h) * 2 * h * h for h in legs)
        mesh, field = cube(1, p, seed=p), PolyField(p, seed=p)
        row, u_worst = [], 0.0
        for h in sizes:
            side = h / math.sqrt(2)
            problem = Problem(side, field, 0.0)
            p_norm, u_norm = norms(mesh, side, problem)
            nx = model_of(mesh, side, problem)
            solve_to_floor(nx)
            out = outputs(nx, problem)
            err = out["flux_err"] / p_norm
            u_worst = max(u_worst, out["disp_err"] / u_norm)
            row.append(f"{err:>8.1e} {err / (e / (h * h)):>10.1e}")
        print(f"{p:>3} {e:>8.1e} " + " ".join(row) + f" {u_worst:>19.1e}", flush=True)


def shapes():
    print("\nshapes: face projection's least relative pivot / H^2 at H = 1e-3, by face shape")
    print(f"{'p':>3} " + " ".join(f"{name:>11}" for name in FACE_SHAPES)
          + f" {'best/worst':>10}")
    for p in (3, 5, 8, 10):
        ks = [projection_pivot(p, np.array(c, float) * (1e-3 / longest_edge(c))) / 1e-6
              for c in FACE_SHAPES.values()]
        print(f"{p:>3} " + " ".join(f"{v:>11.2e}" for v in ks) + f" {max(ks) / min(ks):>10.2f}",
              flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--parts", nargs="+", default=["recipe", "floor", "tol", "faces", "shapes"],
                    choices=["recipe", "floor", "tol", "faces", "shapes"])
    ap.add_argument("--n", type=int, default=2,
                    help="cubes per side of the power-4 meshes and of tol's power-8 solves "
                         "(recipe and tol's residual use one cube at power 8)")
    args = ap.parse_args()
    for part in args.parts:
        {"recipe": lambda: recipe(args.n), "floor": lambda: floor(args.n),
         "tol": lambda: tol(args.n), "faces": faces, "shapes": shapes}[part]()


if __name__ == "__main__":
    main()

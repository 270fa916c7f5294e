"""Solve the coupled problem on the unit cube against a known smooth solution.

    python examples/cube.py [--n N] [--power P] [--tol TOL] [--solver {cg,cr,pcg}] [--calls C]

The exact displacement is u = (sin(x + 2y) e^z, cos(y - z) (1 + x^2), e^(xy) sin z). With
c_ec = I, c_ecm = 2 I, mulc = 1, zero force and the moment load (c_ecm - c_ec) v(grad u), the pair
(u, grad u) solves the problem; u is prescribed on the whole boundary. The script prints the time
of every stage, the dof counts, the error norms of the displacement and of the tensor field, and
the energy (which tends to 1/2 of the integral of |grad u|^2 over the cube).

One call of solve runs at most one iteration per unknown; when it stops above its tolerance it
issues a RuntimeWarning, and the script calls it again (up to --calls times), since each call
continues from the stored solution. High powers need several calls.
"""
import argparse
import os
import re
import sys
import time
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tolvexan  # noqa: E402
from meshes import cube  # noqa: E402


def exact_solution():
    """The arena of u with its three components and the nine entries of grad u (row r holds the
    derivatives of u_r)."""
    a = tolvexan.Arena()
    u, grad = smooth_u(a, a.new_var(), a.new_var(), a.new_var())
    return a, u, grad


def smooth_u(a, x, y, z):
    """The nodes of u's three components and of the nine entries of grad u on the arena a, as
    functions of its nodes x, y, z."""
    s, d = a.add(x, a.mul_f64(y, 2.0)), a.sub(y, z)
    ez, exy = a.exp(z), a.exp(a.mul(x, y))
    w = a.rev_add_f64(1.0, a.pow(x, 2.0))
    u = [a.mul(a.sin(s), ez), a.mul(a.cos(d), w), a.mul(exy, a.sin(z))]
    grad = [a.mul(a.cos(s), ez), a.mul(a.mul_f64(a.cos(s), 2.0), ez), u[0],
            a.mul(a.cos(d), a.mul_f64(x, 2.0)), a.mul(a.neg(a.sin(d)), w), a.mul(a.sin(d), w),
            a.mul(a.mul(y, exy), a.sin(z)), a.mul(a.mul(x, exy), a.sin(z)),
            a.mul(exy, a.cos(z))]
    return u, grad


def solve_until_met(model, tol, solver, max_calls):
    """Calls solve while it warns that it stopped above tol, at most max_calls times. Returns the
    number of calls, the iterations of the calls that stopped short (each warning states them)
    and whether the last call met the tolerance."""
    short_iterations = 0
    for calls in range(1, max_calls + 1):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", RuntimeWarning)
            model.solve(tol, solver)
        stopped = [w for w in caught if issubclass(w.category, RuntimeWarning)]
        if not stopped:
            return calls, short_iterations, True
        short_iterations += int(re.search(r"after (\d+) iteration", str(stopped[0].message))[1])
    return max_calls, short_iterations, False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, default=3, help="cubes per side (6 n^3 cells)")
    parser.add_argument("--power", type=int, default=4, help="polynomial power 2..10")
    parser.add_argument("--tol", type=float, default=1e-8,
                        help="norm of the condensed residual to reach")
    parser.add_argument("--solver", default="pcg", choices=["cg", "cr", "pcg"])
    parser.add_argument("--calls", type=int, default=40,
                        help="most calls of solve while it stops above the tolerance")
    args = parser.parse_args()

    arena, u, grad = exact_solution()
    identity = [[float(r == c) for c in range(9)] for r in range(9)]
    double = [[2.0 * v for v in row] for row in identity]
    stages = []

    def stage(name, call):
        t = time.perf_counter()
        result = call()
        stages.append((name, time.perf_counter() - t))
        return result

    mesh = cube(args.n, args.power)
    bv, be, bf = mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces
    model = stage("build model", lambda: tolvexan.Nexus(*mesh.args()))
    stage("mark boundary", lambda: model.set_boundary(bv, be, bf))
    stage("number dofs", model.set_dofs)
    stage("embed boundary", lambda: model.embed_bcond(sorted(bv), sorted(be), sorted(bf),
                                                      arena, u))
    model.set_consts(identity, double, 1.0)
    model.set_moment(1, set(range(len(mesh.cells))), arena, grad)
    stage("sparsity pattern", model.set_solver)
    stage("assemble", model.assemble)
    calls, short_iterations, met = stage(
        "solve", lambda: solve_until_met(model, args.tol, args.solver, args.calls))
    stage("recover values", model.set_vals)
    disp = stage("displacement error", lambda: model.disp_err((arena, u)))
    flux = stage("tensor-field error", lambda: model.flux_err((arena, grad)))
    energy = stage("energy", model.energy)

    total, known_next = model.tot_dofs()
    print(f"unit cube, {args.n}^3 x 6 = {len(mesh.cells)} cells, power {args.power}: "
          f"{total} dofs (free and condensed), {-1 - known_next} known")
    for name, seconds in stages:
        note = ""
        if name == "solve":
            short = calls - 1 if met else calls
            note = f"  {calls} call{'s' if calls != 1 else ''}"
            if short:
                note += f", {short_iterations} iterations in the {short} that stopped above tol"
            note += ", tol met" if met else ", tol not met"
        print(f"  {name:<20} {seconds:9.3f} s{note}")
    print(f"  displacement error   {disp:.6e}")
    print(f"  tensor-field error   {flux:.6e}")
    print(f"  energy               {energy:.12f}")


if __name__ == "__main__":
    main()

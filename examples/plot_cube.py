"""Solve on the unit cube with a twisting boundary displacement and render the deformed surface.

    pip install matplotlib
    python examples/plot_cube.py [--n N] [--power P] [--res R] [--out cube.png]

The boundary faces are drawn displaced (plot_disp), each sampled at resolution R and cut into the
triangles that plot_disp returns, coloured by the length of the displacement.
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402

import tolvexan  # noqa: E402
from cube import solve_until_met  # noqa: E402
from meshes import cube  # noqa: E402

TWIST = 0.3  # rotation per unit height, radians


def twist_expression():
    """The boundary displacement u = TWIST z (0.5 - y, x - 0.5, 0): a twist about the cube's
    vertical axis, growing with the height."""
    a = tolvexan.Arena()
    x, y, z = a.new_var(), a.new_var(), a.new_var()
    ux = a.mul_f64(a.mul(z, a.sub_f64(y, 0.5)), -TWIST)
    uy = a.mul_f64(a.mul(z, a.sub_f64(x, 0.5)), TWIST)
    uz = a.new_cst(0.0)
    return a, [ux, uy, uz]


def solve(n, power):
    """A solved model of the cube and its mesh."""
    mesh = cube(n, power)
    model = tolvexan.Nexus(*mesh.args())
    bverts = sorted(mesh.boundary_vertices)
    bedges = sorted(mesh.boundary_edges)
    bfaces = sorted(mesh.boundary_faces)
    model.set_boundary(set(bverts), set(bedges), set(bfaces))
    model.set_dofs()
    arena, nodes = twist_expression()
    model.embed_bcond(bverts, bedges, bfaces, arena, nodes)
    identity = [[float(r == c) for c in range(9)] for r in range(9)]
    double = [[2.0 * v for v in row] for row in identity]
    model.set_consts(identity, double, 0.5)
    model.set_solver()
    model.assemble()
    solve_until_met(model, 1e-10, "pcg", max_calls=40)
    model.set_vals()
    return mesh, model


def render(X, Y, Z, U, triangles, out, title):
    """Writes a PNG of the triangulated surface, each triangle coloured by the mean |u| of its
    corners."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from mpl_toolkits.mplot3d.art3d import Poly3DCollection

    P = np.column_stack([X, Y, Z])
    T = np.asarray(triangles, dtype=np.int64).reshape(-1, 3)
    colour = np.asarray(U)[T].mean(axis=1)
    fig = plt.figure(figsize=(7, 6))
    ax = fig.add_subplot(projection="3d")
    surface = Poly3DCollection(P[T], cmap="viridis", edgecolor="none")
    surface.set_array(colour)
    ax.add_collection3d(surface)
    lo, hi = P.min(axis=0), P.max(axis=0)
    centre, half = (lo + hi) / 2, (hi - lo).max() / 2
    for set_lim, c in zip((ax.set_xlim, ax.set_ylim, ax.set_zlim), centre):
        set_lim(c - half, c + half)
    ax.set_box_aspect((1, 1, 1))
    ax.set_xlabel("x")
    ax.set_ylabel("y")
    ax.set_zlabel("z")
    ax.set_title(title)
    fig.colorbar(surface, ax=ax, shrink=0.7, label="|u|")
    fig.savefig(out, dpi=150, bbox_inches="tight")
    plt.close(fig)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, default=2, help="cubes per side (6 n^3 cells)")
    parser.add_argument("--power", type=int, default=3, help="polynomial power 2..10")
    parser.add_argument("--res", type=int, default=6, help="samples per face edge")
    parser.add_argument("--out", default="cube.png", help="PNG file to write")
    args = parser.parse_args()

    t0 = time.perf_counter()
    mesh, model = solve(args.n, args.power)
    t1 = time.perf_counter()
    (X, Y, Z, U), triangles = model.plot_disp(args.res, set(mesh.boundary_faces))
    t2 = time.perf_counter()
    render(X, Y, Z, U, triangles, args.out,
           f"cube {args.n}^3, power {args.power}: displaced boundary")
    print(f"solve {t1 - t0:.3f} s, plot_disp {t2 - t1:.3f} s: {len(X)} points, "
          f"{len(triangles)} triangles -> {args.out}")


if __name__ == "__main__":
    main()

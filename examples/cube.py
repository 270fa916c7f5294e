"""Build a model of the unit cube, mark its boundary, number its dofs and embed boundary values.

    python examples/cube.py [--n N] [--power P]
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tolvexan  # noqa: E402
from meshes import cube  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, default=3, help="cubes per side (6 n^3 cells)")
    parser.add_argument("--power", type=int, default=4, help="polynomial power 2..10")
    args = parser.parse_args()

    t0 = time.perf_counter()
    mesh = cube(args.n, args.power)
    model = tolvexan.Nexus(*mesh.args())
    t1 = time.perf_counter()
    model.set_boundary(mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces)
    model.set_dofs()
    t2 = time.perf_counter()
    g = tolvexan.Arena()
    x, y, z = g.new_var(), g.new_var(), g.new_var()
    nodes = [g.mul(x, y), g.add(y, g.sin(z)), g.mul_f64(g.mul(z, z), 0.5)]
    model.embed_bcond(sorted(mesh.boundary_vertices), sorted(mesh.boundary_edges),
                      sorted(mesh.boundary_faces), g, nodes)
    t3 = time.perf_counter()
    free, known_next = model.tot_dofs()
    print(f"cube {args.n}^3, power {args.power}: {len(mesh.cells)} cells")
    print(f"  build model       {t1 - t0:8.3f} s")
    print(f"  number dofs       {t2 - t1:8.3f} s")
    print(f"  embed boundary    {t3 - t2:8.3f} s")
    print(f"  dofs: {free} free and condensed, {-1 - known_next} known")


if __name__ == "__main__":
    main()

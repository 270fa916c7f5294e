"""Cost of embed_bcond calls that each embed a little of a model: prints figures, asserts nothing.

    TOLVEXAN_BUILD_DIR=build/dev python bench/bench_embed.py [--models 2:7 14:7 20:8]
        [--calls 2000] [--threads T]

Per model n:p (the unit cube cut into n^3 x 6 cells of power p, its whole boundary prescribed,
each model in a fresh interpreter):
  known      the number of known dofs (the boundary's)
  vertex us  one call that embeds one boundary vertex, per call: the least mean over batches of
             --calls / 10 calls (the same vertex every call); a call that costs what it writes
             costs the same on every model
  faces      the number of boundary faces; "by face" embeds them one call per face (after one
             call for every boundary vertex and edge), "at once" all of them in one call, which
             writes the same values. With one worker (--threads 1) the two differ by what the
             calls themselves cost; with more, "at once" also runs its faces in parallel
g = (x + y^2 / 2, sin z, x y). Workers: TOLVEXAN_NUM_THREADS = T when given, else the default.
"""
import argparse
import os

from _paths import run_child

CHILD = r"""
import json, sys, time
import tolvexan
from mesh import cube

n, p, calls = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
mesh = cube(n, p)
vers = sorted(mesh.boundary_vertices)
edges = sorted(mesh.boundary_edges)
faces = sorted(mesh.boundary_faces)


def model():
    nx = tolvexan.Nexus(*mesh.args())
    nx.set_boundary(mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces)
    nx.set_dofs()
    return nx


a = tolvexan.Arena()
x, y, z = (a.new_var() for _ in range(3))
g = [a.add(x, a.mul_f64(a.mul(y, y), 0.5)), a.sin(z), a.mul(x, y)]

nx = model()
one = [vers[0]]
nx.embed_bcond(one, [], [], a, g)
batch = max(1, calls // 10)
vertex = float("inf")
for _ in range(10):
    t = time.perf_counter()
    for _ in range(batch):
        nx.embed_bcond(one, [], [], a, g)
    vertex = min(vertex, (time.perf_counter() - t) / batch)

nx.embed_bcond(vers, edges, [], a, g)
t = time.perf_counter()
for f in faces:
    nx.embed_bcond([], [], [f], a, g)
by_face = time.perf_counter() - t
t = time.perf_counter()
nx.embed_bcond([], [], faces, a, g)
at_once = time.perf_counter() - t
print(json.dumps({"cells": len(mesh.cells), "known": -1 - nx.tot_dofs()[1], "vertex": vertex,
                  "faces": len(faces), "by_face": by_face, "at_once": at_once}))
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--models", nargs="*", default=["2:7", "14:7", "20:8"],
                    help="n:p, the cube of n^3 x 6 cells at power p")
    ap.add_argument("--calls", type=int, default=2000)
    ap.add_argument("--threads", type=int, default=None)
    args = ap.parse_args()
    workers = args.threads if args.threads is not None else "default"
    print(f"workers: {workers}; load average before the run: {os.getloadavg()[0]:.1f}")
    print(f"{'cells':>7} {'p':>2} {'known':>9} {'vertex us':>10} {'faces':>6} "
          f"{'by face s':>10} {'at once s':>10}")
    for model in args.models:
        n, p = map(int, model.split(":"))
        r = run_child(CHILD, [n, p, args.calls], args.threads)
        print(f"{r['cells']:>7} {p:>2} {r['known']:>9} {r['vertex'] * 1e6:>10.1f} "
              f"{r['faces']:>6} {r['by_face']:>10.2f} {r['at_once']:>10.2f}", flush=True)


if __name__ == "__main__":
    main()

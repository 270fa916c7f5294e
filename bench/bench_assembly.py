"""Speed and memory of the cell kernels, of assembly and of the value refresh (interior
recovery): prints figures, asserts nothing.

    TOLVEXAN_BUILD_DIR=build/dev python bench/bench_assembly.py [--powers 2 3 ...] [--threads T]

Per power p:
  kernel     time of one cell kernel call on one worker (the test module's chunk session, best of
             a few calls), and the growth of the peak resident set (ru_maxrss) over the first
             call: the memory one worker needs (workspaces, the power's basis, scratch)
  assemble   Nexus.assemble on a mesh of many cells, per cell, with 1 worker and with T workers
             (TOLVEXAN_NUM_THREADS in fresh interpreters), timed on a second call (the first
             starts the pool and faults in the global matrix); efficiency = t(1) / (T t(T))
  per worker peak growth over the first assemble with T workers less that with 1 worker (the
             global matrix is in both), divided by T - 1
  recover    one recovery of a cell's values (the chunk session's `recover`, best of a few calls)
  set_vals   Nexus.set_vals on the same mesh after the assembly, per cell, with 1 and T workers,
             timed on a second call; at powers 4 to 10 nearly all of it is the interior recovery
The meshes are cubes cut into tetrahedra (cells listed in ascending vertex order), the cell
count a multiple of T; constants c_ec = I, c_ecm = 2I, mulc = 1, a constant force on every cell.
"""
import argparse
import os

from _paths import run_child

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")


CHILD = r"""
import json, resource, sys, time
import numpy as np
import tolvexan
from mesh import cube, from_tets

p, cells = int(sys.argv[1]), int(sys.argv[2])
side = 1
while 6 * side ** 3 < cells:
    side += 1
full = cube(side, p)
mesh = from_tets(full.pts, [ids for ids, _ in full.cells[:cells]], p)
nx = tolvexan.Nexus(*mesh.args())
nx.set_dofs()
nx.set_consts(np.eye(9).tolist(), (2 * np.eye(9)).tolist(), 1.0)
a = tolvexan.Arena()
for _ in range(3):
    a.new_var()
nx.set_force(1, set(range(cells)), a, [a.new_cst(1.0), a.new_cst(-2.0), a.new_cst(0.5)])
nx.set_solver()
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
nx.assemble()
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
t = time.perf_counter()
nx.assemble()
elapsed = time.perf_counter() - t
nx.set_vals()
t = time.perf_counter()
nx.set_vals()
refresh = time.perf_counter() - t
print(json.dumps({"seconds": elapsed, "rss_growth_mb": (after - before) / 1024,
                  "set_vals": refresh}))
"""

KERNEL = r"""
import json, resource, sys, time
import numpy as np
import tolvexan_testing as tt
from powers import outer_rows
p, reps = int(sys.argv[1]), int(sys.argv[2])
s = tt.cells.Session()
s.set_consts(np.eye(9).tolist(), (2 * np.eye(9)).tolist(), 1.0)
corners = [[0.1, 0.2, 0.05], [1.3, 0.1, 0.2], [0.4, 1.1, -0.1], [0.2, 0.5, 0.9]]
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
s.run(p, corners)
growth = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) / 1024
best = float("inf")
for _ in range(reps):
    t = time.perf_counter()
    s.run(p, corners)
    best = min(best, time.perf_counter() - t)
n = outer_rows(p)
x = [1.0] * n
s.recover(p, corners, [(0, n)], x)
recover = float("inf")
for _ in range(reps):
    t = time.perf_counter()
    s.recover(p, corners, [(0, n)], x)
    recover = min(recover, time.perf_counter() - t)
print(json.dumps({"seconds": best, "rss_growth_mb": growth, "recover": recover}))
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--powers", type=int, nargs="*", default=list(range(2, 11)))
    ap.add_argument("--threads", type=int, default=os.cpu_count())
    ap.add_argument("--cells-per-worker", type=int, default=6)
    args = ap.parse_args()
    t = args.threads
    print(f"workers T = {t}; load average before the run: {os.getloadavg()[0]:.1f}")
    print(f"{'':>8} {'cell kernel':>21} {'assemble ms/cell':>29} {'':>14} "
          f"{'recovery':>10} {'set_vals ms/cell':>24}")
    print(f"{'p':>2} {'cells':>5} {'ms':>10} {'MB':>10} {'1 worker':>10} {'T workers':>10} "
          f"{'efficiency':>10} {'MB/worker (T)':>14} {'ms':>10} {'1 worker':>10} "
          f"{'T workers':>10} {'efficiency':>10}")
    for p in args.powers:
        per_worker = args.cells_per_worker if p <= 8 else 2
        cells = per_worker * t
        kernel = run_child(KERNEL, [p, 20 if p <= 7 else 3], 1)
        one = run_child(CHILD, [p, cells], 1)
        many = run_child(CHILD, [p, cells], t)
        t1, tt_ = one["seconds"] / cells, many["seconds"] / cells
        worker = (many["rss_growth_mb"] - one["rss_growth_mb"]) / (t - 1) if t > 1 else 0.0
        r1, rt = one["set_vals"] / cells, many["set_vals"] / cells
        print(f"{p:>2} {cells:>5} {kernel['seconds'] * 1e3:>10.2f} "
              f"{kernel['rss_growth_mb']:>10.1f} {t1 * 1e3:>10.2f} {tt_ * 1e3:>10.2f} "
              f"{t1 / (t * tt_):>10.0%} {worker:>14.1f} {kernel['recover'] * 1e3:>10.2f} "
              f"{r1 * 1e3:>10.2f} {rt * 1e3:>10.2f} {r1 / (t * rt):>10.0%}", flush=True)


if __name__ == "__main__":
    main()

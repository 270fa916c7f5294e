"""Speed of the linear algebra: prints figures, asserts nothing.

    TOLVEXAN_BUILD_DIR=build/dev python bench/bench_linalg.py [--cells-per-side M] [--power P]

(a) Sparse product and one "cg" iteration on a global matrix well beyond the last-level cache,
    as achieved memory bandwidth against a parallel stream copy measured in the same run.
(b) Pattern build and scatter with 1, 2, 4, ... workers (TOLVEXAN_NUM_THREADS in subprocesses).
(c) Dense Cholesky, many-column solve and product update on one core, in GFLOP/s.

The global system comes from examples/meshes.py's cube of M^3 hexahedra cut into 6 tetrahedra
each, numbered like the model numbers a mesh of power P (vertices of the plane x = 0 known).
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

from _paths import use_module_paths

# numpy's own BLAS threads must not compete with the pool for the processors
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
use_module_paths()
import numpy as np  # noqa: E402
import tolvexan_testing as tt  # noqa: E402
from mesh import CELL_EDGES, CELL_FACES, cube  # noqa: E402
from powers import edge_h1_rows, edge_ned_rows, face_h1_rows, face_ned_rows  # noqa: E402

bench = tt.linalg_bench


def number(mesh, p):
    """Dof runs per cell in the model's local order, free numbers cell by cell; the vertices of
    the plane x = 0 known."""
    known_next = -1
    vdofs = {}
    for v, x in enumerate(mesh.pts):
        if x[0] == 0.0:
            vdofs[v] = (known_next, 3)
            known_next -= 3
    edofs, fdofs, ned_e, ned_f = {}, {}, {}, {}
    free = 0
    sizes = dict(eh=edge_h1_rows(p), fh=face_h1_rows(p), en=edge_ned_rows(p), fn=face_ned_rows(p))
    flat, offsets = [], [0]
    for v, _ in mesh.cells:
        runs = []

        def push(rng):
            s, c = rng
            if c == 0:
                return
            if runs:
                ls, lc = runs[-1]
                if (ls >= 0 and s == ls + lc) or (ls < 0 and s == ls - lc):
                    runs[-1] = (ls, lc + c)
                    return
            runs.append((s, c))

        def take(table, key, size):
            nonlocal free
            if key not in table:
                table[key] = (free, size)
                free += size
            push(table[key])

        for a in v:
            take(vdofs, a, 3)
        for a, b in CELL_EDGES:
            take(edofs, tuple(sorted((v[a], v[b]))), sizes["eh"])
        for a, b, c in CELL_FACES:
            take(fdofs, tuple(sorted((v[a], v[b], v[c]))), sizes["fh"])
        for a, b in CELL_EDGES:
            take(ned_e, tuple(sorted((v[a], v[b]))), sizes["en"])
        for a, b, c in CELL_FACES:
            take(ned_f, tuple(sorted((v[a], v[b], v[c]))), sizes["fn"])
        for s, c in runs:
            flat += (s, c)
        offsets.append(offsets[-1] + len(runs))
    return free, -known_next, flat, offsets


def child(args):
    """Timings of one worker count, as JSON on stdout."""
    data = np.load(args.data)
    s = bench.BenchSystem(data["flat"].tolist(), data["offsets"].tolist(), int(data["known"]))
    n = int(data["n"])
    out = {"workers": tt.pool.workers(), "pattern": s.time_pattern(n, 10),
           "scatter": s.time_scatter(5)}
    if args.full:
        out.update(nnz=s.nnz, nruns=s.nruns, nrows=s.nrows, mul=s.time_mul(10),
                   cg=s.time_cg_iteration(10))
        out["copy"] = bench.time_stream_copy(args.copy_len, 10)
    print(json.dumps(out))


def run_child(data, workers, full=False, copy_len=0):
    env = dict(os.environ, TOLVEXAN_NUM_THREADS=str(workers))
    cmd = [sys.executable, __file__, "--child", "--data", data, "--copy-len", str(copy_len)]
    if full:
        cmd.append("--full")
    res = subprocess.run(cmd, env=env, capture_output=True, text=True)
    if res.returncode != 0:
        sys.exit(res.stderr)
    return json.loads(res.stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cells-per-side", type=int, default=9)
    ap.add_argument("--power", type=int, default=4)
    ap.add_argument("--child", action="store_true")
    ap.add_argument("--full", action="store_true")
    ap.add_argument("--data")
    ap.add_argument("--copy-len", type=int, default=0)
    ap.add_argument("--skip-dense", action="store_true")
    args = ap.parse_args()
    if args.child:
        return child(args)

    ncpu = os.cpu_count()
    m, p = args.cells_per_side, args.power
    mesh = cube(m, p)
    n, nknown, flat, offsets = number(mesh, p)
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "mesh.npz")
        np.savez(data, flat=np.array(flat, dtype=np.int32), offsets=np.array(offsets),
                 known=nknown + 1, n=n)
        copy_len = 1 << 27  # two arrays of 1 GiB
        full = run_child(data, ncpu, full=True, copy_len=copy_len)
        nnz, nruns = full["nnz"], full["nruns"]
        print(f"mesh: {len(mesh.cells)} cells of power {p}, {n} free dofs, {nnz} entries "
              f"({nnz * 8 / 2**20:.0f} MiB of values), {nruns} runs, {ncpu} workers")
        copy_bw = 16 * copy_len / full["copy"] / 1e9
        mul_bytes = 8 * nnz + 8 * nruns + 4 * (n + 1) + 16 * n
        cg_bytes = mul_bytes + 96 * n
        mul_bw = mul_bytes / full["mul"] / 1e9
        cg_bw = cg_bytes / full["cg"] / 1e9
        print(f"(a) stream copy            {copy_bw:7.1f} GB/s")
        print(f"    sparse product         {full['mul'] * 1e3:7.1f} ms  {mul_bw:7.1f} GB/s "
              f"({100 * mul_bw / copy_bw:.0f}% of copy)")
        print(f"    one cg iteration       {full['cg'] * 1e3:7.1f} ms  {cg_bw:7.1f} GB/s "
              f"({100 * cg_bw / copy_bw:.0f}% of copy)")
        counts = sorted({1, 2, 4, ncpu} | ({8} if ncpu >= 8 else set()))
        rows = {t: run_child(data, t) for t in counts}
        print("(b) workers   pattern ms  speed-up   scatter ms  speed-up")
        for t in counts:
            r = rows[t]
            print(f"    {t:7d} {r['pattern'] * 1e3:12.1f} {rows[1]['pattern'] / r['pattern']:9.2f}"
                  f" {r['scatter'] * 1e3:12.1f} {rows[1]['scatter'] / r['scatter']:9.2f}")
    if args.skip_dense:
        return
    print("(c) dense, one core")
    for nn in (1000, 1092):
        t = bench.time_cholesky(nn, 3)
        print(f"    cholesky {nn}                       {t * 1e3:7.1f} ms "
              f"{nn**3 / 3 / t / 1e9:6.1f} GFLOP/s")
    for nn, q in ((1000, 1000), (1092, 1746)):
        t = bench.time_solve_rows(nn, q, 3)
        print(f"    cholesky_solve_rows {nn} x {q}        {t * 1e3:7.1f} ms "
              f"{2 * nn * nn * q / t / 1e9:6.1f} GFLOP/s")
    for mm, k, q in ((1000, 1000, 1000), (1746, 1092, 1746)):
        t = bench.time_sub_prod(mm, k, q, 3)
        print(f"    sub_prod {mm} x {k} x {q}         {t * 1e3:7.1f} ms "
              f"{2 * mm * k * q / t / 1e9:6.1f} GFLOP/s")


if __name__ == "__main__":
    main()

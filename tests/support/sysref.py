"""Plain references for the global system: the pattern of a set of cells' dof runs, and random
meshes of runs to build it from."""


def dofs(runs):
    """The dofs of a cell's runs in local order."""
    out = []
    for start, count in runs:
        step = 1 if start >= 0 else -1
        out += [start + step * t for t in range(max(count, 0))]
    return out


def pattern(n, cells):
    """(row_ptr, runs, nnz) of the pattern: sorted distinct columns per row, compressed."""
    rows = [set() for _ in range(n)]
    for runs in cells:
        free = [d for d in dofs(runs) if d >= 0]
        for d in free:
            rows[d].update(free)
    row_ptr, out, nnz = [], [(0, 0)], 0
    for cols in rows:
        row_ptr.append(len(out))
        last = None
        for c in sorted(cols):
            if last is None or c != last + 1:
                out.append((c, nnz))
            nnz += 1
            last = c
    row_ptr.append(len(out))
    out.append((0, nnz))
    return row_ptr, out, nnz


def random_cells(rng, n, n_known, count, max_runs=5, max_len=6):
    """`count` cells of free runs below n and known runs down to -n_known, with every free dof in
    some cell (blocks of 4 cover 0 .. n-1 first)."""
    cells = [[(s, min(4, n - s))] for s in range(0, n, 4)]
    for _ in range(count):
        runs = []
        for _ in range(rng.randint(1, max_runs)):
            if n_known and rng.random() < 0.3:
                c = rng.randint(1, min(max_len, n_known))
                runs.append((-rng.randint(1, n_known - c + 1), c))
            else:
                c = rng.randint(1, min(max_len, n))
                runs.append((rng.randint(0, n - c), c))
        cells.append(runs)
    rng.shuffle(cells)
    return cells

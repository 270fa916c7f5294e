import random

import numpy as np
import pytest
import tolvexan_testing as tt

import sysref
from checks import fails
from lanes import lane_dot

System = tt.system.System


def reference(n, cells, systems, known, rhs0=None, k0=None):
    """Dense matrix and rhs after one scatter of every cell, in cell order, by the scatter rule."""
    k = np.zeros((n, n)) if k0 is None else k0.copy()
    rhs = list(rhs0) if rhs0 is not None else [0.0] * n
    for runs, (a, f) in zip(cells, systems):
        d = sysref.dofs(runs)
        for j, r in enumerate(d):
            if r < 0:
                continue
            v = f[j] + rhs[r]
            o = 0
            for start, count in runs:
                if start < 0:
                    v = v - lane_dot(list(a[j, o:o + count]), known[-start:-start + count])
                else:
                    for t in range(count):
                        k[r, start + t] = k[r, start + t] + a[j, o + t]
                o += count
            rhs[r] = v
    return k, rhs


def random_systems(rng, cells, integer=False):
    out = []
    for runs in cells:
        c = len(sysref.dofs(runs))
        if integer:
            out.append((rng.integers(-8, 9, (c, c)).astype(float),
                        rng.integers(-8, 9, c).astype(float)))
        else:
            out.append((rng.standard_normal((c, c)), rng.standard_normal(c)))
    return out


def test_mixed_free_and_known_runs():
    runs = [(5, 3), (-4, 3), (20, 6)]
    cells = [runs, [(0, 5)], [(8, 12)], [(18, 5)]]
    s = System()
    s.set_solver(26, cells)
    rng = np.random.default_rng(1)
    s.known = list(rng.standard_normal(8))
    a, f = rng.standard_normal((12, 12)), rng.standard_normal(12)
    s.scatter(runs, a, f)
    k, rhs = reference(26, [runs], [(a, f)], s.known)
    assert np.array_equal(s.dense(), k)
    assert s.rhs == rhs
    # row 6 (local row 1): f[1] minus the known part, columns 5..7 and 20..25 from A's row 1
    assert s.rhs[6] == f[1] - lane_dot(list(a[1, 3:6]), s.known[4:7])
    assert s.dense()[6, 5:8].tolist() == a[1, 0:3].tolist()
    assert s.dense()[6, 20:26].tolist() == a[1, 6:12].tolist()
    # a second scatter doubles the matrix exactly
    s.scatter(runs, a, f)
    assert np.array_equal(s.dense(), 2 * k)
    assert np.allclose(s.rhs, 2 * np.array(rhs), rtol=1e-15, atol=1e-15)


@pytest.mark.parametrize("runs", [
    [(6, 2), (-3, 2), (0, 3), (9, 1)],     # free ranges out of column order
    [(1, 4), (0, 3), (-1, 1), (2, 1)],     # overlapping ranges: dofs repeated in the cell
])
def test_entries_take_their_additions_in_local_order(runs):
    s = System()
    s.set_solver(10, [runs, [(0, 10)]])
    rng = np.random.default_rng(4)
    s.known = list(rng.standard_normal(5))
    c = len(sysref.dofs(runs))
    k, rhs = np.zeros((10, 10)), [0.0] * 10
    for _ in range(3):
        a, f = rng.standard_normal((c, c)), rng.standard_normal(c)
        s.scatter(runs, a, f)
        k, rhs = reference(10, [runs], [(a, f)], s.known, rhs, k)
    assert np.array_equal(s.dense(), k) and s.rhs == rhs


def test_known_only_cell_and_zero_known_values():
    s = System()
    s.set_solver(3, [[(0, 3), (-1, 2)]])
    s.known = [0.0, 0.0, 0.0]
    s.scatter([(-1, 2)], np.ones((2, 2)), np.ones(2))
    assert s.rhs == [0.0] * 3 and not s.dense().any()
    f = np.array([1.0, 2.0, 3.0, 4.0, 5.0])
    s.scatter([(0, 3), (-1, 2)], np.full((5, 5), 7.0), f)
    assert s.rhs == [1.0, 2.0, 3.0]


@pytest.mark.parametrize("seed", range(4))
def test_parallel_assembly_matches_cell_order(seed):
    rng = random.Random(seed)
    nrng = np.random.default_rng(seed)
    n, n_known = 400, 30
    cells = sysref.random_cells(rng, n, n_known, 300)
    known = [0.0] + list(nrng.standard_normal(n_known))
    # integer blocks: every order of adding gives the same sums
    systems = random_systems(nrng, cells, integer=True)
    s = System()
    s.set_solver(n, cells)
    s.known = [float(v) for v in np.round(np.array(known) * 4)]
    s.assemble(systems)
    k, rhs = reference(n, cells, systems, s.known)
    assert np.array_equal(s.dense(), k) and s.rhs == rhs
    # general values on cells that share no free dof: the result is that of the cell order
    free = list(range(n))
    rng.shuffle(free)
    cells = []
    while free:
        c = rng.randint(1, 6)
        block, free = sorted(free[:c]), free[c:]
        runs = [(d, 1) for d in block] + [(-rng.randint(1, n_known), 1)]
        cells.append(runs)
    systems = random_systems(nrng, cells)
    s = System()
    s.set_solver(n, cells)
    s.known = known
    s.rhs = list(nrng.standard_normal(n))
    rhs0 = list(s.rhs)
    s.assemble(systems)
    k, rhs = reference(n, cells, systems, known, rhs0)
    assert np.array_equal(s.dense(), k) and s.rhs == rhs


def test_model_without_cells():
    s = System()
    s.set_solver(0, [])
    s.assemble([])
    assert s.rhs == []


def test_mismatched_inputs_fail_and_leave_no_row_locked():
    s = System()
    s.set_solver(8, [[(0, 4)], [(4, 4)]])
    s.known = [0.0, 1.0, 2.0]
    one = np.ones((4, 4)), np.ones(4)
    with fails("index out of bounds: the len is 8 but the index is 9"):
        s.scatter([(6, 4)], *one)                       # dof beyond the rows
    with fails("index out of bounds: the len is 3 but the index is 4"):
        s.scatter([(0, 2), (-2, 3)], np.ones((5, 5)), np.ones(5))   # known too short
    with fails("index out of bounds: the len is 3 but the index is 3"):
        s.scatter([(0, 4)], np.ones((3, 3)), np.ones(3))            # block too small
    with fails("index out of bounds: the len is 3 but the index is 3"):
        s.scatter([(0, 4)], np.ones((4, 4)), np.ones(3))            # load too short
    # a stale pattern: row 2 holds columns 0..3 only
    with fails("index out of bounds: the len is 4 but the index is 5"):
        s.scatter([(2, 4)], *one)
    with fails("index out of bounds: the len is 4 but the index is 18446744073709551612"):
        s.scatter([(4, 1), (0, 3)], *one)  # row 4 holds columns 4..7 only
    assert all(p > 0 for p in s.row_ptr)
    # every row is free again: a valid scatter still goes through
    s.scatter([(0, 4)], *one)
    assert s.dense()[0, :4].tolist() != [0.0] * 4


def test_power_table_rejects_other_tags():
    assert [tt.system.power_entry(t) for t in range(9)] == list(range(2, 11))
    with fails("undefined element power!"):
        tt.system.power_entry(9)

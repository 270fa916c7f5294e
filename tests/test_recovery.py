"""Recovery of a cell's values after a solve: the interior values against a numpy solve of the
uncondensed cell system, the gather of the outer values, and the failures of the kernel."""
import re

import numpy as np
import pytest
import tolvexan_testing as tt

from cells import REFERENCE, SKEWED_INVERTED, random_cells, spd_consts
from checks import fails
from powers import cell_rows

Session = tt.cells.Session


def random_session(rng, p):
    """Random constants (c_ec and c_ecm - c_ec positive definite, mulc > 0) and loads of
    x, y, z (nodes 0, 1, 2) and constants (nodes 3, 4, 5) in groups 0 and 1."""
    ec, ecm = spd_consts(int(rng.integers(1 << 30)))
    s = Session()
    s.set_consts(ec.tolist(), ecm.tolist(), float(rng.uniform(0.2, 2.0)))
    for group in (0, 1):
        s.set_force(group, rng.standard_normal(3).tolist(), rng.integers(0, 6, 3).tolist())
        s.set_moment(group, rng.standard_normal(3).tolist(), rng.integers(0, 6, 9).tolist())
    return s


@pytest.mark.parametrize("p", range(4, 11))
def test_interior_values_solve_the_uncondensed_cell_system(p):
    rng = np.random.default_rng(100 + p)
    s = random_session(rng, p)
    corners = random_cells(1, seed=100 + p, flatness=6)[0]
    n, m = cell_rows(p)
    x = rng.standard_normal(n)
    # the outer values from a free and a known run: solution[7 ..], known[3 ..]
    k = n // 3
    solution = np.concatenate([rng.standard_normal(7), x[:k]])
    known = np.concatenate([rng.standard_normal(3), x[k:], [9.0]])
    outer, inner = s.recover(p, corners, [(7, k), (-3, n - k)], solution.tolist(), known.tolist())
    assert outer.shape == (n, 1) and inner.shape == (m, 1)
    assert np.array_equal(outer[:, 0], x)
    s.run(p, corners, condense=False)
    a = s.system()
    C, rhs = a["inner_inner"], a["inner_load"][:, 0] - a["inner_outer"] @ x
    y = np.linalg.solve(C, rhs)
    cond = np.linalg.cond(C)
    assert np.abs(inner[:, 0] - y).max() <= 50 * cond * 2.2e-16 * np.abs(y).max()
    assert np.abs(C @ inner[:, 0] - rhs).max() <= 1e-14 * np.abs(C).max() * np.abs(y).max()


@pytest.mark.parametrize("p", [4, 6])
def test_zero_loads_and_zero_outer_values_give_zero(p):
    rng = np.random.default_rng(p)
    s = random_session(rng, p)
    s.set_force(2, [0.0], [3, 3, 3])
    s.set_moment(2, [], [])
    n, m = cell_rows(p)
    outer, inner = s.recover(p, SKEWED_INVERTED, [(0, n)], [0.0] * n, force_group=2, moment_group=2)
    assert np.all(outer == 0.0) and np.all(inner == 0.0) and inner.shape == (m, 1)
    # loads alone, or outer values alone, give interior values
    assert np.abs(s.recover(p, SKEWED_INVERTED, [(0, n)], [0.0] * n)[1]).max() > 0.0
    assert np.abs(s.recover(p, SKEWED_INVERTED, [(0, n)], [1.0] * n, force_group=2,
                            moment_group=2)[1]).max() > 0.0


def test_loads_and_constants_change_only_interior_values():
    p = 5
    rng = np.random.default_rng(7)
    s = random_session(rng, p)
    n, _ = cell_rows(p)
    x = rng.standard_normal(n).tolist()
    outer0, inner0 = s.recover(p, SKEWED_INVERTED, [(0, n)], x)
    again = s.recover(p, SKEWED_INVERTED, [(0, n)], x)
    assert np.array_equal(outer0, again[0]) and np.array_equal(inner0, again[1])
    outer1, inner1 = s.recover(p, SKEWED_INVERTED, [(0, n)], x, force_group=1, moment_group=1)
    ec, ecm = spd_consts(3)
    s.set_consts(ec.tolist(), ecm.tolist(), 0.5)
    outer2, inner2 = s.recover(p, SKEWED_INVERTED, [(0, n)], x)
    assert np.array_equal(outer0, outer1) and np.array_equal(outer0, outer2)
    assert not np.allclose(inner0, inner1) and not np.allclose(inner0, inner2)


def test_same_bits_whatever_the_chunk_did_before():
    # the chunk's scratch passes through cells of other powers and shapes
    rng = np.random.default_rng(5)
    s = random_session(rng, 4)
    n, _ = cell_rows(4)
    x = rng.standard_normal(n).tolist()
    first = s.recover(4, SKEWED_INVERTED, [(0, n)], x)
    s.recover(6, REFERENCE, [(0, cell_rows(6)[0])], [1.0] * cell_rows(6)[0])
    s.recover(3, REFERENCE, [(0, cell_rows(3)[0])], [1.0] * cell_rows(3)[0])
    s.recover(4, REFERENCE, [(0, n)], [2.0] * n)
    later = s.recover(4, SKEWED_INVERTED, [(0, n)], x)
    for a, b in zip(first, later):
        assert np.array_equal(a.view(np.uint64), b.view(np.uint64))


@pytest.mark.parametrize("p", [2, 3])
def test_low_powers_gather_only(p):
    n, _ = cell_rows(p)
    solution = np.arange(100.0, 130.0 + n)
    known = -np.arange(0.0, n + 10)
    # runs (12, 2) and (-5, 3) read solution[12], solution[13], then known[5], known[6], known[7]
    runs = [(12, 2), (-5, 3), (0, 0), (30, n - 8), (-20, 3)]
    outer, inner = Session().recover(p, SKEWED_INVERTED, runs, solution.tolist(), known.tolist())
    want = np.concatenate([solution[12:14], known[5:8], solution[30:30 + n - 8], known[20:23]])
    assert np.array_equal(outer[:, 0], want) and inner.shape == (0, 1)


@pytest.mark.parametrize("p", [3, 4])
def test_bad_runs_and_short_vectors_fail_before_any_write(p):
    n, m = cell_rows(p)
    s = Session()
    old = [[1.5] * 4, [2.5] * 2]
    zeros = [0.0] * n
    with fails(f"dof runs of a cell of power {p} name {n - 3} dofs instead of {n}: number the "
               "dofs (set_dofs) of a mesh whose edges and faces carry their cells' powers!"):
        s.recover(p, SKEWED_INVERTED, [(0, n - 3)], zeros, values=old)
    with fails(f"dof runs of a cell of power {p} name 0 dofs instead of {n}: number the "
               "dofs (set_dofs) of a mesh whose edges and faces carry their cells' powers!"):
        s.recover(p, SKEWED_INVERTED, [], zeros, values=old)
    # a read beyond `solution` (set_vals before set_solver) or `known`: the first missing position
    with fails(f"index out of bounds: the len is {n - 1} but the index is {n - 1}"):
        s.recover(p, SKEWED_INVERTED, [(0, n)], zeros[1:], values=old)
    with fails("index out of bounds: the len is 0 but the index is 5"):
        s.recover(p, SKEWED_INVERTED, [(-1, 3), (5, n - 3)], [], [0.0] * 4, values=old)
    with fails(f"index out of bounds: the len is {n} but the index is {n}"):
        s.recover(p, SKEWED_INVERTED, [(-1, n)], [], zeros, values=old)


def test_group_failures_force_first(capfd):
    p = 4
    n, _ = cell_rows(p)
    s = Session()

    def location(fg, mg):
        capfd.readouterr()
        with fails("undefined group!"):
            s.recover(p, SKEWED_INVERTED, [(0, n)], [0.0] * n, force_group=fg, moment_group=mg)
        err = capfd.readouterr().err
        return re.search(r"panicked at 'undefined group!', (\S+)", err).group(1)

    force, moment, both = location(1, 0), location(0, 1), location(1, 1)
    assert force != moment and both == force


def test_failures_of_the_rebuilt_rows():
    p = 4
    n, _ = cell_rows(p)
    s = Session()
    old = [[1.5] * 4, [2.5] * 2]
    s.set_moment(5, [1.0], [3, 3, 3, 3, 7])
    with fails("index out of bounds: the len is 4 but the index is 7"):
        s.recover(p, SKEWED_INVERTED, [(0, n)], [0.0] * n, moment_group=5, values=old)
    with fails("degenerate cell: its Jacobian determinant is zero or the map is not finite!"):
        s.recover(p, [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]], [(0, n)], [0.0] * n,
                  values=old)
    # the default constants (c_ecm = c_ec) leave the interior block singular: a clear failure
    # instead of NaN values
    with fails("interior block of cell (0, 1, 2, 3) not positive definite: c_ec and c_ecm - c_ec "
               "must be positive definite and mulc >= 0!"):
        s.recover(p, SKEWED_INVERTED, [(0, n)], [1.0] * n, values=old)

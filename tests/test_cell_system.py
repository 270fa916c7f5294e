"""The cell kernel: blocks and loads against an independent integration, the tiled loops against
the plain loops bit for bit, the condensation, and the kernel's invariances and failures."""
import numpy as np
import pytest
import tolvexan_testing as tt

import cellref
from cells import REFERENCE, SKEWED_INVERTED, spd_consts
from checks import fails
from exact import bits_equal
from powers import cell_rows

Session = tt.cells.Session
BLOCKS = ("outer_outer", "outer_inner", "inner_outer", "inner_inner", "outer_load", "inner_load")

def session(ec, ecm, mulc):
    s = Session()
    s.set_consts(np.asarray(ec).tolist(), np.asarray(ecm).tolist(), mulc)
    return s


# Loads of variables (nodes 0, 1, 2 are x, y, z) and constants (nodes 3, 4, 5).
FORCE = ([1.5, -2.0], [3, 4, 0])
MOMENT = ([0.5, -1.0, 2.0], [3, 4, 5, 1, 2, 0, 4, 3, 5])


def force_at(x):
    one = np.ones(x.shape[1])
    return np.array([1.5 * one, -2.0 * one, x[0]])


def moment_at(x, nodes=MOMENT[1]):
    one = np.ones(x.shape[1])
    node = {0: x[0], 1: x[1], 2: x[2], 3: 0.5 * one, 4: -1.0 * one, 5: 2.0 * one}
    rows = [node[e] for e in nodes] + [0.0 * one] * (9 - len(nodes))
    return np.array(rows).reshape(3, 3, -1)


@pytest.mark.parametrize("p", [2, 3, 5, 7])
def test_blocks_and_loads_match_an_independent_integration(p):
    # non-symmetric tensors: a transposed block, a swapped test/trial role or a lost sign shows
    rng = np.random.default_rng(p)
    ec, ecm, mulc = rng.standard_normal((9, 9)), rng.standard_normal((9, 9)), 0.7
    s = session(ec, ecm, mulc)
    s.set_force(0, *FORCE)
    s.set_moment(0, *MOMENT)
    s.run(p, SKEWED_INVERTED, condense=False)
    got = s.system()
    ref = cellref.CellRef(p, SKEWED_INVERTED, tt.shapes.ned_table())
    want = ref.system(ec, ecm, mulc, force_at, moment_at)
    n, m = cell_rows(p)
    assert (ref.n, ref.m) == (n, m)
    scale = np.abs(want[0]).max()
    for name, w in zip(BLOCKS, want):
        g = got[name].reshape(w.shape)
        assert g.shape == w.shape
        assert np.abs(g - w).max(initial=0.0) <= 1e-12 * scale, name


@pytest.mark.parametrize("p", [2, 3, 4, 6, 7, pytest.param(10, marks=pytest.mark.slow)])
def test_tiled_loops_equal_the_plain_loops(p):
    # one lane sum per entry, iterators rebuilt per test function, trial arrays negated literally
    rng = np.random.default_rng(10 + p)
    s = session(rng.standard_normal((9, 9)), rng.standard_normal((9, 9)), -1.3)
    s.set_force(0, *FORCE)
    s.set_moment(0, *MOMENT)
    for corners in (SKEWED_INVERTED, REFERENCE)[:1 if p == 10 else 2]:
        s.run(p, corners, condense=False)
        got, want = s.system(), s.reference(p, corners)
        for name in BLOCKS:
            assert bits_equal(got[name], want[name]), name


@pytest.mark.parametrize("p", [4, 7])
def test_interior_rows_alone(p):
    # the rows the recovery rebuilds: the same bits, nothing of the outer side touched
    rng = np.random.default_rng(p)
    s = session(rng.standard_normal((9, 9)), rng.standard_normal((9, 9)), 0.3)
    s.set_force(0, *FORCE)
    s.set_moment(0, *MOMENT)
    s.run(p, SKEWED_INVERTED, condense=False)
    full = s.system()
    s.run(p - 1, REFERENCE, condense=False)
    other = s.system()
    s.run(p, SKEWED_INVERTED, interior=True)
    rows = s.system()
    for name in ("inner_outer", "inner_inner", "inner_load"):
        assert bits_equal(rows[name], full[name]), name
    for name in ("outer_outer", "outer_inner", "outer_load"):
        assert bits_equal(rows[name], other[name]), name


@pytest.mark.parametrize("p", [4, 5])
def test_condensation_is_the_schur_complement(p):
    ec, ecm = spd_consts(p)
    s = session(ec, ecm, 0.8)
    s.set_force(0, *FORCE)
    s.set_moment(0, *MOMENT)
    s.run(p, SKEWED_INVERTED, condense=False)
    a = s.system()
    s.run(p, SKEWED_INVERTED)
    c = s.system()
    A, B, Bt, C = (a[k] for k in BLOCKS[:4])
    f, g = a["outer_load"][:, 0], a["inner_load"][:, 0]
    Cs = np.tril(C) + np.tril(C, -1).T  # the factor reads the lower triangle
    schur = A - B @ np.linalg.solve(Cs, Bt)
    load = f - B @ np.linalg.solve(Cs, g)
    assert np.abs(c["outer_outer"] - schur).max() <= 1e-10 * np.abs(A).max()
    assert np.abs(c["outer_load"][:, 0] - load).max() <= 1e-10 * np.abs(f).max()
    assert bits_equal(c["outer_inner"], B)
    upper = np.triu_indices(C.shape[0], 1)
    assert bits_equal(c["inner_inner"][upper], C[upper])
    L = np.tril(c["inner_inner"])
    assert np.allclose(L @ L.T, Cs, rtol=0, atol=1e-12 * np.abs(C).max())
    # the condensed system gives the outer values of the full one (the cell system itself is
    # singular, rigid motions being in its kernel: both take the outer block plus I)
    n = A.shape[0]
    full = np.block([[A + np.eye(n), B], [Bt, C]])
    u = np.linalg.solve(full, np.concatenate([f, g]))
    x = np.linalg.solve(c["outer_outer"] + np.eye(n), c["outer_load"][:, 0])
    assert np.allclose(x, u[:n], rtol=0, atol=1e-8 * np.abs(u).max())


@pytest.mark.parametrize("p", [3, 4])
def test_constant_displacements_are_in_the_kernel(p):
    ec, ecm = spd_consts(20 + p)
    s = session(ec, ecm, 1.0)
    s.run(p, SKEWED_INVERTED, condense=False)
    a = s.system()
    h1, _, _, _ = tt.cells.dofs(p)
    n, m = cell_rows(p)
    full = np.block([[a["outer_outer"], a["outer_inner"]], [a["inner_outer"], a["inner_inner"]]])
    rows = [3 * d if d >= 0 else n + 3 * (-d) - 3 for d in h1]
    for k in range(3):
        v = np.zeros(n + m)
        v[[r + k for r in rows]] = 1.0
        assert np.abs(full @ v).max() <= 1e-12 * np.abs(full).max()
        s.run(p, SKEWED_INVERTED)
        c = s.system()["outer_outer"]
        assert np.abs(c @ v[:n]).max() <= 1e-11 * np.abs(full).max()


@pytest.mark.parametrize("p", [3, 6])
def test_constant_force_rows(p):
    s = Session()
    s.set_force(0, [1.25, -0.5, 3.0], [3, 4, 5])
    s.run(p, SKEWED_INVERTED, condense=False)
    a = s.system()
    det = abs(np.linalg.det(np.array(SKEWED_INVERTED[1:]) - np.array(SKEWED_INVERTED[0])))
    h1, ned, _, _ = tt.cells.dofs(p)
    for d in h1:
        rows = a["outer_load"] if d >= 0 else a["inner_load"]
        r = 3 * d if d >= 0 else 3 * (-d) - 3
        want = np.array([1.25, -0.5, 3.0]) * det / ((p + 1) * (p + 2) * (p + 3))
        assert np.allclose(rows[r:r + 3, 0], want, rtol=1e-13, atol=0)
    for d in ned:  # no moment: the tensor rows take nothing
        rows = a["outer_load"] if d >= 0 else a["inner_load"]
        r = 3 * d if d >= 0 else 3 * (-d) - 3
        assert bits_equal(rows[r:r + 3, 0], [0.0, 0.0, 0.0])


@pytest.mark.parametrize("nodes", [MOMENT[1], [3, 4, 5, 5], []])
def test_moment_rows_on_the_reference_cell(nodes):
    p = 4
    s = Session()
    s.set_moment(0, MOMENT[0], nodes)
    s.run(p, REFERENCE, condense=False)
    a = s.system()
    ref = cellref.CellRef(p, REFERENCE, tt.shapes.ned_table())
    want = ref.system(np.zeros((9, 9)), np.zeros((9, 9)), 0.0,
                      moment=lambda x: moment_at(x, nodes))
    assert np.allclose(a["outer_load"][:, 0], want[4], rtol=0, atol=1e-15)
    assert np.allclose(a["inner_load"][:, 0], want[5], rtol=0, atol=1e-15)
    if len(nodes) == 4:  # rows take the entries that exist: row 1 only its first, row 2 nothing
        _, ned, _, _ = tt.cells.dofs(p)
        for d in ned:
            rows = a["outer_load"] if d >= 0 else a["inner_load"]
            r = 3 * d if d >= 0 else 3 * (-d) - 3
            assert bits_equal(rows[r + 2], [0.0])


def test_group_zero_loads_are_zero():
    s = Session()
    s.run(5, SKEWED_INVERTED, condense=False)
    a = s.system()
    assert bits_equal(a["outer_load"], np.zeros((426, 1)))
    assert bits_equal(a["inner_load"], np.zeros((57, 1)))


def test_same_cell_same_bits_in_one_chunk():
    ec, ecm = spd_consts(3)
    other = [[0.0, 0.1, 0.0], [0.9, 0.0, 0.1], [0.1, 1.0, 0.0], [0.2, 0.1, 0.8]]
    s = session(ec, ecm, 0.5)
    s.set_force(0, *FORCE)
    s.set_moment(0, *MOMENT)
    s.run(6, other)
    s.run(4, SKEWED_INVERTED)
    first = s.system()
    s.run(4, other)
    s.run(4, SKEWED_INVERTED)
    again = s.system()
    s.run(2, other)
    s.run(4, SKEWED_INVERTED)
    after_small = s.system()
    fresh = session(ec, ecm, 0.5)
    fresh.set_force(0, *FORCE)
    fresh.set_moment(0, *MOMENT)
    fresh.run(4, SKEWED_INVERTED)
    alone = fresh.system()
    for name in BLOCKS:
        assert bits_equal(first[name], again[name]) and bits_equal(first[name], alone[name]), name
        assert bits_equal(first[name], after_small[name]), name


@pytest.mark.parametrize("p", [2, 4])
def test_scaling_the_cell_by_four_scales_every_entry_by_four(p):
    ec, ecm = spd_consts(7)
    s = session(ec, ecm, 0.0)  # the curl term would scale by 1/4
    s.run(p, SKEWED_INVERTED)
    small = s.system()
    s.run(p, (4.0 * np.array(SKEWED_INVERTED)).tolist())
    large = s.system()
    assert bits_equal(large["outer_outer"], 4.0 * small["outer_outer"])
    assert bits_equal(large["outer_load"], small["outer_load"])


@pytest.mark.parametrize("p", range(2, 11))
def test_local_indices_cover_the_blocks(p):
    h1, ned, h1_inner, ned_inner = tt.cells.dofs(p)
    n, m = cell_rows(p)
    assert sorted(h1 + ned) == list(range(-(m // 3), 0)) + list(range(n // 3))
    assert [f for f, d in enumerate(h1) if d < 0] == h1_inner
    assert [f for f, d in enumerate(ned) if d < 0] == ned_inner


def test_failures_come_before_any_write():
    s = Session()
    s.set_force(2, *FORCE)
    s.set_moment(3, *MOMENT)
    s.run(3, SKEWED_INVERTED, force_group=2, moment_group=3)
    before = s.system()
    for fg, mg in ((1, 3), (2, 1), (1, 1)):
        with fails("undefined group!"):
            s.run(3, SKEWED_INVERTED, force_group=fg, moment_group=mg)
    with fails("degenerate cell: its Jacobian determinant is zero or the map is not finite!"):
        s.run(3, [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]])
    # force lists are read with the checks of the moment lists
    s.set_force(4, [1.0], [3, 3])
    with fails("index out of bounds: the len is 2 but the index is 2"):
        s.run(3, SKEWED_INVERTED, force_group=4, moment_group=3)
    s.set_force(4, [1.0], [3, 9, 3])
    with fails("index out of bounds: the len is 4 but the index is 9"):
        s.run(3, SKEWED_INVERTED, force_group=4, moment_group=3)
    s.set_moment(5, [1.0], [3, 3, 3, 3, 7])
    with fails("index out of bounds: the len is 4 but the index is 7"):
        s.run(3, SKEWED_INVERTED, force_group=2, moment_group=5)
    after = s.system()
    for name in BLOCKS:
        assert bits_equal(before[name], after[name])
    with fails("undefined element power!"):
        s.run(11, SKEWED_INVERTED)


def test_interior_block_that_is_not_positive_definite_fails():
    # c_ecm - c_ec negative definite: a displacement b with the tensor field grad b has a
    # negative energy, so the interior block is indefinite
    s = session(np.eye(9), 0.5 * np.eye(9), 1.0)
    s.run(3, SKEWED_INVERTED)  # no interior rows: nothing to factor
    with fails("interior block of cell (0, 1, 2, 3) not positive definite: c_ec and c_ecm - c_ec "
               "must be positive definite and mulc >= 0!"):
        s.run(4, SKEWED_INVERTED)

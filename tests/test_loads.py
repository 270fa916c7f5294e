"""Constants and load groups."""
import math
import re
import warnings

import numpy as np
import pytest

import tolvexan
import tolvexan_testing as tt
from mesh import cube
from pipeline import IDENTITY

model = tt.model


def numbered(n=9, extra=0.0):
    return [[10.0 * r + c + extra for c in range(n)] for r in range(n)]


def small_model():
    return model.Model(*cube(1, 2).args())  # 6 cells


def test_defaults():
    m = small_model()
    assert m.consts() == (IDENTITY, IDENTITY, 1.0)
    # group 0 holds the zero load: 4 tape nodes, every output node 3 (the constant 0.0)
    assert m.forces() == {0: (1, 3, [3] * 3, 4)}
    assert m.moments() == {0: (3, 3, [3] * 9, 4)}
    assert all(m.cell(c)["force_group"] == m.cell(c)["moment_group"] == 0 for c in range(6))


def test_block_layout():
    rows = numbered()
    data = model.block_mat(rows)
    for bi in range(3):
        for bj in range(3):
            for i in range(3):
                for j in range(3):
                    assert data[3 * bi + bj][3 * i + j] == rows[3 * bi + i][3 * bj + j]


def test_set_consts_replaces_all_three():
    m = small_model()
    m.set_consts(numbered(), numbered(extra=0.5), -2.5)
    assert m.consts() == (numbered(), numbered(extra=0.5), -2.5)
    # rows and entries after the ninth are ignored
    m.set_consts(numbered(10), numbered(12), 0.0)
    assert m.consts() == (numbered(), numbered(), 0.0)
    m.set_consts(IDENTITY, IDENTITY, 1.0)
    assert m.consts() == (IDENTITY, IDENTITY, 1.0)


def cut(rows, n_rows=9, short_row=None, short_len=None):
    rows = [list(r) for r in rows[:n_rows]]
    if short_row is not None:
        rows[short_row] = rows[short_row][:short_len]
    return rows


# The first missing row or entry in block reading order is reported: for a row, the number of
# rows and the row's number; for an entry, the row's length twice.
@pytest.mark.parametrize("faulty, length, index", [
    (cut(IDENTITY, n_rows=8), 8, 8),
    (cut(IDENTITY, n_rows=0), 0, 0),
    (cut(IDENTITY, short_row=0, short_len=8), 8, 8),
    # row 5 is read (block (1, 0)) before row 8 is missed (block (2, 0))
    (cut(cut(IDENTITY, n_rows=8), short_row=5, short_len=2), 2, 2),
    # block (0, 1) reads row 0 entries 3.. before block (1, 0) reaches row 3
    (cut(cut(IDENTITY, short_row=3, short_len=0), short_row=0, short_len=4), 4, 4),
])
@pytest.mark.parametrize("which", ["c_ec", "c_ecm"])
def test_set_consts_is_all_or_nothing(faulty, length, index, which):
    m = small_model()
    m.set_consts(numbered(), numbered(), 3.0)
    args = (faulty, IDENTITY) if which == "c_ec" else (IDENTITY, faulty)
    with pytest.raises(tt.Failure) as err:
        m.set_consts(*args, 7.0)
    assert str(err.value) == f"index out of bounds: the len is {length} but the index is {index}"
    assert m.consts() == (numbered(), numbered(), 3.0)


def with_entry(rows, r, c, value):
    rows = [list(row) for row in rows]
    rows[r][c] = value
    return rows


NAN, INF = math.nan, math.inf


# A constant that is not finite is refused before anything changes, naming the first one: c_ec
# row by row, then c_ecm, then mulc. Rows and entries after the ninth are not read.
@pytest.mark.parametrize("c_ec, c_ecm, mulc, text", [
    (with_entry(with_entry(IDENTITY, 2, 7, NAN), 5, 1, INF), IDENTITY, 1.0,
     "c_ec[2][7] is not finite: nan"),
    (with_entry(IDENTITY, 0, 8, -NAN), IDENTITY, 1.0, "c_ec[0][8] is not finite: nan"),
    (with_entry(IDENTITY, 8, 8, INF), with_entry(IDENTITY, 0, 0, NAN), NAN,
     "c_ec[8][8] is not finite: inf"),
    (IDENTITY, with_entry(IDENTITY, 4, 3, -INF), NAN, "c_ecm[4][3] is not finite: -inf"),
    ([row + [NAN] for row in IDENTITY] + [[NAN] * 10], IDENTITY, INF,
     "mulc is not finite: inf"),
    (IDENTITY, IDENTITY, -INF, "mulc is not finite: -inf"),
    (IDENTITY, IDENTITY, NAN, "mulc is not finite: nan"),
])
def test_set_consts_refuses_constants_that_are_not_finite(c_ec, c_ecm, mulc, text):
    m = small_model()
    m.set_consts(numbered(), numbered(), 3.0)
    with pytest.raises(ValueError) as err:
        m.set_consts(c_ec, c_ecm, mulc)
    assert str(err.value) == text
    assert m.consts() == (numbered(), numbered(), 3.0)
    # the largest finite values pass
    m.set_consts([[1.7e308] * 9] * 9, [[-1.7e308] * 9] * 9, 1.7e308)


def skew_part(m):
    """s: the largest entry of (M - M')/2 relative to the largest entry of M."""
    return np.abs(m - m.T).max() / 2 / np.abs(m).max()


def rotation(rng):
    """A rotation of the row-major 9-vectors of 3 x 3 matrices: v(Q1 A Q2') = (Q1 x Q2) v(A)."""
    q1, q2 = (np.linalg.qr(rng.normal(size=(3, 3)))[0] for _ in range(2))
    return np.kron(q1, q2)


def spd(rng, condition):
    """A random symmetric positive definite 9 x 9 matrix of the given condition number."""
    q = np.linalg.qr(rng.normal(size=(9, 9)))[0]
    m = q @ np.diag(np.geomspace(1.0, condition, 9)) @ q.T
    return (m + m.T) / 2


def consts_warnings(c_ec, c_ecm, action="always"):
    """The texts of the warnings that set_consts issues, and the model."""
    nx = tolvexan.Nexus(*cube(1, 2).args())
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter(action)
        nx.set_consts(np.asarray(c_ec).tolist(), np.asarray(c_ecm).tolist(), 1.0)
    assert all(w.category is RuntimeWarning for w in caught), caught
    return [str(w.message) for w in caught], nx


# Symmetric constants built the usual ways carry rounding in their skew parts, which is no
# cause for a warning: rotated products R' D R, inverses (by LU) of matrices of condition 1e4.
@pytest.mark.parametrize("seed", range(4))
def test_symmetric_constants_with_rounding_do_not_warn(seed):
    rng = np.random.default_rng(seed)
    r = rotation(rng)
    c_ec = r.T @ np.diag(rng.uniform(0.1, 10.0, 9)) @ r
    c_ecm = np.linalg.inv(spd(rng, 1e4))
    assert skew_part(c_ec) > 0 and skew_part(c_ecm) > 0
    assert consts_warnings(c_ec, c_ecm)[0] == []


SKEW = np.triu(np.random.default_rng(3).uniform(-1.0, 1.0, (9, 9)), 1)
SKEW = (SKEW - SKEW.T) / np.abs(SKEW).max()  # skew, largest entry 1
EYE = np.eye(9)
WARNING = re.compile(r"(c_ec is|c_ecm is|c_ec and c_ecm are) not symmetric: s = (\S+), ")


# A skew part above 1e-12 warns, naming the tensors above it and the larger s; the constants are
# stored as given (the cell system of power 2, which has no interior block, takes them whole).
@pytest.mark.parametrize("c_ec, c_ecm, named, s", [
    (EYE + 3e-12 * SKEW, 2 * EYE, "c_ec is", 3e-12),
    (EYE, 2 * EYE + 1e-3 * SKEW, "c_ecm is", 5e-4),  # relative to its largest entry, 2
    (EYE + 1e-2 * SKEW, 2 * EYE + 1e-2 * SKEW, "c_ec and c_ecm are", 1e-2),
    (EYE + 1e-3 * SKEW, 2 * EYE + 1e-2 * SKEW, "c_ec and c_ecm are", 5e-3),
    (EYE + 5e-13 * SKEW, 2 * EYE + 1e-12 * SKEW, None, None),
])
def test_constants_that_are_not_symmetric_warn(c_ec, c_ecm, named, s):
    texts, nx = consts_warnings(c_ec, c_ecm)
    if named is None:
        assert texts == []
        return
    assert len(texts) == 1
    found = WARNING.match(texts[0])
    assert found and found[1] == named and float(found[2]) == pytest.approx(s, rel=0.05), texts
    outer = np.asarray(tt.recovery.cell_system(nx, 0)[0])
    assert not np.array_equal(outer, outer.T)


def cell_system(nx):
    return [np.asarray(part).tolist() for part in tt.recovery.cell_system(nx, 0)]


def test_a_warning_made_an_error_comes_after_the_constants_are_stored():
    c_ec, c_ecm = EYE + 1e-6 * SKEW, 2 * EYE
    nx = tolvexan.Nexus(*cube(1, 2).args())
    default = cell_system(nx)
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        with pytest.raises(RuntimeWarning, match="^c_ec is not symmetric"):
            nx.set_consts(c_ec.tolist(), c_ecm.tolist(), 1.0)
    _, warned = consts_warnings(c_ec, c_ecm)
    assert cell_system(nx) == cell_system(warned) != default


def groups(m, kind):
    return [m.cell(c)[kind + "_group"] for c in range(m.num_cells)]


def test_force_groups():
    m = small_model()
    m.set_force(0, {1, 2}, 5, [0, 1, 2])
    assert m.forces() == {0: (1, 3, [0, 1, 2], 5)}  # replaced, nobody moved
    assert groups(m, "force") == [0] * 6
    m.set_force(5, {1, 2}, 6, [4, 4])  # nodes stored as given
    m.set_force(0, {1}, 7, [1, 1, 1])
    assert groups(m, "force") == [0, 5, 5, 0, 0, 0]
    m.set_force(7, {2, 999}, 8, [3, 4, 5])
    m.set_force(-3, set(), 9, [])
    assert groups(m, "force") == [0, 5, 7, 0, 0, 0]
    assert m.forces() == {0: (1, 3, [1, 1, 1], 7), 5: (1, 3, [4, 4], 6),
                          7: (1, 3, [3, 4, 5], 8), -3: (1, 3, [], 9)}
    m.set_force(5, set(range(6)), 10, [9] * 3)
    assert groups(m, "force") == [5] * 6 and m.forces()[5] == (1, 3, [9] * 3, 10)
    # the moment side is untouched
    assert groups(m, "moment") == [0] * 6 and list(m.moments()) == [0]
    assert m.clone_loads_intact()


def test_moment_groups():
    mesh = cube(2, 2, seed=4)
    m = model.Model(*mesh.args())
    chosen = set(range(0, 48, 3))
    m.set_moment(2, chosen, 4, list(range(9)))
    assert groups(m, "moment") == [2 if c in chosen else 0 for c in range(48)]
    assert m.moments()[2] == (3, 3, list(range(9)), 4)
    assert groups(m, "force") == [0] * 48 and list(m.forces()) == [0]

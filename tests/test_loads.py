"""Constants and load groups."""
import pytest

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

"""Expressions evaluated at the rule points of a cell (loads and exact solutions)."""
import numpy as np
import pytest

import tolvexan
import tolvexan_testing as tt
from cells import REFERENCE
from checks import xyz_arena
from exact import same_bits

Tape, Failure, sample = tt.arena.Tape, tt.Failure, tt.sample

SKEWED = [[0.1, -0.2, 0.3], [1.3, 0.1, -0.1], [0.2, 0.9, 0.4], [0.3, 0.2, 1.7]]


def affine_arena():
    """Outputs: nodes 3 = x, 4 = 2y - z + 0.5, 5 = 7 (a constant)."""
    a = xyz_arena()
    y2 = a.mul_f64(1, 2.0)
    s = a.sub(y2, 2)
    out = a.add_f64(s, 0.5)
    c = a.new_cst(7.0)
    return a, (0, out, c)


@pytest.mark.parametrize("p", range(2, 11))
def test_outputs_at_the_mapped_rule_points(p):
    a, (nx, naff, nc) = affine_arena()
    tape = Tape(a)
    vals = sample.exact(p, SKEWED, tape)
    x, y, z = sample.points(p, SKEWED)
    n = len(x)
    assert all(len(v) == n for v in vals)
    assert same_bits(vals[nx], x)
    assert vals[naff] == [((2.0 * yy) - zz) + 0.5 for yy, zz in zip(y, z)]
    assert vals[nc] == [7.0] * n
    # the points lie inside the cell: barycentric weights in (0, 1)

    c = np.array(SKEWED)
    jac = (c[1:] - c[0]).T
    lam = np.linalg.solve(jac, np.array([x, y, z]) - c[0][:, None])
    assert (lam > 0).all() and (lam.sum(axis=0) < 1).all()


def test_reference_cell_gives_the_first_collapsed_coordinate():
    vals = sample.exact(2, REFERENCE, Tape(xyz_arena()))
    x, _, _ = sample.points(2, REFERENCE)
    assert same_bits(vals[0], x)


def test_loads_use_the_same_points_and_zero_loads_are_zero():
    force = tt.arena.ExMat.zero(1).tape
    moment = Tape(xyz_arena())
    fvals, mvals = sample.loads(7, SKEWED, force, moment)
    assert fvals[3] == [0.0] * len(fvals[3])
    assert sample.points(7, SKEWED) == mvals[:3]
    assert fvals[:3] == mvals[:3]


def test_one_copy_serves_cells_of_several_powers():
    a, (_, naff, nc) = affine_arena()
    tape = Tape(a)
    big = sample.exact(10, SKEWED, tape)
    small = sample.exact(2, REFERENCE, tape)
    assert len(big[naff]) == len(sample.points(10, SKEWED)[0])
    assert len(small[naff]) == 14 and small[nc] == [7.0] * 14


@pytest.mark.parametrize("count,failing", [(0, 1), (1, 1), (2, 2)])
def test_too_few_nodes_fail_at_the_missing_variable(count, failing):
    a = tolvexan.Arena()
    for _ in range(count):
        a.new_var()
    with pytest.raises(Failure) as e:
        sample.exact(4, SKEWED, Tape(a))
    assert str(e.value) == f"index out of bounds: the len is {count} but the index is {failing}"

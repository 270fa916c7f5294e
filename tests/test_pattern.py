import random
import re

import pytest
import tolvexan_testing as tt

import sysref
from subproc import run_python

System = tt.system.System


def built(n, cells):
    s = System()
    s.set_solver(n, cells)
    return s


def test_empty_system():
    s = built(0, [])
    assert (s.row_ptr, s.runs, s.values, s.nrows, s.ncols) == ([1], [(0, 0), (0, 0)], [], 0, 0)
    assert s.rhs == [] and s.solution == []
    # cells whose dofs are all known add nothing
    s = built(0, [[(-1, 3)], [(-4, 6), (-1, 2)]])
    assert s.row_ptr == [1] and s.runs == [(0, 0), (0, 0)]


def test_one_cell_of_power_two():
    s = built(66, [[(0, 66)]])
    assert s.nrows == 66 and len(s.values) == 4356 == 66 * 66
    assert s.row_ptr == list(range(1, 68))
    assert s.runs == [(0, 0)] + [(0, 66 * i) for i in range(66)] + [(0, 4356)]
    assert set(s.values) == {0.0}
    assert s.rhs == [0.0] * 66 and s.solution == [0.0] * 66


def test_row_with_repeats():
    # row 3 receives 3, 4, 5 | 3, 9, 10 | 3, 9 -> runs (3 ..5) and (9 .. 10)
    cells = [[(3, 3)], [(3, 1), (9, 2)], [(3, 1), (-2, 2), (9, 1)], [(0, 3)], [(6, 3)]]
    s = built(11, cells)
    k0, k1 = s.row_ptr[3], s.row_ptr[4]
    runs = s.runs[k0:k1 + 1]
    assert [r[0] for r in runs[:-1]] == [3, 9]
    assert runs[1][1] - runs[0][1] == 3 and runs[2][1] - runs[1][1] == 2
    assert (s.row_ptr, s.runs, len(s.values)) == sysref.pattern(11, cells)


@pytest.mark.parametrize("seed", range(6))
def test_random_cells_match_reference(seed):
    rng = random.Random(seed)
    n = rng.randint(1, 300)
    cells = sysref.random_cells(rng, n, rng.randint(0, 20), rng.randint(0, 200))
    s = built(n, cells)
    assert (s.row_ptr, s.runs, len(s.values)) == sysref.pattern(n, cells)


def test_pattern_does_not_depend_on_workers():
    code = ("import random, sysref, tolvexan_testing as tt; rng = random.Random(11); "
            "cells = sysref.random_cells(rng, 2000, 30, 3000, max_runs=8, max_len=40); "
            "s = tt.system.System(); s.set_solver(2000, cells); print(hash((tuple(s.row_ptr), tuple(s.runs))))")
    outs = {run_python(code, {"TOLVEXAN_NUM_THREADS": t}).stdout for t in ("1", "3", "8")}
    assert len(outs) == 1


def test_rebuild_keeps_solution_and_clears_rhs():
    cells = [[(0, 4)], [(2, 4)]]
    s = built(6, cells)
    s.solution = [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]
    s.rhs = [9.0] * 6
    first = (s.row_ptr, s.runs)
    s.set_solver(6, cells)
    assert (s.row_ptr, s.runs) == first and set(s.values) == {0.0}
    assert s.solution == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]
    assert s.rhs == [0.0] * 6
    s.set_solver(4, [[(0, 4)]])
    assert s.solution == [1.0, 2.0, 3.0, 4.0] and s.rhs == [0.0] * 4
    s.set_solver(8, [[(0, 8)]])
    assert s.solution == [1.0, 2.0, 3.0, 4.0, 0.0, 0.0, 0.0, 0.0]


@pytest.mark.parametrize("n,cells,message", [
    (5, [[(0, 3)], [(3, 3)]], "index out of bounds: the len is 5 but the index is 5"),
    (4, [[(0, 2), (-1, 2), (7, 1)]], "index out of bounds: the len is 4 but the index is 7"),
    (6, [[(0, 3)], [(4, 2)]], "index out of bounds: the len is 0 but the index is 0"),  # row 3
    (-1, [], "negative free dof count!"),
])
def test_failures_keep_the_previous_system(n, cells, message):
    s = built(2, [[(0, 2)]])
    s.solution = [1.0, 2.0]
    s.rhs = [3.0, 4.0]
    with pytest.raises(tt.Failure, match="^" + re.escape(message) + "$"):
        s.set_solver(n, cells)
    assert (s.row_ptr, s.runs, s.values) == ([1, 2, 3], [(0, 0), (0, 0), (0, 2), (0, 4)], [0.0] * 4)
    assert s.solution == [1.0, 2.0] and s.rhs == [3.0, 4.0]

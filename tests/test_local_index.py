"""Local numbering of a cell's shape functions: start counters, local_index, and the indices the
H1 and Nedelec iterators hand out."""
from collections import Counter

import pytest
import tolvexan_testing as tt

from cells import REFERENCE

sh = tt.shapes
POWERS = range(2, 11)

# p: H1 edge starts, H1 face starts, Nedelec edge starts, Nedelec face starts, Nedelec interior,
# n (outer rows), m (interior rows).
START = {
    2: ([4, 5, 6, 7, 8, 9], [10, 10, 10, 10], [10, 12, 14, 16, 18, 20], [22, 22, 22, 22], -1,
        66, 0),
    3: ([4, 6, 8, 10, 12, 14], [16, 17, 18, 19], [20, 23, 26, 29, 32, 35], [38, 41, 44, 47], -1,
        150, 0),
    4: ([4, 7, 10, 13, 16, 19], [22, 25, 28, 31], [34, 38, 42, 46, 50, 54], [58, 66, 74, 82], -2,
        270, 15),
    5: ([4, 8, 12, 16, 20, 24], [28, 34, 40, 46], [52, 57, 62, 67, 72, 77], [82, 97, 112, 127], -5,
        426, 57),
    6: ([4, 9, 14, 19, 24, 29], [34, 44, 54, 64], [74, 80, 86, 92, 98, 104], [110, 134, 158, 182],
        -11, 618, 138),
    7: ([4, 10, 16, 22, 28, 34], [40, 55, 70, 85], [100, 107, 114, 121, 128, 135],
        [142, 177, 212, 247], -21, 846, 270),
    8: ([4, 11, 18, 25, 32, 39], [46, 67, 88, 109], [130, 138, 146, 154, 162, 170],
        [178, 226, 274, 322], -36, 1110, 465),
    9: ([4, 12, 20, 28, 36, 44], [52, 80, 108, 136], [164, 173, 182, 191, 200, 209],
        [218, 281, 344, 407], -57, 1410, 735),
    10: ([4, 13, 22, 31, 40, 49], [58, 94, 130, 166], [202, 212, 222, 232, 242, 252],
         [262, 342, 422, 502], -85, 1746, 1092),
}


@pytest.mark.parametrize("p", POWERS)
def test_start_counters(p):
    h1e, h1f, nede, nedf, nedi, n, m = START[p]
    assert sh.h1_start(p) == (h1e + h1f, -1)
    assert sh.ned_start(p - 1) == (nede + nedf, nedi)
    assert sh.function_counts(p) == (n // 3, m // 3)


def test_local_index_rules():
    entity, interior = list(range(100, 110)), -7
    for v in range(4):  # vertices: their own code, counters unchanged
        assert sh.local_index(v, entity, interior) == (v, (entity, interior))
    for code in range(4, 14):
        i, (e, it) = sh.local_index(code, entity, interior)
        assert i == entity[code - 4] and it == interior
        assert e == entity[:code - 4] + [entity[code - 4] + 1] + entity[code - 3:]
    for code in (-1, -2, -100):  # every negative code is the interior
        assert sh.local_index(code, entity, interior) == (-7, (entity, -8))
    for code in (14, 100):
        with pytest.raises(tt.Failure, match="index out of bounds: the len is 10"):
            sh.local_index(code, entity, interior)


def h1_run(p):
    _, dofs, codes, _, end, clean = sh.h1_shapes(p, REFERENCE, p)
    assert clean
    return dofs, codes, end


def ned_run(p):
    _, dofs, codes, _, end, clean, _ = sh.ned_shapes(p, REFERENCE, p - 1)
    assert clean
    return dofs, codes, end


def test_index_sequences_of_low_powers():
    dofs, _, end = h1_run(2)
    assert dofs == [0, 4, 1, 5, 7, 2, 6, 8, 9, 3]
    assert end == ([5, 6, 7, 8, 9, 10, 10, 10, 10, 10], -1)
    dofs, _, end = ned_run(2)
    assert dofs == [10, 12, 14, 11, 16, 18, 13, 17, 20, 15, 19, 21]
    assert end == ([12, 14, 16, 18, 20, 22, 22, 22, 22, 22], -1)
    dofs, _, _ = h1_run(3)
    assert sorted(dofs) == list(range(20))
    dofs, _, _ = ned_run(3)
    assert dofs[:3] == [20, 23, 26] and sorted(dofs) == list(range(20, 50))
    dofs, _, end = h1_run(4)
    assert dofs == [0, 4, 5, 6, 1, 7, 22, 23, 13, 8, 24, 14, 9, 15, 2, 10, 25, 26, 16, 28, -1, 31,
                    29, 32, 19, 11, 27, 17, 30, 33, 20, 12, 18, 21, 3]
    assert end == ([7, 10, 13, 16, 19, 22, 25, 28, 31, 34], -2)
    dofs, _, _ = ned_run(4)
    assert sorted(d for d in dofs if d < 0) == [-5, -4, -3, -2]
    assert sorted(d for d in dofs if d >= 0) == list(range(34, 90))


@pytest.mark.parametrize("p", POWERS)
def test_every_index_handed_out_once(p):
    h1, h1_codes, h1_end = h1_run(p)
    ned, ned_codes, ned_end = ned_run(p)
    _, _, _, _, nedi, n, m = START[p]
    assert sorted(h1 + ned) == list(range(-(m // 3), 0)) + list(range(n // 3))
    assert (h1[0], h1[-1]) == (0, 3)
    # A full H1 run ends where the Nedelec numbering starts.
    ned_start = sh.ned_start(p - 1)
    assert h1_end[0][9] == ned_start[0][0] and h1_end[1] == ned_start[1] == nedi
    assert ned_end[0][9] == n // 3 and ned_end[1] == -(m // 3) - 1
    # Within each entity the indices rise in the order the functions come.
    for dofs, codes in ((h1, h1_codes), (ned, ned_codes)):
        by_entity = {}
        for d, c in zip(dofs, codes):
            by_entity.setdefault(c, []).append(d)
        for c, ds in by_entity.items():
            if c >= 4:
                assert ds == list(range(ds[0], ds[0] + len(ds)))
            elif c < 0:
                assert ds == list(range(ds[0], ds[0] - len(ds), -1))
    assert Counter(ned_codes)[-1] == p * (p - 2) * (p - 3) // 2

"""Sample points of the plot methods: edge parameters, the face pattern, the cell lattice."""
import pytest

import tolvexan_testing as tt
from lattice import THRESHOLD, face_pattern, params

pl = tt.plots


def cell_lattice(res):
    ts = params(res)
    c1, c2, c3 = [], [], []
    for a in ts:
        for b in ts:
            for c in ts:
                if (a + b) + c < THRESHOLD:
                    q = b / (1.0 - a)
                    c1.append(a)
                    c2.append(q)
                    c3.append(c / ((1.0 - a) * (1.0 - q)))
    return c1, c2, c3


@pytest.mark.parametrize("res", list(range(0, 14)) + [29, 40])
def test_sets_in_order(res):
    assert pl.edge_params(res) == params(res)
    pts, c1, c2 = pl.face_sample_points(res)
    want = face_pattern(res)
    assert [tuple(q) for q in pts] == want[0] and c1 == want[1] and c2 == want[2]
    assert list(pl.cell_sample_points(res)) == list(cell_lattice(res))
    k = max(res - 1, 0)
    face = (res + 1) * (res + 2) // 2 if res > 0 else 3
    cell = (res - 1) * (res - 2) * (res - 3) // 6 if res > 3 else 0
    assert pl.point_counts(res) == (k, face, cell)
    assert (len(pts), len(c1), len(pl.cell_sample_points(res)[0])) == (face, len(pts) - 3 - 3 * k,
                                                                       cell)


def test_special_points():
    assert pl.face_sample_points(2)[0] == [[0, 0], [0, 1], [1, 0], [0, 0.5], [0.5, 0], [0.5, 0.5]]
    assert pl.face_sample_points(3)[1:] == ([1 / 3], [0.49999999999999994])
    assert pl.cell_sample_points(4) == ([0.25], [1 / 3], [0.5])
    c1, c2, c3 = pl.cell_sample_points(5)
    lattice = [(a, b * (1 - a), c * (1 - a) * (1 - b)) for a, b, c in zip(c1, c2, c3)]
    want = [(0.2, 0.2, 0.2), (0.2, 0.2, 0.4), (0.2, 0.4, 0.2), (0.4, 0.2, 0.2)]
    assert all(abs(x - y) < 1e-15 for q, w in zip(lattice, want) for x, y in zip(q, w))


@pytest.mark.parametrize("res", [2 ** 62, 2 ** 64 - 1])
def test_sizes_that_cannot_be_addressed(res):
    with pytest.raises(tt.Failure, match="^capacity overflow$"):
        pl.point_counts(res)


@pytest.mark.parametrize("res", [2 ** 32 + 7, 2 ** 40])
def test_face_and_cell_counts_that_overflow(res):
    with pytest.raises(tt.Failure, match="^capacity overflow$"):
        pl.point_counts(res)
    with pytest.raises(tt.Failure, match="^capacity overflow$"):
        pl.list_len(2 ** 40, 2 ** 30)


def test_collector_keeps_blocks_whole():
    n, length = 200, 7
    first, second = pl.collect(n, length)
    assert len(first) == len(second) == n * length
    seen = set()
    for start in range(0, n * length, length):
        block = first[start:start + length]
        item = int(block[0]) // 1000
        assert block == [item * 1000 + k for k in range(length)]
        assert second[start:start + length] == [-v for v in block]
        seen.add(item)
    assert seen == set(range(n))

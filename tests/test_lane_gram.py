import numpy as np
import pytest
import tolvexan_testing as tt

from exact import bits, bits_equal
from lanes import lane_dot


def rough(rng, shape):
    # full mantissas over a few binades, with exact zeros of both signs and cancelling pairs
    x = rng.uniform(-1.0, 1.0, shape) * 2.0 ** rng.integers(-3, 3, shape)
    x[rng.random(shape) < 0.1] = 0.0
    x[rng.random(shape) < 0.1] = -0.0
    return x


@pytest.mark.parametrize("n", list(range(0, 19)) + [122, 177, 729, 1331])
def test_tiled_lane_sums_are_the_lane_sums(n):
    rng = np.random.default_rng(n)
    # row and column counts that leave partial tiles of every size
    x, y = rough(rng, (7, n)), rough(rng, (5, n))
    y[1] = -y[1]
    x[2] = -x[2] if n else x[2]
    tiled, plain = tt.cells.lane_gram(x, y)
    assert bits_equal(tiled, plain)
    picks = [(0, 0), (6, 4), (3, 1)] if n <= 200 else [(6, 4)]
    for r, c in picks:
        assert bits(tiled[r, c]) == bits(lane_dot(list(x[r]), list(y[c])))


def test_zero_sums_keep_their_sign():
    # products that cancel in every lane, and -0.0 products in the tail, give +0.0 as the
    # one-at-a-time lane sum does
    for n in (6, 7, 9, 11):
        x = np.array([1.0, 2.0, 3.0, 4.0, -1.0, -2.0, -3.0, -4.0, -0.0, 5.0, -0.0][:n])
        y = np.array([1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.0, 3.0][:n])
        tiled, plain = tt.cells.lane_gram(np.array([x, -x]), np.array([y, -y, y * 0.0]))
        assert bits_equal(tiled, plain)
        assert bits(tiled[0, 0]) == bits(lane_dot(list(x), list(y)))

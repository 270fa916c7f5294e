import random

import pytest
import tolvexan_testing as tt

from exact import fma, hex_bits
from lanes import lane_dot, lane_madd, lane_scale_add, lane_update

lane = tt.lane


def rough(rng, n):
    # Full 53-bit mantissas over a few binades: products round, so fused and unfused differ.
    return [rng.uniform(-1.0, 1.0) * 2.0 ** rng.randint(-3, 3) for _ in range(n)]


@pytest.mark.parametrize("n", range(18))
def test_lane_rules_exact(n):
    rng = random.Random(100 + n)
    factor_rng = random.Random(300 + n)
    for _ in range(20):
        x, y, z = rough(rng, n), rough(rng, n), rough(rng, n)
        a = rng.uniform(-2.0, 2.0)
        expected = lane_dot(x, y)
        assert lane.dot(x, y).hex() == expected.hex()
        assert lane.dot_scalar(x, y).hex() == expected.hex()
        for fast, scalar, exact in ((lane.update, lane.update_scalar, lane_update),
                                    (lane.scale_add, lane.scale_add_scalar, lane_scale_add)):
            want = hex_bits(exact(z, a, x))
            assert hex_bits(fast(z, a, x)) == want
            assert hex_bits(scalar(z, a, x)) == want
        # the update with a factor per element; one factor repeated gives the lane update
        factors = rough(factor_rng, n)
        assert hex_bits(lane.madd(z, factors, x)) == hex_bits(lane_madd(z, factors, x))
        assert hex_bits(lane.madd(z, [a] * n, x)) == hex_bits(lane_update(z, a, x))


def test_test_data_tells_the_rules_apart():
    # Other orders or roundings of the same sums give different bits on this data, so the exact
    # comparisons above pin the rules down.
    rng = random.Random(7)
    differ = {"unfused": 0, "one_sum": 0, "odd_fused": 0}
    for n in (5, 9, 13, 17):
        for _ in range(20):
            x, y = rough(rng, n), rough(rng, n)
            got = lane.dot(x, y)
            lanes = [0.0] * 4
            for k in range(n):
                lanes[k % 4] += x[k] * y[k]
            differ["unfused"] += got != lanes[3] + (lanes[2] + (lanes[0] + lanes[1]))
            total = 0.0
            for k in range(n):
                total += x[k] * y[k]
            differ["one_sum"] += got != total
            lanes = [0.0] * 4
            for k in range(n):
                lanes[k % 4] = fma(x[k], y[k], lanes[k % 4])
            differ["odd_fused"] += got != lanes[3] + (lanes[2] + (lanes[0] + lanes[1]))
    assert all(v > 0 for v in differ.values()), differ

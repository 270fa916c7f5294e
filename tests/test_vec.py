import math

import numpy as np
import tolvexan_testing as tt

from exact import hex_bits
from lanes import chunk_lens, lane_dot, lane_scale_add, lane_update
from subproc import run_python

vec = tt.vec


def test_examples():
    empty = np.zeros(0)
    assert vec.norm_sq(empty) == 0.0 and vec.dot(empty, empty) == 0.0
    assert vec.add_scaled(empty, 2.0, empty) == []
    assert vec.norm_sq(np.array([3.0, 4.0])) == 25.0
    y = np.array([1.0, 2.0, 3.0])
    nan = np.array([np.nan, 1.0, np.nan])
    assert vec.add_scaled(y, 0.0, nan) == [1.0, 2.0, 3.0]
    assert vec.add_scaled(y, -0.0, nan) == [1.0, 2.0, 3.0]
    assert vec.sub_scaled(y, 0.0, nan) == [1.0, 2.0, 3.0]
    assert all(math.isnan(v) for v in vec.add_scaled(y, math.nan, y))
    assert vec.scale_add(np.array([np.inf, 1.0, -np.inf]), 0.0, y) == [1.0, 2.0, 3.0]
    x = np.array([0.5, 0.25, 4.0])
    assert vec.copy_from(y, x) == [0.5, 0.25, 4.0]
    assert vec.sub_assign(y, x) == [0.5, 1.75, -1.0]
    assert vec.mul_assign(y, x) == [0.5, 0.5, 12.0]
    assert vec.mul_into(y, x) == [0.5, 0.5, 12.0]
    assert vec.add_scaled(y, 1.0, x) == [1.5, 2.25, 7.0]
    assert vec.sub_scaled(y, 1.0, x) == [0.5, 1.75, -1.0]
    assert vec.scale_add(y, 1.0, x) == [1.5, 2.25, 7.0]


# Run with T workers: every update follows the lane rule per chunk of the cut for T.
CHUNKED = """
import random, tolvexan_testing as tt
rng = random.Random(3)
out = {}
for n in (0, 1, 3, 9, 10, 37):
    x = [rng.uniform(-1, 1) * 2.0 ** rng.randint(-3, 3) for _ in range(n)]
    y = [rng.uniform(-1, 1) * 2.0 ** rng.randint(-3, 3) for _ in range(n)]
    a = rng.uniform(-2, 2)
    out[n] = dict(x=x, y=y, a=a, add=tt.vec.add_scaled(y, a, x), sub=tt.vec.sub_scaled(y, a, x),
                  sa=tt.vec.scale_add(y, a, x), dot=tt.vec.dot(x, y), nsq=tt.vec.norm_sq(x))
print(repr(out))
"""


def chunked(f, y, a, x, workers):
    out, at = [], 0
    for c in chunk_lens(len(y), workers):
        out += f(y[at:at + c], a, x[at:at + c])
        at += c
    return out


def test_updates_follow_the_lane_rule_per_chunk():
    for workers in (1, 4, 7):
        res = eval(run_python(CHUNKED, {"TOLVEXAN_NUM_THREADS": str(workers)}).stdout)
        for n, d in res.items():
            x, y, a = d["x"], d["y"], d["a"]
            for key, want in (("add", chunked(lane_update, y, a, x, workers)),
                              ("sub", chunked(lane_update, y, -a, x, workers)),
                              ("sa", chunked(lane_scale_add, y, a, x, workers))):
                assert hex_bits(d[key]) == hex_bits(want), (workers, n, key)
            for key, other in (("dot", y), ("nsq", x)):
                totals, at = [], 0
                for c in chunk_lens(len(x), workers):
                    totals.append(lane_dot(x[at:at + c], other[at:at + c]))
                    at += c
                if workers == 1:
                    s = 0.0
                    for t in totals:
                        s += t
                    assert d[key] == s
                else:  # the order of adding the chunk totals is not fixed
                    assert math.isclose(d[key], math.fsum(totals), rel_tol=1e-14, abs_tol=1e-14)


def test_single_element_chunk_takes_a_rounded_product():
    # T = 4, 9 elements: chunks 2, 2, 2, 2, 1; a*x = 1 + 2^-29 + 2^-60 exactly, so only a fused
    # update keeps the 2^-60 after adding y = -1.
    code = ("import tolvexan_testing as tt; e = 1 + 2.0 ** -30; "
            "print(repr(tt.vec.add_scaled([-1.0] * 9, e, [e] * 9)))")
    got = eval(run_python(code, {"TOLVEXAN_NUM_THREADS": "4"}).stdout)
    assert got == [2.0 ** -29 + 2.0 ** -60] * 8 + [2.0 ** -29]

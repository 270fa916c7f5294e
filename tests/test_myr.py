"""Fixed-length lane arrays: DualArray arithmetic and point-array operations, bit for bit."""
import math
import random

import pytest
import tolvexan_testing as tt
from exact import bits, fma, same_bits
from lane_ref import dual_mul as ref_dual_mul
from lane_ref import dual_powi as ref_dual_powi
from lane_ref import dual_recip as ref_dual_recip

myr = tt.myr
SIZES = myr.sizes()
EPS30 = 1.0 + 2.0**-30


def rand_array(rng, n, lo=-2.0, hi=2.0):
    return [rng.uniform(lo, hi) for _ in range(n)]


def ref_dot(a, b):
    n = len(a)
    lanes = [0.0] * 4
    q = n // 4
    for g in range(q):
        for j in range(4):
            lanes[j] = fma(a[4 * g + j], b[4 * g + j], lanes[j])
    if n % 4 >= 2:
        lanes[0] = fma(a[4 * q], b[4 * q], lanes[0])
        lanes[1] = fma(a[4 * q + 1], b[4 * q + 1], lanes[1])
    if n % 2 == 1:
        lanes[0] = lanes[0] + a[n - 1] * b[n - 1]
    return ((lanes[0] + lanes[1]) + lanes[2]) + lanes[3]


def ref_map3(v, m):
    n = len(v[0])
    out = [[0.0] * n for _ in range(3)]
    for i in range(3):
        for k in range(n):
            terms = [(m[i], v[0][k]), (m[3 + i], v[1][k]), (m[6 + i], v[2][k])]
            acc = 0.0
            for x, y in terms:
                acc = fma(x, y, acc) if (n % 2 == 0 or k < n - 1) else acc + x * y
            out[i][k] = acc
    return out


def test_sizes_cover_every_residue():
    assert {n % 4 for n in SIZES} == {0, 1, 2, 3}
    assert {117, 175, 247, 338, 448} <= set(SIZES)


@pytest.mark.parametrize("n", SIZES)
def test_random_operands_match_reference(n):
    rng = random.Random(n)
    a = (rand_array(rng, n), rand_array(rng, n))
    b = (rand_array(rng, n, 0.5, 2.0), rand_array(rng, n))
    v, d = myr.dual_mul(*a, *b)
    rv, rd = ref_dual_mul(a, b)
    assert same_bits(v, rv) and same_bits(d, rd)

    (qv, qd), (iv, idv) = myr.dual_div(*a, *b)
    ib = ref_dual_recip(b)
    assert same_bits(iv, ib[0]) and same_bits(idv, ib[1])
    rq = ref_dual_mul(a, ib)
    assert same_bits(qv, rq[0]) and same_bits(qd, rq[1])

    for e in (-7, -3, -2, -1, 0, 1, 2, 3, 5, 6, 7, 10):
        pv, pd = myr.dual_powi(*b, e)
        rv, rd = ref_dual_powi(b, e)
        assert same_bits(pv, rv) and same_bits(pd, rd), e

    x = rng.uniform(-3, 3)
    ra = [fma(x, b[0][k], a[0][k]) if (n % 2 == 0 or k < n - 1) else a[0][k] + x * b[0][k]
          for k in range(n)]
    assert same_bits(myr.axpy_values(a[0], x, b[0]), ra)
    assert same_bits(myr.mul_values(a[0], b[0]), [p * q for p, q in zip(a[0], b[0])])
    assert bits(myr.dot_points(a[0], b[0])) == bits(ref_dot(a[0], b[0]))

    trip = [rand_array(rng, n) for _ in range(3)]
    m = rand_array(rng, 9)
    assert all(same_bits(o, r) for o, r in zip(myr.map3_points(trip, m), ref_map3(trip, m)))


@pytest.mark.parametrize("n", SIZES)
def test_last_point_of_odd_size_is_rounded_separately(n):
    # fused: (1 + 2^-30)^2 - 1 keeps 2^-60; separate rounding loses it
    fused, separate = 2.0**-29 + 2.0**-60, 2.0**-29
    expect = [fused] * n
    if n % 2 == 1:
        expect[-1] = separate
    v, d = myr.dual_mul([EPS30] * n, [-1.0] * n, [1.0] * n, [EPS30] * n)
    assert d == expect and v == [EPS30] * n
    assert myr.axpy_values([-1.0] * n, EPS30, [EPS30] * n) == expect
    m = [-1.0, 0, 0, EPS30, 0, 0, 0, 0, 0]
    out = myr.map3_points([[1.0] * n, [EPS30] * n, [0.0] * n], m)
    assert out[0] == expect


@pytest.mark.parametrize("n", SIZES)
def test_dual_array_exact_values(n):
    cases = [  # (value, derivative), exponent, expected (value, derivative)
        ((2.0, 1.0), 3, (8.0, 12.0)),
        ((2.0, 1.0), 10, (1024.0, 5120.0)),
        ((2.0, 1.0), -2, (0.25, -0.25)),
        ((0.5, 1.0), -3, (8.0, -48.0)),
    ]
    for (x, dx), e, (ev, ed) in cases:
        assert myr.dual_powi([x] * n, [dx] * n, e) == ([ev] * n, [ed] * n)
    nan, inf = math.nan, math.inf
    special = [nan, inf, -inf, -0.0, 3.0]
    v, d = myr.dual_powi([special[k % 5] for k in range(n)],
                         [special[(k + 1) % 5] for k in range(n)], 0)
    assert same_bits(v, [1.0] * n) and same_bits(d, [0.0] * n)
    rng = random.Random(7)
    a = (rand_array(rng, n), rand_array(rng, n))
    assert all(same_bits(x, y) for x, y in zip(myr.dual_powi(*a, 1), a))
    assert all(same_bits(x, y) for x, y in zip(myr.dual_powi(*a, -1), myr.dual_recip(*a)))

    v, d = myr.dual_recip([0.0] * n, [1.0] * n)
    assert v == [inf] * n and d == [-inf] * n
    v, d = myr.dual_recip([-0.0] * n, [0.0] * n)
    assert v == [-inf] * n and all(math.isnan(x) for x in d)

    (q, _), (r, _) = myr.dual_div([3.0] * n, [0.0] * n, [5.0] * n, [0.0] * n)
    assert q == [3.0 * (1.0 / 5.0)] * n == [math.nextafter(0.6, 1.0)] * n
    assert r == [0.2] * n

    v, d = myr.dual_one_minus([1.0] * n, [0.0] * n)
    assert same_bits(v, [0.0] * n) and same_bits(d, [-0.0] * n)
    _, d = myr.dual_one_minus([1.0] * n, [-0.0] * n)
    assert same_bits(d, [0.0] * n)


@pytest.mark.parametrize("n", SIZES)
def test_integer_power_of_most_negative_exponent_terminates(n):
    v, _ = myr.dual_powi([1.0] * n, [0.0] * n, -2**31)
    assert v == [1.0] * n
    v, d = myr.dual_powi([-1.0] * n, [1.0] * n, -2**31)
    assert v == [1.0] * n
    v, _ = myr.dual_powi([2.0] * n, [1.0] * n, -2**31)
    assert v == [0.0] * n


@pytest.mark.parametrize("n", SIZES)
def test_point_array_exact_values(n):
    out = myr.map3_points([[3.0] * n, [5.0] * n, [7.0] * n], [1, 2, 0, 0, 1, 0, 0, 0, 1])
    assert out == [[3.0] * n, [11.0] * n, [7.0] * n]
    rng = random.Random(n)
    v = [rand_array(rng, n) for _ in range(3)]
    out = myr.map3_points(v, [0, 1, 0, 1, 0, 0, 0, 0, 1])
    assert same_bits(out[0], v[1]) and same_bits(out[1], v[0]) and same_bits(out[2], v[2])
    out = myr.map3_points([[-0.0] * n] * 3, rand_array(rng, 9))
    assert all(same_bits(o, [0.0] * n) for o in out)

    assert bits(myr.dot_points([-0.0] * n, rand_array(rng, n))) == bits(0.0)
    # the single leftover element of an odd size joins lane 0, whatever its index
    if n % 2 == 1 and n >= 5:
        a = [0.0] * n
        a[0], a[2], a[n - 1] = 2.0**53, 1.0, 1.0
        assert myr.dot_points(a, [1.0] * n) == 2.0**53
    if n >= 8:  # two ones in lane 2 add up before they meet 2^53
        a = [0.0] * n
        a[0], a[2], a[6] = 2.0**53, 1.0, 1.0
        assert myr.dot_points(a, [1.0] * n) == 2.0**53 + 2.0

    runs = [rand_array(rng, n) for _ in range(3)]
    w = rand_array(rng, n)
    assert myr.mul_each_points(n, runs, w) == [[x * y for x, y in zip(r, w)] for r in runs]
    assert myr.mul_each_points(n, [], w) == []
    neg = myr.neg_each_points(n, [[0.0] * n, [-0.0] * n, runs[0]])
    assert same_bits(neg[0], [-0.0] * n) and same_bits(neg[1], [0.0] * n)
    assert neg[2] == [-x for x in runs[0]]
    assert myr.neg_each_points(n, []) == []


def test_dot_points_lane_order_at_338():
    a = [0.0] * 338
    a[0] = a[1] = 1.0
    a[4] = 2.0**53
    assert myr.dot_points(a, [1.0] * 338) == 2.0**53

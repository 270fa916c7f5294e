import numpy as np
import pytest
import tolvexan_testing as tt

from exact import bits_equal
from lanes import lane_dot

dym = tt.dym


def spd(rng, n):
    m = rng.standard_normal((n, n))
    return m @ m.T / n + np.eye(n)


def test_small_examples():
    a = np.array([[4.0, 2.0], [2.0, 5.0]])
    factor = dym.cholesky(a)
    assert factor.tolist() == [[2.0, 2.0], [1.0, 2.0]]  # the upper entry keeps its value
    assert dym.cholesky_solve(factor, np.array([8.0, 9.0])).ravel().tolist() == [1.375, 1.25]
    assert dym.cholesky(np.zeros((0, 0))).shape == (0, 0)
    # B of one column and K = 0: nothing to subtract
    c = np.array([[1.5], [2.5]])
    assert dym.sub_prod(c, np.zeros((2, 0)), np.zeros((0, 1))).tolist() == c.tolist()
    ones = np.ones((3, 247))
    assert dym.gram3(ones, ones).tolist() == [[247.0] * 3] * 3


# Sizes reach every blocking path: register tiles and their edges, the recursive solve (more than
# 16 rows), several packed panels of terms (more than 256), of rows (more than 128) and of columns
# (more than 3072).
@pytest.mark.parametrize("n", [1, 2, 3, 4, 5, 6, 7, 9, 13, 17, 31, 40, 100, 131, 300])
def test_factor_and_solves_match_plain_loops(n):
    rng = np.random.default_rng(n)
    a = spd(rng, n)
    factor = dym.cholesky(a)
    assert bits_equal(factor, dym.ref_cholesky(a))
    assert np.allclose(np.tril(factor), np.linalg.cholesky(a), rtol=0, atol=1e-12)
    for q in (1, 2, 7, 12, 26):
        b = rng.standard_normal((n, q))
        x = dym.cholesky_solve_rows(factor, b)
        assert bits_equal(x, dym.ref_cholesky_solve_rows(factor, b))
        assert np.allclose(x, np.linalg.solve(a, b), rtol=0, atol=1e-10)
    b = rng.standard_normal(n)
    x = dym.cholesky_solve(factor, b)
    assert bits_equal(x, dym.ref_cholesky_solve(factor, b))
    assert np.allclose(x.ravel(), np.linalg.solve(a, b), rtol=0, atol=1e-10)


@pytest.mark.parametrize("m,k,q", [(1, 1, 2), (3, 5, 7), (5, 0, 4), (4, 9, 12), (13, 17, 25),
                                   (130, 300, 50), (6, 3, 3101), (9, 4, 1)])
def test_sub_prod_matches_plain_loops(m, k, q):
    rng = np.random.default_rng(m * 1000 + k * 10 + q)
    c = rng.standard_normal((m, q))
    a = rng.standard_normal((m, k))
    b = rng.standard_normal((k, q))
    got = dym.sub_prod(c, a, b)
    assert bits_equal(got, dym.ref_sub_prod(c, a, b))
    assert np.allclose(got, c - a @ b, rtol=0, atol=1e-10 * max(k, 1))
    if q == 1:
        # the lane-sum form for a single column, against the exact reference
        want = [c[i, 0] - lane_dot(list(a[i]), list(b[:, 0])) for i in range(m)]
        assert got.ravel().tolist() == want


def test_gram3_is_nine_lane_sums():
    rng = np.random.default_rng(5)
    p, q = rng.standard_normal((3, 247)), rng.standard_normal((3, 247))
    got = dym.gram3(p, q)
    for a in range(3):
        for b in range(3):
            assert got[a, b] == lane_dot(list(p[a]), list(q[b]))


@pytest.mark.parametrize("a", [
    [[-1.0]],
    [[0.0]],
    [[4.0, 2.0], [2.0, 1.0]],          # singular: second pivot 0
    [[1.0, 2.0], [2.0, 1.0]],          # indefinite
    [[1.0, np.nan], [np.nan, 1.0]],
    [[np.inf, 0.0], [0.0, 1.0]],
    [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [1e300, 0.0, 1.0]],
])
def test_cholesky_fails_on_bad_pivot(a):
    with pytest.raises(tt.Failure, match="^matrix not positive definite!$"):
        dym.cholesky(np.array(a))


# A pivot counts as positive only above 1024 machine epsilons (2.3e-13) of its row's diagonal
# entry, whatever the scale of the matrix.
@pytest.mark.parametrize("scale", [1.0, 1e-150, 1e150])
@pytest.mark.parametrize("gap, definite", [(1e-11, True), (1e-12, True), (1e-13, False),
                                           (2.0 ** -52, False), (0.0, False)])
def test_cholesky_pivot_relative_to_the_diagonal(scale, gap, definite):
    # the second pivot of [[1, 1], [1, 1 + gap]] is gap (exactly, for these gaps), under a diagonal
    # entry of 1 + gap; rows and columns scaled alike keep that ratio
    d = np.diag([scale, 1.0])
    a = d @ np.array([[1.0, 1.0], [1.0, 1.0 + gap]]) @ d
    if definite:
        assert dym.cholesky(a)[1, 1] == pytest.approx(np.sqrt(gap), rel=1e-3)
    else:
        with pytest.raises(tt.Failure, match="^matrix not positive definite!$"):
            dym.cholesky(a)
    # a tiny diagonal entry is no tiny pivot
    assert dym.cholesky(np.diag([scale, 1e-300])).tolist() == [[np.sqrt(scale), 0.0],
                                                                 [0.0, 1e-150]]


@pytest.mark.parametrize("n, rank", [(6, 5), (40, 37), (120, 100)])
def test_cholesky_fails_on_rank_deficient_matrices(n, rank):
    # rounding leaves pivots of a few epsilons, of either sign, where exact arithmetic has zeros
    rng = np.random.default_rng(n)
    g = rng.standard_normal((n, rank))
    with pytest.raises(tt.Failure, match="^matrix not positive definite!$"):
        dym.cholesky(g @ g.T)


def test_empty_and_short_factors():
    assert dym.cholesky_solve(np.zeros((0, 0)), np.zeros(0)).size == 0
    assert dym.cholesky_solve_rows(np.zeros((0, 0)), np.zeros((0, 3))).size == 0
    # diagonal indices 0, 4, 8 of a 3 x 3 factor stored in 7 entries: the last is missing
    with pytest.raises(tt.Failure, match="^index out of bounds: the len is 7 but the index is 8$"):
        dym.cholesky_solve_raw(3, 3, [1.0] * 7, [1.0, 2.0, 3.0])
    with pytest.raises(tt.Failure, match="^index out of bounds: the len is 2 but the index is 2$"):
        dym.cholesky_solve_raw(3, 3, [1.0] * 9, [1.0, 2.0])

"""The edge boundary projection against closed forms and numpy Bernstein coefficients."""
import math

import numpy as np
import pytest

import tolvexan_testing as tt
from face_ref import Poly, arena_of, bernstein_coefficients, quadratic_arena, quadratic_grad
from lane_ref import dual_mul, dual_powi
from exact import fma
from lanes import lane_dot

E = tt.embed
POWERS = range(2, 11)
KNOWN = (-1, 1)  # a known H1 range: the guard lets the kernel work


def ends(rng):
    a = rng.uniform(-1, 1, 3)
    return a, a + rng.uniform(0.3, 1.0) * rng.normal(size=3) / 1.5


def project(p, a, b, polys, outer, h1=KNOWN, old=()):
    arena, nodes = arena_of(polys)
    values, failure = E.project_edge(p, list(a), list(b), h1, list(outer), arena, nodes,
                                     list(old))
    assert failure is None, failure
    return np.array(values)


def split(p, values):
    return values[:3 * (p - 1)].reshape(p - 1, 3), values[3 * (p - 1):].reshape(p, 3)


@pytest.mark.parametrize("p", POWERS)
def test_affine_data(p):
    rng = np.random.default_rng(p)
    a, b = ends(rng)
    polys = [Poly(rng, 1) for _ in range(3)]
    ga = np.array([q.value(a)[0] for q in polys])
    gb = np.array([q.value(b)[0] for q in polys])
    h1, ned = split(p, project(p, a, b, polys, np.concatenate([ga, gb])))
    k = np.arange(1, p)[:, None]
    np.testing.assert_allclose(h1, ga + (k / p) * (gb - ga), rtol=0, atol=2e-12)
    np.testing.assert_allclose(ned, np.tile(gb - ga, (p, 1)), rtol=0, atol=2e-12)


@pytest.mark.parametrize("p", POWERS)
def test_polynomials_along_the_edge_are_reproduced_and_ends_swap(p):
    rng = np.random.default_rng(50 + p)
    a, b = ends(rng)
    polys = [Poly(rng, p, terms=8) for _ in range(3)]
    coef = np.column_stack([
        bernstein_coefficients(lambda t, q=q: q.value(np.outer(1 - t, a) + np.outer(t, b)), p)
        for q in polys])                                  # (p + 1) x 3
    outer = np.concatenate([coef[0], coef[p]])
    h1, ned = split(p, project(p, a, b, polys, outer))
    scale = np.abs(coef).max()
    np.testing.assert_allclose(h1, coef[1:p], rtol=0, atol=1e-11 * scale)
    np.testing.assert_allclose(ned, p * (coef[1:] - coef[:-1]), rtol=0, atol=1e-10 * scale)

    h1_r, ned_r = split(p, project(p, b, a, polys, np.concatenate([coef[p], coef[0]])))
    np.testing.assert_allclose(h1_r, h1[::-1], rtol=0, atol=1e-11 * scale)
    np.testing.assert_allclose(ned_r, -ned[::-1], rtol=0, atol=1e-10 * scale)


def test_constants_change_nothing_and_the_guard_skips():
    rng = np.random.default_rng(7)
    p = 4
    a, b = ends(rng)
    polys = [Poly(rng, 3) for _ in range(3)]
    outer = rng.normal(size=6)
    base = project(p, a, b, polys, outer)

    def shifted(arena, nodes):
        return [arena.add_f64(n, 10.0 * (k + 1)) for k, n in enumerate(nodes)]

    arena, nodes = arena_of(polys, shifted)
    values, failure = E.project_edge(p, list(a), list(b), KNOWN, list(outer), arena, nodes)
    assert failure is None and np.array_equal(values, base)
    old = [1.5] * 7
    for h1 in ((0, 3), (-4, 0), (5, 9)):  # free or not numbered: nothing changes
        assert list(project(p, a, b, polys, outer, h1=h1, old=old)) == old


def test_failures_keep_the_values():
    rng = np.random.default_rng(8)
    a, b = ends(rng)
    polys = [Poly(rng, 2) for _ in range(3)]
    arena, nodes = arena_of(polys)
    old = [2.5, -1.0]
    cases = [
        (dict(nodes=nodes[:2]), "index out of bounds: the len is 2 but the index is 2"),
        (dict(nodes=[nodes[0], 10 ** 6, nodes[2]]),
         f"index out of bounds: the len is {len(tt.arena.Tape(arena))} but the index is 1000000"),
        (dict(outer=[0.0] * 3), "index out of bounds: the len is 3 but the index is 3"),
        (dict(outer=[]), "index out of bounds: the len is 0 but the index is 0"),
        (dict(b=list(a)), "degenerate edge: its length is zero or not finite"),
        (dict(b=[float("inf"), 0.0, 0.0]), "degenerate edge: its length is zero or not finite"),
        # too short for the system, whose H1 terms carry (1/L)^2 before the factor L: they
        # overflow, at power 10 already where (1/L)^2 = 1e308 itself is finite
        (dict(a=[0.0] * 3, b=[1e-160, 0.0, 0.0]),
         "degenerate edge: its length 1.0e-160 is too short for its projection at double "
         "precision"),
        (dict(p=10, a=[0.0] * 3, b=[0.0, 1e-154, 0.0]),
         "degenerate edge: its length 1.0e-154 is too short for its projection at double "
         "precision"),
    ]
    for change, text in cases:
        args = dict(p=3, a=list(a), b=list(b), h1=KNOWN, outer=[0.0] * 6, arena=arena,
                    nodes=nodes, old=old)
        args.update(change)
        values, failure = E.project_edge(**args)
        assert failure == text and values == old


def reference_system(p, a, b, beta, gamma, outer, rule):
    """The edge system assembled as documented, every fused operation rounded once, solved by the
    tested dense routines."""
    n = 6 * p - 3
    d = [b[k] - a[k] for k in range(3)]
    length = math.sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2])
    inv = 1.0 / length
    tau = [x * inv for x in d]
    points = [[fma(t, b[k], fma(u, a[k], 0.0)) for t, u in zip(rule["nodes"],
                                                              rule["complements"])]
              for k in range(3)]
    s = [[fma(tau[2], gz, fma(tau[1], gy, fma(tau[0], gx, 0.0))) for gx, gy, gz in zip(*gc)]
         for gc in quadratic_grad(beta, gamma, points)]
    w = rule["weights"]
    ratio = (rule["ratios"], rule["ratio_derivs"])

    def terms(m):
        term = dual_powi((rule["complements"], [-1.0] * len(w)), m)
        for k in range(m + 1):
            yield k, term
            term = dual_mul(term, ratio)
            f = float(m - k) / (float(k) + 1.0)
            term = ([x * f for x in term[0]], [x * f for x in term[1]])

    mat = np.zeros((n, n))
    rhs = np.zeros(n)
    for k, (_, dbk) in terms(p):
        if k in (0, p):
            continue
        row = 3 * (k - 1)
        g = [w[q] * (inv * dbk[q]) for q in range(len(w))]
        for c in range(3):
            rhs[row + c] = rhs[row + c] + length * lane_dot(g, s[c])
        for j, (_, dbj) in terms(p):
            kk = length * lane_dot(g, [inv * x for x in dbj])
            for c in range(3):
                if j in (0, p):
                    rhs[row + c] = rhs[row + c] - kk * outer[3 * (j // p) + c]
                else:
                    mat[row + c, 3 * (j - 1) + c] = mat[row + c, 3 * (j - 1) + c] + kk
    for j, (bj, _) in terms(p - 1):
        row = 3 * (p - 1) + 3 * j
        h = [w[q] * bj[q] for q in range(len(w))]
        for c in range(3):
            rhs[row + c] = rhs[row + c] + length * lane_dot(h, s[c])
        for i, (bi, _) in terms(p - 1):
            gg = lane_dot(h, bi)
            for c in range(3):
                col = 3 * (p - 1) + 3 * i + c
                mat[row + c, col] = mat[row + c, col] + gg
    return tt.dym.cholesky_solve(tt.dym.cholesky(mat), rhs).ravel()


@pytest.mark.parametrize("p", [2, 5, 10])
def test_arithmetic_bit_for_bit(p):
    rng = np.random.default_rng(70 + p)
    a, b = ends(rng)
    beta = rng.normal(size=(3, 3)).tolist()
    gamma = rng.normal(size=3).tolist()
    outer = rng.normal(size=6)
    arena, nodes = quadratic_arena(beta, gamma)
    values, failure = E.project_edge(p, list(a), list(b), KNOWN, list(outer), arena, nodes)
    assert failure is None
    want = reference_system(p, list(a), list(b), beta, gamma, list(outer),
                            tt.face_rules.edge_rules()[p])
    assert [x.hex() for x in values] == [float(x).hex() for x in want]

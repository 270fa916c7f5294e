"""Bernstein sequences and the triangle and tetrahedron Bernstein iterators."""
import math
import random
from fractions import Fraction

import numpy as np
import pytest
import tolvexan_testing as tt
from exact import fma, same_bits
from lane_ref import fused_at, seq_terms

bern = tt.bernstein
POWERS = range(2, 11)
rules = {p: tt.tet_rule.rule(p) for p in POWERS}
N = {p: rules[p]["N"] for p in POWERS}

TET_CODES = {  # vertex set -> entity code
    (0,): 0, (1,): 1, (2,): 2, (3,): 3, (0, 1): 4, (0, 2): 5, (0, 3): 6, (1, 2): 7, (1, 3): 8,
    (2, 3): 9, (0, 1, 2): 10, (0, 1, 3): 11, (0, 2, 3): 12, (1, 2, 3): 13, (0, 1, 2, 3): -1}
TRI_CODES = {(0,): 0, (1,): 1, (2,): 2, (0, 1): 3, (0, 2): 4, (1, 2): 5, (0, 1, 2): -1}


def tet_exponents(P):
    """(e0, e1, e2, e3) of the items in the order they come."""
    return [(P - k1 - k2 - k3, k3, k2, k1) for k1 in range(P + 1) for k2 in range(P - k1 + 1)
            for k3 in range(P - k1 - k2 + 1)]


def tri_exponents(P):
    return [(P - k1 - k2, k2, k1) for k1 in range(P + 1) for k2 in range(P - k1 + 1)]


def code_of(e, table):
    return table.get(tuple(v for v in range(len(e)) if e[v] > 0), 0)  # degree 0: code 0


def multinomial(e):
    return math.factorial(sum(e)) // math.prod(math.factorial(x) for x in e)


def closed_form(e, lam, dlam):
    """Value and gradient of the Bernstein polynomial with exponents e (numpy, per point)."""
    coef = multinomial(e)
    val = coef * np.prod([lam[v] ** e[v] for v in range(len(e))], axis=0)
    grad = np.zeros((len(dlam[0]),) + lam[0].shape)
    for v in range(len(e)):
        if e[v]:
            rest = np.prod([lam[u] ** (e[u] - (u == v)) for u in range(len(e))], axis=0)
            grad += coef * e[v] * np.outer(dlam[v], rest)
    return val, grad


def tet_lambdas(c1, c2, c3):
    lam = [(1 - c1) * (1 - c2) * (1 - c3), (1 - c1) * (1 - c2) * c3, (1 - c1) * c2, c1]
    dlam = [(-1, -1, -1), (0, 0, 1), (0, 1, 0), (1, 0, 0)]
    return lam, dlam


def tri_lambdas(c1, c2):
    return [(1 - c1) * (1 - c2), (1 - c1) * c2, c1], [(-1, -1), (0, 1), (1, 0)]


# ---- sequences ----

def sample_points(power, seed):
    rng = random.Random(seed)
    pts = [rng.uniform(0.0, 0.99) for _ in range(N[power])]
    pts[0] = 0.0
    return pts


@pytest.mark.parametrize("power", [3, 7])  # even and odd rule sizes
def test_sequence_matches_reference_recurrence(power):
    pts = sample_points(power, power)
    for degree in (0, 1, 2, 5, 10):
        items, stays, k = bern.seq_items(power, pts, degree)
        assert stays and k == degree + 1
        ref = seq_terms(pts, degree)
        assert len(items) == len(ref) == degree + 1
        for (pos, v, d), (rpos, rv, rd) in zip(items, ref):
            assert pos == rpos and same_bits(v, rv) and same_bits(d, rd)


def test_sequence_values_flags_and_edge_cases():
    power = 5
    pts = sample_points(power, 1)
    c = np.array(pts)
    for degree in range(0, 11):
        items, _, _ = bern.seq_items(power, pts, degree)
        assert [pos for pos, _, _ in items] == \
            [0] + [-1] * (degree - 1) + ([1] if degree >= 1 else [])
        vals = np.array([v for _, v, _ in items])
        ders = np.array([d for _, _, d in items])
        for k in range(degree + 1):
            b = math.comb(degree, k) * c**k * (1 - c) ** (degree - k)

            def lower(j):
                return (math.comb(degree - 1, j) * c**j * (1 - c) ** (degree - 1 - j)
                        if 0 <= j <= degree - 1 else 0 * c)

            db = degree * (lower(k - 1) - lower(k))
            assert np.allclose(vals[k], b, rtol=1e-13, atol=1e-14)
            assert np.allclose(ders[k], db, rtol=1e-12, atol=1e-12)
        assert np.allclose(vals.sum(axis=0), 1.0, atol=1e-14)
        assert np.allclose(ders.sum(axis=0), 0.0, atol=1e-11)
        if degree >= 1:  # at c = 0: 1, 0, 0, ... with derivatives -p, p, 0, ...
            assert [v[0] for v in vals] == [1.0] + [0.0] * degree
            assert [d[0] for d in ders] == [-degree, degree] + [0.0] * (degree - 1)
    items, stays, k = bern.seq_items(power, pts, 0)
    assert len(items) == 1 and items[0][1] == [1.0] * N[power] and items[0][2] == [0.0] * N[power]
    items, stays, k = bern.seq_items(power, pts, -1)
    assert items == [] and stays and k == 0


def test_sequence_reset_restarts_bit_for_bit():
    power = 6
    pts = sample_points(power, 3)
    items, stays, _ = bern.seq_items(power, pts, 7, reset_after=3, reset_degree=4)
    fresh, _, _ = bern.seq_items(power, pts, 4)
    assert stays and len(items) == 3 + 5
    assert all(a[0] == b[0] and same_bits(a[1], b[1]) and same_bits(a[2], b[2])
               for a, b in zip(items[3:], fresh))
    items, _, k = bern.seq_items(power, pts, 7, reset_after=2, reset_degree=-1)
    assert len(items) == 2 and k == 0


# ---- tetrahedron ----

def test_tet_code_sequences():
    expect = {
        1: [0, 1, 2, 3],
        2: [0, 4, 1, 5, 7, 2, 6, 8, 9, 3],
        3: [0, 4, 4, 1, 5, 10, 7, 5, 7, 2, 6, 11, 8, 12, 13, 9, 6, 8, 9, 3],
        4: [0, 4, 4, 4, 1, 5, 10, 10, 7, 5, 10, 7, 5, 7, 2, 6, 11, 11, 8, 12, -1, 13, 12, 13, 9,
            6, 11, 8, 12, 13, 9, 6, 8, 9, 3],
    }
    for P, codes in expect.items():
        assert bern.tet_items(2, P)[1] == codes
    for P in range(0, 11):
        _, codes, _, stays = bern.tet_items(2, P)
        assert stays
        assert codes == [code_of(e, TET_CODES) for e in tet_exponents(P)]
        assert len(codes) == (P + 1) * (P + 2) * (P + 3) // 6
        if P == 0:
            continue
        counts = {c: codes.count(c) for c in set(codes)}
        for c in range(4):
            assert counts[c] == 1
        for c in range(4, 10):
            assert counts.get(c, 0) == P - 1
        for c in range(10, 14):
            assert counts.get(c, 0) == (P - 1) * (P - 2) // 2
        assert counts.get(-1, 0) == (P - 1) * (P - 2) * (P - 3) // 6


@pytest.mark.parametrize("power", POWERS)
def test_tet_mass_matrix_is_exact(power):
    """sum_q w B_a B_b against (p!)^2 / (a! b!) (a + b)! / (2p + 3)! for the basis of degree p."""
    values, _, _, _ = bern.tet_items(power, power)
    w = rules[power]["cw"][3]
    mass = (values * w) @ values.T
    exps = tet_exponents(power)
    fact = math.factorial
    denom = fact(2 * power + 3)

    def moment(a, b):
        return Fraction(fact(power) ** 2 * math.prod(fact(x + y) for x, y in zip(a, b)),
                        math.prod(fact(x) for x in a) * math.prod(fact(y) for y in b) * denom)

    exact = np.array([[float(moment(a, b)) for b in exps] for a in exps])
    # the 15-decimal tables of powers 2 to 4 carry moment errors up to 1.5e-13
    assert np.abs(mass - exact).max() < 1e-12 * np.abs(exact).max()


@pytest.mark.parametrize("power", POWERS)
def test_tet_values_and_gradients_match_closed_form(power):
    c1, c2, c3, _ = rules[power]["cw"]
    lam, dlam = tet_lambdas(c1, c2, c3)
    for P in (power - 1, power):
        values, codes, grads, _ = bern.tet_items(power, P)
        for item, e in enumerate(tet_exponents(P)):
            val, grad = closed_form(e, lam, dlam)
            assert np.allclose(values[item], val, rtol=1e-12, atol=1e-14)
            assert np.allclose(grads[item], grad, rtol=1e-11, atol=1e-11 * P)
        assert np.allclose(values.sum(axis=0), 1.0, atol=1e-13)
        assert np.allclose(grads.sum(axis=0), 0.0, atol=1e-10)
        assert np.all(grads[-1][1:] == 0.0)  # vertex 3: c2 and c3 factors of degree 0
    values, codes, grads, _ = bern.tet_items(power, 0)
    assert codes == [0] and np.all(values == 1.0) and np.all(grads == 0.0)


def ref_tet_items(cs, P):
    """Bit-exact values and gradients, from reference sequences and the per-point steps."""
    c1, c2, c3 = cs
    n = len(c1)
    inv1 = [1.0 / (1.0 - x) for x in c1]
    inv12 = [(1.0 / (1.0 - y)) * i for y, i in zip(c2, inv1)]
    out = []
    s1 = seq_terms(c1, P)
    for k1 in range(P + 1):
        _, a, da = s1[k1]
        s2 = seq_terms(c2, P - k1)
        for k2 in range(P - k1 + 1):
            _, b, db = s2[k2]
            for _, c, dc in seq_terms(c3, P - k1 - k2):
                val, g0, g1, g2 = [], [], [], []
                for i in range(n):
                    val.append((a[i] * b[i]) * c[i])
                    h2 = ((a[i] * dc[i]) * b[i]) * inv12[i]
                    d2 = ((a[i] * db[i]) * c[i]) * inv1[i]
                    d1 = (da[i] * b[i]) * c[i]
                    if fused_at(n, i):
                        g1.append(fma(h2, c3[i], d2))
                        g0.append(fma(h2, c3[i], fma(d2, c2[i], d1)))
                    else:
                        m = h2 * c3[i]
                        g1.append(m + d2)
                        g0.append(m + ((d2 * c2[i]) + d1))
                    g2.append(h2)
                out.append((val, (g0, g1, g2)))
    return out


@pytest.mark.parametrize("power", [6, 7])  # even and odd rule sizes
def test_tet_arithmetic_bit_for_bit(power):
    cs = [list(x) for x in rules[power]["cw"][:3]]
    values, _, grads, _ = bern.tet_items(power, 3)
    for item, (val, grad) in enumerate(ref_tet_items(cs, 3)):
        assert same_bits(values[item], val)
        for j in range(3):
            assert same_bits(grads[item][j], grad[j]), (item, j)


# ---- triangle ----

def tri_points(power, seed=5):
    rng = random.Random(seed)
    return ([rng.uniform(0.001, 0.99) for _ in range(N[power])],
            [rng.uniform(0.001, 0.99) for _ in range(N[power])])


def test_tri_code_sequences():
    expect = {
        1: [0, 1, 2],
        2: [0, 3, 1, 4, 5, 2],
        3: [0, 3, 3, 1, 4, -1, 5, 4, 5, 2],
        4: [0, 3, 3, 3, 1, 4, -1, -1, 5, 4, -1, 5, 4, 5, 2],
    }
    c1, c2 = tri_points(2)
    for P, codes in expect.items():
        assert bern.tri_items(2, P, c1, c2)[1] == codes
    for P in range(0, 11):
        _, codes, _, stays = bern.tri_items(2, P, c1, c2)
        assert stays and len(codes) == (P + 1) * (P + 2) // 2
        assert codes == [code_of(e, TRI_CODES) for e in tri_exponents(P)]


@pytest.mark.parametrize("power", [2, 7, 10])
def test_tri_values_and_gradients(power):
    c1, c2 = tri_points(power)
    lam, dlam = tri_lambdas(np.array(c1), np.array(c2))
    for P in range(0, 11):
        values, codes, grads, _ = bern.tri_items(power, P, c1, c2)
        for item, e in enumerate(tri_exponents(P)):
            val, grad = closed_form(e, lam, dlam)
            assert np.allclose(values[item], val, rtol=1e-12, atol=1e-14)
            assert np.allclose(grads[item], grad, rtol=1e-10, atol=1e-10 * max(P, 1))
        assert np.allclose(values.sum(axis=0), 1.0, atol=1e-13)
        assert np.allclose(grads.sum(axis=0), 0.0, atol=1e-9)
        assert np.all(grads[-1][1] == 0.0)


@pytest.mark.parametrize("power", [6, 7])
def test_tri_arithmetic_bit_for_bit(power):
    c1, c2 = tri_points(power)
    values, _, grads, _ = bern.tri_items(power, 4, c1, c2)
    inv1 = [1.0 / (1.0 - x) for x in c1]
    item = 0
    s1 = seq_terms(c1, 4)
    for k1 in range(5):
        _, a, da = s1[k1]
        for _, b, db in seq_terms(c2, 4 - k1):
            g1 = [(a[i] * db[i]) * inv1[i] for i in range(len(c1))]
            assert same_bits(values[item], [x * y for x, y in zip(a, b)])
            assert same_bits(grads[item][1], g1)
            assert same_bits(grads[item][0], [fma(g1[i], c2[i], da[i] * b[i])
                                              for i in range(len(c1))])
            item += 1

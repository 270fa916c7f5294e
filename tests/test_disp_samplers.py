"""Displacement samplers of edges and faces: arithmetic, index orders, reproduction, failures."""
import math
import random
from math import comb, factorial

import numpy as np
import pytest

import tolvexan_testing as tt
from checks import failure_text, index_failure
from exact import fma, same_bits
from plot_fields import affine, edge_values, face_interior_order, face_values
from powers import coefficient

pl = tt.plots
ba = tt.bernstein_at

A_EDGE = ([0.1, 0.2, -0.3], [1.2, 0.4, 0.5])
FACE = [[0.2, -0.1, 0.3], [1.1, 0.2, -0.2], [0.3, 0.9, 0.5]]


def madd(x, y, acc, j, n):
    """acc + x y as the samplers round it: fused, except at the last point of an odd count."""
    if n % 2 == 1 and j == n - 1:
        return x * y + acc
    return fma(x, y, acc)


def finish(u, weights, points):
    """|u| and u + position from the basis accumulators and the position weights."""
    n = len(u[0])
    m = [0.0] * n
    for c in range(3):
        m = [madd(u[c][j], u[c][j], m[j], j, n) for j in range(n)]
    m = [math.sqrt(v) for v in m]
    pos = [[0.0] * n for _ in range(3)]
    for w, X in zip(weights, points):
        for c in range(3):
            pos[c] = [madd(w[j], X[c], pos[c][j], j, n) for j in range(n)]
    return [[u[c][j] + pos[c][j] for j in range(n)] for c in range(3)] + [m]


def edge_reference(p, a, b, outer, values, t):
    n = len(t)
    u = [[0.0] * n for _ in range(3)]
    interior = -1
    for pos, B in ba.seq_items(t, p)[0]:
        if pos >= 0:
            i = pos
        else:
            i, interior = interior, interior - 1
        for c in range(3):
            w = coefficient(outer, values, i, c)
            u[c] = [madd(w, B[j], u[c][j], j, n) for j in range(n)]
    lin = ba.linear_items(t)[0]
    return finish(u, [lin[0][1], lin[1][1]], [a, b])


def face_indices(p):
    """Local index of each triangle Bernstein function in iterator order, by the stated rule."""
    edge_next = [3, p + 2, 2 * p + 1]
    interior = -1
    out = []
    for code, _ in ba.tri_items([], [], p)[0]:
        if code < 0:
            out.append(interior)
            interior -= 1
        elif code < 3:
            out.append(code)
        else:
            out.append(edge_next[code - 3])
            edge_next[code - 3] += 1
    return out


def face_reference(p, corners, outer, values, c1, c2):
    n = len(c1)
    u = [[0.0] * n for _ in range(3)]
    for i, (_, phi) in zip(face_indices(p), ba.tri_items(c1, c2, p)[0]):
        for c in range(3):
            w = coefficient(outer, values, i, c)
            u[c] = [madd(w, phi[j], u[c][j], j, n) for j in range(n)]
    weights = [w for _, w in ba.tri_linear_items(c1, c2)[0]]
    return finish(u, weights, corners)


def random_list(rng, n, lo=-1.0, hi=1.0):
    return [rng.uniform(lo, hi) for _ in range(n)]


@pytest.mark.parametrize("p", range(2, 11))
@pytest.mark.parametrize("n", [0, 1, 4, 5])
def test_edge_bits(p, n):
    rng = random.Random(100 * p + n)
    a, b = random_list(rng, 3), random_list(rng, 3)
    outer, values = random_list(rng, 6), random_list(rng, 6 * p - 3)
    t = sorted(rng.uniform(0.01, 0.99) for _ in range(n))
    got = pl.sample_edge(p, a, b, outer, values, t)
    want = edge_reference(p, a, b, outer, values, t)
    assert all(same_bits(g, w) for g, w in zip(got, want))


@pytest.mark.parametrize("p", range(2, 11))
@pytest.mark.parametrize("n", [0, 1, 4, 5])
def test_face_bits(p, n):
    rng = random.Random(100 * p + n)
    corners = [random_list(rng, 3) for _ in range(3)]
    outer = random_list(rng, 18 * p)
    values = random_list(rng, 3 * (p - 2) * (3 * p - 1) // 2)
    c1, c2 = random_list(rng, n, 0.01, 0.9), random_list(rng, n, 0.01, 0.9)
    got = pl.plot_face_disp(p, corners, outer, values, c1, c2)
    want = face_reference(p, corners, outer, values, c1, c2)
    assert all(same_bits(g, w) for g, w in zip(got, want))


def test_face_index_orders():
    assert face_indices(2) == [0, 3, 1, 4, 5, 2]
    assert face_indices(3) == [0, 3, 4, 1, 5, -1, 7, 6, 8, 2]


def probe(n_rows, row):
    v = [0.0] * n_rows
    v[row] = 1.0
    return v


@pytest.mark.parametrize("p", [2, 3, 5])
def test_edge_rows_belong_to_their_functions(p):
    """A unit x coefficient in one row gives exactly that function's Bernstein polynomial."""
    t = [0.1, 0.35, 0.6, 0.8]
    zero = [0.0] * 3
    for k in range(p + 1):
        if k in (0, p):
            outer, values = probe(6, 0 if k == 0 else 3), [0.0] * (6 * p - 3)
        else:
            outer, values = [0.0] * 6, probe(6 * p - 3, 3 * k - 3)
        ux = pl.sample_edge(p, zero, zero, outer, values, t)[0]
        want = [comb(p, k) * s ** k * (1 - s) ** (p - k) for s in t]
        np.testing.assert_allclose(ux, want, rtol=0, atol=1e-15)


@pytest.mark.parametrize("p", [2, 3, 4, 6])
def test_face_rows_belong_to_their_functions(p):
    """Each stated row holds the coefficient of the Bernstein function with weights
    l0^(p-a-b) l1^b l2^a: vertices, edge blocks from their first vertex, interior (a, b) order."""
    rng = random.Random(p)
    c1, c2 = random_list(rng, 5, 0.05, 0.9), random_list(rng, 5, 0.05, 0.9)
    l0 = [(1 - s) * (1 - t) for s, t in zip(c1, c2)]
    l1 = [(1 - s) * t for s, t in zip(c1, c2)]
    l2 = c1
    slots = {(0, 0): ("outer", 0), (0, p): ("outer", 1), (p, 0): ("outer", 2)}
    for k in range(1, p):
        slots[(0, k)] = ("outer", 3 + k - 1)              # edge (k0, k1): exponent of k1
        slots[(k, 0)] = ("outer", 3 + (p - 1) + k - 1)    # edge (k0, k2): exponent of k2
        slots[(k, p - k)] = ("outer", 3 + 2 * (p - 1) + k - 1)  # edge (k1, k2): exponent of k2
    for j, ab in enumerate(face_interior_order(p)):
        slots[ab] = ("values", j)
    assert len(slots) == (p + 1) * (p + 2) // 2
    zero = [[0.0] * 3] * 3
    n_outer, n_values = 18 * p, 3 * (p - 2) * (3 * p - 1) // 2
    for (a, b), (where, i) in slots.items():
        outer = probe(n_outer, 3 * i) if where == "outer" else [0.0] * n_outer
        values = probe(n_values, 3 * i) if where == "values" else [0.0] * n_values
        ux = pl.plot_face_disp(p, zero, outer, values, c1, c2)[0]
        coef = factorial(p) // (factorial(p - a - b) * factorial(b) * factorial(a))
        want = [coef * x ** (p - a - b) * y ** b * z ** a for x, y, z in zip(l0, l1, l2)]
        np.testing.assert_allclose(ux, want, rtol=0, atol=1e-14)


FIELDS = [
    ([[0.0] * 3] * 3, [0.3, -0.2, 0.7]),  # a constant shift: the functions sum to one
    ([[0.2, -0.1, 0.05], [0.3, 0.1, -0.2], [-0.15, 0.25, 0.1]], [0.05, -0.3, 0.2]),
]


@pytest.mark.parametrize("p", range(2, 11))
@pytest.mark.parametrize("A, b", FIELDS)
def test_affine_displacement_is_reproduced(p, A, b):
    u = affine(A, b)
    xa, xb = np.array(A_EDGE[0]), np.array(A_EDGE[1])
    t = [i / 7 for i in range(1, 7)]
    got = np.array(pl.sample_edge(p, xa, xb, *edge_values(p, xa, xb, u), t))
    x = np.array([(1 - s) * xa + s * xb for s in t])
    ux = np.array([u(q) for q in x])
    np.testing.assert_allclose(got[:3].T, x + ux, rtol=0, atol=1e-13)
    np.testing.assert_allclose(got[3], np.linalg.norm(ux, axis=1), rtol=0, atol=1e-13)

    rng = random.Random(p)
    s = np.array(random_list(rng, 9, 0.02, 0.9))
    tt_ = np.array([rng.uniform(0.02, 0.98) * (1 - si) for si in s])
    c1, c2 = s.tolist(), (tt_ / (1 - s)).tolist()
    X = np.array(FACE)
    got = np.array(pl.plot_face_disp(p, FACE, *face_values(p, FACE, u), c1, c2))
    x = np.outer(1 - s - tt_, X[0]) + np.outer(tt_, X[1]) + np.outer(s, X[2])
    ux = np.array([u(q) for q in x])
    np.testing.assert_allclose(got[:3].T, x + ux, rtol=0, atol=1e-13)
    np.testing.assert_allclose(got[3], np.linalg.norm(ux, axis=1), rtol=0, atol=1e-13)


@pytest.mark.parametrize("p", [2, 5, 10])
def test_parameter_zero_is_the_vertex(p):
    rng = random.Random(p)
    a, b = random_list(rng, 3), random_list(rng, 3)
    outer, values = random_list(rng, 6), random_list(rng, 6 * p - 3)
    got = pl.sample_edge(p, a, b, outer, values, [0.0, 0.0])
    for c in range(3):
        assert got[c] == [a[c] + outer[c]] * 2
    corners = [random_list(rng, 3) for _ in range(3)]
    outer = random_list(rng, 18 * p)
    values = random_list(rng, 3 * (p - 2) * (3 * p - 1) // 2)
    got = pl.plot_face_disp(p, corners, outer, values, [0.0], [0.0])
    for c in range(3):
        assert got[c] == [corners[0][c] + outer[c]]
    assert got[3] == [math.sqrt(outer[0] ** 2 + outer[1] ** 2 + outer[2] ** 2)]


def test_missing_coefficients_fail_also_without_points():
    a, b = [0.0] * 3, [1.0, 0.0, 0.0]
    assert failure_text(lambda: pl.sample_edge(3, a, b, [], [], [])) == index_failure(0, 0)
    assert failure_text(lambda: pl.sample_edge(3, a, b, [0.0] * 6, [], [0.5])) == \
        index_failure(0, 0)
    # p = 3 reads values rows 0..5; three rows end at index 3
    assert failure_text(lambda: pl.sample_edge(3, a, b, [0.0] * 6, [0.0] * 3, [])) == \
        index_failure(3, 3)
    assert failure_text(lambda: pl.sample_edge(2, a, b, [0.0] * 5, [0.0] * 9, [])) == \
        index_failure(5, 5)
    corners = [[0.0] * 3, [1.0, 0, 0], [0, 1.0, 0]]
    assert failure_text(lambda: pl.plot_face_disp(4, corners, [], [], [], [])) == \
        index_failure(0, 0)
    assert failure_text(lambda: pl.plot_face_disp(3, corners, [0.0] * 54, [], [], [])) == \
        index_failure(0, 0)
    # a face of power 2 has no interior functions: its values are never read
    assert pl.plot_face_disp(2, corners, [0.0] * 36, [], [0.2], [0.3])[3] == [0.0]
    assert failure_text(lambda: pl.plot_face_disp(2, corners, [0.0] * 36, [], [0.2], [])) == \
        index_failure(0, 0)

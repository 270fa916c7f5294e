"""The face boundary projection: fields of the discrete spaces are reproduced, checked by
rebuilding them from the embedded values with the numpy evaluator of support/face_ref.py."""
import numpy as np
import pytest

import tolvexan_testing as tt
from face_ref import (Poly, Triangle, arena_of, face_coefficients, quadratic_arena, quadratic_grad,
                      random_triangle, rebuild)
from exact import fma
from lanes import lane_dot

E = tt.embed
KNOWN = (-1, 1)


def outer_of(coef, p):
    return np.concatenate([coef[j] for j in range(6 * p)])


def project(p, corners, polys, outer, h1=KNOWN, old=(), extra=None):
    arena, nodes = arena_of(polys, extra)
    values, failure = E.project_face(p, corners.tolist(), h1, list(outer), arena, nodes,
                                     list(old))
    assert failure is None, failure
    return np.array(values)


def setup(p, seed):
    rng = np.random.default_rng(seed)
    corners = random_triangle(rng)
    tri = Triangle(corners)
    polys = [Poly(rng, p, terms=10) for _ in range(3)]
    coef = face_coefficients(tri, p, polys, rng)
    return rng, corners, tri, polys, coef


@pytest.mark.parametrize("p", range(3, 11))
def test_polynomials_of_the_face_space_are_reproduced(p):
    rng, corners, tri, polys, coef = setup(p, 200 + p)
    values = project(p, corners, polys, outer_of(coef, p))
    n = 3 * (p - 2) * (3 * p - 1) // 2
    assert len(values) == n
    embedded = dict(coef)
    for i in range(1, n // 3 + 1):
        embedded[-i] = values[3 * i - 3:3 * i]
    lam = tri.random_lambdas(rng, 40)
    x = tri.points(lam)
    u, rows = rebuild(tri, p, embedded, lam)
    g = np.column_stack([q.value(x) for q in polys])
    grads = np.array([tri.surface_grad(q.grad(x)) for q in polys])
    np.testing.assert_allclose(u, g, rtol=0, atol=1e-10 * np.abs(g).max())
    np.testing.assert_allclose(rows, grads, rtol=0, atol=1e-9 * np.abs(grads).max())


def test_only_tangential_derivatives_matter():
    p = 5
    rng, corners, tri, polys, coef = setup(p, 17)
    outer = outer_of(coef, p) + rng.normal(scale=0.1, size=18 * p)  # any known values serve
    base = project(p, corners, polys, outer)
    n = tri.normal

    def constant(arena, nodes):
        return [arena.add_f64(node, 3.0 - k) for k, node in enumerate(nodes)]

    def normal_ramp(arena, nodes):
        # g_c + (c + 1) ((x, y, z) - X0) . n, whose gradient is normal to the face.
        ramp = arena.new_cst(-float(np.dot(corners[0], n)))
        for k in range(3):
            ramp = arena.add(ramp, arena.mul_f64(k, float(n[k])))
        return [arena.add(node, arena.mul_f64(ramp, c + 1.0)) for c, node in enumerate(nodes)]

    assert np.array_equal(project(p, corners, polys, outer, extra=constant), base)
    np.testing.assert_allclose(project(p, corners, polys, outer, extra=normal_ramp), base,
                               rtol=0, atol=1e-10 * np.abs(base).max())


def test_guard_power_2_and_zero_data():
    rng, corners, _, polys, _ = setup(3, 3)
    old = [4.0, 5.0]
    for p, h1 in ((3, (0, 3)), (3, (-7, 0)), (2, KNOWN)):
        assert list(project(p, corners, polys, np.zeros(18 * p), h1=h1, old=old)) == old
    zero = [Poly(rng, 0) for _ in range(3)]
    for q in zero:
        q.terms = [(0.0, (0, 0, 0))]
    assert not project(4, corners, zero, np.zeros(72)).any()


@pytest.mark.parametrize("p", [3, 6])
def test_short_outer_values_and_degenerate_faces_fail(p):
    _, corners, _, polys, coef = setup(p, 40 + p)
    full = outer_of(coef, p)
    arena, nodes = arena_of(polys)
    old = [9.0]

    def run(outer, c=corners, nd=nodes):
        return E.project_face(p, c.tolist(), KNOWN, list(outer), arena, nd, old)

    for size, index in ((18 * p - 1, 18 * p - 1), (9 * p, 9 * p), (9 * p - 1, 9 * p - 1),
                        (0, 0)):
        assert run(full[:size]) == (old, f"index out of bounds: the len is {size} but the "
                                         f"index is {index}")
    assert run(full, nd=nodes[:2]) == (old, "index out of bounds: the len is 2 but the index "
                                            "is 2")
    flat = np.array([[0.0, 0.0, 0.0], [1.0, 2.0, 3.0], [2.0, 4.0, 6.0]])
    assert run(full, c=flat) == (old, "degenerate face: its corners are collinear or not finite")


def reference_values(p, corners, beta, gamma, outer):
    """The face system assembled as documented from the tested shape functions, every fused
    operation rounded once, solved by the tested dense routines."""
    geo = E.geometry(corners)
    s, nv = geo["area_factor"], geo["normal"]
    _, _, w, om1, om2 = E.rule(p)
    npt = len(w)
    lam = [(u * v, u * (1.0 - v), 1.0 - u) for u, v in zip(om1, om2)]
    points = [[fma(l2, corners[2][k], fma(l1, corners[1][k], fma(l0, corners[0][k], 0.0)))
               for l0, l1, l2 in lam] for k in range(3)]
    grad = []
    for gc in quadratic_grad(beta, gamma, points):
        taus = [fma(nv[2], gz, fma(nv[1], gy, fma(nv[0], gx, 0.0))) for gx, gy, gz in zip(*gc)]
        grad.append([[fma(-nv[k], t, x) for t, x in zip(taus, gc[k])] for k in range(3)])

    def triple(a, b):
        return ((0.0 + lane_dot(a[0], b[0])) + lane_dot(a[1], b[1])) + lane_dot(a[2], b[2])

    n = 3 * (p - 2) * (3 * p - 1) // 2
    mat = np.zeros((n, n))
    rhs = np.zeros(n)

    def trial(row, j, kk):
        for c in range(3):
            if j >= 0:
                rhs[row + c] = rhs[row + c] - kk * outer[3 * j + c]
            else:
                col = 3 * (-j) - 3 + c
                mat[row + c, col] = kk + mat[row + c, col]

    h1 = E.face_h1(p, corners)
    for i, _, g in h1:
        if i < 0:
            row = 3 * (-i) - 3
            wg = [[w[q] * gk[q] for q in range(npt)] for gk in g]
            for c in range(3):
                rhs[row + c] = s * triple(wg, grad[c]) + rhs[row + c]
            for j, _, g2 in h1:
                trial(row, j, s * triple(wg, g2))
    ned = E.face_ned(p, corners)
    for i, v, rot in ned:
        if i < 0:
            row = 3 * (-i) - 3
            wv = [[w[q] * vk[q] for q in range(npt)] for vk in v]
            wc = [w[q] * rot[q] for q in range(npt)]
            for c in range(3):
                rhs[row + c] = s * triple(wv, grad[c]) + rhs[row + c]
            for j, v2, rot2 in ned:
                trial(row, j, s * (triple(wv, v2) + (0.0 + lane_dot(wc, rot2))))
    return tt.dym.cholesky_solve(tt.dym.cholesky(mat), rhs).ravel()


@pytest.mark.parametrize("p", [3, 4])
def test_arithmetic_bit_for_bit(p):
    rng = np.random.default_rng(90 + p)
    corners = random_triangle(rng).tolist()
    beta = rng.normal(size=(3, 3)).tolist()
    gamma = rng.normal(size=3).tolist()
    outer = rng.normal(size=18 * p).tolist()
    arena, nodes = quadratic_arena(beta, gamma)
    values, failure = E.project_face(p, corners, KNOWN, outer, arena, nodes)
    assert failure is None
    want = reference_values(p, corners, beta, gamma, outer)
    assert [x.hex() for x in values] == [float(x).hex() for x in want]

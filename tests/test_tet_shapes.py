"""Mapped H1 and Nedelec shape functions of a cell at rule points and at run-time point sets."""
import random

import numpy as np
import pytest
import tolvexan_testing as tt
from cells import REFERENCE
from exact import bits_equal, fma, same_bits

sh = tt.shapes
POWERS = range(2, 11)
rules = {p: tt.tet_rule.rule(p) for p in POWERS}
N = {p: rules[p]["N"] for p in POWERS}
SKEW = [[0.1, -0.2, 0.3], [1.3, 0.1, -0.2], [0.2, 0.9, 0.4], [-0.1, 0.3, 1.2]]
MIRRORED = [SKEW[0], SKEW[2], SKEW[1], SKEW[3]]


def mapped_at(M, y, k, n):
    """Component i of the transpose of M applied to y at point k of n, as documented."""
    if n % 2 == 0 or k < n - 1:
        return [fma(M[6 + i], y[2], fma(M[3 + i], y[1], fma(M[i], y[0], 0.0))) for i in range(3)]
    return [((0.0 + M[i] * y[0]) + M[3 + i] * y[1]) + M[6 + i] * y[2] for i in range(3)]


def rule_points(p):
    return [list(rules[p]["cw"][i]) for i in range(3)]


# ---- H1 ----

@pytest.mark.parametrize("p", POWERS)
def test_h1_values_gradients_and_partition_of_unity(p):
    values, dofs, codes, grads, _, clean = sh.h1_shapes(p, SKEW, p)
    bvals, bcodes, bgrads, _ = tt.bernstein.tet_items(p, p)
    assert clean and codes == bcodes and bits_equal(values, bvals)
    assert (dofs[0], dofs[-1]) == (0, 3)
    k_map = sh.cell_jacobian(SKEW)[0]
    n = N[p]
    for f in (0, len(codes) // 2, len(codes) - 1):
        for k in (0, n // 3, n - 1):
            want = mapped_at(k_map, [bgrads[f][i][k] for i in range(3)], k, n)
            assert same_bits([grads[f][i][k] for i in range(3)], want)
    np.testing.assert_allclose(values.sum(axis=0), 1.0, rtol=0, atol=1e-13)
    np.testing.assert_allclose(grads.sum(axis=0), 0.0, rtol=0, atol=1e-11 * p**2)
    if p in (2, 7):  # on the reference cell the gradients are the reference gradients
        assert bits_equal(sh.h1_shapes(p, REFERENCE, p)[3], bgrads)


# ---- Nedelec ----

@pytest.mark.parametrize("p", POWERS)
def test_ned_items_are_the_mapped_reference_items(p):
    values, dofs, codes, curls, _, clean, as_mapped_ref = sh.ned_shapes(p, SKEW, p - 1)
    assert clean and as_mapped_ref
    assert len(dofs) == p * (p + 1) * (p + 2) // 2
    rvalues, rcodes, rcurls, _, _ = sh.ned_basis(p, p - 1)
    assert codes == rcodes
    # Against the closed forms of the maps (numpy): values by J^-T, curls by J / det J.
    k_map, c_map, _ = sh.cell_jacobian(SKEW)
    K, C = np.reshape(k_map, (3, 3)), np.reshape(c_map, (3, 3))
    np.testing.assert_allclose(values, np.einsum("ji,kjq->kiq", K, rvalues), atol=1e-12)
    np.testing.assert_allclose(curls, np.einsum("ji,kjq->kiq", C, rcurls), atol=1e-11 * p**2)
    # The reference cell maps nothing (up to the sign of zeros: the mapped sums start at +0.0).
    ident = sh.ned_shapes(p, REFERENCE, p - 1)
    assert np.array_equal(ident[0], rvalues) and np.array_equal(ident[3], rcurls)


def test_ned_scaling_and_mirroring():
    p = 5
    base = [[0.0, 0.0, 0.0]] + SKEW[1:]
    v, _, _, c, _, _, _ = sh.ned_shapes(p, base, p - 1)
    v2, _, _, c2, _, _, _ = sh.ned_shapes(p, [[2 * x for x in corner] for corner in base], p - 1)
    assert bits_equal(v2, v / 2) and bits_equal(c2, c / 4)
    # Both orientations: the curl map divides by the signed determinant.
    _, _, rc, _, _ = sh.ned_basis(p, p - 1)
    dets = []
    for cell in (SKEW, MIRRORED):
        k_map, c_map, det = sh.cell_jacobian(cell)
        dets.append(det)
        _, _, _, cm, _, _, _ = sh.ned_shapes(p, cell, p - 1)
        J = np.array([np.subtract(cell[3], cell[0]), np.subtract(cell[2], cell[0]),
                      np.subtract(cell[1], cell[0])]).T
        np.testing.assert_allclose(cm, np.einsum("ij,kjq->kiq", J / det, rc), atol=1e-11)
    assert dets[0] * dets[1] < 0


@pytest.mark.parametrize("p", POWERS)
def test_ned_gram_matrix_is_positive_definite(p):
    values, _, _, _, _, _, _ = sh.ned_shapes(p, SKEW, p - 1)
    w = np.asarray(sh.cell_weights(p, SKEW))
    V = values.reshape(len(values), -1)
    G = (V * np.tile(w, 3)) @ V.T
    ev = np.linalg.eigvalsh(G)
    assert ev[0] > 1e-10 * ev[-1], (p, ev[0], ev[-1])


# ---- run-time point sets ----

@pytest.mark.parametrize("p", POWERS)
def test_run_time_iterators_equal_fixed_ones(p):
    pts = rule_points(p)
    values, dofs, codes, _, end, _ = sh.h1_shapes(p, SKEW, p)
    avalues, adofs, acodes, aend, clean = sh.h1_shapes_at(p, *pts)
    assert clean and (adofs, acodes, aend) == (dofs, codes, end) and bits_equal(avalues, values)
    k_map = sh.cell_jacobian(SKEW)[0]
    values, dofs, codes, _, end, _, _ = sh.ned_shapes(p, SKEW, p - 1)
    avalues, adofs, acodes, aend, clean = sh.ned_shapes_at(p - 1, *pts, k_map)
    assert clean and (adofs, acodes, aend) == (dofs, codes, end) and bits_equal(avalues, values)


def test_run_time_start_values_and_empty_point_sets():
    _, dofs, _, _, _ = sh.h1_shapes_at(2, [], [], [])
    assert dofs == [0, 4, 1, 5, 7, 2, 6, 8, 9, 3]
    eye = list(np.eye(3).ravel())
    values, dofs, codes, end, clean = sh.ned_shapes_at(1, [], [], [], eye)
    assert clean and values.shape == (12, 3, 0)
    assert dofs == [10, 12, 14, 11, 16, 18, 13, 17, 20, 15, 19, 21]
    assert end == ([12, 14, 16, 18, 20, 22, 22, 22, 22, 22], -1)
    _, dofs, _, _, _ = sh.ned_shapes_at(3, [], [], [], eye)
    assert sorted(dofs)[:4] == [-5, -4, -3, -2] and max(dofs) == 89
    # At vertex 0 only the vertex-0 function is non-zero, and it is 1.
    values, dofs, _, _, _ = sh.h1_shapes_at(4, [0.0], [0.0], [0.0])
    assert dofs[0] == 0 and values[0, 0] == 1.0 and np.all(values[1:] == 0.0)


def test_run_time_odd_point_count_and_first_item():
    rng = random.Random(3)
    n = 5
    pts = [[rng.uniform(0.05, 0.9) for _ in range(n)] for _ in range(3)]
    k_map = [rng.uniform(-2, 2) for _ in range(9)]
    values, dofs, codes, _, _ = sh.ned_shapes_at(2, *pts, k_map)
    hvals, _, _, _, _ = sh.h1_shapes_at(2, *pts)
    phi = hvals[0]  # the polynomial of vertex 0 at degree 2; its first item has d = +g1
    assert codes[0] == 4 and dofs[0] == sh.ned_start(2)[0][0]
    for k in range(n):
        assert same_bits([values[0][i][k] for i in range(3)],
                         mapped_at(k_map, [0.0, 0.0, phi[k]], k, n))


@pytest.mark.parametrize("lengths", [(3, 2, 3), (3, 3, 4), (0, 1, 0)])
def test_unequal_point_lists_fail(lengths):
    pts = [[0.1] * m for m in lengths]
    eye = list(np.eye(3).ravel())
    for call in (lambda: sh.h1_shapes_at(3, *pts), lambda: sh.ned_shapes_at(2, *pts, eye),
                 lambda: sh.map_sample_points(REFERENCE, *pts)):
        with pytest.raises(tt.Failure, match="index out of bounds: the len is"):
            call()


# ---- conformity ----

# Cell A = (P0, P1, P2, P3) and cell B = (P0, P1, Q, P2) share the face P0 P1 P2: face 012 of A
# and face 013 of B, with the same relative vertex order. Entities of the shared closure, A's code
# -> B's code.
SHARED = {0: 0, 1: 1, 2: 3, 4: 4, 5: 6, 7: 8, 10: 11}
P = [[0.1, 0.0, -0.1], [1.1, 0.2, 0.1], [0.3, 1.0, 0.2], [0.4, 0.3, 1.1]]
CELL_A = P
CELL_B = [P[0], P[1], [0.5, 0.4, -0.9], P[2]]


def by_entity(dofs_codes):
    out = {}
    for k, (_, code) in enumerate(dofs_codes):
        out.setdefault(code, []).append(k)
    return out


@pytest.mark.parametrize("p", [2, 3, 5, 8])
def test_conformity_across_a_shared_face(p):
    rng = random.Random(p)
    mu = []
    while len(mu) < 9:
        m1, m2 = rng.uniform(0.02, 0.9), rng.uniform(0.02, 0.9)
        if m1 + m2 < 0.95:
            mu.append((1 - m1 - m2, m1, m2))  # barycentric weights of P0, P1, P2
    c3 = [m1 / (m0 + m1) for m0, m1, _ in mu]
    zero = [0.0] * len(mu)
    pts_a = [zero, [m2 for _, _, m2 in mu], c3]   # l3 = 0: c1 = 0
    pts_b = [[m2 for _, _, m2 in mu], zero, c3]   # l2 = 0: c2 = 0
    xa, xb = sh.map_sample_points(CELL_A, *pts_a), sh.map_sample_points(CELL_B, *pts_b)
    np.testing.assert_allclose(xa, xb, atol=1e-14)
    tangents = np.array([np.subtract(P[1], P[0]), np.subtract(P[2], P[0])])

    ha, hda, hca, _, _ = sh.h1_shapes_at(p, *pts_a)
    hb, hdb, hcb, _, _ = sh.h1_shapes_at(p, *pts_b)
    na, nda, nca, _, _ = sh.ned_shapes_at(p - 1, *pts_a, sh.cell_jacobian(CELL_A)[0])
    nb, ndb, ncb, _, _ = sh.ned_shapes_at(p - 1, *pts_b, sh.cell_jacobian(CELL_B)[0])
    na_t = np.einsum("td,kdq->ktq", tangents, na)  # tangential components on the face
    nb_t = np.einsum("td,kdq->ktq", tangents, nb)
    for vals_a, vals_b, ents_a, ents_b in ((ha, hb, by_entity(zip(hda, hca)),
                                            by_entity(zip(hdb, hcb))),
                                           (na_t, nb_t, by_entity(zip(nda, nca)),
                                            by_entity(zip(ndb, ncb)))):
        matched = 0
        for code_a, ks in ents_a.items():
            if code_a in SHARED:
                kb = ents_b[SHARED[code_a]]
                assert len(kb) == len(ks)
                np.testing.assert_allclose(vals_a[ks], vals_b[kb], atol=1e-12)
                matched += len(ks)
            else:
                np.testing.assert_allclose(vals_a[ks], 0.0, atol=1e-14)
        for code_b, kb in ents_b.items():
            if code_b not in SHARED.values():
                np.testing.assert_allclose(vals_b[kb], 0.0, atol=1e-14)
        assert matched > 0

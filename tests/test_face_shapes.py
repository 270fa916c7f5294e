"""Face shape functions and the face frame, against closed forms (support/face_ref.py)."""
import math

import numpy as np
import pytest

import tolvexan_testing as tt
from face_ref import Triangle, random_triangle
from exact import fma

E = tt.embed
POWERS = range(2, 11)
UNIT = [[0.0, 0.0, 0.0], [0.0, 1.0, 0.0], [1.0, 0.0, 0.0]]


def test_index_sequences_of_powers_2_and_3():
    assert [i for i, _, _ in E.face_h1(2, UNIT)] == [0, 3, 1, 4, 5, 2]
    assert [i for i, _, _ in E.face_ned(2, UNIT)] == [6, 8, 7, 10, 9, 11]
    assert [i for i, _, _ in E.face_h1(3, UNIT)] == [0, 3, 4, 1, 5, -1, 7, 6, 8, 2]
    assert [i for i, _, _ in E.face_ned(3, UNIT)] == [9, 12, 10, -2, 11, 15, 13, -3, 16, -4,
                                                      14, 17]


@pytest.mark.parametrize("p", POWERS)
def test_counts_and_index_blocks(p):
    h = (p - 1) * (p - 2) // 2
    e = p * (p - 2)
    h1 = [i for i, _, _ in E.face_h1(p, UNIT)]
    ned = [i for i, _, _ in E.face_ned(p, UNIT)]
    assert len(h1) == (p + 1) * (p + 2) // 2 and len(ned) == p * (p + 1)
    assert sorted(h1) == list(range(-h, 0)) + list(range(3 * p))
    assert sorted(ned) == list(range(-h - e, -h)) + list(range(3 * p, 6 * p))
    # Each block takes its indices in order of arrival.
    for lo, hi in ((3, p + 2), (p + 2, 2 * p + 1), (2 * p + 1, 3 * p)):
        assert [i for i in h1 if lo <= i < hi] == list(range(lo, hi))
    assert [i for i in ned if i < 0] == list(range(-h - 1, -h - e - 1, -1))


@pytest.mark.parametrize("p", POWERS)
def test_functions_match_closed_forms_on_a_random_face(p):
    rng = np.random.default_rng(100 + p)
    corners = random_triangle(rng)
    tri = Triangle(corners)
    c1, c2, _, _, _ = E.rule(p)
    lam = tri.collapsed(c1, c2)
    n = tri.normal
    for got, ref in zip(E.face_h1(p, corners.tolist()), tri.h1(p, lam), strict=True):
        assert got[0] == ref[0]
        np.testing.assert_allclose(got[1], ref[1], rtol=1e-12, atol=1e-13)
        grad = np.array(got[2]).T
        np.testing.assert_allclose(grad, ref[2], rtol=1e-11, atol=1e-11 * np.abs(ref[2]).max())
        assert np.abs(grad @ n).max() <= 1e-12 * max(1.0, np.abs(grad).max())
    for got, ref in zip(E.face_ned(p, corners.tolist()), tri.ned(p, lam), strict=True):
        assert got[0] == ref[0]
        value = np.array(got[1]).T
        np.testing.assert_allclose(value, ref[1], rtol=1e-11, atol=1e-11 * np.abs(ref[1]).max())
        np.testing.assert_allclose(got[2], ref[2], rtol=1e-11, atol=1e-11 * np.abs(ref[2]).max())
        assert np.abs(value @ n).max() <= 1e-12 * max(1.0, np.abs(value).max())


def test_unit_face_gives_the_reference_values_exactly():
    # On the unit face the frame is the identity, so the values are copies of phi = l0 (corner
    # 0, power 2): column 0 is (0, phi, 0) with rot d l0/dxi1 = -1, column 1 (phi, 0, 0) with
    # rot -d l0/dxi2 = 1.
    g = E.geometry(UNIT)
    assert g["frame"] == [1.0, 0, 0, 0, 1.0, 0, 0, 0, 1.0] and g["curl_factor"] == 1.0
    (_, v0, r0), (_, v1, r1) = E.face_ned(2, UNIT)[:2]
    _, _, _, om1, om2 = E.rule(2)
    l0 = [a * b for a, b in zip(om1, om2)]
    assert v0 == [[0.0] * 12, l0, [0.0] * 12] and v1 == [l0, [0.0] * 12, [0.0] * 12]
    np.testing.assert_allclose(r0, -1.0, rtol=1e-15)
    np.testing.assert_allclose(r1, 1.0, rtol=1e-15)


def test_geometry_and_failures():
    rng = np.random.default_rng(5)
    x = random_triangle(rng, scale=3.0)
    g = E.geometry(x.tolist())
    d = np.column_stack([x[2] - x[0], x[1] - x[0], np.cross(x[2] - x[0], x[1] - x[0])])
    np.testing.assert_allclose(np.reshape(g["frame"], (3, 3)), np.linalg.inv(d), rtol=1e-13,
                               atol=1e-14)
    assert g["det"] == pytest.approx(np.linalg.det(d), rel=1e-13)
    assert g["area_factor"] * g["curl_factor"] == pytest.approx(1.0, rel=1e-15)
    for bad in ([[0, 0, 0], [1, 1, 1], [2, 2, 2]], [[0, 0, 0], [0, 0, 0], [1, 0, 0]],
                [[0, 0, 0], [1, 0, 0], [float("inf"), 0, 1]],
                [[0, 0, 0], [1, 0, 0], [0, float("nan"), 1]]):
        with pytest.raises(tt.Failure, match="degenerate face"):
            E.geometry(bad)
    with pytest.raises(tt.Failure, match="^internal error: entered unreachable code$"):
        E.face_ned(3, UNIT, phase=2)


REF_GRAD = {0: (-1.0, -1.0), 1: (0.0, 1.0), 2: (1.0, 0.0)}  # d l_j / dxi1, d l_j / dxi2


def ned_directions(code):
    """(sign * grad l_j) of the two columns of a polynomial with this code (the rule of
    support sets, as in support/face_ref.py)."""
    support = {0: [0], 1: [1], 2: [2], 3: [0, 1], 4: [0, 2], 5: [1, 2]}.get(code, [0, 1, 2])
    out = []
    for j in support[1:] + [v for v in range(3) if v not in support]:
        if len(support) == 1:
            sign = 1.0 if j > support[0] else -1.0
        elif len(support) == 2:
            sign = 1.0 if (j == support[1] or support[0] < j < support[1]) else -1.0
        else:
            sign = 1.0
        out.append(tuple(sign * x for x in REF_GRAD[j]))
    return out


def frame_map(frame, u1, u2):
    return [[fma(frame[3 + r], b, frame[r] * a) for a, b in zip(u1, u2)] for r in range(3)]


def copy_of(d, x):
    return [x_ if d == 1.0 else (-x_ if d == -1.0 else 0.0) for x_ in x]


@pytest.mark.parametrize("p", [2, 3, 7, 10])
def test_arithmetic_bit_for_bit(p):
    rng = np.random.default_rng(p)
    corners = random_triangle(rng).tolist()
    g = E.geometry(corners)
    frame, cf = g["frame"], g["curl_factor"]
    for (index, value, grad), (_, pv, g1, g2) in zip(E.face_h1(p, corners), E.tri_polys(p, p),
                                                      strict=True):
        assert value == pv and grad == frame_map(frame, g1, g2)
    polys = E.tri_polys(p, p - 1)
    items = E.face_ned(p, corners)
    assert len(items) == 2 * len(polys)
    for k, (code, phi, g1, g2) in enumerate(polys):
        for (_, value, curl), (d1, d2) in zip(items[2 * k:2 * k + 2], ned_directions(code)):
            if d1 == 0.0:
                rot = copy_of(d2, g1)
            elif d2 == 0.0:
                rot = copy_of(-d1, g2)
            else:
                rot = [a - b for a, b in zip(g1, g2)]
            assert value == frame_map(frame, copy_of(d1, phi), copy_of(d2, phi))
            assert curl == [cf * x for x in rot]


def test_frame_arithmetic_bit_for_bit():
    rng = np.random.default_rng(11)
    x = random_triangle(rng, scale=2.0).tolist()
    a = [x[2][k] - x[0][k] for k in range(3)]
    b = [x[1][k] - x[0][k] for k in range(3)]
    m = [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
    d = [[a[i], b[i], m[i]] for i in range(3)]

    def cof(i, j):
        r = [k for k in range(3) if k != i]
        c = [k for k in range(3) if k != j]
        if (i + j) % 2 == 0:
            return d[r[0]][c[0]] * d[r[1]][c[1]] - d[r[0]][c[1]] * d[r[1]][c[0]]
        return d[r[0]][c[1]] * d[r[1]][c[0]] - d[r[0]][c[0]] * d[r[1]][c[1]]

    det = (d[0][0] * cof(0, 0) + d[0][1] * cof(0, 1)) + d[0][2] * cof(0, 2)
    s = math.sqrt(det)
    g = E.geometry(x)
    assert g["det"] == det and g["area_factor"] == s and g["curl_factor"] == 1.0 / s
    assert g["frame"] == [cof(j, i) * (1.0 / det) for i in range(3) for j in range(3)]
    assert g["normal"] == [v * (1.0 / s) for v in m]

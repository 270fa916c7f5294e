"""Face shape functions and the face frame, against closed forms (support/face_ref.py)."""
import numpy as np
import pytest

import tolvexan_testing as tt
from face_ref import Triangle, random_triangle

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
        with pytest.raises(RuntimeError, match="degenerate face"):
            E.geometry(bad)
    with pytest.raises(RuntimeError, match="^internal error: entered unreachable code$"):
        E.face_ned(3, UNIT, phase=2)

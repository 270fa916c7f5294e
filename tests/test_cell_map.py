"""The cell map: inverse Jacobian, curl map, determinant and scaled rule weights."""
import random

import numpy as np
import pytest
import tolvexan_testing as tt
from cells import REFERENCE, random_cells
from exact import same_bits

sh = tt.shapes
POWERS = range(2, 11)


def reference_map(X):
    """The documented steps in plain double arithmetic (Python floats round every operation)."""
    a, b, c = ([X[i][k] - X[0][k] for k in range(3)] for i in (1, 2, 3))

    def cross(p, q):
        return [p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]]

    u, v, s = cross(b, a), cross(a, c), cross(c, b)
    det = ((c[0] * u[0] + b[0] * v[0]) + a[0] * s[0]) + 0.0
    r = 1.0 / det
    return [x * r for x in u + v + s], [x * r for x in c + b + a], det


def test_reference_cell_and_mirrored_cell():
    k, cm, det = sh.cell_jacobian(REFERENCE)
    assert det == 1.0 and k == list(np.eye(3).ravel()) and cm == list(np.eye(3).ravel())
    k, cm, det = sh.cell_jacobian([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]])
    assert det == -1.0
    assert k == [0, 0, 1, 0, 1, 0, 1, 0, 0]
    assert cm == [0, 0, -1, 0, -1, 0, -1, 0, 0]
    for p in (2, 7):
        w = tt.tet_rule.rule(p)["cw"][3]
        assert same_bits(sh.cell_weights(p, REFERENCE), w)
        assert same_bits(sh.cell_weights(p, [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]]), w)


def test_bits_match_the_documented_steps_and_numpy():
    rng = random.Random(5)
    for corners in random_cells(50, seed=5, flatness=20):
        scale = rng.choice([1e-3, 1.0, 1e3])
        X = [[scale * x for x in corner] for corner in corners]
        k, cm, det = sh.cell_jacobian(X)
        rk, rcm, rdet = reference_map(X)
        assert same_bits(k, rk) and same_bits(cm, rcm) and same_bits([det], [rdet])
        J = np.array([np.subtract(X[3], X[0]), np.subtract(X[2], X[0]), np.subtract(X[1], X[0])]).T
        np.testing.assert_allclose(det, np.linalg.det(J), rtol=1e-12)
        np.testing.assert_allclose(np.reshape(k, (3, 3)), np.linalg.inv(J), rtol=1e-10,
                                   atol=1e-12 * np.abs(np.linalg.inv(J)).max())
        np.testing.assert_allclose(np.reshape(cm, (3, 3)), J.T / det, rtol=1e-12)
    p = 4
    w = sh.cell_weights(p, X)
    assert same_bits(w, [abs(det) * x for x in tt.tet_rule.rule(p)["cw"][3]])


def test_exchanging_corners_and_scaling():
    rng = random.Random(11)
    for _ in range(20):
        # Small integer corners keep every step exact.
        while True:
            X = [[float(rng.randint(-4, 4)) for _ in range(3)] for _ in range(4)]
            if reference_map(X)[2] != 0.0:
                break
        _, _, det = sh.cell_jacobian(X)
        for i, j in ((0, 1), (1, 3), (2, 3)):
            Y = [list(x) for x in X]
            Y[i], Y[j] = Y[j], Y[i]
            assert sh.cell_jacobian(Y)[2] == -det
            assert sh.cell_weights(3, Y) == sh.cell_weights(3, X)
    X = random_cells(1, seed=11, flatness=20)[0]
    X[0] = [0.0, 0.0, 0.0]  # about the origin a power-of-two scaling changes no rounding
    k, cm, det = sh.cell_jacobian(X)
    for t in (2.0, 0.25, 3.0):
        Y = [[t * x for x in corner] for corner in X]
        kt, cmt, dett = sh.cell_jacobian(Y)
        exact = t != 3.0
        cmp = (lambda a, b: same_bits(a, b)) if exact else (
            lambda a, b: np.allclose(a, b, rtol=1e-13, atol=1e-13 * np.abs(b).max()))
        assert cmp(kt, [x / t for x in k])
        assert cmp(cmt, [x / t**2 for x in cm])
        assert cmp(sh.cell_weights(5, Y), [x * t**3 for x in sh.cell_weights(5, X)])


@pytest.mark.parametrize("corners", [
    [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]],            # coplanar
    [[0, 0, 0], [1, 0, 0], [1, 0, 0], [0, 0, 1]],            # repeated corner
    [[0, 0, 0], [1e-108, 0, 0], [0, 1e-108, 0], [0, 0, 1e-108]],  # det underflows to zero
    [[0, 0, 0], [1e-104, 0, 0], [0, 1e-104, 0], [0, 0, 1e-104]],  # 1 / det overflows
    [[0, 0, 0], [float("nan"), 0, 0], [0, 1, 0], [0, 0, 1]],
    [[0, 0, 0], [1, 0, 0], [0, float("inf"), 0], [0, 0, 1]],
])
def test_degenerate_cells_fail(corners):
    with pytest.raises(tt.Failure, match="degenerate cell"):
        sh.cell_jacobian(corners)
    with pytest.raises(tt.Failure, match="degenerate cell"):
        sh.cell_weights(2, corners)

"""Physical positions of a cell's sample points given in collapsed coordinates."""
import random

import numpy as np
import pytest
import tolvexan_testing as tt
from exact import fma, same_bits

sh = tt.shapes
CELL = [[0.1, -0.2, 0.3], [1.3, 0.1, -0.2], [0.2, 0.9, 0.4], [-0.1, 0.3, 1.2]]


def reference(corners, c1, c2, c3):
    """The documented steps point by point (fused except at the last point of an odd count)."""
    n = len(c1)
    out = [[], [], []]
    for k in range(n):
        u1, u2, u3 = 1.0 - c1[k], 1.0 - c2[k], 1.0 - c3[k]
        lam = [(u2 * u3) * u1, (u2 * (1.0 - u3)) * u1, (1.0 - u2) * u1, 1.0 - u1]
        for d in range(3):
            acc = 0.0
            for v in range(4):
                if n % 2 == 0 or k < n - 1:
                    acc = fma(lam[v], corners[v][d], acc)
                else:
                    acc = acc + lam[v] * corners[v][d]
            out[d].append(acc)
    return out


@pytest.mark.parametrize("n", [0, 1, 2, 7, 10])
def test_bits_of_the_documented_steps(n):
    rng = random.Random(n)
    pts = [[rng.uniform(0.0, 0.99) for _ in range(n)] for _ in range(3)]
    got = sh.map_sample_points(CELL, *pts)
    want = reference(CELL, *pts)
    assert all(same_bits(got[d], want[d]) for d in range(3))


@pytest.mark.parametrize("p", range(2, 11))
def test_rule_points_map_as_map_rule_points(p):
    cw = tt.tet_rule.rule(p)["cw"]
    got = sh.map_sample_points(CELL, list(cw[0]), list(cw[1]), list(cw[2]))
    want = tt.tet_rule.map_rule_points(p, CELL)
    assert all(same_bits(got[d], want[d]) for d in range(3))


def test_corners_and_interior_points():
    got = np.array(sh.map_sample_points(CELL, [0.0, 1.0, 1.0, 0.0, 0.0, 0.0],
                                        [0.0, 0.3, 0.0, 1.0, 1.0, 0.0],
                                        [0.0, 0.6, 0.2, 0.4, 0.0, 1.0])).T
    assert got.tolist() == [CELL[0], CELL[3], CELL[3], CELL[2], CELL[2], CELL[1]]
    rng = random.Random(1)
    c = np.array([[rng.uniform(0.01, 0.99) for _ in range(9)] for _ in range(3)])
    xi = np.array([c[0], c[1] * (1 - c[0]), c[2] * (1 - c[0]) * (1 - c[1])])
    X = np.array(CELL)
    want = X[0][:, None] + np.outer(X[3] - X[0], xi[0]) + np.outer(X[2] - X[0], xi[1]) + np.outer(
        X[1] - X[0], xi[2])
    np.testing.assert_allclose(sh.map_sample_points(CELL, *c.tolist()), want, atol=1e-14)

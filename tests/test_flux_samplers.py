"""Tensor-field samplers of cells: arithmetic, reproduction of affine fields, norm, failures."""
import math
import random

import numpy as np
import pytest

import tolvexan_testing as tt
from checks import failure_text
from exact import fma, same_bits
from plot_fields import cell_values
from powers import cell_rows

pl = tt.plots
sh = tt.shapes

CELL = [[0.1, -0.2, 0.3], [1.3, 0.1, -0.2], [0.2, 0.9, 0.4], [-0.1, 0.3, 1.2]]


def madd(x, y, acc, j, n):
    if n % 2 == 1 and j == n - 1:
        return x * y + acc
    return fma(x, y, acc)


def field_rows(p, outer, inner, c, rows):
    """P[r][comp] accumulated over the mapped Nedelec functions as the samplers do."""
    k = sh.cell_jacobian(CELL)[0]
    values, dofs, _, _, _ = sh.ned_shapes_at(p - 1, *c, k)
    n = len(c[0])
    P = {r: [[0.0] * n for _ in range(3)] for r in rows}
    for item, i in enumerate(dofs):
        for r in rows:
            w = outer[3 * i + r] if i >= 0 else inner[-3 * i - 3 + r]
            for comp in range(3):
                row = values[item][comp]
                P[r][comp] = [madd(w, row[j], P[r][comp][j], j, n) for j in range(n)]
    return P


def random_points(rng, n):
    return [[rng.uniform(0.02, 0.9) for _ in range(n)] for _ in range(3)]


@pytest.mark.parametrize("p, n", [(2, 0), (2, 5), (3, 4), (4, 3), (5, 2), (7, 1), (10, 3)])
def test_bits_of_both_samplers(p, n):
    rng = random.Random(p * 10 + n)
    n_outer, n_inner = cell_rows(p)
    outer = [rng.uniform(-1, 1) for _ in range(n_outer)]
    inner = [rng.uniform(-1, 1) for _ in range(n_inner)]
    c = random_points(rng, n)
    P = field_rows(p, outer, inner, c, (0, 1, 2))
    xyz = sh.map_sample_points(CELL, *c)
    for axis in range(3):
        got = pl.plot_flux_cell(p, CELL, outer, inner, *c, axis)
        assert all(same_bits(g, w) for g, w in zip(got, xyz + P[axis]))
    s = [0.0] * n
    for r in range(3):
        for comp in range(3):
            s = [s[j] + P[r][comp][j] * P[r][comp][j] for j in range(n)]
    got = pl.plot_dist_cell(p, CELL, outer, inner, *c)
    assert all(same_bits(g, w) for g, w in zip(got, xyz + [[math.sqrt(v) for v in s]]))


TENSORS = [
    (np.zeros((3, 3, 3)), np.array([[0.3, -0.2, 0.7], [0.1, 0.4, -0.5], [-0.6, 0.2, 0.25]])),
    (np.random.default_rng(5).uniform(-0.5, 0.5, (3, 3, 3)),
     np.random.default_rng(6).uniform(-0.5, 0.5, (3, 3))),
]


def tensor_field(M, B):
    return lambda x: np.einsum("rck,k->rc", M, np.asarray(x, float)) + B


@pytest.mark.parametrize("p", range(2, 11))
@pytest.mark.parametrize("M, B", TENSORS)
def test_affine_tensor_field_is_reproduced(p, M, B):
    T = tensor_field(M, B)
    outer, inner = cell_values(p, CELL, T)
    rng = random.Random(p)
    c = random_points(rng, 7)
    rows = [pl.plot_flux_cell(p, CELL, outer, inner, *c, axis) for axis in range(3)]
    x = np.array(rows[0][:3]).T
    want = np.array([T(q) for q in x])  # point, row, component
    for axis in range(3):
        assert rows[axis][:3] == rows[0][:3]
        np.testing.assert_allclose(np.array(rows[axis][3:]).T, want[:, axis, :], rtol=0,
                                   atol=1e-12)
    dist = pl.plot_dist_cell(p, CELL, outer, inner, *c)
    assert dist[:3] == rows[0][:3]
    np.testing.assert_allclose(dist[3], np.linalg.norm(want, axis=(1, 2)), rtol=0, atol=1e-12)


def test_norm_is_that_of_the_three_rows():
    p = 4
    rng = random.Random(2)
    n_outer, n_inner = cell_rows(p)
    outer = [rng.uniform(-1, 1) for _ in range(n_outer)]
    inner = [rng.uniform(-1, 1) for _ in range(n_inner)]
    c = random_points(rng, 6)
    rows = [pl.plot_flux_cell(p, CELL, outer, inner, *c, axis)[3:] for axis in range(3)]
    norm = pl.plot_dist_cell(p, CELL, outer, inner, *c)[3]
    for j in range(6):
        s = 0.0
        for r in range(3):
            for comp in range(3):
                s = s + rows[r][comp][j] * rows[r][comp][j]
        assert norm[j] == math.sqrt(s)


def test_centroid_point_of_res_4():
    c = ([0.25], [1 / 3], [0.5])
    outer, inner = cell_rows(2)
    got = pl.plot_flux_cell(2, CELL, [0.0] * outer, [], *c, 0)
    np.testing.assert_allclose([g[0] for g in got[:3]], np.mean(CELL, axis=0), rtol=0, atol=1e-15)
    assert [g[0] for g in got[3:]] == [0.0, 0.0, 0.0]


def test_failures():
    c = ([0.2], [0.3], [0.4])
    for p in (2, 3):  # no interior functions: inner values are never read
        n_outer, _ = cell_rows(p)
        pl.plot_flux_cell(p, CELL, [0.0] * n_outer, [], *c, 2)
        pl.plot_dist_cell(p, CELL, [0.0] * n_outer, [], *c)
    # empty value matrices fail at the first coefficient, also without points
    for p in (2, 6):
        for call in (lambda: pl.plot_flux_cell(p, CELL, [], [], [], [], [], 1),
                     lambda: pl.plot_dist_cell(p, CELL, [], [], [], [], [])):
            assert failure_text(call).startswith(
                "index out of bounds: the len is 0 but the index is")
    # the first Nedelec function of a cell of power 2 has local index 10: row 3 * 10 + axis
    assert failure_text(lambda: pl.plot_flux_cell(2, CELL, [0.0] * 31, [], [], [], [], 1)) == \
        "index out of bounds: the len is 31 but the index is 31"
    n_outer, _ = cell_rows(4)
    assert failure_text(lambda: pl.plot_dist_cell(4, CELL, [0.0] * n_outer, [], *c)).startswith(
        "index out of bounds: the len is 0 but the index is")
    # an axis above 2 would read other functions' rows: refused before anything is read
    assert failure_text(lambda: pl.plot_flux_cell(2, CELL, [], [], [], [], [], 3)) == \
        "undefined axis!"
    # lists of unequal length
    assert failure_text(lambda: pl.plot_flux_cell(2, CELL, [0.0] * 90, [], [0.1, 0.2], [0.1], [0.1],
                                             0)).startswith("index out of bounds")

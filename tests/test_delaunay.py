import math
import os
import random
import re
import subprocess
import sys
from fractions import Fraction

import numpy as np
import pytest

import tolvexan_testing as tt
import delaunay_ref
from lattice import face_pattern

dl = tt.delaunay
NONE_UNWRAP = "called `Option::unwrap()` on a `None` value"


# ---------------------------------------------------------------- orientation

def sign(v):
    return (v > 0) - (v < 0)


def exact_orient(a, b, c):
    F = Fraction
    ax, ay, bx, by, cx, cy = map(F, (*a, *b, *c))
    return sign((ax - cx) * (by - cy) - (ay - cy) * (bx - cx))


def plain_orient(a, b, c):
    return (a[0] - c[0]) * (b[1] - c[1]) - (a[1] - c[1]) * (b[0] - c[0])


def test_orient2d_sign_table():
    a, b, c = (0.0, 0.0), (1.0, 0.0), (0.0, 1.0)
    assert dl.orient2d(a, b, c) > 0
    assert dl.orient2d(a, c, b) < 0
    # every permutation: even ones keep the sign, odd ones reverse it
    for p, q, r, s in [(a, b, c, 1), (b, c, a, 1), (c, a, b, 1), (b, a, c, -1), (a, c, b, -1),
                       (c, b, a, -1)]:
        assert sign(dl.orient2d(p, q, r)) == s
    # exactly collinear: zero from the first product (detleft is 0)
    assert dl.orient2d((0.0, 1.0), (0.0, -3.5), (0.0, 7.25)) == 0.0
    assert dl.orient2d((1.0, 2.0), (-5.0, 2.0), (0.3, 2.0)) == 0.0
    assert dl.orient2d((0.1, 0.1), (0.1, 0.1), (0.7, 0.3)) == 0.0


def test_orient2d_rounded_line_is_decided_exactly():
    pts = [(t, 1.0 - t) for t in (1 / 5, 2 / 5, 4 / 5)]
    assert plain_orient(*pts) == 0.0
    assert exact_orient(*pts) == 1
    assert dl.orient2d(*pts) > 0
    assert dl.orient2d(pts[1], pts[0], pts[2]) < 0


def test_orient2d_grid_near_a_line():
    # points a few units of 2^-53 from (0.5, 0.5), tested against the line through (12, 12) and
    # (24, 24): plain arithmetic gets many of these signs wrong
    u = 2.0 ** -53
    q, r = (12.0, 12.0), (24.0, 24.0)
    plain_wrong = 0
    for i in range(48):
        for j in range(48):
            p = (0.5 + i * u, 0.5 + j * u)
            ex = exact_orient(p, q, r)
            plain_wrong += sign(plain_orient(p, q, r)) != ex
            got = dl.orient2d(p, q, r)
            assert sign(got) == ex, (i, j, got)
            assert sign(dl.orient2d(q, p, r)) == -ex
    assert plain_wrong > 100


def test_orient2d_random_near_degenerate_against_rationals():
    rng = random.Random(20240517)
    plain_wrong = 0
    zeros = 0
    for _ in range(4000):
        scale = 10.0 ** rng.uniform(-4, 4)
        # an offset makes the coordinate differences inexact, so that the tail stages run
        off = [rng.uniform(-1, 1) * 10.0 ** rng.uniform(0, 6) for _ in range(2)]
        a = (off[0] + rng.uniform(-1, 1) * scale, off[1] + rng.uniform(-1, 1) * scale)
        b = (off[0] + rng.uniform(-1, 1) * scale, off[1] + rng.uniform(-1, 1) * scale)
        t = rng.choice([0.5, 0.25, 2.0, -1.0, rng.uniform(-2, 3)])
        c = [a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])]
        for k in range(2):
            for _ in range(rng.randint(0, 2)):
                c[k] = math.nextafter(c[k], rng.choice([math.inf, -math.inf]))
        pts = [a, b, tuple(c)]
        rng.shuffle(pts)
        ex = exact_orient(*pts)
        got = dl.orient2d(*pts)
        assert sign(got) == ex, (pts, got)
        plain_wrong += sign(plain_orient(*pts)) != ex
        zeros += ex == 0
    assert plain_wrong > 100
    assert zeros > 0


# ---------------------------------------------------------------- expansion sum

def two_sum(a, b):
    x = a + b
    bv = x - a
    av = x - bv
    return x, (a - av) + (b - bv)


def grow(values):
    """Expansion (least significant first, zeros kept) whose exact sum is the sum of values."""
    h = []
    for v in values:
        q = v
        out = []
        for comp in h:
            q, tail = two_sum(q, comp)
            out.append(tail)
        out.append(q)
        h = out
    return h


def random_double(rng):
    return rng.choice([-1, 1]) * rng.random() * 2.0 ** rng.randint(-60, 60)


def test_expansion_sum_of_zeros():
    assert dl.expansion_sum([0.0], [0.0, 0.0, 0.0, 0.0], 16) == [0.0]


def test_expansion_sum_exact_and_well_formed():
    rng = random.Random(7)
    for _ in range(500):
        e = grow([random_double(rng) for _ in range(rng.randint(1, 8))])
        e = [c for c in e if c != 0.0] or [0.0]
        f = grow([random_double(rng) for _ in range(4)])
        if rng.random() < 0.2:
            f = [0.0, 0.0] + f[2:]
        h = dl.expansion_sum(e, f, 12)
        assert 1 <= len(h) <= len(e) + 4
        assert sum(map(Fraction, h)) == sum(map(Fraction, e)) + sum(map(Fraction, f))
        if len(h) > 1:
            assert all(c != 0.0 for c in h)
            assert all(abs(h[k]) < abs(h[k + 1]) for k in range(len(h) - 1))


def test_expansion_sum_checks_its_buffers():
    e = grow([1.0, 2.0 ** -60, 2.0 ** -120, 2.0 ** -180])
    f = grow([3.0, 2.0 ** -70, 2.0 ** -130, 2.0 ** -190])
    full = len(dl.expansion_sum(e, f, 8))
    assert full >= 4
    cap = full - 1
    text = f"index out of bounds: the len is {cap} but the index is {cap}"
    with pytest.raises(tt.Failure, match=text):
        dl.expansion_sum(e, f, cap)
    with pytest.raises(tt.Failure, match="index out of bounds"):
        dl.expansion_sum([], f, 8)


# ---------------------------------------------------------------- triangulation helpers

def tri_list(points):
    return [tuple(int(v) for v in row) for row in dl.triangulate(points)]


def signed_areas(P, T):
    a, b, c = P[T[:, 0]], P[T[:, 1]], P[T[:, 2]]
    ab, ac = b - a, c - a
    return 0.5 * (ab[:, 0] * ac[:, 1] - ab[:, 1] * ac[:, 0])


def hull_area(P):
    pts = sorted(set(map(tuple, P.tolist())))

    def half(seq):
        h = []
        for p in seq:
            while len(h) >= 2 and ((h[-1][0] - h[-2][0]) * (p[1] - h[-2][1])
                                   - (h[-1][1] - h[-2][1]) * (p[0] - h[-2][0])) <= 0:
                h.pop()
            h.append(p)
        return h

    ring = half(pts)[:-1] + half(pts[::-1])[:-1]
    ring = [(x - ring[0][0], y - ring[0][1]) for x, y in ring]
    twice = sum(ring[k][0] * ring[k - 1][1] - ring[k - 1][0] * ring[k][1] for k in range(len(ring)))
    return 0.5 * abs(twice)


def max_incircle_violation(P, T, chunk=256):
    """Largest relative depth (R^2 - |d - centre|^2) / R^2 of any point d inside the circumcircle
    of a triangle; <= 0 for an exact Delaunay triangulation. For a counter-clockwise triangle of
    area A the in-circle determinant is 2 A (R^2 - |d - centre|^2), and
    R^2 = |ab|^2 |bc|^2 |ca|^2 / (16 A^2)."""
    T = T.copy()
    flip = signed_areas(P, T) < 0
    T[flip, 1], T[flip, 2] = T[flip, 2], T[flip, 1].copy()
    worst = -np.inf
    for s in range(0, len(T), chunk):
        t = T[s:s + chunk]
        a, b, c = P[t[:, 0]][:, None, :], P[t[:, 1]][:, None, :], P[t[:, 2]][:, None, :]
        d = P[None, :, :]
        ad, bd, cd = a - d, b - d, c - d
        al = (ad ** 2).sum(-1)
        bl = (bd ** 2).sum(-1)
        cl = (cd ** 2).sum(-1)
        det = (ad[..., 0] * (bd[..., 1] * cl - cd[..., 1] * bl)
               - ad[..., 1] * (bd[..., 0] * cl - cd[..., 0] * bl)
               + al * (bd[..., 0] * cd[..., 1] - bd[..., 1] * cd[..., 0]))
        r2 = ((a - b) ** 2).sum(-1) * ((b - c) ** 2).sum(-1) * ((c - a) ** 2).sum(-1)
        mask = np.ones(det.shape, dtype=bool)
        rows = np.arange(len(t))[:, None]
        mask[rows, t] = False
        area = np.abs(signed_areas(P, t))[:, None]
        worst = max(worst, float((det * 8 * area / r2 * mask).max()))
    return worst


def check_triangulation(P, T, delaunay_tol=1e-9):
    """T is a triangulation of the convex hull of P, listed as the interface promises."""
    T = np.asarray(T, dtype=np.int64).reshape(-1, 3)
    assert (T[:, 0] < T[:, 1]).all() and (T[:, 1] < T[:, 2]).all()
    assert (T >= 0).all() and (T < len(P)).all()
    keys = [tuple(r) for r in T.tolist()]
    assert keys == sorted(set(keys))
    area = signed_areas(P, T)
    assert (np.abs(2 * area) > 1e-10).all()
    edges = {}
    for r in keys:
        for e in ((r[0], r[1]), (r[0], r[2]), (r[1], r[2])):
            edges[e] = edges.get(e, 0) + 1
    assert max(edges.values()) <= 2
    assert math.isclose(np.abs(area).sum(), hull_area(P), rel_tol=1e-9)
    assert max_incircle_violation(P, T) <= delaunay_tol
    return T


# ---------------------------------------------------------------- triangulation

@pytest.mark.parametrize("points", [
    [],
    [(0.5, 0.25)],
    [(0.0, 0.0), (1.0, 2.0)],
    [(0.3, 0.7)] * 5,
    [(0.0, 0.0), (1.0, 1.0)] * 4,
    [(0.0, float(k)) for k in range(10)],
    [(float(k), -2.0) for k in (3, 1, 4, 1, 5, 9, 2, 6)],
    [(float(k), 2.0 * k + 1.0) for k in range(7)],
    [(1e-6, 0.0), (0.0, 0.0), (0.0, 1e-6)],            # a genuine triangle, but a sliver
    [(t / 7, 1.0 - t / 7) for t in range(8)],           # a rounded line: only slivers
], ids=["none", "one", "two", "copies", "two-spots", "x=0", "y=-2", "slope-2", "sliver",
        "rounded-line"])
def test_degenerate_inputs_give_nothing(points):
    assert tri_list(points) == []


def test_small_sets():
    assert tri_list([(0.0, 0.0), (0.0, 1.0), (1.0, 0.0)]) == [(0, 1, 2)]
    assert tri_list([(5.0, 1.0), (-2.0, 0.5), (3.0, 7.0)]) == [(0, 1, 2)]
    # the centre point is not a seed candidate; the corners all tie and the lowest index wins
    fan = [(0, 1, 4), (0, 2, 4), (1, 3, 4), (2, 3, 4)]
    assert tri_list([(0, 0), (2, 0), (0, 2), (2, 2), (1, 1)]) == fan
    # collinear points plus one point off the line
    pts = [(float(k), 0.0) for k in range(6)] + [(2.5, 1.0)]
    assert tri_list(pts) == [(k, k + 1, 6) for k in range(5)]


@pytest.mark.parametrize("res", range(1, 31))
def test_face_sample_pattern(res):
    P = np.array(face_pattern(res)[0])
    assert len(P) == (res + 1) * (res + 2) // 2
    T = check_triangulation(P, dl.triangulate(P), delaunay_tol=1e-12)
    assert len(T) == res * res
    assert set(T.ravel().tolist()) == set(range(len(P)))
    area = np.abs(signed_areas(P, T))
    assert np.allclose(area, 0.5 / res ** 2, rtol=1e-9, atol=0)
    assert math.isclose(area.sum(), 0.5, rel_tol=1e-12)
    # the edges used once are the 3 res segments of the triangle's sides
    edges = {}
    for r in T.tolist():
        for e in ((r[0], r[1]), (r[0], r[2]), (r[1], r[2])):
            edges[e] = edges.get(e, 0) + 1
    outer = [e for e, k in edges.items() if k == 1]
    assert len(outer) == 3 * res
    for i, j in outer:
        (x0, y0), (x1, y1) = P[i], P[j]
        on_side = (x0 == 0 and x1 == 0) or (y0 == 0 and y1 == 0) or (
            abs(x0 + y0 - 1) < 1e-15 and abs(x1 + y1 - 1) < 1e-15)
        assert on_side
    # equal input, equal output
    assert np.array_equal(dl.triangulate(P), T.astype(np.uint64))


def mixed_small_sets():
    rng = np.random.default_rng(2024)
    for case in range(240):
        n = int(rng.integers(3, 50))
        kind = case % 6
        if kind == 0:
            P = rng.random((n, 2))
        elif kind == 1:
            P = rng.integers(0, 5, (n, 2)).astype(float)          # lattice: ties and co-circles
        elif kind == 2:
            t = rng.random(n)
            P = np.stack([t, 1.0 - t], axis=1) * 10.0 ** float(rng.integers(0, 9))
        elif kind == 3:
            P = np.repeat(rng.random((n // 3 + 1, 2)), 3, axis=0)
        elif kind == 4:
            a = rng.integers(0, 12, n) * (np.pi / 6)
            P = np.stack([np.cos(a), np.sin(a)], axis=1) * rng.integers(1, 4, (n, 1))
        else:
            P = rng.random((n, 2)) * 1e-5 + rng.random(2) * 1e5
        yield P


def test_same_triangles_as_the_reference_sweep():
    """Bit for bit against a plain-Python transcription of the sweep (exact orientation signs,
    recursive legalisation): the depth-first flip order, the hull hash and the tie handling."""
    for res in range(1, 31):
        P = np.array(face_pattern(res)[0])
        assert tri_list(P) == delaunay_ref.triangulate(P.tolist()), res
    for P in mixed_small_sets():
        assert tri_list(P) == delaunay_ref.triangulate(P.tolist()), P.tolist()


def random_sets():
    rng = np.random.default_rng(12345)
    yield "uniform", rng.random((1500, 2))
    yield "normal", rng.normal(size=(1500, 2)) * 1e3 + 5e4
    centres = rng.random((5, 2))
    yield "clusters", np.concatenate([rng.normal(size=(300, 2)) * 1e-3 + c for c in centres])
    yield "offset", rng.random((800, 2)) * 10.0 + 1e6
    angle = rng.random(1200) * 2 * np.pi
    radius = 1.0 + 1e-3 * rng.random(1200)
    yield "annulus", np.stack([np.cos(angle), np.sin(angle)], axis=1) * radius[:, None]


@pytest.mark.parametrize("name,P", list(random_sets()),
                         ids=lambda v: v if isinstance(v, str) else "")
def test_random_sets_are_delaunay(name, P):
    T = check_triangulation(P, dl.triangulate(P))
    assert set(T.ravel().tolist()) == set(range(len(P)))
    # in general position the Delaunay triangulation is unique: any input order gives it
    perm = np.random.default_rng(3).permutation(len(P))
    T2 = np.sort(perm[dl.triangulate(P[perm]).astype(np.int64)], axis=1)
    assert set(map(tuple, T2.tolist())) == set(map(tuple, T.tolist()))


def test_matches_independent_delaunay_on_a_large_set():
    from scipy import spatial
    P = np.random.default_rng(99).random((100000, 2))
    T = dl.triangulate(P).astype(np.int64)
    S = np.sort(spatial.Delaunay(P).simplices, axis=1)
    S = S[np.lexsort(S.T[::-1])]
    assert np.array_equal(S, T)


def test_cocircular_and_lattice_sets_are_valid():
    rng = np.random.default_rng(5)
    a = np.linspace(0, 2 * np.pi, 400, endpoint=False)
    circle = np.stack([np.cos(a), np.sin(a)], axis=1)
    check_triangulation(circle, dl.triangulate(circle), delaunay_tol=1e-9)
    with_centre = np.vstack([circle, [[0.0, 0.0]]])
    T = check_triangulation(with_centre, dl.triangulate(with_centre), delaunay_tol=1e-9)
    assert len(T) == 400
    grid = np.array([(i, j) for i in range(40) for j in range(30)], dtype=float)
    grid = grid[rng.permutation(len(grid))]
    T = check_triangulation(grid, dl.triangulate(grid), delaunay_tol=1e-9)
    assert len(T) == 2 * 39 * 29
    # a parabola: every point is on the hull and the insertion front sweeps across it
    x = np.linspace(-1, 1, 2001)
    para = np.stack([x, x * x], axis=1)
    check_triangulation(para, dl.triangulate(para), delaunay_tol=1e-9)


def test_duplicates_and_near_duplicates():
    rng = np.random.default_rng(8)
    base = rng.random((60, 2)) * 0.8
    for dx in (0.0, 2.0 ** -52, 2.0 ** -51):
        P = np.vstack([base, [[0.95, 0.97], [0.95 + dx, 0.97]]])
        T = dl.triangulate(P)
        used = set(T.ravel().tolist())
        assert (60 in used) != (61 in used)
        kept = sorted(used)
        check_triangulation(P, T)
        assert len(kept) == 61
    # farther apart than 2^-51: both points are inserted
    P = np.vstack([base, [[0.95, 0.97], [0.95 + 2.0 ** -49, 0.97]]])
    used = set(dl.triangulate(P).ravel().tolist())
    assert {60, 61} <= used


def test_nan_coordinate_stops_the_call():
    pts = [(0.0, 0.0), (1.0, 0.0), (0.0, 1.0), (0.3, math.nan)]
    with pytest.raises(tt.Failure, match=re.escape(NONE_UNWRAP)):
        dl.triangulate(pts)
    with pytest.raises(tt.Failure, match=re.escape(NONE_UNWRAP)):
        dl.triangulate([(math.nan, 0.0)] + pts[:3])
    # without a seed triangle there is nothing to sort
    assert tri_list([(math.nan, 0.0), (1.0, 1.0), (2.0, 2.0)]) == []


def test_internal_helpers():
    c = (0.0, 0.0)
    assert dl.pseudo_angle(c, (-1.0, 0.0)) == 0.0
    assert dl.pseudo_angle(c, (0.0, -1.0)) == 0.25
    assert dl.pseudo_angle(c, (1.0, 0.0)) == 0.5
    assert dl.pseudo_angle(c, (0.0, 1.0)) == 0.75
    assert math.isnan(dl.pseudo_angle(c, c))
    saturated = 2 ** 64 - 1
    for alpha, buckets, expect in [(0.0, 7, 0), (0.999, 7, 6), (0.5, 7, 3), (math.nan, 7, 0),
                                   (-0.3, 7, 0), (math.inf, 7, saturated % 7),
                                   (1e30, 5, saturated % 5)]:
        assert dl.hash_bucket(alpha, buckets) == expect
    with pytest.raises(tt.Failure, match="divisor of zero"):
        dl.hash_bucket(0.5, 0)
    ordered = dl.sort_dists([(0, 2.0), (1, 1.0), (2, 2.0), (3, -1.0)])
    assert ordered == [(3, -1.0), (1, 1.0), (0, 2.0), (2, 2.0)]
    with pytest.raises(tt.Failure, match=re.escape(NONE_UNWRAP)):
        dl.sort_dists([(0, 1.0), (1, math.nan)])
    assert dl.triangle_capacity(0) == 0 and dl.triangle_capacity(2) == 0
    assert dl.triangle_capacity(3) == 3 and dl.triangle_capacity(1000) == 5985
    for n in (2 ** 59, 2 ** 62, 2 ** 64 - 1):
        with pytest.raises(tt.Failure, match="capacity overflow"):
            dl.triangle_capacity(n)


E = 2 ** 64 - 1


def test_broken_structures_fail_instead_of_looping():
    # a hull ring (prev) that never returns to `start`: the hull repair walk of a flip
    with pytest.raises(tt.Failure, match="hull walk does not close"):
        dl.legalize([1, 4, 1, 3, 1, 0, 3, 4, 0], [8, 7, E, 6, E, E, 3, 1, 0],
                    [(0.6452676298315678, 0.7329755241485536),
                     (0.9044318261876715, 0.39498485671200545),
                     (0.02348970274406681, 0.1764535380812401),
                     (0.956743535257088, 0.12059539459461854),
                     (0.47423139869934294, 0.17582176494608082)],
                    [3, 1, 2, 1, 2], [3, 3, 1, 6, 1], 0, 8)
    # three triangles glued into a closed surface: every flip exposes another illegal edge
    with pytest.raises(tt.Failure, match="edge flips do not terminate"):
        dl.legalize([1, 2, 1, 1, 2, 2, 0, 1, 0], [E, 4, 7, 6, 1, 8, 3, 2, 5],
                    [(0.6994809814158952, 0.38563252958824057),
                     (0.796896422534358, 0.07081568383483239),
                     (0.4458032615448734, 0.8572385965512861)],
                    [0, 1, 2], [2, 6, 4], 1, 7)
    # a sound pair of clockwise triangles sharing the diagonal 0-2 (half-edges 2 <-> 3): the
    # fourth point outside the circumcircle leaves it, inside flips it to 1-3
    square = [(0.0, 0.0), (0.0, 1.0), (1.0, 1.0)]
    tri0, half0 = [0, 1, 2, 0, 2, 3], [E, E, 3, 2, E, E]
    r, tri, half, _ = dl.legalize(tri0, half0, square + [(1.2, -0.3)], [0] * 4, [0] * 4, 0, 2)
    assert r == 1 and tri == tri0 and half == half0
    r, tri, half, hull_tri = dl.legalize(tri0, half0, square + [(0.9, 0.1)], [0] * 4,
                                         [5, 0, 0, 0], 0, 2)
    assert r == 3  # the outer level goes on with the far side of the flip, half-edge 4
    assert hull_tri[0] == 2  # the hull edge that moved is renamed
    assert sorted(map(sorted, (tri[:3], tri[3:]))) == [[0, 1, 3], [1, 2, 3]]
    assert all(h == E or half[h] == k for k, h in enumerate(half))


HOSTILE = r"""
import math, sys, numpy as np
import tolvexan_testing as tt
import delaunay_ref
from lattice import face_pattern
rng = np.random.default_rng(int(sys.argv[1]))
specials = [math.inf, -math.inf, math.nan, 1e308, -1e308, 1e300, -1e300, 1e154, 5e-324, -5e-324,
            0.0, -0.0, 1.0, 2.0 ** -51, 1e-300]
texts = set()
for case in range(1500):
    n = int(rng.integers(0, 40))
    kind = case % 5
    if kind == 0:
        P = rng.random((n, 2))
    elif kind == 1:
        P = rng.choice(specials, size=(n, 2))
    elif kind == 2:
        P = np.repeat(rng.random((max(1, n // 4), 2)), 4, axis=0)
    elif kind == 3:
        t = rng.random(n)
        P = np.stack([t, 1.0 - t], axis=1) * 10.0 ** float(rng.integers(-300, 300))
    else:
        P = rng.random((n, 2)) * 10.0 ** float(rng.integers(-300, 300))
    if n and rng.random() < 0.5:
        k = int(rng.integers(0, len(P)))
        P[k, int(rng.integers(0, 2))] = specials[int(rng.integers(0, len(specials)))]
    try:
        T = tt.delaunay.triangulate(P)
    except tt.Failure as e:
        texts.add(str(e).split(":")[0])
        continue
    assert T.shape[1:] == (3,) and (T < len(P)).all()
    rows = [tuple(r) for r in T.tolist()]
    # near-collinear points far from the origin can make the plain in-circle test build
    # overlapping triangles, so a triple may repeat here
    assert all(a < b < c for a, b, c in rows) and rows == sorted(rows)
print("done", sorted(texts))
"""


@pytest.mark.parametrize("seed", [1, 2])
def test_hostile_inputs_neither_crash_nor_hang(seed):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    out = subprocess.run([sys.executable, "-c", HOSTILE, str(seed)], env=env, capture_output=True,
                         text=True, timeout=120)
    assert out.returncode == 0, out.stderr[-3000:]
    assert out.stdout.startswith("done")

"""The Nedelec vector table and the unmapped Nedelec basis iterator at every rule size."""
import itertools
import random
from collections import Counter

import numpy as np
import pytest
import tolvexan_testing as tt
from exact import bits, bits_equal, fma, same_bits
from generators import ROOT, load_generator

sh = tt.shapes
POWERS = range(2, 11)
N = {p: tt.tet_rule.rule(p)["N"] for p in POWERS}

ENTITIES = [(0,), (1,), (2,), (3,), (0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3),
            (0, 1, 2), (0, 1, 3), (0, 2, 3), (1, 2, 3), (0, 1, 2, 3)]
VERTS = {-1: (0, 1, 2, 3), **{c: e for c, e in enumerate(ENTITIES[:14])}}
GRAD = {0: (-1, -1, -1), 1: (0, 0, 1), 2: (0, 1, 0), 3: (1, 0, 0)}  # along xi1, xi2, xi3
XI = {0: (0, 0, 0), 1: (0, 0, 1), 2: (0, 1, 0), 3: (1, 0, 0)}       # reference vertices

# The table as it is given: per row (code of phi, then the interior), per phase "s j e" for
# direction s grad(l_j) and item code e.
GIVEN = """
+1 4  +2 5  +3 6 | -0 4  +2 7  +3 8 | -0 5  -1 7  +3 9 | -0 6  -1 8  -2 9 |
+1 4  -2 10 -3 11 | +2 5  +1 10 -3 12 | +3 6  +1 11 +2 12 | +2 7  -0 10 -3 13 |
+3 8  -0 11 +2 13 | +3 9  -0 12 -1 13 | +1 10 +2 10 -3 -1 | +1 11 +3 11 +2 -1 |
+2 12 +3 12 -1 -1 | +2 13 +3 13 -0 -1 | +1 -1 +2 -1 +3 -1
"""


def given_table():
    rows = []
    for row in GIVEN.split("|"):
        t = row.split()
        rows.append([(1 if t[2 * i][0] == "+" else -1, int(t[2 * i][1]), int(t[2 * i + 1]))
                     for i in range(3)])
    return rows


def entry(code, phase):
    table = given_table()
    return table[code if 0 <= code <= 13 else 14][min(phase, 2)]


def direction(sign, j):
    return tuple(sign * g for g in GRAD[j])


# Reference value and curl of phi d per direction, from phi and its gradient (gx, gy, gz): the
# exact operations the basis must use (copies, negations, +0.0, one subtraction).
def formulas(d, p, gx, gy, gz):
    z = np.zeros_like(p)
    return {
        (1, 0, 0): ((p, z, z), (z, gz, -gy)),
        (-1, 0, 0): ((-p, z, z), (z, -gz, gy)),
        (0, 1, 0): ((z, p, z), (-gz, z, gx)),
        (0, -1, 0): ((z, -p, z), (gz, z, -gx)),
        (0, 0, 1): ((z, z, p), (gy, -gx, z)),
        (0, 0, -1): ((z, z, -p), (-gy, gx, z)),
        (1, 1, 1): ((p, p, p), (gy - gz, gz - gx, gx - gy)),
    }[d]


# ---- the table ----

def test_table_is_the_given_one_and_its_rule_generates_it():
    gen = load_generator("gen_ned_table")
    compiled = [[tuple(e) for e in row] for row in sh.ned_table()]
    assert compiled == given_table()
    assert [[tuple(e) for e in row] for row in gen.table()] == given_table()
    with open(ROOT / "src" / "base" / "ned_table_data.hpp") as f:
        assert f.read() == gen.render()


def test_table_structure():
    """Each item goes to S + j; the functions of an edge point from its lower vertex to its
    higher; phi d has zero tangential trace on every edge and face that does not contain the
    item's entity (phi vanishes there, or d is normal to it)."""
    counts = Counter()
    for code, row in zip(list(range(14)) + [-1], given_table()):
        S = VERTS[code]
        for sign, j, e in row:
            E = VERTS[e]
            assert set(E) == set(S) | {j} and (sign, j) != (1, 0)
            d = np.array(direction(sign, j))
            if len(E) == 2:
                a, b = E
                assert d @ np.subtract(XI[b], XI[a]) == 1
            for F in [f for f in ENTITIES if len(f) in (2, 3)]:
                if set(E) <= set(F):
                    continue
                if not set(S) <= set(F):
                    continue  # some barycentric coordinate of phi is zero on F
                tangents = [np.subtract(XI[v], XI[F[0]]) for v in F[1:]]
                assert all(d @ t == 0 for t in tangents), (code, sign, j, F)
            counts[e] += 1
    assert all(counts[c] == 3 for c in range(4, 10)) and counts[-1] == 7


# ---- the iterator ----

@pytest.mark.parametrize("q", range(1, 10))
def test_counts_per_entity(q):
    _, codes, _, phases, clean = sh.ned_basis(2, q)
    assert clean and phases == [1, 2, 0] * (len(codes) // 3)
    count = Counter(codes)
    assert len(codes) == 3 * (q + 1) * (q + 2) * (q + 3) // 6
    assert all(count[c] == q + 1 for c in range(4, 10))
    assert all(count[c] == q * q - 1 for c in range(10, 14))
    assert count[-1] == (q - 2) * (q - 1) * (q + 1) // 2
    assert set(count) <= set(range(4, 14)) | {-1}
    assert codes[:3] == [4, 5, 6] and codes[-3:] == [6, 8, 9]


@pytest.mark.parametrize("p", POWERS)
def test_items_are_phi_times_direction_with_curl_grad_cross_direction(p):
    q = p - 1
    values, codes, curls, _, clean = sh.ned_basis(p, q)
    phi, pcodes, grads, _ = tt.bernstein.tet_items(p, q)
    assert clean and len(codes) == 3 * len(pcodes)
    for k, code in enumerate(codes):
        sign, j, e = entry(pcodes[k // 3], k % 3)
        assert code == e
        d = direction(sign, j)
        ph, g = phi[k // 3], grads[k // 3]
        want_v, want_c = formulas(d, ph, *g)
        assert bits_equal(values[k], want_v) and bits_equal(curls[k], want_c)
        assert np.array_equal(curls[k], np.cross(g.T, d).T)
        if len(VERTS[e]) == 2:  # edge item: component +phi along its edge
            a, b = VERTS[e]
            assert np.array_equal(np.subtract(XI[b], XI[a]) @ values[k], ph)


def test_first_items_and_the_curl_of_the_lowest_items():
    _, codes, _, _, _ = sh.ned_basis(8, 7)
    assert codes[:24] == [4, 5, 6] + [4, 10, 11] * 6 + [4, 7, 8]
    _, codes, curls, _, _ = sh.ned_basis(3, 1)
    # lambda_0 g1 and -lambda_1 g0: the two items of edge 01 at q = 1 have the curl (-1, 1, 0).
    for k in (0, 3):
        assert codes[k] == 4
        for comp, want in zip(curls[k], (-1.0, 1.0, 0.0)):
            np.testing.assert_allclose(comp, want, rtol=0, atol=1e-14)


def on_face_points(n, fixed, rng):
    """n points with the collapsed coordinates of `fixed` set to 0 (the others random)."""
    pts = [[rng.uniform(0.02, 0.95) for _ in range(n)] for _ in range(3)]
    for i in fixed:
        pts[i] = [0.0] * n
    return pts


# Faces and edges the collapsed coordinates reach (c = 0): l3 = 0 <=> c1 = 0, l2 = 0 <=> c2 = 0,
# l1 = 0 <=> c3 = 0. Tangential components of the value there (along xi1, xi2, xi3).
REACHABLE = {(0, 1, 2): ((0,), (1, 2)), (0, 1, 3): ((1,), (0, 2)), (0, 2, 3): ((2,), (0, 1)),
             (0, 1): ((0, 1), (2,)), (0, 2): ((0, 2), (1,)), (0, 3): ((1, 2), (0,))}


@pytest.mark.parametrize("q", [1, 2, 3, 5])
def test_tangential_trace_vanishes_off_the_entity(q):
    rng = random.Random(q)
    for F, (fixed, tangential) in REACHABLE.items():
        pts = on_face_points(N[4], fixed, rng)
        values, codes, _, _, _ = sh.ned_basis(4, q, pts)
        for k, code in enumerate(codes):
            if not set(VERTS[code]) <= set(F):
                assert all(np.all(values[k][i] == 0.0) for i in tangential), (F, k, code)


def test_state_edge_cases():
    # A stored phase above 2 acts as 2; codes outside 0..13 take the interior row.
    assert sh.ned_step_from(3, 2, 1, 7, 0) == (True, 6, 0)
    for phase, code in itertools.product((0, 1, 2), (14, 100, -2, -5)):
        got, item, after = sh.ned_step_from(3, 2, 1, phase, code)
        if phase == 0:
            assert got and after == 1  # a phase-0 step pulls the next polynomial's first item
        else:
            assert (got, item, after) == (True, -1, (phase + 1) % 3)


@pytest.mark.parametrize("code", [14, 100, -2, -1])
def test_builder_interior_row_and_signed_zeros(code):
    n = N[2]
    phi = [0.0, -0.0, float("nan"), float("inf"), 1.5] + [2.0] * (n - 5)
    g = [[0.0, 1.0, float("nan"), -0.0, 3.0] + [1.0] * (n - 5) for _ in range(3)]
    eye = list(np.eye(3).ravel())
    for phase in range(3):
        v, c, curl, _, _, _ = sh.ned_item(2, code, phase, phi, g, eye, eye)
        assert c == -1
        assert bits_equal(v[2 - phase], phi)
        for i in range(3):
            if i != 2 - phase:
                assert all(bits(x) == 0 for x in v[i])  # +0.0, whatever phi holds
    v, c, curl, _, _, _ = sh.ned_item(2, 3, 2, phi, g, eye, eye)  # -g2: a negation
    assert c == 9 and bits_equal(v[1], [-x for x in phi])
    assert bits(v[1][0]) == bits(-0.0) and bits(v[1][1]) == bits(0.0)


@pytest.mark.parametrize("p", POWERS)
def test_mapped_builder_against_fused_reference(p):
    n = N[p]
    rng = random.Random(p)
    phi = [rng.uniform(-1, 1) for _ in range(n)]
    g = [[rng.uniform(-3, 3) for _ in range(n)] for _ in range(3)]
    vm = [rng.uniform(-2, 2) for _ in range(9)]
    cm = [rng.uniform(-2, 2) for _ in range(9)]
    for code, phase in [(0, 0), (1, 0), (2, 1), (3, 2), (13, 2), (-1, 1), (6, 1)]:
        rv, rc, rcurl, mv, mc, mcurl = sh.ned_item(p, code, phase, phi, g, vm, cm)
        assert mc == rc
        for k in [0, 1, n // 2, n - 2, n - 1]:
            for ref, mapped, M in ((rv, mv, vm), (rcurl, mcurl, cm)):
                y = [ref[i][k] for i in range(3)]
                for i in range(3):
                    if n % 2 == 0 or k < n - 1:
                        want = fma(M[6 + i], y[2], fma(M[3 + i], y[1], fma(M[i], y[0], 0.0)))
                    else:
                        want = ((0.0 + M[i] * y[0]) + M[3 + i] * y[1]) + M[6 + i] * y[2]
                    assert same_bits([mapped[i][k]], [want])

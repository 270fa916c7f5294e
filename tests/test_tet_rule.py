"""Tetrahedral rules: the generated tables, their exactness, and the rule points of a cell."""
import importlib.util
import itertools
import math
import random
import sys

import numpy as np
import pytest
import tolvexan_testing as tt
from exact import fma, same_bits
from generators import ROOT, load_generator

POWERS = range(2, 11)
rules = {p: tt.tet_rule.rule(p) for p in POWERS}


def committed_blocks():
    text = open(ROOT / "src" / "base" / "tet_rule_data.hpp").read()
    blocks = {}
    for chunk in text.split("// Power ")[1:]:
        power = int(chunk.split(":")[0])
        blocks[power] = "// Power " + chunk.split("\n}  // namespace")[0].rstrip("\n") + "\n"
    return blocks


@pytest.mark.parametrize("power", POWERS)
def test_committed_tables_match_generator(power):
    # powers 5 to 7 come from basix's tables (fenics-basix, in the test extra from Python 3.11 on)
    if power in (5, 6, 7) and importlib.util.find_spec("basix") is None:
        if sys.version_info < (3, 11):
            pytest.skip("generator needs basix (fenics-basix), which needs Python >= 3.11")
        pytest.skip("generator needs basix: pip install the test extra")
    gen = load_generator("gen_tet_rules")
    n, degree, block = gen.generate([power])[power]
    assert committed_blocks()[power] == block
    assert (rules[power]["N"], rules[power]["degree"]) == (n, degree)


def xi_of(cw):
    c1, c2, c3, w = cw
    return c1, c2 * (1 - c1), c3 * (1 - c1) * (1 - c2), w


def moment_errors(power):
    """Worst relative monomial error up to the rule's degree, and at one degree more."""
    r = rules[power]
    x, y, z, w = xi_of(r["cw"])
    worst = {}
    for d in range(r["degree"] + 2):
        for a in range(d + 1):
            for b in range(d - a + 1):
                c = d - a - b
                exact = (math.factorial(a) * math.factorial(b) * math.factorial(c)
                         / math.factorial(d + 3))
                err = abs(math.fsum(w * x**a * y**b * z**c) - exact) / exact
                worst[d] = max(worst.get(d, 0.0), err)
    return max(worst[d] for d in range(r["degree"] + 1)), worst[r["degree"] + 1]


@pytest.mark.parametrize("power", POWERS)
def test_rule_is_exact_to_its_degree(power):
    r = rules[power]
    cw = r["cw"]
    assert cw.shape == (4, r["N"])
    assert r["degree"] >= 2 * power or power == 2 and r["degree"] == 5
    assert np.all(cw[3] > 0)
    assert np.all((cw[:3] > 0) & (cw[:3] < 1))
    x, y, z, w = xi_of(cw)
    assert np.all(1 - x - y - z > 0)
    assert abs(math.fsum(w) - 1 / 6) < 1e-14
    inside, above = moment_errors(power)
    assert inside < 1e-12
    assert above > 1e-9


def test_symmetric_rules_worked_example_and_orbits():
    assert rules[2]["cw"][:, 0].tolist() == [0.092735250310891, 0.102214100506681,
                                            0.886148690278643, 0.012248840519394]
    assert rules[2]["cw"][:3, 4].tolist() == [0.721794249067326, 0.333333333333333, 0.5]
    for power, sizes in ((2, [4, 4, 6]), (3, [4, 4, 4, 12]), (4, [4] * 4 + [6, 12, 12])):
        c1, c2, c3, w = rules[power]["cw"]
        lam = np.stack([(1 - c1) * (1 - c2) * (1 - c3), (1 - c1) * (1 - c2) * c3,
                        (1 - c1) * c2, c1], axis=1)
        seen, orbit_sizes = set(), []
        for q in range(len(w)):
            if q in seen:
                continue
            orbit = set()
            for perm in itertools.permutations(range(4)):
                dist = np.abs(lam - lam[q, list(perm)]).max(axis=1)
                match = np.flatnonzero(dist < 1e-14)
                assert len(match) == 1, (power, q, perm)
                assert w[match[0]] == w[q]
                orbit.add(int(match[0]))
            seen |= orbit
            orbit_sizes.append(len(orbit))
        assert sorted(orbit_sizes) == sorted(sizes)


def ref_map_points(cw, corners):
    c1, c2, c3, _ = cw.tolist()
    n = len(c1)
    out = [[0.0] * n for _ in range(3)]
    for q in range(n):
        u1, u2, u3 = 1 - c1[q], 1 - c2[q], 1 - c3[q]
        p1, p2, p3 = 1 - u1, 1 - u2, 1 - u3
        lam = [(u3 * u2) * u1, (p3 * u2) * u1, p2 * u1, p1]
        for i in range(3):
            acc = 0.0
            for v in range(4):
                acc = fma(corners[v][i], lam[v], acc) if (n % 2 == 0 or q < n - 1) \
                    else acc + corners[v][i] * lam[v]
            out[i][q] = acc
    return out


REF_CORNERS = [(0.0, 0.0, 0.0), (0.0, 0.0, 1.0), (0.0, 1.0, 0.0), (1.0, 0.0, 0.0)]


@pytest.mark.parametrize("power", POWERS)
def test_map_rule_points(power):
    cw = rules[power]["cw"]
    c1, c2, c3, _ = cw.tolist()
    x, y, z = tt.tet_rule.map_rule_points(power, REF_CORNERS).tolist()
    u1 = [1 - c for c in c1]
    u2 = [1 - c for c in c2]
    assert same_bits(x, [1 - u for u in u1])
    assert same_bits(y, [(1 - (1 - c)) * u for c, u in zip(c2, u1)])
    assert same_bits(z, [((1 - (1 - c)) * v) * u for c, v, u in zip(c3, u2, u1)])

    rng = random.Random(power)
    corners = [[rng.uniform(-3, 3) for _ in range(3)] for _ in range(4)]
    got = tt.tet_rule.map_rule_points(power, corners).tolist()
    assert all(same_bits(g, r) for g, r in zip(got, ref_map_points(cw, corners)))

    ones = tt.tet_rule.map_rule_points(power, [(1.0, 1.0, 1.0)] * 4)
    assert np.all(ones <= 1.0)
    below = int(np.sum(np.all(ones < 1.0, axis=0)))
    assert below == int(np.sum(np.any(ones < 1.0, axis=0)))
    if power in (2, 3, 4):  # fixed by the 15-decimal orbit tables
        assert below == {2: 0, 3: 0, 4: 4}[power]


def test_linear_seq():
    n = rules[2]["N"]
    items, stays = tt.tet_rule.linear_seq(2, [0.1] * n)
    assert [pos for pos, _ in items] == [0, 1] and stays
    assert items[0][1] == [0.9] * n
    second = 1.0 - 0.9
    assert second == math.nextafter(math.nextafter(0.1, 0), 0)
    assert items[1][1] == [second] * n

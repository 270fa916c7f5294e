"""Triangle and edge quadrature rules of the face and edge kernels (TriRule, EdgeRule)."""

from decimal import Decimal
from fractions import Fraction
from math import factorial

import pytest
import tolvexan_testing as tt

from exact import fma, hex_bits
from generators import load_generator

TRI_POINTS = {2: 12, 3: 16, 4: 28, 5: 42, 6: 42, 7: 60, 8: 66, 9: 78, 10: 96}
TRI_DEGREE = {12: 6, 16: 8, 28: 11, 42: 14, 60: 17, 66: 18, 78: 20, 96: 22}
POWERS = range(2, 11)


@pytest.fixture(scope="module")
def gen():
    mod = load_generator("gen_face_rules")
    edges, tris, _ = mod.rules()   # recovers, derives and checks every rule
    return mod, edges, tris


@pytest.fixture(scope="module")
def tri():
    return tt.face_rules.tri_rules()


@pytest.fixture(scope="module")
def edge():
    return tt.face_rules.edge_rules()


def dyadic(x, k):
    """x * 2^k as an exact integer (x a 64-bit float with at most k fraction bits)."""
    num, den = x.as_integer_ratio()
    shift = den.bit_length() - 1
    assert shift <= k
    return num << (k - shift)


def tri_moment_errors(r, degree):
    """Per total degree, the largest relative error of sum w xi1^a xi2^b against the exact
    a! b! / (a + b + 2)!, computed exactly from the stored values (xi1 = c1, xi2 = (1 - c1) c2)."""
    k = 80
    x1 = [dyadic(c, k) for c in r["c1"]]                                   # / 2^k
    x2 = [((1 << k) - a) * dyadic(c, k) for a, c in zip(x1, r["c2"])]       # / 2^2k
    w = [dyadic(c, k) for c in r["w"]]                                     # / 2^k
    pw1 = [[1] for _ in x1]
    pw2 = [[1] for _ in x2]
    for q in range(len(w)):
        for _ in range(degree):
            pw1[q].append(pw1[q][-1] * x1[q])
            pw2[q].append(pw2[q][-1] * x2[q])
    worst = []
    for d in range(degree + 1):
        e = Fraction(0)
        for a in range(d + 1):
            b = d - a
            total = sum(wq * p1[a] * p2[b] for wq, p1, p2 in zip(w, pw1, pw2))
            got = Fraction(total, 1 << (k + k * a + 2 * k * b))
            exact = Fraction(factorial(a) * factorial(b), factorial(a + b + 2))
            e = max(e, abs(got - exact) / exact)
        worst.append(e)
    return worst


def test_committed_headers_match_generator(gen):
    mod, edges, tris = gen
    for path, text in mod.render(edges, tris).items():
        assert path.read_text() == text, f"{path.name} is out of date: run tools/gen_face_rules.py"


def test_tables_equal_generator_bit_for_bit(gen, tri, edge):
    _, edges, tris = gen
    for p in POWERS:
        g, r = tris[TRI_POINTS[p]], tri[p]
        assert (r["power"], r["n"], r["degree"]) == (p, g["n"], g["degree"])
        for name in ("c1", "c2", "w", "one_minus_c1", "one_minus_c2", "inv1", "t1", "dt1", "t2",
                     "dt2"):
            assert hex_bits(r[name]) == hex_bits(g[name]), (p, name)
        g, r = edges[p], edge[p]
        assert (r["power"], r["n"], r["degree"]) == (p, 2 * p, 4 * p - 1)
        for name in ("nodes", "complements", "ratios", "ratio_derivs", "weights"):
            assert hex_bits(r[name]) == hex_bits(g[name]), (p, name)
    assert tri[5]["storage"] == tri[6]["storage"]


def test_derived_tables_are_the_sequence_formulas(tri, edge):
    # 1 - c, 1/(1 - c), c * r and fma(c, r * r, r) computed natively give the stored bits.
    for p in POWERS:
        r = tri[p]
        for c, tab in (("from_c1", ("one_minus_c1", "inv1", "t1", "dt1")),
                       ("from_c2", ("one_minus_c2", None, "t2", "dt2"))):
            for key, name in zip(("one_minus", "inv", "ratio", "dratio"), tab):
                if name:
                    assert hex_bits(r[c][key]) == hex_bits(r[name]), (p, name)
        e = edge[p]
        for key, name in (("one_minus", "complements"), ("ratio", "ratios"),
                          ("dratio", "ratio_derivs")):
            assert hex_bits(e["from_nodes"][key]) == hex_bits(e[name]), (p, name)
        assert e["complements"] == [1.0 - t for t in e["nodes"]]


@pytest.mark.parametrize("p", [2, 3, 4, 5, 7, 8, 9, 10])
def test_tri_rule_exact_to_its_degree_only(tri, p):
    r = tri[p]
    deg = TRI_DEGREE[r["n"]]
    worst = tri_moment_errors(r, deg + 1)
    # The 96-point rule reaches 2.4e-13 at degree 22: its stored digits allow no better.
    assert max(worst[:deg + 1]) < Fraction(1, 10**12 if r["n"] == 96 else 10**13)
    assert worst[deg + 1] > Fraction(1, 10**8)


def test_tri_rule_points_and_weights(gen, tri):
    mod, _, _ = gen
    for p in POWERS:
        r = tri[p]
        assert all(0 < c < 1 for c in r["c1"] + r["c2"])
        assert all(w > 0 for w in r["w"])
        total = 0.0
        for w in r["w"]:
            total += w
        assert abs(total - 0.5) <= 1.2e-14
        assert Decimal(f"{total:.15f}") == Decimal(mod.WEIGHT_SUM[r["n"]])
        # the smallest barycentric coordinate is the smallest c1 (every coordinate of an orbit
        # is the c1 of one of its members)
        assert min(r["c1"]) == float(mod.MIN_BARY[r["n"]])


def test_tri_rule_given_values_appear(gen, tri):
    mod, _, _ = gen
    rule = {TRI_POINTS[p]: tri[p] for p in POWERS}
    for n, q, c1, c2, w in mod.ROWS:
        assert (rule[n]["c1"][q], rule[n]["c2"][q], rule[n]["w"][q]) == \
            (float(c1), float(c2), float(w)), (n, q)
    for n, orbits in mod.FIRST_MEMBERS.items():
        for _, q, c1, c2, w in orbits:
            assert (rule[n]["c1"][q], rule[n]["c2"][q], rule[n]["w"][q]) == \
                (float(c1), float(c2), float(w)), (n, q)
    for n, orbits in mod.PARTIAL.items():
        # b of each pair orbit is the c1 of its middle member, u of each six-point orbit the
        # c1 of its second member
        start = 1 if orbits["centroid"] else 0
        npair = len(orbits["pair_b"])
        for k, b in enumerate(orbits["pair_b"]):
            q = start + npair + k
            assert (rule[n]["c1"][q], rule[n]["c2"][q]) == (float(b), 0.5)
        six = start + 3 * npair
        for k, u in enumerate(orbits["six_u"]):
            assert rule[n]["c1"][six + len(orbits["six_u"]) + k] == float(u)
    for n in (16, 28):
        assert (rule[n]["c1"][0], rule[n]["c2"][0]) == (0.333333333333333, 0.5)
        assert rule[n]["c1"][0] != 1 / 3


def test_pair_orbit_middle_members(tri):
    # every c2 = 1/2 is the middle member of a pair orbit: ratio 1, ratio derivative 4
    counts = {12: 2, 16: 3, 28: 5, 42: 6, 60: 6, 66: 0, 78: 0, 96: 8}
    for p in POWERS:
        r = tri[p]
        half = [q for q, c in enumerate(r["c2"]) if c == 0.5]
        centroid = 1 if r["n"] in (16, 28) else 0
        assert len(half) == counts[r["n"]] + centroid
        assert all(r["t2"][q] == 1.0 and r["dt2"][q] == 4.0 for q in half)


@pytest.mark.parametrize("p", POWERS)
def test_edge_rule(gen, edge, p):
    mod, _, _ = gen
    r = edge[p]
    n = r["n"]
    t = [Fraction(x) for x in r["nodes"]]
    w = [Fraction(x) for x in r["weights"]]
    assert all(0 < a < b < 1 for a, b in zip(t, t[1:]))
    # symmetric in the stored decimals (the nearest floats of t and 1 - t need not add to 1)
    dec = [Decimal(repr(x)) for x in r["nodes"]]
    assert all(a + b == 1 for a, b in zip(dec, reversed(dec))) and w == w[::-1]
    assert all(x > 0 for x in w)
    assert abs(sum(w) - 1) <= Fraction(3, 10**15)
    for k in range(4 * p):
        got = sum(wq * tq**k for wq, tq in zip(w, t))
        assert abs(got * (k + 1) - 1) < Fraction(1, 10**13), k
        assert abs(got - Fraction(1, k + 1)) <= Fraction(3, 10**15), k
    # one degree higher: P_n(2t - 1)^2 vanishes at the nodes, its integral is 1/(2n + 1)
    got = 0
    for wq, tq in zip(w, t):
        x, p0, p1 = 2 * tq - 1, Fraction(1), 2 * tq - 1
        for k in range(2, n + 1):
            p0, p1 = p1, ((2 * k - 1) * x * p1 - (k - 1) * p0) / k
        got += wq * p1 * p1
    assert abs(got * (2 * n + 1) - 1) > Fraction(1, 2)
    t_p, w_0 = mod.EDGE_GIVEN[p]
    assert (r["nodes"][p], r["weights"][0], r["weights"][-1]) == (float(t_p), float(w_0),
                                                                  float(w_0))


def test_edge_rule_two_gram_entries(edge):
    # degree-1 Bernstein Gram entries of the 4-point rule, summed as the edge kernel sums
    # (weighted test values, four fused lanes, l3 + (l2 + (l0 + l1)))
    r = edge[2]

    def lanes(a, b):
        acc = [0.0] * 4
        for q, (x, y) in enumerate(zip(a, b)):
            acc[q % 4] = fma(x, y, acc[q % 4])
        return acc[3] + (acc[2] + (acc[0] + acc[1]))

    b0 = r["complements"]
    b1 = [(c * t) * 1.0 for c, t in zip(b0, r["ratios"])]
    h = [w * c for w, c in zip(r["weights"], b0)]
    assert lanes(h, b0) == 0.33333333333333326
    assert lanes(h, b1) == 0.16666666666666674

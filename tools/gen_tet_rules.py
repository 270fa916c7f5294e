#!/usr/bin/env python3
"""Writes the tetrahedral quadrature rules of powers 2..10 as C++ data headers.

    python tools/gen_tet_rules.py            # rewrite src/base/tet_rule_{sizes,data}.hpp
    python tools/gen_tet_rules.py --check    # fail if the committed headers differ
    python tools/gen_tet_rules.py --verify   # print every rule's exactness figures

Coordinates. A point is stored by its collapsed coordinates (c1, c2, c3) of the reference
tetrahedron xi >= 0, xi1 + xi2 + xi3 <= 1:
    xi1 = c1,  xi2 = c2 (1 - c1),  xi3 = c3 (1 - c1)(1 - c2);
with barycentric coordinates (l0, l1, l2, l3) = (1 - xi1 - xi2 - xi3, xi3, xi2, xi1), so
    c1 = l3,  c2 = l2 / (l0 + l1 + l2),  c3 = l1 / (l0 + l1).
Weights are those of the reference tetrahedron (they sum to its volume 1/6).

Rules:
- powers 2, 3, 4: fully symmetric rules given by orbit values (15 decimals). Every orbit value is
  the c1 of some point and is stored verbatim; c2 and c3 are derived exactly from the decimal
  orbit values and rounded to 15 decimals.
- powers 5, 6, 7: the Xiao-Gimbutas rules of degree 10, 12 and 14 (74, 122, 177 points) as
  tabulated by fenics-basix, converted exactly to collapsed coordinates and rounded to double.
- powers 8, 9, 10: rules of degree 16, 18 and 20 computed by node elimination
  (tools/search_tet_rules.py, which documents the method), read from tools/data/tet_rule_deg<d>.txt
  where they are stored as repr of doubles, one point per line. Points are stored in the file's
  order (c1, then c2, then c3 ascending).

Needs fenics-basix for powers 5 to 7 (generator only). --verify checks exactness in exact
rational arithmetic on the stored doubles.
"""

import argparse
import math
import os
import sys
from fractions import Fraction

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZES_PATH = os.path.join(ROOT, "src", "base", "tet_rule_sizes.hpp")
DATA_PATH = os.path.join(ROOT, "src", "base", "tet_rule_data.hpp")
POWERS = range(2, 11)

# Orbit tables of the symmetric rules: (kind, values, weight), values as stored decimals.
# kind 4: (a, b) with barycentric values a three times, b once;
# kind 6: (x, y), x and y twice each; kind 12: (d, e, f), d twice, e and f once.
SYMMETRIC = {
    2: [
        (4, ("0.092735250310891", "0.721794249067326"), "0.012248840519394"),
        (4, ("0.310885919263301", "0.067342242210098"), "0.018781320953003"),
        (6, ("0.04550370412565", "0.45449629587435"), "0.007091003462847"),
    ],
    3: [
        (4, ("0.214602871259152", "0.356191386222545"), "0.006653791709695"),
        (4, ("0.040673958534611", "0.877978124396166"), "0.001679535175887"),
        (4, ("0.322337890142276", "0.032986329573173"), "0.009226196923942"),
        (12, ("0.063661001875017", "0.603005664791649", "0.269672331458316"), "0.008035714285714"),
    ],
    4: [
        (4, ("0.107952724962211", "0.676141825113367"), "0.004404441818068"),
        (4, ("0.185109487782587", "0.44467153665224"), "0.00867195792729"),
        (4, ("0.042316543684767", "0.873050368945698"), "0.001254209358923"),
        (4, ("0.314181709124039", "0.057454872627883"), "0.006960630476156"),
        (6, ("0.43559132858383", "0.06440867141617"), "0.006046821710218"),
        (12, ("0.021433930127131", "0.239668076319431", "0.717464063426308"), "0.001192817148474"),
        (12, ("0.204139333876029", "0.007923953945797", "0.583797378302144"), "0.00257558102516"),
    ],
}
SYMMETRIC_DEGREE = {2: 5, 3: 6, 4: 8}

# Storage order of the orbit points, as patterns over (l0, l1, l2, l3).
ORDER_4 = [1, 2, 3, 0]  # the vertex that carries b
ORDER_6 = ["xyyx", "xyxy", "yyxx", "xxyy", "yxyx", "yxxy"]
ORDER_12 = ["defd", "dedf", "fedd", "ddef", "fded", "fdde",
            "dfed", "dfde", "efdd", "ddfe", "edfd", "eddf"]

XIAO_GIMBUTAS_DEGREE = {5: 10, 6: 12, 7: 14}
COMPUTED_DEGREE = {8: 16, 9: 18, 10: 20}
DATA_DIR = os.path.join(ROOT, "tools", "data")


def round15(x):
    """The exact rational x rounded to 15 decimals (ties to even), as a decimal string."""
    q = x * 10**15
    n, rem = divmod(q.numerator, q.denominator)
    rem = Fraction(rem, q.denominator)
    if rem > Fraction(1, 2) or (rem == Fraction(1, 2) and n % 2 == 1):
        n += 1
    s = f"{n // 10**15}.{n % 10**15:015d}".rstrip("0")
    return s + "0" if s.endswith(".") else s


def symmetric_points(power):
    """[(l0, l1, l2, l3) as decimal strings, weight string)] in storage order."""
    orbits = SYMMETRIC[power]
    pts = []
    for vertex in ORDER_4:
        for kind, vals, w in orbits:
            if kind == 4:
                a, b = vals
                pts.append((tuple(b if v == vertex else a for v in range(4)), w))
    for pattern in ORDER_6:
        for kind, vals, w in orbits:
            if kind == 6:
                m = dict(zip("xy", vals))
                pts.append((tuple(m[ch] for ch in pattern), w))
    for pattern in ORDER_12:
        for kind, vals, w in orbits:
            if kind == 12:
                m = dict(zip("def", vals))
                pts.append((tuple(m[ch] for ch in pattern), w))
    return pts


def symmetric_rule(power):
    """Rows of decimal strings (c1, c2, c3, w)."""
    rows = []
    for lam, w in symmetric_points(power):
        l0, l1, l2, _ = (Fraction(v) for v in lam)
        rows.append((lam[3], round15(l2 / (l0 + l1 + l2)), round15(l1 / (l0 + l1)), w))
    return rows


def exact_double(x):
    """repr of the double nearest to the exact rational x."""
    return repr(float(x))


def xiao_gimbutas_rule(power):
    import basix
    import numpy as np

    deg = XIAO_GIMBUTAS_DEGREE[power]
    pts, wts = basix.make_quadrature(basix.CellType.tetrahedron, deg,
                                     rule=basix.QuadratureType.xiao_gimbutas)
    rows = []
    for (x, y, z), w in zip(np.asarray(pts).tolist(), np.asarray(wts).tolist()):
        xi1, xi2, xi3 = Fraction(x), Fraction(y), Fraction(z)
        rows.append((exact_double(xi1), exact_double(xi2 / (1 - xi1)),
                     exact_double(xi3 / (1 - xi1 - xi2)), repr(float(w))))
    return rows


def computed_rule(power):
    """Rows of repr strings (c1, c2, c3, w) from the committed data file of the power."""
    path = os.path.join(DATA_DIR, f"tet_rule_deg{COMPUTED_DEGREE[power]}.txt")
    rows = []
    with open(path) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                rows.append(tuple(repr(float(v)) for v in line.split()))
    assert all(len(r) == 4 for r in rows), path
    return rows


def rule(power):
    """(rows, degree, comment) of the rule of one power."""
    if power in SYMMETRIC:
        return (symmetric_rule(power), SYMMETRIC_DEGREE[power],
                "fully symmetric; orbit values of 15 decimals")
    if power in XIAO_GIMBUTAS_DEGREE:
        return (xiao_gimbutas_rule(power), XIAO_GIMBUTAS_DEGREE[power],
                "Xiao-Gimbutas rule")
    return computed_rule(power), COMPUTED_DEGREE[power], "node elimination"


def rule_block(power, rows, degree, comment):
    n = len(rows)
    out = [f"// Power {power}: {n} points, exact to degree {degree} ({comment}).",
           f"static_assert(TetRuleOf<{power}>::N == {n});",
           f"constexpr TetRule<{n}> tet_rule_p{power} = {{"]
    for field in range(4):
        vals = [r[field] for r in rows]
        out.append("    {{")
        line = "       "
        for v in vals:
            item = f" {v},"
            if len(line) + len(item) > 99:
                out.append(line)
                line = "       "
            line += item
        out.append(line)
        out.append("    }},")
    out.append("};")
    return "\n".join(out) + "\n"


HEADER_NOTE = "// Generated by tools/gen_tet_rules.py; do not edit.\n"


def sizes_text(info):
    sizes = ", ".join(["0", "0"] + [str(info[p][0]) for p in POWERS])
    degrees = ", ".join(["0", "0"] + [str(info[p][1]) for p in POWERS])
    return (HEADER_NOTE +
            "//\n// Point count N and polynomial degree of the tetrahedral rule of each power"
            " p = 2..10,\n// indexed by p (entries 0 and 1 unused).\n"
            "#pragma once\n\n#include <cstddef>\n\nnamespace tvx {\n\n"
            f"inline constexpr std::size_t tet_rule_sizes[11] = {{{sizes}}};\n"
            f"inline constexpr int tet_rule_degrees[11] = {{{degrees}}};\n\n"
            "}  // namespace tvx\n")


def data_text(blocks):
    return (HEADER_NOTE +
            "//\n// Tables of the tetrahedral rules: collapsed coordinates c1, c2, c3 and weights w"
            " (summing\n// to 1/6) of every point; see base/tet_rule.hpp. Included by"
            " base/tet_rule.cpp only.\n"
            "#pragma once\n\n#include \"base/tet_rule.hpp\"\n\n"
            "namespace tvx::tet_rule_tables {\n\n" +
            "\n".join(blocks[p] for p in POWERS) +
            "\n}  // namespace tvx::tet_rule_tables\n")


def generate(powers=POWERS):
    """{power: (n, degree, block text)} for the requested powers."""
    res = {}
    for p in powers:
        rows, degree, comment = rule(p)
        res[p] = (len(rows), degree, rule_block(p, rows, degree, comment))
    return res


def moment_errors(rows, degree):
    """Worst relative error over the monomials of degree <= degree, and of degree + 1.

    Exact: every stored double is an integer over 2^s, s = 1074, so xi1 = c1,
    xi2 = c2 (1 - c1), xi3 = c3 (1 - c1)(1 - c2) and every weighted monomial sum are computed in
    integers; only the final relative errors are rounded."""
    scale = 1074
    one = 1 << scale

    def fixed(v):
        f = Fraction(float(v))
        return f.numerator * (one // f.denominator)

    top = degree + 1
    sums = {}
    for row in rows:
        c1, c2, c3, w = (fixed(v) for v in row)
        x, y, z = c1, c2 * (one - c1), c3 * (one - c1) * (one - c2)  # times 2^s, 2^2s, 2^3s
        xp, yp, zp = [1], [1], [1]
        for _ in range(top):
            xp.append(xp[-1] * x)
            yp.append(yp[-1] * y)
            zp.append(zp[-1] * z)
        for a in range(top + 1):
            wx = w * xp[a]
            for b in range(top + 1 - a):
                wxy = wx * yp[b]
                for c in range(top + 1 - a - b):
                    sums[a, b, c] = sums.get((a, b, c), 0) + wxy * zp[c]
    worst_in, worst_out = 0.0, 0.0
    for (a, b, c), s in sums.items():
        value = Fraction(s, 1 << (scale * (1 + a + 2 * b + 3 * c)))
        exact = Fraction(math.factorial(a) * math.factorial(b) * math.factorial(c),
                         math.factorial(a + b + c + 3))
        err = abs(float((value - exact) / exact))
        if a + b + c <= degree:
            worst_in = max(worst_in, err)
        else:
            worst_out = max(worst_out, err)
    return worst_in, worst_out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="compare with the committed headers")
    ap.add_argument("--verify", action="store_true", help="print exactness figures")
    args = ap.parse_args()

    if args.verify:
        for p in POWERS:
            rows, degree, _ = rule(p)
            wsum = math.fsum(float(r[3]) for r in rows)
            inside = all(0 < float(v) < 1 for r in rows for v in r[:3])
            positive = all(float(r[3]) > 0 for r in rows)
            e_in, e_out = moment_errors(rows, degree)
            print(f"p={p} N={len(rows)} degree={degree} sum-1/6={wsum - 1/6:.1e} "
                  f"inside={inside} positive={positive} worst={e_in:.2e} next={e_out:.2e}")
        return 0

    gen = generate()
    info = {p: (gen[p][0], gen[p][1]) for p in POWERS}
    texts = {SIZES_PATH: sizes_text(info), DATA_PATH: data_text({p: gen[p][2] for p in POWERS})}
    if args.check:
        stale = [path for path, text in texts.items()
                 if not os.path.exists(path) or open(path).read() != text]
        for path in stale:
            print(f"out of date: {os.path.relpath(path, ROOT)}", file=sys.stderr)
        return 1 if stale else 0
    for path, text in texts.items():
        with open(path, "w") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())

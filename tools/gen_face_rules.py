#!/usr/bin/env python3
"""Generates the triangle and edge quadrature tables of the face and edge kernels.

    python tools/gen_face_rules.py            write src/base/data/{tri,edge}_rules.inc
    python tools/gen_face_rules.py --check    fail if the committed headers differ

Edge rules: Gauss-Legendre rules of 2p points on [0, 1], p = 2..10, computed here in extended
precision and rounded to 15 decimals.

Triangle rules: eight rules of 12, 16, 28, 42, 60, 66, 78 and 96 points. Their points come in
orbits of the triangle's symmetries, and every stored coordinate and weight is a decimal with 15
digits after the point. The input below is the orbit data we take as given:

- the rules of 12, 16 and 42 points (the symmetric rules of degree 6, 8 and 14 from Dunavant's
  table, weights halved) are known here only by their orbit structure, the distinct barycentric
  coordinate b of every pair orbit, the smallest coordinate u of every six-point orbit and a few
  stored rows. The missing orbit values (the a of each pair orbit, the middle coordinate v of
  six-point orbits without a given row, the weights) are recovered by solving the symmetric
  moment equations with Newton's method in 60-digit arithmetic, then rounded to 15 decimals;
  every given value is checked against the solution (to a unit in the 15th decimal);
- the rules of 28, 60, 66, 78 and 96 points are given by the first stored member of each orbit;
  the other members are formed from its exact barycentric coordinates (a pair orbit from
  a = c1 and b = 1 - 2a), each c1 and c2 rounded to 15 decimals.

Given values are stored as given, also where the value formed from the orbit would differ in the
last decimal (the script prints a note for each such value): the given digits are those of the
published tables, which are not all correctly rounded. The last member (b, a, a) of a pair orbit
gets c2 = 1 - (c2 of the first member), the middle member c2 = 0.5 exactly.

Everything else (the other orbit members, the storage order, the per-point tables derived from
the coordinates) is computed here, and the result is checked: exactness to the stated degree and
failure one degree higher, positive weights, points strictly inside, weight sums, and every given
value present exactly. The script needs mpmath and numpy; the module does not.
"""

import argparse
import pathlib
import sys
from decimal import ROUND_HALF_EVEN, Decimal, getcontext
from fractions import Fraction
from math import factorial

import mpmath as mp
import numpy as np

getcontext().prec = 100

ROOT = pathlib.Path(__file__).resolve().parent.parent
TRI_HEADER = ROOT / "src" / "base" / "data" / "tri_rules.inc"
EDGE_HEADER = ROOT / "src" / "base" / "data" / "edge_rules.inc"

DPS = 60
Q15 = Decimal("1e-15")

# ---------------------------------------------------------------------------------------------
# Input data
# ---------------------------------------------------------------------------------------------

# Edge rules: per power p, the smallest node above 1/2 (point q = p) and the end weight w_0 as
# the tables hold them. The end weight of p = 10 is held one unit above the correctly rounded
# value in the 15th decimal; the table keeps it, at both ends.
EDGE_GIVEN = {
    2: ("0.669990521792428", "0.173927422568727"),
    3: ("0.619309593041598", "0.085662246189585"),
    4: ("0.591717321247825", "0.050614268145188"),
    5: ("0.574437169490816", "0.033335672154344"),
    6: ("0.562616704255734", "0.023587668193256"),
    7: ("0.554027474353672", "0.017559730165876"),
    8: ("0.547506254918819", "0.013576229705877"),
    9: ("0.542387506520868", "0.010808006763242"),
    10: ("0.538263260566749", "0.008807003569577"),
}

# Triangle rules: point count -> (power(s), degree).
TRI_POWERS = {12: (2,), 16: (3,), 28: (4,), 42: (5, 6), 60: (7,), 66: (8,), 78: (9,), 96: (10,)}
TRI_DEGREE = {12: 6, 16: 8, 28: 11, 42: 14, 60: 17, 66: 18, 78: 20, 96: 22}

# Rules known by their orbit structure: the centroid (if any), the b of every pair orbit and the
# u of every six-point orbit, in orbit order.
PARTIAL = {
    12: dict(centroid=False,
             pair_b=["0.873821971016996", "0.501426509658179"],
             six_u=["0.053145049844817"]),
    16: dict(centroid=True,
             pair_b=["0.658861384496479", "0.081414823414554", "0.898905543365938"],
             six_u=["0.008394777409958"]),
    42: dict(centroid=False,
             pair_b=["0.164710561319092", "0.876400233818255", "0.453044943382323",
                     "0.645588935174913", "0.961218077502598", "0.022072179275643"],
             six_u=["0.014646950055654", "0.092916249356972", "0.057124757403648",
                    "0.001268330932872"]),
}

# Stored rows (N, q, c1, c2, w) known for every rule.
ROWS = [
    (12, 0, "0.063089014491502", "0.932662744415083", "0.025422453185103"),
    (12, 6, "0.310352451033784", "0.922938825890875", "0.041425537809187"),
    (16, 0, "0.333333333333333", "0.5", "0.072157803838894"),
    (16, 10, "0.263112829634638", "0.988607784546181", "0.013615157087217"),
    (28, 0, "0.333333333333333", "0.5", "0.042880589866112"),
    (28, 1, "0.028485417614372", "0.970679372053867", "0.005215935256447"),
    (28, 16, "0.149324788652082", "0.991388690315241", "0.005145144786477"),
    (42, 0, "0.417644719340454", "0.282835181184498", "0.016394176772063"),
    (42, 6, "0.164710561319092", "0.5", "0.016394176772063"),
    (42, 12, "0.417644719340454", "0.717164818815502", "0.016394176772063"),
    (42, 18, "0.298372882136258", "0.979124310217298", "0.007218154056767"),
    (60, 0, "0.014755491660754", "0.98502352305863", "0.001386943788819"),
    (60, 18, "0.072505470799002", "0.987519952367641", "0.002292174200868"),
    (66, 0, "0.074357923508124", "0.996005140934641", "0.001318895563441"),
    (66, 21, "0.270073629388671", "0.573518451290095", "0.016998427258588"),
    (78, 0, "0.01089261766633", "0.992009278787329", "0.000569495307449"),
    (78, 25, "0.407445324376853", "0.441633108709999", "0.015695360810787"),
    (96, 0, "0.385184524627302", "0.373495723422047", "0.006746541941805"),
    (96, 24, "0.069842169467444", "0.991532316384336", "0.001297719237116"),
]

# Rules given by the first stored member of each orbit: (kind, q, c1, c2, w).
# Kinds: "c" centroid, "p" pair orbit, "s" six-point orbit, "r" rotation orbit.
FIRST_MEMBERS = {
    28: [
        ("c", 0, "0.333333333333333", "0.5", "0.042880589866112"),
        ("p", 1, "0.028485417614372", "0.970679372053867", "0.005215935256447"),
        ("p", 2, "0.495891900965891", "0.016298484559087", "0.008303136527293"),
        ("p", 3, "0.102635482712246", "0.885625650741732", "0.01931537961851"),
        ("p", 4, "0.438465926764352", "0.21916416534113", "0.033658077039734"),
        ("p", 5, "0.210219956703178", "0.733824678798358", "0.035257842055858"),
        ("s", 16, "0.149324788652082", "0.991388690315241", "0.005145144786477"),
        ("s", 17, "0.289581125637706", "0.935234687835777", "0.02016623832025"),
    ],
    60: [
        ("p", 0, "0.014755491660754", "0.98502352305863", "0.001386943788819"),
        ("p", 1, "0.066654063479597", "0.928585896320405", "0.006229500401153"),
        ("p", 2, "0.46559787161889", "0.128749967689409", "0.012509725475249"),
        ("p", 3, "0.180358116266371", "0.779954978087742", "0.013156315294009"),
        ("p", 4, "0.417103444361599", "0.284429732296533", "0.013655463264051"),
        ("p", 5, "0.285706502436587", "0.600015255058062", "0.018858118576398"),
        ("s", 18, "0.072505470799002", "0.987519952367641", "0.002292174200868"),
        ("s", 19, "0.159192287472793", "0.9809496961987", "0.003989150102965"),
        ("s", 20, "0.271791870055355", "0.981961378493534", "0.004346107250501"),
        ("s", 21, "0.415475459295229", "0.977366779598106", "0.00519921997792"),
        ("s", 22, "0.168722513495259", "0.906117581872179", "0.010278949160227"),
        ("s", 23, "0.306281591746187", "0.902915394681699", "0.011243886273346"),
        ("s", 24, "0.29921894247697", "0.775242957502895", "0.013085812967668"),
    ],
    66: [
        ("r", 0, "0.074357923508124", "0.996005140934641", "0.001318895563441"),
        ("r", 1, "0.013690913073363", "0.984878574652017", "0.001337453325498"),
        ("r", 2, "0.208913690615461", "0.997854342892732", "0.001596519136882"),
        ("r", 3, "0.008243532690291", "0.918667448506352", "0.002085349218805"),
        ("r", 4, "0.006976595096183", "0.799855773367636", "0.002629601618839"),
        ("r", 5, "0.00905977135348", "0.650127516146133", "0.003594222503994"),
        ("r", 6, "0.055791052971747", "0.948491662210812", "0.004479391346033"),
        ("r", 7, "0.34469254847797", "0.980418560852404", "0.004624362693563"),
        ("r", 8, "0.139964110318392", "0.965862425805172", "0.005037123124246"),
        ("r", 9, "0.495822517789665", "0.026556298107321", "0.005115037443225"),
        ("r", 10, "0.044707679385502", "0.854893857023135", "0.006368608093683"),
        ("r", 11, "0.043672095251755", "0.724051128235485", "0.007063490775721"),
        ("r", 12, "0.245218573506196", "0.939596851627833", "0.007666387207777"),
        ("r", 13, "0.059276933781645", "0.581162222245742", "0.009575494152234"),
        ("r", 14, "0.12832552694798", "0.877400095741261", "0.009790687925554"),
        ("r", 15, "0.113275821301685", "0.751247022778514", "0.011259607436394"),
        ("r", 16, "0.242720437216092", "0.836713096301288", "0.011872044026809"),
        ("r", 17, "0.387908478942487", "0.883457167831941", "0.012256290117376"),
        ("r", 18, "0.213289800009619", "0.715108676196505", "0.012340736801134"),
        ("r", 19, "0.137937509976457", "0.592118838222459", "0.013483831459976"),
        ("r", 20, "0.465125819964767", "0.325519245397172", "0.016173105436896"),
        ("r", 21, "0.270073629388671", "0.573518451290095", "0.016998427258588"),
    ],
    78: [
        ("r", 0, "0.01089261766633", "0.992009278787329", "0.000569495307449"),
        ("r", 1, "0.056835913941913", "0.996074262931783", "0.000767883543729"),
        ("r", 2, "0.003038592573344", "0.890329365474188", "0.000962342795893"),
        ("r", 3, "0.009805057025499", "0.956694309861722", "0.001250218656178"),
        ("r", 4, "0.236693018982774", "0.99767494256281", "0.001315375618094"),
        ("r", 5, "0.002545519795639", "0.687389673624754", "0.001597812807014"),
        ("r", 6, "0.463119441155937", "0.994430778772967", "0.001825884497039"),
        ("r", 7, "0.052485418254686", "0.966001333641111", "0.002662268945608"),
        ("r", 8, "0.131379538178", "0.985287060466339", "0.002922228014194"),
        ("r", 9, "0.014095340079167", "0.801775231088158", "0.003654002990071"),
        ("r", 10, "0.035000751662895", "0.898687053737115", "0.003953167676646"),
        ("r", 11, "0.338676752265838", "0.974897808445332", "0.004827978935445"),
        ("r", 12, "0.018202587826948", "0.578940546129821", "0.00515729450193"),
        ("r", 13, "0.108675089954567", "0.923339543342645", "0.006104919272131"),
        ("r", 14, "0.21433843005455", "0.950086259347068", "0.00641934116105"),
        ("r", 15, "0.043250599724609", "0.704362078192816", "0.007333398848862"),
        ("r", 16, "0.074632420343532", "0.823692679598444", "0.007702526931183"),
        ("r", 17, "0.516537077780689", "0.097571780884761", "0.008287796937439"),
        ("r", 18, "0.173946464302243", "0.851015603695842", "0.009994610190598"),
        ("r", 19, "0.299185227797304", "0.881198415924667", "0.010148708738754"),
        ("r", 20, "0.086437944469364", "0.58839255493643", "0.01081834525289"),
        ("r", 21, "0.130115610897139", "0.724254976925914", "0.011512738681476"),
        ("r", 22, "0.391013201302958", "0.774673032128799", "0.013161746873886"),
        ("r", 23, "0.250321346008893", "0.746648607910565", "0.013524048813518"),
        ("r", 24, "0.194724488881112", "0.597456706531113", "0.014497169864803"),
        ("r", 25, "0.407445324376853", "0.441633108709999", "0.015695360810787"),
    ],
    96: [
        ("p", 0, "0.385184524627302", "0.373495723422047", "0.006746541941805"),
        ("p", 1, "0.457769411367672", "0.155766161178204", "0.006930699762117"),
        ("p", 2, "0.29455825902995", "0.582448497270796", "0.010537881978726"),
        ("p", 3, "0.188510523630284", "0.767698129033533", "0.008010649562574"),
        ("p", 4, "0.421981888793535", "0.269950403608019", "0.009426546276921"),
        ("p", 5, "0.496161178409709", "0.015238292191041", "0.002644669832992"),
        ("p", 6, "0.029108470670808", "0.970018823121344", "0.001784554582928"),
        ("p", 7, "0.115431538219205", "0.869505252327422", "0.007207856564052"),
        ("s", 24, "0.069842169467444", "0.991532316384336", "0.001297719237116"),
        ("s", 25, "0.090398831166408", "0.950800102416619", "0.003758788908894"),
        ("s", 26, "0.411341764020559", "0.934978851290207", "0.005598656735981"),
        ("s", 27, "0.332106105007446", "0.846162576485181", "0.008859546744755"),
        ("s", 28, "0.362576280432467", "0.98839038930065", "0.002452130198778"),
        ("s", 29, "0.290066824116669", "0.73084607895811", "0.010853209777754"),
        ("s", 30, "0.287931802824172", "0.938219898644633", "0.005831111433672"),
        ("s", 31, "0.216786933364941", "0.861225576419914", "0.007855081311285"),
        ("s", 32, "0.145873719873525", "0.989293490215978", "0.002053343535788"),
        ("s", 33, "0.1762974348245", "0.941417052520214", "0.005281792483873"),
        ("s", 34, "0.243990646039493", "0.987878576898317", "0.002527038448792"),
        ("s", 35, "0.017934321052939", "0.998168691740784", "0.000320214265586"),
    ],
}

# Smallest barycentric coordinate of any point, and the weights summed in storage order (64-bit,
# shown to 15 decimals), per rule.
MIN_BARY = {12: "0.053145049844817", 16: "0.008394777409958", 28: "0.007325427686064",
            42: "0.001268330932872", 60: "0.011575175903181", 66: "0.001697399962193",
            78: "0.001774732573073", 96: "0.001798464988948"}
WEIGHT_SUM = {12: "0.500000000000001", 16: "0.499999999999996", 28: "0.5",
              42: "0.499999999999998", 60: "0.500000000000007", 66: "0.500000000000004",
              78: "0.500000000000001", 96: "0.499999999999989"}

# ---------------------------------------------------------------------------------------------
# Arithmetic helpers
# ---------------------------------------------------------------------------------------------


def check(cond, text):
    if not cond:
        raise SystemExit("gen_face_rules: " + text)


def dec(x):
    """A Decimal from a string, Fraction or mpf, exactly (strings, Fractions) or to 80 digits."""
    if isinstance(x, Fraction):
        return Decimal(x.numerator) / Decimal(x.denominator)
    if isinstance(x, mp.mpf):
        return Decimal(mp.nstr(x, 80, strip_zeros=False))
    return Decimal(x)


def round15(x):
    """x rounded to 15 decimals; refuses values too close to a rounding tie to decide safely."""
    if isinstance(x, Fraction):
        scaled = x * 10**15
        lo = scaled.numerator // scaled.denominator
        rest = scaled - lo
        check(rest != Fraction(1, 2), f"rounding tie at {float(x)!r}")
        n = lo + (1 if rest > Fraction(1, 2) else 0)
        return Fraction(n, 10**15)
    d = dec(x)
    r = d.quantize(Q15, rounding=ROUND_HALF_EVEN)
    check(abs(abs(d - r) - Q15 / 2) > Decimal("1e-40"), f"rounding tie at {d}")
    return Fraction(r)


def text15(x):
    """The shortest decimal text of a value with at most 15 decimals (a C++ literal)."""
    d = dec(x)
    check(d == d.quantize(Q15), f"{d} has more than 15 decimals")
    s = format(d.quantize(Q15), "f").rstrip("0")
    return s + "0" if s.endswith(".") else s


def fma(a, b, c):
    """a * b + c with one rounding, as std::fma computes it for 64-bit floats."""
    return float(Fraction(a) * Fraction(b) + Fraction(c))


def to_mpf(x):
    return mp.mpf(x.numerator) / x.denominator if isinstance(x, Fraction) else mp.mpf(x)


# ---------------------------------------------------------------------------------------------
# Edge rules
# ---------------------------------------------------------------------------------------------


def legendre_roots(n):
    """Roots x of P_n on [-1, 1], ascending, with the weights 1 / ((1 - x^2) P_n'(x)^2)."""
    out = []
    for i in range(n, 0, -1):
        x = mp.cos(mp.pi * (i - mp.mpf(1) / 4) / (n + mp.mpf(1) / 2))
        for _ in range(100):
            p0, p1 = mp.mpf(1), x
            for k in range(2, n + 1):
                p0, p1 = p1, ((2 * k - 1) * x * p1 - (k - 1) * p0) / k
            dp = n * (x * p1 - p0) / (x * x - 1)
            step = p1 / dp
            x -= step
            if abs(step) < mp.mpf(10) ** (-DPS + 5):
                break
        p0, p1 = mp.mpf(1), x
        for k in range(2, n + 1):
            p0, p1 = p1, ((2 * k - 1) * x * p1 - (k - 1) * p0) / k
        dp = n * (x * p1 - p0) / (x * x - 1)
        out.append((x, 1 / ((1 - x * x) * dp * dp)))
    return out


def derived(c):
    """The 64-bit tables of one coordinate array: 1 - c, 1/(1 - c), c/(1 - c) and its derivative
    1/(1 - c)^2, formed exactly as the kernels form them: r = 1/(1 - c), t = c * r,
    dt = fma(c, r * r, r)."""
    one_minus = [1.0 - x for x in c]
    inv = [1.0 / (1.0 - x) for x in c]
    ratio = [x * r for x, r in zip(c, inv)]
    dratio = [fma(x, r * r, r) for x, r in zip(c, inv)]
    return one_minus, inv, ratio, dratio


def edge_rule(p, notes):
    mp.mp.dps = DPS
    n = 2 * p
    roots = legendre_roots(n)
    t_exact = [(1 + x) / 2 for x, _ in roots]
    w_exact = [w for _, w in roots]
    t = [round15(x) for x in t_exact]
    w = [round15(x) for x in w_exact]
    given_t, given_w0 = (Fraction(Decimal(s)) for s in EDGE_GIVEN[p])
    check(t[p] == given_t, f"edge rule p={p}: node {p} is {float(t[p])!r}, not {given_t}")
    if w[0] != given_w0:
        check(p == 10 and abs(w[0] - given_w0) <= Fraction(1, 10**15),
              f"edge rule p={p}: end weight {float(w[0])!r}, given {float(given_w0)!r}")
        notes.append(f"edge rule p={p}: end weights held as {EDGE_GIVEN[p][1]} as given; "
                     f"rounded they would be {text15(w[0])}")
        w[0] = w[-1] = given_w0
    for q in range(n):
        check(t[n - 1 - q] == 1 - t[q] and w[n - 1 - q] == w[q], f"edge rule p={p}: asymmetric")
        check(abs(to_mpf(t[q]) - t_exact[q]) < mp.mpf("1e-15"), f"edge p={p}: node {q}")
        check(abs(to_mpf(w[q]) - w_exact[q]) < mp.mpf("1e-15"), f"edge p={p}: weight {q}")
    nodes = [float(x) for x in t]
    weights = [float(x) for x in w]
    comp, _, ratio, dratio = derived(nodes)
    rule = dict(power=p, n=n, degree=4 * p - 1, nodes=nodes, complements=comp, ratios=ratio,
                ratio_derivs=dratio, weights=weights, node_text=[text15(x) for x in t],
                weight_text=[text15(x) for x in w])
    verify_edge(rule)
    return rule


def verify_edge(rule):
    """Exact (rational) moments of the stored rule: sum w t^k = 1/(k+1) up to the degree."""
    t = [Fraction(x) for x in rule["nodes"]]
    w = [Fraction(x) for x in rule["weights"]]
    for tq, node, comp, ratio, dratio in zip(t, rule["nodes"], rule["complements"],
                                             rule["ratios"], rule["ratio_derivs"]):
        check(comp == 1.0 - node, f"edge p={rule['power']}: complement")
        for got, exact in ((ratio, tq / (1 - tq)), (dratio, 1 / (1 - tq) ** 2)):
            check(abs(Fraction(got) - exact) <= Fraction(2, 10**14) * exact,
                  f"edge p={rule['power']}: ratio tables")
    worst = Fraction(0)
    for k in range(rule["degree"] + 1):
        got = sum(wq * tq**k for wq, tq in zip(w, t))
        err = abs(got - Fraction(1, k + 1))
        check(err < Fraction(3, 10**15), f"edge p={rule['power']}: moment {k} off by {float(err)}")
        worst = max(worst, err * (k + 1))
    rule["moment_error"] = float(worst)
    # One degree higher: P_n(2t - 1)^2 vanishes at every node, yet its integral is 1/(2n + 1).
    # (Monomials cannot show it: the error of t^(2n) falls below 1e-20 for n = 20.)
    n = rule["n"]
    got = Fraction(0)
    for wq, tq in zip(w, t):
        x = 2 * tq - 1
        p0, p1 = Fraction(1), x
        for k in range(2, n + 1):
            p0, p1 = p1, ((2 * k - 1) * x * p1 - (k - 1) * p0) / k
        got += wq * p1 * p1
    check(abs(got * (2 * n + 1) - 1) > Fraction(1, 2), f"edge p={rule['power']}: exact beyond")


# ---------------------------------------------------------------------------------------------
# Symmetric moment equations of the partly given rules
# ---------------------------------------------------------------------------------------------


def poly_mul(a, b):
    out = {}
    for ea, ca in a.items():
        for eb, cb in b.items():
            e = tuple(i + j for i, j in zip(ea, eb))
            out[e] = out.get(e, 0) + ca * cb
    return out


def invariant_moments(degree):
    """(i, j, integral over the reference triangle of e2^i e3^j) for 2i + 3j <= degree, with e2,
    e3 the elementary symmetric polynomials of the barycentric coordinates. A rule symmetric under
    the whole symmetry group of the triangle is exact to the degree iff it integrates these."""
    e2 = {(1, 1, 0): 1, (0, 1, 1): 1, (1, 0, 1): 1}
    e3 = {(1, 1, 1): 1}
    out = []
    for j in range(degree // 3 + 1):
        for i in range((degree - 3 * j) // 2 + 1):
            poly = {(0, 0, 0): 1}
            for _ in range(i):
                poly = poly_mul(poly, e2)
            for _ in range(j):
                poly = poly_mul(poly, e3)
            integral = sum(Fraction(c * factorial(a) * factorial(b) * factorial(g),
                                    factorial(a + b + g + 2)) for (a, b, g), c in poly.items())
            out.append((i, j, integral))
    return out


ORBIT_SIZE = {"c": 1, "p": 3, "s": 6}
ORBIT_PARAMS = {"c": 1, "p": 2, "s": 3}   # centroid: w; pair: a, w; six-point: u, v, w


def orbit_e23(kind, x):
    """e2, e3 of an orbit's barycentric coordinates and their derivatives by its parameters."""
    if kind == "c":
        return mp.mpf(1) / 3, mp.mpf(1) / 27, [], []
    if kind == "p":
        a = x[0]   # (a, a, 1 - 2a)
        return 2 * a - 3 * a * a, a * a - 2 * a**3, [2 - 6 * a], [2 * a - 6 * a * a]
    u, v = x[0], x[1]   # (u, v, 1 - u - v)
    s = 1 - u - v
    return (u * v + (u + v) * s, u * v * s, [1 - 2 * u - v, 1 - u - 2 * v],
            [v * (1 - 2 * u - v), u * (1 - u - 2 * v)])


def moment_system(kinds, x, moments):
    """Residuals (relative to each integral) and Jacobian of the invariant moment equations."""
    res = [mp.mpf(0)] * len(moments)
    jac = mp.zeros(len(moments), len(x))
    col = 0
    for kind in kinds:
        k = ORBIT_PARAMS[kind]
        par, w = x[col:col + k - 1], x[col + k - 1]
        n = ORBIT_SIZE[kind]
        e2, e3, d2, d3 = orbit_e23(kind, par)
        for row, (i, j, integral) in enumerate(moments):
            scale = 1 / to_mpf(integral)
            val = e2**i * e3**j
            res[row] += n * w * val * scale
            jac[row, col + k - 1] = n * val * scale
            for m in range(k - 1):
                dval = 0
                if i:
                    dval += i * e2 ** (i - 1) * e3**j * d2[m]
                if j:
                    dval += j * e2**i * e3 ** (j - 1) * d3[m]
                jac[row, col + m] = n * w * dval * scale
        col += k
    return [r - 1 for r in res], jac


def newton(kinds, x0, moments):
    x = [mp.mpf(v) for v in x0]
    for _ in range(60):
        res, jac = moment_system(kinds, x, moments)
        try:
            step = mp.lu_solve(jac, mp.matrix(res))
        except ZeroDivisionError:
            return None, None
        x = [xi - step[i] for i, xi in enumerate(x)]
        if mp.norm(step) < mp.mpf(10) ** (-DPS + 8):
            res, _ = moment_system(kinds, x, moments)
            return x, max(abs(r) for r in res)
    return None, None


def start_weights(kinds, positions, moments):
    """Least-squares weights of the orbits at given positions (64-bit; a starting point only)."""
    integ = np.array([float(m[2]) for m in moments])
    ii = np.array([m[0] for m in moments])
    jj = np.array([m[1] for m in moments])
    cols = []
    for kind, par in zip(kinds, positions):
        e2, e3, _, _ = orbit_e23(kind, par)
        cols.append(ORBIT_SIZE[kind] * float(e2) ** ii * float(e3) ** jj)
    a = np.array(cols).T / integ[:, None]
    w = np.linalg.lstsq(a, np.ones(len(moments)), rcond=None)[0]
    return w, float(np.linalg.norm(a @ w - 1))


def recover(n):
    """Solves the moment equations of a partly given rule near the given values; returns the
    orbit kinds and the exact parameters (pair: a, w; six-point: u, v, w; centroid: w)."""
    mp.mp.dps = DPS
    partial = PARTIAL[n]
    kinds = (["c"] if partial["centroid"] else []) + ["p"] * len(partial["pair_b"]) + \
        ["s"] * len(partial["six_u"])
    moments = invariant_moments(TRI_DEGREE[n])
    check(len(moments) == sum(ORBIT_PARAMS[k] for k in kinds),
          f"{n} points: the orbit structure does not give a square moment system")
    # Positions known from the input: a = (1 - b)/2, u, and the v of six-point orbits whose first
    # member is a known row (its c1 is v).
    layout = storage_layout(kinds)
    known_v = {}
    known_w = {}
    for rn, q, c1, _, w in ROWS:
        if rn != n:
            continue
        orbit, member = layout[q]
        known_w[orbit] = float(w)
        if kinds[orbit] == "s" and member == 0:
            known_v[orbit] = float(c1)
    base = []
    pi = si = 0
    for kind in kinds:
        if kind == "c":
            base.append([])
        elif kind == "p":
            base.append([(1 - float(partial["pair_b"][pi])) / 2])
            pi += 1
        else:
            base.append([float(partial["six_u"][si]), None])
            si += 1
    free = [o for o, k in enumerate(kinds) if k == "s" and o not in known_v]
    for o in known_v:
        base[o][1] = known_v[o]
    # Missing v: scan a grid over (u, (1 - u)/2) for each, weights by least squares, and start
    # Newton from the best grid points until one converges.
    grids = [np.linspace(base[o][0], (1 - base[o][0]) / 2, 18)[1:-1] for o in free]
    cands = []
    for vs in (np.array(np.meshgrid(*grids, indexing="ij")).reshape(len(free), -1).T
               if free else [[]]):
        pos = [list(b) for b in base]
        for o, v in zip(free, vs):
            pos[o][1] = float(v)
        w, r = start_weights(kinds, pos, moments)
        cands.append((r, pos, w))
    cands.sort(key=lambda c: c[0])
    for _, pos, w in cands[:20]:
        x0 = []
        for o, kind in enumerate(kinds):
            x0 += pos[o] + [known_w.get(o, w[o])]
        x, res = newton(kinds, x0, moments)
        if x is not None:
            break
    check(x is not None, f"{n} points: Newton did not converge")
    check(res < mp.mpf(10) ** (-DPS + 10), f"{n} points: moment residual {res}")
    orbits = []
    col = 0
    for kind in kinds:
        k = ORBIT_PARAMS[kind]
        orbits.append((kind, x[col:col + k]))
        col += k
    return orbits


# ---------------------------------------------------------------------------------------------
# Orbits, members and storage order
# ---------------------------------------------------------------------------------------------


def storage_layout(kinds):
    """Point q -> (orbit index, member): the centroid first, then the pair orbits member by
    member (member m of the k-th of K orbits at s + m K + k), then the six-point or rotation
    orbits the same way."""
    layout = {}
    q = 0
    for kind in ("c", "p", "s", "r"):
        idx = [o for o, k in enumerate(kinds) if k == kind]
        size = {"c": 1, "p": 3, "s": 6, "r": 3}[kind]
        for m in range(size):
            for o in idx:
                layout[q] = (o, m)
                q += 1
    return layout


def members(kind, lam):
    """Barycentric coordinates (l0, l1, l2) of an orbit's members in storage order."""
    if kind == "c":
        return [lam]
    if kind == "p":
        a, b = lam[0], lam[1]      # first member (a, b, a)
        return [(a, b, a), (a, a, b), (b, a, a)]
    if kind == "s":
        u, v, w = lam               # u < v < w
        return [(u, w, v), (w, v, u), (v, u, w), (v, w, u), (w, u, v), (u, v, w)]
    l0, l1, l2 = lam
    return [(l0, l1, l2), (l1, l2, l0), (l2, l0, l1)]


def collapsed(lam):
    """Stored (c1, c2) of a member: c1 = l2 and c2 = l1 / (l0 + l1), both to 15 decimals."""
    l0, l1, l2 = lam
    return round15(l2), round15(l1 / (l0 + l1))


def published_orbits(n, exact):
    """Decimal orbit data of a partly given rule: given values where the input has them, the
    recovered values rounded to 15 decimals elsewhere. Returns (kind, barycentric coordinates,
    weight, first member (c1, c2) when given)."""
    partial = PARTIAL[n]
    kinds = [k for k, _ in exact]
    layout = storage_layout(kinds)
    given = {}
    for rn, q, c1, c2, w in ROWS:
        if rn == n:
            o, m = layout[q]
            given.setdefault(o, {})["w"] = Fraction(Decimal(w))
            if m == 0:
                given[o]["first"] = (Fraction(Decimal(c1)), Fraction(Decimal(c2)))
    out = []
    pi = si = 0
    third = Fraction(Decimal("0.333333333333333"))
    for o, (kind, x) in enumerate(exact):
        g = given.get(o, {})
        w = g.get("w", round15(x[-1]))
        first = g.get("first")
        if kind == "c":
            out.append((kind, (third, third, third), w, first))
        elif kind == "p":
            b = Fraction(Decimal(partial["pair_b"][pi]))
            pi += 1
            out.append((kind, (round15(x[0]), b), w, first))
        else:
            u = Fraction(Decimal(partial["six_u"][si]))
            si += 1
            v = first[0] if first else round15(x[1])    # the first member's c1 is v
            out.append((kind, (u, v, round15(1 - x[0] - x[1])), w, first))
    return out


def given_orbits(n):
    """Decimal orbit data of a rule given by first members: pair orbits by a = c1 (b = 1 - 2a),
    six-point and rotation orbits by the exact barycentric coordinates of the first member."""
    out = []
    for kind, q, c1s, c2s, ws in FIRST_MEMBERS[n]:
        c1, c2, w = (Fraction(Decimal(s)) for s in (c1s, c2s, ws))
        l0, l1, l2 = (1 - c1) * (1 - c2), (1 - c1) * c2, c1
        if kind == "c":
            lam = (c1, c1, c1)
        elif kind == "p":
            lam = (c1, 1 - 2 * c1)
        elif kind == "s":
            check(l0 < l2 < l1, f"{n} points: six-point orbit at q={q} not in (u, w, v) order")
            lam = (l0, l2, l1)
        else:
            lam = (l0, l1, l2)
        out.append((kind, lam, w, (c1, c2)))
    return out


def assemble(n, orbits):
    """Points (c1, c2, w) in storage order, and (orbit, member) of each point. A given first
    member is stored as given; the last member of a pair orbit, (b, a, a), has the complement of
    the first member's c2, since a / (a + b) = 1 - b / (a + b)."""
    kinds = [k for k, _, _, _ in orbits]
    layout = storage_layout(kinds)
    check(len(layout) == n, f"{n} points: the orbits hold {len(layout)} points")
    notes = []
    pts = [None] * n
    bary = [None] * n
    for q, (o, m) in layout.items():
        kind, lam, w, first = orbits[o]
        c1, c2 = collapsed(members(kind, lam)[m])
        if first is not None and m == 0:
            for name, got, want in (("c1", c1, first[0]), ("c2", c2, first[1])):
                check(abs(got - want) <= Fraction(1, 10**15), f"{n} points: {name} at q={q}")
                if got != want:
                    notes.append(f"{n} points: point {q} holds {name} = {text15(want)} as given; "
                                 f"formed from its orbit it would be {text15(got)}")
            c1, c2 = first
        if kind == "p" and m == 2:
            c2 = 1 - (first[1] if first is not None else collapsed(members(kind, lam)[0])[1])
        pts[q] = (c1, c2, w)
        bary[q] = (o, m)
    return pts, bary, notes


# ---------------------------------------------------------------------------------------------
# Checks of a finished triangle rule
# ---------------------------------------------------------------------------------------------


def monomial_errors(c1, c2, w, degree):
    """Largest relative error of sum w xi1^a xi2^b against a! b! / (a + b + 2)! over the
    monomials of each total degree 0 .. degree, evaluated exactly from the 64-bit values."""
    xi1 = [Fraction(x) for x in c1]
    xi2 = [(1 - Fraction(x)) * Fraction(y) for x, y in zip(c1, c2)]
    wf = [Fraction(x) for x in w]
    worst = []
    for d in range(degree + 1):
        e = Fraction(0)
        for a in range(d + 1):
            b = d - a
            got = sum(wq * x**a * y**b for wq, x, y in zip(wf, xi1, xi2))
            exact = Fraction(factorial(a) * factorial(b), factorial(a + b + 2))
            e = max(e, abs(got - exact) / exact)
        worst.append(e)
    return worst


def verify_tri(rule, orbits, bary):
    n = rule["n"]
    c1, c2, w = rule["c1"], rule["c2"], rule["w"]
    deg = rule["degree"]
    errs = monomial_errors(c1, c2, w, deg + 1)
    check(max(errs[:deg + 1]) < Fraction(1, 10**12),
          f"{n} points: not exact to degree {deg} ({float(max(errs[:deg + 1])):.3g})")
    check(errs[deg + 1] > Fraction(1, 10**8), f"{n} points: exact beyond degree {deg}")
    rule["moment_error"] = float(max(errs[:deg + 1]))
    check(all(x > 0 for x in w), f"{n} points: a weight is not positive")
    check(all(0 < x < 1 for x in c1 + c2), f"{n} points: a point is not inside")
    s = 0.0
    for x in w:
        s += x
    check(Decimal(f"{s:.15f}") == Decimal(WEIGHT_SUM[n]), f"{n} points: weight sum {s!r}")
    check(min(c1) == float(MIN_BARY[n]), f"{n} points: smallest coordinate {min(c1)!r}")
    for rn, q, r1, r2, rw in ROWS:
        if rn == n:
            check((c1[q], c2[q], w[q]) == (float(r1), float(r2), float(rw)),
                  f"{n} points: row {q} differs from the given row")
    for kind, q, r1, r2, rw in FIRST_MEMBERS.get(n, []):
        check((c1[q], c2[q], w[q]) == (float(r1), float(r2), float(rw)),
              f"{n} points: orbit row {q} differs from the given row")
    # c2 of every member against l1 / (l0 + l1) formed from the stored c1 values of its orbit
    # (every barycentric coordinate of an orbit is the c1 of one of its members).
    stored_c1 = {}
    for q, (o, m) in enumerate(bary):
        stored_c1.setdefault(o, {})[m] = Fraction(c1[q])
    for q, (o, m) in enumerate(bary):
        kind = orbits[o][0]
        if kind == "c":
            continue
        s1 = stored_c1[o]
        if kind == "p":
            a, b = s1[0], s1[1]
            lam = members("p", (a, b))[m]
        elif kind == "s":
            u, v, ww = s1[1], s1[0], s1[2]
            lam = members("s", (u, v, ww))[m]
        else:
            lam = members("r", (s1[1], s1[2], s1[0]))[m]
        check(lam[2] == Fraction(c1[q]), f"{n} points: member order at q={q}")
        check(abs(lam[1] / (lam[0] + lam[1]) - Fraction(c2[q])) < Fraction(22, 10**15),
              f"{n} points: c2 at q={q} is not l1 / (l0 + l1)")
        if kind == "p" and m == 1:
            check(c2[q] == 0.5, f"{n} points: middle pair member at q={q} has c2 != 1/2")


def verify_recovered(n, exact):
    """The recovered rule itself (60 digits): exact to its degree, not one degree higher, and
    matching every value given for it to within a unit of the 15th decimal."""
    partial = PARTIAL[n]
    notes = []
    pi = si = 0
    for kind, x in exact:
        if kind == "p":
            b = 1 - 2 * x[0]
            given = Fraction(Decimal(partial["pair_b"][pi]))
            pi += 1
            check(abs(dec(b) - dec(given)) <= Q15, f"{n} points: pair orbit b {given}")
            if round15(b) != given:
                notes.append(f"{n} points: given b = {text15(given)}, the solution rounds to "
                             f"{text15(round15(b))} (b = {mp.nstr(b, 20)})")
        elif kind == "s":
            given = Fraction(Decimal(partial["six_u"][si]))
            si += 1
            check(round15(x[0]) == given, f"{n} points: six-point orbit u {given}")
    rows = []
    kinds = [k for k, _ in exact]
    for o, m in storage_layout(kinds).values():
        kind, x = exact[o]
        if kind == "c":
            lam = (mp.mpf(1) / 3,) * 3
        elif kind == "p":
            lam = members("p", (x[0], 1 - 2 * x[0]))[m]
        else:
            lam = members("s", (x[0], x[1], 1 - x[0] - x[1]))[m]
        rows.append((lam, x[-1]))
    for rn, q, r1, r2, rw in ROWS:
        if rn == n:
            lam, w = rows[q]
            for got, want in ((lam[2], r1), (lam[1] / (lam[0] + lam[1]), r2), (w, rw)):
                check(abs(dec(got) - Decimal(want)) <= Q15, f"{n} points: row {q} value {want}")
    deg = TRI_DEGREE[n]
    for d in (deg, deg + 1):
        worst = mp.mpf(0)
        for a in range(d + 1):
            b = d - a
            got = sum(w * lam[2]**a * lam[1]**b for lam, w in rows)
            exact_int = mp.factorial(a) * mp.factorial(b) / mp.factorial(a + b + 2)
            worst = max(worst, abs(got - exact_int) / exact_int)
        if d == deg:
            check(worst < mp.mpf(10) ** (-DPS + 10), f"{n} points: recovered rule not exact")
        else:
            check(worst > mp.mpf("1e-8"), f"{n} points: recovered rule exact beyond its degree")
    return notes


# ---------------------------------------------------------------------------------------------
# Rules and rendering
# ---------------------------------------------------------------------------------------------


def tri_rule(n):
    notes = []
    if n in PARTIAL:
        exact = recover(n)
        notes += verify_recovered(n, exact)
        orbits = published_orbits(n, exact)
    else:
        orbits = given_orbits(n)
    pts, bary, more = assemble(n, orbits)
    notes += more
    # Given rows are stored as given; they may differ from the values formed from the orbit in
    # the last decimal.
    for rn, q, *given in ROWS:
        if rn == n:
            given = tuple(Fraction(Decimal(x)) for x in given)
            for name, got, want in zip(("c1", "c2", "w"), pts[q], given):
                check(abs(got - want) <= Fraction(1, 10**15), f"{n} points: row {q} {name}")
                if got != want:
                    notes.append(f"{n} points: row {q} holds {name} = {text15(want)} as given; "
                                 f"formed from its orbit it would be {text15(got)}")
            pts[q] = given
    # The smallest coordinate of the rule is given too; the points whose c1 it is hold it.
    smallest = Fraction(Decimal(MIN_BARY[n]))
    low = min(p[0] for p in pts)
    check(abs(low - smallest) <= Fraction(1, 10**15), f"{n} points: smallest coordinate")
    if low != smallest:
        notes.append(f"{n} points: the smallest coordinate is held as {MIN_BARY[n]} as given; "
                     f"formed from its orbit it would be {text15(low)}")
        pts = [(smallest, c2, w) if c1 == low else (c1, c2, w) for c1, c2, w in pts]
    c1 = [float(p[0]) for p in pts]
    c2 = [float(p[1]) for p in pts]
    w = [float(p[2]) for p in pts]
    om1, inv1, t1, dt1 = derived(c1)
    om2, _, t2, dt2 = derived(c2)
    rule = dict(n=n, powers=TRI_POWERS[n], degree=TRI_DEGREE[n], c1=c1, c2=c2, w=w,
                one_minus_c1=om1, one_minus_c2=om2, t1=t1, dt1=dt1, t2=t2, dt2=dt2, inv1=inv1,
                text=dict(c1=[text15(p[0]) for p in pts], c2=[text15(p[1]) for p in pts],
                          w=[text15(p[2]) for p in pts]),
                orbits=[(k, len(members(k, lam))) for k, lam, _, _ in orbits])
    verify_tri(rule, orbits, bary)
    return rule, notes


def rules():
    """All edge and triangle rules, checked; plus notes on given values that differ in the last
    decimal from the recovered solution."""
    notes = []
    edges = {p: edge_rule(p, notes) for p in range(2, 11)}
    tris = {}
    for n in TRI_DEGREE:
        tris[n], nn = tri_rule(n)
        notes += nn
    return edges, tris, notes


def fmt_array(name, values, per_line=4):
    lines = [f"  static constexpr std::array<double, {len(values)}> {name}{{"]
    for i in range(0, len(values), per_line):
        lines.append("      " + ", ".join(values[i:i + per_line]) + ",")
    lines[-1] = lines[-1][:-1]
    lines.append("  };")
    return lines


HEAD = ("// Generated by tools/gen_face_rules.py; do not edit. Rerun the script to change it.\n"
        "// Included by {} inside namespace tvx.\n")


def render_edge(edges):
    out = [HEAD.format("base/edge_rules.hpp")]
    for p, r in edges.items():
        out.append(f"// {r['n']} points, exact to degree {r['degree']}")
        out.append(f"template <>\nstruct EdgeRule<{p}> {{")
        out.append(f"  static constexpr int power = {p};")
        out.append(f"  static constexpr int n = {r['n']};")
        out.append(f"  static constexpr int degree = {r['degree']};")
        out += fmt_array("nodes", r["node_text"])
        out += fmt_array("complements", [repr(x) for x in r["complements"]])
        out += fmt_array("ratios", [repr(x) for x in r["ratios"]])
        out += fmt_array("ratio_derivs", [repr(x) for x in r["ratio_derivs"]])
        out += fmt_array("weights", r["weight_text"])
        out.append("};\n")
    return "\n".join(out)


def render_tri(tris):
    out = [HEAD.format("base/tri_rules.hpp")]
    for n, r in tris.items():
        kinds = {}
        for k, _ in r["orbits"]:
            kinds[k] = kinds.get(k, 0) + 1
        names = {"c": "centroid", "p": "pair orbits", "s": "six-point orbits",
                 "r": "rotation orbits"}
        orbit_text = ", ".join("centroid" if k == "c" else
                               f"{v} {names[k] if v > 1 else names[k][:-1]}"
                               for k, v in kinds.items())
        powers = " and ".join(str(p) for p in r["powers"])
        out.append(f"// {n} points, exact to degree {r['degree']} ({orbit_text}); "
                   f"face power{'s' if len(r['powers']) > 1 else ''} {powers}")
        out.append(f"template <>\nstruct TriTable<{n}> {{")
        out.append(f"  static constexpr int n = {n};")
        out.append(f"  static constexpr int degree = {r['degree']};")
        out += fmt_array("c1", r["text"]["c1"])
        out += fmt_array("c2", r["text"]["c2"])
        out += fmt_array("w", r["text"]["w"])
        for name in ("one_minus_c1", "one_minus_c2", "inv1", "t1", "dt1", "t2", "dt2"):
            out += fmt_array(name, [repr(x) for x in r[name]])
        out.append("};\n")
    return "\n".join(out)


def render(edges, tris):
    """Header path -> text."""
    return {EDGE_HEADER: render_edge(edges), TRI_HEADER: render_tri(tris)}


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="compare with the committed headers")
    args = ap.parse_args(argv)
    edges, tris, notes = rules()
    texts = render(edges, tris)
    for note in notes:
        print("note:", note)
    stale = []
    for path, text in texts.items():
        if args.check:
            if not path.exists() or path.read_text() != text:
                stale.append(path)
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
            print("wrote", path.relative_to(ROOT))
    if stale:
        print("out of date:", ", ".join(str(p.relative_to(ROOT)) for p in stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

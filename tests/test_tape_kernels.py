"""Tape kernels: bit for bit against a Python reference that keeps the kernels' operation order,
derivative rows against finite differences, edge values, integer powers."""
import math

import pytest

import tolvexan
import tolvexan_testing as tt
from exact import fma, hex_bits

Tape = tt.arena.Tape
Failure = tt.Failure


# ---- reference evaluation (rows are lists of floats) ----

def fused_into(y, a, b):
    """y[k] := a[k] * b[k] + y[k], fused except the last element of an odd length."""
    n = len(y)
    for k in range(n):
        if n % 2 == 1 and k == n - 1:
            p = a[k] * b[k]
            y[k] = p + y[k]
        else:
            y[k] = fma(a[k], b[k], y[k])


def recip(s):
    s[0] = [1.0 / v for v in s[0]]
    for r in range(1, len(s)):
        s[r] = [-((v * v) * d) for v, d in zip(s[0], s[r])]


def square(s):
    for r in range(1, len(s)):
        s[r] = [(v + v) * d for v, d in zip(s[0], s[r])]
    s[0] = [v * v for v in s[0]]


def mul_assign(s, o):
    for r in range(1, len(s)):
        s[r] = [d * o0 for d, o0 in zip(s[r], o[0])]
        fused_into(s[r], o[r], s[0])
    s[0] = [v * o0 for v, o0 in zip(s[0], o[0])]


def powi(s, n):
    while True:
        if n < 2:
            if n >= 0:
                break
            recip(s)
            n = -n
            continue
        if n % 2 == 1:
            copy = [row[:] for row in s]
            powi(s, n - 1)
            mul_assign(s, copy)
            return
        square(s)
        n //= 2
    if n == 0:
        s[0] = [1.0] * len(s[0])
        for r in range(1, len(s)):
            s[r] = [0.0] * len(s[r])


def pow_exponent(c):
    if c != c:
        return 0
    t = math.trunc(c + math.copysign(0.49999999999999994, c)) if math.isfinite(c) else c
    return int(max(-2 ** 31, min(2 ** 31 - 1, t)))


def scaled(f, fp):
    """Library kernel with out_r = f'(a_0, out_0) * a_r."""
    def k(a):
        v = [f(x) for x in a[0]]
        return [v] + [[fp(x, y) * d for x, y, d in zip(a[0], v, ar)] for ar in a[1:]]
    return k


def divided(f, den):
    def k(a):
        return [[f(x) for x in a[0]]] + [[d / den(x) for x, d in zip(a[0], ar)] for ar in a[1:]]
    return k


def k_mul(a, b):
    out = [None] * len(a)
    for r in range(1, len(a)):
        out[r] = [ar * b0 for ar, b0 in zip(a[r], b[0])]
        fused_into(out[r], b[r], a[0])
    out[0] = [x * y for x, y in zip(a[0], b[0])]
    return out


def k_div(a, b):
    out = [row[:] for row in b]
    recip(out)
    mul_assign(out, a)
    return out


def k_atan2(a, b):
    out = [[math.atan2(y, x) for x, y in zip(a[0], b[0])]]
    for r in range(1, len(a)):
        row = []
        for x, y, ar, br in zip(a[0], b[0], a[r], b[r]):
            t = y / x
            row.append((br / x - (y * ar) / (x * x)) / (t * t + 1.0))
        out.append(row)
    return out


def k_pow(c, a):
    out = [row[:] for row in a]
    powi(out, pow_exponent(c))
    return out


def elementwise(f):
    return lambda *ops: [[f(*vals) for vals in zip(*rows)] for rows in zip(*ops)]


def value_rows(f, g):
    return lambda a: [[f(x) for x in a[0]]] + [[g(d) for d in ar] for ar in a[1:]]


REF = {
    "op_add": elementwise(lambda p, q: p + q),
    "op_sub": elementwise(lambda p, q: p - q),
    "op_mul": k_mul,
    "op_div": k_div,
    "op_atan2": k_atan2,
    "op_inv": lambda a: (lambda s: (recip(s), s)[1])([row[:] for row in a]),
    "op_neg": elementwise(lambda p: -p),
    "op_sqrt": lambda a: (lambda v: [v] + [[(d / y) * 0.5 for d, y in zip(ar, v)] for ar in a[1:]])(
        [math.sqrt(x) for x in a[0]]),
    "op_sin": scaled(math.sin, lambda x, y: math.cos(x)),
    "op_cos": scaled(math.cos, lambda x, y: -math.sin(x)),
    "op_tan": scaled(math.tan, lambda x, t: t * t + 1.0),
    "op_asin": divided(math.asin, lambda x: math.sqrt(1.0 - x * x)),
    "op_acos": lambda a: [[math.acos(x) for x in a[0]]] + [
        [(-d) / math.sqrt(1.0 - x * x) for x, d in zip(a[0], ar)] for ar in a[1:]],
    "op_atan": divided(math.atan, lambda x: x * x + 1.0),
    "op_sinh": scaled(math.sinh, lambda x, y: math.cosh(x)),
    "op_cosh": scaled(math.cosh, lambda x, y: math.sinh(x)),
    "op_tanh": scaled(math.tanh, lambda x, t: 1.0 - t * t),
    "op_asinh": divided(lambda x: math.copysign(math.log(abs(x) + math.sqrt(x * x + 1.0)), x),
                        lambda x: math.sqrt(x * x + 1.0)),
    "op_acosh": divided(lambda x: math.nan if x < 1.0 else math.log(x + math.sqrt(x * x - 1.0)),
                        lambda x: math.sqrt(x * x - 1.0)),
    "op_atanh": divided(lambda x: math.log1p((x * 2.0) / (1.0 - x)) * 0.5, lambda x: 1.0 - x * x),
    "op_exp": scaled(math.exp, lambda x, e: e),
    "op_ln": divided(math.log, lambda x: x),
    "op_log": divided(math.log10, lambda x: 2.302585092994046 * x),
    "op_mul_f64": lambda c, a: elementwise(lambda p: c * p)(a),
    "op_add_f64": lambda c, a: value_rows(lambda x: c + x, lambda d: d)(a),
    "op_sub_f64": lambda c, a: value_rows(lambda x: x - c, lambda d: d)(a),
    "op_rev_sub_f64": lambda c, a: value_rows(lambda x: c - x, lambda d: -d)(a),
    "op_pow": k_pow,
}


def reference_run(tape, xs, ys, zs, typ):
    """Evaluates the recorded entries of `tape` with the reference kernels above."""
    n = len(xs)
    nodes = []
    for i, op in enumerate(tape.ops()):
        if op[0] == "Leaf":
            if i < 3:
                pts = (xs, ys, zs)[i]
                seed = 0 if typ == 1 else i + 1
                nodes.append([list(pts)] + [[1.0 if r == seed else 0.0] * n for r in range(1, typ)])
            else:
                t, ln, data = tape.node(i)
                v = data[0] if t * ln else 0.0
                nodes.append([[v] * n] + [[0.0] * n for _ in range(1, typ)])
        elif op[0] == "Binary":
            nodes.append(REF[op[1]](nodes[op[2]], nodes[op[3]]))
        elif op[0] == "Unary":
            nodes.append(REF[op[1]](nodes[op[2]]))
        else:
            nodes.append(REF[op[1]](op[3], nodes[op[2]]))
    return nodes


def native_run(tape, xs, ys, zs, typ):
    t = tape.clone()
    t.evaluate(xs, ys, zs, typ)
    out = []
    for typ_, n, data in t.nodes():
        assert (typ_, n) == (typ, len(xs))
        out.append([data[r * n:(r + 1) * n] for r in range(typ)])
    return out


# ---- one tape per kernel, operands with general derivative rows ----

def operands(a, scale, offset):
    """u = scale * (x * y + z) + offset and w = (y * z - x) * 0.75 + 2.5 (never 0)."""
    xy = a.mul(0, 1)
    u = a.add_f64(a.mul_f64(a.add(xy, 2), scale), offset)
    w = a.add_f64(a.mul_f64(a.sub(a.mul(1, 2), 0), 0.75), 2.5)
    return u, w


# (method, scale, offset, extra): scale/offset put u inside the kernel's domain
UNARY = [("inv", 1, 0.5), ("neg", 1, -0.5), ("sqrt", 1, 0.3), ("sin", 1.3, -0.4),
         ("cos", 1.3, -0.4),
         ("tan", 0.6, -0.5), ("asin", 0.4, -0.3), ("acos", 0.4, -0.3), ("atan", 2, -1.5),
         ("sinh", 1.5, -1), ("cosh", 1.5, -1), ("tanh", 1.5, -1), ("asinh", 2, -1.7),
         ("acosh", 1, 1.2), ("atanh", 0.4, -0.3), ("exp", 1.5, -1), ("ln", 1, 0.3),
         ("log", 1, 0.3)]
BINARY = ["add", "sub", "mul", "div", "atan2"]
WITH_CST = [("add_f64", 1.25), ("sub_f64", 1.25), ("mul_f64", -0.3), ("div_f64", 3.0),
            ("rev_add_f64", 1.25), ("rev_sub_f64", 1.25), ("rev_mul_f64", -0.3),
            ("rev_div_f64", 3.0)] + [("pow", c) for c in
                                     (-3, -2, -1, -0.5, 0, 0.4, 1, 2, 2.5, 3, 5, 6, 7, 13, -7)]


def kernel_tapes():
    cases = []
    for name, scale, offset in UNARY:
        a = tolvexan.Arena()
        [a.new_var() for _ in range(3)]
        u, _ = operands(a, scale, offset)
        getattr(a, name)(u)
        cases.append((name, a))
    for name in BINARY:
        a = tolvexan.Arena()
        [a.new_var() for _ in range(3)]
        u, w = operands(a, 1, 0.5)
        getattr(a, name)(u, w)
        getattr(a, name)(w, u)
        cases.append((name, a))
    for name, c in WITH_CST:
        a = tolvexan.Arena()
        [a.new_var() for _ in range(3)]
        u, _ = operands(a, 1, 0.5)
        if name.startswith("rev_"):
            getattr(a, name)(c, u)
        else:
            getattr(a, name)(u, c)
        cases.append((f"{name}({c})", a))
    return cases


POINTS = {
    1: ([0.3], [0.7], [0.1]),
    5: ([0.1, 0.25, 0.5, 0.8, 0.95], [0.9, 0.6, 0.35, 0.2, 0.05], [0.15, 0.4, 0.55, 0.7, 0.85]),
    6: ([0.1, 0.25, 0.5, 0.8, 0.95, 0.33], [0.9, 0.6, 0.35, 0.2, 0.05, 0.5],
        [0.15, 0.4, 0.55, 0.7, 0.85, 0.61]),
}


@pytest.mark.parametrize("name,arena", kernel_tapes(), ids=[c[0] for c in kernel_tapes()])
def test_kernels_bit_for_bit(name, arena):
    tape = Tape(arena)
    for n, (xs, ys, zs) in POINTS.items():
        for typ in (1, 4):
            assert hex_bits(native_run(tape, xs, ys, zs, typ)) == \
                hex_bits(reference_run(tape, xs, ys, zs, typ)), (n, typ)


@pytest.mark.parametrize("name,arena", kernel_tapes(), ids=[c[0] for c in kernel_tapes()])
def test_derivative_rows_match_finite_differences(name, arena):
    tape = Tape(arena)
    xs, ys, zs = POINTS[5]
    last = len(tape) - 1
    rows = native_run(tape, xs, ys, zs, 4)[last]
    h = 1e-6
    for r, shift in enumerate(((h, 0, 0), (0, h, 0), (0, 0, h)), start=1):
        def at(sign):
            p = [[v + sign * d for v in c] for c, d in zip((xs, ys, zs), shift)]
            return native_run(tape, *p, 1)[last][0]
        hi, lo = at(1), at(-1)
        for q in range(len(xs)):
            fd = (hi[q] - lo[q]) / (2 * h)
            assert rows[r][q] == pytest.approx(fd, rel=1e-6, abs=1e-7), (r, q)


# ---- edge values of the kernels ----

def evaluate_last(build, xs, typ=1, ys=None, zs=None):
    a = tolvexan.Arena()
    [a.new_var() for _ in range(3)]
    out = build(a)
    t = Tape(a)
    ys = ys or [0.0] * len(xs)
    zs = zs or [0.0] * len(xs)
    t.evaluate(xs, ys, zs, typ)
    typ_, n, data = t.node(out)
    return [data[r * n:(r + 1) * n] for r in range(typ_)]


INF, NAN = math.inf, math.nan

EDGE_VALUES = [
    # (description, builder, x values, typ, expected rows)
    ("div is 3 times the reciprocal of 10",
     lambda a: a.div(a.new_cst(3.0), a.new_cst(10.0)), [0.0], 1, [[0.30000000000000004]]),
    ("div_f64 multiplies by the stored 0.1",
     lambda a: a.div_f64(a.new_cst(3.0), 10.0), [0.0], 1, [[0.30000000000000004]]),
    ("rev_div_f64", lambda a: a.rev_div_f64(3.0, a.new_cst(10.0)), [0.0], 1, [[3.0 * 0.1]]),
    ("neg flips the sign of zeros", lambda a: a.neg(0), [0.0, -0.0], 1, [[-0.0, 0.0]]),
    ("acosh below 1", lambda a: a.acosh(0), [0.5], 4, [[NAN], [NAN], [NAN], [NAN]]),
    ("acosh at 1", lambda a: a.acosh(0), [1.0], 4, [[0.0], [INF], [NAN], [NAN]]),
    ("acosh at -2", lambda a: a.acosh(0), [-2.0], 4,
     [[NAN], [1.0 / math.sqrt(3.0)], [0.0], [0.0]]),
    ("asinh at -0.0", lambda a: a.asinh(0), [-0.0], 1, [[-0.0]]),
    ("log and ln of 0", lambda a: a.add(a.log(0), a.ln(0)), [0.0], 1, [[-INF]]),
    ("sqrt of a negative value", lambda a: a.sqrt(0), [-1.0], 1, [[NAN]]),
    ("sqrt at 0", lambda a: a.sqrt(0), [0.0], 4, [[0.0], [INF], [NAN], [NAN]]),
    ("inv at -0.0", lambda a: a.inv(0), [-0.0], 4, [[-INF], [-INF], [NAN], [NAN]]),
    ("atan2 at x = 0, y = 1", lambda a: a.atan2(0, a.new_cst(1.0)), [0.0], 4,
     [[math.pi / 2], [NAN], [NAN], [NAN]]),
    ("sin with x seeded", lambda a: a.sin(0), [0.7], 4,
     [[math.sin(0.7)], [math.cos(0.7)], [0.0], [0.0]]),
    ("add_f64 on a constant", lambda a: a.add_f64(a.new_cst(2.0), 1.5), [0.3], 4,
     [[3.5], [0.0], [0.0], [0.0]]),
    ("rev_sub_f64 flips the seed row", lambda a: a.rev_sub_f64(1.0, 0), [0.25], 4,
     [[0.75], [-1.0], [-0.0], [-0.0]]),
    ("pow 0 of NaN", lambda a: a.pow(0, 0.0), [NAN], 4, [[1.0], [0.0], [0.0], [0.0]]),
    ("pow with NaN exponent", lambda a: a.pow(0, NAN), [3.0], 1, [[1.0]]),
    ("pow 2 builds x^2 and 2x", lambda a: a.pow(0, 2.0), [3.0], 4, [[9.0], [6.0], [0.0], [0.0]]),
    ("pow -2 is the square of the reciprocal", lambda a: a.pow(0, -2.0), [3.0], 2,
     [[(1 / 3) * (1 / 3)], [((1 / 3) + (1 / 3)) * -((1 / 3) * (1 / 3))]]),
]


@pytest.mark.parametrize("desc,build,xs,typ,expected", EDGE_VALUES, ids=[e[0] for e in EDGE_VALUES])
def test_edge_values(desc, build, xs, typ, expected):
    got = evaluate_last(build, xs, typ)
    assert [[hex_bits(v) for v in row] for row in got] == \
        [[hex_bits(v) for v in row] for row in expected]


def test_atan2_quadrants_and_asinh_symmetry():
    def angle(x, y):
        return evaluate_last(lambda a: a.atan2(0, 1), [x], 1, [y])[0][0]

    assert angle(1.0, 0.0) == 0.0 and angle(-1.0, 0.0) == math.pi
    assert angle(0.0, -1.0) == -math.pi / 2 and angle(1.0, 1.0) == math.atan2(1.0, 1.0)
    vals = evaluate_last(lambda a: a.asinh(0), [1.0, -1.0])[0]
    assert vals[1] == -vals[0]


def test_pow_exponent_rounding():
    cases = [(2.5, 3), (-2.5, -3), (0.49999999999999994, 0), (0.5, 1), (-0.5, -1), (NAN, 0),
             (1e10, 2 ** 31 - 1), (INF, 2 ** 31 - 1), (-1e10, -2 ** 31), (-INF, -2 ** 31),
             (-2147483647.5, -2 ** 31), (-2147483647.49, -2147483647), (1.49999, 1)]
    for c, n in cases:
        assert tt.arena.pow_exponent(c) == n, c
        assert pow_exponent(c) == n, c


def test_pow_of_most_negative_exponent_terminates():
    for cst in (-2147483648.0, -1e300, -INF):
        got = evaluate_last(lambda a: a.pow(0, cst), [1.0, 2.0, 0.5, -1.0], 2)
        assert got[0] == [1.0, 0.0, INF, 1.0]


def test_integer_power_orders():
    # x^6 = (x^2)^2 * x^2, x^5 = (x^2)^2 * x, x^-3 = (1/x)^2 * (1/x): bit for bit on values and
    # derivative rows, at odd and even point counts (the fused rows leave an odd last point unfused)
    for n in (5, 6):
        xs = [1.1 + 0.37 * k for k in range(n)]
        for c in (6, 5, -3, 7, 12, -11):
            got = evaluate_last(lambda a: a.pow(a.mul(0, 0), c), xs, 2)
            x = [xs, [1.0] * n]
            ref = k_pow(c, k_mul(x, x))
            assert hex_bits(got) == hex_bits(ref), (n, c)
    # the odd count matters: find a point where fusing the derivative row of mul(x^2, sin x)
    # changes the result, then put it last in an odd batch (unfused) and inside one (fused)
    def rows(x, fused):
        first = (x + x) * math.sin(x)
        return fma(math.cos(x), x * x, first) if fused else math.cos(x) * (x * x) + first
    x = next(v for v in (1.1 + 0.013 * k for k in range(1000)) if rows(v, True) != rows(v, False))

    def build(a):
        return a.mul(a.mul(0, 0), a.sin(0))

    assert evaluate_last(build, [0.5, 0.9, x], 2)[1][2] == rows(x, False)
    assert evaluate_last(build, [0.5, x, 0.9], 2)[1][1] == rows(x, True)
    assert evaluate_last(build, [x, 0.9], 2)[1][0] == rows(x, True)

"""Pure-Python references, bit for bit, of the lane arithmetic and the Bernstein sequences.

A `dual` is a pair of lists (values, derivatives). Every multiply-add is fused except at the last
point of an odd length, as in the native routines.
"""
from exact import fma


def fused_at(n, k):
    return n % 2 == 0 or k < n - 1


def dual_mul(a, b):
    (v, d), (bv, bd) = a, b
    n = len(v)
    nd = [fma(v[k], bd[k], d[k] * bv[k]) if fused_at(n, k) else (v[k] * bd[k]) + (d[k] * bv[k])
          for k in range(n)]
    return [v[k] * bv[k] for k in range(n)], nd


def dual_recip(a):
    v, d = a
    r = [1.0 / x for x in v]
    return r, [-((r[k] * r[k]) * d[k]) for k in range(len(v))]


def dual_powi(a, n):
    if n < 0:
        a, n = dual_recip(a), -n
    v, d = a
    while True:
        if n == 0:
            return [1.0] * len(v), [0.0] * len(v)
        if n == 1:
            return v, d
        if n % 2 == 1:
            return dual_mul(dual_powi((v, d), n - 1), (v, d))
        d = [d[k] * (v[k] + v[k]) for k in range(len(v))]
        v = [x * x for x in v]
        n //= 2


def seq_terms(points, p):
    """[(pos, values, derivs)] of the Bernstein sequence of degree p over points."""
    c = (list(points), [1.0] * len(points))
    m = ([1.0 - x for x in points], [-1.0] * len(points))
    t = dual_mul(c, dual_recip(m))
    term = dual_powi(m, p)
    out = []
    for k in range(p + 1):
        out.append((0 if k == 0 else (1 if k >= p else -1), term[0], term[1]))
        term = dual_mul(term, t)
        s = float(p - k) / (float(k) + 1.0)
        term = ([x * s for x in term[0]], [x * s for x in term[1]])
    return out

"""Plain-Python sweep-hull Delaunay triangulation, step for step as the native one.

Orientation signs come from exact rationals; everything else is float arithmetic, which in
Python is separately rounded IEEE double arithmetic, as in the native code. Legalisation recurses
(the inputs of the tests are small). Equal insertion keys are ordered by point index.
"""
import math
from fractions import Fraction

EMPTY = 2 ** 64 - 1
EPS = 2.0 ** -51


class Failure(Exception):
    pass


def orient_sign(a, b, c):
    if not all(math.isfinite(v) for v in (*a, *b, *c)):
        # the native predicate's plain first stage decides non-finite input
        acx, bcx, acy, bcy = a[0] - c[0], b[0] - c[0], a[1] - c[1], b[1] - c[1]
        v = acx * bcy - acy * bcx
        return math.nan if math.isnan(v) else (v > 0) - (v < 0)
    F = Fraction
    v = (F(a[0]) - F(c[0])) * (F(b[1]) - F(c[1])) - (F(a[1]) - F(c[1])) * (F(b[0]) - F(c[0]))
    return (v > 0) - (v < 0)


def _next(h):
    return h - 2 if h % 3 == 2 else h + 1


def _prev(h):
    return h + 2 if h % 3 == 0 else h - 1


def _circum(a, b, p):
    dx, dy = b[0] - a[0], b[1] - a[1]
    ex, ey = p[0] - a[0], p[1] - a[1]
    bl = dx * dx + dy * dy
    cl = ex * ex + ey * ey
    try:
        d = 0.5 / (dx * ey - dy * ex)
    except ZeroDivisionError:
        d = math.inf
    return (ey * bl - dy * cl) * d, (dx * cl - ex * bl) * d


def triangulate(P):
    P = [(float(x), float(y)) for x, y in P]
    n = len(P)
    inf = math.inf
    mnx = mny = inf
    mxx = mxy = -inf
    for x, y in P:
        mnx = x if x < mnx else mnx
        mny = y if y < mny else mny
        mxx = x if x > mxx else mxx
        mxy = y if y > mxy else mxy
    c = ((mnx + mxx) * 0.5, (mny + mxy) * 0.5)

    def nearest(f):
        best, bd = None, inf
        for i, (x, y) in enumerate(P):
            d = (f[0] - x) * (f[0] - x) + (f[1] - y) * (f[1] - y)
            if d > 0 and d < bd:
                best, bd = i, d
        return best

    i0 = nearest(c)
    if i0 is None:
        return []
    i1 = nearest(P[i0])
    if i1 is None:
        return []
    i2, br = None, inf
    for i in range(n):
        if i in (i0, i1):
            continue
        X, Y = _circum(P[i0], P[i1], P[i])
        r = X * X + Y * Y
        if r < br:
            i2, br = i, r
    if i2 is None:
        return []
    if orient_sign(P[i0], P[i1], P[i2]) > 0:
        i1, i2 = i2, i1

    tri, half = [], []

    def push(a0, a1, a2, a, b, cc):
        t = len(tri)
        tri.extend((a0, a1, a2))
        half.extend((a, b, cc))
        for k, h in enumerate((a, b, cc)):
            if h != EMPTY:
                half[h] = t + k
        return t

    push(i0, i1, i2, EMPTY, EMPTY, EMPTY)
    X, Y = _circum(P[i0], P[i1], P[i2])
    cen = (P[i0][0] + X, P[i0][1] + Y)
    keys = []
    for i, (x, y) in enumerate(P):
        k = (cen[0] - x) * (cen[0] - x) + (cen[1] - y) * (cen[1] - y)
        if math.isnan(k):
            raise Failure("called `Option::unwrap()` on a `None` value")
        keys.append((k, i))
    keys.sort()
    H = int(math.sqrt(n))
    prev, nxt, htri = [0] * n, [0] * n, [0] * n
    hsh = [EMPTY] * H
    nxt[i0], nxt[i1], nxt[i2] = i1, i2, i0
    prev[i0], prev[i1], prev[i2] = i2, i0, i1
    htri[i0], htri[i1], htri[i2] = 0, 1, 2
    state = {"start": i0}

    def bucket(p):
        dx, dy = p[0] - cen[0], p[1] - cen[1]
        s = abs(dx) + abs(dy)
        q = dx / s if s != 0 else math.nan
        al = (3 - q) / 4 if dy > 0 else (1 + q) / 4
        f = math.floor(H * al) if math.isfinite(H * al) else (H * al)
        if not (f > 0):
            k = 0
        elif f >= 2.0 ** 64:
            k = EMPTY
        else:
            k = int(f)
        return k % H

    def file(v):
        hsh[bucket(P[v])] = v

    file(i0)
    file(i1)
    file(i2)

    def legalize(a):
        while True:
            b = half[a]
            ar = _prev(a)
            if b == EMPTY:
                return ar
            al, bl = _next(a), _prev(b)
            p0, pr, pl, p1 = tri[ar], tri[a], tri[al], tri[bl]
            dx, dy = P[p0][0] - P[p1][0], P[p0][1] - P[p1][1]
            ex, ey = P[pr][0] - P[p1][0], P[pr][1] - P[p1][1]
            fx, fy = P[pl][0] - P[p1][0], P[pl][1] - P[p1][1]
            ap = dx * dx + dy * dy
            bp = ex * ex + ey * ey
            cp = fx * fx + fy * fy
            v = (dx * (ey * cp - fy * bp) - dy * (ex * cp - fx * bp)) + ap * (ex * fy - ey * fx)
            if not (v < 0):
                return ar
            tri[a] = p1
            tri[b] = p0
            hbl, har = half[bl], half[ar]
            if hbl == EMPTY:
                v_ = state["start"]
                while True:
                    if htri[v_] == bl:
                        htri[v_] = a
                        break
                    v_ = prev[v_]
                    if v_ == state["start"]:
                        break
            half[a] = hbl
            half[b] = har
            half[ar] = bl
            if hbl != EMPTY:
                half[hbl] = a
            if har != EMPTY:
                half[har] = b
            half[bl] = ar
            brr = _next(b)
            legalize(a)
            a = brr

    for k, (_, i) in enumerate(keys):
        p = P[i]
        if k > 0:
            q = P[keys[k - 1][1]]
            if abs(p[0] - q[0]) <= EPS and abs(p[1] - q[1]) <= EPS:
                continue
        if i in (i0, i1, i2):
            continue
        b0 = bucket(p)
        s = EMPTY
        for j in range(H):
            s = hsh[(b0 + j) % H]
            if s != EMPTY and nxt[s] != EMPTY:
                break
        e = prev[s]
        e0 = e
        skip = False
        while orient_sign(p, P[e], P[nxt[e]]) <= 0:
            e = nxt[e]
            if e == e0:
                skip = True
                break
        if skip:
            continue
        walk_back = e == e0
        t = push(e, i, nxt[e], EMPTY, EMPTY, htri[e])
        htri[i] = legalize(t + 2)
        htri[e] = t
        m = nxt[e]
        while True:
            q = nxt[m]
            if orient_sign(p, P[m], P[q]) <= 0:
                break
            t = push(m, i, q, htri[i], EMPTY, htri[m])
            htri[i] = legalize(t + 2)
            nxt[m] = EMPTY
            m = q
        if walk_back:
            while True:
                q = prev[e]
                if orient_sign(p, P[q], P[e]) <= 0:
                    break
                t = push(q, i, e, EMPTY, htri[e], htri[q])
                legalize(t + 2)
                htri[q] = t
                nxt[e] = EMPTY
                e = q
        prev[i] = e
        nxt[i] = m
        prev[m] = i
        nxt[e] = i
        state["start"] = e
        file(i)
        file(e)

    out = []
    for k in range(0, len(tri), 3):
        s, m, g = sorted(tri[k:k + 3])  # smallest, middle, greatest point index
        (sx, sy), (mx, my), (gx, gy) = P[s], P[m], P[g]
        cross = (mx - sx) * (gy - my) - (my - sy) * (gx - mx)
        if abs(cross) > 1e-10:
            out.append((s, m, g))
    return sorted(out)

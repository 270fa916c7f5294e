"""An independent reference of a cell system: the shape functions of a cell of power p built in
physical coordinates from barycentric coordinates (no cell map, no rule of the library), their
integrals by a collapsed Gauss rule of high order, and the four blocks and two loads placed by
local index.

H1 function: the Bernstein polynomial B_e = p!/(e0! e1! e2! e3!) l0^e0 l1^e1 l2^e2 l3^e3, in the
order of increasing (e3, e2, e1). Nedelec functions: three per Bernstein polynomial B of degree
p-1, psi = s B grad(l_j), curl psi = s grad(B) x grad(l_j), with j running over the polynomial's
support without its lowest vertex, then over the other vertices, both ascending, and the sign s
from the vector table of the library (`ned_table`, checked on its own elsewhere). Local indices
come from per-entity counters with the start values of the local numbering.
"""
from math import factorial

import numpy as np

EDGES = [(0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)]
FACES = [(0, 1, 2), (0, 1, 3), (0, 2, 3), (1, 2, 3)]


def entity_code(support):
    support = tuple(sorted(support))
    if len(support) == 1:
        return support[0]
    if len(support) == 2:
        return 4 + EDGES.index(support)
    if len(support) == 3:
        return 10 + FACES.index(support)
    return -1


def exponents(p):
    """(e0, e1, e2, e3) of the Bernstein polynomials of degree p in stream order."""
    return [(p - e1 - e2 - e3, e1, e2, e3)
            for e3 in range(p + 1) for e2 in range(p + 1 - e3) for e1 in range(p + 1 - e3 - e2)]


class Counters:
    def __init__(self, edge_starts, face_starts, interior):
        self.entity = list(edge_starts) + list(face_starts)
        self.interior = interior

    def take(self, code):
        if code < 0:
            self.interior -= 1
            return self.interior + 1
        if code <= 3:
            return code
        self.entity[code - 4] += 1
        return self.entity[code - 4] - 1


def h1_counters(p):
    face = (p - 1) * (p - 2) // 2
    return Counters([4 + e * (p - 1) for e in range(6)], [6 * p - 2 + f * face for f in range(4)],
                    -1)


def ned_counters(p):
    return Counters([2 * p * p + 2 + e * p for e in range(6)],
                    [2 * p * p + 6 * p + 2 + f * (p * p - 2 * p) for f in range(4)],
                    -1 - (p - 1) * (p - 2) * (p - 3) // 6)


def h1_functions(p):
    """[(exponents, local index)] of the H1 functions of power p."""
    c = h1_counters(p)
    return [(e, c.take(entity_code([v for v in range(4) if e[v] > 0]))) for e in exponents(p)]


def ned_functions(p, table):
    """[(exponents of B, j, sign, local index)] of the Nedelec functions of power p."""
    c = ned_counters(p)
    out = []
    for e in exponents(p - 1):
        support = [v for v in range(4) if e[v] > 0]
        code = entity_code(support)
        dirs = support[1:] + [v for v in range(4) if v not in support]
        for t, j in enumerate(dirs):
            sign, vertex, _ = table[code if code >= 0 else 14][t]
            assert vertex == j
            out.append((e, j, sign, c.take(entity_code(set(support) | {j}))))
    return out


def collapsed_rule(n):
    """Points (l0, l1, l2, l3) and weights of a Gauss rule of the reference tetrahedron (volume
    1/6), exact for polynomials of degree 2n - 3 and more."""
    x, w = np.polynomial.legendre.leggauss(n)
    x, w = (x + 1) / 2, w / 2
    u, v, t = np.meshgrid(x, x, x, indexing="ij")
    wu, wv, wt = np.meshgrid(w, w, w, indexing="ij")
    l3 = u
    l2 = (1 - u) * v
    l1 = (1 - u) * (1 - v) * t
    l0 = 1 - l1 - l2 - l3
    weight = wu * wv * wt * (1 - u) ** 2 * (1 - v)
    return np.stack([l0, l1, l2, l3]).reshape(4, -1), weight.reshape(-1)


def bernstein(e, lam):
    """Value of B_e at the points and its derivatives along l0..l3 (4 x points)."""
    p = sum(e)
    coef = factorial(p) / np.prod([factorial(k) for k in e])
    value = coef * np.prod([lam[v] ** e[v] for v in range(4)], axis=0)
    d = np.zeros_like(lam)
    for v in range(4):
        if e[v] > 0:
            rest = np.prod([lam[w] ** (e[w] - (w == v)) for w in range(4)], axis=0)
            d[v] = coef * e[v] * rest
    return value, d


class CellRef:
    """The shape functions of power p on the cell with `corners` at a collapsed Gauss rule."""

    def __init__(self, p, corners, table, order=None):
        self.p = p
        X = np.asarray(corners, dtype=float)
        m = np.vstack([X.T, np.ones(4)])
        self.grad_l = np.linalg.inv(m)[:, :3]  # row v: gradient of l_v
        lam, w = collapsed_rule(order or p + 3)
        self.w = w * abs(np.linalg.det(m))  # |det J| = 6 volume = |det m|
        self.x = X.T @ lam
        self.h1 = h1_functions(p)
        self.ned = ned_functions(p, table)
        self.h1_value, self.h1_grad = [], []
        for e, _ in self.h1:
            v, d = bernstein(e, lam)
            self.h1_value.append(v)
            self.h1_grad.append(self.grad_l.T @ d)
        self.ned_value, self.ned_curl = [], []
        for e, j, s, _ in self.ned:
            v, d = bernstein(e, lam)
            g = self.grad_l.T @ d
            dj = s * self.grad_l[j]
            self.ned_value.append(np.outer(dj, v))
            self.ned_curl.append(np.cross(g.T, dj).T)
        self.h1_value = np.array(self.h1_value)
        self.h1_grad = np.array(self.h1_grad)
        self.ned_value = np.array(self.ned_value)
        self.ned_curl = np.array(self.ned_curl)
        self.n = 3 * sum(1 for f in self.h1 if f[-1] >= 0) + 3 * sum(1 for f in self.ned
                                                                      if f[-1] >= 0)
        self.m = 3 * (len(self.h1) + len(self.ned)) - self.n

    def rows(self, dofs):
        """Rows of the full system (outer rows first, then interior) of functions with these
        local indices, three per function."""
        base = [3 * d if d >= 0 else self.n + 3 * (-d) - 3 for d in dofs]
        return np.array([[b + k for k in range(3)] for b in base]).reshape(-1)

    def system(self, c_ec, c_ecm, mulc, force=(0, 0, 0), moment=np.zeros((3, 3))):
        """The uncondensed system as (outer_outer, outer_inner, inner_outer, inner_inner,
        outer_load, inner_load); force and moment are functions of the points x (3 x q) giving
        3 and 3 x 3 arrays of values, or constants."""
        ce = np.asarray(c_ec, dtype=float).reshape(3, 3, 3, 3)  # [k, a, l, b]
        cm = np.asarray(c_ecm, dtype=float).reshape(3, 3, 3, 3)
        w = self.w
        gh, vn, cn = self.h1_grad, self.ned_value, self.ned_curl

        def pair(x, y, t, sign):
            integral = np.einsum("iaq,jbq,q->iajb", x, y, w)
            return sign * np.einsum("kalb,iajb->ikjl", t, integral)

        hh = pair(gh, gh, ce, 1)
        hn = pair(gh, vn, ce, -1)
        nh = pair(vn, gh, ce, -1)
        nn = pair(vn, vn, cm, 1)
        curl = mulc * np.einsum("icq,jcq,q->ij", cn, cn, w)
        nn += np.einsum("ij,kl->ikjl", curl, np.eye(3))
        size = self.n + self.m
        full = np.zeros((size, size))
        hd = [f[-1] for f in self.h1]
        nd = [f[-1] for f in self.ned]
        for rows, cols, block in ((hd, hd, hh), (hd, nd, hn), (nd, hd, nh), (nd, nd, nn)):
            r, c = self.rows(rows), self.rows(cols)
            full[np.ix_(r, c)] = block.reshape(len(r), len(c))
        f = np.broadcast_to(np.asarray(force(self.x) if callable(force) else force,
                                       dtype=float).reshape(3, -1), (3, len(w)))
        mo = np.broadcast_to(np.asarray(moment(self.x) if callable(moment) else moment,
                                        dtype=float).reshape(3, 3, -1), (3, 3, len(w)))
        load = np.zeros(size)
        load[self.rows(hd)] = np.einsum("iq,kq,q->ik", self.h1_value, f, w).reshape(-1)
        load[self.rows(nd)] = np.einsum("ibq,kbq,q->ik", vn, mo, w).reshape(-1)
        n = self.n
        return (full[:n, :n], full[:n, n:], full[n:, :n], full[n:, n:], load[:n], load[n:])

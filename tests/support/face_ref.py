"""Reference evaluators for the boundary projections, in numpy, built from closed forms.

Triangle with corners X0, X1, X2 (rows of an array); barycentric coordinates l0, l1, l2 with
reference vertex k at corner k. The H1 functions of degree p are the Bernstein polynomials
p!/(e0! e1! e2!) l0^e0 l1^e1 l2^e2, in the order: power e2 of l2 from 0 to p, inside it the power
e1 of l1 from 0 to p - e2. The second-kind Nedelec functions of degree p - 1 are phi * s grad(l_j),
two per Bernstein polynomial phi of degree p - 1, with (j, s) chosen from the support set S of phi:
the vertices of S other than its lowest, then the vertices outside S, each ascending; the sign is
+ for an interior phi, for a corner k when j > k, for an edge ab when j = b or a < j < b.

Local indices: corners 0, 1, 2; edge functions from edge counters starting at 3, 3 + (p - 1),
3 + 2 (p - 1) (H1) or 3p, 4p, 5p (Nedelec) for the edges 01, 02, 12; interior functions count
down from -1 (H1) and from -1 - (p - 1)(p - 2)/2 (Nedelec).

Polynomials of x, y, z are recorded on a tolvexan.Arena and evaluated here in numpy.
"""
import itertools
from math import comb, factorial

import numpy as np

CODE = {frozenset({0}): 0, frozenset({1}): 1, frozenset({2}): 2, frozenset({0, 1}): 3,
        frozenset({0, 2}): 4, frozenset({1, 2}): 5, frozenset({0, 1, 2}): -1}


class Poly:
    """A random polynomial of total degree <= degree in x, y, z with coefficients in [-1, 1]."""

    def __init__(self, rng, degree, terms=None):
        """With `terms`, one random monomial of the full degree and terms - 1 of lower degree
        (all monomials when there are too few)."""
        monomials = [m for m in itertools.product(range(degree + 1), repeat=3)
                     if sum(m) <= degree]
        top = [m for m in monomials if sum(m) == degree]
        rest = [m for m in monomials if sum(m) < degree]
        if terms is not None and terms - 1 <= len(rest):
            pick = [top[i] for i in rng.choice(len(top), 1, replace=False)]
            pick += [rest[i] for i in rng.choice(len(rest), terms - 1, replace=False)]
            monomials = pick
        self.terms = [(float(rng.uniform(-1, 1)), m) for m in monomials]

    def value(self, x):
        x = np.atleast_2d(x)
        return sum(c * x[:, 0] ** a * x[:, 1] ** b * x[:, 2] ** d for c, (a, b, d) in self.terms)

    def grad(self, x):
        x = np.atleast_2d(x)
        out = np.zeros_like(x, dtype=float)
        for c, e in self.terms:
            for k in range(3):
                if e[k] == 0:
                    continue
                f = np.full(len(x), c * e[k])
                for i in range(3):
                    f = f * x[:, i] ** (e[i] - 1 if i == k else e[i])
                out[:, k] += f
        return out

    def record(self, arena, xyz=(0, 1, 2)):
        """Records the polynomial on the arena (x, y, z at the given nodes); returns its node."""
        powers = [{1: v} for v in xyz]

        def power(k, e):
            if e not in powers[k]:
                powers[k][e] = arena.mul(power(k, e - 1), xyz[k])
            return powers[k][e]

        total = arena.new_cst(0.0)
        for c, e in self.terms:
            factors = [power(k, e[k]) for k in range(3) if e[k] > 0]
            if not factors:
                total = arena.add_f64(total, c)
                continue
            node = factors[0]
            for f in factors[1:]:
                node = arena.mul(node, f)
            total = arena.add(total, arena.mul_f64(node, c))
        return total


def arena_of(polys, extra=None):
    """A tolvexan.Arena recording the three polynomials; returns (arena, nodes)."""
    import tolvexan
    arena = tolvexan.Arena()
    for _ in range(3):
        arena.new_var()
    nodes = [p.record(arena) for p in polys]
    if extra is not None:
        nodes = extra(arena, nodes)
    return arena, nodes


def quadratic_arena(beta, gamma):
    """g_c = sum_k beta[c][k] x_k + gamma[c] x_c^2 on a tolvexan.Arena; returns (arena, nodes).
    The tape gives its derivatives exactly as `quadratic_grad` computes them."""
    import tolvexan
    arena = tolvexan.Arena()
    for _ in range(3):
        arena.new_var()
    nodes = []
    for c, row in enumerate(beta):
        node = arena.mul_f64(0, row[0])
        node = arena.add(node, arena.mul_f64(1, row[1]))
        node = arena.add(node, arena.mul_f64(2, row[2]))
        nodes.append(arena.add(node, arena.mul_f64(arena.mul(c, c), gamma[c])))
    return arena, nodes


def quadratic_grad(beta, gamma, points):
    """grad[c][k][q] of quadratic_arena at the points (three coordinate lists), bit for bit:
    beta[c][k] + gamma[c] * (x_k + x_k) on the diagonal, beta[c][k] elsewhere."""
    return [[[beta[c][k] + gamma[c] * (x + x) if k == c else beta[c][k] for x in points[k]]
             for k in range(3)] for c in range(3)]


# ---- edges ----

def bernstein_1d(p, t):
    t = np.asarray(t, dtype=float)
    return np.array([comb(p, k) * t ** k * (1 - t) ** (p - k) for k in range(p + 1)])


def bernstein_coefficients(f, p):
    """Coefficients of the degree-p polynomial f(t) in the Bernstein basis of degree p."""
    t = 0.5 - 0.5 * np.cos(np.pi * (np.arange(p + 1) + 0.5) / (p + 1))
    return np.linalg.solve(bernstein_1d(p, t).T, f(t))


# ---- triangles ----

def tri_polys(d):
    """(e0, e1, e2, code) of the Bernstein polynomials of degree d in step order."""
    out = []
    for e2 in range(d + 1):
        for e1 in range(d - e2 + 1):
            e0 = d - e1 - e2
            support = frozenset(v for v, e in ((0, e0), (1, e1), (2, e2)) if e > 0)
            out.append((e0, e1, e2, CODE[support]))
    return out


class Triangle:
    def __init__(self, corners):
        self.x = np.asarray(corners, dtype=float)
        jac = np.column_stack([self.x[2] - self.x[0], self.x[1] - self.x[0]])
        gxi, geta = np.linalg.pinv(jac)
        self.glam = np.array([-(gxi + geta), geta, gxi])  # 3D gradients of l0, l1, l2
        m = np.cross(self.x[2] - self.x[0], self.x[1] - self.x[0])
        self.normal = m / np.linalg.norm(m)

    def points(self, lam):
        return lam @ self.x

    @staticmethod
    def collapsed(c1, c2):
        c1, c2 = np.asarray(c1), np.asarray(c2)
        return np.column_stack([(1 - c1) * (1 - c2), (1 - c1) * c2, c1])

    @staticmethod
    def random_lambdas(rng, n):
        lam = rng.dirichlet([1.0, 1.0, 1.0], n)
        return lam

    def bernstein(self, e, lam):
        """Values (n) and 3D gradients (n x 3) of the Bernstein polynomial of exponents e."""
        d = sum(e)
        c = factorial(d) / (factorial(e[0]) * factorial(e[1]) * factorial(e[2]))
        val = c * np.prod([lam[:, i] ** e[i] for i in range(3)], axis=0)
        grad = np.zeros((len(lam), 3))
        for i in range(3):
            if e[i] == 0:
                continue
            f = c * e[i] * np.prod([lam[:, k] ** (e[k] - 1 if k == i else e[k])
                                    for k in range(3)], axis=0)
            grad += f[:, None] * self.glam[i][None, :]
        return val, grad

    def h1(self, p, lam):
        """[(index, value, grad)] of the H1 functions of degree p, in step order."""
        counters = [3, 3 + (p - 1), 3 + 2 * (p - 1)]
        interior = -1
        out = []
        for e0, e1, e2, code in tri_polys(p):
            if code < 0:
                index, interior = interior, interior - 1
            elif code <= 2:
                index = code
            else:
                index = counters[code - 3]
                counters[code - 3] += 1
            val, grad = self.bernstein((e0, e1, e2), lam)
            out.append((index, val, grad))
        return out

    def ned(self, p, lam):
        """[(index, value, curl)] of the Nedelec functions of degree p - 1, in step order."""
        counters = [3 * p, 4 * p, 5 * p]
        interior = -1 - (p - 1) * (p - 2) // 2
        out = []
        for e0, e1, e2, _ in tri_polys(p - 1):
            support = sorted(v for v, e in ((0, e0), (1, e1), (2, e2)) if e > 0)
            js = support[1:] + [v for v in range(3) if v not in support]
            phi, gphi = self.bernstein((e0, e1, e2), lam)
            for j in js:
                if len(support) == 1:
                    sign = 1.0 if j > support[0] else -1.0
                elif len(support) == 2:
                    a, b = support
                    sign = 1.0 if (j == b or a < j < b) else -1.0
                else:
                    sign = 1.0
                code = CODE[frozenset(support) | {j}]
                if code < 0:
                    index, interior = interior, interior - 1
                else:
                    index = counters[code - 3]
                    counters[code - 3] += 1
                d = sign * self.glam[j]
                value = phi[:, None] * d[None, :]
                curl = np.cross(gphi, d[None, :]) @ self.normal
                out.append((index, value, curl))
        return out

    def surface_grad(self, grad):
        return grad - np.outer(grad @ self.normal, self.normal)


def random_triangle(rng, scale=1.0):
    """Corners of a random, reasonably shaped triangle in space."""
    while True:
        x = rng.uniform(-1, 1, (3, 3)) * scale
        a, b, c = x[1] - x[0], x[2] - x[0], x[2] - x[1]
        area = np.linalg.norm(np.cross(a, b)) / 2
        if area > 0.2 * max(np.dot(v, v) for v in (a, b, c)):
            return x


def face_coefficients(tri, p, polys, rng):
    """By local index, the coefficients (3 components) of the three polynomials in the H1 basis
    and of their surface gradients in the Nedelec basis, by least squares at random points."""
    lam = tri.random_lambdas(rng, 3 * (p + 1) * (p + 2))
    x = tri.points(lam)
    h1 = tri.h1(p, lam)
    ned = tri.ned(p, lam)
    a = np.column_stack([v for _, v, _ in h1])
    rhs = np.column_stack([q.value(x) for q in polys])
    h1_coef = np.linalg.lstsq(a, rhs, rcond=None)[0]
    b = np.column_stack([v.reshape(-1) for _, v, _ in ned])
    rhs = np.column_stack([tri.surface_grad(q.grad(x)).reshape(-1) for q in polys])
    ned_coef = np.linalg.lstsq(b, rhs, rcond=None)[0]
    coef = {}
    for (i, _, _), c in zip(h1, h1_coef):
        coef[i] = c
    for (i, _, _), c in zip(ned, ned_coef):
        coef[i] = c
    return coef


def rebuild(tri, p, coef, lam):
    """Displacement (n x 3) and tensor rows (3 x n x 3) of the coefficients by local index."""
    u = sum(np.outer(v, coef[i]) for i, v, _ in tri.h1(p, lam))
    rows = sum(coef[i][:, None, None] * v[None, :, :] for i, v, _ in tri.ned(p, lam))
    return u, rows

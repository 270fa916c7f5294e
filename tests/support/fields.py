"""Exact fields recorded in an Arena, with their gradients, for end-to-end checks.

A field is u = (u_0, u_1, u_2); `grad` lists the nine nodes d u_r / d x_i row-major (r outer),
which is the tensor field that solves the coupled problem together with u when the moment load is
(c_ecm - c_ec) v(grad u) and the force is zero.
"""
import itertools
import random
from fractions import Fraction

import tolvexan


class Field:
    def __init__(self, arena, u, grad):
        self.arena, self.u, self.grad = arena, u, grad


def _variables():
    a = tolvexan.Arena()
    return a, [a.new_var() for _ in range(3)]


class PolyField(Field):
    """A vector polynomial with dyadic coefficients (exact in floating point); `polys` holds each
    component as {(i, j, k): Fraction} for exact integrals."""

    def __init__(self, degree, seed=0, terms=None):
        rng = random.Random(seed)
        monos = [m for m in itertools.product(range(degree + 1), repeat=3) if sum(m) <= degree]
        if terms is not None and terms < len(monos):
            top = [m for m in monos if sum(m) == degree]
            chosen = set(rng.sample(top, min(len(top), terms // 2)))
            chosen.update(rng.sample(monos, terms - len(chosen)))
            monos = sorted(chosen)
        self.polys = [{m: Fraction(rng.randint(-16, 16), 16) for m in monos} for _ in range(3)]
        a, xyz = _variables()
        self._a, self._xyz, self._powers = a, xyz, {}
        u = [self._node(poly) for poly in self.polys]
        grad = [self._node(derivative(poly, i)) for poly in self.polys for i in range(3)]
        super().__init__(a, u, grad)

    def _power(self, v, e):
        key = (v, e)
        if key not in self._powers:
            self._powers[key] = self._xyz[v] if e == 1 else self._a.pow(self._xyz[v], float(e))
        return self._powers[key]

    def _node(self, poly):
        a = self._a
        acc = a.new_cst(0.0)
        for mono, c in sorted(poly.items()):
            term = None
            for v, e in enumerate(mono):
                if e:
                    f = self._power(v, e)
                    term = f if term is None else a.mul(term, f)
            acc = a.add(acc, a.new_cst(float(c)) if term is None else a.mul_f64(term, float(c)))
        return acc


def derivative(poly, i):
    out = {}
    for mono, c in poly.items():
        if mono[i]:
            m = list(mono)
            m[i] -= 1
            out[tuple(m)] = out.get(tuple(m), 0) + c * mono[i]
    return out


def product(p, q):
    out = {}
    for m1, c1 in p.items():
        for m2, c2 in q.items():
            m = tuple(x + y for x, y in zip(m1, m2))
            out[m] = out.get(m, 0) + c1 * c2
    return out


def cube_integral(poly):
    """Integral over [0, 1]^3, exact."""
    return sum(c / ((m[0] + 1) * (m[1] + 1) * (m[2] + 1)) for m, c in poly.items())


def half_grad_square(field):
    """1/2 of the integral of |grad u|^2 over the unit cube, exact."""
    total = Fraction(0)
    for poly in field.polys:
        for i in range(3):
            d = derivative(poly, i)
            total += cube_integral(product(d, d))
    return total / 2


def evaluate(poly, x, y, z):
    return sum(float(c) * x ** m[0] * y ** m[1] * z ** m[2] for m, c in poly.items())


def half_grad_square_on(field, tets):
    """1/2 of the integral of |grad u|^2 over the tetrahedra (each four corner points), by a
    collapsed Gauss-Legendre product exact far beyond the degree of the integrand."""
    import numpy as np

    t, w = np.polynomial.legendre.leggauss(14)
    t, w = (t + 1) / 2, w / 2
    u, v, s = np.meshgrid(t, t, t, indexing="ij")
    wt = (w[:, None, None] * w[None, :, None] * w[None, None, :]) * (1 - u) ** 2 * (1 - v)
    # collapsed coordinates to the reference tetrahedron
    xi = np.stack([u, v * (1 - u), s * (1 - u) * (1 - v)])
    grads = [derivative(poly, i) for poly in field.polys for i in range(3)]
    total = 0.0
    for corners in tets:
        c = np.asarray(corners, dtype=float)
        jac = (c[1:] - c[0]).T
        x = c[0][:, None, None, None] + np.einsum("ij,j...->i...", jac, xi)
        dens = sum(evaluate(g, *x) ** 2 for g in grads)
        total += abs(np.linalg.det(jac)) * float((wt * dens).sum())
    return total / 2


class SmoothField(Field):
    """u = (sin(x + 2y) e^z, cos(y - z) (1 + x^2), e^(x y) sin z): smooth, not a polynomial."""

    def __init__(self):
        a, (x, y, z) = _variables()
        one = a.new_cst(1.0)
        s = a.add(x, a.mul_f64(y, 2.0))
        ez = a.exp(z)
        u0 = a.mul(a.sin(s), ez)
        d = a.sub(y, z)
        x2 = a.pow(x, 2.0)
        w = a.add(one, x2)
        u1 = a.mul(a.cos(d), w)
        xy = a.mul(x, y)
        exy = a.exp(xy)
        u2 = a.mul(exy, a.sin(z))
        cs = a.cos(s)
        g = [a.mul(cs, ez), a.mul(a.mul_f64(cs, 2.0), ez), u0,
             a.mul(a.cos(d), a.mul_f64(x, 2.0)), a.mul(a.neg(a.sin(d)), w), a.mul(a.sin(d), w),
             a.mul(a.mul(y, exy), a.sin(z)), a.mul(a.mul(x, exy), a.sin(z)), a.mul(exy, a.cos(z))]
        super().__init__(a, [u0, u1, u2], g)

#!/usr/bin/env python3
"""Computes small tetrahedral quadrature rules of a given degree by node elimination.

    python tools/search_tet_rules.py 16 --weight-first [--out tools/data/tet_rule_deg16.txt]

The committed rules of degree 16, 18 and 20 (tools/data/tet_rule_deg<D>.txt, read by
gen_tet_rules.py) were made by this script with --weight-first; the comment lines of each file
give the command and its run time. The run is deterministic up to the floating-point behaviour
of the linear algebra library (a different BLAS or thread count may take another path).

Method (node elimination with Levenberg-Marquardt restoration of exactness):
- Unknowns: the weight w and the collapsed coordinates (c1, c2, c3) of every point (see
  gen_tet_rules.py for the coordinates). The moment equations are written for the orthonormal
  Dubiner basis of the reference tetrahedron, a product of shifted Jacobi polynomials in the
  collapsed coordinates:
      phi_ijk = h_{i,j+k}(c1) g_{j,k}(c2) f_k(c3),
      h_{i,s}(c) = (1 - c)^s J_i^(2s+2)(c),  g_{j,k}(c) = (1 - c)^k J_j^(2k+1)(c),  f_k = J_k^(0),
  J_n^(a) the Jacobi polynomial on [0, 1] orthonormal for the weight (1 - c)^a. Exactness to
  degree D means sum_q w_q phi_ijk(q) = 1/sqrt(6) for i = j = k = 0 and 0 for the other
  i + j + k <= D.
- Start: the collapsed Gauss-Jacobi product of m^3 points, m = D/2 + 1 (exact to D + 1).
- Elimination: order the points by a significance measure, remove the least significant ones (a
  batch while many more unknowns than equations remain, one at a time near the end, where the
  next candidates are tried when restoration fails) and restore exactness of all remaining
  unknowns by Levenberg-Marquardt: least-norm steps through the smaller Gram matrix, in physical
  displacements, cut to move no coordinate by more than MAXMOVE, with unknowns at a bound held
  and the rest projected so that weights stay above WFLOOR / (6n) and every collapsed coordinate
  in [MARGIN, 1 - MARGIN].
- Measures: with --weight-first, first w_q |phi(q)| (the size of the residual the removal
  leaves), which thins the rule evenly, until no candidate can be removed; then (and without the
  option, throughout) the squared norm of the least-norm linearised correction that restores
  exactness without point q (Woodbury update of the Gram matrix), which finds the points whose
  removal the others absorb most easily.
- Stop when no candidate can be removed; finish with Gauss-Newton polishing (least-norm steps,
  no damping) to rounding level in float64.

The output file lists c1, c2, c3, w of every point as repr of doubles, one point per line (c1,
then c2, then c3 ascending), after comment lines starting with '#'. Needs numpy and scipy only.
"""

import argparse
import math
import sys
import time

import numpy as np
import scipy.linalg as sla

MARGIN = 1e-4
WFLOOR = 1e-3  # lowest weight, in units of 1/(6n)
MAXMOVE = 0.05  # largest change of a coordinate in one step


def jacobi01(nmax, a, c):
    """Orthonormal J_n^(a)(c) on [0, 1] (weight (1 - c)^a) for n = 0..nmax and their derivatives:
    arrays (nmax + 1, len(c))."""
    x = 2 * c - 1
    P = np.empty((nmax + 1, len(c)))
    dP = np.empty((nmax + 1, len(c)))
    P[0] = 1.0
    dP[0] = 0.0
    if nmax >= 1:
        P[1] = ((a + 2) * x + a) / 2
        dP[1] = (a + 2) / 2
    for n in range(2, nmax + 1):
        s = 2 * n + a
        d = 2 * n * (n + a) * (s - 2)
        A = (s - 1) * s * (s - 2) / d
        B = (s - 1) * a * a / d
        C = 2 * (n + a - 1) * (n - 1) * s / d
        P[n] = (A * x + B) * P[n - 1] - C * P[n - 2]
        dP[n] = A * P[n - 1] + (A * x + B) * dP[n - 1] - C * dP[n - 2]
    norm = np.sqrt(2 * np.arange(nmax + 1) + a + 1.0)[:, None]
    return P * norm, dP * norm * 2  # d/dc = 2 d/dx


def basis_index(D):
    return [(i, j, k) for d in range(D + 1) for i in range(d + 1) for j in range(d - i + 1)
            for k in [d - i - j]]


def dubiner(D, c1, c2, c3, deriv=True):
    """Values (M, n) and, if deriv, derivatives in c1, c2, c3 of the orthonormal basis."""
    idx = basis_index(D)
    n = len(c1)
    f, df = jacobi01(D, 0, c3)
    u1, u2 = 1 - c1, 1 - c2
    gpos, gv, gd = {}, [], []
    for k in range(D + 1):
        J, dJ = jacobi01(D - k, 2 * k + 1, c2)
        pk = u2 ** k
        dpk = -k * u2 ** (k - 1) if k > 0 else np.zeros(n)
        for j in range(D - k + 1):
            gpos[j, k] = len(gv)
            gv.append(pk * J[j])
            gd.append(dpk * J[j] + pk * dJ[j])
    hpos, hv, hd = {}, [], []
    for s in range(D + 1):
        J, dJ = jacobi01(D - s, 2 * s + 2, c1)
        ps = u1 ** s
        dps = -s * u1 ** (s - 1) if s > 0 else np.zeros(n)
        for i in range(D - s + 1):
            hpos[i, s] = len(hv)
            hv.append(ps * J[i])
            hd.append(dps * J[i] + ps * dJ[i])
    hi = np.array([hpos[i, j + k] for i, j, k in idx])
    gi = np.array([gpos[j, k] for i, j, k in idx])
    fi = np.array([k for i, j, k in idx])
    hv, gv = np.array(hv)[hi], np.array(gv)[gi]
    fv = f[fi]
    gf = gv * fv
    V = hv * gf
    if not deriv:
        return V
    V1 = np.array(hd)[hi] * gf
    V2 = hv * (np.array(gd)[gi] * fv)
    V3 = hv * (gv * df[fi])
    return V, V1, V2, V3


def gauss_jacobi01(m, a):
    """m-point Gauss rule on [0, 1] for the weight (1 - c)^a (float64)."""
    from scipy.special import roots_jacobi
    x, w = roots_jacobi(m, a, 0)
    return (1 + x) / 2, w / 2 ** (a + 1)


def product_start(m):
    """The collapsed Gauss-Jacobi product of m^3 points (exact to degree 2m - 1): (c, w)."""
    n1, w1 = gauss_jacobi01(m, 2)
    n2, w2 = gauss_jacobi01(m, 1)
    n3, w3 = gauss_jacobi01(m, 0)
    C1, C2, C3 = np.meshgrid(n1, n2, n3, indexing="ij")
    W = w1[:, None, None] * w2[None, :, None] * w3[None, None, :]
    return np.stack([C1.ravel(), C2.ravel(), C3.ravel()]), W.ravel()


class Problem:
    """Moment equations of degree D in the orthonormal basis: residual V w - b."""

    def __init__(self, D):
        self.D = D
        self.M = len(basis_index(D))
        self.b = np.zeros(self.M)
        self.b[0] = 1 / math.sqrt(6)

    def residual(self, c, w):
        return dubiner(self.D, *c, deriv=False) @ w - self.b

    def jacobian(self, c, w, sw):
        """(residual, Jacobian, values): the Jacobian's columns are those of the unknowns w / sw,
        then c1, c2, c3 of every point."""
        V, V1, V2, V3 = dubiner(self.D, *c)
        r = V @ w - self.b
        J = np.hstack([V * sw, V1 * w, V2 * w, V3 * w])
        return r, J, V


class Stepper:
    """Least-norm Levenberg-Marquardt steps -J^T (J J^T + lam s I)^-1 r for one Jacobian (or the
    twin form through J^T J when J has fewer columns than rows); the Gram matrix is formed once."""

    def __init__(self, J):
        self.J = J
        M, N = J.shape
        self.wide = N >= M
        self.G = J @ J.T if self.wide else J.T @ J
        self.scale = np.trace(self.G) / len(self.G)

    def __call__(self, r, lam):
        G = self.G.copy()
        G[np.diag_indices(len(G))] += lam * self.scale
        rhs = r if self.wide else self.J.T @ r
        try:
            y = sla.solve(G, rhs, assume_a="pos", check_finite=False)
        except (sla.LinAlgError, np.linalg.LinAlgError):
            y = sla.lstsq(G, rhs)[0]
        return -(self.J.T @ y) if self.wide else -y


def restore(prob, c, w, tol, maxit=60):
    """Projected Levenberg-Marquardt on all unknowns; returns (c, w, |r|, converged).

    Unknowns at a bound (weight at its floor, coordinate at MARGIN or 1 - MARGIN) whose step
    points outward are held fixed for that step; the step is then cut to move no coordinate by
    more than MAXMOVE and projected onto the bounds."""
    n = len(w)
    sw = 1 / (6 * n)
    lo = np.concatenate([np.full(n, WFLOOR), np.full(3 * n, MARGIN)])
    hi = np.concatenate([np.full(n, np.inf), np.full(3 * n, 1 - MARGIN)])
    u = np.concatenate([w / sw, c.ravel()])
    lam = 1e-6
    r = prob.residual(c, w)
    nr = np.linalg.norm(r)
    stall = 0
    for _ in range(maxit):
        if nr < tol:
            break
        r, J, _ = prob.jacobian(c, w, sw)
        # steps in physical displacements, so that points near the apex or an edge are not thrown
        scale = physical_scale(c)
        J *= scale
        at_lo = u <= lo + 1e-15
        at_hi = u >= hi - 1e-15
        free = np.ones(4 * n, bool)
        steppers = {}
        improved = False
        for _ in range(8):
            for _ in range(4):
                key = free.tobytes()
                if key not in steppers:
                    steppers[key] = Stepper(J[:, free])
                dx = np.zeros(4 * n)
                dx[free] = steppers[key](r, lam)
                dx *= scale
                block = free & ((at_lo & (dx < 0)) | (at_hi & (dx > 0)))
                if not block.any():
                    break
                free &= ~block
            big = np.abs(dx[n:]).max()
            if big > MAXMOVE:
                dx *= MAXMOVE / big
            un = np.clip(u + dx, lo, hi)
            wn, cn = un[:n] * sw, un[n:].reshape(3, n)
            rn = prob.residual(cn, wn)
            nrn = np.linalg.norm(rn)
            if nrn < nr:
                improved = nrn < 0.95 * nr
                u, c, w, r, nr = un, cn, wn, rn, nrn
                lam = max(lam / 5, 1e-14)
                break
            lam *= 8
        else:
            break
        stall = 0 if improved else stall + 1
        if stall >= 8:
            break
    return c, w, nr, nr < tol


def polish(prob, c, w, iters=8):
    """Undamped least-norm Gauss-Newton; keeps the best residual."""
    n = len(w)
    sw = 1 / (6 * n)
    best = (np.linalg.norm(prob.residual(c, w)), c, w)
    for _ in range(iters):
        r, J, _ = prob.jacobian(c, w, sw)
        dx = -sla.lstsq(J, r, lapack_driver="gelsd")[0]
        cn, wn = c + dx[n:].reshape(3, n), w + dx[:n] * sw
        if np.any(wn <= 0) or np.any(cn <= 0) or np.any(cn >= 1):
            break
        nr = np.linalg.norm(prob.residual(cn, wn))
        c, w = cn, wn
        if nr < best[0]:
            best = (nr, c, w)
    return best[1], best[2], best[0]


def physical_scale(c):
    """Column scale turning collapsed-coordinate steps into physical displacements:
    d xi2 ~ (1 - c1) d c2, d xi3 ~ (1 - c1)(1 - c2) d c3 (weights and c1 unscaled)."""
    n = c.shape[1]
    return np.concatenate([np.ones(2 * n), 1 / (1 - c[0]), 1 / ((1 - c[0]) * (1 - c[1]))])


def weight_significance(prob, c, w):
    """Norm of the residual that removing point q leaves: w_q |phi(q)|."""
    return w * np.linalg.norm(dubiner(prob.D, *c, deriv=False), axis=0)


def significance(prob, c, w, lam=1e-10):
    """Squared norm of the least-norm linearised correction that restores exactness after
    removing point q alone, for every q: r_q^T (G - J_q J_q^T)^-1 r_q with r_q = w_q phi(q) the
    residual left by the removal, G = J J^T and J_q the four columns of point q (Woodbury)."""
    n = len(w)
    r, J, V = prob.jacobian(c, w, 1 / (6 * n))
    J *= physical_scale(c)
    G = J @ J.T
    G[np.diag_indices(len(G))] += lam * np.trace(G) / len(G)
    cf = sla.cho_factor(G)
    R = V * w
    Y = sla.cho_solve(cf, R)
    Z = sla.cho_solve(cf, J)
    a = np.einsum("mq,mq->q", R, Y)
    Jq = J.reshape(-1, 4, n)
    Zq = Z.reshape(-1, 4, n)
    b = np.einsum("mtq,mq->qt", Jq, Y)
    C = np.einsum("mtq,msq->qts", Jq, Zq)
    x = np.linalg.solve(np.eye(4)[None] - C, b[..., None])[..., 0]
    return a + np.einsum("qt,qt->q", b, x)


def save(path, c, w, D, note):
    with open(path, "w") as f:
        f.write(f"# Tetrahedral rule exact to degree {D}: {len(w)} points.\n")
        for line in note:
            f.write(f"# {line}\n")
        f.write("# Columns: c1 c2 c3 w (collapsed coordinates, weight; weights sum to 1/6).\n")
        order = np.lexsort((c[2], c[1], c[0]))
        for q in order:
            f.write(" ".join(repr(float(v)) for v in (c[0, q], c[1, q], c[2, q], w[q])) + "\n")


def load(path):
    rows = np.loadtxt(path, comments="#")
    return rows[:, :3].T.copy(), rows[:, 3].copy()


def eliminate(D, out, tries=12, tol=1e-13, start=None, batch=None, weight_first=False,
              log=print):
    prob = Problem(D)
    if start is None:
        c, w = product_start(D // 2 + 1)
    else:
        c, w = load(start)
    c = np.clip(c, MARGIN, 1 - MARGIN)
    c, w, nr, ok = restore(prob, c, w, tol)
    log(f"start n={len(w)} M={prob.M} |r|={nr:.2e} ok={ok}")
    floor = math.ceil(prob.M / 4)
    t0 = time.time()
    batch = batch or max(1, (len(w) - floor) // 8)
    while True:
        n = len(w)
        measure = weight_significance if weight_first else significance
        order = np.argsort(measure(prob, c, w))
        batch = max(1, min(batch, (n - floor) // 8))
        accepted = False
        while not accepted:
            ntry = 3 if weight_first else tries
            cands = [order[:batch]] if batch > 1 else [[q] for q in order[:ntry]]
            for drop in cands:
                keep = np.setdiff1d(np.arange(n), drop)
                cn, wn, nr, ok = restore(prob, c[:, keep], w[keep], tol,
                                         maxit=40 if batch > 1 else 60)
                if ok:
                    c, w = cn, wn
                    accepted = True
                    break
                log(f"  failed: batch {batch} |r|={nr:.1e} t={time.time() - t0:.0f}s")
            if accepted:
                if batch > 1 and drop is cands[0]:
                    batch += max(1, batch // 4)
                break
            if batch == 1:
                break
            batch = max(1, batch // 2)
        if not accepted and weight_first:
            log("switching to the linearised measure")
            weight_first = False
            batch = 1
            continue
        if not accepted:
            break
        log(f"n={len(w)} |r|={nr:.2e} minw={w.min():.2e} "
            f"margin={min(c.min(), 1 - c.max()):.2e} t={time.time() - t0:.0f}s")
        save(out, c, w, D, ["checkpoint of tools/search_tet_rules.py (not polished)"])
    c, w, nr = polish(prob, c, w)
    return c, w, nr, time.time() - t0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("degree", type=int)
    ap.add_argument("--out")
    ap.add_argument("--start", help="continue from a rule file instead of the product rule")
    ap.add_argument("--tries", type=int, default=12)
    ap.add_argument("--batch", type=int, help="first number of points removed at once")
    ap.add_argument("--weight-first", action="store_true",
                    help="order by w_q |phi(q)| until that fails, then by the linearised measure")
    args = ap.parse_args()
    out = args.out or f"tools/data/tet_rule_deg{args.degree}.txt"
    c, w, nr, secs = eliminate(args.degree, out, tries=args.tries, start=args.start,
                               batch=args.batch, weight_first=args.weight_first,
                               log=lambda s: print(s, flush=True))
    origin = f"the rule in {args.start}" if args.start else "the collapsed Gauss-Jacobi product"
    note = ["Computed by: python tools/search_tet_rules.py " + " ".join(sys.argv[1:]),
            f"(node elimination from {origin}, Levenberg-Marquardt restoration,",
            f"Gauss-Newton polish) in {secs:.0f} s; orthonormal moment residual {nr:.1e}."]
    save(out, c, w, args.degree, note)
    print(f"done n={len(w)} |r|={nr:.2e} minw={w.min():.3e} "
          f"margin={min(c.min(), 1 - c.max()):.3e} time={secs:.0f}s", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

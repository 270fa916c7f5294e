"""Coefficients of affine fields in the value layouts the plot samplers read.

Bernstein coefficients of an affine function are its values at the domain points, so an affine
displacement written this way is reproduced exactly (up to rounding) by every power; the Nedelec
coefficients of an affine tensor field are found per Bernstein polynomial by solving for its three
directions. Layouts (one value per row, single columns):
  edge:  outer = u(vertex i), u(vertex j); values = u at the p - 1 inner domain points from i to j,
         then 3p tensor-field rows.
  face:  outer = u at the corners k0, k1, k2, then p - 1 inner domain points of each edge
         (k0,k1), (k0,k2), (k1,k2) from its first to its second vertex, then 9p tensor-field rows;
         values = u at the interior domain points (a, b) = (1, 1), (1, 2), .., (2, 1), .. with
         weights (p - a - b, b, a) / p on (k0, k1, k2), then 3p(p - 2) tensor-field rows.
  cell:  rows 3i + r of outer (i >= 0) or 3(-i) - 3 + r of inner (i < 0) for the Nedelec function
         of local index i and tensor row r; H1 rows zero.
"""
import numpy as np

import tolvexan_testing as tt
from powers import inner_functions, outer_functions

G = {0: (-1.0, -1.0, -1.0), 1: (0.0, 0.0, 1.0), 2: (0.0, 1.0, 0.0), 3: (1.0, 0.0, 0.0)}
TET_CODES = {(0, 1): 4, (0, 2): 5, (0, 3): 6, (1, 2): 7, (1, 3): 8, (2, 3): 9,
             (0, 1, 2): 10, (0, 1, 3): 11, (0, 2, 3): 12, (1, 2, 3): 13}


def affine(A, b):
    A, b = np.asarray(A, float), np.asarray(b, float)
    return lambda x: A @ np.asarray(x, float) + b


def edge_values(p, xa, xb, u):
    xa, xb = np.asarray(xa, float), np.asarray(xb, float)
    outer = np.concatenate([u(xa), u(xb)])
    inner = [u(xa + (k / p) * (xb - xa)) for k in range(1, p)]
    values = np.concatenate(inner + [np.zeros(3 * p)])
    return outer.tolist(), values.tolist()


def face_interior_order(p):
    return [(a, b) for a in range(1, p - 1) for b in range(1, p - a)]


def face_values(p, corners, u):
    X = [np.asarray(c, float) for c in corners]
    outer = [u(x) for x in X]
    for i, j in ((0, 1), (0, 2), (1, 2)):
        outer += [u(X[i] + (k / p) * (X[j] - X[i])) for k in range(1, p)]
    outer.append(np.zeros(9 * p))
    inner = [u(((p - a - b) * X[0] + b * X[1] + a * X[2]) / p) for a, b in face_interior_order(p)]
    inner.append(np.zeros(3 * p * (p - 2)))
    return np.concatenate(outer).tolist(), np.concatenate(inner).tolist()


def tet_polys(a):
    """(exponents of l0..l3, entity code) of the degree-a Bernstein polynomials in basis order."""
    out = []
    for kA in range(a + 1):
        for kB in range(a + 1 - kA):
            for kC in range(a + 1 - kA - kB):
                e = (a - kA - kB - kC, kC, kB, kA)
                support = tuple(v for v in range(4) if e[v] > 0)
                code = support[0] if len(support) == 1 else TET_CODES.get(support, -1)
                out.append((e, code))
    return out


def cell_values(p, corners, T):
    """outer, inner of a cell of power p whose tensor field is T(x) (a 3x3 array)."""
    X = np.asarray(corners, float)
    J = np.column_stack([X[3] - X[0], X[2] - X[0], X[1] - X[0]])
    k = np.linalg.inv(J).reshape(-1).tolist()
    a = p - 1
    _, dofs, codes, _, _ = tt.shapes.ned_shapes_at(a, [], [], [], k)
    table = tt.shapes.ned_table()
    n_outer, n_inner = outer_functions(p), inner_functions(p)
    outer = np.zeros(3 * n_outer)
    inner = np.zeros(3 * n_inner)
    item = 0
    for e, code in tet_polys(a):
        x = sum(e[v] * X[v] for v in range(4)) / a
        target = J.T @ T(x).T  # column r: the reference vector of tensor row r
        entries = table[code if code >= 0 else 14]
        D = np.column_stack([entries[t][0] * np.array(G[entries[t][1]]) for t in range(3)])
        w = np.linalg.solve(D, target)  # w[t, r]
        for t in range(3):
            assert codes[item] == entries[t][2]
            i = dofs[item]
            for r in range(3):
                if i >= 0:
                    outer[3 * i + r] = w[t, r]
                else:
                    inner[-3 * i - 3 + r] = w[t, r]
            item += 1
    assert item == len(dofs)
    return outer.tolist(), inner.tolist()


def fill_model(pl, model, mesh, u=None, T=None):
    """Writes the fields into every record of `model` (built from `mesh`) through module `pl`."""
    pts = mesh.pts
    if u is not None:
        for v, x in enumerate(pts):
            pl.set_vertex_values(model, v, u(x).tolist())
        for (i, j), p in mesh.edges.items():
            pl.set_edge_values(model, (i, j), *edge_values(p, pts[i], pts[j], u))
        for key, (p, _) in mesh.faces.items():
            pl.set_face_values(model, key, *face_values(p, [pts[v] for v in key], u))
    if T is not None:
        for c, (ids, p) in enumerate(mesh.cells):
            pl.set_cell_values(model, c, *cell_values(p, [pts[v] for v in ids], T))

"""Error norms and energy: the cell kernels (disp_err_cell, flux_err_cell, energy_cell) on cells
whose value matrices are written directly, and disp_err, flux_err and energy through tolvexan."""
import os

import numpy as np
import pytest

import tolvexan
import tolvexan_testing as tt
from checks import index_failure, internal
from exact import fma
from lanes import lane_dot, lane_update
from mesh import cube
from pipeline import DOUBLE, IDENTITY
from plot_fields import cell_values, tet_polys
from powers import coefficient, inner_rows, outer_rows
from subproc import run_python

POWERS = list(range(2, 11))
UNIT_TET = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)]
# A skew cell, and the same cell in a vertex order that mirrors its map (det J < 0).
CELL = [(0.1, -0.2, 0.3), (1.3, 0.1, 0.2), (0.2, 0.9, -0.1), (0.4, 0.3, 1.1)]
MIRRORED = [CELL[0], CELL[2], CELL[1], CELL[3]]


def volume(corners):
    X = np.asarray(corners, float)
    return abs(np.linalg.det(np.column_stack([X[3] - X[0], X[2] - X[0], X[1] - X[0]]))) / 6


def zeros(p):
    return [0.0] * outer_rows(p), [0.0] * inner_rows(p)


def put(outer, inner, i, r, value):
    if i >= 0:
        outer[3 * i + r] = value
    else:
        inner[-3 * i - 3 + r] = value


def add_fields(a, b):
    return [(np.asarray(x) + np.asarray(y)).tolist() for x, y in zip(a, b)]


# ---- exact fields: numpy and an Arena recording of the same expressions ----

class Exact:
    """Components given as sums of powers of affine forms, sum_t (a_t . x + b_t)^n_t, or as
    constants (a number instead of a term list)."""

    def __init__(self, comps):
        self.comps = comps

    def __call__(self, x):
        x = np.asarray(x, float)
        out = []
        for comp in self.comps:
            if isinstance(comp, (int, float)):
                out.append(np.full(x.shape[:-1], float(comp)))
            else:
                out.append(sum((x @ np.asarray(a) + b) ** n for a, b, n in comp))
        return np.stack(out, axis=-1)

    def record(self, arena=None):
        """(arena, nodes): component k is node nodes[k]."""
        arena = arena or tolvexan.Arena()
        xyz = [arena.new_var() for _ in range(3)]
        nodes = []
        for comp in self.comps:
            if isinstance(comp, (int, float)):
                nodes.append(arena.new_cst(float(comp)))
                continue
            total = None
            for a, b, n in comp:
                form = arena.mul_f64(xyz[0], a[0])
                form = arena.add(form, arena.mul_f64(xyz[1], a[1]))
                form = arena.add(form, arena.mul_f64(xyz[2], a[2]))
                term = arena.pow(arena.add_f64(form, b), float(n))
                total = term if total is None else arena.add(total, term)
            nodes.append(total)
        return arena, nodes


def random_poly(rng, count, degree):
    def form():
        return (rng.uniform(-1, 1, 3).tolist(), float(rng.uniform(-0.5, 0.5)))
    return Exact([[(*form(), degree), (*form(), max(degree - 1, 0)), (*form(), 1)]
                  for _ in range(count)])


def exmat(field, rows):
    arena, nodes = field.record()
    return tt.arena.ExMat(arena, rows, nodes)


def exmat_of(arena, rows, nodes):
    return tt.arena.ExMat(arena, rows, nodes)


# ---- discrete fields in the cell layout ----

def physical(corners, c1, c2, c3):
    X = np.asarray(corners, float)
    c1, c2, c3 = (np.asarray(c) for c in (c1, c2, c3))
    xi = [c1, c2 * (1 - c1), c3 * (1 - c1) * (1 - c2)]
    return X[0] + np.outer(xi[0], X[3] - X[0]) + np.outer(xi[1], X[2] - X[0]) + \
        np.outer(xi[2], X[1] - X[0])


def fit_points(rng, count):
    return [rng.uniform(0.02, 0.98, count).tolist() for _ in range(3)]


def h1_fit(p, corners, u, rng):
    """outer, inner whose displacement is the least-squares fit of u (exact for degree <= p);
    tensor-field rows zero."""
    c = fit_points(rng, 3 * (p + 1) * (p + 2) * (p + 3) // 6)
    values, dofs, _, _, _ = tt.shapes.h1_shapes_at(p, *c)
    coef = np.linalg.lstsq(np.asarray(values).T, u(physical(corners, *c)), rcond=None)[0]
    outer, inner = zeros(p)
    for k, i in enumerate(dofs):
        for r in range(3):
            put(outer, inner, i, r, coef[k, r])
    return outer, inner


def ned_fit(p, corners, T, rng):
    """outer, inner whose tensor field is the least-squares fit of T (T(x) rows: tensor rows;
    exact for degree <= p - 1); displacement rows zero."""
    k = tt.shapes.cell_jacobian(corners)[0]
    c = fit_points(rng, 2 * p * (p + 1) * (p + 2) // 6)
    values, dofs, _, _, _ = tt.shapes.ned_shapes_at(p - 1, *c, k)
    A = np.asarray(values).transpose(1, 2, 0).reshape(-1, len(dofs))  # rows (component, point)
    target = T(physical(corners, *c))  # point, 3 * row + component
    rhs = np.stack([target[:, 3 * r:3 * r + 3].T.reshape(-1) for r in range(3)], axis=1)
    coef = np.linalg.lstsq(A, rhs, rcond=None)[0]
    outer, inner = zeros(p)
    for m, i in enumerate(dofs):
        for r in range(3):
            put(outer, inner, i, r, coef[m, r])
    return outer, inner


def h1_affine(p, corners, u):
    """outer, inner of the affine displacement u: its values at the domain points."""
    X = np.asarray(corners, float)
    _, dofs, codes, _, _ = tt.shapes.h1_shapes_at(p, [], [], [])
    outer, inner = zeros(p)
    for (e, code), i, c in zip(tet_polys(p), dofs, codes):
        assert code == c
        value = u(sum(e[v] * X[v] for v in range(4)) / p)
        for r in range(3):
            put(outer, inner, i, r, value[r])
    return outer, inner


def affine_fields(rng):
    A, b = rng.uniform(-1, 1, (3, 3)), rng.uniform(-1, 1, 3)
    B, D = rng.uniform(-1, 1, (3, 3, 3)), rng.uniform(-1, 1, (3, 3))
    return (lambda x: A @ np.asarray(x) + b), (lambda x: B @ np.asarray(x) + D), A, B, D


def affine_cell(p, corners, u, T):
    return add_fields(h1_affine(p, corners, u), cell_values(p, corners, T))


def affine_exact(u, A, B, D):
    """The Exact fields of u = A x + u(0) and T = B x + D."""
    b = u(np.zeros(3))
    return (Exact([[(A[r].tolist(), float(b[r]), 1)] for r in range(3)]),
            Exact([[(B[r, j].tolist(), float(D[r, j]), 1)] for r in range(3) for j in range(3)]))


# ---- the error kernels on one cell ----

@pytest.mark.parametrize("p", POWERS)
def test_zero_field_against_constants_gives_volume_times_square(p):
    corners = CELL if p % 2 else MIRRORED
    outer, inner = zeros(p)
    e = [1.5, -2.0, 0.25, 3.0, -0.5, 0.75, 1.25, -1.0, 2.5]
    vol = volume(corners)
    disp = tt.integrals.disp_err_cell(p, corners, outer, inner, exmat(Exact(e[:3]), 1))
    flux = tt.integrals.flux_err_cell(p, corners, outer, inner, exmat(Exact(e), 3))
    assert disp == pytest.approx(vol * sum(v * v for v in e[:3]), rel=1e-13)
    assert flux == pytest.approx(vol * sum(v * v for v in e), rel=1e-13)


@pytest.mark.parametrize("p", POWERS)
def test_fields_of_the_discrete_space_are_reproduced(p):
    """Polynomials of full degree (p for the displacement, p - 1 for the tensor field) up to
    p = 6; affine fields, whose coefficients are known in closed form, at every power."""
    rng = np.random.default_rng(p)
    corners = MIRRORED if p % 2 else CELL
    if p <= 6:
        u, T = random_poly(rng, 3, p), random_poly(rng, 9, p - 1)
        outer, inner = add_fields(h1_fit(p, corners, u, rng), ned_fit(p, corners, T, rng))
    else:
        fu, fT, A, B, D = affine_fields(rng)
        u, T = affine_exact(fu, A, B, D)
        outer, inner = affine_cell(p, corners, fu, fT)
    zero = zeros(p)
    for kernel, field, rows in ((tt.integrals.disp_err_cell, u, 1),
                                (tt.integrals.flux_err_cell, T, 3)):
        scale = kernel(p, corners, *zero, exmat(field, rows))
        assert kernel(p, corners, outer, inner, exmat(field, rows)) < 1e-18 * scale


def test_node_entries_pair_with_components_in_order():
    """Each exact entry in turn is shifted by its own amount: only that entry's error appears,
    whatever node numbers the list names."""
    p, corners = 3, CELL
    rng = np.random.default_rng(7)
    u, _, A, _, _ = affine_fields(rng)
    const_T = np.arange(1.0, 10.0).reshape(3, 3) ** 1.5  # not symmetric
    outer, inner = affine_cell(p, corners, u, lambda x: const_T)
    vol = volume(corners)
    base_u = [float(v) for v in u(np.zeros(3))]
    for k in range(9):
        shift = 0.1 * (k + 1)
        entries = const_T.reshape(-1).tolist()
        entries[k] += shift
        arena = tolvexan.Arena()
        for _ in range(3):
            arena.new_var()
        # constants recorded in reverse so that node numbers differ from entry numbers
        nodes = {m: arena.new_cst(entries[m]) for m in reversed(range(9))}
        err = tt.integrals.flux_err_cell(p, corners, outer, inner,
                                         exmat_of(arena, 3, [nodes[m] for m in range(9)]))
        assert err == pytest.approx(vol * shift * shift, rel=1e-9)
    for c in range(3):
        shift = 0.3 * (c + 1)
        arena = tolvexan.Arena()
        x = [arena.new_var() for _ in range(3)]
        comps = []
        for r in reversed(range(3)):
            node = arena.add_f64(arena.mul_f64(x[0], A[r, 0]), base_u[r] + (shift if r == c else 0))
            node = arena.add(node, arena.mul_f64(x[1], A[r, 1]))
            comps.insert(0, arena.add(node, arena.mul_f64(x[2], A[r, 2])))
        err = tt.integrals.disp_err_cell(p, corners, outer, inner, exmat_of(arena, 1, comps))
        assert err == pytest.approx(vol * shift * shift, rel=1e-9)


def test_node_list_lengths():
    p, corners = 2, UNIT_TET
    outer, inner = zeros(p)
    vol = 1 / 6
    e = [float(k + 1) for k in range(9)]
    arena, nodes = Exact(e).record()
    n = len(nodes) + 3  # node count of the arena

    def disp(ns):
        return tt.integrals.disp_err_cell(p, corners, outer, inner, exmat_of(arena, 1, ns))

    def flux(ns):
        return tt.integrals.flux_err_cell(p, corners, outer, inner, exmat_of(arena, 3, ns))

    squares = [v * v for v in e]
    assert disp([]) == 0.0 and flux([]) == 0.0
    assert disp(nodes[:2]) == pytest.approx(vol * sum(squares[:2]), rel=1e-13)
    # the fourth entry and later are never read
    assert disp(nodes[:3] + [n, n + 7]) == disp(nodes[:3])
    assert flux(nodes[:4]) == pytest.approx(vol * sum(squares[:4]), rel=1e-13)
    # the tenth entry is read and checked but not used; the eleventh is never read
    assert flux(nodes + [nodes[0]]) == flux(nodes)
    assert flux(nodes + [nodes[0], n]) == flux(nodes)
    failure = f"index out of bounds: the len is {n} but the index is {n}"
    for call in (lambda: disp([nodes[0], n]), lambda: flux(nodes[:8] + [n]),
                 lambda: flux(nodes + [n])):
        with pytest.raises(tt.Failure, match=failure):
            call()


def test_kernel_failures():
    p = 4
    outer, inner = zeros(p)
    arena, nodes = Exact([1.0] * 9).record()
    kernels = {
        "disp": lambda o, i, corners=CELL, a=arena: tt.integrals.disp_err_cell(
            p, corners, o, i, exmat_of(a, 1, nodes[:3])),
        "flux": lambda o, i, corners=CELL, a=arena: tt.integrals.flux_err_cell(
            p, corners, o, i, exmat_of(a, 3, nodes)),
        "energy": lambda o, i, corners=CELL: tt.integrals.energy_cell(
            p, corners, o, i, IDENTITY, IDENTITY, 1.0),
    }
    # an empty matrix (0 x 0) places every row at position 0
    flat = [CELL[0], CELL[1], CELL[2], CELL[1]]
    for name, kernel in kernels.items():
        for o, i, length, index in (([], [], 0, 0), (outer, [], 0, 0),
                                    (outer[:12], inner, 12, None)):
            with pytest.raises(tt.Failure) as e:
                kernel(o, i)
            text = f"index out of bounds: the len is {length} but the index is "
            assert str(e.value) == text + str(index) if index is not None else \
                str(e.value).startswith(text)
        with pytest.raises(tt.Failure, match="degenerate cell"):
            kernel(outer, inner, corners=flat)
    # an exact arena with fewer than three nodes fails when its variables are set
    for count in (0, 1, 2):
        small = tolvexan.Arena()
        for _ in range(count):
            small.new_var()
        for name in ("disp", "flux"):
            # the first set_var reshapes without a test; the next one names a missing node
            index = max(count, 1)
            with pytest.raises(tt.Failure, match=f"the len is {count} but the index is {index}$"):
                kernels[name](outer, inner, a=small)


# ---- bit-for-bit references of the kernels' arithmetic ----

def square_error_ref(field, exact, w):
    d = [(f - e) * (f - e) for f, e in zip(field, exact)]
    return lane_dot(list(w), d)


def disp_err_ref(p, corners, outer, inner, arena, nodes):
    c1, c2, c3, w = tt.tet_rule.rule(p)["cw"].tolist()
    exact = tt.sample.exact(p, corners, tt.arena.Tape(arena))
    values, dofs, _, _, _ = tt.shapes.h1_shapes_at(p, c1, c2, c3)
    u = [[0.0] * len(w) for _ in range(3)]
    for phi, i in zip(values.tolist(), dofs):
        for c in range(3):
            u[c] = lane_update(u[c], coefficient(outer, inner, i, c), phi)
    total = 0.0
    for c, node in list(enumerate(nodes))[:3]:
        total = total + square_error_ref(u[c], exact[node], w)
    return abs(tt.shapes.cell_jacobian(corners)[2]) * total


def flux_err_ref(p, corners, outer, inner, arena, nodes):
    c1, c2, c3, w = tt.tet_rule.rule(p)["cw"].tolist()
    exact = tt.sample.exact(p, corners, tt.arena.Tape(arena))
    k, _, det = tt.shapes.cell_jacobian(corners)
    values, dofs, _, _, _ = tt.shapes.ned_shapes_at(p - 1, c1, c2, c3, k)
    f = [[0.0] * len(w) for _ in range(9)]
    for v, i in zip(values.tolist(), dofs):
        for a in range(3):
            t = coefficient(outer, inner, i, a)
            for c in range(3):
                f[3 * a + c] = lane_update(f[3 * a + c], t, v[c])
    total = 0.0
    for m, node in list(enumerate(nodes))[:9]:
        total = total + square_error_ref(f[m], exact[node], w)
    return abs(det) * total


def colon_ref(x, y):
    s = [fma(x[t + 4], y[t + 4], x[t] * y[t]) for t in range(4)]
    s[0] = s[0] + x[8] * y[8]
    return ((s[0] + s[1]) + s[2]) + s[3]


def energy_ref(p, corners, outer, inner, CE, CM, mulc):
    W = tt.shapes.cell_weights(p, corners)
    n = len(W)
    _, hdofs, _, hgrads, _, _ = tt.shapes.h1_shapes(p, corners, p)
    nvals, ndofs, _, ncurls = tt.shapes.ned_shapes(p, corners, p - 1)[:4]
    G = [[[0.0] * n for _ in range(3)] for _ in range(3)]
    P = [[[0.0] * n for _ in range(3)] for _ in range(3)]
    CP = [[[0.0] * n for _ in range(3)] for _ in range(3)]
    for grad, i in zip(hgrads.tolist(), hdofs):
        for r in range(3):
            u = coefficient(outer, inner, i, r)
            G[r] = [lane_update(G[r][j], u, grad[j]) for j in range(3)]
    for val, curl, i in zip(nvals.tolist(), ncurls.tolist(), ndofs):
        for r in range(3):
            t = coefficient(outer, inner, i, r)
            P[r] = [lane_update(P[r][j], t, val[j]) for j in range(3)]
            CP[r] = [lane_update(CP[r][j], t, curl[j]) for j in range(3)]
    total = 0.0
    for r in range(3):
        W1, W2, W3 = ([[W[q] * X[r][i][q] for q in range(n)] for i in range(3)] for X in (G, P, CP))
        for k in range(3):
            MA, MB, MC, MD = ([lane_dot(L[i], R[k][j]) for i in range(3) for j in range(3)]
                              for L, R in ((W1, G), (W1, P), (W2, G), (W2, P)))
            C1 = [CE[3 * r + a][3 * k + b] for a in range(3) for b in range(3)]
            C2 = [CM[3 * r + a][3 * k + b] for a in range(3) for b in range(3)]
            total = total + (((colon_ref(C1, MA) - colon_ref(C1, MB)) - colon_ref(C1, MC))
                             + colon_ref(C2, MD))
        s = ((0.0 + lane_dot(W3[0], CP[r][0])) + lane_dot(W3[1], CP[r][1])) + \
            lane_dot(W3[2], CP[r][2])
        total = total + s * mulc
    return total


def random_values(p, rng):
    return rng.uniform(-1, 1, outer_rows(p)).tolist(), rng.uniform(-1, 1, inner_rows(p)).tolist()


@pytest.mark.parametrize("p", [2, 3, 4, 7])
def test_error_kernels_bit_for_bit(p):
    rng = np.random.default_rng(100 + p)
    corners = MIRRORED if p % 2 else CELL
    outer, inner = random_values(p, rng)
    u, T = random_poly(rng, 3, 2), random_poly(rng, 9, 1)
    arena, nodes = u.record()
    got = tt.integrals.disp_err_cell(p, corners, outer, inner, exmat_of(arena, 1, nodes))
    assert got.hex() == disp_err_ref(p, corners, outer, inner, arena, nodes).hex()
    if p <= 4:
        arena, nodes = T.record()
        got = tt.integrals.flux_err_cell(p, corners, outer, inner, exmat_of(arena, 3, nodes))
        assert got.hex() == flux_err_ref(p, corners, outer, inner, arena, nodes).hex()


@pytest.mark.parametrize("p", [2, 3])
def test_energy_kernel_bit_for_bit(p):
    rng = np.random.default_rng(200 + p)
    corners = MIRRORED if p % 2 else CELL
    outer, inner = random_values(p, rng)
    CE, CM = rng.uniform(-1, 1, (9, 9)).tolist(), rng.uniform(-1, 1, (9, 9)).tolist()
    got = tt.integrals.energy_cell(p, corners, outer, inner, CE, CM, 0.7)
    assert got.hex() == energy_ref(p, corners, outer, inner, CE, CM, 0.7).hex()


# ---- energy against closed forms ----

def energy_closed_form(corners, A, B, D, CE, CM, mulc):
    """2 x the energy of u = A x + b, P = B x + D on the cell: the density is quadratic, so the
    rule with weights -1/20 at the vertices and 1/5 at the edge midpoints is exact."""
    CE, CM = np.asarray(CE), np.asarray(CM)
    g = np.asarray(A).reshape(-1)
    grad = np.asarray(B)  # grad[r, j, i] = d P_rj / d x_i
    curl = np.stack([[grad[r, 2, 1] - grad[r, 1, 2], grad[r, 0, 2] - grad[r, 2, 0],
                      grad[r, 1, 0] - grad[r, 0, 1]] for r in range(3)])

    def density(x):
        v = (np.asarray(B) @ x + np.asarray(D)).reshape(-1)
        return g @ CE @ g - g @ CE @ v - v @ CE @ g + v @ CM @ v + mulc * np.sum(curl ** 2)

    X = [np.asarray(c, float) for c in corners]
    s = -sum(density(x) for x in X) / 20
    s += sum(density((X[i] + X[j]) / 2) for i in range(4) for j in range(i + 1, 4)) / 5
    return volume(corners) * s


@pytest.mark.parametrize("p", POWERS)
def test_energy_of_affine_fields(p):
    rng = np.random.default_rng(300 + p)
    corners = CELL if p % 2 else MIRRORED
    u, T, A, B, D = affine_fields(rng)
    values = affine_cell(p, corners, u, T)
    CE, CM = rng.uniform(-1, 1, (9, 9)), rng.uniform(-1, 1, (9, 9))
    got = tt.integrals.energy_cell(p, corners, *values, CE.tolist(), CM.tolist(), 0.7)
    assert got == pytest.approx(energy_closed_form(corners, A, B, D, CE, CM, 0.7), rel=1e-11)
    # P = grad u with c_ec = I, c_ecm = 2I: the density is |grad u|^2
    values = affine_cell(p, corners, u, lambda x: A)
    got = tt.integrals.energy_cell(p, corners, *values, IDENTITY, DOUBLE, 1.0)
    assert got == pytest.approx(volume(corners) * np.sum(A ** 2), rel=1e-11)
    assert tt.integrals.energy_cell(p, corners, *zeros(p), CE.tolist(), CM.tolist(), 0.7) == 0.0


# ---- the methods through tolvexan ----


def filled_cube(n, p, u, T, mixed=False):
    """A tolvexan.Nexus on cube(n) whose cells hold u and T (affine); with `mixed`, cells
    alternate between powers p and p + 1."""
    mesh = cube(n, p, seed=n)
    if mixed:
        mesh.cells = [(ids, p + c % 2) for c, (ids, _) in enumerate(mesh.cells)]
    nx = tolvexan.Nexus(*mesh.args())
    for c, (ids, q) in enumerate(mesh.cells):
        corners = [mesh.pts[v] for v in ids]
        tt.integrals.set_cell_values(nx, c, *affine_cell(q, corners, u, T))
    return nx, mesh


def smooth_exact():
    arena = tolvexan.Arena()
    x, y, z = (arena.new_var() for _ in range(3))
    nodes = [arena.sin(arena.add(x, arena.mul_f64(y, 2.0))), arena.exp(arena.mul(y, z)),
             arena.cos(arena.sub(z, x))]
    nodes += [arena.mul_f64(nodes[k % 3], 0.5 + k) for k in range(6)]
    return arena, nodes


def test_methods_on_a_filled_model():
    rng = np.random.default_rng(5)
    u, T, A, B, D = affine_fields(rng)
    nx, mesh = filled_cube(3, 2, u, T, mixed=True)
    CE, CM = rng.uniform(-1, 1, (9, 9)), rng.uniform(-1, 1, (9, 9))
    with pytest.warns(RuntimeWarning, match="^c_ec and c_ecm are not symmetric"):
        nx.set_consts(CE.tolist(), CM.tolist(), 0.7)
    # the energy is additive over the cells and matches the closed form over the cube
    cells = tt.integrals.cell_energies(nx)
    closed = [energy_closed_form([mesh.pts[v] for v in ids], A, B, D, CE, CM, 0.7)
              for ids, _ in mesh.cells]
    assert cells == pytest.approx(closed, rel=1e-10, abs=1e-13)
    assert nx.energy() == pytest.approx(0.5 * sum(closed), rel=1e-10)
    assert nx.energy() == pytest.approx(0.5 * tt.integrals.serial_energy(nx), rel=1e-14)
    # parallel sums against serial ones, for exact fields that are not in the space
    arena, nodes = smooth_exact()
    disp, flux = nx.disp_err((arena, nodes[:3])), nx.flux_err(flux=(arena, nodes))
    assert disp == pytest.approx(tt.integrals.serial_disp_err(nx, exmat_of(arena, 1, nodes[:3]))
                                 ** 0.5, rel=1e-14)
    assert flux == pytest.approx(tt.integrals.serial_flux_err(nx, exmat_of(arena, 3, nodes))
                                 ** 0.5, rel=1e-14)
    assert disp > 0.1 and flux > 0.1
    # and against the fields themselves: zero up to rounding
    eu, eT = affine_exact(u, A, B, D)
    assert nx.disp_err(disp=eu.record()) < 1e-13
    assert nx.flux_err(eT.record()) < 1e-12
    # the caller's arena is copied, never evaluated
    assert tt.arena.Tape(arena).shape == (0, 0)


def test_one_worker_sums_in_cell_order():
    code = """
import numpy as np, tolvexan, tolvexan_testing as tt
import test_integrals as ti
rng = np.random.default_rng(5)
u, T = ti.affine_fields(rng)[:2]
nx, _ = ti.filled_cube(2, 2, u, T, mixed=True)
arena, nodes = ti.smooth_exact()
print(nx.disp_err((arena, nodes[:3])) == tt.integrals.serial_disp_err(
    nx, tt.arena.ExMat(arena, 1, nodes[:3])) ** 0.5)
print(nx.flux_err((arena, nodes)) == tt.integrals.serial_flux_err(
    nx, tt.arena.ExMat(arena, 3, nodes)) ** 0.5)
print(nx.energy() == 0.5 * tt.integrals.serial_energy(nx))
"""
    tests = os.path.dirname(os.path.abspath(__file__))
    out = run_python(f"import sys; sys.path.insert(0, {tests!r})\n" + code,
                     {"TOLVEXAN_NUM_THREADS": "1"})
    assert out.stdout.split() == ["True"] * 3


def test_method_failures():
    arena, nodes = Exact([1.0] * 9).record()
    nx = tolvexan.Nexus(*cube(1, 4).args())
    first = index_failure(0, 0)
    assert internal(lambda: nx.disp_err((arena, nodes[:3]))) == first
    assert internal(lambda: nx.flux_err((arena, nodes))) == first
    assert internal(nx.energy) == first
    empty = tolvexan.Nexus([], {}, {}, [])
    assert empty.disp_err((arena, [99])) == 0.0
    assert empty.flux_err((tolvexan.Arena(), [])) == 0.0
    assert empty.energy() == 0.0

    rng = np.random.default_rng(9)
    u, T = affine_fields(rng)[:2]
    nx, _ = filled_cube(1, 3, u, T)
    n = len(nodes) + 3
    assert internal(lambda: nx.disp_err((arena, [nodes[0], n]))) == index_failure(n, n)
    assert nx.disp_err((arena, nodes[:3] + [n])) == nx.disp_err((arena, nodes[:3]))
    assert internal(lambda: nx.flux_err((arena, nodes + [n]))) == index_failure(n, n)
    assert nx.flux_err((arena, nodes + [0, n])) == nx.flux_err((arena, nodes))
    assert nx.disp_err((arena, [])) == 0.0
    small = tolvexan.Arena()
    small.new_var()
    assert internal(lambda: nx.disp_err((small, [0]))) == index_failure(1, 1)


def test_argument_kinds():
    nx = tolvexan.Nexus(*cube(1, 2).args())
    arena = tolvexan.Arena()
    cases = [
        (lambda: nx.disp_err([arena, [0]]), TypeError,
         "argument 'disp': 'list' object cannot be converted to 'PyTuple'"),
        (lambda: nx.flux_err((arena,)), ValueError,
         "Expected tuple of length 2, but got tuple of length 1."),
        (lambda: nx.disp_err((arena, [0], 1)), ValueError,
         "Expected tuple of length 2, but got tuple of length 3."),
        (lambda: nx.disp_err(([0], arena)), TypeError, "argument 'disp': "),
        (lambda: nx.flux_err((arena, 3)), TypeError, "argument 'flux': "),
        (lambda: nx.flux_err((arena, [-1])), OverflowError, None),
        (lambda: nx.flux_err((arena, [2 ** 64])), OverflowError, None),
        (lambda: nx.disp_err(), TypeError,
         "Nexus.disp_err() missing 1 required positional argument: 'disp'"),
        (lambda: nx.disp_err(flux=(arena, [])), TypeError,
         "Nexus.disp_err() got an unexpected keyword argument 'flux'"),
        (lambda: nx.energy(1), TypeError, None),
    ]
    for call, exc, text in cases:
        with pytest.raises(exc) as e:
            call()
        if text is not None:
            assert str(e.value).startswith(text), str(e.value)

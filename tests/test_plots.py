"""The plot methods: layouts, displaced and sampled values on a model with written values,
failures and argument kinds through the module."""
import math

import numpy as np
import pytest

import tolvexan
import tolvexan_testing as tt
from checks import index_failure, internal
from mesh import cube, from_tets
from plot_fields import affine, fill_model
from subproc import run_python

pl = tt.plots
A = np.array([[0.2, -0.1, 0.05], [0.3, 0.1, -0.2], [-0.15, 0.25, 0.1]])
B = np.array([0.05, -0.3, 0.2])
M = np.random.default_rng(3).uniform(-0.5, 0.5, (3, 3, 3))
T0 = np.random.default_rng(4).uniform(-0.5, 0.5, (3, 3))
UNIT_TET = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]


def tensor(x):
    return np.einsum("rck,k->rc", M, np.asarray(x, float)) + T0


def filled(p=3, n=1, seed=None):
    mesh = cube(n, p, seed=seed)
    model = tt.model.Model(*mesh.args())
    fill_model(pl, model, mesh, u=affine(A, B), T=tensor)
    return mesh, model


def displaced_vertices(mesh):
    """Displaced position of each vertex, as the value refresh would leave it, -> vertex."""
    u = affine(A, B)
    out = {}
    for v, x in enumerate(mesh.pts):
        vals = u(x).tolist()
        out[tuple(x[r] + vals[r] for r in range(3))] = v
    return out


def undisplace(y):
    return np.linalg.solve(np.eye(3) + A, np.asarray(y) - B)


@pytest.mark.parametrize("res", [0, 1, 2, 5])
def test_plot_curves(res):
    mesh, model = filled()
    xs, ys, zs = pl.plot_curves(model, res, set())
    per = max(res - 1, 0) + 3
    assert len(xs) == len(ys) == len(zs) == per * len(mesh.edges)
    at = displaced_vertices(mesh)
    seen = set()
    for start in range(0, len(xs), per):
        pts = list(zip(xs[start:start + per], ys[start:start + per], zs[start:start + per]))
        assert all(math.isnan(c) for c in pts[-1])
        i, j = at[pts[0]], at[pts[-2]]  # exactly coordinates plus values
        seen.add((i, j))
        a, b = np.array(mesh.pts[i]), np.array(mesh.pts[j])
        for k, y in enumerate(pts[1:-2], start=1):
            np.testing.assert_allclose(undisplace(y), a + k / res * (b - a), rtol=0, atol=1e-13)
    assert seen == set(mesh.edges)
    some = sorted(mesh.edges)[:3]
    assert len(pl.plot_curves(model, res, set(some))[0]) == 3 * per


@pytest.mark.parametrize("res", [0, 1, 2, 3, 6])
def test_plot_disp(res):
    mesh, model = filled()
    (X, Y, Z, U), triples = pl.plot_disp(model, res, set())
    pattern = np.array(pl.face_sample_points(res)[0])
    npts, nfaces = len(pattern), len(mesh.faces)
    assert len(X) == len(Y) == len(Z) == len(U) == nfaces * npts
    tris = [tuple(t) for t in tt.delaunay.triangulate(pattern)]
    assert len(tris) == max(res, 1) ** 2
    assert [tuple(t) for t in triples] == [tuple(v + b * npts for v in t) for b in range(nfaces)
                                          for t in tris]
    at = displaced_vertices(mesh)
    u = affine(A, B)
    seen = set()
    for b in range(nfaces):
        sl = slice(b * npts, (b + 1) * npts)
        pts = np.column_stack([X[sl], Y[sl], Z[sl]])
        key = tuple(at[tuple(pts[v])] for v in range(3))
        seen.add(key)
        corners = np.array([mesh.pts[v] for v in key])
        s, t = pattern[:, 0], pattern[:, 1]
        x = np.outer(1 - s - t, corners[0]) + np.outer(t, corners[1]) + np.outer(s, corners[2])
        ux = np.array([u(q) for q in x])
        np.testing.assert_allclose(pts, x + ux, rtol=0, atol=1e-13)
        np.testing.assert_allclose(U[sl], np.linalg.norm(ux, axis=1), rtol=0, atol=1e-13)
        for v in range(3):
            vals = ux[v].tolist()
            assert U[b * npts + v] == math.sqrt(vals[0] * vals[0] + vals[1] * vals[1] +
                                                vals[2] * vals[2])
    assert seen == set(mesh.faces)


def test_vertex_without_values_is_drawn_undisplaced():
    mesh, model = filled(p=2)
    pl.set_vertex_values(model, 0, [])
    face = next(k for k in mesh.faces if k[0] == 0)
    (X, Y, Z, U), _ = pl.plot_disp(model, 2, {face})
    assert [X[0], Y[0], Z[0], U[0]] == mesh.pts[0] + [0.0]
    assert U[3] > 0.0  # the edge samples keep their displacement
    edge = next(k for k in mesh.edges if k[0] == 0)
    xs, ys, zs = pl.plot_curves(model, 1, {edge})
    assert [xs[0], ys[0], zs[0]] == mesh.pts[0]


@pytest.mark.parametrize("res", [3, 4, 6])
def test_plot_flux_and_plot_dist(res):
    mesh, model = filled(p=3, n=1)
    n = (res - 1) * (res - 2) * (res - 3) // 6
    rows = {}
    for axis in range(3):
        out = pl.plot_flux(model, res, set(), axis)
        assert len(out) == 6 and all(len(r) == n * len(mesh.cells) for r in out)
        for q in zip(*out):
            np.testing.assert_allclose(q[3:], tensor(q[:3])[axis], rtol=0, atol=1e-12)
            rows.setdefault(q[:3], []).append(q[3:])
    dist = pl.plot_dist(model, res, set())
    assert len(dist) == 4 and all(len(r) == n * len(mesh.cells) for r in dist)
    for q in zip(*dist):
        s = 0.0
        for row in rows[q[:3]]:  # axes 0, 1, 2 in order
            for v in row:
                s = s + v * v
        assert q[3] == math.sqrt(s)
    # one listed cell: its own lattice points
    c = 4
    ids = mesh.cells[c][0]
    lattice = np.array(pl.cell_sample_points(res)).T
    xs = tt.shapes.map_sample_points([mesh.pts[v] for v in ids], *lattice.T.tolist())
    assert pl.plot_dist(model, res, {c})[:3] == xs


def test_one_worker_gives_item_order():
    code = """
import tolvexan_testing as tt
from mesh import cube
from plot_fields import affine, fill_model
mesh = cube(1, 2)
model = tt.model.Model(*mesh.args())
fill_model(tt.plots, model, mesh, u=affine([[0.0] * 3] * 3, [0.0] * 3))
print(repr(tt.plots.plot_curves(model, 1, set())) == repr(model.plot_sys()))
"""
    out = run_python(code, env_update={"TOLVEXAN_NUM_THREADS": "1"})
    assert out.stdout.split() == ["True"]


# ---- through the module: no values yet, argument kinds, failures ----


def test_methods_before_values_fail_with_the_index_failure():
    mesh = cube(1, 4)
    nx = tolvexan.Nexus(*mesh.args())
    first = index_failure(0, 0)
    empty = "index out of bounds: the len is 0 but the index is "
    for res in (0, 1, 5):
        assert internal(lambda: nx.plot_curves(res, set())) == first
        assert internal(lambda: nx.plot_disp(res, set())) == first
        assert internal(lambda: nx.plot_flux(res, set(), 0)).startswith(empty)
        assert internal(lambda: nx.plot_dist(res=res, cells=set())).startswith(empty)
    assert nx.plot_sys()  # the model stays usable


def test_listed_items_that_do_not_exist():
    mesh = cube(1, 2)
    nx = tolvexan.Nexus(*mesh.args())
    i, j = next(iter(mesh.edges))
    assert internal(lambda: nx.plot_curves(2, {(j, i)})) == "no entry found for key"
    k0, k1, k2 = next(iter(mesh.faces))
    assert internal(lambda: nx.plot_disp(2, {(k2, k1, k0)})) == "no entry found for key"
    assert internal(lambda: nx.plot_disp(2, {(-1, k1, k2)})) == index_failure(8, -1)
    n = len(mesh.cells)
    assert internal(lambda: nx.plot_flux(4, {n}, 0)) == index_failure(n, n)
    assert internal(lambda: nx.plot_dist(0, {n + 5})) == index_failure(n, n + 5)
    assert internal(lambda: nx.plot_flux(4, set(), 3)) == "undefined axis!"
    assert internal(lambda: nx.plot_flux(4, set(), 2 ** 64 - 1)) == "undefined axis!"


def test_empty_model_and_empty_results():
    nx = tolvexan.Nexus([], {}, {}, [])
    assert nx.plot_disp(3, set()) == ([[], [], [], []], [])
    assert nx.plot_curves(3, set()) == [[], [], []]
    assert nx.plot_flux(5, set(), 0) == [[]] * 6
    assert nx.plot_dist(5, set()) == [[]] * 4
    cell = tolvexan.Nexus(*from_tets(UNIT_TET, [(0, 1, 2, 3)], 2).args())
    # res 3 or less: no cell samples, but every cell is still visited (and its values read)
    assert internal(lambda: cell.plot_flux(3, set(), 1)).startswith("index out of bounds")


def test_sizes_that_overflow():
    nx = tolvexan.Nexus(*cube(1, 2).args())
    for call in (lambda: nx.plot_curves(2 ** 64 - 1, set()),
                 lambda: nx.plot_curves(2 ** 62, set()),
                 lambda: nx.plot_disp(2 ** 40, set()),
                 lambda: nx.plot_disp(2 ** 64 - 1, set()),
                 lambda: nx.plot_flux(2 ** 30, set(), 0),
                 lambda: nx.plot_dist(2 ** 64 - 1, set())):
        assert internal(call) == "capacity overflow"


def test_sizes_that_cannot_be_allocated():
    """Sizes that can be addressed but not allocated raise MemoryError saying what could not be
    allocated, before anything is sampled; the model stays usable."""
    nx = tolvexan.Nexus(*from_tets(UNIT_TET, [(0, 1, 2, 3)], 2).args())
    empty = tolvexan.Nexus([], {}, {}, [])
    k = 10 ** 6 - 1  # sample parameters of res 10^6
    inside = k * (k - 1) * (k - 2) // 6  # cell samples
    for call, doubles, what in (
            (lambda: nx.plot_dist(10 ** 6, set()), inside, "plot samples"),
            (lambda: nx.plot_flux(10 ** 6, {0}, 2), inside, "plot samples"),
            (lambda: nx.plot_curves(10 ** 17, set()), 6 * (10 ** 17 + 2), "plot samples"),
            (lambda: empty.plot_curves(10 ** 17, set()), 10 ** 17 - 1, "plot sample points")):
        with pytest.raises(MemoryError) as e:
            call()
        assert str(e.value) == f"out of memory: {8 * doubles:.1e} bytes for the {what}"
    assert len(nx.plot_sys()[0]) == 18  # the model stays usable


# The samples of plot_disp(700, one face) take about 20 MB as native arrays and the sampler about
# 70 MB at its peak, their Python lists about 120 MB more: under an address-space limit of 110 MB
# above what the process holds, the sampling succeeds and building the result runs out.
RESULT_OUT_OF_MEMORY = """
import resource
import tolvexan
from mesh import from_tets
nx = tolvexan.Nexus(*from_tets({tet}, [(0, 1, 2, 3)], 2).args())
nx.set_dofs()
nx.set_solver()
nx.set_vals()
held = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (held + 110 * 2 ** 20, resource.RLIM_INFINITY))
try:
    nx.plot_disp(700, {{(0, 1, 2)}})
except MemoryError as e:
    print(e)
"""


def test_a_result_too_large_for_memory_raises_memory_error():
    run = run_python(RESULT_OUT_OF_MEMORY.format(tet=UNIT_TET), {"TOLVEXAN_NUM_THREADS": "1"})
    assert run.stdout == "out of memory: the result of Nexus.plot_disp() as Python objects\n"
    assert run.stderr == ""


def test_argument_kinds():
    nx = tolvexan.Nexus(*cube(1, 2).args())
    cases = [
        (lambda: nx.plot_curves(1.0, set()), TypeError, "argument 'res': "),
        (lambda: nx.plot_curves(-1, set()), OverflowError, None),
        (lambda: nx.plot_curves(2 ** 64, set()), OverflowError, None),
        (lambda: nx.plot_curves(2, [(0, 1)]), TypeError,
         "argument 'edges': 'list' object cannot be converted to 'PySet'"),
        (lambda: nx.plot_curves(2, {(0, 1, 2)}), ValueError,
         "expected a sequence of length 2 (got 3)"),
        (lambda: nx.plot_disp(2, frozenset()), TypeError,
         "argument 'faces': 'frozenset' object cannot be converted to 'PySet'"),
        (lambda: nx.plot_disp(2, {(0, 1)}), ValueError, "expected a sequence of length 3 (got 2)"),
        (lambda: nx.plot_disp(2, {(0, 1, 2 ** 31)}), OverflowError, None),
        (lambda: nx.plot_flux(4, {0}), TypeError,
         "Nexus.plot_flux() missing 1 required positional argument: 'axis'"),
        (lambda: nx.plot_flux(4, {-1}, 0), OverflowError, None),
        (lambda: nx.plot_flux(4, {0}, -1), OverflowError, None),
        (lambda: nx.plot_flux(4, set(), 0, 1), TypeError,
         "Nexus.plot_flux() takes 3 positional arguments but 4 were given"),
        (lambda: nx.plot_dist(4, set(), axis=0), TypeError,
         "Nexus.plot_dist() got an unexpected keyword argument 'axis'"),
        (lambda: nx.plot_dist(4, cells={0}, res=2), TypeError,
         "Nexus.plot_dist() got multiple values for argument 'res'"),
    ]
    for call, exc, text in cases:
        with pytest.raises(exc) as e:
            call()
        if text is not None:
            assert str(e.value).startswith(text), str(e.value)


def test_embedded_boundary_is_drawn_displaced():
    """Boundary values embedded from an affine displacement: the boundary edges and faces are
    drawn at x + u(x), the vertices exactly at their coordinates plus their values."""
    mesh = cube(2, 3, seed=1)
    nx = tolvexan.Nexus(*mesh.args())
    nx.set_boundary(mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces)
    nx.set_dofs()
    g = tolvexan.Arena()
    x, y, z = g.new_var(), g.new_var(), g.new_var()
    nodes = [g.mul_f64(y, 0.25), g.add(g.mul_f64(x, -0.125), g.mul_f64(z, 0.5)),
             g.rev_add_f64(0.25, g.mul_f64(x, 0.5))]
    nx.embed_bcond(sorted(mesh.boundary_vertices), sorted(mesh.boundary_edges),
                   sorted(mesh.boundary_faces), g, nodes)
    Ag = np.array([[0.0, 0.25, 0.0], [-0.125, 0.0, 0.5], [0.5, 0.0, 0.0]])
    bg = np.array([0.0, 0.0, 0.25])
    exact = {}  # every quantity is a multiple of 1/16 here: no rounding anywhere
    for v in mesh.boundary_vertices:
        p = np.array(mesh.pts[v])
        exact[tuple(p + Ag @ p + bg)] = v

    res = 4
    xs, ys, zs = nx.plot_curves(res, set(mesh.boundary_edges))
    per = res + 2
    assert len(xs) == per * len(mesh.boundary_edges)
    for start in range(0, len(xs), per):
        pts = list(zip(xs[start:start + per], ys[start:start + per], zs[start:start + per]))
        assert all(math.isnan(c) for c in pts[-1])
        i, j = exact[pts[0]], exact[pts[-2]]
        assert (i, j) in mesh.boundary_edges
        a, b = np.array(mesh.pts[i]), np.array(mesh.pts[j])
        for k, q in enumerate(pts[1:-2], start=1):
            xk = a + k / res * (b - a)
            np.testing.assert_allclose(q, xk + Ag @ xk + bg, rtol=0, atol=1e-12)

    (X, Y, Z, U), triples = nx.plot_disp(res, set(mesh.boundary_faces))
    pattern = np.array(tt.plots.face_sample_points(res)[0])
    npts, nfaces = len(pattern), len(mesh.boundary_faces)
    assert len(X) == nfaces * npts and len(triples) == nfaces * res * res
    assert max(max(t) for t in triples) < len(X)
    keys = set()
    for b in range(nfaces):
        sl = slice(b * npts, (b + 1) * npts)
        pts = np.column_stack([X[sl], Y[sl], Z[sl]])
        key = tuple(exact[tuple(pts[v])] for v in range(3))
        keys.add(key)
        C = np.array([mesh.pts[v] for v in key])
        s, t = pattern[:, 0], pattern[:, 1]
        xq = np.outer(1 - s - t, C[0]) + np.outer(t, C[1]) + np.outer(s, C[2])
        uq = xq @ Ag.T + bg
        np.testing.assert_allclose(pts, xq + uq, rtol=0, atol=1e-12)
        np.testing.assert_allclose(U[sl], np.linalg.norm(uq, axis=1), rtol=0, atol=1e-12)
    assert keys == set(mesh.boundary_faces)

"""set_vals through tolvexan: a solved model's records against the uncondensed global equations,
the layouts the readers rely on, the fill-once rule, repeatability and the failures."""
import numpy as np
import pytest
import tolvexan
import tolvexan_testing as tt

from mesh import CELL_EDGES, CELL_FACES, cube, mesh_of
from pipeline import DOUBLE, IDENTITY, solve_once
from powers import edge_h1_rows, edge_ned_rows, face_h1_rows, face_ned_rows
from subproc import run_python

rec = tt.recovery


def known_part(mesh):
    """The closure of the boundary faces in the planes x = 0 and z = 0 (for the two cells: those
    of the first cell), listed in ascending order."""
    pts = np.asarray(mesh.pts)
    faces = sorted(f for f in mesh.boundary_faces
                   if np.all(pts[list(f), 0] == 0.0) or np.all(pts[list(f), 2] == 0.0))
    edges = sorted({e for (a, b, c) in faces for e in ((a, b), (a, c), (b, c))})
    return sorted({v for f in faces for v in f}), edges, faces


def displacement():
    """u = (0.1 + x y, z - 0.2 x, x^2 - 0.3 y z) as an arena and its output nodes."""
    a = tolvexan.Arena()
    x, y, z = a.new_var(), a.new_var(), a.new_var()
    ux = a.add_f64(a.mul(x, y), 0.1)
    uy = a.sub(z, a.mul_f64(x, 0.2))
    uz = a.sub(a.mul(x, x), a.mul_f64(a.mul(y, z), 0.3))
    return a, [ux, uy, uz]


def set_loads(nx, cells, scale=1.0):
    a = tolvexan.Arena()
    x, y, z = a.new_var(), a.new_var(), a.new_var()
    nx.set_force(1, set(cells), a, [a.mul_f64(y, scale), a.new_cst(-0.5 * scale), x])
    b = tolvexan.Arena()
    x, y, z = b.new_var(), b.new_var(), b.new_var()
    nx.set_moment(1, set(cells), b, [b.mul_f64(z, scale), x, b.new_cst(0.3)] * 3)


def configured(mesh, load_scale=1.0):
    """The model with the displacement embedded on the known part, loads on every cell, and its
    pattern built."""
    nx = tolvexan.Nexus(*mesh.args())
    vers, edges, faces = known_part(mesh)
    nx.set_boundary(set(vers), set(edges), set(faces))
    nx.set_dofs()
    nx.embed_bcond(vers, edges, faces, *displacement())
    nx.set_consts(IDENTITY, DOUBLE, 1.0)
    set_loads(nx, range(len(mesh.cells)), load_scale)
    nx.set_solver()
    return nx


def solved(p, mesh=None):
    # from power 7 on the unit tetrahedron and its cap, from 8 on the unit tetrahedron alone
    mesh = mesh or mesh_of(p, cube2_until=3, cube1_until=6, one_cell_from=8)
    nx = configured(mesh)
    nx.assemble()
    return mesh, nx, solve(nx, p)


def solve(nx, p):
    """Solves to 1e-8 |b| (1e-6 |b| at the ill-conditioned powers 9 and 10), restarting pcg from
    its last iterate; returns that tolerance."""
    b = rec.residual(nx)[1]
    tol = (1e-8 if p < 9 else 1e-6) * np.linalg.norm(b)
    for _ in range(40):
        if solve_once(nx, tol) is None:
            break
    return tol


def snapshot(nx):
    """Every value matrix, as bytes with its shape."""
    v = rec.values(nx)
    key = lambda a: (a.shape, a.tobytes())  # noqa: E731
    return ([key(a) for a in v["vertices"]],
            {k: tuple(key(a) for a in m) for k, m in v["edges"].items()},
            {k: tuple(key(a) for a in m) for k, m in v["faces"].items()},
            [tuple(key(a) for a in m) for m in v["cells"]])


def dofs_of(runs):
    out = []
    for start, count in runs:
        out += [start + t if start >= 0 else start - t for t in range(count)]
    return out


@pytest.mark.parametrize("p", range(2, 11))
def test_recovered_values_satisfy_the_uncondensed_equations(p):
    mesh, nx, tol = solved(p)
    assert nx.set_vals() is None
    values = rec.values(nx)
    r_cond, b = rec.residual(nx)
    residual = np.zeros(len(b))
    energy = 0.0
    for c, (outer, inner) in enumerate(values["cells"]):
        x, y = outer[:, 0], inner[:, 0]
        assert np.all(np.isfinite(x)) and np.all(np.isfinite(y))
        A, B, Bt, C, f, g = rec.cell_system(nx, c)
        f, g = f[:, 0], g[:, 0]
        # the interior rows hold with the recovered values, to rounding
        if len(y):
            scale = np.abs(Bt).max() * np.abs(x).max() + np.abs(C).max() * np.abs(y).max()
            assert np.abs(Bt @ x + C @ y - g).max() <= 1e-13 * scale
        rows = A @ x + B @ y - f
        for j, d in enumerate(dofs_of(rec.runs(nx, c))):
            if d >= 0:
                residual[d] += rows[j]
        z = np.concatenate([x, y])
        energy += z @ np.block([[A, B], [Bt, C]]) @ z
    # the outer rows of all cells together are the global equations: with the recovered values
    # their residual is the residual of the condensed solve, to rounding
    scale = np.linalg.norm(b)
    assert np.linalg.norm(residual + r_cond) <= 1e-12 * scale
    assert np.linalg.norm(residual) <= tol + 1e-12 * scale
    # the energy reads the values in the layout they were written in
    assert np.isclose(nx.energy(), 0.5 * energy, rtol=1e-9, atol=0.0)
    # a second set_vals changes nothing
    before = snapshot(nx)
    nx.set_vals()
    assert snapshot(nx) == before


@pytest.mark.parametrize("p", [2, 4])
def test_records_agree_with_the_cells_in_the_readers_layout(p):
    mesh, nx, _ = solved(p)
    nx.set_vals()
    v = rec.values(nx)
    solution = rec.solution(nx)
    known = tt.embed.known(nx)
    n_h1e, n_ne = edge_h1_rows(p), edge_ned_rows(p)
    n_h1f, n_nf = face_h1_rows(p), face_ned_rows(p)
    for c, (ids, _) in enumerate(mesh.cells):
        outer = v["cells"][c][0][:, 0]
        # the cell's outer values are the values of its runs' dofs
        want = [solution[d] if d >= 0 else known[-d] for d in dofs_of(rec.runs(nx, c))]
        assert np.array_equal(outer, want)

        def block(first_function, rows):
            return outer[3 * first_function:3 * first_function + rows]

        for k in range(4):
            assert np.array_equal(v["vertices"][ids[k]][:, 0], block(k, 3))
        for e, (i, j) in enumerate(CELL_EDGES):
            eo, ev = v["edges"][(ids[i], ids[j])]
            assert eo.shape == (6, 1) and ev.shape == (n_h1e + n_ne, 1)
            assert np.array_equal(eo[:, 0], np.concatenate([block(i, 3), block(j, 3)]))
            assert np.array_equal(ev[:n_h1e, 0], block(4 + e * (p - 1), n_h1e))
            assert np.array_equal(ev[n_h1e:, 0], block(2 * p * p + 2 + e * p, n_ne))
        for f, (i, j, k) in enumerate(CELL_FACES):
            fo, fv = v["faces"][(ids[i], ids[j], ids[k])]
            assert fo.shape == (18 * p, 1) and fv.shape == (n_h1f + n_nf, 1)
            edges = [CELL_EDGES.index(e) for e in ((i, j), (i, k), (j, k))]
            want = ([block(w, 3) for w in (i, j, k)]
                    + [block(4 + e * (p - 1), n_h1e) for e in edges]
                    + [block(2 * p * p + 2 + e * p, n_ne) for e in edges])
            assert np.array_equal(fo[:, 0], np.concatenate(want))
            assert np.array_equal(fv[:n_h1f, 0], block(6 * p - 2 + f * n_h1f // 3, n_h1f))
            assert np.array_equal(fv[n_h1f:, 0],
                                  block(2 * p * p + 6 * p + 2 + f * n_nf // 3, n_nf))
    # the samplers read what was written (plot_curves ends every curve with NaN)
    x = np.asarray(nx.plot_curves(3, set(mesh.edges)))
    assert np.isnan(x).sum() == 3 * len(mesh.edges) and np.isfinite(x[~np.isnan(x)]).all()


@pytest.mark.parametrize("p", [2, 4])
def test_every_call_shows_the_current_solution_and_keeps_embedded_values(p):
    mesh, nx, _ = solved(p)
    nx.set_vals()
    first = snapshot(nx)
    # loads changed after the solve: only interior values change
    set_loads(nx, range(len(mesh.cells)), scale=3.0)
    nx.set_vals()
    loads = snapshot(nx)
    assert loads[:3] == first[:3]
    for a, b in zip(first[3], loads[3]):
        assert a[0] == b[0] and (a[1] != b[1]) == (p >= 4)
    # a new solve: every record follows the new solution, bit for bit as a single set_vals on a
    # model that never held another solution gives it
    nx.set_solver()
    nx.assemble()
    solve(nx, p)
    nx.set_vals()
    later = snapshot(nx)
    fresh = configured(mesh, load_scale=3.0)
    rec.set_solution(fresh, rec.solution(nx))
    fresh.set_vals()
    assert later == snapshot(fresh)
    # the embedded entities keep their values; every vertex with free dofs moved
    vers, edges, faces = known_part(mesh)
    assert [later[0][v] for v in vers] == [first[0][v] for v in vers]
    assert [later[1][e] for e in edges] == [first[1][e] for e in edges]
    assert [later[2][f] for f in faces] == [first[2][f] for f in faces]
    free = set(range(len(mesh.pts))) - set(vers)
    assert free and all(later[0][v] != first[0][v] for v in free)


def test_a_plot_after_set_vals_before_the_solve_shows_the_solution():
    mesh = cube(2, 3, seed=4)
    watched = configured(mesh)
    watched.assemble()
    watched.set_vals()  # before the solve: the free values are all zero
    solve(watched, 3)
    watched.set_vals()
    fresh = configured(mesh)
    rec.set_solution(fresh, rec.solution(watched))
    fresh.set_vals()
    largest = 0.0
    for face in sorted(mesh.boundary_faces):  # one face a call: each plot in a fixed order
        shown = watched.plot_disp(3, {face})
        assert shown == fresh.plot_disp(3, {face})
        largest = max(largest, max(shown[0][3]))
    assert largest > 0.05


def test_known_entities_show_the_known_values_whenever_they_were_embedded():
    mesh = cube(2, 3, seed=4)
    vers, edges, faces = known_part(mesh)

    def model(early_set_vals):
        nx = tolvexan.Nexus(*mesh.args())
        nx.set_boundary(set(vers), set(edges), set(faces))
        nx.set_dofs()
        nx.set_consts(IDENTITY, DOUBLE, 1.0)
        set_loads(nx, range(len(mesh.cells)))
        nx.set_solver()
        if early_set_vals:  # the known edges and faces take zeros from `known`
            nx.set_vals()
        nx.embed_bcond(vers, [], [], *displacement())  # the vertices alone
        nx.assemble()
        return nx

    watched, fresh = model(True), model(False)
    solve(watched, 3)
    rec.set_solution(fresh, rec.solution(watched))
    for nx in (watched, fresh):
        nx.set_vals()
    assert snapshot(watched) == snapshot(fresh)
    for face in faces:
        shown = watched.plot_disp(3, {face})
        assert shown == fresh.plot_disp(3, {face})

    # what embed_bcond writes into a record is what set_vals gathers from `known`, bit for bit
    nx = configured(mesh)
    embedded = snapshot(nx)
    nx.set_vals()
    refreshed = snapshot(nx)
    assert [refreshed[0][v] for v in vers] == [embedded[0][v] for v in vers]
    assert [refreshed[1][e] for e in edges] == [embedded[1][e] for e in edges]
    assert [refreshed[2][f] for f in faces] == [embedded[2][f] for f in faces]


def test_parallel_equals_serial(tmp_path):
    code = """
import numpy as np, tolvexan, tolvexan_testing as tt
from mesh import cube
mesh = cube(2, 4, seed=1)
nx = tolvexan.Nexus(*mesh.args())
nx.set_boundary(mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces)
nx.set_dofs()
nx.set_consts({ec}, {ecm}, 1.0)
nx.set_solver()
rng = np.random.default_rng(0)
tt.recovery.set_solution(nx, rng.standard_normal(len(tt.recovery.solution(nx))).tolist())
nx.set_vals()
v = tt.recovery.values(nx)
np.save({path!r}, np.concatenate([a.ravel() for m in v["cells"] for a in m]
                                 + [a.ravel() for a in v["vertices"]]))
"""
    runs = []
    for threads in ("1", "3"):
        path = str(tmp_path / f"values{threads}.npy")
        run_python(code.format(ec=IDENTITY, ecm=DOUBLE, path=path),
                   {"TOLVEXAN_NUM_THREADS": threads})
        runs.append(np.load(path))
    assert runs[0].tobytes() == runs[1].tobytes()


def internal_failure(nx, text):
    with pytest.raises(BaseException) as e:
        nx.set_vals()
    assert not isinstance(e.value, Exception) and str(e.value).startswith(text)


def test_failures():
    # an empty model: nothing to do
    assert tolvexan.Nexus([], {}, {}, []).set_vals() is None
    mesh = cube(1, 4)
    nx = tolvexan.Nexus(*mesh.args())
    # before set_dofs: the entities gather nothing, the cells' runs name no dofs
    internal_failure(nx, "dof runs of a cell of power 4 name 0 dofs instead of 270: ")
    assert all(a.shape == (0, 1) for a in rec.values(nx)["vertices"])
    # before set_solver: the first free dof met is read from an empty solution
    nx.set_dofs()
    internal_failure(nx, "index out of bounds: the len is 0 but the index is ")
    # a shortened solution: the first gather beyond it fails, and nothing is written
    nx.set_consts(IDENTITY, DOUBLE, 1.0)
    nx.set_solver()
    nx.set_vals()
    before = snapshot(nx)
    rec.set_solution(nx, [0.0])
    internal_failure(nx, "index out of bounds: the len is 1 but the index is ")
    assert snapshot(nx) == before
    # the default constants leave the interior blocks singular
    nx.set_solver()
    nx.set_consts(IDENTITY, IDENTITY, 1.0)
    internal_failure(nx, f"interior block of cell {mesh.cells[0][0]} not positive definite: ")

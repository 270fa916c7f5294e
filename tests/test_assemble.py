"""Assembly end to end: a model of every power assembled and solved through the module, and the
same model through the test module, where the assembled system can be read."""
import json

import numpy as np
import pytest
import tolvexan
import tolvexan_testing as tt

from cells import CUBE_CORNER, REFERENCE, SKEWED_INVERTED, random_cells
from mesh import cube, from_tets, mesh_of
from pipeline import DOUBLE, IDENTITY, solve_once
from subproc import run_python

FORCE = [1.0, -2.0, 0.5]
INDEX_FAILURE = "index out of bounds: the len is {} but the index is {}"
CLEARED = (" The global system was cleared (matrix and rhs set to zero): mend the cause and call "
           "assemble again.")
SINGULAR = ("interior block of a cell not positive definite: c_ec and c_ecm - c_ec must be "
            "positive definite!")
ILL_CONDITIONED = ("interior block of a cell singular at double precision, although c_ec and "
                   "c_ecm - c_ec are positive definite and mulc >= 0: mulc is too large against "
                   "c_ec times the squared cell size, or c_ecm - c_ec too small against c_ec!")
ASYMMETRIC = ("interior block of a cell not positive definite: c_ec or c_ecm is not symmetric (its "
              "skew part (M - M')/2 reaches {:.1e} times its largest entry), and the block is "
              "factorised as a symmetric one: c_ec and c_ecm must be symmetric, c_ec and "
              "c_ecm - c_ec positive definite!")
FLAT = ("interior block of a cell singular at double precision, although c_ec and c_ecm - c_ec "
        "are positive definite and mulc >= 0: the cell is nearly flat (its largest dihedral angle "
        "falls short of 180 degrees by {:.1e} radians) and mulc small against c_ec times the "
        "squared cell size!")


def prepared(model, mesh):
    model.set_boundary(mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces)
    model.set_dofs()
    model.set_consts(IDENTITY, DOUBLE, 1.0)
    if isinstance(model, tolvexan.Nexus):
        model.set_solver()
    else:
        tt.cells.set_solver(model)
    return model


@pytest.mark.parametrize("p", range(2, 11))
def test_assemble_and_solve(p):
    # at powers 9 and 10 the unit tetrahedron and its cap: their shared face is the only free
    # entity
    mesh = mesh_of(p, cube2_until=4, cube1_until=8)
    nx = prepared(tolvexan.Nexus(*mesh.args()), mesh)
    a = tolvexan.Arena()
    for _ in range(3):
        a.new_var()
    nodes = [a.new_cst(v) for v in FORCE]
    nx.set_force(1, set(range(len(mesh.cells))), a, nodes)
    assert nx.assemble() is None
    solve_once(nx, 1e-12)

    model = prepared(tt.model.Model(*mesh.args()), mesh)
    tt.cells.set_const_force(model, 1, FORCE)
    tt.cells.assemble(model)
    k = tt.cells.dense(model)
    b = np.array(tt.cells.system_values(model)[1])
    assert k.shape[0] == model.free_count > 0 and np.linalg.norm(b) > 0.0
    assert np.abs(k - k.T).max() <= 1e-14 * np.abs(k).max()
    np.linalg.cholesky(k)  # positive definite
    # pcg restarted from its last iterate (each call runs at most one iteration per unknown);
    # Bernstein bases of high degree make the system ill conditioned (condition numbers near
    # 1e7 at p = 8 to 10), so high powers take several calls and the two-cell meshes of
    # p = 9, 10 (a few hundred unknowns per call) a looser tolerance
    tol = (1e-9 if p <= 8 else 1e-6) * np.linalg.norm(b)
    for _ in range(40):
        tt.cells.solve(model, tol, "pcg")
        if tt.cells.residual(model)[0] < tol:
            break
    assert tt.cells.residual(model)[0] < tol


def test_parallel_assembly_equals_serial(tmp_path):
    code = """
import numpy as np
import tolvexan_testing as tt
from mesh import cube
mesh = cube(2, 4, seed=3)
m = tt.model.Model(*mesh.args())
m.set_boundary(mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces)
m.set_dofs()
m.set_consts({ec}, {ecm}, 1.0)
tt.cells.set_solver(m)
tt.cells.set_const_force(m, 1, {force})
tt.cells.assemble(m)
values, rhs = tt.cells.system_values(m)
np.save({path!r}, np.concatenate([values, rhs]))
"""
    runs = []
    for threads in ("1", "3"):
        path = str(tmp_path / f"system{threads}.npy")
        run_python(code.format(ec=IDENTITY, ecm=DOUBLE, force=FORCE, path=path),
                   {"TOLVEXAN_NUM_THREADS": threads})
        runs.append(np.load(path))
    # shared entries take their cells' additions in another order: equal up to rounding
    assert runs[0].shape == runs[1].shape
    assert np.allclose(runs[0], runs[1], rtol=1e-13, atol=1e-15 * np.abs(runs[0]).max())


def test_assemble_stops_at_a_cell_it_cannot_condense():
    mesh = cube(1, 4)
    nx = prepared(tolvexan.Nexus(*mesh.args()), mesh)
    nx.set_consts(IDENTITY, (0.5 * np.eye(9)).tolist(), 1.0)
    with pytest.raises(BaseException) as e:
        nx.assemble()
    assert not isinstance(e.value, Exception)
    assert str(e.value) == ("interior block of a cell not positive definite: c_ec and "
                            "c_ecm - c_ec must be positive definite! The global system was "
                            "cleared (matrix and rhs set to zero): mend the cause and call "
                            "assemble again.")


INTERIOR_CELLS = [REFERENCE, SKEWED_INVERTED, CUBE_CORNER, *random_cells(5, seed=20, flatness=6)]


def one_cell_model(corners, p, c_ecm):
    """One cell without boundary, a constant force, c_ec = I and the given c_ecm (None keeps the
    default constants), its pattern built."""
    mesh = from_tets(corners, [(0, 1, 2, 3)], p)
    nx = tolvexan.Nexus(*mesh.args())
    nx.set_dofs()
    if c_ecm is not None:
        nx.set_consts(IDENTITY, c_ecm, 1.0)
    a = tolvexan.Arena()
    for _ in range(3):
        a.new_var()
    nx.set_force(1, {0}, a, [a.new_cst(v) for v in FORCE])
    nx.set_solver()
    return nx


# With the default constants (c_ecm = c_ec) the interior block is singular from power 4 up. On
# most cells rounding leaves a pivot of a few epsilons, positive on some: every cell must fail.
# With c_ecm = (1 + 1e-6) c_ec the block is definite, though its pivots fall to 1e-11 of their
# diagonal entries at power 10: every cell must assemble.
@pytest.mark.parametrize("corners", INTERIOR_CELLS, ids=[f"cell{i}" for i in range(8)])
def test_interior_blocks_singular_or_nearly_singular(corners):
    for p in (4, 5, 6):
        with pytest.raises(BaseException) as e:
            one_cell_model(corners, p, None).assemble()
        assert str(e.value) == SINGULAR + CLEARED, p
    nearly = ((1 + 1e-6) * np.eye(9)).tolist()
    for p in (4, 7, 10):
        nx = one_cell_model(corners, p, nearly)
        nx.assemble()
        assert all(np.isfinite(part).all() for part in tt.recovery.system(nx))


def scaled_cube(side, p):
    """The arguments of the 6-cell unit cube of power p, scaled to the given side."""
    pts, edges, faces, cells = cube(1, p).args()
    return [[side * v for v in q] for q in pts], edges, faces, cells


SCALED = [[1e-6 * v for v in row] for row in IDENTITY]
# A skew matrix of largest entry 1.
SKEW = np.triu(np.random.default_rng(8).uniform(-1, 1, (9, 9)), 1)
SKEW = (SKEW - SKEW.T) / np.abs(SKEW).max()
# A cap: its corners nearly in one plane, no short edge.
CAP = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.3, 0.3, 1e-8]]


def dihedral_deficit(corners):
    """Pi less the largest dihedral angle of a tetrahedron, from its face normals: the angle at an
    edge is pi less the angle between the outward normals of its two faces."""
    c = np.array(corners, float)
    centre = c.mean(axis=0)
    normals = []
    for face in ((1, 2, 3), (0, 2, 3), (0, 1, 3), (0, 1, 2)):
        a, b, d = c[list(face)]
        n = np.cross(b - a, d - a)
        normals.append(n * np.sign(np.dot(n, a - centre)) / np.linalg.norm(n))
    return min(np.arccos(np.clip(np.dot(m, n), -1, 1))
               for i, m in enumerate(normals) for n in normals[i + 1:])


# A refused interior block names its cause, decided from the constants and the cell whatever
# their scale: constants that are not symmetric (beyond rounding) say so; constants that are not
# definite keep the first text; definite ones whose blocks are singular at double precision get
# the second, which names a nearly flat cell with mulc = 0 and otherwise mulc huge against c_ec
# times the squared cell size or c_ecm - c_ec tiny against c_ec. assemble and the recovery of
# set_vals say the same.
@pytest.mark.parametrize("mesh, p, c_ec, c_ecm, mulc, text", [
    (1.0, 4, IDENTITY, IDENTITY, 1.0, SINGULAR),
    (1.0, 4, IDENTITY, DOUBLE, -1.0, SINGULAR),
    (1.0, 4, (-np.eye(9)).tolist(), IDENTITY, 1.0, SINGULAR),
    (1.0, 4, SCALED, [[2.0 * v for v in row] for row in SCALED], 1e6, ILL_CONDITIONED),
    (1e-5, 7, IDENTITY, DOUBLE, 1.0, ILL_CONDITIONED),
    (1.0, 4, IDENTITY, ((1 + 1e-12) * np.eye(9)).tolist(), 1.0, ILL_CONDITIONED),
    (1.0, 4, (np.eye(9) + SKEW).tolist(), (2 * np.eye(9) + SKEW).tolist(), 1.0,
     ASYMMETRIC.format(1.0)),
    # definite symmetric parts, but singular blocks: not named for the skew part below 1e-8
    (1.0, 4, (np.eye(9) + 1e-9 * SKEW).tolist(), ((1 + 1e-12) * np.eye(9)).tolist(), 1.0,
     ILL_CONDITIONED),
    (CAP, 7, IDENTITY, DOUBLE, 0.0, FLAT.format(dihedral_deficit(CAP))),
    (CAP, 10, IDENTITY, DOUBLE, 0.0, FLAT.format(dihedral_deficit(CAP))),
    # with a large mulc the same cap is refused for mulc
    (CAP, 7, IDENTITY, DOUBLE, 1e12, ILL_CONDITIONED),
], ids=["default", "negative-mulc", "negative-ce", "huge-mulc", "tiny-cube", "tiny-cm-ce",
        "not-symmetric", "skew-within-rounding", "flat-cell-p7", "flat-cell-p10",
        "flat-cell-huge-mulc"])
def test_a_refused_interior_block_names_its_cause(mesh, p, c_ec, c_ecm, mulc, text):
    args = scaled_cube(mesh, p) if isinstance(mesh, float) else from_tets(mesh, [(0, 1, 2, 3)],
                                                                         p).args()
    nx = tolvexan.Nexus(*args)
    nx.set_dofs()
    nx.set_consts(c_ec, c_ecm, mulc)
    nx.set_solver()
    with pytest.raises(BaseException) as e:
        nx.assemble()
    assert str(e.value) == text + CLEARED
    with pytest.raises(BaseException) as e:
        nx.set_vals()
    assert str(e.value) == text


# A failing assemble leaves no half-added system. The script builds the model of a smooth exact
# solution on 48 cells of power 4 (cell 5 with a force group 7 of its own, zero when whole),
# breaks it by one cause, calls assemble, mends the cause, and goes on to solve; it prints what
# the failure said, whether the global system was left as it was, and the energy and errors next
# to those of a model that never failed.
FAILED_ASSEMBLE = """
import json
import numpy as np, tolvexan, tolvexan_testing as tt
from fields import SmoothField
from mesh import cube, from_tets
from pipeline import IDENTITY, configured, errors, solve_fully

field = SmoothField()
mesh = cube(2, 4, seed=1)
if {cause!r} == "degenerate cell":  # a flat cell beside the cube
    flat = [[2.0, 0.0, 0.0], [3.0, 0.0, 0.0], [2.0, 1.0, 0.0], [3.0, 1.0, 0.0]]
    n = len(mesh.pts)
    mesh = from_tets(mesh.pts + flat, [ids for ids, _ in mesh.cells] + [list(range(n, n + 4))], 4)
zero = tolvexan.Arena()
for _ in range(3):
    zero.new_var()
zero_nodes = [zero.new_cst(0.0)] * 3


def model():
    m = configured(mesh, field)
    m.set_force(7, {{5}}, zero, zero_nodes)
    return m


def break_it(m):
    a = tolvexan.Arena()
    xyz = [a.new_var() for _ in range(3)]
    if {cause!r} == "force list of two nodes on one cell":
        m.set_force(7, {{5}}, a, xyz[:2])
    elif {cause!r} == "force node missing from its arena":
        m.set_force(7, {{5}}, a, [0, 1, 3])
    elif {cause!r} == "singular interior blocks":
        m.set_consts(IDENTITY, IDENTITY, 1.0)


def mend(m):
    m.set_force(7, {{5}}, zero, zero_nodes)
    m.set_consts(IDENTITY, (2.0 * np.eye(9)).tolist(), 1.0)


def failing_assemble(m):
    before = tt.recovery.system(m)
    break_it(m)
    try:
        m.assemble()
    except BaseException as e:
        text = str(e)
    after = tt.recovery.system(m)
    mend(m)
    return text, before == after, not any(after[0]) and not any(after[1])


def finish(m):
    m.assemble()
    solve_fully(m, 1e-12)
    m.set_vals()
    return [m.energy(), *errors(m, field)]


out = {{}}
m = model()
out["first"] = failing_assemble(m)  # on the zero system that set_solver left
if {cause!r} != "degenerate cell":
    out["mended"], out["fresh"] = finish(m), finish(model())
    out["second"] = failing_assemble(m)  # on one whole assembly
print(json.dumps(out))
"""


@pytest.mark.parametrize("threads", ["1", "3"])
@pytest.mark.parametrize("cause, text, cleared", [
    pytest.param("force list of two nodes on one cell", INDEX_FAILURE.format(2, 2), False,
                 id="short-force-list"),
    pytest.param("force node missing from its arena", INDEX_FAILURE.format(3, 3), False,
                 id="missing-node"),
    pytest.param("degenerate cell", "degenerate cell: its Jacobian determinant is zero or the "
                 "map is not finite!", False, id="degenerate-cell"),
    pytest.param("singular interior blocks", SINGULAR + CLEARED, True, id="singular-interior"),
])
def test_a_failed_assemble_leaves_no_half_added_system(cause, text, cleared, threads):
    run = run_python(FAILED_ASSEMBLE.format(cause=cause), {"TOLVEXAN_NUM_THREADS": threads})
    out = json.loads(run.stdout)
    for attempt in ("first", "second") if "second" in out else ("first",):
        said, unchanged, zero = out[attempt]
        assert said == text
        # checked before any cell is added: the system stays as it was, whole assembly included;
        # a failure inside the cell loop clears it instead
        first = attempt == "first"
        assert (unchanged, zero) == ((first, True) if cleared else (True, first))
    if "mended" in out:
        assert out["mended"] == pytest.approx(out["fresh"], rel=1e-9)

"""Assembly end to end: a model of every power assembled and solved through the module, and the
same model through the test module, where the assembled system can be read."""
import json
import re
import warnings
from collections import namedtuple

import numpy as np
import pytest
import scipy.linalg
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


def indefinite(key=(0, 1, 2, 3)):
    """The refusal of constants that are not definite, naming the cell of the given key."""
    return (f"interior block of cell {tuple(key)} not positive definite: c_ec and c_ecm - c_ec "
            "must be positive definite and mulc >= 0!")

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
    assert str(e.value) == indefinite(mesh.cells[0][0]) + CLEARED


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
        assert str(e.value) == indefinite() + CLEARED, p
    nearly = ((1 + 1e-6) * np.eye(9)).tolist()
    for p in (4, 7, 10):
        nx = one_cell_model(corners, p, nearly)
        nx.assemble()
        assert all(np.isfinite(part).all() for part in tt.recovery.system(nx))


def scaled_cube(side, p):
    """The arguments of the 6-cell unit cube of power p, scaled to the given side."""
    pts, edges, faces, cells = cube(1, p).args()
    return [[side * v for v in q] for q in pts], edges, faces, cells


SCALED = (1e-6 * np.eye(9)).tolist()
# A skew matrix of largest entry 1.
SKEW = np.triu(np.random.default_rng(8).uniform(-1, 1, (9, 9)), 1)
SKEW = (SKEW - SKEW.T) / np.abs(SKEW).max()
EYE = np.eye(9)
# Caps: their corners nearly in one plane, no short edge.
CAP = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.3, 0.3, 1e-8]]
THICKER_CAP = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.3, 0.3, 1e-6]]


def dihedral_deficit(corners):
    """Pi less the largest dihedral angle of a tetrahedron, from its face normals: the angle at an
    edge is pi less the angle between the outward normals of its two faces."""
    c = np.array(corners, float)
    centre = c.mean(axis=0)
    normals = []
    for face in ((1, 2, 3), (0, 2, 3), (0, 1, 3), (0, 1, 2)):
        a, b, d = c[list(face)]
        n = np.cross(b - a, d - a)
        n = n / np.abs(n).max()  # so that the norm of a tiny face's normal does not underflow
        normals.append(n * np.sign(np.dot(n, a - centre)) / np.linalg.norm(n))
    # the angle between two normals as atan2(|m x n|, m . n), accurate also near zero
    return min(np.arctan2(np.linalg.norm(np.cross(m, n)), np.dot(m, n))
               for i, m in enumerate(normals) for n in normals[i + 1:])


def shortest_edge(corners):
    c = np.array(corners, float)
    return min(np.linalg.norm(c[i] - c[j]) for i in range(4) for j in range(i + 1, 4))


def regular_in_place(corners):
    """The regular tetrahedron of the cell's shortest edge at its first corner, oriented as the
    cell."""
    c = np.array(corners, float)
    h = shortest_edge(c)
    r = c[0] + h * np.array([[0, 0, 0], [1, 0, 0], [0.5, 3 ** 0.5 / 2, 0],
                             [0.5, 3 ** 0.5 / 6, (2 / 3) ** 0.5]])
    if np.sign(np.linalg.det(r[1:] - r[0])) != np.sign(np.linalg.det(c[1:] - c[0])):
        r[[2, 3]] = r[[3, 2]]
    return r.tolist()


# A refusal case: the mesh (a cube side, or the corners of one cell), the power and the constants.
Case = namedtuple("Case", "mesh p c_ec c_ecm mulc")

# The changes a refusal can name, by the words it names them with, each applied to a case as
# those words say.
CHANGES = {
    "the symmetric parts (M + M')/2 of c_ec and c_ecm": lambda c: c._replace(
        c_ec=(c.c_ec + c.c_ec.T) / 2, c_ecm=(c.c_ecm + c.c_ecm.T) / 2),
    "mulc = 0": lambda c: c._replace(mulc=0.0),
    "a regular cell of the same shortest edge in place of the cell": lambda c: c._replace(
        mesh=regular_in_place(c.mesh)),
    "c_ecm + c_ec in place of c_ecm": lambda c: c._replace(c_ecm=c.c_ecm + c.c_ec),
}
SHORT = dict(zip(CHANGES, ["symmetric", "no mulc", "regular", "wider gap"]))


def refusal_model(case):
    if isinstance(case.mesh, float):
        args = scaled_cube(case.mesh, case.p)
    else:
        args = from_tets(case.mesh, [(0, 1, 2, 3)], case.p).args()
    nx = tolvexan.Nexus(*args)
    nx.set_dofs()
    with warnings.catch_warnings(record=True) as caught:  # constants that are not symmetric
        warnings.simplefilter("always")
        nx.set_consts(np.asarray(case.c_ec).tolist(), np.asarray(case.c_ecm).tolist(), case.mulc)
    symmetric = all((np.asarray(m) == np.asarray(m).T).all() for m in (case.c_ec, case.c_ecm))
    assert [w.category for w in caught] == ([] if symmetric else [RuntimeWarning])
    nx.set_solver()
    return nx, args[3]


def figures(case, corners):
    """The figures a refusal gives, computed here: the skew part s, t = mulc / (E h^2), the
    dihedral deficit and d, the least generalised eigenvalue of c_ecm - c_ec against c_ec (of
    their symmetric parts)."""
    def skew(m):
        return np.abs(m - m.T).max() / 2 / np.abs(m).max()

    def sym(m):
        return (m + m.T) / 2

    ce, cm = np.asarray(case.c_ec), np.asarray(case.c_ecm)
    return {
        "s": max(skew(ce), skew(cm)),
        "t": case.mulc / (np.diag(ce).max() * shortest_edge(corners) ** 2),
        "delta": dihedral_deficit(corners),
        "d": scipy.linalg.eigh(sym(cm - ce), sym(ce), eigvals_only=True).min(),
    }


FIGURE_OF = {"symmetric": ("s", r"reaches (\S+) times"), "no mulc": ("t", r"\(E h\^2\) = (\S+),"),
             "regular": ("delta", r"by (\S+) radians"), "wider gap": ("d", r"\(d = (\S+),")}
FLOOR = 1024 * np.finfo(float).eps
CLEAR = 32 * FLOOR  # the least relative pivot of a change named as a cause


def least_relative_pivot(case):
    """The least relative pivot L[i][i]^2 / C[i][i] of the interior block C of the case's cell
    (case.mesh its corners), by numpy."""
    s = tt.cells.Session()
    s.set_consts(np.asarray(case.c_ec).tolist(), np.asarray(case.c_ecm).tolist(), case.mulc)
    s.run(case.p, case.mesh, condense=False)
    c = np.array(s.system()["inner_inner"])
    c = np.tril(c) + np.tril(c, -1).T  # the lower triangle, which the factorisation reads
    return (np.diag(np.linalg.cholesky(c)) ** 2 / np.diag(c)).min()


class OnlyJust(list):
    """The sets of changes named as letting a block factorise only just, where none clears it."""


# The orthogonal Q of a gap c_ecm - c_ec = Q diag(2e-14, ..., 2e-14, 1) Q': definite (numpy's
# Cholesky factorises it), though far below the pivot floor.
GAP_Q = np.linalg.qr(np.random.default_rng(3).normal(size=(9, 9)))[0]
NARROW_GAP = EYE + GAP_Q @ np.diag([2e-14] * 8 + [1.0]) @ GAP_Q.T
# A needle of shortest edge 1e-104: it maps (det 1e-104), a regular cell of that edge does not
# (its volume underflows).
TINY_NEEDLE = [[0.0, 0.0, 0.0], [1e-104, 0.0, 0.0], [0.0, 1e-104, 0.0], [0.0, 0.0, 1.0]]
# A cell with an edge of 1e-104 along (1, 1, 3e-6) whose dihedral angle there falls 3e-6 short
# of 180 degrees: no regular cell can stand in for it, and its block keeps a least relative pivot
# of 5e-13, just over the floor.
_U = np.array([1.0, 1.0, 3e-6]) / np.linalg.norm([1.0, 1.0, 3e-6])
FLAT_TINY_EDGE = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], (1e-104 * _U).tolist()]


# A refused interior block names its cell, the first refused in cell order, and its cause:
# constants that are not definite, or else every smallest set of changes (the symmetric parts of
# the constants, mulc = 0, a regular cell of the same shortest edge, c_ecm + c_ec in place of
# c_ecm) that lets the block factorise with its least relative pivot 32 times the floor or more,
# each with its figure and that pivot. A set that reaches less is named, as letting it through
# only just, only where no set clears the block. Every change named is applied here, the pivot
# it reaches computed by numpy and the model then assembled; the figures are computed
# independently. assemble and the recovery of set_vals say the same, and each writes one report
# line.
@pytest.mark.parametrize("case, named", [
    (Case(1.0, 4, EYE, EYE, 1.0), None),
    (Case(1.0, 4, EYE, 2 * EYE, -1.0), None),
    (Case(1.0, 4, -EYE, EYE, 1.0), None),
    # c_ecm - c_ec is skew: its symmetric part is zero
    (Case(1.0, 4, EYE, EYE + 1e-7 * SKEW, 1.0), None),
    (Case(1.0, 4, np.array(SCALED), 2 * np.array(SCALED), 1e6), [{"no mulc"}]),
    # t = 1e10; c_ecm + c_ec lets the block through too, but only from a pivot of 1.7e-13 to one
    # of 3.5e-13: d = 1 is no cause
    (Case(1e-5, 7, EYE, 2 * EYE, 1.0), [{"no mulc"}]),
    # a skew part that the symmetric constants would not survive either
    (Case(1e-5, 7, EYE + 1e-7 * SKEW, 2 * EYE + 1e-7 * SKEW, 1.0), [{"no mulc"}]),
    (Case(1.0, 7, EYE, (1 + 1e-13) * EYE, 0.0), [{"wider gap"}]),
    # definite constants whose gap lies below the floor: trials, not "not positive definite"
    (Case(REFERENCE, 7, EYE, NARROW_GAP, 0.0), [{"wider gap"}]),
    # mulc = 0 lets the block through as well, with a pivot of 3.0e-12 only
    (Case(1.0, 4, EYE, (1 + 1e-12) * EYE, 1.0), [{"wider gap"}]),
    (Case(1.0, 4, EYE + SKEW, 2 * EYE + SKEW, 1.0), [{"symmetric"}]),
    # a skew part far below what refusals used to be blamed on, which is the cause here
    (Case(REFERENCE, 10, EYE + 3e-9 * SKEW, (1 + 1e-5) * EYE + 3e-9 * SKEW, 1.0),
     [{"symmetric"}, {"wider gap"}]),
    # a skew part that is not the cause
    (Case(1.0, 4, EYE + 1e-9 * SKEW, (1 + 1e-12) * EYE, 1.0), [{"wider gap"}]),
    (Case(CAP, 7, EYE, 2 * EYE, 0.0), [{"regular"}]),
    (Case(CAP, 10, EYE, 2 * EYE, 0.0), [{"regular"}]),
    (Case(CAP, 7, EYE + 1e-3 * SKEW, 2 * EYE + 1e-3 * SKEW, 0.0), [{"regular"}]),
    (Case(THICKER_CAP, 7, EYE, (1 + 3e-12) * EYE, 1.0), [{"wider gap"}]),
    # only two changes together let the block through
    (Case(CAP, 7, EYE, 2 * EYE, 1e12), [{"no mulc", "regular"}]),
    (Case(CAP, 7, EYE + SKEW, 2 * EYE + SKEW, 0.0), [{"symmetric", "regular"}]),
    # the regular cell cannot be built: that trial lets nothing through
    (Case(TINY_NEEDLE, 4, EYE, 2 * EYE, 1.0), [{"no mulc"}]),
    (Case(FLAT_TINY_EDGE, 7, EYE + 3e-12 * SKEW, 2 * EYE + 3e-12 * SKEW, 0.0),
     OnlyJust([{"symmetric"}])),
], ids=["default", "negative-mulc", "negative-ce", "skew-gap", "huge-mulc", "tiny-cube",
        "tiny-cube-skew", "tiny-gap", "gap-below-the-floor", "tiny-gap-and-mulc", "not-symmetric",
        "skew-p10", "skew-not-the-cause", "cap-p7", "cap-p10", "cap-skew", "thicker-cap-tiny-gap",
        "cap-huge-mulc", "cap-skew-1", "tiny-needle", "only-just"])
def test_a_refused_interior_block_names_its_cell_and_the_changes_that_clear_it(case, named,
                                                                                capfd):
    nx, cells = refusal_model(case)
    capfd.readouterr()
    with pytest.raises(BaseException) as e:
        nx.assemble()
    text = str(e.value).removesuffix(CLEARED)
    assert str(e.value).endswith(CLEARED)
    key = cells[0][0]
    with pytest.raises(BaseException) as again:
        nx.set_vals()
    assert str(again.value) == text
    reports = [line for line in capfd.readouterr().err.splitlines() if "panicked at" in line]
    assert len(reports) == 2 and all(f"'{text}" in line for line in reports)
    if named is None:
        assert text == indefinite(key)
        return
    head = (f"interior block of cell {tuple(key)} singular at double precision, although c_ec and "
            "c_ecm - c_ec are positive definite and mulc >= 0: ")
    assert text.startswith(head) and text.endswith("!")
    corners = case.mesh if isinstance(case.mesh, list) else [
        [case.mesh * v for v in cube(1, case.p).pts[i]] for i in key]
    computed = figures(case, corners)
    only_just = isinstance(named, OnlyJust)
    if only_just:
        assert (f"no change tried, alone or together, lifts its least relative pivot above "
                f"{CLEAR:.1e} (32 times the floor {FLOOR:.1e}), and it factorises only just, "
                "with ") in text
        listing, figure_text = text[:-1].split("only just, with ")[1].split("; the figures: ")
        assert figure_text == ", ".join(f"{k} = {computed[k]:.1e}" for k in ("s", "t", "delta",
                                                                             "d"))
    else:
        listing = re.split(r"; it factorises with |, but it does with ", text[:-1])[1]
        for change in set().union(*named):
            name, pattern = FIGURE_OF[change]
            assert re.search(pattern, text)[1] == f"{computed[name]:.1e}", name
    sets = [re.fullmatch(r"(.*) \(least relative pivot (\S+)\)", s).groups()
            for s in listing.split(", and also with ")]
    assert [{SHORT[c] for c in CHANGES if c in s} for s, _ in sets] == named
    for s, pivot in sets:
        model_case, cell_case = case, case._replace(mesh=corners)
        for words, change in CHANGES.items():
            if words in s:
                model_case, cell_case = change(model_case), change(cell_case)
        reached = least_relative_pivot(cell_case)
        assert float(pivot) == pytest.approx(reached, rel=0.051)
        assert FLOOR < reached < CLEAR if only_just else reached >= CLEAR
        refusal_model(model_case)[0].assemble()


# Two refused cells, each with a text of its own: the first in cell order is named, on every run
# and at any worker count, by assemble and by set_vals.
def test_the_first_refused_cell_is_named_on_every_run():
    code = """
import numpy as np, tolvexan
from mesh import cube, from_tets
base = cube(1, 7)
caps = [[[2, 0, 0], [3, 0, 0], [2, 1, 0], [2.3, 0.3, 1e-7]],
        [[4, 0, 0], [5, 0, 0], [4, 1, 0], [4.3, 0.3, 1e-8]]]
n = len(base.pts)
cells = [ids for ids, _ in base.cells]
cells = cells[:3] + [list(range(n, n + 4))] + cells[3:] + [list(range(n + 4, n + 8))]
mesh = from_tets(base.pts + caps[0] + caps[1], cells, 7)
for _ in range(4):
    nx = tolvexan.Nexus(*mesh.args())
    nx.set_dofs()
    nx.set_consts(np.eye(9).tolist(), (2 * np.eye(9)).tolist(), 0.0)
    nx.set_solver()
    for call in (nx.assemble, nx.set_vals):
        try:
            call()
        except BaseException as e:
            print(str(e).split(" singular")[0], str(e).split("by ")[1].split(" ")[0])
"""
    for threads in ("1", "8"):
        lines = run_python(code, {"TOLVEXAN_NUM_THREADS": threads}).stdout.splitlines()
        assert lines == ["interior block of cell (8, 9, 10, 11) 4.7e-07"] * 8, threads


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
    pytest.param("singular interior blocks", indefinite(cube(2, 4, seed=1).cells[0][0]) + CLEARED,
                 True, id="singular-interior"),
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

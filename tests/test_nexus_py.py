"""The Nexus class as scripts see it: construction, numbering and loads through the module."""
import math
import warnings

import pytest

import tolvexan
from checks import xyz_arena
from mesh import cube, from_tets
from pipeline import IDENTITY
from powers import cell_rows

UNIT_TET = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]


def one_cell(p):
    return from_tets(UNIT_TET, [(0, 1, 2, 3)], p)


def test_class_and_missing_arguments():
    assert tolvexan.Nexus.__module__ == "builtins"
    with pytest.raises(TypeError) as e:
        tolvexan.Nexus()
    assert str(e.value) == ("Nexus.__new__() missing 4 required positional arguments: "
                            "'pts', 'edges', 'faces', and 'cells'")
    with pytest.raises(TypeError) as e:
        tolvexan.Nexus([])
    assert str(e.value).endswith("arguments: 'edges', 'faces', and 'cells'")
    with pytest.raises(TypeError) as e:
        tolvexan.Nexus(pts=[], edges={})
    assert str(e.value).endswith("arguments: 'faces' and 'cells'")
    with pytest.raises(TypeError):
        class Sub(tolvexan.Nexus):
            pass


@pytest.mark.parametrize("p", range(2, 11))
def test_single_cell_counts(p):
    nx = tolvexan.Nexus(*one_cell(p).args())
    n, m = cell_rows(p)
    assert nx.tot_dofs() == [m, -1]  # condensed dofs count before any numbering
    nx.set_dofs()
    assert nx.tot_dofs() == [n + m, -1]


def test_boundary_then_numbering_on_a_cube():
    p = 3
    mesh = cube(2, p, seed=7)
    nx = tolvexan.Nexus(*mesh.args())
    nx.set_boundary(mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces)
    nx.set_dofs()
    free, known_next = nx.tot_dofs()
    v, e, f = len(mesh.pts), len(mesh.edges), len(mesh.faces)
    total = 3 * v + 3 * e * (2 * p - 1) + 3 * f * (p - 2) * (3 * p - 1) // 2
    bv, be, bf = (len(mesh.boundary_vertices), len(mesh.boundary_edges), len(mesh.boundary_faces))
    known = 3 * bv + 3 * be * (2 * p - 1) + 3 * bf * (p - 2) * (3 * p - 1) // 2
    assert known_next == -1 - known
    assert free == total - known  # m(3) = 0: nothing condensed
    nx.set_dofs()  # a second numbering changes nothing
    assert nx.tot_dofs() == [free, known_next]


def test_constructor_failures_are_internal_failures():
    mesh = one_cell(2)
    pts, edges, faces, cells = mesh.args()
    bad_cells = [((0, 1, 2, 9), 2)]
    with pytest.raises(BaseException) as e:
        tolvexan.Nexus(pts, edges, faces, bad_cells)
    assert not isinstance(e.value, Exception)
    assert str(e.value) == "index out of bounds: the len is 4 but the index is 9"
    with pytest.raises(BaseException) as e:
        tolvexan.Nexus(pts, edges, faces, [((0, 1, 2, 3), 11)])
    assert str(e.value) == "undefined element power!"


def test_argument_kinds_of_nexus_methods():
    nx = tolvexan.Nexus(*one_cell(2).args())
    a = xyz_arena()
    cases = [
        (lambda: nx.set_force(1, [0], a, [0, 1, 2]), TypeError,
         "argument 'cells': 'list' object cannot be converted to 'PySet'"),
        (lambda: nx.set_boundary(frozenset(), set(), set()), TypeError,
         "argument 'vers': 'frozenset' object cannot be converted to 'PySet'"),
        (lambda: nx.set_force(1, {0}, a, {0, 1, 2}), TypeError,
         "argument 'nodes': 'set' object cannot be converted to 'Sequence'"),
        (lambda: nx.set_force(1, {0}, 5, [0]), TypeError,
         "argument 'arena': 'int' object cannot be converted to 'Arena'"),
        (lambda: nx.set_force(2 ** 31, {0}, a, [0]), OverflowError, None),
        (lambda: nx.set_moment(-2 ** 31 - 1, {0}, a, [0]), OverflowError, None),
        (lambda: nx.set_boundary(set(), {(0, 1, 2)}, set()), ValueError,
         "expected a sequence of length 2 (got 3)"),
        (lambda: nx.set_consts([[0.0]], 1, 1.0), TypeError,
         "argument 'c_ecm': 'int' object cannot be converted to 'Sequence'"),
        (lambda: nx.tot_dofs(1), TypeError, None),
    ]
    for call, exc, text in cases:
        with pytest.raises(exc) as e:
            call()
        if text is not None:
            assert str(e.value) == text
    nx.set_force(-2 ** 31, {0}, a, "")  # lowest group and an empty str as nodes are accepted
    assert nx.tot_dofs() == [0, -1]  # still usable (power 2: nothing condensed)


def test_set_consts_reports_missing_entries():
    nx = tolvexan.Nexus(*one_cell(2).args())
    short = [[1.0] * 9 for _ in range(8)]
    with pytest.raises(BaseException) as e:
        nx.set_consts(short, short, 1.0)
    assert not isinstance(e.value, Exception)
    nx.set_consts(IDENTITY, IDENTITY, 2.0)


def test_plot_sys_draws_every_edge():
    mesh = one_cell(2)
    nx = tolvexan.Nexus(*mesh.args())
    xs, ys, zs = nx.plot_sys()
    assert len(xs) == len(ys) == len(zs) == 3 * len(mesh.edges)
    segments = set()
    for k in range(0, len(xs), 3):
        assert math.isnan(xs[k + 2]) and math.isnan(ys[k + 2]) and math.isnan(zs[k + 2])
        a = (xs[k], ys[k], zs[k])
        b = (xs[k + 1], ys[k + 1], zs[k + 1])
        segments.add(frozenset((a, b)))
    expected = {frozenset((tuple(mesh.pts[i]), tuple(mesh.pts[j]))) for i, j in mesh.edges}
    assert segments == expected


def test_solver_setup_and_solver_names():
    mesh = cube(1, 2)
    nx = tolvexan.Nexus(*mesh.args())
    nx.set_dofs()
    nx.set_solver()
    nx.solve(1e-12, "cg")  # zero right-hand side: nothing to do
    with pytest.raises(BaseException) as e:
        nx.solve(1e-12, "gmres")
    assert str(e.value) == "undefined solver!" and not isinstance(e.value, Exception)
    with pytest.raises(TypeError) as e:
        nx.solve(1e-12, 3)
    assert str(e.value) == "argument 'solver': 'int' object cannot be converted to 'PyString'"
    with pytest.raises(UnicodeEncodeError):
        nx.solve(1e-12, "\ud800")
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # a zero residual meets even tol = 0: no warning
        for name in ("cg", "cr", "pcg"):
            nx.solve(tol=0.0, solver=name)

"""embed_bcond through tolvexan: boundary values of a cube, checked against numpy references;
the model's records and `known` are read through tolvexan_testing.embed."""
import math

import numpy as np
import pytest

import tolvexan
import tolvexan_testing as tt
from checks import internal
from face_ref import Poly, Triangle, arena_of, bernstein_coefficients, rebuild, tri_polys
from mesh import cube, from_tets
from powers import face_h1_rows
from subproc import run_python

E = tt.embed


def model(mesh):
    nx = tolvexan.Nexus(*mesh.args())
    nx.set_boundary(mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces)
    return nx


def lists(mesh):
    return (sorted(mesh.boundary_vertices), sorted(mesh.boundary_edges),
            sorted(mesh.boundary_faces))


def block(known, r):
    start, count = r
    return np.array(known[-start:-start + count])


@pytest.mark.parametrize("p", range(2, 11))
def test_closed_cube_boundary_reproduces_a_polynomial(p):
    rng = np.random.default_rng(300 + p)
    mesh = cube(2 if p <= 4 else 1, p, seed=p)
    nx = model(mesh)
    nx.set_dofs()
    polys = [Poly(rng, p, terms=10) for _ in range(3)]
    arena, nodes = arena_of(polys)
    vers, edges, faces = lists(mesh)
    nx.embed_bcond(vers, edges, faces, arena, nodes)
    known = E.known(nx)
    assert len(known) == 1 - nx.tot_dofs()[1] and all(map(math.isfinite, known))
    pts = np.array(mesh.pts)
    g = lambda x: np.column_stack([q.value(x) for q in polys])  # noqa: E731

    for v in vers:
        rec = E.vertex(nx, v)
        np.testing.assert_allclose(rec["values"], g(pts[v])[0], rtol=1e-14, atol=1e-14)
        assert np.array_equal(block(known, rec["h1"]), rec["values"])

    for key in edges:
        a, b = pts[key[0]], pts[key[1]]
        rec = E.edge(nx, key)
        values = np.array(rec["values"])
        h1 = 3 * (p - 1)
        assert np.array_equal(block(known, rec["h1"]), values[:h1])
        assert np.array_equal(block(known, rec["ned"]), values[h1:])
        coef = np.column_stack([bernstein_coefficients(
            lambda t, q=q: q.value(np.outer(1 - t, a) + np.outer(t, b)), p) for q in polys])
        scale = np.abs(coef).max()
        np.testing.assert_allclose(values[:h1].reshape(-1, 3), coef[1:p], atol=1e-11 * scale)
        np.testing.assert_allclose(values[h1:].reshape(-1, 3), p * np.diff(coef, axis=0),
                                   atol=1e-10 * scale)

    for key in faces:
        rec = E.face(nx, key)
        values = np.array(rec["values"])
        if p == 2:
            assert len(values) == 0 and rec["h1"][1] == 0
            continue
        h1 = face_h1_rows(p)
        assert np.array_equal(block(known, rec["h1"]), values[:h1])
        assert np.array_equal(block(known, rec["ned"]), values[h1:])
        tri = Triangle(pts[list(key)])
        outer = np.array(rec["outer_values"]).reshape(-1, 3)
        coef = {j: outer[j] for j in range(6 * p)}
        coef.update({-i: values[3 * i - 3:3 * i] for i in range(1, len(values) // 3 + 1)})
        lam = tri.random_lambdas(rng, 20)
        x = tri.points(lam)
        u, rows = rebuild(tri, p, coef, lam)
        grads = np.array([tri.surface_grad(q.grad(x)) for q in polys])
        np.testing.assert_allclose(u, g(x), atol=1e-10 * np.abs(g(x)).max())
        np.testing.assert_allclose(rows, grads, atol=1e-9 * np.abs(grads).max())


def test_skips_repeats_and_signed_vertex_numbers():
    p = 3
    mesh = cube(1, p, seed=4)
    rng = np.random.default_rng(1)
    polys = [Poly(rng, 2) for _ in range(3)]
    vers, edges, faces = lists(mesh)

    reference = model(mesh)
    reference.embed_bcond(vers, edges, faces, *arena_of(polys))
    expected = E.known(reference)

    nx = model(mesh)
    nx.embed_bcond([], [], [], *arena_of(polys))
    assert not any(E.known(nx))  # empty lists: nothing written
    # Every entity listed several times (vertex v also as -v), in separate calls per kind.
    nx.embed_bcond([-v for v in vers] + vers * 3, [], [], *arena_of(polys))
    nx.embed_bcond([], edges * 4, [], *arena_of(polys))
    nx.embed_bcond([], [], faces + faces[::-1] * 2, *arena_of(polys))
    assert E.known(nx) == expected

    # Entities whose dofs are free, and faces of power 2, are skipped whole.
    inner = [v for v in range(len(mesh.pts)) if v not in mesh.boundary_vertices]
    free = model(mesh)
    free.set_dofs()
    free_edges = sorted(set(mesh.edges) - mesh.boundary_edges)
    free.embed_bcond(inner, free_edges, [], *arena_of(polys))
    assert not any(E.known(free))
    assert all(E.vertex(free, v)["values"] == [] for v in inner)
    assert all(E.edge(free, k)["values"] == [] for k in free_edges)


def test_bad_input_fails_before_or_without_writing():
    p = 3
    mesh = cube(1, p)
    rng = np.random.default_rng(2)
    arena, nodes = arena_of([Poly(rng, 1) for _ in range(3)])
    vers, edges, faces = lists(mesh)
    nx = model(mesh)
    count = len(tt.arena.Tape(arena))
    cases = [
        (lambda: nx.embed_bcond(vers, edges, faces, arena, nodes[:2]),
         "embed_bcond takes 3 output nodes (x, y, z), got 2"),
        (lambda: nx.embed_bcond(vers, edges, faces, arena, nodes + [0]),
         "embed_bcond takes 3 output nodes (x, y, z), got 4"),
        (lambda: nx.embed_bcond(vers, edges, faces, arena, [nodes[0], count, nodes[2]]),
         f"index out of bounds: the len is {count} but the index is {count}"),
        (lambda: nx.embed_bcond([len(mesh.pts)], [], [], arena, nodes),
         f"index out of bounds: the len is {len(mesh.pts)} but the index is {len(mesh.pts)}"),
        (lambda: nx.embed_bcond([], [(1, 0)], [], arena, nodes), "no entry found for key"),
        (lambda: nx.embed_bcond([], [], [(2, 1, 0)], arena, nodes), "no entry found for key"),
    ]
    for call, text in cases:
        assert internal(call) == text
    assert not any(E.known(nx))
    with pytest.raises(ValueError, match=r"expected a sequence of length 2 \(got 3\)"):
        nx.embed_bcond([], [(0, 1, 2)], [], arena, nodes)

    # A gather from a range of free dofs fails instead of reading unrelated entries of known.
    nx.embed_bcond(vers, [], [], arena, nodes)
    before = E.known(nx)
    edge = edges[0]
    E.set_copy(nx, list(edge), "end", 1, 0, 3)
    text = internal(lambda: nx.embed_bcond([], [edge], [], arena, nodes))
    assert text.startswith("embed_bcond: a vertex or edge of a listed entity has free dofs")
    face = faces[0]
    E.set_copy(nx, list(face), "edge_ned", 2, 5, 3 * p)
    text = internal(lambda: nx.embed_bcond([], [], [face], arena, nodes))
    assert text.startswith("embed_bcond: a vertex or edge of a listed entity has free dofs")
    # So does a range that was never numbered, instead of letting the projection read short.
    E.set_copy(nx, list(face), "edge_ned", 2, 0, 0)
    text = internal(lambda: nx.embed_bcond([], [], [face], arena, nodes))
    assert text == CLOSURE.format("(0, 0) of face " + str(face))
    assert E.known(nx) == before


CLOSURE = ("embed_bcond: a vertex or edge of a listed entity has free dofs where known values were "
           "expected: range {}; set_boundary must mark the vertices and edges of every prescribed "
           "edge and face")
ONE_CELL = from_tets([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]],
                    [(0, 1, 2, 3)], 3)
ONE_CELL_P2 = from_tets(ONE_CELL.pts, [(0, 1, 2, 3)], 2)
CUBE = cube(1, 4)
FIRST_FACE = min(CUBE.boundary_faces)


@pytest.mark.parametrize("mesh, marked, listed, gathered", [
    # faces without their vertices and edges, on one cell and on the closed boundary of a cube
    (ONE_CELL, (set(), set(), {(0, 1, 2)}), ([], [], [(0, 1, 2)]), "(0, 0) of face (0, 1, 2)"),
    # the same at power 2, where the face owns no dofs and set_dofs numbered its vertices free
    (ONE_CELL_P2, (set(), set(), {(0, 1, 2)}), ([], [], [(0, 1, 2)]),
     "(0, 3) of face (0, 1, 2)"),
    (CUBE, (set(), set(), CUBE.boundary_faces), ([], [], sorted(CUBE.boundary_faces)),
     f"(0, 0) of face {FIRST_FACE}"),
    # a face with its vertices but not its edges, listed in one call with those vertices
    (ONE_CELL, ({0, 1, 2}, set(), {(0, 1, 2)}), ([0, 1, 2], [], [(0, 1, 2)]),
     "(0, 0) of face (0, 1, 2)"),
    # an edge that no cell holds, marked after set_dofs numbered its vertices free
    (ONE_CELL, None, ([], [(1, 0)], []), "(3, 3) of edge (1, 0)"),
])
def test_a_boundary_without_its_closure_fails_before_anything_is_written(mesh, marked, listed,
                                                                        gathered):
    if marked is None:
        pts, edges, faces, cells = mesh.args()
        nx = tolvexan.Nexus(pts, {**edges, (1, 0): 3}, faces, cells)
        nx.set_dofs()
        nx.set_boundary(set(), {(1, 0)}, set())
    else:
        nx = tolvexan.Nexus(*mesh.args())
        nx.set_boundary(*marked)
        nx.set_dofs()
    rng = np.random.default_rng(4)
    g = arena_of([Poly(rng, 2) for _ in range(3)])
    assert internal(lambda: nx.embed_bcond(*listed, *g)) == CLOSURE.format(gathered)
    assert not any(E.known(nx))


def test_degenerate_edges_and_faces_fail_instead_of_writing_nan():
    p = 3
    pts = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [2.0, 0.0, 0.0], [0.0, 0.0, 1.0], [1.0, 0.0, 0.0]]
    flat = from_tets(pts, [(0, 1, 2, 3)], p)   # face (0, 1, 2) is a segment
    rng = np.random.default_rng(3)
    arena, nodes = arena_of([Poly(rng, 2) for _ in range(3)])
    nx = model(flat)
    vers, edges, faces = lists(flat)
    nx.embed_bcond(vers, edges, [], arena, nodes)
    before = E.known(nx)
    text = internal(lambda: nx.embed_bcond([], [], [(0, 1, 2)], arena, nodes))
    assert text == "degenerate face: its corners are collinear or not finite"
    assert E.known(nx) == before and all(map(math.isfinite, before))

    short = from_tets(pts, [(0, 1, 3, 4)], p)   # vertices 1 and 4 coincide
    nx = model(short)
    vers, edges, _ = lists(short)
    nx.embed_bcond(vers, [], [], arena, nodes)
    text = internal(lambda: nx.embed_bcond([], edges, [], arena, nodes))
    assert text == "degenerate edge: its length is zero or not finite"
    assert all(map(math.isfinite, E.known(nx)))


def test_any_worker_count_gives_the_same_values():
    code = """
import numpy as np, tolvexan, tolvexan_testing as tt
from face_ref import Poly, arena_of
from mesh import cube
mesh = cube(2, 4, seed=9)
nx = tolvexan.Nexus(*mesh.args())
nx.set_boundary(mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces)
rng = np.random.default_rng(9)
arena, nodes = arena_of([Poly(rng, 3) for _ in range(3)])
nx.embed_bcond(sorted(mesh.boundary_vertices), sorted(mesh.boundary_edges),
               sorted(mesh.boundary_faces), arena, nodes)
print(tt.embed.known(nx).__repr__())
"""
    runs = [run_python(code, {"TOLVEXAN_NUM_THREADS": t}).stdout for t in ("1", "3", "8")]
    assert runs[0] == runs[1] == runs[2] and len(runs[0]) > 1000


def test_coordinates_then_constants():
    # g = (x, y, z) as the variable nodes themselves: vertices take their coordinates, edge and
    # face H1 values the Bernstein domain points, edge Nedelec values b - a. A second call with
    # constants replaces everything: H1 values the constants, Nedelec values zero.
    p = 4
    mesh = cube(1, p, seed=2)
    nx = model(mesh)
    vers, edges, faces = lists(mesh)
    pts = np.array(mesh.pts)
    arena = tolvexan.Arena()
    for _ in range(3):
        arena.new_var()
    consts = [arena.new_cst(v) for v in (1.5, -2.0, 0.25)]
    nx.embed_bcond(vers, edges, faces, arena, [0, 1, 2])
    for v in vers:
        assert E.vertex(nx, v)["values"] == mesh.pts[v]
    for key in edges:
        a, b = pts[key[0]], pts[key[1]]
        values = np.array(E.edge(nx, key)["values"])
        k = np.arange(1, p)[:, None]
        np.testing.assert_allclose(values[:3 * (p - 1)].reshape(-1, 3), a + k / p * (b - a),
                                   atol=1e-14)
        np.testing.assert_allclose(values[3 * (p - 1):].reshape(-1, 3), np.tile(b - a, (p, 1)),
                                   atol=1e-14)
    interior = [e for e in tri_polys(p) if e[3] == -1]
    for key in faces:
        values = np.array(E.face(nx, key)["values"])
        domain = np.array([np.dot(e[:3], pts[list(key)]) / p for e in interior])
        np.testing.assert_allclose(values[:3 * len(interior)].reshape(-1, 3), domain,
                                   atol=1e-13)

    nx.embed_bcond(vers, edges, faces, arena, consts)
    known = E.known(nx)
    for v in vers:
        assert E.vertex(nx, v)["values"] == [1.5, -2.0, 0.25]
    for rec in [E.edge(nx, k) for k in edges] + [E.face(nx, k) for k in faces]:
        values = np.array(rec["values"])
        h1 = rec["h1"][1]
        np.testing.assert_allclose(values[:h1].reshape(-1, 3), [[1.5, -2.0, 0.25]] * (h1 // 3),
                                   atol=1e-13)
        np.testing.assert_allclose(values[h1:], 0.0, atol=1e-13)
        assert np.array_equal(block(known, rec["h1"]), values[:h1])

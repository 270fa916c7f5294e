"""The model record: construction, its failures, the stored records, plot_sys, the mesh builder."""
import math
import struct

import pytest

import tolvexan_testing as tt
from checks import index_failure
from mesh import CELL_EDGES, CELL_FACES, cube, from_tets, signed_volume

model = tt.model

PTS4 = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
CELL = ((0, 1, 2, 3), 2)


def failure_text(pts, edges, faces, cells):
    with pytest.raises(tt.Failure) as err:
        model.Model(pts, edges, faces, cells)
    return str(err.value)


CONSTRUCTOR_FAILURES = [
    # edges: vertex numbers, then the power
    ({(0, 4): 2}, {}, [CELL], index_failure(4, 4)),
    ({(-1, 0): 2}, {}, [CELL], index_failure(4, -1)),
    ({(0, 9): 1}, {}, [CELL], index_failure(4, 9)),
    ({(7, 9): 2}, {}, [CELL], index_failure(4, 7)),
    ({(0, 1): 1}, {}, [CELL], "undefined edge power!"),
    ({(0, 1): 11}, {}, [CELL], "undefined edge power!"),
    # faces: vertex numbers in key order, then the power (with the edges' text)
    ({}, {(0, 1, 5): (2, set())}, [CELL], index_failure(4, 5)),
    ({}, {(6, 1, 5): (1, set())}, [CELL], index_failure(4, 6)),
    ({}, {(0, 1, -3): (2, set())}, [CELL], index_failure(4, -3)),
    ({}, {(0, 1, 2): (1, {7})}, [CELL], "undefined edge power!"),
    ({}, {(0, 1, 2): (11, set())}, [CELL], "undefined edge power!"),
    # cells: vertex numbers in tuple order, then the power
    ({}, {}, [CELL, ((0, 1, 2, -2), 2)], index_failure(4, -2)),
    ({}, {}, [((9, 8, 1, 2), 2)], index_failure(4, 9)),
    ({}, {}, [((0, 1, 2, 7), 1)], index_failure(4, 7)),
    ({}, {}, [((0, 1, 2, 3), 1)], "undefined element power!"),
    ({}, {}, [CELL, ((0, 1, 2, 3), 11)], "undefined element power!"),
    # every edge is checked before any face, every face before any cell
    ({(0, 1): 1}, {(0, 1, 2): (2, set())}, [((0, 1, 2, 3), 0)], "undefined edge power!"),
    ({(0, 1): 2}, {(0, 1, 2): (0, set())}, [((0, 1, 2, 3), 0)], "undefined edge power!"),
    ({(0, 8): 2}, {(0, 1, 9): (2, set())}, [((0, 1, 2, 3), 0)], index_failure(4, 8)),
    ({(0, 1): 2}, {(0, 1, 9): (2, set())}, [((0, 1, 2, 5), 2)], index_failure(4, 9)),
]


@pytest.mark.parametrize("edges, faces, cells, text", CONSTRUCTOR_FAILURES)
def test_constructor_failures(edges, faces, cells, text):
    assert failure_text(PTS4, edges, faces, cells) == text


def test_records_as_given():
    pts = [[float(i), 2.0 * i, -1.0 * i] for i in range(5)]
    m = model.Model(pts, {(3, 1): 2, (0, 4): 10}, {(4, 2, 0): (10, {7, 8})},
                    [((4, 0, 2, 1), 5), ((4, 0, 2, 1), 2)])
    # keys are stored as given, never reordered
    assert m.edge((3, 1))["a"] == pts[3] and m.edge((3, 1))["b"] == pts[1]
    assert m.edge((1, 3)) is None
    assert m.edge((0, 4))["power"] == 10
    face = m.face((4, 2, 0))
    assert face["power"] == 10 and face["corners"] == [pts[4], pts[2], pts[0]]
    assert m.face((0, 2, 4)) is None
    # cells in list order, corners in the tuple's order, duplicates kept
    assert m.num_cells == 2
    for c, p in ((0, 5), (1, 2)):
        cell = m.cell(c)
        assert cell["power"] == p and cell["ids"] == [4, 0, 2, 1]
        assert cell["corners"] == [pts[4], pts[0], pts[2], pts[1]]
        assert cell["runs"] == [] and cell["force_group"] == 0 and cell["moment_group"] == 0
    assert [m.vertex(v) for v in range(5)] == [(pts[v], (0, 0)) for v in range(5)]
    assert (m.free_count, m.known_next, m.known) == (0, -1, [])
    for e in (m.edge((3, 1)), m.edge((0, 4))):
        assert e["h1"] == e["ned"] == (0, 0) and e["end"] == [(0, 0)] * 2
    assert face["h1"] == face["ned"] == (0, 0)
    assert face["vertex"] == face["edge_h1"] == face["edge_ned"] == [(0, 0)] * 3


def test_empty_model():
    m = model.Model([], {}, {}, [])
    assert m.tot_dofs() == [0, -1]
    assert m.plot_sys() == [[], [], []]
    assert (m.num_vertices, m.num_cells) == (0, 0)


def test_plot_sys_draws_every_edge_once():
    mesh = cube(2, 2, seed=3)
    m = model.Model(*mesh.args())
    xs, ys, zs = m.plot_sys()
    assert len(xs) == len(ys) == len(zs) == 3 * len(mesh.edges)
    quiet_nan = struct.pack("<Q", 0x7FF8000000000000)
    segments = set()
    for k in range(0, len(xs), 3):
        for lst in (xs, ys, zs):
            assert struct.pack("<d", lst[k + 2]) == quiet_nan
            assert not math.isnan(lst[k]) and not math.isnan(lst[k + 1])
        segments.add(((xs[k], ys[k], zs[k]), (xs[k + 1], ys[k + 1], zs[k + 1])))
    expected = {(tuple(mesh.pts[a]), tuple(mesh.pts[b])) for a, b in mesh.edges}
    assert segments == expected
    assert repr(m.plot_sys()) == repr([xs, ys, zs])  # the same order on an unchanged model


@pytest.mark.parametrize("n, seed", [(1, None), (2, None), (2, 5), (3, 11)])
def test_cube_mesh_keys_are_consistent(n, seed):
    mesh = cube(n, 4, seed=seed)
    nv, nc = (n + 1) ** 3, 6 * n**3
    assert len(mesh.pts) == nv and len(mesh.cells) == nc
    assert nv - len(mesh.edges) + len(mesh.faces) - nc == 1  # Euler characteristic of a ball
    holders = {}
    for c, (ids, p) in enumerate(mesh.cells):
        assert p == 4 and len(set(ids)) == 4
        for i, j in CELL_EDGES:
            assert mesh.edges[(ids[i], ids[j])] == 4
        for i, j, k in CELL_FACES:
            holders.setdefault((ids[i], ids[j], ids[k]), set()).add(c)
    # every face is seen under one key by the cells that share it: at most two, and exactly the
    # dict's entries
    assert set(holders) == set(mesh.faces)
    assert all(len(h) <= 2 for h in holders.values())
    assert {k: v[1] for k, v in mesh.faces.items()} == holders
    assert len(mesh.boundary_faces) == 12 * n * n
    assert len(mesh.boundary_vertices) == nv - (n - 1) ** 3
    assert len(mesh.boundary_vertices) - len(mesh.boundary_edges) + len(mesh.boundary_faces) == 2
    for a, b, c in mesh.boundary_faces:
        coords = [mesh.pts[v] for v in (a, b, c)]
        assert any(all(q[r] == s for q in coords) for r in range(3) for s in (0.0, 1.0))
    vols = [signed_volume(mesh, c) for c in range(nc)]
    assert all(abs(abs(v) - 1.0 / n**3) < 1e-12 for v in vols)
    assert any(v < 0 for v in vols) and any(v > 0 for v in vols)


def test_from_tets_orders_each_cell():
    pts = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 1, 1]]
    mesh = from_tets(pts, [[3, 0, 2, 1], [4, 2, 1, 3]], 3)
    assert [c[0] for c in mesh.cells] == [(0, 1, 2, 3), (1, 2, 3, 4)]
    assert mesh.faces[(1, 2, 3)] == (3, {0, 1})
    assert (1, 2, 3) not in mesh.boundary_faces and len(mesh.boundary_faces) == 6
    with pytest.raises(ValueError):
        from_tets(pts, [[0, 1, 1, 2]], 2)

"""Boundary marking and dof numbering, checked against a plain reference numbering."""
import random

import pytest

import tolvexan_testing as tt
from mesh import CELL_EDGES, CELL_FACES, cube, from_tets
from powers import (edge_h1_rows, edge_ned_rows, face_h1_rows, face_ned_rows, inner_rows,
                    outer_rows)

model = tt.model


class Reference:
    """The numbering written out plainly: entities numbered in the order they are met."""

    def __init__(self, mesh):
        self.vertex = {v: (0, 0) for v in range(len(mesh.pts))}
        self.edge = {k: {"p": p, "h1": (0, 0), "ned": (0, 0), "end": [(0, 0)] * 2}
                     for k, p in mesh.edges.items()}
        self.face = {k: {"p": p, "h1": (0, 0), "ned": (0, 0), "vertex": [(0, 0)] * 3,
                         "edge_h1": [(0, 0)] * 3, "edge_ned": [(0, 0)] * 3}
                     for k, (p, _) in mesh.faces.items()}
        self.cells = [ids for ids, _ in mesh.cells]
        self.runs = [[] for _ in mesh.cells]
        self.free, self.known = 0, -1

    def take(self, n, known):
        if known:
            r, self.known = (self.known, n), self.known - n
        else:
            r, self.free = (self.free, n), self.free + n
        return r

    def edge_entity(self, a, b, known):
        e = self.edge.get((a, b))
        if e is None:
            return
        if e["h1"][1] == 0:
            e["end"] = [self.vertex[a], self.vertex[b]]
            e["h1"] = self.take(edge_h1_rows(e["p"]), known)
        if e["ned"][1] == 0:
            e["ned"] = self.take(edge_ned_rows(e["p"]), known)

    def face_h1_block(self, a, b, c, known):
        f = self.face.get((a, b, c))
        if f is not None and f["h1"][1] == 0:
            f["vertex"] = [self.vertex[v] for v in (a, b, c)]
            f["edge_h1"] = [self.edge[k]["h1"] for k in ((a, b), (a, c), (b, c))]
            f["h1"] = self.take(face_h1_rows(f["p"]), known)
        return f

    def face_ned_block(self, a, b, c, known):
        f = self.face.get((a, b, c))
        if f is not None and f["ned"][1] == 0:
            f["edge_ned"] = [self.edge[k]["ned"] for k in ((a, b), (a, c), (b, c))]
            f["ned"] = self.take(face_ned_rows(f["p"]), known)
        return f

    def mark(self, kind, key):
        if kind == "v":
            if self.vertex[key][1] == 0:
                self.vertex[key] = self.take(3, True)
        elif kind == "e":
            self.edge_entity(*key, True)
        else:
            self.face_h1_block(*key, True)
            self.face_ned_block(*key, True)

    def set_dofs(self):
        for c, ids in enumerate(self.cells):
            blocks = []
            for v in ids:
                if self.vertex[v][1] == 0:
                    self.vertex[v] = self.take(3, False)
                blocks.append(self.vertex[v])
            edges = [(ids[i], ids[j]) for i, j in CELL_EDGES]
            faces = [(ids[i], ids[j], ids[k]) for i, j, k in CELL_FACES]
            for a, b in edges:
                e = self.edge[(a, b)]
                if e["h1"][1] == 0:
                    e["end"] = [self.vertex[a], self.vertex[b]]
                    e["h1"] = self.take(edge_h1_rows(e["p"]), False)
                blocks.append(e["h1"])
            for key in faces:
                f = self.face_h1_block(*key, False)
                if f is not None:
                    blocks.append(f["h1"])
            for key in edges:
                e = self.edge[key]
                if e["ned"][1] == 0:
                    e["ned"] = self.take(edge_ned_rows(e["p"]), False)
                blocks.append(e["ned"])
            for key in faces:
                f = self.face_ned_block(*key, False)
                if f is not None:
                    blocks.append(f["ned"])
            runs = []
            for s, n in blocks:
                if n == 0:
                    continue
                if runs and s == (runs[-1][0] + runs[-1][1] if runs[-1][0] >= 0
                                  else runs[-1][0] - runs[-1][1]):
                    runs[-1] = (runs[-1][0], runs[-1][1] + n)
                else:
                    runs.append((s, n))
            self.runs[c] = runs


def assert_same(m, ref):
    assert (m.free_count, m.known_next) == (ref.free, ref.known)
    for v, r in ref.vertex.items():
        assert m.vertex(v)[1] == r
    for key, e in ref.edge.items():
        got = m.edge(key)
        assert (got["h1"], got["ned"], got["end"]) == (e["h1"], e["ned"], e["end"]), key
    for key, f in ref.face.items():
        got = m.face(key)
        for field in ("h1", "ned", "vertex", "edge_h1", "edge_ned"):
            assert got[field] == f[field], (key, field)
    for c, runs in enumerate(ref.runs):
        assert m.cell(c)["runs"] == runs, c


def expand(runs):
    dofs = []
    for s, n in runs:
        dofs += [s + t for t in range(n)] if s >= 0 else [s - t for t in range(n)]
    return dofs


def one_cell(p, ids=(0, 1, 2, 3), faces=True):
    pts = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
    edges = {(ids[i], ids[j]): p for i, j in CELL_EDGES}
    fmap = {(ids[i], ids[j], ids[k]): (p, set()) for i, j, k in CELL_FACES} if faces else {}
    return pts, edges, fmap, [(tuple(ids), p)]


def test_block_counts():
    table = {  # t: edge H1, edge Nedelec, face H1, face Nedelec, cell outer, condensed
        0: [3, 6, 0, 0, 66, 0], 1: [6, 9, 3, 9, 150, 0], 2: [9, 12, 9, 24, 270, 15],
        3: [12, 15, 18, 45, 426, 57], 4: [15, 18, 30, 72, 618, 138],
        5: [18, 21, 45, 105, 846, 270], 6: [21, 24, 63, 144, 1110, 465],
        7: [24, 27, 84, 189, 1410, 735], 8: [27, 30, 108, 240, 1746, 1092]}
    for t, row in table.items():
        assert model.block_counts(t) == row
        p = t + 2
        assert row[4] == 12 + 6 * (row[0] + row[1]) + 4 * (row[2] + row[3]) == outer_rows(p)


@pytest.mark.parametrize("p", range(2, 11))
def test_single_cell(p):
    m = model.Model(*one_cell(p))
    assert m.tot_dofs() == [inner_rows(p), -1]
    m.set_dofs()
    assert m.tot_dofs() == [outer_rows(p) + inner_rows(p), -1]
    assert m.cell(0)["runs"] == [(0, outer_rows(p))]


def test_local_order_of_one_cell():
    # cell vertex order (3, 1, 0, 2), power 3: blocks in local order
    ids = (3, 1, 0, 2)
    m = model.Model(*one_cell(3, ids))
    m.set_dofs()
    assert [m.vertex(v)[1] for v in ids] == [(0, 3), (3, 3), (6, 3), (9, 3)]
    edges = [(ids[i], ids[j]) for i, j in CELL_EDGES]
    faces = [(ids[i], ids[j], ids[k]) for i, j, k in CELL_FACES]
    assert [m.edge(e)["h1"] for e in edges] == [(12 + 6 * k, 6) for k in range(6)]
    assert [m.face(f)["h1"] for f in faces] == [(48 + 3 * k, 3) for k in range(4)]
    assert [m.edge(e)["ned"] for e in edges] == [(60 + 9 * k, 9) for k in range(6)]
    assert [m.face(f)["ned"] for f in faces] == [(114 + 9 * k, 9) for k in range(4)]
    assert m.edge((1, 0))["end"] == [(3, 3), (6, 3)]
    f = m.face((1, 0, 2))
    assert f["vertex"] == [(3, 3), (6, 3), (9, 3)]
    assert f["edge_h1"] == [m.edge(k)["h1"] for k in ((1, 0), (1, 2), (0, 2))]
    assert f["edge_ned"] == [m.edge(k)["ned"] for k in ((1, 0), (1, 2), (0, 2))]


@pytest.mark.parametrize("p, total", [(2, 96), (3, 234), (4, 465)])
def test_two_cells_sharing_a_face(p, total):
    pts = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 1, 1]]
    mesh = from_tets(pts, [[0, 1, 2, 3], [0, 1, 2, 4]], p)
    m = model.Model(*mesh.args())
    m.set_dofs()
    assert m.tot_dofs() == [total, -1]
    first, second = expand(m.cell(0)["runs"]), expand(m.cell(1)["runs"])
    assert first == list(range(outer_rows(p)))
    # the second cell refers to the shared vertices, edges and face by the first cell's numbers
    assert second[:9] == first[:9]
    assert len(second) == outer_rows(p)
    assert len(set(first) | set(second)) == total - 2 * inner_rows(p)
    ref = Reference(mesh)
    ref.set_dofs()
    assert_same(m, ref)


@pytest.mark.parametrize("n, p, seed", [(1, 2, None), (1, 5, 2), (2, 3, 7), (2, 4, None),
                                        (3, 2, 1)])
def test_cube_counts_and_numbers(n, p, seed):
    mesh = cube(n, p, seed=seed)
    nv, ne, nf, nc = len(mesh.pts), len(mesh.edges), len(mesh.faces), len(mesh.cells)
    total = 3 * nv + 3 * ne * (2 * p - 1) + 3 * nf * (p - 2) * (3 * p - 1) // 2 + nc * inner_rows(p)
    m = model.Model(*mesh.args())
    m.set_boundary(mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces)
    nb = (3 * len(mesh.boundary_vertices) + 3 * len(mesh.boundary_edges) * (2 * p - 1)
          + 3 * len(mesh.boundary_faces) * (p - 2) * (3 * p - 1) // 2)
    assert m.known_next == -1 - nb and len(m.known) == nb + 2
    m.set_dofs()
    free, known_next = m.tot_dofs()
    assert known_next == -1 - nb and free + nb == total
    # every number is used, by the cells together, and each cell's runs cover its rows
    seen = set()
    for c in range(nc):
        dofs = expand(m.cell(c)["runs"])
        assert len(dofs) == len(set(dofs)) == outer_rows(p)
        seen.update(dofs)
    assert seen == set(range(m.free_count)) | set(range(known_next + 1, 0))
    # one set_boundary call numbers vertices before edges before faces: the copies are final
    for a, b in mesh.boundary_edges:
        assert m.edge((a, b))["end"] == [m.vertex(a)[1], m.vertex(b)[1]]
    for a, b, c in mesh.boundary_faces:
        f = m.face((a, b, c))
        keys = ((a, b), (a, c), (b, c))
        assert f["vertex"] == [m.vertex(v)[1] for v in (a, b, c)]
        assert f["edge_h1"] == [m.edge(k)["h1"] for k in keys]
        assert f["edge_ned"] == [m.edge(k)["ned"] for k in keys]
        if p > 2:
            assert f["h1"][0] < 0 and f["ned"][0] < 0


@pytest.mark.parametrize("p, seed", [(2, 1), (3, 2), (4, 3)])
def test_numbering_matches_reference(p, seed):
    # one set_boundary call per entity fixes the order in which known numbers are handed out;
    # some entities are marked before their vertices or edges, so their copies stay (0, 0)
    mesh = cube(2, p, seed=seed)
    rng = random.Random(seed)
    marks = ([("v", v) for v in mesh.boundary_vertices] +
             [("e", e) for e in mesh.boundary_edges] + [("f", f) for f in mesh.boundary_faces])
    rng.shuffle(marks)
    half = len(marks) // 2
    marks = sorted(marks[:half], key=lambda m: "vef".index(m[0])) + marks[half:]
    m = model.Model(*mesh.args())
    ref = Reference(mesh)
    for kind, key in marks:
        m.set_boundary({key} if kind == "v" else set(), {key} if kind == "e" else set(),
                       {key} if kind == "f" else set())
        ref.mark(kind, key)
    assert len(m.known) == -ref.known + 1
    m.set_dofs()
    ref.set_dofs()
    assert_same(m, ref)
    assert any(r[0] < 0 and r[1] > 3 for c in range(len(mesh.cells)) for r in m.cell(c)["runs"])
    # a second set_dofs rebuilds the same runs and hands out nothing
    runs = [m.cell(c)["runs"] for c in range(len(mesh.cells))]
    m.set_dofs()
    assert [m.cell(c)["runs"] for c in range(len(mesh.cells))] == runs
    assert (m.free_count, m.known_next) == (ref.free, ref.known)


@pytest.mark.parametrize("blocks, runs", [
    ([], []),
    ([(0, 3), (3, 6), (9, 0), (9, 3)], [(0, 12)]),
    ([(0, 3), (4, 3)], [(0, 3), (4, 3)]),
    ([(6, 3), (0, 3)], [(6, 3), (0, 3)]),
    ([(-1, 3), (-4, 3), (-7, 0), (-7, 6)], [(-1, 12)]),
    ([(-4, 3), (-1, 3)], [(-4, 3), (-1, 3)]),
    # free and known runs never merge
    ([(-1, 1), (0, 3), (3, 3), (-2, 3)], [(-1, 1), (0, 6), (-2, 3)]),
    ([(5, 0), (-3, 0), (7, 3)], [(7, 3)]),
])
def test_run_merging(blocks, runs):
    assert model.push_runs(blocks) == runs


def test_known_vertex_runs_merge_in_numbering_order():
    m = model.Model(*one_cell(2))
    m.set_boundary({0}, set(), set())
    m.set_boundary({1}, set(), set())
    m.set_boundary({3}, set(), set())
    m.set_dofs()
    assert m.cell(0)["runs"] == [(-1, 6), (0, 3), (-7, 3), (3, 54)]
    assert m.tot_dofs() == [57, -10]


def test_set_boundary_examples():
    m = model.Model(*one_cell(2))
    m.set_boundary(set(), set(), set())
    assert (m.known_next, m.known) == (-1, [0.0, 0.0])
    m.set_boundary({0}, set(), set())
    assert m.vertex(0)[1] == (-1, 3) and m.known_next == -4 and len(m.known) == 5
    assert m.tot_dofs() == [0, -4]
    # listed again: unchanged
    m.set_boundary({0}, set(), set())
    assert m.known_next == -4

    # an edge of power 2 with its vertices listed in the same call
    m = model.Model(*one_cell(2))
    m.set_boundary({0, 1}, {(0, 1)}, set())
    assert {m.vertex(0)[1], m.vertex(1)[1]} == {(-1, 3), (-4, 3)}
    e = m.edge((0, 1))
    assert e["h1"] == (-7, 3) and e["ned"] == (-10, 6)
    assert e["end"] == [m.vertex(0)[1], m.vertex(1)[1]] and m.known_next == -16

    # an edge without its vertices: its copies stay empty, also after set_dofs
    m = model.Model(*one_cell(2))
    m.set_boundary(set(), {(0, 1), (1, 0)}, set())  # (1, 0) is no edge: passed over
    assert m.edge((0, 1))["end"] == [(0, 0), (0, 0)] and m.known_next == -10
    m.set_dofs()
    assert m.edge((0, 1))["end"] == [(0, 0), (0, 0)]

    # a face of power 2: nothing numbered, its copies refreshed at every visit
    m = model.Model(*one_cell(2))
    m.set_boundary({0, 1, 2}, {(0, 1)}, {(0, 1, 2)})
    f = m.face((0, 1, 2))
    assert f["h1"][1] == f["ned"][1] == 0 and m.known_next == -19
    assert f["vertex"] == [m.vertex(v)[1] for v in (0, 1, 2)]
    assert f["edge_h1"] == [m.edge((0, 1))["h1"], (0, 0), (0, 0)]
    m.set_boundary(set(), {(1, 2)}, {(0, 1, 2)})
    assert m.face((0, 1, 2))["edge_ned"][2] == m.edge((1, 2))["ned"]


@pytest.mark.parametrize("vers, edges, faces, text, known_next", [
    ({0, 1}, set(), {(0, 1, 9)}, "index out of bounds: the len is 4 but the index is 9", {-7}),
    ({2}, set(), {(0, 2, 1)}, "no entry found for key", {-4}),  # edge (0, 2) exists, (2, 1) not
    ({2}, set(), {(3, 2, 1)}, "no entry found for key", {-4}),  # no such face either
    ({-1}, set(), set(), "index out of bounds: the len is 4 but the index is 18446744073709551615",
     {-1}),
    # the set's order decides whether edge (0, 1) is numbered before the failure
    (set(), {(0, 1), (4, 0)}, set(), "index out of bounds: the len is 4 but the index is 4",
     {-1, -16}),
])
def test_set_boundary_failures_keep_known_sized(vers, edges, faces, text, known_next):
    m = model.Model(*one_cell(3))
    with pytest.raises(tt.Failure) as err:
        m.set_boundary(vers, edges, faces)
    assert str(err.value) == text
    assert m.known_next in known_next
    assert len(m.known) == -m.known_next + 1


def faulty_cell(p, change):
    pts, edges, faces, cells = one_cell(p)
    change(edges, faces)
    return model.Model(pts, edges, faces, cells)


@pytest.mark.parametrize("p, change, text", [
    (3, lambda e, f: f.pop((0, 1, 3)), "its face (0, 1, 3) is missing from the face map"),
    (3, lambda e, f: f.clear(), "its face (0, 1, 2) is missing from the face map"),
    (3, lambda e, f: e.update({(1, 2): 4}), "its edge (1, 2) has power 4"),
    (4, lambda e, f: f.update({(1, 2, 3): (3, set())}), "its face (1, 2, 3) has power 3"),
    (2, lambda e, f: f.update({(0, 2, 3): (3, set())}), "its face (0, 2, 3) has power 3"),
])
def test_cells_that_cannot_be_numbered(p, change, text):
    m = faulty_cell(p, change)
    with pytest.raises(tt.Failure) as err:
        m.set_dofs()
    assert str(err.value) == f"cell 0 of power {p} cannot be numbered: {text}"
    assert m.cell(0)["runs"] == []


def test_cells_without_faces_or_edges():
    # power 2: faces own no dofs, so the face map may be empty
    m = model.Model(*one_cell(2, faces=False))
    m.set_dofs()
    assert m.tot_dofs() == [66, -1] and m.cell(0)["runs"] == [(0, 66)]
    # a missing edge stops while the face blocks are numbered
    pts, edges, faces, cells = one_cell(3)
    del edges[(1, 3)]
    m = model.Model(pts, edges, faces, cells)
    with pytest.raises(tt.Failure, match="^no entry found for key$"):
        m.set_dofs()


def test_counts_beyond_32_bits():
    m = model.Model(*one_cell(10))
    m.free_count = 2**31 - 1
    assert m.tot_dofs() == [2**31 - 1 + 1092, -1]
    m = model.Model(*one_cell(2))
    m.free_count = 2**31 - 10
    with pytest.raises(tt.Failure, match="too many free dofs"):
        m.set_dofs()
    assert m.free_count == 2**31 - 1

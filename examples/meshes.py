"""Tetrahedral meshes in the form that tolvexan.Nexus(pts, edges, faces, cells) takes.

A cell finds its edges and faces only under the tuples of its own vertex order: edge (i0, i1),
face (i0, i1, i2) and so on. So that a shared edge or face carries the same key from every cell
that holds it, each cell here lists its vertices in ascending vertex number; every key is then
ascending too. Cells come out with either orientation (a negative signed volume is fine).

    mesh = cube(2, power=3)
    model = tolvexan.Nexus(mesh.pts, mesh.edges, mesh.faces, mesh.cells)
    model.set_boundary(mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces)
"""
import itertools
import random

CELL_EDGES = ((0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3))
CELL_FACES = ((0, 1, 2), (0, 1, 3), (0, 2, 3), (1, 2, 3))


class Mesh:
    """pts: list of [x, y, z]; edges: {(a, b): p}; faces: {(a, b, c): (p, set of the cells that
    hold the face)}; cells: [((i0, i1, i2, i3), p)]; boundary_vertices, boundary_edges,
    boundary_faces: the closure of the faces that belong to one cell only."""

    def __init__(self, pts, edges, faces, cells, boundary_vertices, boundary_edges,
                 boundary_faces):
        self.pts = pts
        self.edges = edges
        self.faces = faces
        self.cells = cells
        self.boundary_vertices = boundary_vertices
        self.boundary_edges = boundary_edges
        self.boundary_faces = boundary_faces

    def args(self):
        return self.pts, self.edges, self.faces, self.cells


def from_tets(pts, tets, power):
    """Mesh of the tetrahedra `tets` (quadruples of vertex numbers into `pts`), every entity of
    the given power. Each cell lists its vertices in ascending order."""
    edges, faces, cells = {}, {}, []
    for number, tet in enumerate(tets):
        ids = tuple(sorted(tet))
        if len(set(ids)) != 4:
            raise ValueError(f"tetrahedron {number} repeats a vertex: {tet}")
        cells.append((ids, power))
        for i, j in CELL_EDGES:
            edges[(ids[i], ids[j])] = power
        for i, j, k in CELL_FACES:
            faces.setdefault((ids[i], ids[j], ids[k]), (power, set()))[1].add(number)
    bfaces = {key for key, (_, holders) in faces.items() if len(holders) == 1}
    bedges = {e for (a, b, c) in bfaces for e in ((a, b), (a, c), (b, c))}
    bverts = {v for key in bfaces for v in key}
    return Mesh([list(map(float, p)) for p in pts], edges, faces, cells, bverts, bedges, bfaces)


def cube(n, power, seed=None):
    """The unit cube cut into n^3 small cubes, each split into 6 tetrahedra around its main
    diagonal ((n+1)^3 vertices, 6 n^3 cells). With a seed, the vertex numbers and the cell order
    are shuffled, so that neither follows the grid."""
    m = n + 1
    pts = [(i / n, j / n, k / n) for k in range(m) for j in range(m) for i in range(m)]
    grid = list(range(len(pts)))
    rng = random.Random(seed) if seed is not None else None
    if rng is not None:
        rng.shuffle(grid)
        new_pts = [None] * len(pts)
        for old, new in enumerate(grid):
            new_pts[new] = pts[old]
        pts = new_pts

    def vid(i, j, k):
        return grid[i + m * (j + m * k)]

    tets = []
    for k, j, i in itertools.product(range(n), repeat=3):
        for axes in itertools.permutations(range(3)):
            corner = [i, j, k]
            path = [vid(*corner)]
            for axis in axes:
                corner[axis] += 1
                path.append(vid(*corner))
            tets.append(path)
    if rng is not None:
        rng.shuffle(tets)
    return from_tets(pts, tets, power)


def signed_volume(mesh, cell):
    """Six times the signed volume of a cell in its listed vertex order."""
    p0, p1, p2, p3 = (mesh.pts[v] for v in mesh.cells[cell][0])
    u, v, w = ([q[r] - p0[r] for r in range(3)] for q in (p1, p2, p3))
    return (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0])
            + u[2] * (v[0] * w[1] - v[1] * w[0]))

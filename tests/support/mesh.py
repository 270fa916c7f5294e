"""Test meshes: the mesh builder of the example scripts (examples/meshes.py), the one copy."""
import importlib.util
import os

_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                     "examples", "meshes.py")
_found = importlib.util.spec_from_file_location("tolvexan_example_meshes", _path)
_module = importlib.util.module_from_spec(_found)
_found.loader.exec_module(_module)

CELL_EDGES = _module.CELL_EDGES
CELL_FACES = _module.CELL_FACES
Mesh = _module.Mesh
from_tets = _module.from_tets
cube = _module.cube
signed_volume = _module.signed_volume


def two_cells(p):
    """Two cells of opposite orientation sharing the face (0, 1, 2), at power p: the smallest
    mesh with an interior face, for the high powers."""
    pts = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0], [0.3, 0.4, -0.8]]
    return from_tets(pts, [(0, 1, 2, 3), (0, 1, 2, 4)], p)


# The unit tetrahedron (0, 1, 2, 3) and a cap (1, 2, 3, 4) on its slanted face, apex 4 outside:
# the face (1, 2, 3) is the only interior entity. Points and cells, for `from_tets`.
UNIT_AND_CAP = ([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0],
                 [0.7, 0.8, 0.9]], [(0, 1, 2, 3), (1, 2, 3, 4)])


def mesh_of(p, cube2_until, cube1_until, one_cell_from=None):
    """A mesh of power p that keeps the element count small as p grows: the shuffled cube(2) up
    to power cube2_until, the shuffled cube(1) up to cube1_until, then UNIT_AND_CAP; from power
    one_cell_from on only its first cell (the point list stays whole)."""
    if p <= cube2_until:
        return cube(2, p, seed=p)
    if p <= cube1_until:
        return cube(1, p, seed=p)
    pts, tets = UNIT_AND_CAP
    if one_cell_from is not None and p >= one_cell_from:
        tets = tets[:1]
    return from_tets(pts, tets, p)

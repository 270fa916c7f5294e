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

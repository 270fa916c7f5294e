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

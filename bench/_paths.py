"""Where the bench scripts find their modules: the development build named by TOLVEXAN_BUILD_DIR
(as tests/conftest.py looks it up) and tests/support, which holds the mesh builder of
examples/meshes.py and the dof counts."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.normpath(os.path.join(HERE, os.pardir, "tests", "support"))


def module_paths():
    """The folders to search before the installed packages, in order."""
    build = os.environ.get("TOLVEXAN_BUILD_DIR")
    return ([os.path.abspath(build)] if build else []) + [SUPPORT]


def use_module_paths():
    """Puts module_paths() in front of sys.path."""
    sys.path[:0] = module_paths()

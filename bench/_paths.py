"""Where the bench scripts find their modules: the development build named by TOLVEXAN_BUILD_DIR
(as tests/conftest.py looks it up) and tests/support, which holds the mesh builder of
examples/meshes.py and the dof counts."""
import importlib.util
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.normpath(os.path.join(HERE, os.pardir, "tests", "support"))
EXAMPLES = os.path.normpath(os.path.join(HERE, os.pardir, "examples"))


def module_paths():
    """The folders to search before the installed packages, in order."""
    build = os.environ.get("TOLVEXAN_BUILD_DIR")
    return ([os.path.abspath(build)] if build else []) + [SUPPORT]


def use_module_paths():
    """Puts module_paths() in front of sys.path."""
    sys.path[:0] = module_paths()


def run_child(code, args, threads=None):
    """Runs `code` in a fresh interpreter with the module paths and the given worker count (the
    default when None) and returns the JSON of its last line of output."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(module_paths() + [env.get("PYTHONPATH", "")])
    if threads is not None:
        env["TOLVEXAN_NUM_THREADS"] = str(threads)
    out = subprocess.run([sys.executable, "-c", code] + [str(a) for a in args], env=env,
                         capture_output=True, text=True, check=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def example(name):
    """The example script examples/<name>.py as a module (its main() not run)."""
    found = importlib.util.spec_from_file_location(f"tolvexan_example_{name}",
                                                   os.path.join(EXAMPLES, f"{name}.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module

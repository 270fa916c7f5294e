"""The table generators of tools/, loaded as modules so that tests can compare their output with
the committed tables."""
import functools
import importlib.util
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent  # the checkout


@functools.cache
def load_generator(name):
    """The module tools/<name>.py, loaded once per test process."""
    found = importlib.util.spec_from_file_location(name, ROOT / "tools" / f"{name}.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module

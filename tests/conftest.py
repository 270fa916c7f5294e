import os
import sys

# numpy's BLAS threads would compete with the module's worker pool for the cores.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

# A development build (cmake -B build/dev ...) can be tested without installing it.
_build = os.environ.get("TOLVEXAN_BUILD_DIR")
if _build:
    sys.path.insert(0, os.path.abspath(_build))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "support"))

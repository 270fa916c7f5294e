"""No binary of the build searches the working folder for its libraries. The loader reads an
empty entry of a RUNPATH or RPATH, or a relative one, against the folder the process runs in:
a module with such an entry would load a same-named library (libstdc++.so.6, say) from wherever
Python runs. Nor does a build tree hold a link to a folder that may vanish: the one link, to the
folder of libtbb, is made in a development build tree only."""
import glob
import os

import pytest

import tolvexan
import tolvexan_testing
from elf import search_paths

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def from_working_folder(binaries):
    """A line for each of the binaries whose search paths hold an entry that is neither absolute
    nor relative to the binary ($ORIGIN)."""
    bad = []
    for binary in binaries:
        for kind, value in search_paths(binary).items():
            if any(not e.startswith(("/", "$ORIGIN", "${ORIGIN}")) for e in value.split(":")):
                bad.append(f"{binary}: {kind} {value!r} holds an entry read as the working folder")
    return bad


def cache_value(tree, name):
    """The value of the entry `name` in the CMake cache of the build tree, or None."""
    with open(os.path.join(tree, "CMakeCache.txt")) as f:
        values = [line.split("=", 1)[1].rstrip("\n") for line in f
                  if line.startswith(f"{name}:")]
    return values[0] if values else None


def build_trees():
    """The folders ROOT/build/*/ that CMake configured from this checkout (build/dev, pip's)."""
    trees = []
    for cache in glob.glob(os.path.join(glob.escape(ROOT), "build", "*", "CMakeCache.txt")):
        home = cache_value(os.path.dirname(cache), "CMAKE_HOME_DIRECTORY")
        if home and os.path.isdir(home) and os.path.samefile(home, ROOT):
            trees.append(os.path.dirname(cache))
    return trees


def test_the_imported_modules_and_their_core_search_no_relative_folder():
    with open("/proc/self/maps") as f:
        cores = {line.split(None, 5)[5].rstrip("\n") for line in f
                 if line.rstrip("\n").endswith("/libtolvexan_core.so")}
    assert len(cores) == 1, cores
    bad = from_working_folder([tolvexan.__file__, tolvexan_testing.__file__, *cores])
    assert not bad, "\n".join(bad)


def test_the_build_trees_binaries_search_no_relative_folder():
    trees = build_trees()
    if not trees:
        pytest.skip(f"no build folder of this checkout in {ROOT}/build")
    # the modules at the top and the libraries beside them; an older core library at the top,
    # which a build folder may still hold, is loaded by nothing
    binaries = [b for tree in trees for pattern in ("tolvexan*.so", "tolvexan.libs/*.so")
                for b in sorted(glob.glob(os.path.join(glob.escape(tree), pattern)))]
    assert binaries, trees
    bad = from_working_folder(binaries)
    assert not bad, "\n".join(bad)


def test_a_build_trees_link_to_libtbb_leads_to_a_folder_that_lasts():
    """The core library searches tolvexan.libs/tbb beside itself first. A development build tree
    links it to the folder of the libtbb it was built against, which its environment keeps;
    pip's build tree (SKBUILD in its cache) was built against the libtbb of a temporary build
    environment, which pip deletes, and holds no link: one would dangle, naming a folder that
    any user may create."""
    trees = build_trees()
    if not trees:
        pytest.skip(f"no build folder of this checkout in {ROOT}/build")
    bad = []
    for tree in trees:
        link = os.path.join(tree, "tolvexan.libs", "tbb")
        if not os.path.lexists(link):
            continue
        if cache_value(tree, "SKBUILD"):
            bad.append(f"{link}: a link in pip's build tree, to {os.readlink(link)}")
        elif not glob.glob(os.path.join(glob.escape(link), "libtbb.so*")):
            bad.append(f"{link}: leads to no libtbb, to {os.readlink(link)}")
    assert not bad, "\n".join(bad)

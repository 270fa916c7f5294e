"""The layers of src/: each folder is a layer that builds on the layers beneath it, as the table
in CMakeLists.txt gives them (set(TVX_BENEATH_<layer> ...)), and every include line of a layer
names a folder within its reach: itself and, transitively, the layers beneath it."""
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent
BENEATH = re.compile(r"^set\(TVX_BENEATH_(\w+)((?:\s+\w+)*)\)", re.M)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def layer_table(cmake_text):
    """{layer: [layers directly beneath it]}."""
    return {m[1]: m[2].split() for m in BENEATH.finditer(cmake_text)}


def reach(table, layer):
    found, todo = set(), [layer]
    while todo:
        name = todo.pop()
        if name not in found:
            found.add(name)
            todo += table[name]
    return found


def violations(src, table):
    """[(file, included path)] for every include that leaves its layer's reach, and every folder
    of src that is no layer."""
    out = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in table:
            out.append((folder.name, "a folder that is no layer"))
            continue
        allowed = reach(table, folder.name)
        for path in sorted(folder.rglob("*")):
            if path.suffix not in (".hpp", ".cpp", ".inc"):
                continue
            for included in INCLUDE.findall(path.read_text()):
                if included.split("/")[0] not in allowed:
                    out.append((str(path.relative_to(src)), included))
    return out


def test_the_table_is_a_hierarchy():
    table = layer_table((ROOT / "CMakeLists.txt").read_text())
    assert {"core", "base", "elems", "api", "binding"} <= set(table)
    for layer, below in table.items():
        assert set(below) <= set(table), layer
        assert all(layer not in reach(table, b) for b in below), f"{layer} lies beneath itself"


def test_every_include_stays_within_its_layers_reach():
    table = layer_table((ROOT / "CMakeLists.txt").read_text())
    assert violations(ROOT / "src", table) == []


def test_an_include_that_reaches_up_is_found(tmp_path):
    table = layer_table("set(TVX_BENEATH_core)\nset(TVX_BENEATH_base core)\n"
                        "set(TVX_BENEATH_elems base)\n")
    files = {"core/a.hpp": '#include <vector>\n#include "core/b.hpp"\n',
             "base/c.cpp": '#include "core/a.hpp"\n  #  include "elems/d.hpp"\n',
             "base/data/t.inc": '#include "base/c.hpp"\n',
             "elems/d.hpp": '#include "core/a.hpp"\n#include "base/c.hpp"\n',
             "misc/e.hpp": ""}
    for name, text in files.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text)
    assert violations(tmp_path, table) == [("base/c.cpp", "elems/d.hpp"),
                                           ("misc", "a folder that is no layer")]

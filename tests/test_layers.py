"""The layers of src/: each folder is a layer that builds on the layers beneath it, as the table
in CMakeLists.txt gives them (set(TVX_BENEATH_<layer> ...)), and every file a layer includes lies
within its reach: itself and, transitively, the layers beneath it. This check is the fence
between the layers; the build enforces none. It needs no build, and .ci/run runs it first.

An include is read in both forms, "..." and <...>, whatever follows it on its line (blanks, a
comment), and its path is resolved as the compiler may resolve it: against the including file's
folder as the file was found (the quoted form) and against src/, the include root, with
symlinks, `..` and `.` resolved. Every resolution that names a file of src/ must lie within
reach. An include whose path is computed (a macro) is refused, as it cannot be read, and so is a
file of a layer that cannot be read as text (not UTF-8, or holding NUL bytes)."""
import pathlib
import re
import shutil

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
BENEATH = re.compile(r"^set\(TVX_BENEATH_(\w+)((?:\s+\w+)*)\)", re.M)
# The header name ends the match: what follows it on the line (blanks, a comment) leaves the file
# it names unchanged. A line with no header name is a computed include, its comments not part of it.
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include(?:_next)?[ \t]*(?:"([^"\n]*)"|<([^>\n]*)>|(.*))',
                     re.M)
COMMENT = re.compile(r"/\*.*?\*/|/\*.*|//.*")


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


def resolutions(src, path, included, quoted):
    """The files of src that an include of `included` in `path` may name, as paths relative to
    src: against the including file's folder as found (quoted form only), then against src. The
    joined path is resolved as the system opens it, symlinks included; `src` is resolved."""
    bases = ([path.parent] if quoted else []) + [src]
    out = []
    for base in bases:
        target = (base / included).resolve()
        if target.is_file() and target.is_relative_to(src):
            out.append(target.relative_to(src).as_posix())
    return out


def source_text(path):
    """The text of the file at path, or None if it is no text: not UTF-8, or holding NUL bytes
    (no source does; the compiler would drop them)."""
    try:
        text = path.read_text(encoding="utf-8")
    except UnicodeDecodeError:
        return None
    return None if "\0" in text else text


def violations(src, table):
    """[(file, included path)] for every include that leaves its layer's reach or is computed,
    every file of a layer that cannot be read as text, and every folder of src that is no layer."""
    src = src.resolve()
    out = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in table:
            out.append((folder.name, "a folder that is no layer"))
            continue
        allowed = reach(table, folder.name)
        for path in sorted(p for p in folder.rglob("*") if p.is_file()):
            name = path.relative_to(src).as_posix()
            text = source_text(path)
            if text is None:
                out.append((name, "a file that cannot be read as text"))
                continue
            for quoted, angled, computed in INCLUDE.findall(text):
                if computed:
                    out.append((name, COMMENT.sub(" ", computed).strip()))
                    continue
                included = quoted or angled
                for target in resolutions(src, path, included, bool(quoted)):
                    if target.split("/")[0] not in allowed:
                        out.append((name, included))
                        break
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


def violations_of_copy(tmp_path, line, change=lambda src: None):
    """The violations of a copy of src/ in tmp_path, with `line` appended to base/power.hpp after
    change(copy's src) has run."""
    shutil.copytree(ROOT / "src", tmp_path / "src")
    change(tmp_path / "src")
    power = tmp_path / "src" / "base" / "power.hpp"
    power.write_text(power.read_text() + line + "\n")
    return violations(tmp_path / "src", layer_table((ROOT / "CMakeLists.txt").read_text()))


# Include lines added to base/power.hpp of a copy of the tree, with what the check must report:
# every form of an include of the elems layer, above base, is found; includes within base's
# reach are not.
@pytest.mark.parametrize("line, reported", [
    ('#include "elems/cell.hpp"', "elems/cell.hpp"),
    ("#include <elems/cell.hpp>", "elems/cell.hpp"),
    ('#include "core/../elems/cell.hpp"', "core/../elems/cell.hpp"),
    ("#include <core/../elems/cell.hpp>", "core/../elems/cell.hpp"),
    ('#include "../elems/cell.hpp"', "../elems/cell.hpp"),
    ('#include "./../elems/./cell.hpp"', "./../elems/./cell.hpp"),
    ('  #  include "base/../elems/cell.hpp"', "base/../elems/cell.hpp"),
    ("#include_next <elems/cell.hpp>", "elems/cell.hpp"),
    ("#define CELL_HEADER <elems/cell.hpp>\n#include CELL_HEADER", "CELL_HEADER"),
    ('#include "../core/failure.hpp"', None),
    ("#include <base/../points/point.hpp>", None),
    ('#include "bernstein_seq.hpp"', None),
    ("#include <vector>", None),
    ('#include "elems/cell.hpp"  // cell', "elems/cell.hpp"),
    ("#include <elems/cell.hpp>  /* cell */", "elems/cell.hpp"),
    ("#include <elems/cell.hpp> \t", "elems/cell.hpp"),
    ("#define CELL_HEADER <elems/cell.hpp>\n#include CELL_HEADER  // cell", "CELL_HEADER"),
    ("#include <vector>  // std::vector", None),
    ('#include "core/failure.hpp"  /* fail */', None),
], ids=["quoted", "angled", "quoted-dotdot", "angled-dotdot", "file-relative", "dots",
        "indented", "include-next", "computed", "file-relative-beneath", "angled-beneath",
        "sibling", "standard", "line-comment", "block-comment", "trailing-blanks",
        "computed-commented", "standard-commented", "beneath-commented"])
def test_an_include_that_reaches_up_is_found_in_every_form(tmp_path, line, reported):
    expected = [("base/power.hpp", reported)] if reported else []
    assert violations_of_copy(tmp_path, line) == expected


# A symlink in base that names a file of elems is an include of elems, however it is spelt; one
# that names a file outside src is no file of src and is not checked.
@pytest.mark.parametrize("link, target, line, reported", [
    ("consts_link.hpp", "../elems/consts.hpp", '#include "consts_link.hpp"', "consts_link.hpp"),
    ("consts_link.hpp", "../elems/consts.hpp", "#include <base/consts_link.hpp>",
     "base/consts_link.hpp"),
    ("outside_link.hpp", "../../outside.hpp", '#include "outside_link.hpp"', None),
], ids=["quoted-sibling", "angled", "outside-src"])
def test_an_include_through_a_symlink_is_found(tmp_path, link, target, line, reported):
    (tmp_path / "outside.hpp").write_text("#pragma once\n")
    expected = [("base/power.hpp", reported)] if reported else []
    assert violations_of_copy(
        tmp_path, line, lambda src: (src / "base" / link).symlink_to(target)) == expected


@pytest.mark.parametrize("blob", [
    b"\x7fELF\xff\xfe\x01#include x\n",
    b"\x7fELF\x00\x01#include <vector>\n",
], ids=["not-utf8", "nul-bytes"])
def test_a_file_that_is_no_text_is_found_and_the_rest_still_checked(tmp_path, blob):
    assert violations_of_copy(tmp_path, '#include "elems/cell.hpp"',
                              lambda src: (src / "base" / "blob.bin").write_bytes(blob)) == [
        ("base/blob.bin", "a file that cannot be read as text"),
        ("base/power.hpp", "elems/cell.hpp"),
    ]


def test_a_folder_that_is_no_layer_is_found(tmp_path):
    table = layer_table("set(TVX_BENEATH_core)\n")
    (tmp_path / "core").mkdir()
    (tmp_path / "misc").mkdir()
    assert violations(tmp_path, table) == [("misc", "a folder that is no layer")]

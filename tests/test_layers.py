"""The layers of src/: each folder is a layer that builds on the layers beneath it, as the table
in CMakeLists.txt gives them (set(TVX_BENEATH_<layer> ...)), and every file a layer includes lies
within its reach: itself and, transitively, the layers beneath it. This check is the fence
between the layers; the build enforces none. It needs no build, and .ci/run runs it first.

It reads the C++ sources of a layer, the files the build compiles or includes (*.cpp, *.hpp, *.h,
*.inc), and leaves any other file alone (an editor's swap file, a folder's metadata). A source is
read as the compiler reads it: a byte-order mark at its start skipped, lines joined at a
backslash-newline, each comment read as a blank; bytes that are not UTF-8 (in a comment, say)
are read as they stand. An include is then read in both forms, "..." and <...>, whatever comes
before it on its line (blanks, a comment) or after it, and its path is resolved as the compiler
may resolve it: against the including file's folder as the file was found (the quoted form) and
against src/, the include root, with symlinks, `..` and `.` resolved. Every resolution that
names a file of src/ must lie within reach. An include whose path is computed (a macro) is
refused, as it cannot be read, and so is a source holding NUL bytes, which is no text (the
compiler drops them, so a directive may hide among them)."""
import pathlib
import re
import shutil

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
BENEATH = re.compile(r"^set\(TVX_BENEATH_(\w+)((?:\s+\w+)*)\)", re.M)
# The header name ends the match: what follows it on the line (blanks) leaves the file it names
# unchanged. A line with no header name is a computed include. Comments are blanks by then.
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include(?:_next)?[ \t]*(?:"([^"\n]*)"|<([^>\n]*)>|(.*))',
                     re.M)
# The comments of a source, and the tokens that a comment opener or a quote may lie in, each read
# whole from its start: a raw string literal (with its prefix and delimiter), a string or
# character literal, a number (whose digit separators are no quotes), a name (whose digits start
# no number).
TOKEN = re.compile(r"""(?P<comment>/\*.*?\*/|//[^\n]*)
                     | (?:u8|[uUL])?R"(?P<delimiter>[^()\\\s]{0,16})\(.*?\)(?P=delimiter)"
                     | "(?:\\.|[^"\\\n])*" | '(?:\\.|[^'\\\n])*'
                     | \.?\d(?:[eEpP][+-]|'\w|[\w.])* | \w+""", re.S | re.X)
SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".inc"}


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
    """The text of the source at path as the compiler reads its directives (a leading byte-order
    mark dropped, lines joined at a backslash-newline, comments made blanks; bytes that are not
    UTF-8 kept as lone surrogates, which name the same bytes in a path), or None if it holds NUL
    bytes."""
    data = path.read_bytes()
    if b"\0" in data:
        return None
    text = data.decode("utf-8", "surrogateescape").removeprefix("\ufeff")
    text = text.replace("\\\n", "")
    return TOKEN.sub(lambda m: " " if m["comment"] else m[0], text)


def violations(src, table):
    """[(file, included path)] for every include that leaves its layer's reach or is computed,
    every source of a layer that cannot be read as text, and every folder of src that is no
    layer."""
    src = src.resolve()
    out = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in table:
            out.append((folder.name, "a folder that is no layer"))
            continue
        allowed = reach(table, folder.name)
        for path in sorted(p for p in folder.rglob("*")
                           if p.suffix in SOURCE_SUFFIXES and p.is_file()):
            name = path.relative_to(src).as_posix()
            text = source_text(path)
            if text is None:
                out.append((name, "a file that cannot be read as text"))
                continue
            for quoted, angled, computed in INCLUDE.findall(text):
                if computed:
                    out.append((name, computed.strip()))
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
    """The violations of a copy of src/ in tmp_path, with `line` (text, written as UTF-8, or
    bytes) put at the start of base/power.hpp after change(copy's src) has run."""
    shutil.copytree(ROOT / "src", tmp_path / "src")
    change(tmp_path / "src")
    power = tmp_path / "src" / "base" / "power.hpp"
    line = line.encode() if isinstance(line, str) else line
    power.write_bytes(line + b"\n" + power.read_bytes())
    return violations(tmp_path / "src", layer_table((ROOT / "CMakeLists.txt").read_text()))


# Include lines put at the start of base/power.hpp of a copy of the tree, with what the check must
# report: every form of an include of the elems layer, above base, is found, whatever comment,
# literal or byte comes before it; includes within base's reach, and one inside a comment, are
# not. Each form compiles as an include (or, commented, as none).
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
    ('\ufeff#include "elems/cell.hpp"', "elems/cell.hpp"),
    ('/* note */ #include "elems/cell.hpp"', "elems/cell.hpp"),
    ('/* a note\n   of two lines */ #include "elems/cell.hpp"', "elems/cell.hpp"),
    ("# /* a */ include /* b */ <elems/cell.hpp>", "elems/cell.hpp"),
    ('#include \\\n  "elems/cell.hpp"', "elems/cell.hpp"),
    ('/*\n#include "elems/cell.hpp"\n*/', None),
    ('// a note \\\n#include "elems/cell.hpp"', None),
    ('inline constexpr char opener[] = "/*";\n#include "elems/cell.hpp"\n// */', "elems/cell.hpp"),
    ("inline constexpr char q = '\"', o[] = \"/*\";\n#include <elems/cell.hpp>\n// */",
     "elems/cell.hpp"),
    ('inline constexpr char raw[] = R"x(")/*)x";\n#include "elems/cell.hpp"\n// */',
     "elems/cell.hpp"),
    ("inline constexpr int n = 1'000; /* n's\n#include <elems/cell.hpp> */", None),
    ("inline constexpr char8_t a = u8'a'; /* a's\n#include <elems/cell.hpp> */", None),
    (b'#include "elems/cell.hpp"  // caf\xe9', "elems/cell.hpp"),
    (b'// caf\xe9\n#include "core/failure.hpp"', None),
], ids=["quoted", "angled", "quoted-dotdot", "angled-dotdot", "file-relative", "dots",
        "indented", "include-next", "computed", "file-relative-beneath", "angled-beneath",
        "sibling", "standard", "line-comment", "block-comment", "trailing-blanks",
        "computed-commented", "standard-commented", "beneath-commented", "byte-order-mark",
        "after-comment", "after-comment-of-two-lines", "comments-inside", "spliced",
        "commented-out", "comment-continued", "opener-in-string", "quote-in-character",
        "raw-string", "digit-separator", "character-prefix", "latin1-comment",
        "latin1-comment-beneath"])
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


# Files beside the sources of base, with what the check must report of them; the include of
# elems put into base/power.hpp is found all the same. Only the sources are read: a file the
# build neither compiles nor includes is left alone, whatever it holds. A source holding NUL bytes
# is no text.
@pytest.mark.parametrize("name, blob, reported", [
    (".power.hpp.swp", b'b0VIM 9.1\0\0\0\0\x10\0\0\xff\xfe#include "elems/cell.hpp"\n', None),
    (".DS_Store", b"\0\0\0\x01Bud1\0\0\x10\0\0\0\x08\0\xe9\n#include x\n", None),
    ("blob.bin", b"\x7fELF\xff\xfe\x01\n#include x\n", None),
    ("blob.hpp", b"\x7fELF\x00\x01#include <vector>\n", "a file that cannot be read as text"),
], ids=["swap-file", "folder-metadata", "not-a-source", "nul-bytes"])
def test_only_the_sources_are_read_and_one_that_is_no_text_is_found(tmp_path, name, blob,
                                                                     reported):
    expected = [("base/power.hpp", "elems/cell.hpp")]
    expected += [(f"base/{name}", reported)] if reported else []
    found = violations_of_copy(tmp_path, '#include "elems/cell.hpp"',
                               lambda src: (src / "base" / name).write_bytes(blob))
    assert found == sorted(expected)


def test_a_folder_that_is_no_layer_is_found(tmp_path):
    table = layer_table("set(TVX_BENEATH_core)\n")
    (tmp_path / "core").mkdir()
    (tmp_path / "misc").mkdir()
    assert violations(tmp_path, table) == [("misc", "a folder that is no layer")]

"""The module documents itself: docstrings and signatures of every class and method, and the
typed stub that ships beside the module, checked against the module by mypy's stubtest."""
import ast
import inspect
import pathlib
import pydoc
import re

import pytest

import tolvexan
from subproc import run_python

STUB = pathlib.Path(tolvexan.__file__).with_name("tolvexan.pyi")
CLASSES = (tolvexan.Arena, tolvexan.Nexus)


def stub_classes():
    """{class name: {function name: parameter names without self or cls}} read from the stub;
    a variadic parameter is written with its stars. The private helper classes of the stub's
    annotations (typing only, absent from the module) are left out."""
    classes = {}
    for node in ast.parse(STUB.read_text()).body:
        if isinstance(node, ast.ClassDef):
            if node.name.startswith("_"):
                decorators = [ast.unparse(d) for d in node.decorator_list]
                assert decorators == ["type_check_only"], node.name
                continue
            functions = {}
            for f in node.body:
                if isinstance(f, ast.FunctionDef):
                    a = f.args
                    names = [p.arg for p in a.posonlyargs + a.args][1:]
                    names += ["*" + a.vararg.arg] if a.vararg else []
                    names += [p.arg for p in a.kwonlyargs]
                    names += ["**" + a.kwarg.arg] if a.kwarg else []
                    functions[f.name] = names
            classes[node.name] = functions
    return classes


def shown_names(signature):
    stars = {inspect.Parameter.VAR_POSITIONAL: "*", inspect.Parameter.VAR_KEYWORD: "**"}
    return [stars.get(p.kind, "") + p.name for p in signature.parameters.values()]


def test_the_stub_ships_beside_the_module_and_as_a_stub_package():
    assert STUB.is_file(), f"no stub beside {tolvexan.__file__}"
    package = STUB.parent / "tolvexan-stubs" / "__init__.pyi"  # where mypy looks
    assert package.read_text() == STUB.read_text()


def test_every_class_and_method_has_a_docstring_and_the_stub_signature():
    stub = stub_classes()
    assert set(stub) == {cls.__name__ for cls in CLASSES}
    assert "InternalFailure" in tolvexan.__doc__ and "BaseException" in tolvexan.__doc__
    for cls in CLASSES:
        functions = stub[cls.__name__]
        assert len(cls.__doc__) > 200, cls
        assert shown_names(inspect.signature(cls)) == functions.pop("__new__"), cls
        public = sorted(name for name in vars(cls) if not name.startswith("_"))
        assert public == sorted(functions), cls
        for name in public:
            method = getattr(cls, name)
            where = f"{cls.__name__}.{name}"
            params = list(inspect.signature(method).parameters.values())
            assert params[0].name == "self" and params[0].kind is params[0].POSITIONAL_ONLY
            # every parameter by position or by keyword, as the binding accepts them
            assert all(p.kind is p.POSITIONAL_OR_KEYWORD for p in params[1:]), where
            assert [p.name for p in params[1:]] == functions[name], where
            summary, _, body = inspect.getdoc(method).partition("\n\n")
            assert summary and "\n" not in summary, where
            assert "Returns\n-------\n" in body, where
            for p in params[1:]:
                assert f"\n{p.name} : " in body, f"{where}: parameter {p.name} not described"
    text = pydoc.render_doc(tolvexan.Nexus, renderer=pydoc.plaintext)
    assert "solve(self, /, tol, solver)" in text and "set_dofs(self, /)" in text


STUBTEST = """
import sys
from mypy.stubtest import main
sys.argv = ["stubtest", "--concise", "tolvexan"]
sys.exit(main())
"""


@pytest.mark.parametrize("drift, report", [
    (None, ""),
    (("def solve(self, tol:", "def solve(self, tolerance:"),
     'tolvexan.Nexus.solve is inconsistent, stub parameter "tolerance" differs from runtime '
     'parameter "tol"'),
    ("    def energy(self) -> float: ...\n", "tolvexan.Nexus.energy is not present in stub"),
])
def test_stubtest(tmp_path, drift, report):
    """mypy's stubtest compares a copy of the stub that ships (the same text, or one made to
    drift) with the module it describes: names, parameters and their kinds."""
    text = STUB.read_text()
    if isinstance(drift, tuple):
        text = text.replace(*drift)
    elif drift:
        text = text.replace(drift, "")
    assert (text == STUB.read_text()) == (drift is None)
    (tmp_path / "tolvexan.pyi").write_text(text)
    out = run_python(STUBTEST, env_update={"MYPYPATH": str(tmp_path)}, check=False, cwd=tmp_path)
    if drift is None:
        assert out.returncode == 0, out.stdout + out.stderr
    else:
        assert out.returncode == 1 and out.stdout.splitlines() == [report], out.stdout + out.stderr


# The typed scripts below start from this model: one cell of power 2 whose points come as a
# numpy array and whose vertex tuple as an integer array.
SETUP = """\
from itertools import combinations

import numpy as np

from tolvexan import Arena, Nexus

pts = np.array([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]])
edges = {e: 2 for e in combinations(range(4), 2)}
faces = {f: (2, {0}) for f in combinations(range(4), 3)}
n = Nexus(pts, edges, faces, [(np.arange(4), np.int64(2))])
a = Arena()
x, y, z = a.new_var(), a.new_var(), a.new_var()
"""

# Every parameter that takes a matrix, a point list or an index list, given numpy arrays and
# nested lists, tuples and ranges, and numpy scalars wherever a number goes. It must type-check
# and run; the checks at the end show that the module read the arrays as meant.
TYPED_OK = SETUP + """
Nexus([[np.float32(0), 0, 0.0], (1, 0, 0), (0, np.int64(1), 0), (0, 0, 1)], edges, faces,
      ((range(4), np.uint8(2)),))
Nexus(pts.astype(np.int64), edges, faces, [([0, 1, 2, 3], 2)])
n.set_boundary({0, 1, 2, 3}, set(edges), set(faces))
n.set_dofs()
# g = (x, y, z), every vertex, edge and face prescribed by it: u = g and P = I exactly.
gx = a.add(np.int64(x), a.new_cst(np.float32(0.0)))
gy = a.mul_f64(np.uint8(y), np.int64(1))
n.embed_bcond(np.arange(2), np.array([[0, 1]]), [], a, np.array([gx, gy, z], dtype=np.uint64))
n.embed_bcond(range(4), list(edges), np.array(list(faces)), a, (np.intp(x), y, z))
one, zero = a.new_cst(1), a.new_cst(np.float64(0))
n.set_force(np.int32(1), {0}, a, np.array([x, y, z]))
n.set_moment(np.int64(1), {0}, a, np.full(9, zero))
n.set_consts(np.eye(9), 2 * np.eye(9), np.float32(1))
n.set_solver()
n.assemble()
n.solve(np.float64(1e-12), "cg")
n.set_vals()
assert n.disp_err((a, np.array([x, y, z]))) < 1e-12
assert n.flux_err((a, [one, zero, zero, zero, one, zero, zero, zero, one])) < 1e-12
# energy = 1/2 v(I)' (c_ecm - c_ec) v(I) * volume = 1/2 * 3 * (m - 1) / 6 for c_ecm = m I
assert abs(n.energy() - 0.25) < 1e-12
n.set_consts([[float(i == j) for j in range(9)] for i in range(9)], [3 * r for r in np.eye(9)],
             np.int64(0))
assert abs(n.energy() - 0.5) < 1e-12
n.plot_curves(np.uint8(2), set())
n.plot_disp(np.int64(2), set(faces))
n.plot_flux(np.uint64(5), {0}, np.int8(1))
n.plot_dist(np.int16(5), set())
a.pow(np.array(x), np.float16(2))
a.rev_div_f64(np.int64(1), np.uint64(y))
"""

# Wrong calls after SETUP: each must fail to type-check with the error given, and the module
# refuses each at run time too.
WRONG_CALLS = [
    ('Nexus("xyz", edges, faces, [])', 'Argument 1 to "Nexus" has incompatible type "str"'),
    ("Nexus({0: [0.0, 0.0, 0.0]}, edges, faces, [])",
     'Argument 1 to "Nexus" has incompatible type "dict['),
    ("Nexus(pts, edges, faces, [[(0, 1, 2, 3), 2]])",
     'List item 0 has incompatible type "list[object]"'),
    ("n.set_consts({1.0}, np.eye(9), 1.0)",
     'Argument 1 to "set_consts" of "Nexus" has incompatible type "set[float]"'),
    ('n.set_consts(np.eye(9), np.eye(9), "1")',
     'Argument 3 to "set_consts" of "Nexus" has incompatible type "str"'),
    ("n.embed_bcond(0.5, [], [], a, [x, y, z])",
     'Argument 1 to "embed_bcond" of "Nexus" has incompatible type "float"'),
    ("n.embed_bcond({0: 1}, [], [], a, [x, y, z])",
     'Argument 1 to "embed_bcond" of "Nexus" has incompatible type "dict[int, '),
    ("n.embed_bcond([], [0, 1], [], a, [x, y, z])", 'List item 0 has incompatible type "int"'),
    ('n.embed_bcond([], [], [], a, "012")',
     'Argument 5 to "embed_bcond" of "Nexus" has incompatible type "str"'),
    ("n.set_boundary(frozenset({0}), set(), set())",
     'Argument 1 to "set_boundary" of "Nexus" has incompatible type "frozenset[int]"'),
    ("n.set_force(1, {0}, a, {x, y, z})",
     'Argument 4 to "set_force" of "Nexus" has incompatible type "set[int]"'),
    ("n.disp_err([a, [x, y, z]])",
     'Argument 1 to "disp_err" of "Nexus" has incompatible type "list['),
    ("a.add(np.float64(0), 1)", 'Argument 1 to "add" of "Arena" has incompatible type "float64"'),
]
TYPED_WRONG = SETUP + "".join(call + "\n" for call, _ in WRONG_CALLS)

MYPY = """
import sys
from mypy import api
out, err, status = api.run(["--strict", "--config-file=", "typed_ok.py", "typed_wrong.py"])
sys.stdout.write(out)
sys.stderr.write(err)
sys.exit(status)
"""


@pytest.fixture(scope="module")
def mypy_errors(tmp_path_factory):
    """mypy --strict on both typed scripts, with the shipped stub: {script: {line: [errors]}}."""
    folder = tmp_path_factory.mktemp("typed")
    (folder / "tolvexan.pyi").write_text(STUB.read_text())
    (folder / "typed_ok.py").write_text(TYPED_OK)
    (folder / "typed_wrong.py").write_text(TYPED_WRONG)
    out = run_python(MYPY, env_update={"MYPYPATH": str(folder)}, check=False, cwd=folder)
    assert out.returncode in (0, 1) and not out.stderr, out.stdout + out.stderr
    errors = {"typed_ok": {}, "typed_wrong": {}}
    for line in out.stdout.splitlines():
        found = re.fullmatch(r"(typed_\w+)\.py:(\d+): error: (.*)", line)
        if found:
            errors[found[1]].setdefault(int(found[2]), []).append(found[3])
    return errors


def test_the_stub_takes_numpy_arrays_nested_sequences_and_numpy_scalars(mypy_errors):
    assert mypy_errors["typed_ok"] == {}
    out = run_python(TYPED_OK, check=False)
    assert out.returncode == 0, out.stdout + out.stderr


def test_the_stub_refuses_what_the_module_refuses(mypy_errors):
    lines = TYPED_WRONG.splitlines()
    refused = {lines[line - 1]: errors for line, errors in mypy_errors["typed_wrong"].items()}
    assert sorted(refused) == sorted(call for call, _ in WRONG_CALLS)  # and nothing in SETUP
    for call, report in WRONG_CALLS:
        assert any(report in e for e in refused[call]), (call, refused[call])
    names = {}
    exec(SETUP, names)
    for call, _ in WRONG_CALLS:
        try:
            eval(call, dict(names))
        except (TypeError, ValueError):
            continue
        pytest.fail(f"the module accepts {call}")

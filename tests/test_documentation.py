"""The module documents itself: docstrings and signatures of every class and method, and the
typed stub that ships beside the module, checked against the module by mypy's stubtest."""
import ast
import inspect
import pathlib
import pydoc

import pytest

import tolvexan
from subproc import run_python

STUB = pathlib.Path(tolvexan.__file__).with_name("tolvexan.pyi")
CLASSES = (tolvexan.Arena, tolvexan.Nexus)


def stub_classes():
    """{class name: {function name: parameter names without self or cls}} read from the stub;
    a variadic parameter is written with its stars."""
    classes = {}
    for node in ast.parse(STUB.read_text()).body:
        if isinstance(node, ast.ClassDef):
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

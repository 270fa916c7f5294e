"""The Python boundary: argument matching, argument kinds, borrows, results, failures.

Arena methods cover the kinds Arena uses; tolvexan_testing.binding.Probe is built on the same
binding layer and has one method per remaining kind (and a few nestings)."""
import re

import pytest

import tolvexan
import tolvexan_testing as tt
from checks import xyz_arena
from subproc import run_python

Probe = tt.binding.Probe
Tape = tt.arena.Tape


class Index:
    """An integer-like object whose __index__ runs a callback first."""

    def __init__(self, value, hook=None):
        self.value, self.hook = value, hook

    def __index__(self):
        if self.hook:
            self.hook()
        return self.value


def raises(exc_type, message, fn, *args, **kwargs):
    with pytest.raises(exc_type) as info:
        fn(*args, **kwargs)
    assert type(info.value) is exc_type
    if message is not None:
        assert str(info.value) == message
    return info.value


# ---- module and classes ----

def test_module_and_classes():
    assert tolvexan.__all__ == ["Arena", "Nexus"]
    assert tolvexan.__doc__.startswith("High-order finite elements")
    for cls, name in ((tolvexan.Arena, "Arena"), (tolvexan.Nexus, "Nexus")):
        assert (cls.__name__, cls.__qualname__, cls.__module__) == (name, name, "builtins")
        with pytest.raises(TypeError, match="not an acceptable base type"):
            type("Sub", (cls,), {})
    assert not hasattr(tolvexan, "InternalFailure")
    with pytest.raises(TypeError):
        tolvexan.Nexus()  # no constructor yet


def test_arena_constructor_ignores_arguments():
    a = tolvexan.Arena(1, 2, anything=3)
    assert len(Tape(a)) == 0 and Tape(a).shape == (0, 0)
    assert [a.new_var() for _ in range(3)] == [0, 1, 2]


# ---- matching ----

MATCHING = [
    # (method, args, kwargs, exception, text)
    ("add", (0,), {}, TypeError, "Arena.add() missing 1 required positional argument: 'arg1'"),
    ("add", (), {}, TypeError,
     "Arena.add() missing 2 required positional arguments: 'arg0' and 'arg1'"),
    ("inv", (1, 2), {}, TypeError, "Arena.inv() takes 1 positional arguments but 2 were given"),
    ("add", (0, 1), {"arg0": 0}, TypeError, "Arena.add() got multiple values for argument 'arg0'"),
    ("add", (), {"arg0": 0, "scale": 1}, TypeError,
     "Arena.add() got an unexpected keyword argument 'scale'"),
    # keywords are checked in the order passed, before missing parameters
    ("add", (), {"arg1": 0, "arg1x": 1}, TypeError,
     "Arena.add() got an unexpected keyword argument 'arg1x'"),
    ("pow", (0,), {"arg": 1, "cst": 2.0}, TypeError,
     "Arena.pow() got multiple values for argument 'arg'"),
    ("new_var", (1,), {}, TypeError, None),  # refused by the interpreter itself
    ("new_var", (), {"x": 1}, TypeError, None),
]


@pytest.mark.parametrize("name,args,kwargs,exc,text", MATCHING)
def test_matching_errors(name, args, kwargs, exc, text):
    a = xyz_arena()
    raises(exc, text, getattr(a, name), *args, **kwargs)
    assert len(Tape(a)) == 3  # nothing recorded


def test_matching_many_parameters():
    p = Probe(0)
    cases = [
        ((), "Probe.four() missing 4 required positional arguments: 'a', 'b', 'c', and 'd'"),
        ((1,), "Probe.four() missing 3 required positional arguments: 'b', 'c', and 'd'"),
        ((1, 2), "Probe.four() missing 2 required positional arguments: 'c' and 'd'"),
        ((1, 2, 3, 4, 5), "Probe.four() takes 4 positional arguments but 5 were given"),
    ]
    for args, text in cases:
        raises(TypeError, text, p.four, *args)
    raises(TypeError, "Probe.four() missing 2 required positional arguments: 'a' and 'c'",
           p.four, b=1, d=2)
    assert p.four(1, 2, d=4, c=3) == [1, 2, 3, 4]
    raises(TypeError, "Probe.__new__() missing 1 required positional argument: 'start'", Probe)
    raises(TypeError, "Probe.__new__() got an unexpected keyword argument 'begin'", Probe, begin=1)
    raises(TypeError, "Probe.__new__() takes 1 positional arguments but 2 were given", Probe, 1, 2)
    assert Probe(start=7).calls() == 7
    assert p.calls() == 1


def test_keywords_record_like_positions():
    a, b = xyz_arena(), xyz_arena()
    assert a.add(arg1=1, arg0=0) == b.add(0, 1) == 3
    assert a.rev_sub_f64(arg=2, cst=1.5) == b.rev_sub_f64(1.5, 2)
    assert Tape(a).ops() == Tape(b).ops()


# ---- kinds ----

BIG = 2 ** 64


def prefixed(name):
    return lambda text: text.startswith(f"argument '{name}': ")


KINDS = [
    # (method, argument, expected result or (exception, text or predicate))
    # unsigned
    ("unsigned", True, 1),
    ("unsigned", BIG - 1, BIG - 1),
    ("unsigned", Index(5), 5),
    ("unsigned", BIG, (OverflowError, lambda t: not t.startswith("argument"))),
    ("unsigned", -1, (OverflowError, lambda t: not t.startswith("argument"))),
    ("unsigned", 1.0, (TypeError, prefixed("v"))),
    ("unsigned", "1", (TypeError, prefixed("v"))),
    # signed
    ("signed", -2 ** 31, -2 ** 31),
    ("signed", 2 ** 31 - 1, 2 ** 31 - 1),
    ("signed", False, 0),
    ("signed", 2 ** 31, (OverflowError, lambda t: not t.startswith("argument"))),
    ("signed", -2 ** 31 - 1, (OverflowError, lambda t: not t.startswith("argument"))),
    ("signed", BIG * BIG, (OverflowError, lambda t: not t.startswith("argument"))),
    ("signed", 3.0, (TypeError, prefixed("v"))),
    # float
    ("real", 2, 2.0),
    ("real", 2 ** 53 + 1, float(2 ** 53)),
    ("real", True, 1.0),
    ("real", Index(3), 3.0),
    ("real", type("F", (), {"__float__": lambda s: 0.25})(), 0.25),
    ("real", 2 ** 1024, (OverflowError, None)),
    ("real", "1.0", (TypeError, prefixed("v"))),
    ("real", None, (TypeError, prefixed("v"))),
    # str
    ("text", "é", [0xC3, 0xA9]),
    ("text", type("S", (str,), {})("ab"), [97, 98]),
    ("text", 5, (TypeError, "argument 's': 'int' object cannot be converted to 'PyString'")),
    ("text", b"ab", (TypeError, "argument 's': 'bytes' object cannot be converted to 'PyString'")),
    ("text", "\ud800", (UnicodeEncodeError, None)),
    # list of K: any sequence, str and bytes included
    ("ulist", [], []),
    ("ulist", (1, 2), [1, 2]),
    ("ulist", range(3), [0, 1, 2]),
    ("ulist", b"\x01\xff", [1, 255]),
    ("ulist", "", []),
    ("strs", "ab", [[97], [98]]),
    ("ulist", {1}, (TypeError, "argument 'v': 'set' object cannot be converted to 'Sequence'")),
    ("ulist", {1: 2}, (TypeError, "argument 'v': 'dict' object cannot be converted to 'Sequence'")),
    ("ulist", frozenset(), (TypeError,
                            "argument 'v': 'frozenset' object cannot be converted to 'Sequence'")),
    ("ulist", [1, -1], (OverflowError, None)),
    ("ulist", [1, 1.5], (TypeError, prefixed("v"))),
    ("nested", [[1.0], [], (2, 3)], [[1.0], [], [2.0, 3.0]]),
    ("nested", [[1.0], ["x"]], (TypeError, prefixed("v"))),
    ("nested", [1.0],
     (TypeError, "argument 'v': 'float' object cannot be converted to 'Sequence'")),
    # N-sequence of K
    ("seq2", (4, 5), [4, 5]),
    ("seq2", range(2), [0, 1]),
    ("seq3", [1, 2.5, 3], [1.0, 2.5, 3.0]),
    ("seq2", [1, 2, 3], (ValueError, "expected a sequence of length 2 (got 3)")),
    ("seq3", "ab", (ValueError, "expected a sequence of length 3 (got 2)")),
    ("seq2", 7, (TypeError, "argument 'v': 'int' object cannot be converted to 'Sequence'")),
    ("seq2", {1, 2}, (TypeError, "argument 'v': 'set' object cannot be converted to 'Sequence'")),
    ("edges", {(1, 2), (3, 4)}, [[1, 2], [3, 4]]),
    ("edges", {(1, 2, 3)}, (ValueError, "expected a sequence of length 2 (got 3)")),
    # pair
    ("pair", (1, {2, 3}), (1, [2, 3])),
    ("pair", type("T", (tuple,), {})((1, set())), (1, [])),
    ("pair", (1, {2}, 3), (ValueError, "Expected tuple of length 2, but got tuple of length 3.")),
    ("pair", (1,), (ValueError, "Expected tuple of length 2, but got tuple of length 1.")),
    ("pair", [1, {2}], (TypeError, "argument 'v': 'list' object cannot be converted to 'PyTuple'")),
    ("pair", (1, frozenset({2})),
     (TypeError, "argument 'v': 'frozenset' object cannot be converted to 'PySet'")),
    # dict
    ("dict", {(1, 2): 3, range(3, 5): 6}, [[1, 2, 3], [3, 4, 6]]),
    ("dict", type("D", (dict,), {})({(0, 0): -1}), [[0, 0, -1]]),
    ("dict", [((1, 2), 3)],
     (TypeError, "argument 'd': 'list' object cannot be converted to 'PyDict'")),
    ("dict", {(1, 2, 3): 3}, (ValueError, "expected a sequence of length 2 (got 3)")),
    ("dict", {(1, 2): 2 ** 31}, (OverflowError, None)),
    # set
    ("set", {3, 1, 2}, [1, 2, 3]),
    ("set", type("S", (set,), {})({4}), [4]),
    ("set", set(), []),
    ("set", [1], (TypeError, "argument 's': 'list' object cannot be converted to 'PySet'")),
    ("set", frozenset({1}),
     (TypeError, "argument 's': 'frozenset' object cannot be converted to 'PySet'")),
    ("set", {-1}, (OverflowError, None)),
    # Arena, alone and inside a pair
    ("arena", 5, (TypeError, "argument 'arena': 'int' object cannot be converted to 'Arena'")),
    ("disp", (5, [1]), (TypeError, "argument 'disp': 'int' object cannot be converted to 'Arena'")),
    ("disp", [xyz_arena(), [1]],
     (TypeError, "argument 'disp': 'list' object cannot be converted to 'PyTuple'")),
    ("disp", (xyz_arena(), [1], 2),
     (ValueError, "Expected tuple of length 2, but got tuple of length 3.")),
    ("disp", (xyz_arena(), {1}),
     (TypeError, "argument 'disp': 'set' object cannot be converted to 'Sequence'")),
    ("disp", (xyz_arena(), ""), (3, [])),
]


def stable_id(value):
    """A test id from repr(value) without memory addresses, so that every collection (and every
    worker of pytest -n) names the cases alike."""
    return re.sub(r" at 0x[0-9a-f]+", "", repr(value))[:30]


@pytest.mark.parametrize("name,arg,expected", KINDS, ids=stable_id)
def test_kinds(name, arg, expected):
    p = Probe(0)
    if isinstance(expected, tuple) and len(expected) == 2 and isinstance(expected[0], type) \
            and issubclass(expected[0], BaseException):
        exc, text = expected
        err = raises(exc, None, getattr(p, name), arg)
        if callable(text):
            assert text(str(err)), str(err)
        elif text is not None:
            assert str(err) == text
        assert p.calls() == 0  # the body never ran
    else:
        assert getattr(p, name)(arg) == expected
        assert p.calls() == 1


def test_rewrap_keeps_cause_and_only_exact_type_errors():
    p = Probe(0)
    root = KeyError("root")

    def index_raising(exc):
        def hook():
            raise exc
        return Index(0, hook)

    try:
        try:
            raise root
        except KeyError as k:
            raise TypeError("inner") from k
    except TypeError as t:
        chained = t
    err = raises(TypeError, "argument 'v': inner", p.unsigned, index_raising(chained))
    assert err.__cause__ is root
    err = raises(TypeError, "argument 'v': plain", p.unsigned, index_raising(TypeError("plain")))
    assert err.__cause__ is None and err.__suppress_context__

    class MyTypeError(TypeError):
        pass

    raises(MyTypeError, "sub", p.unsigned, index_raising(MyTypeError("sub")))
    raises(ZeroDivisionError, "z", p.unsigned, index_raising(ZeroDivisionError("z")))


def test_arena_argument_kinds():
    a = xyz_arena()
    assert a.inv(True) == 3
    assert Tape(a).ops()[3] == ("Unary", "op_inv", 1)
    assert a.inv(BIG - 1) == 4
    a.add_f64(0, 2)
    a.add_f64(0, cst=True)
    ops = Tape(a).ops()
    assert ops[5] == ("WithCst", "op_add_f64", 0, 2.0) and type(ops[5][3]) is float
    assert ops[6] == ("WithCst", "op_add_f64", 0, 1.0)
    for bad, exc in ((1.0, TypeError), (-1, OverflowError), (BIG, OverflowError)):
        err = raises(exc, None, a.inv, bad)
        assert str(err).startswith("argument 'arg': ") == (exc is TypeError)
    err = raises(TypeError, None, a.new_cst, "1.5")
    assert str(err).startswith("argument 'val': ")
    assert len(Tape(a)) == 7


# ---- borrows ----

def test_reentrant_calls():
    a = xyz_arena()
    p = Probe(0)
    # an exclusive call reached again through a conversion
    raises(RuntimeError, "Already borrowed", a.inv, Index(0, a.new_var))
    assert len(Tape(a)) == 3 and a.new_var() == 3  # nothing recorded, usable again
    # copying an Arena that a running call holds exclusively
    raises(RuntimeError, "Already mutably borrowed", a.inv, Index(0, lambda: p.arena(a)))
    # shared calls nest; an exclusive one conflicts with any other
    seen = []
    assert p.shared_u(Index(1, lambda: seen.append(p.shared_u(2)))) == 1 and seen == [2]
    raises(RuntimeError, "Already borrowed", p.shared_u, Index(1, lambda: p.unsigned(2)))
    raises(RuntimeError, "Already mutably borrowed", p.unsigned, Index(1, p.calls))
    # the failure of the outer call is the inner RuntimeError, unchanged, and nothing ran
    raises(RuntimeError, "Already borrowed", p.dict, {(0, Index(1, lambda: p.set(set()))): 1})
    assert p.calls() == 2
    # an Arena taken as an argument is copied: later recordings do not reach the copy
    t = Tape(a)
    a.new_var()
    assert len(t) == len(Tape(a)) - 1


# ---- results and failures ----

def test_results():
    p = Probe(0)
    assert p.results() == ([[1.5], [], [-0.0, 2.0], [3.0]], [[0, 1, 2], [BIG - 1, 4, 5]])
    r = p.real(float("nan"))
    assert r != r
    assert p.real(float("-inf")) == float("-inf")


def test_internal_failures():
    p = Probe(0)
    caught = []
    for call, text in [(lambda: p.fail("boom"), "boom"),
                       (lambda: p.fail_in_pool(64), "item 3 failed"),
                       (p.runtime_error, "plain C++ exception"),
                       (p.unmakeable, "Python API call failed")]:
        try:
            try:
                call()
            except Exception:  # an internal failure is not an Exception
                pytest.fail("caught by except Exception")
        except BaseException as e:
            caught.append(e)
            assert e.args == (text,) and str(e) == text
    cls = type(caught[0])
    assert all(type(e) is cls for e in caught)
    assert cls.__bases__ == (BaseException,)
    assert (cls.__module__, cls.__name__) == ("tolvexan", "InternalFailure")
    assert p.calls() == 3  # the object was released after each failure and stays usable
    assert p.unsigned(3) == 3


def test_memory_errors():
    p = Probe(0)
    raises(MemoryError, "out of memory: a native allocation failed", p.bad_alloc)
    raises(MemoryError, "out of memory: a native size that cannot be addressed",
           p.length_error, 2 ** 62)
    assert p.length_error(4) >= 4
    # the interpreter runs out of memory while building a result: MemoryError names the result
    raises(MemoryError, "out of memory: the result of Probe.unmakeable_memory() as Python objects",
           p.unmakeable_memory)
    assert p.unsigned(1) == 1


def test_internal_failure_inside_a_conversion_continues():
    p, q = Probe(0), Probe(0)
    with pytest.raises(BaseException) as info:
        p.unsigned(Index(1, lambda: q.fail("inner failure")))
    assert type(info.value).__name__ == "InternalFailure"
    assert str(info.value) == "inner failure"  # not re-wrapped as an argument error
    assert p.calls() == 0 and p.unsigned(2) == 2


REPORT = re.compile(r"thread '<unnamed>' panicked at '(.*)', (\S+):(\d+):(\d+)$")
NOTE = "note: set the environment variable TOLVEXAN_BACKTRACE=1"


def test_failure_report_lines():
    code = """
import tolvexan_testing as tt
p = tt.binding.Probe(0)
class Ix:
    def __index__(self):
        p.fail("from a conversion")
for text in ("first", "second"):
    try:
        p.fail(text)
    except BaseException as e:
        print(type(e).__name__, e)
try:
    tt.binding.Probe(0).unsigned(Ix())
except BaseException as e:
    print(type(e).__name__, e)
"""
    out = run_python(code, drop=("TOLVEXAN_BACKTRACE",))
    assert out.stdout.split("\n")[:3] == ["InternalFailure first", "InternalFailure second",
                                         "InternalFailure from a conversion"]
    lines = out.stderr.splitlines()
    m = REPORT.match(lines[0])
    assert m and m.group(1) == "first" and m.group(2) == "tests/native/binding.cpp"
    assert lines[1].startswith(NOTE)
    m2 = REPORT.match(lines[2])
    assert m2 and m2.group(1) == "second" and m2.groups()[1:] == m.groups()[1:]
    assert REPORT.match(lines[3]).group(1) == "from a conversion"
    # the continued failure: a notice, then the Python report of the exception, no new line
    assert lines[4].startswith("tolvexan: an internal failure was raised by Python code")
    assert lines[-1] == "tolvexan.InternalFailure: from a conversion"
    assert sum(1 for line in lines if REPORT.match(line)) == 3
    assert sum(1 for line in lines if line.startswith(NOTE)) == 1


def test_no_note_with_backtraces_on():
    out = run_python("""
import tolvexan_testing as tt
try:
    tt.binding.Probe(0).fail("x")
except BaseException:
    pass
""", env_update={"TOLVEXAN_BACKTRACE": "1"})
    assert REPORT.match(out.stderr.splitlines()[0])
    assert NOTE not in out.stderr

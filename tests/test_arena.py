"""The expression tape: what each Arena method records, variable assignment with its reshape and
broadcast rules, evaluation, copies, operand checks, expression matrices and node-value routines."""
import math

import pytest

import tolvexan
import tolvexan_testing as tt
from checks import index_failure, xyz_arena
from exact import hex_bits

Tape, ExMat, Failure = tt.arena.Tape, tt.arena.ExMat, tt.Failure


def rows(node):
    typ, n, data = node
    return [data[r * n:(r + 1) * n] for r in range(typ)]


# ---- recording ----

UNARY = ["inv", "neg", "sqrt", "sin", "cos", "tan", "asin", "acos", "atan", "sinh", "cosh",
         "tanh", "asinh", "acosh", "atanh", "exp", "ln", "log"]

RECORDED = (
    [(m, (1,), ("Unary", f"op_{m}", 1)) for m in UNARY]
    + [(m, (2, 1), ("Binary", f"op_{m}", 2, 1)) for m in ("add", "sub", "mul", "div", "atan2")]
    + [("pow", (1, 2.5), ("WithCst", "op_pow", 1, 2.5)),
       ("add_f64", (1, 2.5), ("WithCst", "op_add_f64", 1, 2.5)),
       ("sub_f64", (1, 2.5), ("WithCst", "op_sub_f64", 1, 2.5)),
       ("mul_f64", (1, 2.5), ("WithCst", "op_mul_f64", 1, 2.5)),
       ("div_f64", (1, 4.0), ("WithCst", "op_mul_f64", 1, 0.25)),
       ("div_f64", (1, 0.0), ("WithCst", "op_mul_f64", 1, math.inf)),
       ("div_f64", (1, -0.0), ("WithCst", "op_mul_f64", 1, -math.inf)),
       ("rev_add_f64", (2.5, 1), ("WithCst", "op_add_f64", 1, 2.5)),
       ("rev_sub_f64", (2.5, 1), ("WithCst", "op_rev_sub_f64", 1, 2.5)),
       ("rev_mul_f64", (2.5, 1), ("WithCst", "op_mul_f64", 1, 2.5)),
       # operand indices are stored unchecked, even beyond the node count
       ("add", (10, 2 ** 64 - 1), ("Binary", "op_add", 10, 2 ** 64 - 1))]
)


@pytest.mark.parametrize("method,args,entry", RECORDED, ids=[f"{r[0]}{r[1]}" for r in RECORDED])
def test_each_method_records_one_entry(method, args, entry):
    a = xyz_arena()
    assert getattr(a, method)(*args) == 3
    t = Tape(a)
    assert t.ops()[3] == entry and len(t) == 4
    assert t.node(3) == (0, 0, [])  # an operation node is pushed empty
    assert t.shape == (0, 0)


def test_constants_variables_and_two_node_division():
    a = xyz_arena()
    assert a.new_cst(2.5) == 3
    assert a.rev_div_f64(6.0, 0) == 5
    assert a.new_var() == 6
    t = Tape(a)
    assert t.node(3) == (1, 1, [2.5]) and t.node(6) == (0, 0, [])
    assert t.ops()[3:] == [("Leaf",), ("Unary", "op_inv", 0), ("WithCst", "op_mul_f64", 4, 6.0),
                           ("Leaf",)]
    r = a.div_f64(0, math.nan)
    assert math.isnan(Tape(a).ops()[r][3])


# ---- set_var ----

def test_variables_take_points_and_seeds():
    a = xyz_arena()
    a.new_cst(7.0)
    t = Tape(a)
    xs, ys, zs = [0.5, 1.5], [2.5, 3.5], [4.5, 5.5]
    t.evaluate(xs, ys, zs, 4)
    assert t.shape == (4, 2)
    assert rows(t.node(0)) == [xs, [1.0] * 2, [0.0] * 2, [0.0] * 2]
    assert rows(t.node(1)) == [ys, [0.0] * 2, [1.0] * 2, [0.0] * 2]
    assert rows(t.node(2)) == [zs, [0.0] * 2, [0.0] * 2, [1.0] * 2]
    assert rows(t.node(3)) == [[7.0] * 2, [0.0] * 2, [0.0] * 2, [0.0] * 2]
    # seed 0 and seeds at or beyond typ set no row
    for seed in (0, 4, 9):
        t.set_var(0, [1.0, 2.0], seed, 4)
        assert rows(t.node(0))[1:] == [[0.0] * 2] * 3


def test_node_zero_is_x_whatever_it_was_recorded_as():
    a = tolvexan.Arena()
    a.new_cst(5.0), a.new_var(), a.new_var()
    out = a.mul_f64(0, 2.0)
    t = Tape(a)
    t.evaluate([1.0, 3.0], [0.0, 0.0], [0.0, 0.0], 1)
    assert t.node(0)[2] == [1.0, 3.0] and t.node(out)[2] == [2.0, 6.0]


@pytest.mark.parametrize("count,failing_var", [(0, 1), (1, 1), (2, 2)])
def test_too_few_nodes_fail_at_the_missing_variable(count, failing_var):
    a = tolvexan.Arena()
    for _ in range(count):
        a.new_var()
    t = Tape(a)
    for k in range(failing_var):
        t.set_var(k, [0.5], 0, 1)
    with pytest.raises(Failure, match=f"^{index_failure(count, failing_var)}$"):
        t.set_var(failing_var, [0.5], 0, 1)


def test_reshape_broadcasts_first_values():
    a = xyz_arena()
    c = a.new_cst(2.0)
    s = a.add(0, c)
    fresh = a.mul(1, 2)
    t = Tape(a)
    t.evaluate([0.25] * 14, [1.0] * 14, [1.0] * 14, 4)
    assert t.node(s)[2][:14] == [2.25] * 14
    # a new point count: each node keeps its first value broadcast, derivative rows zero
    t.set_var(0, [float(i) for i in range(448)], 1, 4)
    assert t.shape == (4, 448)
    assert rows(t.node(c)) == [[2.0] * 448] + [[0.0] * 448] * 3
    assert rows(t.node(s)) == [[2.25] * 448] + [[0.0] * 448] * 3
    assert rows(t.node(1)) == [[1.0] * 448] + [[0.0] * 448] * 3  # until its own set_var
    assert rows(t.node(0))[1] == [1.0] * 448
    # a node that was never computed becomes zeros
    t2 = Tape(a)
    t2.set_var(0, [3.0, 4.0], 0, 1)
    assert t2.node(fresh) == (1, 2, [0.0, 0.0]) and t2.node(c) == (1, 2, [2.0, 2.0])


def test_same_shape_touches_only_the_variable():
    a = xyz_arena()
    c = a.new_cst(1.5)
    s = a.add(0, 1)
    t = Tape(a)
    t.evaluate([1.0, 2.0], [10.0, 20.0], [0.0, 0.0], 1)
    assert t.node(s)[2] == [11.0, 22.0]
    t.set_var(0, [5.0, 6.0], 0, 1)
    assert t.node(s)[2] == [11.0, 22.0]  # not recomputed yet
    t.run()
    assert t.node(s)[2] == [15.0, 26.0] and t.node(c)[2] == [1.5, 1.5]


def test_reshape_with_a_missing_variable():
    a = xyz_arena()
    t = Tape(a)
    t.set_var(7, [1.0, 2.0], 0, 1)  # new shape, no node 7: shape changes, no points written
    assert t.shape == (1, 2) and t.node(0) == (1, 2, [0.0, 0.0])
    with pytest.raises(Failure, match=index_failure(3, 7)):
        t.set_var(7, [1.0, 2.0], 0, 1)


def test_clone_mid_evaluation():
    a = xyz_arena()
    out = a.sin(a.mul(0, 1))
    t = Tape(a)
    t.evaluate([0.3, 0.6], [0.2, 0.9], [0.0, 0.0], 4)
    c = t.clone()
    assert c.shape == t.shape and c.nodes() == t.nodes()
    c.run()
    assert c.node(out) == t.node(out)


# ---- operand indices at evaluation ----

def test_operand_beyond_the_node_count_fails_before_anything_runs():
    for bad in (5, 10, 2 ** 64 - 1):
        a = xyz_arena()
        ok = a.mul_f64(0, 3.0)
        a.add(0, bad)
        t = Tape(a)
        with pytest.raises(Failure, match=f"^{index_failure(5, bad)}$"):
            t.evaluate([1.0], [1.0], [1.0], 1)
        assert t.node(ok)[2] == [0.0]  # nothing computed
    a = xyz_arena()
    a.pow(9, 2.0)
    with pytest.raises(Failure, match=index_failure(4, 9)):
        Tape(a).check_operands()


def test_later_and_own_operands_read_the_previous_value():
    a = xyz_arena()
    own = a.add(3, 0)            # node 3 reads itself
    later = a.add(5, 0)          # node 4 reads node 5, computed after it
    a.mul_f64(0, 2.0)            # node 5
    t = Tape(a)
    t.evaluate([1.0, 2.0], [0.0] * 2, [0.0] * 2, 1)
    assert t.node(own)[2] == [1.0, 2.0]      # zeros (never computed) + x
    assert t.node(later)[2] == [1.0, 2.0]
    t.run()
    assert t.node(own)[2] == [2.0, 4.0]      # its previous result + x
    assert t.node(later)[2] == [3.0, 6.0]    # 2x from the previous run + x


# ---- expression matrices ----

def test_zero_exmat():
    for nrows in (1, 3):
        m = ExMat.zero(nrows)
        assert (m.rows, m.cols, m.nodes) == (nrows, 3, [3] * (3 * nrows))
        assert len(m.tape) == 4
        for n in (14, 3):
            m.evaluate([0.1] * n, [0.2] * n, [0.3] * n, 4)
            for k in range(3 * nrows):
                assert m.output(k) == (4, n, [0.0] * (4 * n))


def test_exmat_outputs():
    a = xyz_arena()
    s = a.add(0, 1)
    m = ExMat(a, 1, [s, 0, 9])
    m.evaluate([1.0, 2.0], [3.0, 4.0], [5.0, 6.0], 1)
    assert m.output(0) == (1, 2, [4.0, 6.0]) and m.output(1)[2] == [1.0, 2.0]
    with pytest.raises(Failure, match=f"^{index_failure(4, 9)}$"):
        m.output(2)
    with pytest.raises(Failure, match=f"^{index_failure(3, 3)}$"):
        m.output(3)


# ---- node-value routines ----

dyr = tt.arena.dyr
NAN, INF = math.nan, math.inf


DYR_CASES = [
    # (routine, typ, len, data, others, x, n, expected data)
    ("powi", 2, 2, [0.0, NAN, 5.0, 6.0], [], 0, 0, [1.0, 1.0, 0.0, 0.0]),
    ("powi", 2, 1, [0.1, 0.7], [], 0, 1, [0.1, 0.7]),
    ("powi", 2, 1, [3.0, 1.0], [], 0, 2, [9.0, 6.0]),
    ("powi", 2, 1, [3.0, 1.0], [], 0, -1, [1 / 3, -((1 / 3) * (1 / 3))]),
    ("recip", 2, 2, [0.0, -0.0, 1.0, 0.0], [], 0, 0, [INF, -INF, -INF, NAN]),
    ("sqrt", 2, 1, [0.0, 1.0], [], 0, 0, [0.0, INF]),
    ("one_minus", 2, 1, [0.25, 1.0], [], 0, 0, [0.75, -1.0]),
    ("square", 2, 1, [3.0, 0.5], [], 0, 0, [9.0, 3.0]),
    ("set_seeded", 4, 2, [9.0] * 8, [(1, 2, [1.5, 2.5])], 0, 2,
     [1.5, 2.5, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0]),
    ("set_seeded", 3, 1, [9.0] * 3, [(1, 1, [1.5])], 0, 0, [1.5, 0.0, 0.0]),
    ("mul_assign", 2, 1, [2.0, 1.0], [(2, 1, [3.0, 0.5])], 0, 0, [6.0, 4.0]),
    ("fma", 1, 3, [1.0, 1.0, 1.0], [(1, 3, [2.0] * 3), (1, 3, [0.5, 1.0, 1.5])], 0, 0,
     [2.0, 3.0, 4.0]),
]


@pytest.mark.parametrize("case", DYR_CASES, ids=[f"{c[0]}-{i}" for i, c in enumerate(DYR_CASES)])
def test_node_value_routines(case):
    name, typ, n, data, others, x, power, expected = case
    assert hex_bits(dyr(name, typ, n, data, others, x, power)) == hex_bits(expected)


def test_fma_wants_values_only():
    with pytest.raises(Failure, match=r"^assertion failed: self.typ == 1 && rhs.0.typ == 1 "
                                      r"&& rhs.1.typ == 1$"):
        dyr("fma", 1, 1, [0.0], [(4, 1, [1.0] * 4), (1, 1, [1.0])])


def test_add_scaled_leaves_an_odd_last_value_unfused():
    # u := x * s + u over 5 stored values: the first four fused, the fifth rounded twice
    x = 1.0 + 2.0 ** -30
    s = [1.0 + 2.0 ** -29] * 5
    u = [-1.0] * 5
    got = dyr("add_scaled", 1, 5, u, [(1, 5, u), (1, 5, u), (1, 5, s), (1, 5, s), (1, 5, s)], x)
    from fractions import Fraction
    fused = float(Fraction(x) * Fraction(s[0]) - 1)
    unfused = x * s[0] - 1.0
    assert fused != unfused
    assert got == [fused] * 4 + [unfused]

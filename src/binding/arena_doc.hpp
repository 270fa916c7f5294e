// Docstrings of the Python class Arena and its methods (numpydoc sections). The binding puts each
// method's text signature in front (binding/methods.hpp); the sections that several methods share
// are joined in at compile time with `concat`.
#pragma once

#include "binding/methods.hpp"

namespace tvx::py::arena_doc {

// clang-format off: prose in raw strings, laid out by hand

inline constexpr char cls[] =
    R"(Records scalar expressions of x, y, z: loads, boundary values, exact solutions.

Every method appends one node to the arena's tape (rev_div_f64 two) and returns the index of
the last node appended; indices count from 0 in recording order and stay valid for the arena's
life. Recording evaluates and checks nothing. A Nexus method that takes an arena copies it and
evaluates the copy at its own points, so nodes recorded afterwards change nothing that the
Nexus holds, and one arena may serve any number of calls.

Call new_var three times first: evaluation writes the coordinates x, y, z into nodes 0, 1 and
2 before it runs the tape, so these nodes read as x, y and z when they were recorded as
variables or constants; an operation recorded there computes its value anew from the
coordinate written into it.

The constructor takes no arguments; any it is given are accepted and ignored.

Notes
-----
Node indices are int-like (int, bool, numpy integers, objects with __index__; not float) from 0
to 2**64 - 1. An index that names no node is stored as given; the Nexus method that evaluates
the expression fails on it ("index out of bounds: the len is N but the index is I", the
internal failure: see the module docstring). Constants accept float, int, numpy scalars and
objects with __float__ or __index__. The class cannot be subclassed.

Examples
--------
>>> a = Arena()
>>> x, y, z = a.new_var(), a.new_var(), a.new_var()
>>> a.add(a.mul(x, y), a.sin(z))
5)";

// The sections of the methods, by their parameters.

inline constexpr char returns_index[] = R"(

Returns
-------
int
    Index of the new node.)";

// Raises section for every method with node-index parameters, and through its constant clause for
// those that also take cst. Like the other sections it begins with two line breaks, so after a
// summary that ends without one it still opens its own numpydoc block.
inline constexpr char index_failures[] = R"(

Raises
------
TypeError
    An index that is not int-like, or a constant that is not a real number.
OverflowError
    An index below 0 or above 2**64 - 1, or an int constant beyond the float range.
    Nothing is recorded when an argument fails.)";

// Parameters of a one-operand method; a is the operand's value as the summaries name it, for
// example in Record 1 / a.
inline constexpr char one_operand[] = R"(

Parameters
----------
arg : int
    Index of the operand node, whose value is a.)";

// a0 and a1 are the values the summaries of add, sub, mul, div and atan2 refer to, in parameter
// order.
inline constexpr char two_operands[] = R"(

Parameters
----------
arg0 : int
    Index of the first operand node, whose value is a0.
arg1 : int
    Index of the second operand node, whose value is a1.)";

// Operand first, constant second: the parameter order of pow and the add_f64 family.
inline constexpr char operand_and_constant[] = R"(

Parameters
----------
arg : int
    Index of the operand node, whose value is a.
cst : float
    The constant, stored with the node.)";

// Constant first, operand second: the parameter order of the rev_ methods.
inline constexpr char constant_and_operand[] = R"(

Parameters
----------
cst : float
    The constant, stored with the node.
arg : int
    Index of the operand node, whose value is a.)";

// The docstring of a method that records one node from the given parameters.
template <class Summary, class Params>
constexpr auto recording(const Summary& summary, const Params& params) {
  // Sections follow numpydoc order: summary, Parameters, Returns, Raises. Every method built here
  // shares one Returns and one Raises text, so a change to either reaches all of them.
  return concat(summary, params, returns_index, index_failures);
}

// Written out whole rather than through recording: there are no parameters and so no Raises
// section, and its Returns text repeats returns_index word for word.
inline constexpr char new_var[] = R"(Record a variable node.

Evaluation writes x, y and z into nodes 0, 1 and 2 before it runs the tape (an operation
recorded there is computed anew from them), so a new arena starts with three calls. A
variable recorded as node 3 or later is no coordinate: it evaluates to 0.

Returns
-------
int
    Index of the new node.)";

// Built with concat directly because the only argument is a constant, so its Raises section leaves
// out the index failures of index_failures.
inline constexpr auto new_cst = concat(
    R"(Record a constant node.

Parameters
----------
val : float
    The value (float, int, numpy scalar).)",
    returns_index, R"(

Raises
------
TypeError
    `val` is not a real number; nothing is recorded.
OverflowError
    `val` is an int beyond the range of a float; nothing is recorded.)");

// Each summary names only the operation; one_operand supplies a, and recording appends the shared
// Returns and Raises.
inline constexpr auto inv = recording("Record 1 / a.", one_operand);
inline constexpr auto neg = recording("Record -a.", one_operand);
inline constexpr auto sqrt = recording("Record the square root of a.", one_operand);
inline constexpr auto sin = recording("Record sin(a), a in radians.", one_operand);
inline constexpr auto cos = recording("Record cos(a), a in radians.", one_operand);
inline constexpr auto tan = recording("Record tan(a), a in radians.", one_operand);
inline constexpr auto asin = recording("Record arcsin(a), in radians.", one_operand);
inline constexpr auto acos = recording("Record arccos(a), in radians.", one_operand);
inline constexpr auto atan = recording("Record arctan(a), in radians.", one_operand);
inline constexpr auto sinh = recording("Record the hyperbolic sine of a.", one_operand);
inline constexpr auto cosh = recording("Record the hyperbolic cosine of a.", one_operand);
inline constexpr auto tanh = recording("Record the hyperbolic tangent of a.", one_operand);
inline constexpr auto asinh = recording("Record the inverse hyperbolic sine of a.", one_operand);
inline constexpr auto acosh =
    recording("Record the inverse hyperbolic cosine of a (NaN below 1).", one_operand);
inline constexpr auto atanh = recording("Record the inverse hyperbolic tangent of a.", one_operand);
inline constexpr auto exp = recording("Record e ** a.", one_operand);
inline constexpr auto ln = recording("Record the natural logarithm of a.", one_operand);
// log is base 10 here while math.log and numpy.log are natural, hence the note pointing to ln.
inline constexpr auto log = recording(
    R"(Record the base-10 logarithm of a.

`log` is the logarithm to base 10; the natural logarithm is `ln`.)",
    one_operand);

inline constexpr auto add = recording("Record a0 + a1.", two_operands);
inline constexpr auto sub = recording("Record a0 - a1.", two_operands);
inline constexpr auto mul = recording("Record a0 * a1.", two_operands);
inline constexpr auto div = recording(
    R"(Record a0 / a1.

Evaluated as (1 / a1) * a0, which may differ from a plain division in the last bit.)",
    two_operands);
// Worked case: with a0 = 0 and a1 = 1 the recorded angle is math.atan2(1, 0), which is pi/2, not
// math.atan2(0, 1), which is 0.
inline constexpr auto atan2 = recording(
    R"(Record the angle of the point (a0, a1) from the x axis, in radians.

The operands are in the order x, y: atan2(arg0, arg1) is math.atan2(a1, a0), the reverse of
the order math.atan2 takes.)",
    two_operands);

// By this text, cst = 2.5 gives the exponent 3, -2.5 gives -3, and a value above 2**31 - 1 gives
// 2**31 - 1.
inline constexpr auto pow = recording(
    R"(Record a ** n, n the integer nearest to `cst`.

The exponent is an integer: `cst` rounded to the nearest integer, halves away from zero,
saturated to the 32-bit range (NaN gives 0). pow(arg, 0.5) records a ** 1; use sqrt for a
square root.)",
    operand_and_constant);
inline constexpr auto add_f64 = recording("Record a + cst.", operand_and_constant);
inline constexpr auto sub_f64 = recording("Record a - cst.", operand_and_constant);
// The summary reads cst * a although arg comes first in the parameters; rev_mul_f64 states it
// records this same node.
inline constexpr auto mul_f64 = recording("Record cst * a.", operand_and_constant);
// Because the reciprocal is stored at recording time, a cst of 0.0 records without error and the
// node evaluates as a times inf.
inline constexpr auto div_f64 = recording(
    R"(Record a / cst.

The reciprocal 1 / cst is computed once, now, and stored (cst = 0.0 stores inf); evaluation
multiplies by it, which may differ from a plain division in the last bit.)",
    operand_and_constant);

// rev_add_f64 and rev_mul_f64 record the node of their operand-first counterpart, as + and *
// commute; rev_sub_f64 and rev_div_f64 have no such counterpart.
inline constexpr auto rev_add_f64 =
    recording("Record cst + a (the node add_f64(arg, cst) records).", constant_and_operand);
inline constexpr auto rev_sub_f64 = recording("Record cst - a.", constant_and_operand);
inline constexpr auto rev_mul_f64 =
    recording("Record cst * a (the node mul_f64(arg, cst) records).", constant_and_operand);
// Not built with recording because its Returns text differs. Example: on an arena holding nodes 0
// to 3, rev_div_f64(2.0, 3) records 1 / a as node 4 and 2.0 times it as node 5, returns 5, and the
// next recording returns 6.
inline constexpr auto rev_div_f64 = concat(
    R"(Record cst / a as two nodes, 1 / a and then cst times it.

Returns the index of the second node: the node before it holds 1 / a and is an ordinary node,
and the next recording returns the index after it.)",
    constant_and_operand, R"(

Returns
-------
int
    Index of the second new node (cst / a).)",
    index_failures);

// clang-format on

}  // namespace tvx::py::arena_doc

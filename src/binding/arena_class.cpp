// The Python class Arena: a constructor that accepts and ignores any arguments, and 34 recording
// methods, each holding the instance exclusively, appending one node (rev_div_f64 two) and
// returning the index of the last node appended. Operand indices are stored as given.
#include "binding/arena_doc.hpp"
#include "binding/classes.hpp"

namespace tvx::py {
namespace {

using tvx::TapeKernel;
using U = std::uint64_t;

// Both return what `record_var` and `push_cst` return: the index the Python method hands back.
U new_var(tvx::Arena& a) { return record_var(a); }
U new_cst(tvx::Arena& a, double val) { return push_cst(a, val); }

// K is fixed per table row, so each binary operation gets its own instance, with operands recorded
// in the order arg0, arg1.
template <TapeKernel K>
U binary(tvx::Arena& a, U arg0, U arg1) {
  return record_binary(a, K, arg0, arg1);
}

template <TapeKernel K>
U unary(tvx::Arena& a, U arg) {
  return record_unary(a, K, arg);
}

// The argument comes first and the constant second, matching the Python parameters "arg", "cst".
template <TapeKernel K>
U with_cst(tvx::Arena& a, U arg, double cst) {
  return record_with_cst(a, K, arg, cst);
}

// Python passes the constant first here, but it is recorded in the same (arg, cst) order as
// `with_cst`. The kernel chosen in the table decides the meaning: rev_add and rev_mul reuse
// op_add_f64 and op_mul_f64, and rev_sub uses op_rev_sub_f64.
template <TapeKernel K>
U rev_with_cst(tvx::Arena& a, double cst, U arg) {
  return record_with_cst(a, K, arg, cst);
}

// Division by a constant multiplies by its reciprocal, divided once here.
U div_f64(tvx::Arena& a, U arg, double cst) {
  // For example, div_f64(a, x, 4.0) records op_mul_f64 of x with 0.25.
  return record_with_cst(a, TapeKernel::op_mul_f64, arg, 1.0 / cst);
}

// The argument is the divisor here, so the reciprocal trick cannot apply and a separate recorder
// is used.
U rev_div_f64(tvx::Arena& a, double cst, U arg) { return record_rev_div(a, cst, arg); }

namespace doc = arena_doc;
// Each method appends to the tape, so every row holds the instance exclusively.
constexpr Hold X = Hold::exclusive;
using C = ArenaClass;

PyMethodDef* arena_methods() {
  // The static table is built on the first call, and the pointer returned stays valid afterwards.
  // The string literals are the Python names and parameter names in order, and `table_end()`
  // supplies the closing row.
  static PyMethodDef rows[] = {
      method<C, "new_var", X, &new_var, doc::new_var>(),
      method<C, "new_cst", X, &new_cst, doc::new_cst, "val">(),
      method<C, "inv", X, &unary<TapeKernel::op_inv>, doc::inv, "arg">(),
      method<C, "add", X, &binary<TapeKernel::op_add>, doc::add, "arg0", "arg1">(),
      method<C, "sub", X, &binary<TapeKernel::op_sub>, doc::sub, "arg0", "arg1">(),
      method<C, "mul", X, &binary<TapeKernel::op_mul>, doc::mul, "arg0", "arg1">(),
      method<C, "div", X, &binary<TapeKernel::op_div>, doc::div, "arg0", "arg1">(),
      method<C, "pow", X, &with_cst<TapeKernel::op_pow>, doc::pow, "arg", "cst">(),
      method<C, "add_f64", X, &with_cst<TapeKernel::op_add_f64>, doc::add_f64, "arg", "cst">(),
      method<C, "sub_f64", X, &with_cst<TapeKernel::op_sub_f64>, doc::sub_f64, "arg", "cst">(),
      method<C, "mul_f64", X, &with_cst<TapeKernel::op_mul_f64>, doc::mul_f64, "arg", "cst">(),
      method<C, "div_f64", X, &div_f64, doc::div_f64, "arg", "cst">(),
      method<C, "rev_add_f64", X, &rev_with_cst<TapeKernel::op_add_f64>, doc::rev_add_f64, "cst",
             "arg">(),
      method<C, "rev_sub_f64", X, &rev_with_cst<TapeKernel::op_rev_sub_f64>, doc::rev_sub_f64,
             "cst", "arg">(),
      method<C, "rev_mul_f64", X, &rev_with_cst<TapeKernel::op_mul_f64>, doc::rev_mul_f64, "cst",
             "arg">(),
      method<C, "rev_div_f64", X, &rev_div_f64, doc::rev_div_f64, "cst", "arg">(),
      method<C, "neg", X, &unary<TapeKernel::op_neg>, doc::neg, "arg">(),
      method<C, "sqrt", X, &unary<TapeKernel::op_sqrt>, doc::sqrt, "arg">(),
      method<C, "sin", X, &unary<TapeKernel::op_sin>, doc::sin, "arg">(),
      method<C, "cos", X, &unary<TapeKernel::op_cos>, doc::cos, "arg">(),
      method<C, "tan", X, &unary<TapeKernel::op_tan>, doc::tan, "arg">(),
      method<C, "asin", X, &unary<TapeKernel::op_asin>, doc::asin, "arg">(),
      method<C, "acos", X, &unary<TapeKernel::op_acos>, doc::acos, "arg">(),
      method<C, "atan", X, &unary<TapeKernel::op_atan>, doc::atan, "arg">(),
      method<C, "atan2", X, &binary<TapeKernel::op_atan2>, doc::atan2, "arg0", "arg1">(),
      method<C, "sinh", X, &unary<TapeKernel::op_sinh>, doc::sinh, "arg">(),
      method<C, "cosh", X, &unary<TapeKernel::op_cosh>, doc::cosh, "arg">(),
      method<C, "tanh", X, &unary<TapeKernel::op_tanh>, doc::tanh, "arg">(),
      method<C, "asinh", X, &unary<TapeKernel::op_asinh>, doc::asinh, "arg">(),
      method<C, "acosh", X, &unary<TapeKernel::op_acosh>, doc::acosh, "arg">(),
      method<C, "atanh", X, &unary<TapeKernel::op_atanh>, doc::atanh, "arg">(),
      method<C, "exp", X, &unary<TapeKernel::op_exp>, doc::exp, "arg">(),
      method<C, "ln", X, &unary<TapeKernel::op_ln>, doc::ln, "arg">(),
      method<C, "log", X, &unary<TapeKernel::op_log>, doc::log, "arg">(),
      table_end(),
  };
  return rows;
}

// Arena(...): any arguments are accepted and ignored; the record is the empty tape.
PyObject* arena_new(PyTypeObject* type, PyObject*, PyObject*) {
  // The argument pointers are unnamed, so nothing is read from them, and the instance starts from
  // a default `tvx::Arena{}`.
  return guarded([&] { return new_instance<ArenaClass>(type, tvx::Arena{}); });
}

}  // namespace

// The signature shown is what the constructor accepts: anything.
PyTypeObject* arena_type() {
  // `class_doc` with "*args" and "**kwargs" makes the documented signature match the constructor,
  // which takes anything.
  return ready_type<ArenaClass>(arena_methods(),
                                {&arena_new, class_doc<C, doc::cls, "*args", "**kwargs">()});
}

void Kind<tvx::Arena>::convert(PyObject* obj, tvx::Arena& out) {
  // If the type has not been readied, the pointer is null and every object is rejected as not an
  // Arena.
  PyTypeObject* type = type_object<ArenaClass>;
  if (type == nullptr || !PyObject_TypeCheck(obj, type)) throw_downcast(obj, "Arena");
  // The cast happens only after the type check passes, so obj is an instance of the class or a
  // subclass.
  auto& inst = *reinterpret_cast<InstanceOf<ArenaClass>*>(obj);
  // A borrow of -1 marks an exclusive hold in progress. Copying is refused then, while any other
  // value allows it.
  if (inst.borrow == -1) throw_error(PyExc_RuntimeError, "Already mutably borrowed");
  // The caller receives `arena_clone` of the held tape, not the instance's own object.
  out = arena_clone(inst.holder);
}

}  // namespace tvx::py

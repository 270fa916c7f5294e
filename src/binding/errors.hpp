// Python references and the mapping of failures onto Python exceptions.
//
// Inside the binding layer a failed interpreter call is signalled by throwing `PyErrorSet` with
// the Python error left pending; every entry point that the interpreter calls runs its work
// inside `guarded`, which turns whatever C++ exception arrives into a pending Python exception:
//   PyErrorSet          the pending error (SystemError "attempted to fetch exception but none was
//                       set" when there is none)
//   tvx::Failure        the internal-failure exception with the failure text (the report line
//                       was written where the failure arose)
//   ContinuedFailure    the internal-failure exception with the text it carries (no new report)
//   tvx::InvalidValue   ValueError with its text (an argument value the body cannot use)
//   tvx::OutOfMemory    MemoryError with its text ("out of memory: <bytes> bytes for <what>")
//   std::bad_alloc      MemoryError "out of memory: a native allocation failed"
//   std::length_error   MemoryError "out of memory: a native size that cannot be addressed"
//   anything else       reported like a failure, then the internal-failure exception
// so no C++ exception ever reaches the interpreter.
//
// The internal-failure exception is one class per process, `tolvexan.InternalFailure`, derived
// directly from BaseException (a handler for Exception does not catch it). It is created on first
// need and kept in the interpreter's extension-state dictionary, so every binary built on this
// layer raises the same class; it is not an attribute of the module.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <type_traits>
#include <utility>

namespace tvx::py {

// An owned reference (possibly null).
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject* owned) noexcept : p_(owned) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    Py_XDECREF(std::exchange(p_, std::exchange(o.p_, nullptr)));
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const noexcept { return p_; }
  PyObject* release() noexcept { return std::exchange(p_, nullptr); }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

// Thrown when an interpreter call failed and left its error pending.
struct PyErrorSet {};

// Thrown when an internal-failure exception raised by Python code must continue as an internal
// failure of the calling method.
struct ContinuedFailure {
  std::string text;
};

// Throws PyErrorSet when p is null; otherwise returns it as an owned reference.
inline Ref check(PyObject* p) {
  if (p == nullptr) throw PyErrorSet{};
  return Ref(p);
}

// Takes the pending exception (normalised) off the interpreter; null when none is pending.
Ref take_exception();
// Makes `exc` the pending exception again.
void restore_exception(Ref exc);

// Sets TypeError "'<qualname of obj's type>' object cannot be converted to '<target>'" and
// throws PyErrorSet.
[[noreturn]] void throw_downcast(PyObject* obj, const char* target);

// Sets `type` with `text` and throws PyErrorSet.
[[noreturn]] void throw_error(PyObject* type, const char* text);

// The internal-failure class if it has been created in this interpreter, else null (borrowed).
PyObject* existing_internal_failure();

// The internal-failure class, created on first need (borrowed); null with an error pending when it
// cannot be created.
PyObject* internal_failure_class();

// Sets the internal-failure exception with `text` as its only argument.
void raise_internal_failure(const std::string& text);

// Called inside a catch handler: makes the caught exception a pending Python exception.
void raise_current_exception() noexcept;

// Runs f (returning PyObject*, or int for slots that return -1 on error); any exception becomes
// a pending Python exception and the result null (or -1).
template <class F>
auto guarded(F&& f) noexcept -> decltype(f()) {
  try {
    return f();
  } catch (...) {
    raise_current_exception();
    if constexpr (std::is_pointer_v<decltype(f())>)
      return nullptr;
    else
      return -1;
  }
}

}  // namespace tvx::py

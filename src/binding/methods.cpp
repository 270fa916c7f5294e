/*
 * Runtime support for the method wrappers: matching positional and keyword arguments to parameter
 * slots with Python's own error wording, rewording a conversion's TypeError to name the argument,
 * mapping result-building failures, shared and exclusive borrow counting, and adding a class to a
 * module with its __all__ entry. Errors are raised by setting the Python error and throwing
 * PyErrorSet, which guarded turns back into a pending exception.
 */
#include "binding/methods.hpp"

#include <cstdio>
#include <cstring>

#include "core/failure.hpp"

namespace tvx::py {

Py_ssize_t size_hint(Py_ssize_t asked) {
  // A negative size means the size query failed with an error pending; clearing it means a failing
  // __len__ only costs the reservation, and the hint 0 makes reserve_hint skip it.
  if (asked < 0) {
    PyErr_Clear();
    return 0;
  }
  return asked;
}

BorrowGuard::BorrowGuard(Py_ssize_t& counter, Hold hold) : counter_(counter), hold_(hold) {
  // The counter is 0 when free, -1 while one exclusive holder runs, and otherwise the number of
  // shared holders; at 2 an exclusive request fails with Already borrowed.
  if (hold_ == Hold::exclusive) {
    if (counter_ != 0) throw_error(PyExc_RuntimeError, "Already borrowed");
    counter_ = -1;
  } else {
    if (counter_ == -1) throw_error(PyExc_RuntimeError, "Already mutably borrowed");
    ++counter_;
  }
}

BorrowGuard::~BorrowGuard() {
  if (hold_ == Hold::exclusive)
    counter_ = 0;
  else
    --counter_;
}

std::string Signature::full_name() const { return std::string(cls) + "." + method + "()"; }

namespace {

[[noreturn]] void throw_type_error(const std::string& text) {
  throw_error(PyExc_TypeError, text.c_str());
}

// The parameter whose name equals the keyword's text, or count when none does.
std::size_t find_param(const Signature& sig, PyObject* keyword) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_Check(keyword) ? PyUnicode_AsUTF8AndSize(keyword, &size) : nullptr;
  if (text == nullptr) {
    PyErr_Clear();
    return sig.count;
  }
  // Compared by length first, so the keyword arg does not match the parameter arg0.
  for (std::size_t i = 0; i < sig.count; ++i)
    if (std::strlen(sig.params[i]) == static_cast<std::size_t>(size) &&
        std::memcmp(sig.params[i], text, static_cast<std::size_t>(size)) == 0)
      return i;
  return sig.count;
}

std::string keyword_text(PyObject* keyword) {
  Ref str(PyObject_Str(keyword));
  const char* text = str ? PyUnicode_AsUTF8(str.get()) : nullptr;
  if (text == nullptr) {
    PyErr_Clear();
    return "<keyword>";
  }
  return text;
}

}  // namespace

void match_arguments(const Signature& sig, PyObject* const* pos, Py_ssize_t npos,
                     PyObject* const* kw_names, PyObject* const* kw_values, Py_ssize_t nkw,
                     PyObject** slots) {
  // slots must hold count null entries on entry: a non-null slot is what marks a parameter as
  // already given.
  const std::size_t n = sig.count;
  if (static_cast<std::size_t>(npos) > n)
    throw_type_error(sig.full_name() + " takes " + std::to_string(n) +
                     " positional arguments but " + std::to_string(npos) + " " +
                     (npos == 1 ? "was" : "were") + " given");
  for (Py_ssize_t i = 0; i < npos; ++i) slots[i] = pos[i];
  // Keywords are placed after the positional arguments, so a keyword naming a parameter already
  // filled by position is reported as multiple values.
  for (Py_ssize_t j = 0; j < nkw; ++j) {
    const std::size_t p = find_param(sig, kw_names[j]);
    if (p == n)
      throw_type_error(sig.full_name() + " got an unexpected keyword argument '" +
                       keyword_text(kw_names[j]) + "'");
    if (slots[p] != nullptr)
      throw_type_error(sig.full_name() + " got multiple values for argument '" + sig.params[p] +
                       "'");
    slots[p] = kw_values[j];
  }
  std::vector<const char*> missing;
  for (std::size_t i = 0; i < n; ++i)
    if (slots[i] == nullptr) missing.push_back(sig.params[i]);
  if (missing.empty()) return;
  std::string list;
  // Joins names as Python does: two give 'a' and 'b', three give 'a', 'b', and 'c'.
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) {
      if (missing.size() == 2)
        list += " and ";
      else if (i + 1 == missing.size())
        list += ", and ";
      else
        list += ", ";
    }
    list.append(1, '\'').append(missing[i]).append(1, '\'');
  }
  throw_type_error(sig.full_name() + " missing " + std::to_string(missing.size()) +
                   " required positional " + (missing.size() == 1 ? "argument" : "arguments") +
                   ": " + list);
}

void argument_failed(const char* name) {
  if (!PyErr_Occurred()) throw PyErrorSet{};
  PyObject* failure = existing_internal_failure();
  // An internal failure raised by Python code during conversion is printed with its traceback
  // (PyErr_PrintEx consumes it) and continues as ContinuedFailure, which becomes a new internal
  // failure with the same text.
  if (failure != nullptr && PyErr_ExceptionMatches(failure)) {
    Ref exc = take_exception();
    std::string text = "internal failure";
    if (Ref str{PyObject_Str(exc.get())}) {
      if (const char* t = PyUnicode_AsUTF8(str.get())) text = t;
    }
    PyErr_Clear();
    std::fputs(
        "tolvexan: an internal failure was raised by Python code run while converting "
        "an argument; it continues as a failure of the calling method:\n",
        stderr);
    std::fflush(stderr);
    restore_exception(std::move(exc));
    PyErr_PrintEx(0);
    throw ContinuedFailure{std::move(text)};
  }
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw PyErrorSet{};
  Ref exc = take_exception();
  // Only an exact TypeError is reworded; its subclasses stay pending unchanged.
  if (reinterpret_cast<PyObject*>(Py_TYPE(exc.get())) != PyExc_TypeError) {
    restore_exception(std::move(exc));
    throw PyErrorSet{};
  }
  // The new TypeError reads argument 'arg': followed by the original message, and the original's
  // cause is carried over.
  Ref text = check(PyUnicode_FromFormat("argument '%s': %S", name, exc.get()));
  Ref wrapped = check(PyObject_CallOneArg(PyExc_TypeError, text.get()));
  PyException_SetCause(wrapped.get(), PyException_GetCause(exc.get()));
  PyErr_SetObject(PyExc_TypeError, wrapped.get());
  throw PyErrorSet{};
}

void result_failed(const char* cls, const char* method) {
  // Running out of memory while building the result is reworded to name the method; any other
  // failure is printed and ends in fail.
  if (PyErr_ExceptionMatches(PyExc_MemoryError)) {
    PyErr_Clear();
    PyErr_Format(PyExc_MemoryError, "out of memory: the result of %s.%s() as Python objects", cls,
                 method);
    throw PyErrorSet{};
  }
  if (PyErr_Occurred()) PyErr_PrintEx(0);
  fail("Python API call failed");
}

PyObject* finish(const tvx::Warning& warning, const char*, const char*) {
  // An empty text means no warning; PyErr_WarnEx fails when a warnings filter turns the warning
  // into an error.
  if (!warning.text.empty() && PyErr_WarnEx(PyExc_RuntimeWarning, warning.text.c_str(), 1) < 0)
    throw PyErrorSet{};
  Py_RETURN_NONE;
}

int add_to_module(PyObject* module, const char* name, PyTypeObject* type) {
  Ref all(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    // A module without __all__ gets a new empty list; any other lookup error is passed on.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    all = Ref(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return -1;
  }
  if (!PyList_Check(all.get())) {
    // Thrown and caught here because this function reports failure by -1, not by exception.
    try {
      throw_downcast(all.get(), "PyList");
    } catch (const PyErrorSet&) {
      return -1;
    }
  }
  Ref text(PyUnicode_FromString(name));
  if (!text || PyList_Append(all.get(), text.get()) < 0) return -1;
  // PyModule_AddObject takes the reference only on success, so the extra reference is dropped
  // again on failure.
  Py_INCREF(type);
  if (PyModule_AddObject(module, name, reinterpret_cast<PyObject*>(type)) < 0) {
    Py_DECREF(type);
    return -1;
  }
  return 0;
}

}  // namespace tvx::py

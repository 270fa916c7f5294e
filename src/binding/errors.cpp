/*
 * Implements the exception plumbing declared in errors.hpp: the process-wide internal-failure
 * class, moving a pending exception out of and back into the interpreter across Python versions,
 * the TypeError helpers that throw PyErrorSet, and the translation of a caught C++ exception into
 * a pending Python exception. raise_current_exception ends that path and is reached from guarded's
 * catch handler.
 */
#include "binding/errors.hpp"

#include <exception>
#include <new>
#include <source_location>
#include <stdexcept>

#include "core/alloc.hpp"
#include "core/failure.hpp"
#include "core/invalid_value.hpp"

namespace tvx::py {
namespace {

constexpr const char* failure_key = "tolvexan.InternalFailure";

// Borrowed reference to the interpreter's extension-state dictionary, or null.
PyObject* state_dict() {
  PyInterpreterState* interp = PyInterpreterState_Get();
  return interp != nullptr ? PyInterpreterState_GetDict(interp) : nullptr;
}

}  // namespace

PyObject* internal_failure_class() {
  // Cached after the first success and holding its own reference, which is never released, so the
  // borrowed pointer handed out stays valid.
  static PyObject* cls = nullptr;
  if (cls != nullptr) return cls;
  PyObject* dict = state_dict();
  if (dict == nullptr) {
    PyErr_SetString(PyExc_SystemError, "no interpreter state for the internal-failure class");
    return nullptr;
  }
  // PyDict_GetItemString gives a borrowed reference, hence the increment before the static takes
  // it; a class another binary stored under the key is reused, so both raise the same class.
  PyObject* found = PyDict_GetItemString(dict, failure_key);
  if (found != nullptr) {
    Py_INCREF(found);
  } else {
    // The dotted key doubles as the class name: PyErr_NewException uses tolvexan as __module__ and
    // InternalFailure as the class name.
    found = PyErr_NewException(failure_key, PyExc_BaseException, nullptr);
    if (found == nullptr) return nullptr;
    if (PyDict_SetItemString(dict, failure_key, found) < 0) {
      Py_DECREF(found);
      return nullptr;
    }
  }
  cls = found;
  return cls;
}

Ref take_exception() {
#if PY_VERSION_HEX >= 0x030C0000
  return Ref(PyErr_GetRaisedException());
#else
  // Before 3.12 the exception is three references; the traceback is attached to the normalised
  // value so the value alone carries it, and the type and traceback references are dropped.
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  if (type == nullptr) return Ref();
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb != nullptr && value != nullptr) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  return Ref(value);
#endif
}

void restore_exception(Ref exc) {
  if (!exc) return;
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(exc.release());
#else
  // PyErr_Restore steals all three references, so the type gets an extra one;
  // PyException_GetTraceback already returns a new one.
  PyObject* value = exc.release();
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
  Py_INCREF(type);
  PyErr_Restore(type, value, PyException_GetTraceback(value));
#endif
}

void throw_downcast(PyObject* obj, const char* target) {
  // Used when the type's __qualname__ cannot be read as a str; any error from that lookup is
  // cleared before the TypeError is set.
  std::string name = "<failed to extract type name>";
  Ref qualname(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__qualname__"));
  const char* text =
      qualname && PyUnicode_Check(qualname.get()) ? PyUnicode_AsUTF8(qualname.get()) : nullptr;
  if (text != nullptr) name = text;
  PyErr_Clear();
  PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to '%s'", name.c_str(), target);
  throw PyErrorSet{};
}

void throw_error(PyObject* type, const char* text) {
  PyErr_SetString(type, text);
  throw PyErrorSet{};
}

PyObject* existing_internal_failure() {
  PyObject* dict = state_dict();
  return dict != nullptr ? PyDict_GetItemString(dict, failure_key) : nullptr;
}

void raise_internal_failure(const std::string& text) {
  PyObject* cls = internal_failure_class();
  // When the class cannot be created, the error from that attempt stays pending instead; decoding
  // with replace keeps invalid UTF-8 in the text from failing.
  if (cls == nullptr) return;
  Ref message(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  if (!message) return;
  PyErr_SetObject(cls, message.get());
}

void raise_current_exception() noexcept {
  try {
    try {
      // Rethrows the exception being handled so the typed handlers sort it; std::bad_alloc and
      // std::length_error must stay above std::exception, which they derive from, or they would
      // become internal failures.
      throw;
    } catch (const PyErrorSet&) {
      if (!PyErr_Occurred())
        PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    } catch (const ContinuedFailure& f) {
      raise_internal_failure(f.text);
    } catch (const Failure& f) {
      raise_internal_failure(f.text());
    } catch (const InvalidValue& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const OutOfMemory& e) {
      PyErr_SetString(PyExc_MemoryError, e.what());
    } catch (const std::bad_alloc&) {
      PyErr_SetString(PyExc_MemoryError, "out of memory: a native allocation failed");
    } catch (const std::length_error&) {
      PyErr_SetString(PyExc_MemoryError, "out of memory: a native size that cannot be addressed");
    } catch (const std::exception& e) {
      report_failure(e.what(), std::source_location::current());
      raise_internal_failure(e.what());
    } catch (...) {
      report_failure("unknown exception", std::source_location::current());
      raise_internal_failure("unknown exception");
    }
  } catch (...) {
    // Building the exception itself failed (a string could not be allocated).
    PyErr_NoMemory();
  }
}

}  // namespace tvx::py

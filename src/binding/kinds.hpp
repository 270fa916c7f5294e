// Argument kinds and result conversions.
//
// The C++ type of a parameter chooses its argument kind, and the kinds nest as the types do:
//
//   C++ type                          kind             Python values accepted
//   std::uint64_t                     unsigned         __index__ objects, 0 .. 2^64 - 1
//   std::int32_t                      signed           __index__ objects, -2^31 .. 2^31 - 1
//   double                            float            float, int, __float__ / __index__ objects
//   std::string                       str              str and subclasses (UTF-8 text)
//   std::vector<K>                    list of K        any sequence (also str, bytes), iterated
//   std::array<K, N>                  N-sequence of K  a sequence of exactly N elements, indexed
//   std::pair<A, B>                   pair (A, B)      a tuple of exactly 2 elements
//   std::unordered_map<K, V, H, E>    dict {K: V}      dict and subclasses (any hash H)
//   std::unordered_set<K, H, E>       set {K}          set and subclasses, not frozenset
//   tvx::Arena                        Arena            an Arena instance, copied at call time
//
// `Kind<T>::convert(obj, out)` fills `out` or throws PyErrorSet with the Python error pending:
// the interpreter's own TypeError / OverflowError for numbers, the downcast TypeError naming
// "Sequence", "PyTuple", "PyDict", "PySet", "PyString" or "Arena" for a value of the wrong type,
// ValueError for a sequence or tuple of the wrong length, RuntimeError "Already mutably borrowed"
// for an Arena that a running call holds exclusively. Whatever Python code a conversion runs
// (__index__, __len__, __iter__, ...) may raise passes through unchanged.
//
// Results: `make_result(value)` builds a new reference for a body's result:
//   std::uint64_t, std::int64_t, std::int32_t -> int; double -> float (NaN and infinities as
//   they are);
//   std::vector<T>, std::array<T, N> -> list (nesting); std::pair<A, B> -> tuple of two.
// It returns null when the interpreter cannot build the object.
//
// A kind or result for a new C++ type is added by specialising `Kind` or `Result`.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "binding/errors.hpp"
#include "tape/arena.hpp"

namespace tvx::py {

template <class T>
struct Kind;

template <class T>
void convert(PyObject* obj, T& out) {
  Kind<T>::convert(obj, out);
}

// Size hint of a container; an error there is discarded and gives 0.
Py_ssize_t size_hint(Py_ssize_t asked);

// Reserves a hint; a hint that cannot be honoured is ignored.
template <class C>
void reserve_hint(C& c, Py_ssize_t hint) {
  if (hint <= 0) return;
  try {
    c.reserve(static_cast<std::size_t>(hint));
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

template <>
struct Kind<std::uint64_t> {
  static void convert(PyObject* obj, std::uint64_t& out) {
    Ref index = check(PyNumber_Index(obj));
    const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PyErrorSet{};
    out = v;
  }
};

template <>
struct Kind<std::int32_t> {
  static void convert(PyObject* obj, std::int32_t& out) {
    Ref index = check(PyNumber_Index(obj));
    const long long v = PyLong_AsLongLong(index.get());
    if (v == -1 && PyErr_Occurred()) throw PyErrorSet{};
    using Limits = std::numeric_limits<std::int32_t>;
    if (v < Limits::min() || v > Limits::max())
      throw_error(PyExc_OverflowError, "out of range integral type conversion attempted");
    out = static_cast<std::int32_t>(v);
  }
};

template <>
struct Kind<double> {
  static void convert(PyObject* obj, double& out) {
    const double v = PyFloat_AsDouble(obj);
    if (v == -1.0 && PyErr_Occurred()) throw PyErrorSet{};
    out = v;
  }
};

template <>
struct Kind<std::string> {
  static void convert(PyObject* obj, std::string& out) {
    if (!PyUnicode_Check(obj)) throw_downcast(obj, "PyString");
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(obj, &size);
    if (text == nullptr) throw PyErrorSet{};
    out.assign(text, static_cast<std::size_t>(size));
  }
};

template <class K, class A>
struct Kind<std::vector<K, A>> {
  static void convert(PyObject* obj, std::vector<K, A>& out) {
    if (!PySequence_Check(obj)) throw_downcast(obj, "Sequence");
    out.clear();
    reserve_hint(out, size_hint(PySequence_Size(obj)));
    Ref it = check(PyObject_GetIter(obj));
    while (Ref item{PyIter_Next(it.get())}) {
      K value{};
      Kind<K>::convert(item.get(), value);
      out.push_back(std::move(value));
    }
    if (PyErr_Occurred()) throw PyErrorSet{};
  }
};

template <class K, std::size_t N>
struct Kind<std::array<K, N>> {
  static void convert(PyObject* obj, std::array<K, N>& out) {
    if (!PySequence_Check(obj)) throw_downcast(obj, "Sequence");
    const Py_ssize_t len = PySequence_Size(obj);
    if (len < 0) throw PyErrorSet{};
    if (static_cast<std::size_t>(len) != N) {
      PyErr_Format(PyExc_ValueError, "expected a sequence of length %zu (got %zd)", N, len);
      throw PyErrorSet{};
    }
    for (std::size_t i = 0; i < N; ++i) {
      Ref item = check(PySequence_GetItem(obj, static_cast<Py_ssize_t>(i)));
      Kind<K>::convert(item.get(), out[i]);
    }
  }
};

template <class A, class B>
struct Kind<std::pair<A, B>> {
  static void convert(PyObject* obj, std::pair<A, B>& out) {
    if (!PyTuple_Check(obj)) throw_downcast(obj, "PyTuple");
    const Py_ssize_t len = PyTuple_GET_SIZE(obj);
    if (len != 2) {
      PyErr_Format(PyExc_ValueError, "Expected tuple of length 2, but got tuple of length %zd.",
                   len);
      throw PyErrorSet{};
    }
    Kind<A>::convert(PyTuple_GET_ITEM(obj, 0), out.first);
    Kind<B>::convert(PyTuple_GET_ITEM(obj, 1), out.second);
  }
};

template <class K, class V, class H, class E, class A>
struct Kind<std::unordered_map<K, V, H, E, A>> {
  static void convert(PyObject* obj, std::unordered_map<K, V, H, E, A>& out) {
    if (!PyDict_Check(obj)) throw_downcast(obj, "PyDict");
    out.clear();
    // A snapshot of the items: Python code run by the conversions cannot pull entries away.
    Ref items = check(PyDict_Items(obj));
    const Py_ssize_t n = PyList_GET_SIZE(items.get());
    reserve_hint(out, n);
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* item = PyList_GET_ITEM(items.get(), i);
      K key{};
      V value{};
      Kind<K>::convert(PyTuple_GET_ITEM(item, 0), key);
      Kind<V>::convert(PyTuple_GET_ITEM(item, 1), value);
      out.insert_or_assign(std::move(key), std::move(value));
    }
  }
};

template <class K, class H, class E, class A>
struct Kind<std::unordered_set<K, H, E, A>> {
  static void convert(PyObject* obj, std::unordered_set<K, H, E, A>& out) {
    if (!PySet_Check(obj)) throw_downcast(obj, "PySet");
    out.clear();
    reserve_hint(out, size_hint(PySet_Size(obj)));
    Ref it = check(PyObject_GetIter(obj));
    while (Ref item{PyIter_Next(it.get())}) {
      K value{};
      Kind<K>::convert(item.get(), value);
      out.insert(std::move(value));
    }
    if (PyErr_Occurred()) throw PyErrorSet{};
  }
};

// An Arena argument: a copy of the instance's record, taken at call time; its borrow counter is
// neither raised nor lowered. Refused while the instance is exclusively borrowed.
template <>
struct Kind<tvx::Arena> {
  static void convert(PyObject* obj, tvx::Arena& out);
};

// ---- results ----

template <class T>
struct Result;

template <class T>
PyObject* make_result(const T& value) {
  return Result<T>::make(value);
}

template <>
struct Result<std::uint64_t> {
  static PyObject* make(std::uint64_t v) { return PyLong_FromUnsignedLongLong(v); }
};

template <>
struct Result<std::int32_t> {
  static PyObject* make(std::int32_t v) { return PyLong_FromLong(v); }
};

template <>
struct Result<std::int64_t> {
  static PyObject* make(std::int64_t v) { return PyLong_FromLongLong(v); }
};

template <>
struct Result<double> {
  static PyObject* make(double v) { return PyFloat_FromDouble(v); }
};

template <class Seq>
PyObject* make_list(const Seq& items) {
  Ref list(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return nullptr;
  Py_ssize_t i = 0;
  for (const auto& item : items) {
    PyObject* obj = make_result(item);
    if (obj == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), i++, obj);
  }
  return list.release();
}

template <class T, class A>
struct Result<std::vector<T, A>> {
  static PyObject* make(const std::vector<T, A>& v) { return make_list(v); }
};

template <class T, std::size_t N>
struct Result<std::array<T, N>> {
  static PyObject* make(const std::array<T, N>& v) { return make_list(v); }
};

template <class A, class B>
struct Result<std::pair<A, B>> {
  static PyObject* make(const std::pair<A, B>& v) {
    Ref first(make_result(v.first));
    if (!first) return nullptr;
    Ref second(make_result(v.second));
    if (!second) return nullptr;
    return PyTuple_Pack(2, first.get(), second.get());
  }
};

}  // namespace tvx::py

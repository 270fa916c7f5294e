// Classes and method tables on the CPython C API.
//
// A class is described by a traits struct C:
//
//   struct NexusClass {
//     static constexpr char name[] = "Nexus";           // type name; module reported: builtins
//     using Holder = std::unique_ptr<tvx::Nexus>;       // what an instance holds
//     static tvx::Nexus& record(Holder& h);             // the record a body works on
//   };
//
// An instance is `Instance<Holder>`: the object header, the borrow counter (0 free, n > 0 while n
// shared calls run, -1 while one exclusive call runs) and the holder. Types are static, created
// without the base-type flag (a class statement deriving from one fails) and hold no Python
// references.
//
// Methods are rows of a table, one per method, declared as data:
//
//   static PyMethodDef rows[] = {
//       method<NexusClass, "tot_dofs", Hold::shared, &tvx::tot_dofs, doc::tot_dofs>(),
//       method<NexusClass, "solve", Hold::exclusive, &tvx::nexus_solve, doc::solve, "tol",
//              "solver">(),
//       table_end(),
//   };
//
// A row names the method, how it holds its receiver, its body, its docstring and its parameter
// names in order.
// The body is a plain function of the record and the converted arguments,
//
//   tvx::Warning nexus_solve(tvx::Nexus& model, double tol, const std::string& solver);
//
// and the C++ types of its parameters choose the argument kinds (kinds.hpp); its return type
// chooses the result conversion (void gives None; tvx::Warning gives None and issues its text as
// a RuntimeWarning, core/warning.hpp). The record parameter may be const for a body
// that only reads; the others are taken by value, const reference or rvalue reference. The body
// must not be overloaded (the row takes its address). A row with parameters becomes a
// METH_FASTCALL | METH_KEYWORDS entry, a row without one METH_NOARGS (the interpreter refuses
// any argument itself).
//
// A call runs, in this order: receiver check (downcast TypeError naming the class), borrow
// (exclusive: RuntimeError "Already borrowed" unless the counter is 0; shared: "Already mutably
// borrowed" while it is -1), argument matching (TypeErrors with the full name C.method()),
// conversion of each argument in parameter order (an exact TypeError is re-raised as
// "argument '<name>': <text>" keeping its cause; anything else passes unchanged), the body, the
// release of the borrow, the result. The borrow is released however the call ends, and before
// the result is made, so Python code run by a warning finds the object free. Failures of the body
// become Python exceptions as errors.hpp describes.
//
// A constructor is a row of its own: `constructor<C, &factory, doc, "p0", "p1", ...>()` gives the
// type's tp_new and tp_doc. The factory takes the converted arguments and returns the Holder; its
// arguments are matched and converted like a method's, with the full name C.__new__(), and a
// failure creates no instance.
//
// Docstrings. A row's docstring is a constexpr char array (or a `concat` of several) of static
// storage, passed by reference: the text below the signature, in numpydoc sections. The binding
// puts the text signature in front of it, in the interpreter's convention,
//   method:      name($self, /, p0, p1)\n--\n\n<doc>     (name($self, /) without parameters)
//   constructor: Class(p0, p1)\n--\n\n<doc>              (the type's tp_doc)
// from which inspect.signature, help() and editors read the parameters. The text is joined at
// compile time from the same names that argument matching uses, so the signature shown cannot
// differ from what the binding accepts: every parameter by position or by keyword.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/errors.hpp"
#include "binding/kinds.hpp"
#include "core/warning.hpp"

namespace tvx::py {

// A string usable as a template argument.
template <std::size_t N>
struct Name {
  char text[N];
  constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT: implicit
};

// A null-terminated text of fixed length: a string literal, a constexpr char array, or what
// `concat` makes.
template <class T>
struct IsText : std::false_type {};
template <std::size_t N>
struct IsText<char[N]> : std::true_type {};
template <std::size_t N>
struct IsText<std::array<char, N>> : std::true_type {};

// The texts `parts`, joined into one null-terminated array at compile time: docstrings built
// from shared pieces.
template <class... T>
constexpr auto concat(const T&... parts) {
  static_assert((IsText<T>::value && ...), "concat joins char arrays");
  std::array<char, (sizeof(T) + ... + 1) - sizeof...(T)> out{};
  std::size_t k = 0;
  for (std::string_view part : {std::string_view(std::data(parts), sizeof(T) - 1)...})
    for (char c : part) out[k++] = c;
  return out;
}

// Writes "<head>(<first>, <params...>)\n--\n\n<body>" through put(char), leaving out `first` when
// it is empty.
template <class Put>
constexpr void write_docstring(Put&& put, std::string_view head, std::string_view first,
                               std::initializer_list<std::string_view> params,
                               std::string_view body) {
  auto text = [&](std::string_view s) {
    for (char c : s) put(c);
  };
  text(head);
  text("(");
  bool any = !first.empty();
  text(first);
  for (std::string_view p : params) {
    if (any) text(", ");
    text(p);
    any = true;
  }
  text(")\n--\n\n");
  text(body);
}

// The docstring of `head` with the text signature of `first` and `params` before `body` (a char
// array or a `concat`), as one null-terminated array of static storage.
template <Name head, Name first, const auto& body, Name... params>
struct Docstring {
  static constexpr std::string_view body_text{std::data(body)};
  static constexpr std::size_t size = [] {
    std::size_t n = 0;
    write_docstring([&](char) { ++n; }, head.text, first.text, {params.text...}, body_text);
    return n;
  }();
  static constexpr std::array<char, size + 1> text = [] {
    std::array<char, size + 1> out{};
    std::size_t k = 0;
    write_docstring([&](char c) { out[k++] = c; }, head.text, first.text, {params.text...},
                    body_text);
    return out;
  }();
};

enum class Hold { exclusive, shared };

template <class Holder>
struct Instance {
  PyObject ob_base;
  Py_ssize_t borrow;
  Holder holder;
};

// The registered type object of class C (null until `ready_type<C>` ran, or until a binary that
// only uses a class made elsewhere set it to that class's type).
template <class C>
inline PyTypeObject* type_object = nullptr;

template <class C>
using InstanceOf = Instance<typename C::Holder>;

// Holds the borrow counter for one call and releases it on every path.
class BorrowGuard {
 public:
  BorrowGuard(Py_ssize_t& counter, Hold hold);
  BorrowGuard(const BorrowGuard&) = delete;
  BorrowGuard& operator=(const BorrowGuard&) = delete;
  ~BorrowGuard();

 private:
  Py_ssize_t& counter_;
  Hold hold_;
};

// The parameters of one method for matching and messages.
struct Signature {
  const char* cls;
  const char* method;
  const char* const* params;
  std::size_t count;
  std::string full_name() const;  // "<cls>.<method>()"
};

// Fills slots[0 .. count) (borrowed) from positional arguments and keyword (name, value) pairs,
// or throws PyErrorSet with the matching TypeError.
void match_arguments(const Signature& sig, PyObject* const* pos, Py_ssize_t npos,
                     PyObject* const* kw_names, PyObject* const* kw_values, Py_ssize_t nkw,
                     PyObject** slots);

// Called when converting parameter `name` failed: continues an internal failure raised by Python
// code (notice and report on standard error, then ContinuedFailure), re-wraps an exact TypeError,
// and leaves every other error as it is. Always throws.
[[noreturn]] void argument_failed(const char* name);

template <class T>
void convert_argument(const char* name, PyObject* obj, T& out) {
  try {
    Kind<T>::convert(obj, out);
  } catch (const PyErrorSet&) {
    argument_failed(name);
  }
}

// The interpreter could not build the result of <cls>.<method>(): memory ran out (MemoryError
// "out of memory: the result of <cls>.<method>() as Python objects", as a failed native
// allocation names what it was for), or another error is pending, which is printed before the
// call fails with "Python API call failed". Always throws.
[[noreturn]] void result_failed(const char* cls, const char* method);

// ---- body signatures ----

template <class F>
struct Body;

template <class R, class Rec, class... A>
struct Body<R (*)(Rec&, A...)> {
  using result = R;
  using args = std::tuple<std::remove_cvref_t<A>...>;
  static constexpr std::size_t arity = sizeof...(A);
};

template <class R, class Rec, class... A>
struct Body<R (*)(Rec&, A...) noexcept> : Body<R (*)(Rec&, A...)> {};

template <class F>
struct Factory;

template <class R, class... A>
struct Factory<R (*)(A...)> {
  using result = R;
  using args = std::tuple<std::remove_cvref_t<A>...>;
  static constexpr std::size_t arity = sizeof...(A);
};

template <class Tuple, std::size_t... I>
void convert_all(const char* const* names, PyObject* const* slots, Tuple& values,
                 std::index_sequence<I...>) {
  (convert_argument(names[I], slots[I], std::get<I>(values)), ...);
}

// What a void body returned.
struct NoValue {};

// Runs the body; its result is kept as a C++ value until the call has released its object.
template <auto body, class Rec, class Tuple>
auto run_body(Rec& record, Tuple& values) {
  using R = typename Body<decltype(body)>::result;
  auto call = [&](auto&... v) -> decltype(auto) { return body(record, std::move(v)...); };
  if constexpr (std::is_void_v<R>) {
    std::apply(call, values);
    return NoValue{};
  } else {
    return R(std::apply(call, values));
  }
}

// The call's Python result, made after the object is released: None for a void body; None for
// a tvx::Warning, which is issued first as a RuntimeWarning when it has a text (warning filters
// that turn it into an exception make the call raise it: throws PyErrorSet); else the converted
// value (`result_failed` when it cannot be built).
inline PyObject* finish(NoValue, const char*, const char*) { Py_RETURN_NONE; }
PyObject* finish(const tvx::Warning& warning, const char*, const char*);
template <class R>
PyObject* finish(const R& value, const char* cls, const char* method) {
  PyObject* obj = make_result(value);
  if (obj == nullptr) result_failed(cls, method);
  return obj;
}

template <class C>
InstanceOf<C>& receiver(PyObject* self) {
  PyTypeObject* type = type_object<C>;
  if (type == nullptr || !PyObject_TypeCheck(self, type)) throw_downcast(self, C::name);
  return *reinterpret_cast<InstanceOf<C>*>(self);
}

template <class C, Name name, Hold hold, auto body, Name... params>
PyObject* fastcall_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                         PyObject* kwnames) {
  static constexpr const char* names[] = {params.text..., nullptr};
  static constexpr Signature sig{C::name, name.text, names, sizeof...(params)};
  return guarded([&]() -> PyObject* {
    auto result = [&] {
      InstanceOf<C>& inst = receiver<C>(self);
      BorrowGuard guard(inst.borrow, hold);
      const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
      const Py_ssize_t nkw = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
      PyObject* slots[sizeof...(params)] = {};
      match_arguments(sig, args, nargs, nkw > 0 ? PySequence_Fast_ITEMS(kwnames) : nullptr,
                      args + nargs, nkw, slots);
      typename Body<decltype(body)>::args values;
      convert_all(names, slots, values, std::make_index_sequence<sizeof...(params)>{});
      return run_body<body>(C::record(inst.holder), values);
    }();
    return finish(result, C::name, name.text);
  });
}

template <class C, Name name, Hold hold, auto body>
PyObject* noargs_entry(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto result = [&] {
      InstanceOf<C>& inst = receiver<C>(self);
      BorrowGuard guard(inst.borrow, hold);
      std::tuple<> none;
      return run_body<body>(C::record(inst.holder), none);
    }();
    return finish(result, C::name, name.text);
  });
}

// One row of a method table.
template <class C, Name name, Hold hold, auto body, const auto& doc, Name... params>
PyMethodDef method() {
  static_assert(Body<decltype(body)>::arity == sizeof...(params),
                "one parameter name per body argument");
  const char* text = Docstring<name, "$self, /", doc, params...>::text.data();
  if constexpr (sizeof...(params) == 0) {
    return {name.text, &noargs_entry<C, name, hold, body>, METH_NOARGS, text};
  } else {
    PyObject* (*entry)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) =
        &fastcall_entry<C, name, hold, body, params...>;
    return {name.text, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry)),
            METH_FASTCALL | METH_KEYWORDS, text};
  }
}

inline PyMethodDef table_end() { return {nullptr, nullptr, 0, nullptr}; }

// A new instance holding `holder`; null with an error pending when allocation fails.
template <class C>
PyObject* new_instance(PyTypeObject* type, typename C::Holder&& holder) {
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  auto* inst = reinterpret_cast<InstanceOf<C>*>(self);
  inst->borrow = 0;
  new (&inst->holder) typename C::Holder(std::move(holder));
  return self;
}

template <class C, auto factory, Name... params>
PyObject* constructor_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    using F = Factory<decltype(factory)>;
    static_assert(F::arity == sizeof...(params), "one parameter name per factory argument");
    static constexpr const char* names[] = {params.text..., nullptr};
    static constexpr Signature sig{C::name, "__new__", names, sizeof...(params)};
    std::vector<PyObject*> kw_names, kw_values;
    if (kwargs != nullptr) {
      PyObject *key, *value;
      Py_ssize_t pos = 0;
      while (PyDict_Next(kwargs, &pos, &key, &value)) {
        kw_names.push_back(key);
        kw_values.push_back(value);
      }
    }
    PyObject* slots[sizeof...(params) > 0 ? sizeof...(params) : 1] = {};
    match_arguments(sig, PySequence_Fast_ITEMS(args), PyTuple_GET_SIZE(args), kw_names.data(),
                    kw_values.data(), static_cast<Py_ssize_t>(kw_names.size()), slots);
    typename F::args values;
    convert_all(names, slots, values, std::make_index_sequence<sizeof...(params)>{});
    typename C::Holder holder =
        std::apply([](auto&... v) { return factory(std::move(v)...); }, values);
    return new_instance<C>(type, std::move(holder));
  });
}

// What a class is created with: its tp_new and its docstring (tp_doc).
struct Constructor {
  newfunc tp_new;
  const char* doc;
};

// The docstring of class C: its constructor's text signature with `params`, then `doc`.
template <class C, const auto& doc, Name... params>
const char* class_doc() {
  return Docstring<C::name, "", doc, params...>::text.data();
}

// The constructor of a class whose instances the factory makes from its arguments.
template <class C, auto factory, const auto& doc, Name... params>
Constructor constructor() {
  return {&constructor_entry<C, factory, params...>, class_doc<C, doc, params...>()};
}

template <class C>
void dealloc_entry(PyObject* self) {
  std::destroy_at(&reinterpret_cast<InstanceOf<C>*>(self)->holder);
  Py_TYPE(self)->tp_free(self);
}

// Readies the static type of class C once (tp_name C::name, so the module reported is builtins;
// no base-type flag) and records it in type_object<C>. Returns null with an error pending when
// the interpreter refuses the type.
template <class C>
PyTypeObject* ready_type(PyMethodDef* methods, Constructor ctor) {
  static PyTypeObject type = [] {
    PyTypeObject t{};
    t.ob_base = PyVarObject{PyObject_HEAD_INIT(nullptr) 0};
    return t;
  }();
  if (type_object<C> != nullptr) return type_object<C>;
  type.tp_name = C::name;
  type.tp_basicsize = sizeof(InstanceOf<C>);
  type.tp_itemsize = 0;
  type.tp_dealloc = &dealloc_entry<C>;
  type.tp_flags = Py_TPFLAGS_DEFAULT;
  type.tp_methods = methods;
  type.tp_new = ctor.tp_new;
  type.tp_doc = ctor.doc;
  if (PyType_Ready(&type) < 0) return nullptr;
  type_object<C> = &type;
  return &type;
}

// Appends `name` to the module's __all__ (creating the list when the attribute is missing) and
// sets the module attribute `name` to `type`. Returns -1 with an error pending on failure.
int add_to_module(PyObject* module, const char* name, PyTypeObject* type);

}  // namespace tvx::py

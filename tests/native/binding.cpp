// tolvexan_testing.binding.Probe: a class built on the binding layer with one method per argument
// kind (and a few nestings), so that kinds no Arena method takes are tested through the same
// code the module uses. The layer's Arena kind works on tolvexan's own Arena class.
#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "binding/classes.hpp"
#include "core/failure.hpp"
#include "objects.hpp"
#include "parallel/pool.hpp"
#include "registry.hpp"

namespace {

// Per-instance state of Probe: calls counts the methods that increment it, and probe_new sets its
// start value.
struct ProbeRecord {
  std::uint64_t calls = 0;
};

// The descriptor the binding templates take: name becomes the Python type name, Holder is the
// stored object, and record returns the ProbeRecord inside a holder, here the holder itself.
struct ProbeClass {
  static constexpr char name[] = "Probe";
  using Holder = ProbeRecord;
  static ProbeRecord& record(Holder& h) { return h; }
};

// A result the interpreter "cannot build", for want of memory or for another reason.
struct Unmakeable {
  // The Python exception type set when the result is converted.
  PyObject* error;
};

}  // namespace

// Converting an Unmakeable sets its exception and returns null, so the layer's path for a result
// that cannot be built runs after the method body has already counted its call.
template <>
struct tvx::py::Result<Unmakeable> {
  static PyObject* make(const Unmakeable& u) {
    PyErr_SetString(u.error, "result refused on purpose");
    return nullptr;
  }
};

namespace {

using namespace tvx::py;
using U = std::uint64_t;
using I = std::int32_t;

// Packs both ints into one 64-bit value, the first shifted into the high half and XORed with the
// second: {1, 2} gives 0x100000002.
struct KeyHash {
  std::size_t operator()(const std::array<I, 2>& k) const {
    return std::hash<std::int64_t>()((static_cast<std::int64_t>(k[0]) << 32) ^ k[1]);
  }
};

// Takes its argument by value and returns it sorted, giving unordered inputs a fixed order the
// tests can compare.
template <class T>
std::vector<T> sorted(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Each char goes through unsigned char, so a byte 0xE9 comes out as 233 instead of a sign-extended
// value.
std::vector<U> bytes_of(const std::string& s) {
  std::vector<U> out;
  for (char c : s) out.push_back(static_cast<unsigned char>(c));
  return out;
}

// The comma operator increments calls and then yields v, so each of these echoes its argument and
// counts one call.
U unsigned_(ProbeRecord& p, U v) { return ++p.calls, v; }
I signed_(ProbeRecord& p, I v) { return ++p.calls, v; }
double real(ProbeRecord& p, double v) { return ++p.calls, v; }
std::vector<U> text(ProbeRecord& p, const std::string& s) { return ++p.calls, bytes_of(s); }
std::vector<U> ulist(ProbeRecord& p, std::vector<U> v) { return ++p.calls, v; }
std::vector<std::vector<U>> strs(ProbeRecord& p, const std::vector<std::string>& v) {
  ++p.calls;
  std::vector<std::vector<U>> out;
  for (const auto& s : v) out.push_back(bytes_of(s));
  return out;
}
std::array<I, 2> seq2(ProbeRecord& p, std::array<I, 2> v) { return ++p.calls, v; }
std::array<double, 3> seq3(ProbeRecord& p, std::array<double, 3> v) { return ++p.calls, v; }
std::vector<std::vector<double>> nested(ProbeRecord& p, std::vector<std::vector<double>> v) {
  return ++p.calls, v;
}
// The set's iteration order is unspecified; sorting makes the returned list deterministic.
std::pair<I, std::vector<I>> pair_(ProbeRecord& p, const std::pair<I, std::unordered_set<I>>& v) {
  ++p.calls;
  return {v.first, sorted(std::vector<I>(v.second.begin(), v.second.end()))};
}
// Each entry is flattened to {key0, key1, value}; std::array compares lexicographically, so the
// sort orders by key first.
std::vector<std::array<I, 3>> dict_(ProbeRecord& p,
                                    const std::unordered_map<std::array<I, 2>, I, KeyHash>& d) {
  ++p.calls;
  std::vector<std::array<I, 3>> out;
  for (const auto& [k, v] : d) out.push_back({k[0], k[1], v});
  return sorted(out);
}
std::vector<U> set_(ProbeRecord& p, const std::unordered_set<U>& s) {
  ++p.calls;
  return sorted(std::vector<U>(s.begin(), s.end()));
}
std::vector<std::array<I, 2>> edges(ProbeRecord& p,
                                    const std::unordered_set<std::array<I, 2>, KeyHash>& s) {
  ++p.calls;
  return sorted(std::vector<std::array<I, 2>>(s.begin(), s.end()));
}
// The Arena arrives converted from tolvexan's own Arena class, adopted at registration; only its
// node count is returned.
U arena(ProbeRecord& p, const tvx::Arena& a) { return ++p.calls, a.node_vals.size(); }
std::pair<U, std::vector<U>> disp(ProbeRecord& p, const std::pair<tvx::Arena, std::vector<U>>& v) {
  ++p.calls;
  return {v.first.node_vals.size(), v.second};
}
std::vector<U> four(ProbeRecord& p, U a, U b, U c, U d) {
  return ++p.calls, std::vector<U>{a, b, c, d};
}
// Identical to unsigned_ except that it is registered with a shared hold.
U shared_u(ProbeRecord& p, U v) { return ++p.calls, v; }
U calls(const ProbeRecord& p) { return p.calls; }
void fail(ProbeRecord& p, const std::string& text) {
  ++p.calls;
  tvx::fail(text);
}
// Index 3 calls tvx::fail inside a pool worker; that index exists only when n is at least 4, so
// smaller n finish normally.
void fail_in_pool(ProbeRecord& p, U n) {
  ++p.calls;
  tvx::par::for_each(n, [](std::size_t i) {
    if (i == 3) tvx::fail("item 3 failed");
  });
}
// Throws before counting, so calls stays unchanged.
void bad_alloc(ProbeRecord&) { throw std::bad_alloc(); }
// reserve throws std::length_error when n exceeds max_size(); otherwise the capacity returned is
// at least n.
U length_error(ProbeRecord&, U n) {
  std::vector<double> v;
  v.reserve(n);
  return v.capacity();
}
void runtime_error(ProbeRecord&) { throw std::runtime_error("plain C++ exception"); }
Unmakeable unmakeable(ProbeRecord& p) { return ++p.calls, Unmakeable{PyExc_SystemError}; }
Unmakeable unmakeable_memory(ProbeRecord& p) { return ++p.calls, Unmakeable{PyExc_MemoryError}; }
// Fixed values covering an empty inner vector, a negative zero and the largest 64-bit unsigned
// value, so their conversion back to Python is checked.
std::pair<std::array<std::vector<double>, 4>, std::vector<std::array<U, 3>>> results(ProbeRecord&) {
  return {{std::vector<double>{1.5}, {}, {-0.0, 2.0}, {3.0}},
          {{0, 1, 2}, {18446744073709551615u, 4, 5}}};
}
ProbeRecord probe_new(U start) { return ProbeRecord{start}; }

constexpr Hold X = Hold::exclusive;
constexpr Hold S = Hold::shared;
using C = ProbeClass;

constexpr char doc[] = "A method of the test class.";
constexpr char probe_doc[] = "A class built on the binding layer for its tests.";

// The table is static so it stays valid after the call; the Python C API keeps using a method
// table it is given, and table_end marks its last row.
PyMethodDef* probe_methods() {
  static PyMethodDef rows[] = {
      method<C, "unsigned", X, &unsigned_, doc, "v">(),
      method<C, "signed", X, &signed_, doc, "v">(),
      method<C, "real", X, &real, doc, "v">(),
      method<C, "text", X, &text, doc, "s">(),
      method<C, "ulist", X, &ulist, doc, "v">(),
      method<C, "strs", X, &strs, doc, "v">(),
      method<C, "seq2", X, &seq2, doc, "v">(),
      method<C, "seq3", X, &seq3, doc, "v">(),
      method<C, "nested", X, &nested, doc, "v">(),
      method<C, "pair", X, &pair_, doc, "v">(),
      method<C, "dict", X, &dict_, doc, "d">(),
      method<C, "set", X, &set_, doc, "s">(),
      method<C, "edges", X, &edges, doc, "edges">(),
      method<C, "arena", X, &arena, doc, "arena">(),
      method<C, "disp", X, &disp, doc, "disp">(),
      method<C, "four", X, &four, doc, "a", "b", "c", "d">(),
      method<C, "shared_u", S, &shared_u, doc, "v">(),
      method<C, "calls", S, &calls, doc>(),
      method<C, "fail", X, &fail, doc, "text">(),
      method<C, "fail_in_pool", X, &fail_in_pool, doc, "n">(),
      method<C, "bad_alloc", X, &bad_alloc, doc>(),
      method<C, "length_error", X, &length_error, doc, "n">(),
      method<C, "runtime_error", X, &runtime_error, doc>(),
      method<C, "unmakeable", X, &unmakeable, doc>(),
      method<C, "unmakeable_memory", X, &unmakeable_memory, doc>(),
      method<C, "results", S, &results, doc>(),
      table_end(),
  };
  return rows;
}

// tolvexan's Arena type is adopted before Probe is readied, so Probe's arena and disp arguments
// convert instances of that class.
tvx_testing::Register reg("binding", [](py::module_& m) {
  auto arena_cls = py::module_::import("tolvexan").attr("Arena");
  tvx_testing::adopt_type<ArenaClass>(reinterpret_cast<PyTypeObject*>(arena_cls.ptr()));
  PyTypeObject* probe = ready_type<ProbeClass>(
      probe_methods(), constructor<ProbeClass, &probe_new, probe_doc, "start">());
  // A null type means the layer left a Python error set; error_already_set hands that error to
  // pybind11.
  if (probe == nullptr) throw py::error_already_set();
  m.attr("Probe") = py::handle(reinterpret_cast<PyObject*>(probe));
});

}  // namespace

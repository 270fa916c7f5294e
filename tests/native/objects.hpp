// Native records behind the module's Python objects, shared by the test bindings.
#pragma once

#include "api/nexus.hpp"
#include "binding/classes.hpp"
#include "registry.hpp"
#include "tape/arena.hpp"
#include "values.hpp"

namespace tvx_testing {

// This module works with instances of classes that tolvexan readied: use `type` as class C's
// type (the binding layer's `type_object<C>`).
template <class C>
void adopt_type(PyTypeObject* type) {
  tvx::py::type_object<C> = type;
}

// A deep copy of a tolvexan.Arena, as a Nexus method takes it.
inline tvx::Arena copy_of(py::handle obj) {
  tvx::Arena out;
  try {
    tvx::py::Kind<tvx::Arena>::convert(obj.ptr(), out);
  } catch (const tvx::py::PyErrorSet&) {
    throw py::error_already_set();
  }
  return out;
}

// The model behind a tolvexan.Nexus instance.
inline tvx::Nexus& model_of(py::handle obj) {
  try {
    auto& inst = tvx::py::receiver<tvx::py::NexusClass>(obj.ptr());
    return tvx::py::NexusClass::record(inst.holder);
  } catch (const tvx::py::PyErrorSet&) {
    throw py::error_already_set();
  }
}

}  // namespace tvx_testing

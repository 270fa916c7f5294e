// The two Python classes of the module, `Arena` and `Nexus`, as class traits of the binding layer
// (methods.hpp), and their registration.
//
// `Arena` instances hold the tape record itself; `Nexus` instances hold the model behind a
// pointer, filled by the constructor.
#pragma once

#include <memory>

#include "api/nexus.hpp"
#include "binding/methods.hpp"
#include "core/failure.hpp"
#include "tape/arena.hpp"

namespace tvx::py {

struct ArenaClass {
  static constexpr char name[] = "Arena";
  using Holder = tvx::Arena;
  static tvx::Arena& record(Holder& h) { return h; }
};

struct NexusClass {
  static constexpr char name[] = "Nexus";
  using Holder = std::unique_ptr<tvx::Nexus>;
  static tvx::Nexus& record(Holder& h) {
    if (!h) fail("Nexus instance holds no model");
    return *h;
  }
};

// Ready the class's type (once) and return it; null with an error pending on failure.
PyTypeObject* arena_type();
PyTypeObject* nexus_type();

// Adds Arena, then Nexus, to the module (attribute and __all__ entry each). Returns -1 with the
// error pending at the first failure; Nexus is not added when Arena failed.
int add_classes(PyObject* module);

}  // namespace tvx::py

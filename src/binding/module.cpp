// The module entry: creates the module `tolvexan` (empty docstring, no functions, no state) and
// adds the classes Arena and Nexus.
#include "binding/classes.hpp"

namespace tvx::py {

int add_classes(PyObject* module) {
  PyTypeObject* arena = arena_type();
  if (arena == nullptr || add_to_module(module, ArenaClass::name, arena) < 0) return -1;
  PyTypeObject* nexus = nexus_type();
  if (nexus == nullptr || add_to_module(module, NexusClass::name, nexus) < 0) return -1;
  return 0;
}

}  // namespace tvx::py

namespace {

PyModuleDef tolvexan_module = {PyModuleDef_HEAD_INIT, "tolvexan", "", 0,
                               nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_tolvexan() {
  return tvx::py::guarded([]() -> PyObject* {
    PyObject* module = PyModule_Create2(&tolvexan_module, 1013);
    if (module == nullptr) throw tvx::py::PyErrorSet{};
    if (tvx::py::add_classes(module) < 0) {
      Py_DECREF(module);
      throw tvx::py::PyErrorSet{};
    }
    return module;
  });
}

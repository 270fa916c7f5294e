#include "registry.hpp"

#include "binding/errors.hpp"
#include "core/failure.hpp"

namespace tvx_testing {

std::vector<Registration>& registrations() {
  static std::vector<Registration> all;
  return all;
}

}  // namespace tvx_testing

PYBIND11_MODULE(tolvexan_testing, m) {
  m.doc() = "Test-only access to the internals of tolvexan";
  // A failure raises the module's internal-failure class (binding/errors.hpp), the one class of
  // the process, which this module also names: tests catch tolvexan_testing.Failure.
  PyObject* failure = tvx::py::internal_failure_class();
  if (failure == nullptr) throw py::error_already_set();
  m.attr("Failure") = py::reinterpret_borrow<py::object>(failure);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const tvx::Failure& e) {
      tvx::py::raise_internal_failure(e.text());
    }
  });
  for (auto& r : tvx_testing::registrations()) {
    py::module_ sub = m.def_submodule(r.name.c_str());
    r.add(sub);
  }
}

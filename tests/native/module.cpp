#include "registry.hpp"

#include "core/failure.hpp"

namespace tvx_testing {

std::vector<Registration>& registrations() {
  static std::vector<Registration> all;
  return all;
}

}  // namespace tvx_testing

PYBIND11_MODULE(tolvexan_testing, m) {
  m.doc() = "Test-only access to the internals of tolvexan";
  static py::exception<tvx::Failure> failure(m, "Failure", PyExc_RuntimeError);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const tvx::Failure& e) {
      py::set_error(failure, e.text().c_str());
    }
  });
  for (auto& r : tvx_testing::registrations()) {
    py::module_ sub = m.def_submodule(r.name.c_str());
    r.add(sub);
  }
}

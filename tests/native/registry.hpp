// The test-only module is assembled from source files that each register one or more functions
// adding their bindings (linalg.cpp registers four), so adding a file needs no edit anywhere
// else:
//
//   static tvx_testing::Register reg("pool", [](py::module_& m) { m.def(...); });
//
// Every registered concept gets its own submodule: tolvexan_testing.<name>.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <functional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace tvx_testing {

struct Registration {
  std::string name;
  std::function<void(py::module_&)> add;
};

std::vector<Registration>& registrations();

struct Register {
  Register(std::string name, std::function<void(py::module_&)> add) {
    registrations().push_back({std::move(name), std::move(add)});
  }
};

}  // namespace tvx_testing

// The uncondensed cell system of a power tag, which the tests read beside the condensed one that
// assembly uses (elems/cell_system.hpp).
#pragma once

#include <cstddef>

#include "base/power.hpp"
#include "elems/cell_kernels.hpp"
#include "elems/cell_system.hpp"

namespace tvx_testing {

// The uncondensed form (steps 1 to 4 of elems/cell_system.hpp) of power tag t,
// CellKernels<P>::build, and its interior rows alone, CellKernels<P>::build_interior; any other
// tag fails with "undefined element power!".
inline tvx::CellKernel cell_system_builder(std::size_t tag) {
  return tvx::with_power(tag,
                         [](auto P) -> tvx::CellKernel { return &tvx::CellKernels<P>::build; });
}

inline tvx::CellKernel cell_interior_builder(std::size_t tag) {
  return tvx::with_power(
      tag, [](auto P) -> tvx::CellKernel { return &tvx::CellKernels<P>::build_interior; });
}

}  // namespace tvx_testing

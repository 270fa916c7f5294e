// The cell kernels of a power tag as plain function pointers: the condensed system that assembly
// uses and the uncondensed one and its interior rows, which the tests read beside it
// (elems/cell_kernels.hpp).
#pragma once

#include <cstddef>

#include "base/power.hpp"
#include "core/failure.hpp"
#include "elems/cell_kernels.hpp"
#include "elems/interior_refusal.hpp"

namespace tvx_testing {

using CellKernel = void (*)(const tvx::Cell&, tvx::CellBlocks&, tvx::CellLoads&,
                            tvx::KernelContext&);

// Steps 1 to 5 of power tag t (CellKernels<P>::assemble; a refused interior block fails with the
// text that names its cause, as assembly's does), the uncondensed form (steps 1 to 4,
// CellKernels<P>::build) and its interior rows alone (CellKernels<P>::build_interior); any other
// tag fails with "undefined element power!".
inline CellKernel cell_kernel(std::size_t tag) {
  return tvx::with_power(tag, [](auto P) -> CellKernel {
    return [](const tvx::Cell& c, tvx::CellBlocks& b, tvx::CellLoads& l, tvx::KernelContext& k) {
      if (!tvx::CellKernels<decltype(P)::value>::assemble(c, b, l, k))
        tvx::fail(tvx::interior_refusal_text(c, k.consts, k.forces, k.moments));
    };
  });
}

inline CellKernel cell_system_builder(std::size_t tag) {
  return tvx::with_power(tag, [](auto P) -> CellKernel { return &tvx::CellKernels<P>::build; });
}

inline CellKernel cell_interior_builder(std::size_t tag) {
  return tvx::with_power(tag,
                         [](auto P) -> CellKernel { return &tvx::CellKernels<P>::build_interior; });
}

}  // namespace tvx_testing

// Error norms and energy of the current solution: three read-only sums over the cells.
//
//   disp_err(disp) = sqrt(sum over cells of FieldKernels<P>::disp_err)   (elems/field_kernels.hpp,
//   flux_err(flux) = sqrt(sum over cells of FieldKernels<P>::flux_err)    P the cell's power)
//   energy()       = 0.5 * sum over cells of FieldKernels<P>::energy
//
// `disp` and `flux` are an arena (the caller's copy) and its output nodes: node k of the list is
// component k of the exact displacement (1 x 3), or entry (k div 3, k mod 3) of the exact tensor
// field (3 x 3); the list's length is not compared with the shape (see the kernels for how it is
// paired with the components). They read only the cells' value matrices, so they mean something
// after the value refresh; before it every cell's matrices are empty and the first cell fails
// with the index failure.
//
// All three cut the cells into the consecutive chunks of `par::item_chunks`, each chunk with
// one kernel context (elems/kernel_context.hpp) for its cells in order. The error sums evaluate
// a copy of the exact expression per chunk and add its cells in order from +0.0, and the chunk
// totals are added in chunk order (`par::sum_each`). The energy sum adds the cell energies in
// cell order from +0.0. So a result is the same from run to run; the error sums may differ in
// their last bits between worker settings (the cut follows par::cut_count()). Nothing of the
// model changes; a model without cells gives 0.0.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "api/nexus.hpp"
#include "tape/arena.hpp"

namespace tvx {

// An exact field as the Python methods take it: (Arena, output node indices).
using ExactField = std::pair<Arena, std::vector<std::uint64_t>>;

double disp_err(const Nexus& nx, ExactField disp);
double flux_err(const Nexus& nx, ExactField flux);
double energy(const Nexus& nx);

}  // namespace tvx

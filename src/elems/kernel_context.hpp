// What a cell kernel reads besides its cell, as one record.
//
// Every kernel over cells (the cell system of assembly, the recovery of interior values, the
// energy and the error norms; elems/cell_kernels.hpp, elems/field_kernels.hpp) takes a
// `KernelContext`:
//   consts          the model's constants, read only (the error norms read none);
//   forces, moments the load maps, the context's own deep copies: evaluating a load writes the
//                   node values of its arena (empty for the kernels that read no load);
//   scratch         heap scratch of the power last used, rebuilt when a cell of another power
//                   comes: the cell frame, the rule points, the row builder's blocks and the
//                   arrays of the energy and error sums (the power's basis is shared,
//                   elems/cell_basis.hpp);
//   blocks, loads   the workspaces of the recovery's interior rows.
// A context belongs to one task: the loops over cells make one per chunk of cells and pass it to
// the kernel of every cell of the chunk in order, so after the first cell of a power a kernel
// allocates only when a workspace grows. Nothing large lives on the stack.
//
// A new kind of load is one more map and parameter here, copied like the others and passed by
// the callers of `kernel_context` (api/eqn.cpp, api/value_refresh.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <utility>
#include <variant>

#include "algebra/assembly.hpp"
#include "base/power.hpp"
#include "base/rule_points.hpp"
#include "base/tet_rule.hpp"
#include "elems/cell_basis.hpp"
#include "elems/cell_rows.hpp"
#include "elems/consts.hpp"
#include "elems/load_map.hpp"
#include "points/myr.hpp"

namespace tvx {

// The arrays of the energy and error sums of one cell, N values each.
template <std::size_t N>
struct FieldScratch {
  std::array<PointTriple<N>, 3> grad;  // energy: grad[r][j] = d u_r / d x_j
  std::array<PointTriple<N>, 3> rows;  // energy: rows[r][j] = component j of tensor row r;
                                       // errors: the field's components (3 or 9) in order
  std::array<PointTriple<N>, 3> curl;  // energy: curl[r][j] = component j of the curl of row r
  PointTriple<N> w1, w2, w3;           // energy: weighted rows of grad, rows and curl
  PointTriple<N> value, curl_value;    // one mapped function: gradient or value, and curl
};

template <int P>
struct PowerScratch {
  static constexpr std::size_t N = TetRuleOf<P>::N;
  CellFrame<P> frame;
  PointTriple<N> xyz;  // the rule points placed in the cell, where loads and exact fields are read
  RowScratch<P> rows;
  FieldScratch<N> fields;
};

// The scratch of one power at a time: nothing yet, or the heap scratch of the power last used.
template <class Powers>
struct ScratchOfPowers;
template <int... T>
struct ScratchOfPowers<std::integer_sequence<int, T...>> {
  using type = std::variant<std::monostate, std::unique_ptr<PowerScratch<T + min_power>>...>;
};
using PowerScratchSlot =
    ScratchOfPowers<std::make_integer_sequence<int, max_power - min_power + 1>>::type;

struct KernelContext {
  const Consts& consts;
  LoadMap forces;
  LoadMap moments;
  PowerScratchSlot scratch;
  CellBlocks blocks;
  CellLoads loads;
};

// A context with the given constants and its own copies of the two load maps.
inline KernelContext kernel_context(const Consts& consts, const LoadMap& forces,
                                    const LoadMap& moments) {
  return KernelContext{consts, clone_loads(forces), clone_loads(moments), {}, {}, {}};
}

// A context with the given constants and no loads (the energy and the error norms).
inline KernelContext kernel_context(const Consts& consts) {
  return KernelContext{consts, {}, {}, {}, {}, {}};
}

// The scratch of power P, built when the context's scratch holds another power (whose scratch is
// released first).
template <int P>
PowerScratch<P>& power_scratch(KernelContext& ctx) {
  using Held = std::unique_ptr<PowerScratch<P>>;
  if (Held* held = std::get_if<Held>(&ctx.scratch)) return **held;
  ctx.scratch = std::monostate{};
  return *ctx.scratch.emplace<Held>(std::make_unique<PowerScratch<P>>());
}

}  // namespace tvx

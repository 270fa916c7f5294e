// The Python class Nexus.
//
// Adding a method: write its body as a plain function of the model in src/api/ (no Python
// there), then add one row to `nexus_methods` below. The row gives the Python name, how the call
// holds the instance (Hold::exclusive or Hold::shared, as the method table of the interface
// says), the body, and the parameter names in order; the body's parameter types choose the
// argument kinds and its return type the result (binding/kinds.hpp). For example
//
//   // src/api/...: std::array<std::int32_t, 2> tot_dofs(const tvx::Nexus& model);
//   //              void plot_stub(tvx::Nexus& model, std::uint64_t res,
//   //                             const std::unordered_set<std::array<std::int32_t, 2>,
//   //                                                      tvx::KeyHash>& edges);
//   method<C, "tot_dofs", S, &tvx::tot_dofs>(),
//   method<C, "plot_curves", S, &tvx::plot_curves, "res", "edges">(),
//
// gives tot_dofs() -> [int, int] under a shared hold and plot_curves(res, edges) with res an
// unsigned integer and edges a set of 2-sequences of signed integers. A body that returns
// nothing returns None to Python; a tvx::Failure it throws (also from the worker pool) becomes
// the internal-failure exception.
//
// The constructor is the `nexus_new` row: until the model has one, `Nexus(...)` raises the
// interpreter's TypeError. With a factory
//
//   std::unique_ptr<tvx::Nexus> nexus_new(std::vector<std::array<double, 3>> pts, ...);
//
// the row reads  constructor<C, &tvx::nexus_new, "pts", "edges", "faces", "cells">().
#include "binding/classes.hpp"

namespace tvx::py {
namespace {

using C = NexusClass;
[[maybe_unused]] constexpr Hold X = Hold::exclusive;
[[maybe_unused]] constexpr Hold S = Hold::shared;

PyMethodDef* nexus_methods() {
  static PyMethodDef rows[] = {
      table_end(),
  };
  return rows;
}

newfunc nexus_new() { return nullptr; }

}  // namespace

PyTypeObject* nexus_type() { return ready_type<NexusClass>(nexus_methods(), nexus_new()); }

}  // namespace tvx::py

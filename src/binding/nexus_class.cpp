// The Python class Nexus.
//
// Adding a method: write its body as a plain function of the model in src/api/ (no Python
// there), then add one row to `nexus_methods` below. The row gives the Python name, how the call
// holds the instance (Hold::shared for a body that may run beside other shared calls: it only
// reads, or writes under its own locks as assemble does; else Hold::exclusive), the body, its
// docstring (binding/nexus_doc.hpp: the text below the signature, which the binding generates
// from the row) and the parameter names in order. The body's first parameter is the
// model (tvx::Nexus&, or const tvx::Nexus& for a body that only reads); the C++ types of the
// others choose the argument kinds and its return type the result (binding/kinds.hpp). The body
// must not be overloaded (the row takes its address). For example, with the bodies
//
//   std::array<std::int64_t, 2> tot_dofs(const tvx::Nexus& model);
//   std::array<std::vector<double>, 3> plot_curves(
//       const tvx::Nexus& model, std::uint64_t res,
//       const std::unordered_set<std::array<std::int32_t, 2>, tvx::KeyHash>& edges);
//
// the rows
//
//   method<C, "tot_dofs", S, &tvx::tot_dofs, doc::tot_dofs>(),
//   method<C, "plot_curves", S, &tvx::plot_curves, doc::plot_curves, "res", "edges">(),
//
// give tot_dofs() -> [int, int] and plot_curves(res, edges) -> three lists of floats, res an
// unsigned integer and edges a set of 2-sequences of signed integers, both under a shared hold.
// A body that returns void returns None; a tvx::Failure it throws (also one carried back from the
// worker pool) becomes the internal-failure exception, std::bad_alloc a MemoryError.
//
// The constructor is `nexus_new` below: a factory returning std::unique_ptr<tvx::Nexus>, the
// class docstring and the parameter names, listed like a method's.
#include <memory>

#include "api/embed.hpp"
#include "api/eqn.hpp"
#include "api/integrals.hpp"
#include "api/loads.hpp"
#include "api/nexus.hpp"
#include "api/numbering.hpp"
#include "api/plot.hpp"
#include "api/value_refresh.hpp"
#include "binding/classes.hpp"
#include "binding/nexus_doc.hpp"

namespace tvx::py {
namespace {

namespace doc = nexus_doc;
using C = NexusClass;
constexpr Hold X = Hold::exclusive;
constexpr Hold S = Hold::shared;

std::unique_ptr<tvx::Nexus> make_nexus(std::vector<tvx::Point3> pts, const tvx::EdgeSpec& edges,
                                       const tvx::FaceSpec& faces,
                                       const std::vector<tvx::CellSpec>& cells) {
  return std::make_unique<tvx::Nexus>(tvx::new_nexus(std::move(pts), edges, faces, cells));
}

PyMethodDef* nexus_methods() {
  static PyMethodDef rows[] = {
      method<C, "set_boundary", X, &tvx::set_boundary, doc::set_boundary, "vers", "edges",
             "faces">(),
      method<C, "set_dofs", X, &tvx::set_dofs, doc::set_dofs>(),
      method<C, "set_solver", X, &tvx::nexus_set_solver, doc::set_solver>(),
      method<C, "tot_dofs", S, &tvx::tot_dofs, doc::tot_dofs>(),
      method<C, "embed_bcond", X, &tvx::embed_bcond, doc::embed_bcond, "vers", "edges", "faces",
             "arena", "nodes">(),
      method<C, "set_consts", X, &tvx::set_consts, doc::set_consts, "c_ec", "c_ecm", "mulc">(),
      method<C, "set_force", X, &tvx::set_force, doc::set_force, "group", "cells", "arena",
             "nodes">(),
      method<C, "set_moment", X, &tvx::set_moment, doc::set_moment, "group", "cells", "arena",
             "nodes">(),
      method<C, "assemble", S, &tvx::nexus_assemble, doc::assemble>(),
      method<C, "solve", X, &tvx::nexus_solve, doc::solve, "tol", "solver">(),
      method<C, "set_vals", X, &tvx::set_vals, doc::set_vals>(),
      method<C, "plot_sys", S, &tvx::plot_sys, doc::plot_sys>(),
      method<C, "plot_curves", S, &tvx::plot_curves, doc::plot_curves, "res", "edges">(),
      method<C, "plot_disp", S, &tvx::plot_disp, doc::plot_disp, "res", "faces">(),
      method<C, "plot_flux", S, &tvx::plot_flux, doc::plot_flux, "res", "cells", "axis">(),
      method<C, "plot_dist", S, &tvx::plot_dist, doc::plot_dist, "res", "cells">(),
      method<C, "disp_err", S, &tvx::disp_err, doc::disp_err, "disp">(),
      method<C, "flux_err", S, &tvx::flux_err, doc::flux_err, "flux">(),
      method<C, "energy", S, &tvx::energy, doc::energy>(),
      table_end(),
  };
  return rows;
}

Constructor nexus_new() {
  return constructor<C, &make_nexus, doc::cls, "pts", "edges", "faces", "cells">();
}

}  // namespace

PyTypeObject* nexus_type() { return ready_type<NexusClass>(nexus_methods(), nexus_new()); }

}  // namespace tvx::py

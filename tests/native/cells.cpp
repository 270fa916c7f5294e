// Test access to the cell kernels: a session that plays one worker chunk (workspaces, scratch and
// load maps kept from cell to cell), the tiled lane sums, and a plain reference of the kernel
// written straight from its loops: shape iterators rebuilt for every test function, one lane
// sum per pair entry, literally negated trial arrays, the contraction one entry at a time.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "algebra/lane.hpp"
#include "algebra/lane_gram.hpp"
#include "algebra/spr.hpp"
#include "algebra/vec.hpp"
#include "api/eqn.hpp"
#include "api/nexus.hpp"
#include "arrays.hpp"
#include "base/power.hpp"
#include "cell_builders.hpp"
#include "elems/cell_kernels.hpp"
#include "elems/interior_refusal.hpp"
#include "elems/kernel_context.hpp"
#include "lanes.hpp"
#include "registry.hpp"
#include "tet_shapes_ref.hpp"

namespace {

using namespace tvx;
using Rows = std::vector<std::vector<double>>;
using tvx_testing::Arr;
using tvx_testing::cell_interior_builder;
using tvx_testing::cell_kernel;
using tvx_testing::cell_system_builder;
using tvx_testing::CellKernel;
using tvx_testing::H1Shape;
using tvx_testing::NedShape;
using tvx_testing::TetH1Shapes;
using tvx_testing::TetNedShapes;
using tvx_testing::to_arr;

// The entries of lane_gram (algebra/lane_gram.hpp), one lane_dot_scalar per entry: the reference
// of the tiled form.
void lane_gram_scalar(const double* const* x, std::size_t nx, const double* const* y,
                      std::size_t ny, std::size_t n, double* out, std::size_t ldo) {
  for (std::size_t r = 0; r < nx; ++r)
    for (std::size_t c = 0; c < ny; ++c) out[r * ldo + c] = lane_dot_scalar(x[r], y[c], n);
}

py::dict system_of(const CellBlocks& b, const CellLoads& l) {
  py::dict d;
  d["outer_outer"] = to_arr(b.outer_outer);
  d["outer_inner"] = to_arr(b.outer_inner);
  d["inner_outer"] = to_arr(b.inner_outer);
  d["inner_inner"] = to_arr(b.inner_inner);
  d["outer_load"] = to_arr(l.outer_load);
  d["inner_load"] = to_arr(l.inner_load);
  return d;
}

// A load of the variables x, y, z (nodes 0, 1, 2) and the given constants (nodes 3, 4, ...),
// with the node list as given.
ExMat const_load(std::uint64_t rows, const std::vector<double>& values,
                 std::vector<std::uint64_t> nodes) {
  ExMat m;
  for (int v = 0; v < 3; ++v) record_var(m.arena);
  for (double x : values) push_cst(m.arena, x);
  m.rows = rows;
  m.cols = 3;
  m.nodes = std::move(nodes);
  return m;
}

Cell cell_of(int p, const TetCorners& corners, std::int32_t fg, std::int32_t mg) {
  Cell c;
  c.power_tag = static_cast<std::uint8_t>(p - 2);
  c.vertex_ids = {0, 1, 2, 3};
  c.corners = corners;
  c.force_group = fg;
  c.moment_group = mg;
  return c;
}

// ---- the plain reference ----

template <std::size_t N>
double lsum(const PointArray<N>& x, const PointArray<N>& y) {
  return lane_dot_scalar(x.data(), y.data(), N);
}

// add_pair_block: the nine contractions, then the curl term (when given) on the entries k = l.
void add_pair_block(CellBlocks& b, const BlockMat& t, const double (&g)[9], std::int32_t i,
                    std::int32_t j, const double* curl) {
  Dym& d =
      i >= 0 ? (j >= 0 ? b.outer_outer : b.outer_inner) : (j >= 0 ? b.inner_outer : b.inner_inner);
  const std::size_t r = i >= 0 ? 3 * i : 3 * (-i) - 3;
  const std::size_t c = j >= 0 ? 3 * j : 3 * (-j) - 3;
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t l = 0; l < 3; ++l) {
      const Mat3& B = t.block(k, l);
      double m[4];
      for (std::size_t q = 0; q < 4; ++q) m[q] = std::fma(B[q + 4], g[q + 4], B[q] * g[q]);
      const double last = B[8] * g[8];
      const double s = (((m[0] + last) + m[1]) + m[2]) + m[3];
      d(r + k, c + l) = s + d(r + k, c + l);
    }
  if (curl)
    for (std::size_t k = 0; k < 3; ++k) d(r + k, c + k) = *curl + d(r + k, c + k);
}

template <std::size_t N>
void gram(const PointTriple<N>& x, const PointTriple<N>& y, double (&g)[9]) {
  for (std::size_t a = 0; a < 3; ++a)
    for (std::size_t b = 0; b < 3; ++b) g[3 * a + b] = lsum(x[a], y[b]);
}

template <std::size_t N>
void negate(PointTriple<N>& t) {
  for (auto& a : t)
    for (double& v : a) v = -v;
}

template <int P>
void reference_system(const Cell& cell, CellBlocks& b, CellLoads& l, const Consts& consts,
                      LoadMap& forces, LoadMap& moments) {
  constexpr std::size_t N = TetRuleOf<P>::N;
  const TetRule<N>& rule = TetRuleOf<P>::rule();
  const CellJacobian jac = cell_jacobian(cell.corners);
  auto w = std::make_unique<PointArray<N>>();
  cell_weights(jac, rule, *w);
  ExMat& force = load_of(forces, cell.force_group);
  ExMat& moment = load_of(moments, cell.moment_group);
  auto xyz = std::make_unique<PointTriple<N>>();
  sample_loads<P>(cell.corners, force.arena, moment.arena, *xyz);
  const std::size_t n = Power{P}.cell_outer_dofs(), m = Power{P}.cell_inner_dofs();
  b.outer_outer.reset(n, n);
  b.outer_inner.reset(n, m);
  b.inner_outer.reset(m, n);
  b.inner_inner.reset(m, m);
  l.outer_load.reset(n, 1);
  l.inner_load.reset(m, 1);
  auto node = [&](const ExMat& e, std::size_t k) {
    PointArray<N> v;
    std::memcpy(v.data(), exmat_output(e, k).data.data(), sizeof(v));
    return v;
  };
  auto load_row = [&](std::int32_t i) {
    return (i >= 0 ? l.outer_load : l.inner_load).data.data() + (i >= 0 ? 3 * i : 3 * (-i) - 3);
  };

  auto h1 = std::make_unique<TetH1Shapes<N>>();
  auto h1t = std::make_unique<TetH1Shapes<N>>();
  auto ned = std::make_unique<TetNedShapes<N>>();
  auto nedt = std::make_unique<TetNedShapes<N>>();
  auto hi = std::make_unique<H1Shape<N>>();
  auto hj = std::make_unique<H1Shape<N>>();
  auto ni = std::make_unique<NedShape<N>>();
  auto nj = std::make_unique<NedShape<N>>();
  auto wv = std::make_unique<PointArray<N>>();
  auto wt = std::make_unique<PointTriple<N>>();
  auto wc = std::make_unique<PointTriple<N>>();
  double g[9];

  tet_h1_shapes_new(*h1, rule, P, jac);
  while (tet_h1_shapes_next(*h1, *hi)) {
    for (std::size_t q = 0; q < N; ++q) {
      (*wv)[q] = (*w)[q] * hi->value[q];
      for (std::size_t a = 0; a < 3; ++a) (*wt)[a][q] = (*w)[q] * hi->grad[a][q];
    }
    double* row = load_row(hi->dof);
    for (std::size_t k = 0; k < 3; ++k) row[k] = lsum(node(force, k), *wv) + row[k];
    tet_h1_shapes_new(*h1t, rule, P, jac);
    while (tet_h1_shapes_next(*h1t, *hj)) {
      gram(*wt, hj->grad, g);
      add_pair_block(b, consts.c_ec, g, hi->dof, hj->dof, nullptr);
    }
    tet_ned_shapes_new(*nedt, rule, P - 1, jac);
    while (tet_ned_shapes_next(*nedt, *nj)) {
      negate(nj->value);
      gram(*wt, nj->value, g);
      add_pair_block(b, consts.c_ec, g, hi->dof, nj->dof, nullptr);
    }
  }
  tet_ned_shapes_new(*ned, rule, P - 1, jac);
  while (tet_ned_shapes_next(*ned, *ni)) {
    for (std::size_t q = 0; q < N; ++q)
      for (std::size_t a = 0; a < 3; ++a) {
        (*wt)[a][q] = (*w)[q] * ni->value[a][q];
        (*wc)[a][q] = (*w)[q] * ni->curl[a][q];
      }
    double* row = load_row(ni->dof);
    std::size_t e = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      double acc = 0.0;
      for (std::size_t c = 0; c < 3 && e < moment.nodes.size(); ++c, ++e)
        acc = acc + lsum((*wt)[c], node(moment, e));
      row[k] = acc + row[k];
    }
    tet_h1_shapes_new(*h1t, rule, P, jac);
    while (tet_h1_shapes_next(*h1t, *hj)) {
      negate(hj->grad);
      gram(*wt, hj->grad, g);
      add_pair_block(b, consts.c_ec, g, ni->dof, hj->dof, nullptr);
    }
    tet_ned_shapes_new(*nedt, rule, P - 1, jac);
    while (tet_ned_shapes_next(*nedt, *nj)) {
      gram(*wt, nj->value, g);
      double s = 0.0;
      for (std::size_t c = 0; c < 3; ++c) s = s + lsum((*wc)[c], nj->curl[c]);
      s = s * consts.mulc;
      add_pair_block(b, consts.c_ecm, g, ni->dof, nj->dof, &s);
    }
  }
}

// One worker chunk: workspaces and a kernel context (scratch and load maps) kept from call to
// call.
struct Session {
  CellBlocks blocks;
  CellLoads loads;
  Consts consts;
  KernelContext ctx = kernel_context(consts, zero_loads(1), zero_loads(3));
};

tvx_testing::Register reg("cells", [](py::module_& m) {
  py::class_<Session>(m, "Session")
      .def(py::init<>())
      .def("set_consts",
           [](Session& s, const Rows& ec, const Rows& ecm, double mulc) {
             s.consts = Consts{block_mat_from_rows(ec), block_mat_from_rows(ecm), mulc};
           })
      .def("set_force",
           [](Session& s, std::int32_t group, const std::vector<double>& values,
              std::vector<std::uint64_t> nodes) {
             insert_load(s.ctx.forces, group, const_load(1, values, std::move(nodes)));
           })
      .def("set_moment",
           [](Session& s, std::int32_t group, const std::vector<double>& values,
              std::vector<std::uint64_t> nodes) {
             insert_load(s.ctx.moments, group, const_load(3, values, std::move(nodes)));
           })
      // The cell kernel (condense), its uncondensed form, or its interior rows alone
      // (interior), on the session's workspaces.
      .def(
          "run",
          [](Session& s, int p, const TetCorners& corners, bool condense, std::int32_t fg,
             std::int32_t mg, bool interior) {
            const Cell c = cell_of(p, corners, fg, mg);
            const CellKernel k = interior   ? cell_interior_builder(c.power_tag)
                                 : condense ? cell_kernel(c.power_tag)
                                            : cell_system_builder(c.power_tag);
            k(c, s.blocks, s.loads, s.ctx);
          },
          py::arg("p"), py::arg("corners"), py::arg("condense") = true, py::arg("force_group") = 0,
          py::arg("moment_group") = 0, py::arg("interior") = false)
      .def("system", [](Session& s) { return system_of(s.blocks, s.loads); })
      // The plain reference of the uncondensed system, on workspaces of its own.
      .def(
          "reference",
          [](Session& s, int p, const TetCorners& corners, std::int32_t fg, std::int32_t mg) {
            const Cell c = cell_of(p, corners, fg, mg);
            CellBlocks b;
            CellLoads l;
            with_power(c.power_tag, [&](auto P) {
              reference_system<P>(c, b, l, s.consts, s.ctx.forces, s.ctx.moments);
            });
            return system_of(b, l);
          },
          py::arg("p"), py::arg("corners"), py::arg("force_group") = 0, py::arg("moment_group") = 0)
      // The condensation of the session's system as the kernel of a cell of power p on
      // `corners` does it; a refused interior block fails with the text that names its cause.
      .def("condense",
           [](Session& s, int p, const TetCorners& corners) {
             const Cell c = cell_of(p, corners, 0, 0);
             if (!condense_cell(s.blocks, s.loads))
               fail(interior_refusal_text(c, s.consts, s.ctx.forces, s.ctx.moments));
           })
      // The value refresh of one cell (recovery at powers 4 to 10) with the given dof runs
      // (pairs start, count) read from `solution` and `known`: its (outer_values,
      // inner_values), or, when `values` holds two arrays, the cell's matrices before the
      // call (which a failure leaves as they were).
      .def(
          "recover",
          [](Session& s, int p, const TetCorners& corners,
             const std::vector<std::pair<std::int32_t, std::int32_t>>& runs,
             const std::vector<double>& solution, const std::vector<double>& known, std::int32_t fg,
             std::int32_t mg, std::vector<std::vector<double>> values) {
            Cell c = cell_of(p, corners, fg, mg);
            for (const auto& [start, count] : runs) {
              check_index(c.dof_runs.len, DofRuns::capacity);
              c.dof_runs.items[c.dof_runs.len++] = {start, count};
            }
            if (values.size() == 2) {
              c.outer_values = Dym(values[0].size(), 1);
              c.outer_values.data = values[0];
              c.inner_values = Dym(values[1].size(), 1);
              c.inner_values.data = values[1];
            }
            try {
              const bool recovered = with_power(c.power_tag, [&](auto P) {
                return CellKernels<P>::recover(c, solution, known, s.ctx);
              });
              if (!recovered) fail(interior_refusal_text(c, s.consts, s.ctx.forces, s.ctx.moments));
            } catch (const Failure&) {
              if (values.size() == 2 &&
                  (c.outer_values.data != values[0] || c.inner_values.data != values[1]))
                throw std::logic_error("a failing recovery changed the cell's values");
              throw;
            }
            return py::make_tuple(to_arr(c.outer_values), to_arr(c.inner_values));
          },
          py::arg("p"), py::arg("corners"), py::arg("runs"), py::arg("solution"),
          py::arg("known") = std::vector<double>{0.0}, py::arg("force_group") = 0,
          py::arg("moment_group") = 0, py::arg("values") = std::vector<std::vector<double>>{});

  // (tiled, one lane_dot_scalar per entry) of the rows of x against the rows of y.
  m.def("lane_gram", [](const Arr& x, const Arr& y) {
    if (x.ndim() != 2 || y.ndim() != 2 || x.shape(1) != y.shape(1))
      throw std::invalid_argument("need two 2-d arrays of equal row length");
    const std::size_t nx = x.shape(0), ny = y.shape(0), n = x.shape(1);
    std::vector<const double*> xs(nx), ys(ny);
    for (std::size_t r = 0; r < nx; ++r) xs[r] = x.data() + r * n;
    for (std::size_t c = 0; c < ny; ++c) ys[c] = y.data() + c * n;
    Arr tiled({nx, ny}), plain({nx, ny});
    lane_gram(xs.data(), nx, ys.data(), ny, n, tiled.mutable_data(), ny);
    lane_gram_scalar(xs.data(), nx, ys.data(), ny, n, plain.mutable_data(), ny);
    return py::make_tuple(tiled, plain);
  });

  // Local indices of the power's functions in stream order: (H1, Nedelec).
  m.def("dofs", [](int p) {
    return tvx_testing::dispatch_power(p, [](auto pc) {
      constexpr int P = decltype(pc)::value;
      auto b = std::make_unique<PowerBasis<P>>();
      power_basis_build(*b);
      return py::make_tuple(b->h1_dof, b->ned_dof, b->h1_inner, b->ned_inner);
    });
  });

  // A model's global system after assembly: the free-dof matrix as a dense array and the rhs;
  // the residual of its stored solution; a constant force group of its own.
  m.def("set_solver", [](Nexus& nx) { nexus_set_solver(nx); });
  m.def("assemble", [](Nexus& nx) { nexus_assemble(nx); });
  m.def("solve", [](Nexus& nx, double tol, const std::string& solver) {
    return solve(nx.matrix, nx.rhs, nx.solution, tol, solver).iterations;
  });
  m.def("residual", [](Nexus& nx) {
    std::vector<double> ax(nx.rhs.size());
    spr_mul_vec(nx.matrix, nx.solution, ax);
    double r2 = 0.0, b2 = 0.0;
    for (std::size_t i = 0; i < ax.size(); ++i) {
      r2 += (nx.rhs[i] - ax[i]) * (nx.rhs[i] - ax[i]);
      b2 += nx.rhs[i] * nx.rhs[i];
    }
    return py::make_tuple(std::sqrt(r2), std::sqrt(b2));
  });
  m.def("dense", [](Nexus& nx) {
    const Spr& a = nx.matrix;
    Arr d({a.nrows, a.nrows});
    double* out = d.mutable_data();
    std::fill(out, out + a.nrows * a.nrows, 0.0);
    for (std::size_t i = 0; i < a.nrows; ++i)
      for (std::size_t k = a.first_run(i); k < a.first_run(i + 1); ++k)
        for (std::uint32_t t = 0; t < a.runs[k + 1].pos - a.runs[k].pos; ++t)
          out[i * a.nrows + a.runs[k].col + t] = a.values[a.runs[k].pos + t];
    return d;
  });
  m.def("system_values", [](Nexus& nx) {
    return py::make_tuple(std::vector<double>(nx.matrix.values.begin(), nx.matrix.values.end()),
                          nx.rhs);
  });
  m.def("set_const_force", [](Nexus& nx, std::int32_t group, const std::vector<double>& f) {
    insert_load(nx.forces, group, const_load(1, f, {3, 4, 5}));
    for (Cell& c : nx.cells) c.force_group = group;
  });
});

}  // namespace

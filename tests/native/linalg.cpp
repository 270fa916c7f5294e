// Test access to the dense routines, lane rules, vector kernels, sparse pattern, scatter and
// solvers, with plain row-by-row references of the dense routines written straight from their
// rules.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "algebra/assembly.hpp"
#include "algebra/dym.hpp"
#include "algebra/lane.hpp"
#include "algebra/pattern.hpp"
#include "algebra/spr.hpp"
#include "algebra/vec.hpp"
#include "api/eqn.hpp"
#include "arrays.hpp"
#include "base/power.hpp"
#include "core/failure.hpp"
#include "parallel/pool.hpp"
#include "registry.hpp"

namespace {

using tvx::Dym;
using tvx_testing::Arr;
using tvx_testing::to_arr;
using tvx_testing::to_dym;

// Copies size() doubles from data() in memory order, whatever the array's shape.
std::vector<double> vec_of(const Arr& a) {
  return std::vector<double>(a.data(), a.data() + a.size());
}

// The lane update and the lane scale-add of algebra/lane.hpp one element at a time: the reference
// the vector forms are tested against.
void lane_update_scalar(double* y, double a, const double* x, std::size_t s) {
  // fused is s rounded down to even. With s = 5, elements 0..3 get an fma (one rounding) and
  // element 4 a separate multiply and add (two roundings), so the reference keeps that split.
  const std::size_t fused = s & ~std::size_t{1};
  for (std::size_t k = 0; k < fused; ++k) y[k] = std::fma(a, x[k], y[k]);
  if (s & 1) y[s - 1] = y[s - 1] + a * x[s - 1];
}

void lane_scale_add_scalar(double* y, double a, const double* x, std::size_t s) {
  const std::size_t fused = s & ~std::size_t{1};
  // Here y itself is scaled, y = a*y + x, with the same even/odd split as the update above.
  for (std::size_t k = 0; k < fused; ++k) y[k] = std::fma(a, y[k], x[k]);
  if (s & 1) y[s - 1] = a * y[s - 1] + x[s - 1];
}

// y[i] = y[i] * x[i], cut and run on the pool as the vector kernels of algebra/vec.hpp are
// (x at least as long as y, the index failure otherwise).
void mul_assign(std::span<double> y, std::span<const double> x) {
  // The chunks come from y's length. The check on index y.size()-1 runs before any pool work, so a
  // shorter x fails with nothing written. An empty y skips the check.
  const tvx::par::Chunks ch = tvx::par::chunks(y.size());
  if (y.size() > 0) tvx::check_index(y.size() - 1, x.size());
  tvx::par::for_each(ch.count(), [&](std::size_t c) {
    for (std::size_t i = ch.begin(c); i < ch.end(c); ++i) y[i] = y[i] * x[i];
  });
}

// Plain references, one entry and one term at a time, from the rules in algebra/dym.hpp.
namespace ref {

void sub_prod(Dym& c, const Dym& a, const Dym& b) {
  const std::size_t m = c.nrow, q = c.ncol, k = a.ncol;
  // With a single column in b, each row of c takes one dot product over k entries. c stores q
  // columns, so entry i sits at data[i*q].
  if (b.ncol == 1) {
    for (std::size_t i = 0; i < m; ++i)
      c.data[i * q] = c.data[i * q] - tvx::lane_dot_scalar(a.row(i), b.data.data(), k);
    return;
  }
  // Otherwise row i of c loses a(i,j) times row j of b, one row update per j in increasing order,
  // which fixes the rounding order.
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < k; ++j)
      lane_update_scalar(c.row(i), -a(i, j), b.data.data() + j * b.ncol, q);
}

// Works in place on the lower triangle, row by row, leaving the upper triangle untouched. Example
// [[4,2],[2,5]]: a(0,0)=2, then a(1,0)=2/2=1, then a(1,1)=sqrt(5-1)=2.
void cholesky(Dym& a) {
  const std::size_t n = a.nrow;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const double e = a(i, j) - tvx::lane_dot_scalar(a.row(i), a.row(j), j);
      a(i, j) = e / a(j, j);
    }
    a(i, i) = std::sqrt(a(i, i) - tvx::lane_dot_scalar(a.row(i), a.row(i), i));
  }
}

// Solves L L^T x = b for a single column. First comes forward substitution by dot products. Then
// back substitution finishes x[k] and subtracts x[k] times row k of L from x[0..k-1].
void cholesky_solve(const Dym& l, Dym& b) {
  const std::size_t n = l.nrow;
  double* x = b.data.data();
  for (std::size_t i = 0; i < n; ++i) {
    const double e = x[i] - tvx::lane_dot_scalar(l.row(i), x, i);
    x[i] = e / l(i, i);
  }
  // k is unsigned, so the loop stops at 1 and x[0] is finished after it.
  for (std::size_t k = n - 1; k >= 1; --k) {
    x[k] = x[k] / l(k, k);
    lane_update_scalar(x, -x[k], l.row(k), k);
  }
  x[0] = x[0] / l(0, 0);
}

// The same solve for every column of b, done as whole-row updates. Each pivot is applied as a
// multiply by 1/l(i,i) rather than a division.
void cholesky_solve_rows(const Dym& l, Dym& b) {
  const std::size_t n = l.nrow, q = b.ncol;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j) lane_update_scalar(b.row(i), -l(i, j), b.row(j), q);
    const double s = 1.0 / l(i, i);
    for (std::size_t c = 0; c < q; ++c) b(i, c) = b(i, c) * s;
  }
  for (std::size_t k = n - 1; k >= 1; --k) {
    const double s = 1.0 / l(k, k);
    for (std::size_t c = 0; c < q; ++c) b(k, c) = b(k, c) * s;
    for (std::size_t j = 0; j < k; ++j) lane_update_scalar(b.row(j), -l(k, j), b.row(k), q);
  }
  const double s = 1.0 / l(0, 0);
  for (std::size_t c = 0; c < q; ++c) b(0, c) = b(0, c) * s;
}

}  // namespace ref

// Length of the arrays of gram3: a fixed odd length, 3 mod 4, so the tiled sums end in both a
// partial quad and a lone last element.
constexpr std::size_t kGram3Len = 247;

// out[a][b] = lane_dot(P[a], Q[b]) over kGram3Len entries, a, b = 0, 1, 2, from 3 x 3 tiles of
// 4-wide accumulators finished by the lane sums of algebra/lane.hpp.
void gram3(double (&out)[3][3], const std::array<const double*, 3>& p,
           const std::array<const double*, 3>& q) {
  using tvx::fmadd;
  using tvx::Vec4;
  // The loop steps by 4 up to n4, so n4 counts the entries read as whole 4-wide loads. The rest is
  // left to LaneSum::finish.
  constexpr std::size_t n4 = tvx::lane_quads(kGram3Len);
  Vec4 acc[3][3];
  for (auto& r : acc)
    for (auto& v : r) v = Vec4::zero();
  // Each step loads the three q rows once and reuses them for all three p rows: nine fmadds for
  // six loads.
  for (std::size_t k = 0; k < n4; k += 4) {
    const Vec4 y0 = Vec4::load(q[0] + k), y1 = Vec4::load(q[1] + k), y2 = Vec4::load(q[2] + k);
    for (std::size_t a = 0; a < 3; ++a) {
      const Vec4 x = Vec4::load(p[a] + k);
      acc[a][0] = fmadd(x, y0, acc[a][0]);
      acc[a][1] = fmadd(x, y1, acc[a][1]);
      acc[a][2] = fmadd(x, y2, acc[a][2]);
    }
  }
  for (std::size_t a = 0; a < 3; ++a)
    for (std::size_t b = 0; b < 3; ++b) {
      // Folds the 4-wide accumulator. finish adds the entries from n4 up to kGram3Len, read from
      // the same row pointers.
      tvx::LaneSum s(acc[a][b]);
      s.finish(p[a], q[b], n4, kGram3Len);
      out[a][b] = s.total();
    }
}

// Each (start, count) pair becomes one DofRange, in order.
std::vector<tvx::DofRange> runs_from(const std::vector<std::pair<int, int>>& v) {
  std::vector<tvx::DofRange> r;
  for (auto [s, c] : v) r.push_back({s, c});
  return r;
}

// A model's global system driven from Python: cells given as lists of (start, count).
struct System {
  // Kept after set_solver so that assemble hands the assembly loop the same runs the pattern was
  // built from.
  std::vector<std::vector<tvx::DofRange>> cells;
  tvx::Spr matrix;
  std::vector<double> rhs, solution, known;
};

// The ranges are built before tvx::set_solver sizes matrix, rhs and solution. The lambda refers to
// the local cells, so the move into s must come after the call.
void set_solver(System& s, std::int32_t n, const std::vector<std::vector<std::pair<int, int>>>& c) {
  std::vector<std::vector<tvx::DofRange>> cells;
  for (const auto& v : c) cells.push_back(runs_from(v));
  tvx::set_solver(
      n, cells.size(), [&](std::size_t i) { return std::span<const tvx::DofRange>(cells[i]); },
      s.matrix, s.rhs, s.solution);
  s.cells = std::move(cells);
}

// Assembles every cell with the given blocks (one (A, f) per cell) through the assembly loop.
void assemble(System& s, const std::vector<std::pair<Arr, Arr>>& systems) {
  // One (A, f) per cell makes blocks[i] valid for every cell index the loop passes.
  if (systems.size() != s.cells.size()) throw std::invalid_argument("one system per cell");
  std::vector<std::pair<Dym, Dym>> blocks;
  for (const auto& [a, f] : systems) blocks.emplace_back(to_dym(a), to_dym(f));
  // Every Python conversion is done above. The loop below touches only C++ data, so it runs
  // without the GIL.
  py::gil_scoped_release release;
  tvx::assemble_cells(
      s.cells.size(), [&](std::size_t i) { return std::span<const tvx::DofRange>(s.cells[i]); },
      [] { return 0; },
      [&](int&, std::size_t i, tvx::CellBlocks& b, tvx::CellLoads& l) {
        b.outer_outer = blocks[i].first;
        l.outer_load = blocks[i].second;
        return true;
      },
      s.known, s.matrix, s.rhs);
}

// Zero-fills, then expands the runs: run k starts at column col and owns values[pos ..
// runs[k+1].pos). For example, col = 3, pos = 10 and next pos = 12 put values[10] and values[11]
// at columns 3 and 4.
Arr dense(const System& s) {
  const tvx::Spr& m = s.matrix;
  Arr out({m.nrows, m.ncols});
  double* d = out.mutable_data();
  std::fill(d, d + m.nrows * m.ncols, 0.0);
  for (std::size_t i = 0; i < m.nrows; ++i)
    for (std::size_t k = m.first_run(i); k < m.first_run(i + 1); ++k)
      for (std::uint32_t p = m.runs[k].pos; p < m.runs[k + 1].pos; ++p)
        d[i * m.ncols + m.runs[k].col + (p - m.runs[k].pos)] = m.values[p];
  return out;
}

tvx_testing::Register reg_lane("lane", [](py::module_& m) {
  m.def("dot", [](const std::vector<double>& x, const std::vector<double>& y) {
    // Reads y for x.size() entries.
    return tvx::lane_dot(x.data(), y.data(), x.size());
  });
  m.def("dot_scalar", [](const std::vector<double>& x, const std::vector<double>& y) {
    return tvx::lane_dot_scalar(x.data(), y.data(), x.size());
  });
  // y is taken by value, so the caller's list is unchanged and the updated copy is returned.
  m.def("update", [](std::vector<double> y, double a, const std::vector<double>& x) {
    tvx::lane_update(y.data(), a, x.data(), y.size());
    return y;
  });
  m.def("update_scalar", [](std::vector<double> y, double a, const std::vector<double>& x) {
    lane_update_scalar(y.data(), a, x.data(), y.size());
    return y;
  });
  m.def("madd",
        [](std::vector<double> y, const std::vector<double>& a, const std::vector<double>& x) {
          tvx::lane_madd(y.data(), a.data(), x.data(), y.size());
          return y;
        });
  m.def("scale_add", [](std::vector<double> y, double a, const std::vector<double>& x) {
    tvx::lane_scale_add(y.data(), a, x.data(), y.size());
    return y;
  });
  m.def("scale_add_scalar", [](std::vector<double> y, double a, const std::vector<double>& x) {
    lane_scale_add_scalar(y.data(), a, x.data(), y.size());
    return y;
  });
});

tvx_testing::Register reg_dym("dym", [](py::module_& m) {
  m.def("cholesky", [](const Arr& a) {
    Dym d = to_dym(a);
    tvx::cholesky(d);
    return to_arr(d);
  });
  m.def("cholesky_solve", [](const Arr& l, const Arr& b) {
    Dym d = to_dym(l), x = to_dym(b);
    tvx::cholesky_solve(d, x);
    return to_arr(x);
  });
  m.def("cholesky_solve_rows", [](const Arr& l, const Arr& b) {
    Dym d = to_dym(l), x = to_dym(b);
    tvx::cholesky_solve_rows(d, x);
    return to_arr(x);
  });
  m.def("sub_prod", [](const Arr& c, const Arr& a, const Arr& b) {
    Dym dc = to_dym(c), da = to_dym(a), db = to_dym(b);
    tvx::sub_prod(dc, da, db);
    return to_arr(dc);
  });
  // Shapes given apart from the storage, to reach the storage checks.
  m.def("cholesky_solve_raw",
        [](std::uint64_t n, std::uint64_t ncol, std::vector<double> l, std::vector<double> b) {
          Dym d;
          d.nrow = n;
          d.ncol = ncol;
          d.data = std::move(l);
          Dym x;
          x.nrow = b.size();
          x.ncol = 1;
          x.data = std::move(b);
          tvx::cholesky_solve(d, x);
          return x.data;
        });
  m.def("gram3", [](const Arr& p, const Arr& q) {
    if (p.ndim() != 2 || p.shape(0) != 3 || p.shape(1) != kGram3Len || q.ndim() != 2 ||
        q.shape(0) != 3 || q.shape(1) != kGram3Len)
      throw std::invalid_argument("need two 3 x 247 arrays");
    double out[3][3];
    const double* pp = p.data();
    const double* qp = q.data();
    // Row a starts at a*kGram3Len, which matches a row-major 3 x 247 buffer.
    gram3(out, {pp, pp + kGram3Len, pp + 2 * kGram3Len}, {qp, qp + kGram3Len, qp + 2 * kGram3Len});
    Arr r({3, 3});
    // Copies the nine doubles in out[a][b] order, which is the row-major order of r.
    std::memcpy(r.mutable_data(), out, sizeof out);
    return r;
  });
  m.def("ref_cholesky", [](const Arr& a) {
    Dym d = to_dym(a);
    ref::cholesky(d);
    return to_arr(d);
  });
  m.def("ref_cholesky_solve", [](const Arr& l, const Arr& b) {
    Dym d = to_dym(l), x = to_dym(b);
    ref::cholesky_solve(d, x);
    return to_arr(x);
  });
  m.def("ref_cholesky_solve_rows", [](const Arr& l, const Arr& b) {
    Dym d = to_dym(l), x = to_dym(b);
    ref::cholesky_solve_rows(d, x);
    return to_arr(x);
  });
  m.def("ref_sub_prod", [](const Arr& c, const Arr& a, const Arr& b) {
    Dym dc = to_dym(c), da = to_dym(a), db = to_dym(b);
    ref::sub_prod(dc, da, db);
    return to_arr(dc);
  });
});

tvx_testing::Register reg_vec("vec", [](py::module_& m) {
  m.def("norm_sq", [](const Arr& x) { return tvx::norm_sq(vec_of(x)); });
  m.def("dot", [](const Arr& x, const Arr& y) { return tvx::dot(vec_of(x), vec_of(y)); });
  // Each wrapped routine works on a copy of y, which is returned; x is passed read-only.
  auto updater = [&m](const char* name,
                      void (*f)(std::span<double>, double, std::span<const double>)) {
    m.def(name, [f](const Arr& y, double a, const Arr& x) {
      std::vector<double> v = vec_of(y);
      f(v, a, vec_of(x));
      return v;
    });
  };
  updater("add_scaled", &tvx::add_scaled);
  updater("sub_scaled", &tvx::sub_scaled);
  updater("scale_add", &tvx::scale_add);
  auto binary = [&m](const char* name, void (*f)(std::span<double>, std::span<const double>)) {
    m.def(name, [f](const Arr& y, const Arr& x) {
      std::vector<double> v = vec_of(y);
      f(v, vec_of(x));
      return v;
    });
  };
  binary("copy_from", &tvx::copy_from);
  binary("sub_assign", &tvx::sub_assign);
  binary("mul_assign", &mul_assign);
  m.def("mul_into", [](const Arr& x, const Arr& y) {
    // z takes x's length; y goes in as given.
    std::vector<double> z(x.size());
    tvx::mul_into(z, vec_of(x), vec_of(y));
    return z;
  });
});

tvx_testing::Register reg_sys("system", [](py::module_& m) {
  py::class_<System>(m, "System")
      .def(py::init<>())
      .def("set_solver", &set_solver)
      .def("assemble", &assemble)
      .def("scatter",
           [](System& s, const std::vector<std::pair<int, int>>& runs, const Arr& a, const Arr& f) {
             // Scatters a single cell's block straight into matrix and rhs, with known, outside
             // the assembly loop.
             tvx::scatter_cell(runs_from(runs), to_dym(a), to_dym(f), s.known, s.matrix, s.rhs);
           })
      .def("dense", &dense)
      .def("solve",
           [](System& s, double tol, const std::string& name) {
             py::gil_scoped_release release;
             // Only the iteration count is returned; the result is left in s.solution.
             return tvx::solve(s.matrix, s.rhs, s.solution, tol, name).iterations;
           })
      .def("mul",
           [](const System& s, const Arr& x) {
             std::vector<double> y(s.matrix.nrows);
             tvx::spr_mul_vec(s.matrix, vec_of(x), y);
             return y;
           })
      .def("inv_diag",
           [](const System& s) {
             std::vector<double> d(s.matrix.nrows);
             tvx::inv_diag(s.matrix, d);
             return d;
           })
      .def_readwrite("rhs", &System::rhs)
      .def_readwrite("solution", &System::solution)
      .def_readwrite("known", &System::known)
      .def_property_readonly("row_ptr", [](const System& s) { return s.matrix.row_ptr; })
      .def_property_readonly("runs",
                             [](const System& s) {
                               std::vector<std::pair<std::uint32_t, std::uint32_t>> r;
                               // Every stored run as (col, pos), including the last entry that
                               // closes the final row.
                               for (const tvx::Run& x : s.matrix.runs) r.emplace_back(x.col, x.pos);
                               return r;
                             })
      .def_property_readonly("values",
                             [](const System& s) {
                               return std::vector<double>(s.matrix.values.begin(),
                                                          s.matrix.values.end());
                             })
      .def_property_readonly("nrows", [](const System& s) { return s.matrix.nrows; })
      .def_property_readonly("ncols", [](const System& s) { return s.matrix.ncols; });
  // The power of a tag through the one dispatch (base/power.hpp).
  m.def("power_entry",
        [](std::size_t tag) { return tvx::with_power(tag, [](auto P) { return int{P}; }); });
});

}  // namespace

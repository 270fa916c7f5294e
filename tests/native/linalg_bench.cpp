// Timing helpers for bench/bench_linalg.py: each returns the best wall time in seconds of a few
// repetitions, measured around the native call only.
#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "algebra/assembly.hpp"
#include "algebra/dym.hpp"
#include "algebra/pattern.hpp"
#include "algebra/spr.hpp"
#include "algebra/vec.hpp"
#include "api/eqn.hpp"
#include "parallel/pool.hpp"
#include "registry.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Runs f reps times and keeps the shortest steady-clock interval in seconds. With reps of zero or
// less no interval is measured, so the 1e300 start value comes back unchanged.
template <class F>
double best_of(int reps, F&& f) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// Fills an r by c matrix with uniform values in [-1, 1) drawn from the caller's generator. Each
// call advances that generator, so successive calls on one generator give different matrices.
tvx::Dym random_dym(std::size_t r, std::size_t c, std::mt19937_64& g) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  tvx::Dym m(r, c);
  for (double& v : m.data) v = u(g);
  return m;
}

tvx::Dym random_spd(std::size_t n, std::mt19937_64& g) {
  tvx::Dym m = random_dym(n, n, g);
  tvx::Dym a(n, n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j <= i; ++j) {
      double s = 0.0;
      for (std::size_t k = 0; k < n; ++k) s += m(i, k) * m(j, k);
      // Dividing by n averages the n products of values in [-1, 1), so the off-identity part does
      // not grow with n.
      a(i, j) = a(j, i) = s / static_cast<double>(n) + (i == j ? 1.0 : 0.0);
    }
  return a;
}

// The fixed seed makes every call factor the same matrix. cholesky overwrites its argument, so
// each repetition first restores w from a. The copy stays outside the timed lambda, and best_of(1,
// ...) measures the factorisation alone.
double time_cholesky(std::size_t n, int reps) {
  std::mt19937_64 g(1);
  const tvx::Dym a = random_spd(n, g);
  tvx::Dym w;
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    w = a;
    best = std::min(best, best_of(1, [&] { tvx::cholesky(w); }));
  }
  return best;
}

// l is factored once, outside any timing. The solve overwrites its right-hand side, so each
// repetition refreshes the n by q block w from b before timing only the solve.
double time_solve_rows(std::size_t n, std::size_t q, int reps) {
  std::mt19937_64 g(2);
  tvx::Dym l = random_spd(n, g);
  tvx::cholesky(l);
  const tvx::Dym b = random_dym(n, q, g);
  tvx::Dym w;
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    w = b;
    best = std::min(best, best_of(1, [&] { tvx::cholesky_solve_rows(l, w); }));
  }
  return best;
}

// Seed 3 fixes c (m by q), a (m by k) and b (k by q), the shapes of a product of a and b taken
// into c. The same c is passed to every repetition.
double time_sub_prod(std::size_t m, std::size_t k, std::size_t q, int reps) {
  std::mt19937_64 g(3);
  tvx::Dym c = random_dym(m, q, g);
  const tvx::Dym a = random_dym(m, k, g), b = random_dym(k, q, g);
  return best_of(reps, [&] { tvx::sub_prod(c, a, b); });
}

// Parallel copy of n doubles, chunked like the vector kernels: seconds per copy.
double time_stream_copy(std::size_t n, int reps) {
  std::vector<double> a(n, 1.0), b(n, 0.0);
  // Chunk c covers [begin(c), end(c)), so the parallel tasks write disjoint slices of b.
  const tvx::par::Chunks ch = tvx::par::chunks(n);
  auto copy = [&] {
    tvx::par::for_each(ch.count(), [&](std::size_t c) {
      std::copy(a.data() + ch.begin(c), a.data() + ch.end(c), b.data() + ch.begin(c));
    });
  };
  // The untimed first copy touches every page of a, b and the pool's threads, so that one-off
  // first-touch cost stays out of the best time.
  copy();
  return best_of(reps, copy);
}

// A system from cells given as flat (start, count) arrays with offsets.
struct BenchSystem {
  // One run list per cell; each run is a (start, count) DofRange.
  std::vector<std::vector<tvx::DofRange>> cells;
  tvx::Spr matrix;
  // known is set by make_system; matrix, rhs and solution are handed to set_solver in
  // time_pattern, and the other timers read matrix as that call leaves it.
  std::vector<double> rhs, solution, known;
  double pattern_seconds = 0.0;

  // A view into cells[i], valid only while cells is not resized.
  std::span<const tvx::DofRange> runs(std::size_t i) const { return cells[i]; }
};

// Cell c takes pairs offsets[c] to offsets[c+1] - 1, and pair k is read from flat[2k] and
// flat[2k+1]. An offsets array of m + 1 entries gives m cells. For example, offsets {0, 2, 3} with
// flat {0, 3, 5, 2, 9, 1} give cell 0 the runs (0, 3) and (5, 2), and cell 1 the run (9, 1).
// py::init takes ownership of the returned raw pointer.
BenchSystem* make_system(const std::vector<std::int32_t>& flat,
                         const std::vector<std::size_t>& offsets, std::size_t known_len) {
  auto* s = new BenchSystem;
  for (std::size_t c = 0; c + 1 < offsets.size(); ++c) {
    std::vector<tvx::DofRange> r;
    for (std::size_t k = offsets[c]; k < offsets[c + 1]; ++k)
      r.push_back({flat[2 * k], flat[2 * k + 1]});
    s->cells.push_back(std::move(r));
  }
  s->known.assign(known_len, 0.5);
  return s;
}

// Each repetition rebuilds the system for n unknowns over every cell, so the best time covers the
// whole set_solver call.
double time_pattern(BenchSystem& s, std::int32_t n, int reps) {
  return best_of(reps, [&] {
    tvx::set_solver(
        n, s.cells.size(), [&](std::size_t i) { return s.runs(i); }, s.matrix, s.rhs, s.solution);
  });
}

// Scatter only: every cell adds the same prepared block of its size (the fill copies nothing
// once the chunk's blocks have the size).
double time_scatter(BenchSystem& s, int reps) {
  return best_of(reps, [&] {
    tvx::assemble_cells(
        s.cells.size(), [&](std::size_t i) { return s.runs(i); }, [] { return 0; },
        [&](int&, std::size_t i, tvx::CellBlocks& b, tvx::CellLoads& l) {
          // c is the cell's total dof count. For example, runs (0, 3) and (5, 2) give c = 5 and a
          // 5 by 5 block.
          std::uint64_t c = 0;
          for (const tvx::DofRange& r : s.cells[i]) c += static_cast<std::uint64_t>(r.count);
          // Only the row count is compared. A block of the right size from an earlier cell on this
          // chunk is reused as is, so the timed work is the scatter. Otherwise the block is
          // refilled with 1 on the diagonal and -1e-3 elsewhere, and the load becomes a c by 1
          // column of ones.
          if (b.outer_outer.nrow != c) {
            b.outer_outer.reset(c, c);
            for (std::uint64_t j = 0; j < c; ++j) {
              for (std::uint64_t k = 0; k < c; ++k) b.outer_outer(j, k) = -1e-3;
              b.outer_outer(j, j) = 1.0;
            }
            l.outer_load.reset(c, 1);
            for (double& v : l.outer_load.data) v = 1.0;
          }
          // Returning true for every cell means every cell is scattered.
          return true;
        },
        s.known, s.matrix, s.rhs);
  });
}

double time_mul(BenchSystem& s, int reps) {
  // x is all ones, and the first product runs untimed, to warm caches and the pool.
  std::vector<double> x(s.matrix.nrows, 1.0), y(s.matrix.nrows);
  tvx::spr_mul_vec(s.matrix, x, y);
  return best_of(reps, [&] { tvx::spr_mul_vec(s.matrix, x, y); });
}

// One iteration of "cg" in its vector operations: product, dot, two scaled updates, norm,
// scale_add.
double time_cg_iteration(BenchSystem& s, int reps) {
  // Fixed 1e-3 factors replace cg's step ratios because only the cost of the six operations is
  // timed. x, r and p carry over from one repetition to the next.
  const std::size_t n = s.matrix.nrows;
  std::vector<double> x(n, 0.0), r(n, 1.0), p(n, 1.0), q(n);
  return best_of(reps, [&] {
    tvx::spr_mul_vec(s.matrix, p, q);
    const double a = 1e-3 / tvx::dot(p, q);
    tvx::add_scaled(x, a, p);
    tvx::sub_scaled(r, a, q);
    const double f = tvx::norm_sq(r);
    tvx::scale_add(p, 1e-3 * f, r);
  });
}

// Adds the "linalg_bench" submodule. BenchSystem is built from Python through make_system, and
// nnz, nruns and nrows read the current state of matrix.
tvx_testing::Register reg("linalg_bench", [](py::module_& m) {
  m.def("time_cholesky", &time_cholesky);
  m.def("time_solve_rows", &time_solve_rows);
  m.def("time_sub_prod", &time_sub_prod);
  m.def("time_stream_copy", &time_stream_copy);
  py::class_<BenchSystem>(m, "BenchSystem")
      .def(py::init(&make_system))
      .def("time_pattern", &time_pattern)
      .def("time_scatter", &time_scatter)
      .def("time_mul", &time_mul)
      .def("time_cg_iteration", &time_cg_iteration)
      .def_property_readonly("nnz", [](const BenchSystem& s) { return s.matrix.nnz(); })
      .def_property_readonly("nruns", [](const BenchSystem& s) { return s.matrix.runs.size(); })
      .def_property_readonly("nrows", [](const BenchSystem& s) { return s.matrix.nrows; });
});

}  // namespace

#include "api/eqn.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "algebra/assembly.hpp"
#include "algebra/vec.hpp"
#include "api/nexus.hpp"
#include "base/power.hpp"
#include "core/alloc.hpp"
#include "core/failure.hpp"
#include "core/hash.hpp"
#include "elems/cell_kernels.hpp"
#include "elems/cell_map.hpp"
#include "elems/interior_refusal.hpp"
#include "elems/kernel_context.hpp"
#include "parallel/pool.hpp"

namespace tvx {

void set_solver(std::int32_t free_count, std::size_t cell_count, CellRuns runs_of, Spr& matrix,
                std::vector<double>& rhs, std::vector<double>& solution) {
  if (free_count < 0) fail("negative free dof count!");
  const std::uint64_t n = static_cast<std::uint64_t>(free_count);
  Spr built = build_pattern(n, cell_count, runs_of);
  std::vector<double> zeros;
  resize_for(zeros, n, "the global right-hand side");
  reserve_for(solution, n, "the global solution");
  matrix = std::move(built);
  rhs = std::move(zeros);
  solution.resize(n, 0.0);
}

namespace {

// A vector of n zeros for one solve.
std::vector<double> work_vector(std::size_t n) {
  std::vector<double> v;
  resize_for(v, n, "the solver's work vectors");
  return v;
}

// A copy of the starting guess x, which a failing call puts back.
std::vector<double> start_copy(std::span<const double> x) {
  return allocating(x.size(), sizeof(double), "the solver's copy of the starting guess",
                    [&] { return std::vector<double>(x.begin(), x.end()); });
}

// One solve: the system, the vectors shared by all three methods and the stopping rules.
class Krylov {
 public:
  Krylov(const Spr& a, std::span<const double> b, std::vector<double>& x, double tol)
      : a_(a), b_(b), x_(x), n_(b.size()), tol2_(tol * tol),
        period_(static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(n_))))),
        r_(work_vector(n_)), start_(start_copy(x)) {}

  // Runs one method (`run` calls cg(), cr() or pcg()). Whatever stops it with a failure once it
  // has begun (a breakdown, an allocation of its work vectors or of the pool's sums, a failure of
  // the pool) first puts the starting guess back into `solution`: a failed call leaves it as it
  // was on every path.
  template <class Method>
  SolveOutcome guarded(Method run) {
    try {
      return run();
    } catch (...) {
      x_.swap(start_);
      throw;
    }
  }

  SolveOutcome cg() { return cg_family(false); }
  SolveOutcome cr();
  SolveOutcome pcg() { return cg_family(true); }

 private:
  SolveOutcome cg_family(bool precondition);

  // r = b - A x, with `scratch` taking A x.
  void explicit_residual(std::vector<double>& scratch) {
    spr_mul_vec(a_, x_, scratch);
    copy_from(r_, b_);
    sub_assign(r_, scratch);
  }

  // The top-of-loop test, made once the recurrence's estimate is below the tolerance: the
  // explicit residual meets it (tol2 > r.r, strictly).
  bool explicit_residual_met(std::vector<double>& scratch) {
    explicit_residual(scratch);
    return tol2_ > norm_sq(r_);
  }

  // After a step at iteration i: the recurrence r = r - a v, or the explicit residual every
  // period_ iterations.
  void next_residual(std::size_t i, double a, std::span<const double> v,
                     std::vector<double>& scratch) {
    if (i % period_ != 0)
      sub_scaled(r_, a, v);
    else
      explicit_residual(scratch);
  }

  // The step x = x + alpha p, alpha = num / den, then the next residual along v. Returns false,
  // having changed nothing, at a breakdown: den zero or not finite, or alpha not finite.
  bool step(std::size_t i, double num, double den, std::span<const double> p,
            std::span<const double> v, std::vector<double>& scratch) {
    if (bad_denominator(den)) return false;
    const double alpha = num / den;
    if (!std::isfinite(alpha)) return false;
    add_scaled(x_, alpha, p);
    next_residual(i, alpha, v, scratch);
    return true;
  }

  // The call ends at the top-of-loop test: the explicit residual met the tolerance.
  static SolveOutcome met(std::size_t i) { return {i, true, 0.0}; }

  // What a call that ends without the top-of-loop test having passed (after n iterations, or at
  // a breakdown) reached, from the explicit residual r.r of its last iterate: the tolerance is
  // met by the same strict test tol2 > r.r, or by a residual of exactly zero, which no further
  // call could improve (so tol = 0 warns unless the solution is exact).
  SolveOutcome outcome(std::size_t i, double rr) const {
    if (tol2_ > rr || rr == 0.0) return met(i);
    return {i, false, std::sqrt(rr)};
  }

  SolveOutcome finish(std::size_t i, std::vector<double>& scratch) {
    explicit_residual(scratch);
    return outcome(i, norm_sq(r_));
  }

  // Ends the call at a breakdown: without a failure when the explicit residual satisfies
  // r.r <= tol2 or is exactly zero (so a NaN tol, like tol = 0, accepts an exact solution), and
  // `solution` keeps the last iterate; else the call fails with "solver breakdown!" and
  // `guarded` puts the starting guess back: the breakdown leaves no diverged iterate as the
  // next guess.
  SolveOutcome breakdown(std::size_t i, std::vector<double>& scratch) {
    explicit_residual(scratch);
    const double rr = norm_sq(r_);
    if (rr <= tol2_ || rr == 0.0) return outcome(i, rr);
    fail("solver breakdown!");
  }

  static bool bad_denominator(double d) { return d == 0.0 || !std::isfinite(d); }

  const Spr& a_;
  std::span<const double> b_;
  std::vector<double>& x_;
  std::size_t n_;
  double tol2_;
  std::size_t period_;
  std::vector<double> r_;
  std::vector<double> start_;
};

// Conjugate gradients, preconditioned by the inverse diagonal when `precondition`: z = D^-1 r,
// formed in s. Without it z is r itself: no multiply, and r.z is r.r (the same lane sums).
SolveOutcome Krylov::cg_family(bool precondition) {
  std::vector<double> s = work_vector(n_), p = work_vector(n_);
  std::vector<double> inv_d = precondition ? work_vector(a_.nrows) : std::vector<double>();
  explicit_residual(s);
  if (precondition) inv_diag(a_, inv_d);
  const auto residual_image = [&]() -> std::span<const double> {
    if (!precondition) return r_;
    mul_into(s, inv_d, r_);
    return s;
  };
  copy_from(p, residual_image());
  double rz = dot(r_, p);
  std::size_t i = 0;
  while (i < n_) {
    if (tol2_ > rz && explicit_residual_met(s)) return met(i);
    spr_mul_vec(a_, p, s);
    if (!step(i, rz, dot(p, s), p, s, s)) return breakdown(i, s);
    const std::span<const double> z = residual_image();
    const double rz_next = dot(r_, z);
    ++i;
    if (bad_denominator(rz)) return breakdown(i, s);
    const double beta = rz_next / rz;
    if (!std::isfinite(beta)) return breakdown(i, s);
    scale_add(p, beta, z);
    rz = rz_next;
  }
  return finish(i, s);
}

SolveOutcome Krylov::cr() {
  std::vector<double> t = work_vector(n_), u = work_vector(n_), p = work_vector(n_);
  explicit_residual(t);
  spr_mul_vec(a_, r_, t);
  copy_from(u, t);
  copy_from(p, r_);
  std::size_t i = 0;
  while (i < n_) {
    const double rho = dot(r_, t);
    if (tol2_ > norm_sq(r_) && explicit_residual_met(t)) return met(i);
    if (!step(i, rho, dot(u, u), p, u, t)) return breakdown(i, t);
    spr_mul_vec(a_, r_, t);
    if (bad_denominator(rho)) return breakdown(i + 1, t);
    const double beta = (1.0 / rho) * dot(r_, t);
    if (!std::isfinite(beta)) return breakdown(i + 1, t);
    scale_add(p, beta, r_);
    ++i;
    scale_add(u, beta, t);
  }
  return finish(i, t);
}

}  // namespace

SolveOutcome solve(const Spr& matrix, std::span<const double> rhs, std::vector<double>& solution,
                   double tol, std::string_view solver) {
  enum class Method { Cg, Cr, Pcg };
  Method method;
  if (solver == "cg")
    method = Method::Cg;
  else if (solver == "cr")
    method = Method::Cr;
  else if (solver == "pcg")
    method = Method::Pcg;
  else
    fail("undefined solver!");
  const std::size_t n = rhs.size();
  if (n == 0) return {};
  if (matrix.nrows != n) fail_index(matrix.nrows, n - 1);
  if (solution.size() != n) fail_index(solution.size(), n - 1);
  Krylov k(matrix, rhs, solution, tol);
  return k.guarded([&]() -> SolveOutcome {
    switch (method) {
      case Method::Cg: return k.cg();
      case Method::Cr: return k.cr();
      case Method::Pcg: return k.pcg();
    }
    return {};
  });
}

std::string shortfall_text(const SolveOutcome& outcome, double tol) {
  char text[200];
  std::snprintf(text, sizeof text,
                "solve stopped after %zu iteration%s with residual norm %.3e above tol %.3e; "
                "call solve again to continue from the stored solution",
                outcome.iterations, outcome.iterations == 1 ? "" : "s", outcome.residual,
                std::fabs(tol));
  return text;
}

void nexus_set_solver(Nexus& nx) {
  set_solver(
      nx.free_count, nx.cells.size(),
      [&](std::size_t i) { return std::span<const DofRange>(nx.cells[i].dof_runs); }, nx.matrix,
      nx.rhs, nx.solution);
}

namespace {

// After cells were added, assembly failed: the global system goes back to the zero system that
// set_solver left (its pattern kept), so that no half-added system can pass for a whole one.
void clear_system(Spr& matrix, std::vector<double>& rhs) {
  std::fill(matrix.values.begin(), matrix.values.end(), 0.0);
  std::fill(rhs.begin(), rhs.end(), 0.0);
}

// Every cell's condensed system added; a cell whose interior block is refused adds nothing, and
// once every cell has run, the first such cell in cell order fails with the text that names its
// cause.
void assemble_cells_of(Nexus& nx) {
  par::LeastIndex refused;
  assemble_cells(
      nx.cells.size(),
      [&](std::size_t i) { return std::span<const DofRange>(nx.cells[i].dof_runs); },
      [&] { return kernel_context(nx.consts, nx.forces, nx.moments); },
      [&](KernelContext& ctx, std::size_t i, CellBlocks& blocks, CellLoads& loads) {
        const Cell& cell = nx.cells[i];
        const bool condensed = with_power(cell.power_tag, [&](auto P) {
          return CellKernels<P>::assemble(cell, blocks, loads, ctx);
        });
        if (!condensed) refused.note(i);
        return condensed;
      },
      nx.known, nx.matrix, nx.rhs);
  if (const std::optional<std::size_t> i = refused.least())
    fail(interior_refusal_text(nx.cells[*i], nx.consts, nx.forces, nx.moments));
}

}  // namespace

void check_cells_for_assembly(const Nexus& nx) {
  HashSet<std::int32_t> forces_checked, moments_checked;
  for (const Cell& cell : nx.cells) {
    checked_power(cell.power_tag);
    cell_jacobian(cell.corners);
    const ExMat& force = load_of(nx.forces, cell.force_group);
    const ExMat& moment = load_of(nx.moments, cell.moment_group);
    if (forces_checked.insert(cell.force_group).second) check_load(force, force_outputs);
    if (moments_checked.insert(cell.moment_group).second)
      check_load(moment, moment_outputs(moment));
  }
}

void nexus_assemble(Nexus& nx) {
  check_cells_for_assembly(nx);
  try {
    assemble_cells_of(nx);
  } catch (const Failure& f) {
    clear_system(nx.matrix, nx.rhs);
    std::string text = f.text();
    if (!text.empty() && text.back() != '!' && text.back() != '.') text += '.';
    throw Failure(text + system_cleared_text, f.where());
  } catch (...) {
    clear_system(nx.matrix, nx.rhs);
    throw;
  }
}

Warning nexus_solve(Nexus& nx, double tol, const std::string& solver) {
  const SolveOutcome outcome = solve(nx.matrix, nx.rhs, nx.solution, tol, solver);
  if (outcome.met) return {};
  return {shortfall_text(outcome, tol)};
}

}  // namespace tvx

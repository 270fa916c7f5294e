// The global system of a model: building its pattern (`set_solver`) and solving it (`solve`).
// Assembly between the two is algebra/assembly.hpp's assemble_cells.
//
// Krylov solvers, all starting from `solution` and leaving every iterate there (but for a failed
// call, below):
//   "cg"   conjugate gradients,
//   "cr"   conjugate residuals,
//   "pcg"  conjugate gradients preconditioned by the inverse diagonal.
// Vector work and products run on the pool (algebra/vec.hpp, algebra/spr.hpp); the iteration is a
// sequential loop. With tol2 = tol*tol and G = round(sqrt(n)): at most n iterations; a cheap
// test at the top of each (cg: the carried r.r, pcg: the carried r.z, cr: a fresh r.r) passing
// tol2 > value triggers the explicit residual r = b - A x, and the call ends when tol2 > r.r; in
// iterations i with i mod G == 0 the residual recurrence is replaced by the explicit residual.
// So tol bounds the Euclidean norm of b - A x, absolutely. A call that ends without meeting it
// (after n iterations, or at a breakdown whose residual equals tol) says so: its outcome carries
// the norm of the explicit residual of the last iterate, computed on that path only.
//
// Breakdown: before any division the denominator is tested, and the quotient after it; a zero
// or non-finite denominator, or a non-finite quotient, stops the iteration before `solution`
// takes a step from it. The explicit residual is then computed: when r.r <= tol2 or r.r == 0 the
// call ends without a failure (an exact solution with tol = 0 or NaN included) and `solution`
// keeps the last good iterate; otherwise it fails with "solver breakdown!".
//
// A failed call, at a breakdown or by any other failure once the iteration has begun (an
// allocation in the pool's sums, say), puts `solution` back to what it held when the call
// began, through one guard around the whole method: a diverged or half-stepped iterate kept as
// the next starting guess could make every later solve break down. That costs a copy of the
// starting guess on every call, n doubles, beside the three or four work vectors of n doubles
// and the matrix products of the iteration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "algebra/pattern.hpp"
#include "algebra/spr.hpp"
#include "core/warning.hpp"

namespace tvx {

struct Nexus;

// Nexus.set_solver(): the pattern of the model's cells for its free dofs.
void nexus_set_solver(Nexus& nx);

// Nexus.assemble(): every cell's condensed system (the cell kernel of its power,
// elems/cell_kernels.hpp) added into `matrix` and `rhs` (algebra/assembly.hpp). Chunks of cells run
// on the pool, each with its own copies of the load maps and its own workspaces and scratch. The
// model's records, constants and loads are only read; `matrix` values and `rhs` are written row
// by row under the row locks, so the call holds the model shared. A successful call adds: two
// calls hold twice the system.
//
// Failures: `check_cells_for_assembly` runs first, so the failures it finds leave `matrix` and
// `rhs` exactly as they were. A failure that shows only inside the cell loop (a refused interior
// block, a pattern that does not match the cells' runs) would leave the cells other workers had
// scattered added: `matrix` values and `rhs` are then set to zero before the failure is raised,
// and its text ends with `system_cleared_text` (a text that ends without '!' or '.' takes a full
// stop before it). A cell whose interior block is refused adds nothing and the loop goes on; once
// it has ended, the first such cell in cell order fails with the text that names its cell and
// cause (elems/interior_refusal.hpp), the same on every run at any worker count.
void nexus_assemble(Nexus& nx);

// What can be checked cheaply for every cell, in cell order, before any is added, with the
// failure its kernel would give: the power tag ("undefined element power!"), the geometry (a
// degenerate cell), the force group and then the moment group ("undefined group!"), and for each
// group's load the arena's variable nodes, its tape's operands and the output nodes the kernel
// reads (elems/load_map.hpp's check_load).
void check_cells_for_assembly(const Nexus& nx);

inline constexpr const char* system_cleared_text =
    " The global system was cleared (matrix and rhs set to zero): mend the cause and call "
    "assemble again.";

// What one solve call reached: the iterations it ran, whether the explicit residual met the
// tolerance (strictly: tol*tol > r.r, so tol = 0 or NaN never meets, unless r is exactly zero),
// and when it did not, the Euclidean norm of that residual. A system of size 0 meets any
// tolerance.
struct SolveOutcome {
  std::size_t iterations = 0;
  bool met = true;
  double residual = 0.0;
};

// Nexus.solve(tol, solver): iterates from the stored solution and leaves the result there. When
// the call stops above its tolerance the solution still holds the last iterate, and the result
// says so in the text of `shortfall_text`; when it fails the solution is as it was.
Warning nexus_solve(Nexus& nx, double tol, const std::string& solver);

// "solve stopped after <i> iterations with residual norm <r> above tol <|tol|>; call solve again
// to continue from the stored solution", the numbers in %.3e.
std::string shortfall_text(const SolveOutcome& outcome, double tol);

// Rebuilds the pattern for n = free_count rows from the cells' runs (algebra/pattern.hpp) with all
// values zero, then installs it: `matrix` is replaced, `solution` resized to n (its first entries
// kept as the next starting guess, new ones 0.0) and `rhs` set to n zeros (any earlier assembly
// is dropped with the matrix values). A failure leaves all three as they were.
void set_solver(std::int32_t free_count, std::size_t cell_count, CellRuns runs_of, Spr& matrix,
                std::vector<double>& rhs, std::vector<double>& solution);

// Solves matrix * solution = rhs with the named method, n = rhs.size(); returns what it reached. A
// name other than "cg", "cr", "pcg" (byte for byte) fails with "undefined solver!" before anything
// else. matrix.nrows and solution.size() must equal n (the index failure otherwise). n = 0 returns
// at once. A failure leaves `solution` as it was.
SolveOutcome solve(const Spr& matrix, std::span<const double> rhs, std::vector<double>& solution,
                   double tol, std::string_view solver);

}  // namespace tvx

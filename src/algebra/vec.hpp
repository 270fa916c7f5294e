// Parallel vector kernels of the Krylov solvers.
//
// Every operation cuts its vectors into the chunks of par::chunks(len), len the length of the
// first vector (len / C elements each for the cut count C = par::cut_count(), the worker setting,
// the last one shorter; one chunk when len < C), and runs the chunks on the worker pool, each
// chunk element by element in increasing order. The lane rules (algebra/lane.hpp) apply per
// chunk: the oddness that sends a last element to a separately rounded product is that of the
// chunk's length, so results depend on C and on nothing else.
//
// norm_sq and dot take one lane_dot per chunk and add the chunks' totals left to right to a sum
// that starts at 0.0 (par::sum_each).
//
// The factor tests a == 0 and a == 1 are exact comparisons (-0.0 counts as 0); NaN takes the
// general path. They are made after the chunk length, and they skip the vector that the factor
// multiplies: add_scaled(y, 0, x) leaves y as it is even where x holds NaN.
//
// Every other operand must be at least as long as the first (the index failure otherwise).
#pragma once

#include <span>

namespace tvx {

// sum of x[i]^2
double norm_sq(std::span<const double> x);
// sum of x[i]*y[i]
double dot(std::span<const double> x, std::span<const double> y);
// y[i] = x[i]
void copy_from(std::span<double> y, std::span<const double> x);
// y = y + a*x: a = 0 does nothing, a = 1 adds, else lane_update with factor a per chunk
void add_scaled(std::span<double> y, double a, std::span<const double> x);
// y = y - a*x as y + (-a)*x: negation is exact, and y + (-1)*x is y - x to the bit
inline void sub_scaled(std::span<double> y, double a, std::span<const double> x) {
  add_scaled(y, -a, x);
}
// y[i] = y[i] - x[i]
void sub_assign(std::span<double> y, std::span<const double> x);
// y = a*y + x: a = 0 copies x, a = 1 adds, else lane_scale_add per chunk
void scale_add(std::span<double> y, double a, std::span<const double> x);
// z[i] = x[i] * y[i]
void mul_into(std::span<double> z, std::span<const double> x, std::span<const double> y);

}  // namespace tvx

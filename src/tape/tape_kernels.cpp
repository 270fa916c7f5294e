/*
 * Computes one tape node in place from its operand nodes with forward-mode derivative rules, and
 * dispatches an entry to its kernel. The three templates hold the loops shared by the library
 * kernels: pointwise_scaled multiplies each derivative row by a per-point factor,
 * pointwise_divided divides it by a per-point denominator, and value_then_rows maps the value row
 * and then each derivative row on its own. apply_kernel is the entry point run_tape calls; it
 * skips nodes with no rows or points before dispatching, so no kernel is handed an empty node.
 */
#include "tape/tape_kernels.hpp"

#include <cmath>
#include <limits>

#include "algebra/lane.hpp"
#include "core/failure.hpp"

namespace tvx {
namespace {

// Count of stored values: for typ 4, len 3 the elementwise kernels touch 12.
std::uint64_t stored(const Dyr& out) { return out.typ * out.len; }

// Library kernels of the form out_r := f'(a_0, out_0) * a_r. `deriv` is called only when there
// are derivative rows.
template <class Value, class Deriv>
void pointwise_scaled(Dyr& out, const Dyr& a, Value value, Deriv deriv) {
  double* o0 = out.row(0);
  const double* a0 = a.row(0);
  // A typ 1 node has only the value row, so deriv is never called and no derivative row is read.
  if (out.typ <= 1) {
    for (std::uint64_t q = 0; q < out.len; ++q) o0[q] = value(a0[q]);
    return;
  }
  for (std::uint64_t q = 0; q < out.len; ++q) {
    o0[q] = value(a0[q]);
    // deriv gets the point's operand value and its fresh result, so tan, tanh and exp reuse the
    // computed value instead of evaluating the function again.
    const double f = deriv(a0[q], o0[q]);
    for (std::uint64_t r = 1; r < out.typ; ++r) out.row(r)[q] = f * a.row(r)[q];
  }
}

// Library kernels of the form out_r := a_r / den(a_0).
template <class Value, class Den>
void pointwise_divided(Dyr& out, const Dyr& a, Value value, Den den) {
  double* o0 = out.row(0);
  const double* a0 = a.row(0);
  if (out.typ <= 1) {
    for (std::uint64_t q = 0; q < out.len; ++q) o0[q] = value(a0[q]);
    return;
  }
  for (std::uint64_t q = 0; q < out.len; ++q) {
    o0[q] = value(a0[q]);
    // The denominator is computed once per point and shared by every derivative row.
    const double d = den(a0[q]);
    for (std::uint64_t r = 1; r < out.typ; ++r) out.row(r)[q] = a.row(r)[q] / d;
  }
}

// out_0 := f(a_0); out_r := g(a_r) for every derivative row.
template <class Value, class Deriv>
void value_then_rows(Dyr& out, const Dyr& a, Value value, Deriv deriv) {
  double* o0 = out.row(0);
  const double* a0 = a.row(0);
  for (std::uint64_t q = 0; q < out.len; ++q) o0[q] = value(a0[q]);
  for (std::uint64_t r = 1; r < out.typ; ++r) {
    double* o = out.row(r);
    const double* ar = a.row(r);
    for (std::uint64_t q = 0; q < out.len; ++q) o[q] = deriv(ar[q]);
  }
}

}  // namespace

std::int32_t pow_exponent(double c) {
  if (std::isnan(c)) return 0;
  // Example: c = 2.5 gives 2.5 + 0.49999999999999994, which rounds to 3.0 in double, so 3; c =
  // 0.49999999999999994 gives a sum just below 1 and so 0, where adding 0.5 would give 1; c = -2.5
  // gives -3.
  const double t = std::trunc(c + std::copysign(0.49999999999999994, c));
  // Bounds are checked before the cast, since casting an out-of-range double to int32 is
  // undefined; infinities saturate here too.
  if (t < -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (t > 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(t);
}

void op_add(Dyr& out, const Dyr& a, const Dyr& b) {
  const std::uint64_t n = stored(out);
  // Runs over value and derivative rows alike, since the derivative of a sum is the sum of the
  // derivatives.
  for (std::uint64_t k = 0; k < n; ++k) out.data[k] = a.data[k] + b.data[k];
}

void op_sub(Dyr& out, const Dyr& a, const Dyr& b) {
  const std::uint64_t n = stored(out);
  for (std::uint64_t k = 0; k < n; ++k) out.data[k] = a.data[k] - b.data[k];
}

void op_mul_f64(Dyr& out, double c, const Dyr& a) {
  const std::uint64_t n = stored(out);
  for (std::uint64_t k = 0; k < n; ++k) out.data[k] = c * a.data[k];
}

void op_neg(Dyr& out, const Dyr& a) {
  const std::uint64_t n = stored(out);
  for (std::uint64_t k = 0; k < n; ++k) out.data[k] = -a.data[k];
}

void op_mul(Dyr& out, const Dyr& a, const Dyr& b) {
  const double* a0 = a.row(0);
  const double* b0 = b.row(0);
  // Product rule, out_r = a_r * b_0 + b_r * a_0: with a = x = 2 seeded in row 1 and b the constant
  // 3, out_1 = 1 * 3 + 0 * 2 = 3.
  for (std::uint64_t r = 1; r < out.typ; ++r) {
    double* o = out.row(r);
    const double* ar = a.row(r);
    for (std::uint64_t q = 0; q < out.len; ++q) o[q] = ar[q] * b0[q];
    lane_madd(o, b.row(r), a0, out.len);
  }
  // Row 0 is written only after every derivative row has read a_0 and b_0.
  double* o0 = out.row(0);
  for (std::uint64_t q = 0; q < out.len; ++q) o0[q] = a0[q] * b0[q];
}

void op_inv(Dyr& out, const Dyr& a) {
  double* o0 = out.row(0);
  const double* a0 = a.row(0);
  for (std::uint64_t q = 0; q < out.len; ++q) o0[q] = 1.0 / a0[q];
  for (std::uint64_t r = 1; r < out.typ; ++r) {
    double* o = out.row(r);
    const double* ar = a.row(r);
    // Uses out_0 computed above, so the value row must come first: a_0 = 2, a_r = 1 gives out_0 =
    // 0.5 and out_r = -0.25.
    for (std::uint64_t q = 0; q < out.len; ++q) o[q] = -((o0[q] * o0[q]) * ar[q]);
  }
}

void op_div(Dyr& out, const Dyr& a, const Dyr& b) {
  // Out first holds 1 / b with its derivatives; multiplying it in place by a gives a / b, e.g. a =
  // 6, b = 2: 0.5, then 3.
  op_inv(out, b);
  dyr_mul_assign(out, a);
}

void op_add_f64(Dyr& out, double c, const Dyr& a) {
  value_then_rows(out, a, [c](double v) { return c + v; }, [](double d) { return d; });
}

void op_sub_f64(Dyr& out, double c, const Dyr& a) {
  value_then_rows(out, a, [c](double v) { return v - c; }, [](double d) { return d; });
}

void op_rev_sub_f64(Dyr& out, double c, const Dyr& a) {
  value_then_rows(out, a, [c](double v) { return c - v; }, [](double d) { return -d; });
}

void op_pow(Dyr& out, double c, const Dyr& a) {
  const std::uint64_t n = stored(out);
  // Copies a so that dyr_powi can raise out in place; c = 2.5 gives the exponent 3.
  for (std::uint64_t k = 0; k < n; ++k) out.data[k] = a.data[k];
  dyr_powi(out, pow_exponent(c));
}

void op_sqrt(Dyr& out, const Dyr& a) {
  double* o0 = out.row(0);
  const double* a0 = a.row(0);
  for (std::uint64_t q = 0; q < out.len; ++q) o0[q] = std::sqrt(a0[q]);
  for (std::uint64_t r = 1; r < out.typ; ++r) {
    double* o = out.row(r);
    const double* ar = a.row(r);
    // The derivative 1 / (2 sqrt a_0) reuses the value row just written.
    for (std::uint64_t q = 0; q < out.len; ++q) o[q] = (ar[q] / o0[q]) * 0.5;
  }
}

void op_sin(Dyr& out, const Dyr& a) {
  pointwise_scaled(
      out, a, [](double v) { return std::sin(v); }, [](double v, double) { return std::cos(v); });
}

void op_cos(Dyr& out, const Dyr& a) {
  pointwise_scaled(
      out, a, [](double v) { return std::cos(v); }, [](double v, double) { return -std::sin(v); });
}

void op_tan(Dyr& out, const Dyr& a) {
  pointwise_scaled(
      out, a, [](double v) { return std::tan(v); }, [](double, double t) { return t * t + 1.0; });
}

void op_asin(Dyr& out, const Dyr& a) {
  pointwise_divided(
      out, a, [](double v) { return std::asin(v); },
      [](double v) { return std::sqrt(1.0 - v * v); });
}

void op_acos(Dyr& out, const Dyr& a) {
  double* o0 = out.row(0);
  const double* a0 = a.row(0);
  for (std::uint64_t q = 0; q < out.len; ++q) {
    o0[q] = std::acos(a0[q]);
    // Values-only nodes skip the square root at each point.
    if (out.typ <= 1) continue;
    const double d = std::sqrt(1.0 - a0[q] * a0[q]);
    for (std::uint64_t r = 1; r < out.typ; ++r) out.row(r)[q] = (-a.row(r)[q]) / d;
  }
}

void op_atan(Dyr& out, const Dyr& a) {
  pointwise_divided(
      out, a, [](double v) { return std::atan(v); }, [](double v) { return v * v + 1.0; });
}

void op_atan2(Dyr& out, const Dyr& a, const Dyr& b) {
  double* o0 = out.row(0);
  const double* a0 = a.row(0);
  const double* b0 = b.row(0);
  for (std::uint64_t q = 0; q < out.len; ++q) {
    // Argument order: b is the y of atan2 and a the x, so a = 1, b = 1 gives pi / 4 with t = 1 and
    // den = 2.
    o0[q] = std::atan2(b0[q], a0[q]);
    if (out.typ <= 1) continue;
    const double t = b0[q] / a0[q];
    const double den = t * t + 1.0;
    const double aa = a0[q] * a0[q];
    // With t = 1 and a_0 = 1, each row becomes (b_r - a_r) / 2.
    for (std::uint64_t r = 1; r < out.typ; ++r)
      out.row(r)[q] = (b.row(r)[q] / a0[q] - (b0[q] * a.row(r)[q]) / aa) / den;
  }
}

void op_sinh(Dyr& out, const Dyr& a) {
  pointwise_scaled(
      out, a, [](double v) { return std::sinh(v); }, [](double v, double) { return std::cosh(v); });
}

void op_cosh(Dyr& out, const Dyr& a) {
  pointwise_scaled(
      out, a, [](double v) { return std::cosh(v); }, [](double v, double) { return std::sinh(v); });
}

void op_tanh(Dyr& out, const Dyr& a) {
  pointwise_scaled(
      out, a, [](double v) { return std::tanh(v); }, [](double, double t) { return 1.0 - t * t; });
}

void op_asinh(Dyr& out, const Dyr& a) {
  // The log form uses |v| and restores v's sign bit, so asinh(-v) = -asinh(v) and -0.0 maps to
  // -0.0.
  pointwise_divided(
      out, a,
      [](double v) { return std::copysign(std::log(std::fabs(v) + std::sqrt(v * v + 1.0)), v); },
      [](double v) { return std::sqrt(v * v + 1.0); });
}

void op_acosh(Dyr& out, const Dyr& a) {
  pointwise_divided(
      out, a,
      [](double v) {
        // NaN is returned explicitly below 1 rather than left to sqrt and log.
        return v < 1.0 ? std::numeric_limits<double>::quiet_NaN()
                       : std::log(v + std::sqrt(v * v - 1.0));
      },
      [](double v) { return std::sqrt(v * v - 1.0); });
}

void op_atanh(Dyr& out, const Dyr& a) {
  // log1p((2v) / (1 - v)) / 2 equals ln((1 + v) / (1 - v)) / 2: v = 0.5 gives log1p(2) * 0.5,
  // about 0.549.
  pointwise_divided(
      out, a, [](double v) { return std::log1p((v * 2.0) / (1.0 - v)) * 0.5; },
      [](double v) { return 1.0 - v * v; });
}

void op_exp(Dyr& out, const Dyr& a) {
  pointwise_scaled(
      out, a, [](double v) { return std::exp(v); }, [](double, double e) { return e; });
}

void op_ln(Dyr& out, const Dyr& a) {
  pointwise_divided(out, a, [](double v) { return std::log(v); }, [](double v) { return v; });
}

void op_log(Dyr& out, const Dyr& a) {
  pointwise_divided(
      out, a, [](double v) { return std::log10(v); },
      [](double v) { return 2.302585092994046 * v; });
}

void apply_kernel(TapeKernel k, Dyr& out, const Dyr& a, const Dyr& b, double c) {
  // A node without rows or points has nothing to compute (a tape run before any `set_var`).
  if (out.typ == 0 || out.len == 0) return;
  switch (k) {
    case TapeKernel::op_add: return op_add(out, a, b);
    case TapeKernel::op_sub: return op_sub(out, a, b);
    case TapeKernel::op_mul: return op_mul(out, a, b);
    case TapeKernel::op_div: return op_div(out, a, b);
    case TapeKernel::op_atan2: return op_atan2(out, a, b);
    case TapeKernel::op_inv: return op_inv(out, a);
    case TapeKernel::op_neg: return op_neg(out, a);
    case TapeKernel::op_sqrt: return op_sqrt(out, a);
    case TapeKernel::op_sin: return op_sin(out, a);
    case TapeKernel::op_cos: return op_cos(out, a);
    case TapeKernel::op_tan: return op_tan(out, a);
    case TapeKernel::op_asin: return op_asin(out, a);
    case TapeKernel::op_acos: return op_acos(out, a);
    case TapeKernel::op_atan: return op_atan(out, a);
    case TapeKernel::op_sinh: return op_sinh(out, a);
    case TapeKernel::op_cosh: return op_cosh(out, a);
    case TapeKernel::op_tanh: return op_tanh(out, a);
    case TapeKernel::op_asinh: return op_asinh(out, a);
    case TapeKernel::op_acosh: return op_acosh(out, a);
    case TapeKernel::op_atanh: return op_atanh(out, a);
    case TapeKernel::op_exp: return op_exp(out, a);
    case TapeKernel::op_ln: return op_ln(out, a);
    case TapeKernel::op_log: return op_log(out, a);
    case TapeKernel::op_mul_f64: return op_mul_f64(out, c, a);
    case TapeKernel::op_add_f64: return op_add_f64(out, c, a);
    case TapeKernel::op_sub_f64: return op_sub_f64(out, c, a);
    case TapeKernel::op_rev_sub_f64: return op_rev_sub_f64(out, c, a);
    case TapeKernel::op_pow: return op_pow(out, c, a);
  }
  // Reached only when k holds a value outside the enumerators, since each case returns.
  fail("unknown tape kernel " + std::to_string(static_cast<int>(k)));
}

}  // namespace tvx

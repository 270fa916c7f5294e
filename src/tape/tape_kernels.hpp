// The tape kernels: forward-mode derivative rules that compute one tape node from its operands.
//
// Every kernel writes the stored values of its own node `out` in place and never changes out's
// shape or storage; all loop bounds come from out's shape (typ rows of len points, row r at
// r * len). Operands are read without checks and must have out's shape, which `set_var` gives to
// every node of one arena. Row 0 holds values, row r >= 1 the derivative with respect to the
// variable seeded in row r; a_0, a_r are rows of operand a, b_0, b_r of operand b, c is the
// constant of an entry with a constant.
//
// Elementwise kernels run over all typ * len stored values in storage order (value and
// derivative rows alike): op_add a + b, op_sub a - b, op_mul_f64 c * a, op_neg -a (sign bit).
//
// Arithmetic kernels (value row first, then derivative rows in increasing r, unless noted):
//   op_mul       derivative rows first: out_r := a_r * b_0, then out_r := b_r * a_0 + out_r
//                (fused over the row, the last point of an odd len unfused);
//                last out_0 := a_0 * b_0
//   op_inv       out_0 := 1 / a_0; out_r := -((out_0 * out_0) * a_r)
//   op_div       op_inv(out, b), then dyr_mul_assign(out, a): a division is (1 / b) * a
//   op_add_f64   out_0 := c + a_0; out_r := a_r
//   op_sub_f64   out_0 := a_0 - c; out_r := a_r
//   op_rev_sub_f64 out_0 := c - a_0; out_r := -a_r
//   op_pow       out := a, then dyr_powi(out, pow_exponent(c))
//   op_sqrt      out_0 := sqrt(a_0); out_r := (a_r / out_0) * 0.5
//
// Library kernels work point by point: the value at point q, then every derivative row at q,
// with f' evaluated once per point:
//   op_sin   sin(a_0);    cos(a_0) * a_r
//   op_cos   cos(a_0);    (-sin(a_0)) * a_r
//   op_tan   t = tan(a_0); (t * t + 1) * a_r
//   op_asin  asin(a_0);   a_r / sqrt(1 - a_0 * a_0)
//   op_acos  acos(a_0);   (-a_r) / sqrt(1 - a_0 * a_0)
//   op_atan  atan(a_0);   a_r / (a_0 * a_0 + 1)
//   op_atan2 atan2(y = b_0, x = a_0);
//            (b_r / a_0 - (b_0 * a_r) / (a_0 * a_0)) / (t * t + 1), t = b_0 / a_0
//   op_sinh  sinh(a_0);   cosh(a_0) * a_r
//   op_cosh  cosh(a_0);   sinh(a_0) * a_r
//   op_tanh  t = tanh(a_0); (1 - t * t) * a_r
//   op_asinh log(|a_0| + sqrt(a_0 * a_0 + 1)) with the sign bit of a_0; a_r / sqrt(a_0 * a_0 + 1)
//   op_acosh NaN if a_0 < 1, else log(a_0 + sqrt(a_0 * a_0 - 1)); a_r / sqrt(a_0 * a_0 - 1)
//   op_atanh log1p((a_0 * 2) / (1 - a_0)) * 0.5; a_r / (1 - a_0 * a_0)
//   op_exp   e = exp(a_0); e * a_r
//   op_ln    log(a_0);    a_r / a_0
//   op_log   log10(a_0);  a_r / (2.302585092994046 * a_0)
//
// Only op_mul and op_div fuse; everything else multiplies, divides and adds separately in the
// order written. Arguments outside a function's domain give the IEEE and library results.
#pragma once

#include <cstdint>

#include "points/dyr.hpp"

namespace tvx {

// The kernel an entry refers to. The tape entry stores it; `run_tape` dispatches on it.
// clang-format off: one line a group of operands
enum class TapeKernel : std::uint8_t {
  op_add, op_sub, op_mul, op_div, op_atan2,                   // two operands
  op_inv, op_neg, op_sqrt, op_sin, op_cos, op_tan, op_asin,   // one operand
  op_acos, op_atan, op_sinh, op_cosh, op_tanh, op_asinh,
  op_acosh, op_atanh, op_exp, op_ln, op_log,
  op_mul_f64, op_add_f64, op_sub_f64, op_rev_sub_f64, op_pow  // operand and constant
};
// clang-format on

// The exponent op_pow uses for the constant c: c + 0.49999999999999994 with the sign of c,
// truncated toward zero (halves round away from zero), saturated to 32 bits; NaN gives 0.
std::int32_t pow_exponent(double c);

// Two-operand kernels: out, a (arg0), b (arg1).
void op_add(Dyr& out, const Dyr& a, const Dyr& b);
void op_sub(Dyr& out, const Dyr& a, const Dyr& b);
void op_mul(Dyr& out, const Dyr& a, const Dyr& b);
void op_div(Dyr& out, const Dyr& a, const Dyr& b);
void op_atan2(Dyr& out, const Dyr& a, const Dyr& b);

// One-operand kernels: out, a.
void op_inv(Dyr& out, const Dyr& a);
void op_neg(Dyr& out, const Dyr& a);
void op_sqrt(Dyr& out, const Dyr& a);
void op_sin(Dyr& out, const Dyr& a);
void op_cos(Dyr& out, const Dyr& a);
void op_tan(Dyr& out, const Dyr& a);
void op_asin(Dyr& out, const Dyr& a);
void op_acos(Dyr& out, const Dyr& a);
void op_atan(Dyr& out, const Dyr& a);
void op_sinh(Dyr& out, const Dyr& a);
void op_cosh(Dyr& out, const Dyr& a);
void op_tanh(Dyr& out, const Dyr& a);
void op_asinh(Dyr& out, const Dyr& a);
void op_acosh(Dyr& out, const Dyr& a);
void op_atanh(Dyr& out, const Dyr& a);
void op_exp(Dyr& out, const Dyr& a);
void op_ln(Dyr& out, const Dyr& a);
void op_log(Dyr& out, const Dyr& a);

// Kernels with a constant: out, c, a.
void op_mul_f64(Dyr& out, double c, const Dyr& a);
void op_add_f64(Dyr& out, double c, const Dyr& a);
void op_sub_f64(Dyr& out, double c, const Dyr& a);
void op_rev_sub_f64(Dyr& out, double c, const Dyr& a);
void op_pow(Dyr& out, double c, const Dyr& a);

// Runs kernel k; b is ignored by one-operand kernels and c by kernels without a constant.
void apply_kernel(TapeKernel k, Dyr& out, const Dyr& a, const Dyr& b, double c);

}  // namespace tvx

#include "elems/interior_refusal.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "algebra/dym.hpp"
#include "base/power.hpp"

namespace tvx {
namespace {

// A and B of the flat-cell rule A delta^2 + B t for powers 5 to 10, measured on slivers, caps,
// spades and knives (bench/pivot_margins.py; A the least over them).
struct FlatFactors {
  double a, b;
};
constexpr std::array<FlatFactors, 6> kFlatFactors{
    {{2.5e-1, 27.5}, {8.1e-2, 16.5}, {2.8e-2, 9.0}, {1.0e-2, 5.0}, {4.0e-3, 2.9}, {1.5e-3, 1.5}}};

// A cell counts as flat when the rule puts its least pivot within this factor of the floor: the
// rule's spread over shapes is a factor of 2 to 4, so flatness alone then brings the block to
// the floor, and above it cannot.
constexpr double kFlatMargin = 10.0;

Point3 minus(const Point3& a, const Point3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Point3& a, const Point3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Point3 cross(const Point3& a, const Point3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double shortest_edge(const TetCorners& x) {
  double shortest = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      const Point3 d = minus(x[j], x[i]);
      shortest = std::min(shortest, std::sqrt(dot(d, d)));
    }
  return shortest;
}

std::string formatted(const char* text, double value) {
  const int n = std::snprintf(nullptr, 0, text, value);
  std::string out(static_cast<std::size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, text, value);
  return out;
}

// The cell's dihedral deficit when the flat-cell rule accounts for the refusal, else nothing.
std::optional<double> flat_deficit(const Consts& consts, const Cell& cell) {
  const int p = Power::of_tag(cell.power_tag).p;
  if (p < 5) return std::nullopt;
  const FlatFactors f = kFlatFactors[static_cast<std::size_t>(p - 5)];
  double e = 0.0;
  for (std::size_t k = 0; k < 9; ++k) e = std::max(e, consts.c_ec.entry(k, k));
  const double h = shortest_edge(cell.corners);
  const double t = consts.mulc / (e * h * h);
  const double delta = dihedral_deficit(cell.corners);
  if (f.a * delta * delta + f.b * t < kFlatMargin * kPivotFloor) return delta;
  return std::nullopt;
}

}  // namespace

double consts_asymmetry(const BlockMat& m) {
  double largest = 0.0, skew = 0.0;
  for (std::size_t r = 0; r < 9; ++r)
    for (std::size_t c = 0; c < 9; ++c) {
      largest = std::max(largest, std::fabs(m.entry(r, c)));
      skew = std::max(skew, 0.5 * std::fabs(m.entry(r, c) - m.entry(c, r)));
    }
  return largest > 0.0 ? skew / largest : 0.0;
}

double dihedral_deficit(const TetCorners& x) {
  double least = std::numeric_limits<double>::infinity();
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) {
      int o[2], k = 0;
      for (int i = 0; i < 4; ++i)
        if (i != a && i != b) o[k++] = i;
      const Point3 e = minus(x[b], x[a]);
      const double ee = dot(e, e);
      Point3 u = minus(x[o[0]], x[a]), v = minus(x[o[1]], x[a]);
      const double su = dot(u, e) / ee, sv = dot(v, e) / ee;
      for (int i = 0; i < 3; ++i) {
        u[i] -= su * e[i];
        v[i] -= sv * e[i];
      }
      const Point3 n = cross(u, v);
      least = std::min(least, std::atan2(std::sqrt(dot(n, n)), -dot(u, v)));
    }
  return least;
}

std::string interior_refusal_text(const Consts& consts, const Cell& cell) {
  const double asymmetry = std::max(consts_asymmetry(consts.c_ec), consts_asymmetry(consts.c_ecm));
  if (asymmetry > kAsymmetryTolerance) return formatted(interior_asymmetric_text, asymmetry);
  if (!consts_definite(consts)) return interior_indefinite_text;
  if (const std::optional<double> delta = flat_deficit(consts, cell))
    return formatted(interior_flat_text, *delta);
  return interior_ill_conditioned_text;
}

}  // namespace tvx

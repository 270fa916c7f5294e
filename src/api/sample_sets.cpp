/*
 * Gives the sample counts and point sets of the plots, with every size computed in checked 64-bit
 * arithmetic. `add` and `mul` stop on wraparound, and `addressable` stops on a byte size that
 * cannot be addressed, both with "capacity overflow". `pairs` and `triples` count the interior
 * lattice points. `edge_params` gives the ascending parameters that both pattern builders scan,
 * stopping early.
 */
#include "api/sample_sets.hpp"

#include <cstddef>
#include <limits>

#include "core/alloc.hpp"
#include "core/failure.hpp"

namespace tvx {

namespace {

constexpr double kBelowOne = 0.9999999999;
constexpr const char* kPoints = "the plot sample points";

// n entries of `bytes` each fit in one addressable block.
std::uint64_t addressable(std::uint64_t n, std::size_t bytes) {
  // The byte limit is the largest ptrdiff_t; with 8-byte entries, any n above that limit divided
  // by 8 fails.
  constexpr std::uint64_t max_bytes = std::numeric_limits<std::ptrdiff_t>::max();
  if (n > max_bytes / bytes) fail("capacity overflow");
  return n;
}

std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) fail("capacity overflow");
  return r;
}

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) fail("capacity overflow");
  return r;
}

// k (k - 1) / 2 and k (k - 1) (k - 2) / 6 without overflow in the intermediate products: one
// factor of each run of 2 (3) consecutive numbers is divided first.
std::uint64_t pairs(std::uint64_t k) {
  if (k < 2) return 0;
  // The even factor is halved before multiplying; k = 5 gives 5 * 2 = 10.
  return k % 2 == 0 ? mul(k / 2, k - 1) : mul(k, (k - 1) / 2);
}

std::uint64_t triples(std::uint64_t k) {
  if (k < 3) return 0;
  // Three consecutive numbers hold one multiple of 3 and at least one even number. For k = 6 the
  // list {6, 5, 4} becomes {2, 5, 4}, then {1, 5, 4}, which gives 20.
  std::uint64_t f[3] = {k, k - 1, k - 2};
  for (std::uint64_t& x : f)
    if (x % 3 == 0) {
      x /= 3;
      break;
    }
  for (std::uint64_t& x : f)
    if (x % 2 == 0) {
      x /= 2;
      break;
    }
  return mul(mul(f[0], f[1]), f[2]);
}

}  // namespace

std::uint64_t list_len(std::uint64_t a, std::uint64_t b, std::size_t bytes) {
  return addressable(mul(a, b), bytes);
}

std::uint64_t edge_param_count(std::uint64_t res) {
  // res 0 and res 1 both give no parameters.
  return addressable(res >= 2 ? res - 1 : 0, sizeof(double));
}

std::uint64_t face_point_count(std::uint64_t res) {
  const std::uint64_t k = edge_param_count(res);
  // 3 corners, 3k edge points and pairs(k) interior points; res 4 (k = 3) gives 3 + 9 + 3 = 15.
  return addressable(add(add(3, mul(3, k)), pairs(k)), sizeof(Point2));
}

std::uint64_t cell_point_count(std::uint64_t res) {
  return addressable(triples(edge_param_count(res)), sizeof(double));
}

std::vector<double> edge_params(std::uint64_t res) {
  const std::uint64_t k = edge_param_count(res);
  std::vector<double> t;
  reserve_for(t, k, kPoints);
  const double r = static_cast<double>(res);
  // res 4 gives 0.25, 0.5 and 0.75.
  for (std::uint64_t i = 1; i <= k; ++i) t.push_back(static_cast<double>(i) / r);
  return t;
}

FaceSamplePoints face_sample_points(std::span<const double> params) {
  const std::uint64_t k = params.size();
  const std::uint64_t inner = addressable(pairs(k), sizeof(double));
  FaceSamplePoints out;
  reserve_for(out.points, addressable(add(add(3, mul(3, k)), inner), sizeof(Point2)), kPoints);
  reserve_for(out.c1, inner, kPoints);
  reserve_for(out.c2, inner, kPoints);
  out.points.push_back({0.0, 0.0});
  out.points.push_back({0.0, 1.0});
  out.points.push_back({1.0, 0.0});
  for (const double t : params) out.points.push_back({0.0, t});
  for (const double t : params) out.points.push_back({t, 0.0});
  for (const double t : params) out.points.push_back({t, 1.0 - t});
  for (const double s : params) {
    for (const double t : params) {
      // Ascending params make every later t fail the test as well, so the scan stops.
      if (!(s + t < kBelowOne)) break;
      out.points.push_back({s, t});
      out.c1.push_back(s);
      // With the positive params of `edge_params`, s + t < 1 keeps s below 1, so the division is
      // defined.
      out.c2.push_back(t / (1.0 - s));
    }
  }
  return out;
}

CellSamplePoints cell_sample_points(std::span<const double> params) {
  const std::uint64_t n = addressable(triples(params.size()), sizeof(double));
  CellSamplePoints out;
  reserve_for(out.c1, n, kPoints);
  reserve_for(out.c2, n, kPoints);
  reserve_for(out.c3, n, kPoints);
  for (const double a : params) {
    for (const double b : params) {
      const double s = a + b;
      bool kept = false;
      for (const double c : params) {
        if (!(s + c < kBelowOne)) break;
        kept = true;
        const double c2 = b / (1.0 - a);
        out.c1.push_back(a);
        out.c2.push_back(c2);
        // The denominator equals 1 - a - b. For a = b = c = 0.2 it is 0.8 * 0.75 = 0.6, and c3 is
        // 1/3.
        out.c3.push_back(c / ((1.0 - a) * (1.0 - c2)));
      }
      // If no c passed for this b, no larger b can pass either.
      if (!kept) break;
    }
  }
  return out;
}

}  // namespace tvx

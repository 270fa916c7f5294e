/*
 * Maps n sample points, each given by three collapsed coordinates, to physical x, y, z in a
 * tetrahedral cell. Each point's four barycentric weights are formed from its coordinates, and the
 * cell's corners are summed with those weights. Every point uses fused multiply-adds except the
 * last point of an odd n.
 */
#include "elems/sample_points.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "core/failure.hpp"

namespace tvx {

std::array<Dyr, 3> map_sample_points(const TetCorners& corners, std::span<const double> c1,
                                     std::span<const double> c2, std::span<const double> c3) {
  const std::uint64_t n = c1.size();
  // Unequal lengths report the shorter length as the bound and the longer length minus one as the
  // index: lengths 5 and 7 give fail_index(5, 6).
  for (const std::uint64_t other : {std::uint64_t{c2.size()}, std::uint64_t{c3.size()}})
    if (other != n) [[unlikely]]
      fail_index(std::min(n, other), std::max(n, other) - 1);
  if (n > std::vector<double>().max_size()) throw std::bad_alloc();
  std::array<Dyr, 3> xyz{Dyr(1, n), Dyr(1, n), Dyr(1, n)};
  double* __restrict x = xyz[0].data.data();
  double* __restrict y = xyz[1].data.data();
  double* __restrict z = xyz[2].data.data();
  const TetCorners X = corners;
  const auto point = [&](std::uint64_t k, auto fused) {
    const double u1 = 1.0 - c1[k], u2 = 1.0 - c2[k], u3 = 1.0 - c3[k];
    const double lam[4] = {(u2 * u3) * u1, (u2 * (1.0 - u3)) * u1, (1.0 - u2) * u1, 1.0 - u1};
    double acc[3] = {0.0, 0.0, 0.0};
    for (std::size_t v = 0; v < 4; ++v)
      for (std::size_t i = 0; i < 3; ++i) {
        if constexpr (decltype(fused)::value) {
          acc[i] = std::fma(lam[v], X[v][i], acc[i]);
        } else {
          const double t = lam[v] * X[v][i];
          acc[i] = acc[i] + t;
        }
      }
    x[k] = acc[0], y[k] = acc[1], z[k] = acc[2];
  };
  // For n = 5, points 0 to 3 take the fused path and point 4 the rounded-product path. For even n,
  // every point is fused.
  const std::uint64_t fused = n % 2 == 1 ? n - 1 : n;
  for (std::uint64_t k = 0; k < fused; ++k) point(k, std::true_type{});
  if (fused != n) point(n - 1, std::false_type{});
  return xyz;
}

}  // namespace tvx

// Dense row-major matrices of 64-bit floats: entity value matrices, cell blocks, load vectors
// (a vector is an n x 1 `Dym`). Entry (i, j) stands at data[i * ncol + j].
#pragma once

#include <cstdint>
#include <vector>

namespace tvx {

struct Dym {
  std::uint64_t nrow = 0;
  std::uint64_t ncol = 0;
  std::vector<double> data;

  Dym() = default;
  Dym(std::uint64_t r, std::uint64_t c) : nrow(r), ncol(c), data(r * c, 0.0) {}

  double& operator()(std::uint64_t i, std::uint64_t j) { return data[i * ncol + j]; }
  double operator()(std::uint64_t i, std::uint64_t j) const { return data[i * ncol + j]; }
};

}  // namespace tvx

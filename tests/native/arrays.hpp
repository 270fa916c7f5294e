// Dense matrices and numpy arrays in the test bindings.
#pragma once

#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "algebra/dym.hpp"
#include "registry.hpp"

namespace tvx_testing {

using Arr = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The entries of m as an array of shape (nrow, ncol). An empty matrix copies nothing: its
// storage may be a null pointer, which memcpy must never see.
inline Arr to_arr(const tvx::Dym& m) {
  Arr a({m.nrow, m.ncol});
  const std::size_t count = m.nrow * m.ncol;
  if (count == 0) return a;
  if (m.data.size() < count) throw std::logic_error("storage smaller than the shape");
  std::memcpy(a.mutable_data(), m.data.data(), count * sizeof(double));
  return a;
}

// A 2-d array as a matrix of its shape, a 1-d array as a column.
inline tvx::Dym to_dym(const Arr& a) {
  if (a.ndim() != 2 && a.ndim() != 1) throw std::invalid_argument("need a 1-d or 2-d array");
  tvx::Dym m(a.shape(0), a.ndim() == 2 ? a.shape(1) : 1);
  if (!m.data.empty()) std::memcpy(m.data.data(), a.data(), m.data.size() * sizeof(double));
  return m;
}

}  // namespace tvx_testing

// Helpers for binding fixed-length routines: run-time dispatch to the instance of one size, and
// conversions between point arrays and Python sequences / numpy arrays.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/power.hpp"
#include "registry.hpp"

namespace tvx_testing {

template <class T>
py::object to_object(T&& v) {
  if constexpr (std::is_base_of_v<py::object, std::decay_t<T>>)
    return std::forward<T>(v);
  else
    return py::cast(std::forward<T>(v));
}

// Calls f(std::integral_constant<std::size_t, N>{}) for the N of the list equal to n.
template <std::size_t... Ns, class F>
py::object dispatch_size(std::size_t n, std::integer_sequence<std::size_t, Ns...>, F&& f) {
  py::object out;
  const bool hit =
      ((n == Ns ? (out = to_object(f(std::integral_constant<std::size_t, Ns>{})), true) : false) ||
       ...);
  if (!hit) throw std::invalid_argument("no instance for size " + std::to_string(n));
  return out;
}

template <std::size_t N>
std::array<double, N> to_array(const std::vector<double>& v) {
  if (v.size() != N) throw std::invalid_argument("expected " + std::to_string(N) + " values");
  std::array<double, N> a;
  for (std::size_t i = 0; i < N; ++i) a[i] = v[i];
  return a;
}

template <std::size_t N>
std::vector<double> to_vector(const std::array<double, N>& a) {
  return std::vector<double>(a.begin(), a.end());
}

// rows x N numpy array filled by rows of length N taken from `at(r)`.
template <class Row>
py::array_t<double> rows_to_numpy(std::size_t rows, std::size_t n, Row&& at) {
  py::array_t<double> out({rows, n});
  auto w = out.mutable_unchecked<2>();
  for (std::size_t r = 0; r < rows; ++r) {
    const double* src = at(r);
    for (std::size_t k = 0; k < n; ++k) w(r, k) = src[k];
  }
  return out;
}

}  // namespace tvx_testing

namespace tvx_testing {

// The tag of power p (p - 2); the tag of a number that is no power names no power either (it is
// 9 or more once unsigned), so the power dispatch fails on it.
constexpr std::size_t power_tag_of(std::int64_t p) {
  return static_cast<std::size_t>(p - tvx::min_power);
}

// Calls f(std::integral_constant<int, P>{}) for the power P = 2..10 equal to p, through the one
// power dispatch (base/power.hpp): any other p fails with "undefined element power!".
template <class F>
py::object dispatch_power(int p, F&& f) {
  return tvx::with_power(power_tag_of(p), [&](auto P) { return to_object(f(P)); });
}

}  // namespace tvx_testing

/*
 * Binds under "myr" the fixed-length per-point kernels of points/myr.hpp (dual arithmetic, axpy,
 * dot, 3 by 3 mapping), plus a few compositions defined here, for comparison with Python
 * references. Each binding picks N at run time with dispatch_size: from the first list's length,
 * or from an explicit size where a run of arrays may be empty. It then copies the Python lists
 * into PointArray<N> or DualArray<N>, runs the kernel in place and copies the result back. The
 * sizes binding reports the same Sizes list, so tests can cover exactly the lengths that dispatch
 * accepts.
 */
#include <array>
#include <cstddef>
#include <span>
#include <tuple>
#include <vector>

#include "lanes.hpp"
#include "points/myr.hpp"
#include "points_ref.hpp"

namespace {

using namespace tvx;
using tvx_testing::dispatch_size;
using tvx_testing::map3_points;
using tvx_testing::to_array;
using tvx_testing::to_vector;
using Vec = std::vector<double>;

// Lengths 1 to 7 (every N mod 4, below and above one block of four lanes), 14 (the rule of
// power 2) and longer lengths of every N mod 4 up to 448, past the largest rule (446 points).
using Sizes =
    std::integer_sequence<std::size_t, 1, 2, 3, 4, 5, 6, 7, 14, 66, 117, 175, 247, 338, 448>;

// a[k] := a[k] * b[k].
template <std::size_t N>
void mul_values(PointArray<N>& a, const PointArray<N>& b) {
  for (std::size_t k = 0; k < N; ++k) a[k] = a[k] * b[k];
}

// a := a / b as a * (1 / b): b := 1 / b (kept), then dual_mul(a, b). The quotient's value is
// v * (1 / bv) with two roundings, not the correctly rounded v / bv.
template <std::size_t N>
void dual_div(DualArray<N>& a, DualArray<N>& b) {
  // b is left holding its reciprocal, and the binding returns it next to the quotient.
  dual_recip(b);
  dual_mul(a, b);
}

// a := 1 - a: v := 1.0 - v (one subtraction); d := -d (a sign flip: +0.0 becomes -0.0).
template <std::size_t N>
void dual_one_minus(DualArray<N>& a) {
  for (std::size_t k = 0; k < N; ++k) {
    a.values[k] = 1.0 - a.values[k];
    a.derivs[k] = -a.derivs[k];
  }
}

// Every array a of the run, first to last: a[k] := a[k] * w[k].
template <std::size_t N>
void mul_each_points(std::span<PointArray<N>> arrays, const PointArray<N>& w) {
  for (PointArray<N>& a : arrays) mul_values(a, w);
}

// Flips the sign bit of every element of every array of the run.
template <std::size_t N>
void neg_each_points(std::span<PointArray<N>> arrays) {
  for (PointArray<N>& a : arrays)
    for (double& x : a) x = -x;
}

// Builds a dual array from a list of values and a list of derivatives, each copied into an array
// of length N.
template <std::size_t N>
DualArray<N> dual(const Vec& v, const Vec& d) {
  return {to_array<N>(v), to_array<N>(d)};
}

// Converts back to the tuple (values, derivatives).
template <std::size_t N>
py::tuple pair(const DualArray<N>& a) {
  return py::make_tuple(to_vector(a.values), to_vector(a.derivs));
}

// Each row becomes one array of length N, in row order.
template <std::size_t N>
std::vector<PointArray<N>> run_of(const std::vector<Vec>& rows) {
  std::vector<PointArray<N>> run;
  for (const Vec& r : rows) run.push_back(to_array<N>(r));
  return run;
}

template <std::size_t N>
std::vector<Vec> rows_of(const std::vector<PointArray<N>>& run) {
  std::vector<Vec> rows;
  for (const auto& a : run) rows.push_back(to_vector(a));
  return rows;
}

tvx_testing::Register reg("myr", [](py::module_& m) {
  m.def("sizes", [] {
    std::vector<std::size_t> out;
    // The fold expression pushes each length of Sizes in its listed order.
    [&]<std::size_t... Ns>(std::integer_sequence<std::size_t, Ns...>) {
      (out.push_back(Ns), ...);
    }(Sizes{});
    return out;
  });
  m.def("dual_mul", [](const Vec& av, const Vec& ad, const Vec& bv, const Vec& bd) {
    // N comes from av's length, and the other three lists are converted with that same N.
    return dispatch_size(av.size(), Sizes{}, [&](auto n) {
      constexpr std::size_t N = decltype(n)::value;
      auto a = dual<N>(av, ad);
      const auto b = dual<N>(bv, bd);
      dual_mul(a, b);
      return pair(a);
    });
  });
  m.def("dual_recip", [](const Vec& v, const Vec& d) {
    return dispatch_size(v.size(), Sizes{}, [&](auto n) {
      auto a = dual<decltype(n)::value>(v, d);
      dual_recip(a);
      return pair(a);
    });
  });
  m.def("dual_div", [](const Vec& av, const Vec& ad, const Vec& bv, const Vec& bd) {
    return dispatch_size(av.size(), Sizes{}, [&](auto n) {
      constexpr std::size_t N = decltype(n)::value;
      auto a = dual<N>(av, ad);
      auto b = dual<N>(bv, bd);
      dual_div(a, b);
      // Both duals come back, so a test can check the quotient in a and the reciprocal left in b.
      return py::make_tuple(pair(a), pair(b));
    });
  });
  m.def("dual_powi", [](const Vec& v, const Vec& d, std::int32_t e) {
    return dispatch_size(v.size(), Sizes{}, [&](auto n) {
      auto a = dual<decltype(n)::value>(v, d);
      // The exponent e is passed through to dual_powi unchanged.
      dual_powi(a, e);
      return pair(a);
    });
  });
  m.def("dual_one_minus", [](const Vec& v, const Vec& d) {
    return dispatch_size(v.size(), Sizes{}, [&](auto n) {
      auto a = dual<decltype(n)::value>(v, d);
      dual_one_minus(a);
      return pair(a);
    });
  });
  m.def("axpy_values", [](const Vec& a, double x, const Vec& b) {
    return dispatch_size(a.size(), Sizes{}, [&](auto n) {
      constexpr std::size_t N = decltype(n)::value;
      auto aa = to_array<N>(a);
      axpy_values(aa, x, to_array<N>(b));
      return to_vector(aa);
    });
  });
  m.def("mul_values", [](const Vec& a, const Vec& b) {
    return dispatch_size(a.size(), Sizes{}, [&](auto n) {
      constexpr std::size_t N = decltype(n)::value;
      auto aa = to_array<N>(a);
      mul_values(aa, to_array<N>(b));
      return to_vector(aa);
    });
  });
  m.def("dot_points", [](const Vec& a, const Vec& b) {
    return dispatch_size(a.size(), Sizes{}, [&](auto n) {
      constexpr std::size_t N = decltype(n)::value;
      return dot_points(to_array<N>(a), to_array<N>(b));
    });
  });
  m.def("map3_points", [](const std::vector<Vec>& v, const Mat3& mat) {
    // The first row's length picks N. v.at throws std::out_of_range when there are fewer than
    // three rows, which pybind raises as IndexError.
    return dispatch_size(v.at(0).size(), Sizes{}, [&](auto n) {
      constexpr std::size_t N = decltype(n)::value;
      PointTriple<N> t{to_array<N>(v.at(0)), to_array<N>(v.at(1)), to_array<N>(v.at(2))};
      map3_points(t, mat);
      return std::vector<Vec>{to_vector(t[0]), to_vector(t[1]), to_vector(t[2])};
    });
  });
  m.def("mul_each_points", [](std::size_t size, const std::vector<Vec>& arrays, const Vec& w) {
    // N comes from the explicit size argument because arrays may be empty; each row and w are
    // converted with that N.
    return dispatch_size(size, Sizes{}, [&](auto n) {
      constexpr std::size_t N = decltype(n)::value;
      auto run = run_of<N>(arrays);
      mul_each_points(std::span<PointArray<N>>(run), to_array<N>(w));
      return rows_of(run);
    });
  });
  m.def("neg_each_points", [](std::size_t size, const std::vector<Vec>& arrays) {
    // As in mul_each_points, the explicit size fixes N even for an empty run.
    return dispatch_size(size, Sizes{}, [&](auto n) {
      constexpr std::size_t N = decltype(n)::value;
      auto run = run_of<N>(arrays);
      neg_each_points(std::span<PointArray<N>>(run));
      return rows_of(run);
    });
  });
});

}  // namespace

// The second-kind Nedelec functions of degree q carried to one cell, at the N points of a rule or
// over a run of any length: the vector polynomials of degree at most q, 3 (q + 1)(q + 2)(q + 3)/6
// functions, three per Bernstein polynomial phi of degree q (base/bernstein_tet.hpp), phi d by the
// Nedelec vector table (base/ned_table.hpp) in phases 0, 1, 2, each with the entity code of the
// edge, face or interior it belongs to. Taken polynomial by polynomial in the Bernstein order,
// phases 0, 1, 2 within each, the functions of one entity are that entity's local functions in
// order. A phase other than 0 and 1 acts as 2.
//
// Mapping. `tet_ned_basis_item_mapped_into` builds the function of one phase of a polynomial
// (values, code, gradient along xi1, xi2, xi3, a `TetBasisItem`) already carried to a cell: value
// by the value map M = J^-1 and curl by the curl map M = J^T / det J (elems/cell_map.hpp), per
// point and component i
//   out_i = fma(M[6+i], y2, fma(M[3+i], y1, fma(M[i], y0, +0.0)))
// from the reference components y (zero components included), and at the last point of an odd N
//   out_i = ((+0.0 + M[i] y0) + M[3+i] y1) + M[6+i] y2   with every product rounded.
// This is `map3_points_into` (points/myr.hpp) applied to the reference function, bit for bit, done
// in the same pass that forms the reference components. `ned_value_mapped` and `ned_curl_mapped`
// make these passes over a run of any length (the run-time iterators of elems/tet_shapes_at.cpp,
// which give values only, use `ned_value_mapped`).
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "base/bernstein_tet.hpp"
#include "base/entity_code.hpp"
#include "base/ned_table.hpp"
#include "points/map3.hpp"
#include "points/point.hpp"

namespace tvx {

// The mapped values (map by vm) of the function of direction D over the n points of the
// polynomial's values p, each point on its own (points/map3.hpp); the last point of an odd n
// takes the unfused map. n is a std::size_t, or std::integral_constant<std::size_t, N> for the
// rows of a rule, whose loops are then compiled for that length.
template <NedDir D, class Len>
inline void ned_value_mapped(const double* __restrict p, double* __restrict v0,
                             double* __restrict v1, double* __restrict v2, const Mat3 vm, Len n) {
  const std::size_t fused = n % 2 == 1 ? n - 1 : n;
  for (std::size_t k = 0; k < fused; ++k) {
    double v[3], mv[3];
    ned_ref_value<D>(p[k], v);
    map3_point_fused(vm, v, mv);
    v0[k] = mv[0], v1[k] = mv[1], v2[k] = mv[2];
  }
  if (fused != n) {
    const std::size_t k = n - 1;
    double v[3], mv[3];
    ned_ref_value<D>(p[k], v);
    map3_point_unfused(vm, v, mv);
    v0[k] = mv[0], v1[k] = mv[1], v2[k] = mv[2];
  }
}

// The same for the curls (map by cm) from the polynomial's gradient (gx, gy, gz).
template <NedDir D, class Len>
inline void ned_curl_mapped(const double* __restrict gx, const double* __restrict gy,
                            const double* __restrict gz, double* __restrict c0,
                            double* __restrict c1, double* __restrict c2, const Mat3 cm, Len n) {
  const std::size_t fused = n % 2 == 1 ? n - 1 : n;
  for (std::size_t k = 0; k < fused; ++k) {
    double c[3], mc[3];
    ned_ref_curl<D>(gx[k], gy[k], gz[k], c);
    map3_point_fused(cm, c, mc);
    c0[k] = mc[0], c1[k] = mc[1], c2[k] = mc[2];
  }
  if (fused != n) {
    const std::size_t k = n - 1;
    double c[3], mc[3];
    ned_ref_curl<D>(gx[k], gy[k], gz[k], c);
    map3_point_unfused(cm, c, mc);
    c0[k] = mc[0], c1[k] = mc[1], c2[k] = mc[2];
  }
}

// The function of phase t (0, 1, any other value: 2) of the polynomial `poly` carried to a cell:
// value by `value_map` (J^-1), curl by `curl_map` (J^T / det J), with the arithmetic of
// `map3_points_into` (see the header comment). Writes the value into the caller's rows value[0..2]
// and, unless `curl` is null, the curl into curl[0..2] (N entries each, component i in row i), and
// returns the function's entity code.
template <std::size_t N>
inline EntityCode tet_ned_basis_item_mapped_into(const TetBasisItem<N>& poly, int phase,
                                                 const Mat3& value_map, const Mat3& curl_map,
                                                 double* const (&value)[3], double* const* curl) {
  const NedTableEntry& e = ned_table_entry(poly.code, phase);
  visit_ned_dir(ned_dir(e), [&](auto dir) {
    constexpr NedDir D = decltype(dir)::value;
    constexpr std::integral_constant<std::size_t, N> n{};
    ned_value_mapped<D>(poly.value.data(), value[0], value[1], value[2], value_map, n);
    if (curl != nullptr)
      ned_curl_mapped<D>(poly.grad[0].data(), poly.grad[1].data(), poly.grad[2].data(), curl[0],
                         curl[1], curl[2], curl_map, n);
  });
  return e.code;
}

}  // namespace tvx

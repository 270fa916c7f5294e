// The unmapped second-kind Nedelec basis of degree q on the reference tetrahedron at the N points
// of a rule, as an iterator: the vector polynomials of degree at most q, 3 (q + 1)(q + 2)(q + 3)/6
// functions, each with its value, its curl (both along xi1, xi2, xi3) and the entity code of the
// edge, face or interior it belongs to. The tests' reference for the order, the codes and the
// values of the Nedelec functions that the cell kernels read through `PowerBasis<P>`
// (elems/cell_basis.hpp) and `tet_ned_basis_item_mapped_into` (base/ned_basis.hpp).
//
// `TetNedBasis` runs the Bernstein iterator of degree q (base/bernstein_tet.hpp) and turns every
// polynomial phi into its three vector functions phi d by the Nedelec vector table
// (base/ned_table.hpp): a step in phase 0 pulls the next polynomial and yields its phase-0
// function, the next two steps yield its phase-1 and phase-2 functions from the stored
// polynomial. The functions come polynomial by polynomial in the Bernstein order, phases 0, 1, 2
// within each; the items of one entity, in this order, are that entity's local functions in order.
// A step after the end yields nothing and changes nothing (the stored polynomial is kept); a phase
// other than 0 and 1 acts as 2.
//
// Layouts: `NedBasisItem::value[i][k]` and `curl[i][k]` are component i (along xi1, xi2, xi3, or
// x, y, z once mapped) at point k. The state keeps the current polynomial as a `TetBasisItem`
// (values, code, gradient along xi1, xi2, xi3), which the Bernstein iterator writes in place.
//
// Mapping. `tet_ned_basis_item_mapped` builds the item already carried to a cell with
// `tet_ned_basis_item_mapped_into`: `map3_points_into` (points/myr.hpp) applied to the reference
// item, bit for bit.
//
// Records are large (at the largest rule, of 446 points, a state takes some 70 KB and an item
// some 21 KB): callers keep them in heap scratch and reuse one item record for a whole pass.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/bernstein_tet.hpp"
#include "base/entity_code.hpp"
#include "base/ned_basis.hpp"
#include "base/ned_table.hpp"
#include "base/tet_rule.hpp"
#include "points/myr.hpp"

namespace tvx_testing {

using tvx::BernsteinTet;
using tvx::EntityCode;
using tvx::Mat3;
using tvx::NedDir;
using tvx::NedTableEntry;
using tvx::PointArray;
using tvx::PointTriple;
using tvx::TetBasisItem;
using tvx::TetRule;

template <std::size_t N>
struct NedBasisItem {
  PointTriple<N> value;
  EntityCode code = 0;  // 4..13 or -1, never a vertex
  PointTriple<N> curl;
};

template <std::size_t N>
struct TetNedBasis {
  BernsteinTet<N> scalar;  // the Bernstein polynomials of degree q
  TetBasisItem<N> poly;    // the current polynomial phi: values, entity code, reference gradient
  std::uint8_t phase = 0;  // 0: pull a polynomial, yield its first function; 1: second; else third
};

// Builds in `b` the basis of degree q over the points (c1, c2, c3), borrowed: they must outlive
// it. The stored polynomial starts as zeros with code 0.
template <std::size_t N>
inline void tet_ned_basis_new(TetNedBasis<N>& b, const PointArray<N>& c1, const PointArray<N>& c2,
                              const PointArray<N>& c3, std::int32_t q) {
  tvx::bernstein_tet_new(b.scalar, c1, c2, c3, q);
  b.poly.value.fill(0.0);
  for (PointArray<N>& g : b.poly.grad) g.fill(0.0);
  b.poly.code = 0;
  b.phase = 0;
}

// The same over the points of a rule.
template <std::size_t N>
inline void tet_ned_basis_new(TetNedBasis<N>& b, const TetRule<N>& rule, std::int32_t q) {
  tet_ned_basis_new(b, rule.c1, rule.c2, rule.c3, q);
}

namespace detail {

// The per-direction passes over the points, on raw rows so that the compiler sees that the rows
// do not overlap and vectorises the point loop.
template <NedDir D, std::size_t N>
inline void ned_item_ref(const double* __restrict p, const double* __restrict gx,
                         const double* __restrict gy, const double* __restrict gz,
                         double* __restrict v0, double* __restrict v1, double* __restrict v2,
                         double* __restrict c0, double* __restrict c1, double* __restrict c2) {
  for (std::size_t k = 0; k < N; ++k) {
    double v[3], c[3];
    tvx::ned_ref_value<D>(p[k], v);
    tvx::ned_ref_curl<D>(gx[k], gy[k], gz[k], c);
    v0[k] = v[0], v1[k] = v[1], v2[k] = v[2];
    c0[k] = c[0], c1[k] = c[1], c2[k] = c[2];
  }
}

}  // namespace detail

// Writes into `out` the reference function of phase t (0, 1, any other value: 2) of the
// polynomial `poly`: value, curl and item code by the table. Reads nothing else.
template <std::size_t N>
inline void tet_ned_basis_item(NedBasisItem<N>& out, const TetBasisItem<N>& poly, int phase) {
  const NedTableEntry& e = tvx::ned_table_entry(poly.code, phase);
  out.code = e.code;
  tvx::visit_ned_dir(tvx::ned_dir(e), [&](auto dir) {
    detail::ned_item_ref<decltype(dir)::value, N>(
        poly.value.data(), poly.grad[0].data(), poly.grad[1].data(), poly.grad[2].data(),
        out.value[0].data(), out.value[1].data(), out.value[2].data(), out.curl[0].data(),
        out.curl[1].data(), out.curl[2].data());
  });
}

template <std::size_t N>
inline void tet_ned_basis_item_mapped(NedBasisItem<N>& out, const TetBasisItem<N>& poly, int phase,
                                      const Mat3& value_map, const Mat3& curl_map) {
  double* const value[3] = {out.value[0].data(), out.value[1].data(), out.value[2].data()};
  double* const curl[3] = {out.curl[0].data(), out.curl[1].data(), out.curl[2].data()};
  out.code = tvx::tet_ned_basis_item_mapped_into(poly, phase, value_map, curl_map, value, curl);
}

// Advances the phase and, in phase 0, pulls the next polynomial into `b.poly`. Sets `phase` to
// the phase of the function to yield and returns true, or returns false at the end, changing
// nothing.
template <std::size_t N>
inline bool tet_ned_basis_step(TetNedBasis<N>& b, int& phase) {
  switch (b.phase) {
    case 0:
      if (!tvx::bernstein_tet_next(b.scalar, b.poly)) return false;
      b.phase = 1;
      phase = 0;
      return true;
    case 1:
      b.phase = 2;
      phase = 1;
      return true;
    default:
      b.phase = 0;
      phase = 2;
      return true;
  }
}

// Writes the next reference function into `out` and returns true; returns false at the end,
// leaving `out` and the state untouched.
template <std::size_t N>
inline bool tet_ned_basis_next(TetNedBasis<N>& b, NedBasisItem<N>& out) {
  int phase = 0;
  if (!tet_ned_basis_step(b, phase)) return false;
  tet_ned_basis_item(out, b.poly, phase);
  return true;
}

}  // namespace tvx_testing

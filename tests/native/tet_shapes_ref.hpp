// The shape functions of one cell at the N points of a rule: the H1 functions (Bernstein
// polynomials of degree p, with physical gradients) and the Nedelec functions (degree q = p - 1,
// three per Bernstein polynomial of degree q, with physical values and curls), each with its local
// index (elems/dof_counters.hpp).
//
//   TetH1Shapes   the Bernstein iterator of degree p (base/bernstein_tet.hpp); an item keeps the
//                 polynomial's values unchanged and carries its reference gradient by J^-1
//                 applied transposed (`map3_points` of points_ref.hpp with `grad_map` = k of
//                 elems/cell_map.hpp).
//   TetNedShapes  the unmapped Nedelec basis (ned_basis_ref.hpp), each function built straight
//                 into the item with its value carried by `value_map` (k) and its curl by
//                 `curl_map`, bit for bit as `map3_points` on the reference item.
//
// Both yield their functions in the order of the Bernstein iterator (the Nedelec ones three per
// polynomial, phases 0, 1, 2), which with the start counters fixes every local index. They keep
// pointers to the cell's matrices, which must outlive them unchanged.
//
// Use. No kernel runs these iterators: the cell kernels read the power's shared unmapped basis
// (`PowerBasis<P>`, elems/cell_basis.hpp) and map each function per cell (`h1_trial`,
// `ned_trial`), which the tests check against these items bit for bit. The iterators fix the order
// and the local indices, and serve the tests as the reference. An iterator serves one pass (its
// counters are consumed); build it in heap scratch (at the rule of 446 points a TetNedShapes takes
// some 70 KB and a NedShape some 21 KB).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bernstein_tet.hpp"
#include "base/tet_rule.hpp"
#include "elems/cell_map.hpp"
#include "elems/dof_counters.hpp"
#include "ned_basis_ref.hpp"
#include "points/myr.hpp"
#include "points_ref.hpp"

namespace tvx_testing {

using tvx::CellJacobian;
using tvx::DofCounters;
using tvx::Mat3;

// H1 item: `value` the polynomial's values, `code` its entity, `grad` its physical gradient
// (components x, y, z at every point), `dof` its local index.
template <std::size_t N>
struct H1Shape : TetBasisItem<N> {
  std::int32_t dof = 0;
};

// Nedelec item: `value` and `curl` physical (components x, y, z at every point), `code` its
// entity, `dof` its local index.
template <std::size_t N>
struct NedShape : NedBasisItem<N> {
  std::int32_t dof = 0;
};

template <std::size_t N>
struct TetH1Shapes {
  BernsteinTet<N> basis;
  const Mat3* grad_map = nullptr;  // J^-1 of the cell
  DofCounters counters;
};

template <std::size_t N>
struct TetNedShapes {
  TetNedBasis<N> basis;
  const Mat3* value_map = nullptr;  // J^-1 of the cell
  const Mat3* curl_map = nullptr;   // J^T / det J of the cell
  DofCounters counters;
};

// Builds in `it` the H1 functions of degree p over the points (c1, c2, c3) (borrowed), with the
// gradient map `k` (borrowed) and the H1 start counters of p.
template <std::size_t N>
inline void tet_h1_shapes_new(TetH1Shapes<N>& it, const PointArray<N>& c1, const PointArray<N>& c2,
                              const PointArray<N>& c3, std::int32_t p, const Mat3& k) {
  tvx::bernstein_tet_new(it.basis, c1, c2, c3, p);
  it.grad_map = &k;
  it.counters = tvx::h1_start_counters(p);
}

template <std::size_t N>
inline void tet_h1_shapes_new(TetH1Shapes<N>& it, const TetRule<N>& rule, std::int32_t p,
                              const Mat3& k) {
  tet_h1_shapes_new(it, rule.c1, rule.c2, rule.c3, p, k);
}

// The same with the map of `jac`, which must outlive the iterator.
template <std::size_t N>
inline void tet_h1_shapes_new(TetH1Shapes<N>& it, const TetRule<N>& rule, std::int32_t p,
                              const CellJacobian& jac) {
  tet_h1_shapes_new(it, rule, p, jac.k);
}
template <std::size_t N>
void tet_h1_shapes_new(TetH1Shapes<N>&, const TetRule<N>&, std::int32_t,
                       const CellJacobian&&) = delete;

// Writes the next function into `out` and returns true; returns false at the end, leaving `out`
// and the iterator untouched.
template <std::size_t N>
inline bool tet_h1_shapes_next(TetH1Shapes<N>& it, H1Shape<N>& out) {
  if (!tvx::bernstein_tet_next(it.basis, static_cast<TetBasisItem<N>&>(out))) return false;
  map3_points(out.grad, *it.grad_map);
  out.dof = tvx::local_index(out.code, it.counters);
  return true;
}

// Builds in `it` the Nedelec functions of degree q over the points (c1, c2, c3) (borrowed), with
// the maps `k` and `curl_map` (borrowed) and the Nedelec start counters of q.
template <std::size_t N>
inline void tet_ned_shapes_new(TetNedShapes<N>& it, const PointArray<N>& c1,
                               const PointArray<N>& c2, const PointArray<N>& c3, std::int32_t q,
                               const Mat3& k, const Mat3& curl_map) {
  tet_ned_basis_new(it.basis, c1, c2, c3, q);
  it.value_map = &k;
  it.curl_map = &curl_map;
  it.counters = tvx::ned_start_counters(q);
}

template <std::size_t N>
inline void tet_ned_shapes_new(TetNedShapes<N>& it, const TetRule<N>& rule, std::int32_t q,
                               const Mat3& k, const Mat3& curl_map) {
  tet_ned_shapes_new(it, rule.c1, rule.c2, rule.c3, q, k, curl_map);
}

// The same with the maps of `jac`, which must outlive the iterator.
template <std::size_t N>
inline void tet_ned_shapes_new(TetNedShapes<N>& it, const TetRule<N>& rule, std::int32_t q,
                               const CellJacobian& jac) {
  tet_ned_shapes_new(it, rule, q, jac.k, jac.curl_map);
}
template <std::size_t N>
void tet_ned_shapes_new(TetNedShapes<N>&, const TetRule<N>&, std::int32_t,
                        const CellJacobian&&) = delete;

// Writes the next function into `out` and returns true; returns false at the end, leaving `out`
// and the iterator untouched.
template <std::size_t N>
inline bool tet_ned_shapes_next(TetNedShapes<N>& it, NedShape<N>& out) {
  int phase = 0;
  if (!tet_ned_basis_step(it.basis, phase)) return false;
  tet_ned_basis_item_mapped(static_cast<NedBasisItem<N>&>(out), it.basis.poly, phase, *it.value_map,
                            *it.curl_map);
  out.dof = tvx::local_index(out.code, it.counters);
  return true;
}

}  // namespace tvx_testing

// The shape functions a cell of power P integrates with: the part that depends only on the
// power, and their mapped forms on one cell.
//
// `PowerBasis<P>` holds, at the N points of the rule of power P, every shape function in the
// order of the Bernstein iterator (base/bernstein_tet.hpp; the Nedelec functions three per
// polynomial, phases 0, 1, 2), unmapped:
//   h1[f]        the Bernstein polynomial f of degree P (values, entity code, gradient along
//                xi1, xi2, xi3), f = 0 .. h1_count-1;
//   ned_poly[g]  the Bernstein polynomial g of degree P-1; Nedelec function f = 3g + t is its
//                phase-t function (base/ned_basis.hpp), f = 0 .. ned_count-1;
//   h1_dof[f], ned_dof[f]  the local index of each function (elems/dof_counters.hpp, start
//                counters of power P), which depends on the power alone;
//   h1_inner, ned_inner    the positions f of the interior functions (negative local index).
// Nothing in it depends on a cell: `power_basis<P>()` is the one basis of power P of the process,
// built on first use (by one thread; the others wait) and never changed after.
//
// A cell adds its map (cell_jacobian: k = J^-1, curl_map = J^T / det J) and its weights
// w = |det J| * rule weight (`CellFrame`). The mapped arrays of function f on the cell are then:
//   h1_trial   the gradient carried by k (map3_points_into): components x, y, z;
//   ned_trial  value carried by k and curl by curl_map (tet_ned_basis_item_mapped_into);
// and the test forms multiply them point by point by w, one rounded product per value:
//   h1_test    w * (mapped gradient) and w * value;
//   ned_test   w * (mapped value) and w * (mapped curl).
// Every array is a row of N entries of the caller's, one per rule point in the rule's point
// order. Every kernel that reads shape functions at the rule points of a cell (assembly, recovery,
// energy, error norms) reads them here.
//
// Records are large (at power 10, 446 points, one polynomial takes 14 KB and the basis some
// 7 MB): they live on the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/bernstein_tet.hpp"
#include "base/ned_basis.hpp"
#include "base/power.hpp"
#include "base/tet_rule.hpp"
#include "elems/cell_map.hpp"
#include "elems/dof_counters.hpp"
#include "points/myr.hpp"

namespace tvx {

template <int P>
struct PowerBasis {
  static constexpr std::size_t N = TetRuleOf<P>::N;
  static constexpr std::size_t h1_count = Power{P}.h1_functions();
  static constexpr std::size_t poly_count = Power{P}.ned_polys();
  static constexpr std::size_t ned_count = Power{P}.ned_functions();

  std::vector<TetBasisItem<N>> h1;
  std::vector<TetBasisItem<N>> ned_poly;
  std::vector<std::int32_t> h1_dof;
  std::vector<std::int32_t> ned_dof;
  std::vector<std::uint32_t> h1_inner;
  std::vector<std::uint32_t> ned_inner;
};

// Runs the Bernstein iterators of degrees P and P - 1 over the rule of power P once and numbers
// every function with the start counters of power P.
template <int P>
void power_basis_build(PowerBasis<P>& b) {
  constexpr std::size_t N = PowerBasis<P>::N;
  const TetRule<N>& rule = TetRuleOf<P>::rule();
  auto it = std::make_unique<BernsteinTet<N>>();

  b.h1.resize(PowerBasis<P>::h1_count);
  b.h1_dof.resize(PowerBasis<P>::h1_count);
  b.h1_inner.clear();
  bernstein_tet_new(*it, rule, P);
  DofCounters h1c = h1_start_counters(P);
  for (std::size_t f = 0; f < PowerBasis<P>::h1_count; ++f) {
    bernstein_tet_next(*it, b.h1[f]);
    b.h1_dof[f] = local_index(b.h1[f].code, h1c);
    if (b.h1_dof[f] < 0) b.h1_inner.push_back(static_cast<std::uint32_t>(f));
  }

  b.ned_poly.resize(PowerBasis<P>::poly_count);
  b.ned_dof.resize(PowerBasis<P>::ned_count);
  b.ned_inner.clear();
  bernstein_tet_new(*it, rule, P - 1);
  DofCounters nc = ned_start_counters(P - 1);
  for (std::size_t g = 0; g < PowerBasis<P>::poly_count; ++g) {
    bernstein_tet_next(*it, b.ned_poly[g]);
    for (int t = 0; t < 3; ++t) {
      const std::size_t f = 3 * g + static_cast<std::size_t>(t);
      b.ned_dof[f] = local_index(ned_table_entry(b.ned_poly[g].code, t).code, nc);
      if (b.ned_dof[f] < 0) b.ned_inner.push_back(static_cast<std::uint32_t>(f));
    }
  }
}

// The basis of power P, built once per process on first use.
template <int P>
const PowerBasis<P>& power_basis() {
  static const PowerBasis<P> basis = [] {
    PowerBasis<P> b;
    power_basis_build(b);
    return b;
  }();
  return basis;
}

// One cell of power P: its map and weights, with the power's basis.
template <int P>
struct CellFrame {
  static constexpr std::size_t N = TetRuleOf<P>::N;
  const PowerBasis<P>* basis = nullptr;
  CellJacobian jac;
  PointArray<N> w;
};

// Fills `frame` for the cell with `corners` (a degenerate cell fails in cell_jacobian).
template <int P>
void cell_frame_set(CellFrame<P>& frame, const TetCorners& corners) {
  frame.basis = &power_basis<P>();
  frame.jac = cell_jacobian(corners);
  cell_weights(frame.jac, TetRuleOf<P>::rule(), frame.w);
}

// The mapped and weighted arrays of function f, written into rows of N values of the caller's
// (component i in row i).
template <int P>
inline void h1_trial(const CellFrame<P>& frame, std::size_t f, double* const (&grad)[3]) {
  map3_points_into(frame.basis->h1[f].grad, frame.jac.k, grad);
}

// row[q] := row[q] * w[q].
template <std::size_t N>
inline void weigh_row(double* row, const PointArray<N>& w) {
  for (std::size_t q = 0; q < N; ++q) row[q] = row[q] * w[q];
}

template <int P>
inline void h1_test(const CellFrame<P>& frame, std::size_t f, double* const (&wgrad)[3],
                    double* wvalue) {
  h1_trial(frame, f, wgrad);
  for (double* g : wgrad) weigh_row(g, frame.w);
  const PointArray<CellFrame<P>::N>& v = frame.basis->h1[f].value;
  for (std::size_t q = 0; q < CellFrame<P>::N; ++q) wvalue[q] = v[q] * frame.w[q];
}

// The value, and the curl unless `curl` is null.
template <int P>
inline void ned_trial(const CellFrame<P>& frame, std::size_t f, double* const (&value)[3],
                      double* const* curl) {
  tet_ned_basis_item_mapped_into(frame.basis->ned_poly[f / 3], static_cast<int>(f % 3), frame.jac.k,
                                 frame.jac.curl_map, value, curl);
}

template <int P>
inline void ned_test(const CellFrame<P>& frame, std::size_t f, double* const (&wvalue)[3],
                     double* const (&wcurl)[3]) {
  ned_trial(frame, f, wvalue, wcurl);
  for (double* v : wvalue) weigh_row(v, frame.w);
  for (double* c : wcurl) weigh_row(c, frame.w);
}

}  // namespace tvx

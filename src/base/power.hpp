// The power of an element and what depends on it alone: function and dof counts, and the one
// dispatch from a stored power to code compiled for that power.
//
// A power p is 2..10. Records store the tag t = p - 2 (`power_tag`, one byte); templates take P.
// `Power` names one power and gives its function and dof-block counts (the start values of local
// indices derive from the same formulas in elems/dof_counters.hpp and base/face_shapes.hpp).
//
// Every basis function carries three dofs (three displacement components, or the three rows of
// the tensor field). Per entity, of a power p:
//   functions                                       dofs (3 x functions)
//   vertex                 1                         3
//   edge H1                p - 1                     3(p-1)
//   edge Nedelec           p                         3p
//   face H1                (p-1)(p-2)/2              3(p-1)(p-2)/2
//   face Nedelec           p(p-2)                    3p(p-2)
// and per cell (a cell's edges and faces carry its power; elems/dof_counters.hpp numbers them):
//   H1                     (p+1)(p+2)(p+3)/6         Bernstein polynomials of degree p
//   Nedelec                3 p(p+1)(p+2)/6           three per Bernstein polynomial of degree p-1
//   outer (non-interior)   6p^2 - 2p + 2             18p^2 - 6p + 6
//   interior               (p-2)(p-3)(4p-1)/6        (p-2)(p-3)(4p-1)/2   (condensed, never
//                                                                          numbered)
// The outer dofs of an edge are those of its two end vertices (6), of a face those of its three
// vertices and of the H1 and Nedelec blocks of its three edges (18p).
//
// Per-power code. A family of templates over P is a class template of static functions; its
// header declares `extern template struct Family<P>;` for every power through TVX_EACH_POWER, and
// one source instantiates it: for the kernel families of elems (CellKernels, FieldKernels,
// ProjectionKernels) a source per family and power that the build makes (CMakeLists.txt, from its
// list of the same powers), for the rules `TetRuleOf<P>` base/tet_rule.cpp; no other translation
// unit compiles a kernel. A record's tag
// reaches its power's code through `with_power`, the one dispatch: a tag that names no power
// fails there with "undefined element power!". (The constructor checks the powers it is given:
// "undefined edge power!" for an edge or a face, "undefined element power!" for a cell; a
// record's tag is always valid after it, so the dispatch failure guards the invariant.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <type_traits>
#include <utility>

#include "core/failure.hpp"

namespace tvx {

inline constexpr int min_power = 2;
inline constexpr int max_power = 10;

inline constexpr const char* undefined_power_text = "undefined element power!";

constexpr bool is_power(std::int64_t p) { return p >= min_power && p <= max_power; }

struct Power {
  int p;

  static constexpr std::int32_t vertex_dofs = 3;

  // The power of tag t (t + 2), and the tag of a power.
  static constexpr Power of_tag(std::uint32_t tag) { return Power{static_cast<int>(tag) + 2}; }
  constexpr std::uint8_t tag() const { return static_cast<std::uint8_t>(p - min_power); }

  // Functions of a cell.
  constexpr std::int32_t h1_functions() const { return (p + 1) * (p + 2) * (p + 3) / 6; }
  constexpr std::int32_t ned_polys() const { return p * (p + 1) * (p + 2) / 6; }
  constexpr std::int32_t ned_functions() const { return 3 * ned_polys(); }
  constexpr std::int32_t outer_functions() const { return 6 * p * p - 2 * p + 2; }
  constexpr std::int32_t inner_functions() const { return (p - 2) * (p - 3) * (4 * p - 1) / 6; }

  // Functions of an edge and of a face.
  constexpr std::int32_t edge_h1_functions() const { return p - 1; }
  constexpr std::int32_t edge_ned_functions() const { return p; }
  constexpr std::int32_t face_h1_functions() const { return (p - 1) * (p - 2) / 2; }
  constexpr std::int32_t face_ned_functions() const { return p * (p - 2); }

  // Dof blocks.
  constexpr std::int32_t edge_h1_dofs() const { return 3 * edge_h1_functions(); }
  constexpr std::int32_t edge_ned_dofs() const { return 3 * edge_ned_functions(); }
  constexpr std::int32_t edge_own_dofs() const { return edge_h1_dofs() + edge_ned_dofs(); }
  constexpr std::int32_t edge_outer_dofs() const { return 2 * vertex_dofs; }
  constexpr std::int32_t face_h1_dofs() const { return 3 * face_h1_functions(); }
  constexpr std::int32_t face_ned_dofs() const { return 3 * face_ned_functions(); }
  constexpr std::int32_t face_own_dofs() const { return face_h1_dofs() + face_ned_dofs(); }
  constexpr std::int32_t face_outer_dofs() const {
    return 3 * vertex_dofs + 3 * (edge_h1_dofs() + edge_ned_dofs());
  }
  constexpr std::int32_t cell_outer_dofs() const { return 3 * outer_functions(); }
  constexpr std::int32_t cell_inner_dofs() const { return 3 * inner_functions(); }
};

// The power of a record (edge, face, cell) from the tag it stores.
template <class Record>
constexpr Power power_of(const Record& record) {
  return Power::of_tag(record.power_tag);
}

// X(P) for every power, in ascending order.
#define TVX_EACH_POWER(X) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10)

// f(std::integral_constant<int, P>{}) for the power P of tag t and its result; any other tag
// fails with "undefined element power!", reported at the caller's position.
template <class F>
decltype(auto) with_power(std::size_t tag, F&& f,
                          std::source_location where = std::source_location::current()) {
  switch (tag) {
#define TVX_POWER_CASE(P) \
  case P - min_power: return std::forward<F>(f)(std::integral_constant<int, P>{});
    TVX_EACH_POWER(TVX_POWER_CASE)
#undef TVX_POWER_CASE
    default: fail(undefined_power_text, where);
  }
}

// The power of tag t; any other tag fails as in `with_power`.
inline Power checked_power(std::size_t tag,
                           std::source_location where = std::source_location::current()) {
  return with_power(tag, [](auto P) { return Power{P}; }, where);
}

}  // namespace tvx

// Shape functions of one face at the N points of its triangle rule, mapped onto the face and
// numbered locally: the H1 functions (Bernstein polynomials of degree p) with their surface
// gradients, and the second-kind Nedelec functions of degree p - 1 (two per Bernstein polynomial)
// with their surface curls.
//
// Reference triangle. With the face's corners X0, X1, X2 (in the order of the face's key),
// x = X0 + xi1 (X2 - X0) + xi2 (X1 - X0); barycentric l0 = 1 - xi1 - xi2, l1 = xi2, l2 = xi1, so
// reference vertex k is corner k. Gradients (d/dxi1, d/dxi2) of the barycentric coordinates:
// l0 (-1, -1), l1 (0, 1), l2 (1, 0).
//
// Frame. `FaceFrame` is the inverse, row-major, of the matrix D whose columns are a = X2 - X0,
// b = X1 - X0 and m = a x b. Its rows 0 and 1 (`gxi`, `geta`) are the spatial gradients of xi1
// and xi2, both in the face plane. The frame map takes a reference vector (u1, u2) at each point
// to u1 gxi + u2 geta; component r at point i is fma(geta[r], u2[i], gxi[r] * u1[i]).
//
// Local numbering of a face of power p (the counter start values below produce it):
//   0, 1, 2                corners (H1)
//   3 .. 3p - 1            H1 functions of the edges 01, 02, 12, p - 1 each, in this order
//   3p .. 6p - 1           Nedelec functions of the edges 01, 02, 12, p each
//   -1 .. -h               interior H1 functions, h = (p - 1)(p - 2)/2
//   -h - 1 .. -h - e       interior Nedelec functions, e = p (p - 2)
// Within a block the functions take consecutive indices in the order the steps yield them. A
// function's index follows from its entity code c (base/entity_code.hpp): c < 0 takes the
// interior counter, which then falls by one; c = 0, 1, 2 is the index itself; c = 3, 4, 5 takes
// edge counter c - 3, which then rises by one.
//
// H1 step: one function per Bernstein polynomial of degree p (BernsteinTri order), `value` an
// exact copy of the polynomial, `grad` the frame map of its reference gradient.
//
// Nedelec step: two functions per Bernstein polynomial phi of degree p - 1 (column 0 on the call
// that pulls phi, column 1 on the next). Column k of a polynomial with code c has the reference
// value u = phi d and reference rot g1 d2 - g2 d1 (g = the reference gradient of phi), with the
// direction d = s grad(l_j) and item code e from this table (entry "s j -> e"):
//     code of phi            column 0     column 1
//     0 (corner 0)           +1 -> 3      +2 -> 4
//     1 (corner 1)           -0 -> 3      +2 -> 5
//     2 (corner 2)           -0 -> 4      -1 -> 5
//     3 (edge 01)            +1 -> 3      -2 -> -1
//     4 (edge 02)            +2 -> 4      +1 -> -1
//     5 (edge 12)            +2 -> 5      -0 -> -1
//     any other (interior)   +1 -> -1     +2 -> -1
// The five directions give, without any rounding (copies, sign flips and +0.0), the value and rot
//     (0, 1): (0, phi), g1      (0, -1): (0, -phi), -g1     (1, 0): (phi, 0), -g2
//     (-1, 0): (-phi, 0), g2    (1, 1): (phi, phi), g1 - g2 (the one subtraction)
// `value` is the frame map of u and `curl` is curl_factor * rot per point (with curl_factor
// 1 / |m|, the component of the surface curl along m / |m|).
//
// States and items are plain fixed-size records held by the caller; a step writes the next item
// into the caller's record and returns true, or returns false once the functions are exhausted,
// leaving the record and the state untouched. The caller sets a state up as `face_h1_shapes_new`
// and `face_ned_shapes_new` do and starts every pass over a family from a fresh state.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/bernstein_tri.hpp"
#include "base/entity_code.hpp"
#include "core/failure.hpp"
#include "points/myr.hpp"
#include "points/point.hpp"

namespace tvx {

using FaceFrame = Mat3;

// The frame of a face and the factors the face kernel derives from it.
struct FaceGeometry {
  FaceFrame frame{};         // D^-1, row-major
  double det = 0.0;          // det D = |m|^2
  double area_factor = 0.0;  // s = sqrt(det) = |m|, twice the face's area
  double curl_factor = 0.0;  // 1 / s
  Point3 normal{};           // m * (1 / s)
};

// With D = [a | b | m] (a = X2 - X0, b = X1 - X0, m = a x b, every component a plain difference
// and m_i = a_j b_k - a_k b_j unfused), C the cofactors of D (C_ij = the 2x2 minor products
// subtracted, unfused), det = (D00 C00 + D01 C01) + D02 C02, and frame[i][j] = C_ji * (1 / det).
// A face whose det is not positive and finite (collinear or coincident corners, or coordinates
// so large or small that D cannot be inverted), or whose 1 / det or 1 / s is not finite, fails
// with "degenerate face: its corners are collinear or not finite".
FaceGeometry face_geometry(const std::array<Point3, 3>& corners);

// The frame map of the reference components (u1, u2) into out[0..2] (x, y, z).
template <std::size_t N>
inline void face_frame_map(std::array<PointArray<N>, 3>& out, const FaceFrame& frame,
                           const PointArray<N>& u1, const PointArray<N>& u2) {
  for (std::size_t r = 0; r < 3; ++r) {
    const double gx = frame[r];
    const double ge = frame[3 + r];
    for (std::size_t i = 0; i < N; ++i) out[r][i] = std::fma(ge, u2[i], gx * u1[i]);
  }
}

// Local index of a function with entity code `code`, moving the counter it takes.
inline std::int32_t face_local_index(EntityCode code, std::array<std::int32_t, 3>& edge_counters,
                                     std::int32_t& interior_counter) {
  if (code < 0) return interior_counter--;
  if (code <= 2) return code;
  return edge_counters[static_cast<std::size_t>(code - 3)]++;
}

template <std::size_t N>
struct FaceH1Shapes {
  const FaceFrame* frame = nullptr;
  BernsteinTri<N> scalar;
  std::array<std::int32_t, 3> edge_counters{};
  std::int32_t interior_counter = -1;
};

template <std::size_t N>
struct FaceH1Shape {
  PointArray<N> value;
  std::int32_t index;
  std::array<PointArray<N>, 3> grad;  // x, y, z components of the surface gradient
};

template <std::size_t N>
struct FaceNedShapes {
  double curl_factor = 0.0;
  const FaceFrame* frame = nullptr;
  BernsteinTri<N> scalar;
  PointArray<N> phi{};
  std::array<PointArray<N>, 2> grad{};  // d phi / dxi1, d phi / dxi2
  EntityCode code = 0;
  std::uint8_t phase = 0;  // 0: the next call pulls a polynomial; 1: it yields column 1
  std::array<std::int32_t, 3> edge_counters{};
  std::int32_t interior_counter = -1;
};

template <std::size_t N>
struct FaceNedShape {
  std::array<PointArray<N>, 3> value;  // x, y, z components, tangent to the face
  std::int32_t index;
  PointArray<N> curl;  // surface curl along the unit normal
};

// The H1 functions of degree p over the rule points (c1, c2) (borrowed): counters 3, 3 + (p - 1),
// 3 + 2 (p - 1) and -1.
template <std::size_t N>
inline void face_h1_shapes_new(FaceH1Shapes<N>& s, const FaceFrame& frame, const PointArray<N>& c1,
                               const PointArray<N>& c2, std::int32_t p) {
  s.frame = &frame;
  bernstein_tri_new(s.scalar, c1, c2, p);
  s.edge_counters = {3, 3 + (p - 1), 3 + 2 * (p - 1)};
  s.interior_counter = -1;
}

// The Nedelec functions of degree p - 1: curl factor given, counters 3p, 4p, 5p and
// -1 - (p - 1)(p - 2)/2, phase 0.
template <std::size_t N>
inline void face_ned_shapes_new(FaceNedShapes<N>& s, const FaceFrame& frame, double curl_factor,
                                const PointArray<N>& c1, const PointArray<N>& c2, std::int32_t p) {
  s.curl_factor = curl_factor;
  s.frame = &frame;
  bernstein_tri_new(s.scalar, c1, c2, p - 1);
  s.phi.fill(0.0);
  s.grad[0].fill(0.0);
  s.grad[1].fill(0.0);
  s.code = 0;
  s.phase = 0;
  s.edge_counters = {3 * p, 4 * p, 5 * p};
  s.interior_counter = -1 - (p - 1) * (p - 2) / 2;
}

// Next H1 function into `out`; `poly` is the caller's scratch for the scalar polynomial.
template <std::size_t N>
inline bool face_h1_shapes_next(FaceH1Shapes<N>& s, FaceH1Shape<N>& out, TriBasisItem<N>& poly) {
  if (!bernstein_tri_next(s.scalar, poly)) return false;
  out.index = face_local_index(poly.code, s.edge_counters, s.interior_counter);
  out.value = poly.value;
  face_frame_map(out.grad, *s.frame, poly.grad[0], poly.grad[1]);
  return true;
}

namespace detail {

// Direction of a Nedelec column, s grad(l_j) for the entry (sign, vertex) of the table above:
// (0, 1), (0, -1), (1, 0), (-1, 0), (1, 1)
enum class NedDir : std::uint8_t { up, down, right, left, diag };

struct NedEntry {
  NedDir dir;
  EntityCode code;
};

inline NedEntry ned_entry(EntityCode code, int column) {
  static constexpr NedEntry table[7][2] = {
      {{NedDir::up, 3}, {NedDir::right, 4}},     // corner 0: +1 -> 3, +2 -> 4
      {{NedDir::diag, 3}, {NedDir::right, 5}},   // corner 1: -0 -> 3, +2 -> 5
      {{NedDir::diag, 4}, {NedDir::down, 5}},    // corner 2: -0 -> 4, -1 -> 5
      {{NedDir::up, 3}, {NedDir::left, -1}},     // edge 01: +1 -> 3, -2 -> -1
      {{NedDir::right, 4}, {NedDir::up, -1}},    // edge 02: +2 -> 4, +1 -> -1
      {{NedDir::right, 5}, {NedDir::diag, -1}},  // edge 12: +2 -> 5, -0 -> -1
      {{NedDir::up, -1}, {NedDir::right, -1}},   // interior: +1 -> -1, +2 -> -1
  };
  const int row = (code >= 0 && code <= 5) ? code : 6;
  return table[row][column];
}

}  // namespace detail

// Next Nedelec function into `out`; `poly` is the caller's scratch for the scalar polynomial.
// A phase other than 0 or 1 fails with "internal error: entered unreachable code".
template <std::size_t N>
inline bool face_ned_shapes_next(FaceNedShapes<N>& s, FaceNedShape<N>& out, TriBasisItem<N>& poly) {
  int column = 0;
  if (s.phase == 0) {
    if (!bernstein_tri_next(s.scalar, poly)) return false;
    s.phi = poly.value;
    s.grad = poly.grad;
    s.code = poly.code;
    s.phase = 1;
  } else if (s.phase == 1) {
    s.phase = 0;
    column = 1;
  } else {
    fail("internal error: entered unreachable code");
  }
  const detail::NedEntry e = detail::ned_entry(s.code, column);
  const PointArray<N>& phi = s.phi;
  const PointArray<N>& g1 = s.grad[0];
  const PointArray<N>& g2 = s.grad[1];
  // Reference value (u1, u2) and rot (built in out.curl).
  PointArray<N> u1, u2;
  PointArray<N>& rot = out.curl;
  switch (e.dir) {
    case detail::NedDir::up:
      for (std::size_t i = 0; i < N; ++i) u1[i] = 0.0, u2[i] = phi[i], rot[i] = g1[i];
      break;
    case detail::NedDir::down:
      for (std::size_t i = 0; i < N; ++i) u1[i] = 0.0, u2[i] = -phi[i], rot[i] = -g1[i];
      break;
    case detail::NedDir::right:
      for (std::size_t i = 0; i < N; ++i) u1[i] = phi[i], u2[i] = 0.0, rot[i] = -g2[i];
      break;
    case detail::NedDir::left:
      for (std::size_t i = 0; i < N; ++i) u1[i] = -phi[i], u2[i] = 0.0, rot[i] = g2[i];
      break;
    case detail::NedDir::diag:
    default:
      for (std::size_t i = 0; i < N; ++i) u1[i] = phi[i], u2[i] = phi[i], rot[i] = g1[i] - g2[i];
      break;
  }
  out.index = face_local_index(e.code, s.edge_counters, s.interior_counter);
  face_frame_map(out.value, *s.frame, u1, u2);
  for (std::size_t i = 0; i < N; ++i) rot[i] = s.curl_factor * rot[i];
  return true;
}

}  // namespace tvx

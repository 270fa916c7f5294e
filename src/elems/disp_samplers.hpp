// The computed displacement sampled along an edge and inside a face, for the plot methods.
//
// Both samplers return a `DispSamples`: four values-only rows of the n given points, in order
// x, y, z of the displaced point (undisplaced position plus displacement) and |u|, the length of
// the displacement alone; entry j of each row belongs to point j.
//
// Arithmetic, per row of n points: every update r := r + w s is one fused multiply-add per point,
// except the last point of an odd n, whose product is rounded before the addition
// (`dyr_add_scaled`, `dyr_fma`); every accumulator starts from +0.0. Then
//   |u| = sqrt(((0 + ux ux) + uy uy) + uz uz)   (fused as above, taken before positions are added)
//   position = sum over the entity's vertices v, in order, of weight_v X_v   (fused as above)
//   result   = u + position                     (plain additions)
//
// sample_edge(edge, t), p = the edge's power, a, b its stored end points (key vertex i, then j):
//   u(t) = sum_{k=0..p} B_k(t) w_k,  B_k(t) = C(p, k) t^k (1 - t)^(p-k)  (base/bernstein_at.hpp),
//   summed k = 0, 1, .., p; w_0 = outer_values rows 0..2 (vertex i), w_p = outer_values rows 3..5
//   (vertex j), w_k = values rows 3k-3 .. 3k-1 for 0 < k < p (its own H1 rows; the Nedelec rows
//   behind them are not read). Weights 1 - t for a, 1 - (1 - t) for b (`LinearSeqAt`). t = 0 is
//   vertex i, t = 1 vertex j; the callers pass parameters in (0, 1).
//
// plot_face_disp(face, c1, c2), p = the face's power, X0, X1, X2 its corners in key order
// (k0, k1, k2): the points are given by collapsed coordinates of the reference triangle, c1 = s,
// c2 = t / (1 - s) for the point with weights 1 - s - t, t, s on X0, X1, X2. The displacement is
// the degree-p triangle Bernstein expansion (`BernsteinTriAt`, outer over c1, inner over c2) in
// its order a = 0..p (exponent of X2), b = 0..p-a (exponent of X1). Local indices: vertex v -> v;
// the k-th function of edge e ((k0,k1), (k0,k2), (k1,k2)) -> 3 + e(p-1) + k, counted in the
// order of increasing exponent of the edge's second vertex; interior functions -> -1, -2, .. in
// the order (a, b) = (1, 1), (1, 2), .., (1, p-2), (2, 1), .. (elems/coefficients.hpp: outer rows
// for i >= 0, `values` rows for i < 0; only the H1 rows, which come first, are read). Corner
// weights (1 - c1)(1 - c2), (1 - c1)(1 - (1 - c2)), 1 - (1 - c1) (`TriLinearAt`).
//
// Every coefficient of the entity's power is read, in the order of the basis, also when there are
// no points, so an entity whose value matrices are not filled stops the call with the index
// failure (length 0, index 0). The points are not checked (a coordinate of 1 gives NaN); c1 and
// c2 of different lengths stop the call with the index failure. Nothing of the entity changes.
#pragma once

#include <array>
#include <span>

#include "elems/edge.hpp"
#include "elems/face.hpp"
#include "points/dyr.hpp"

namespace tvx {

using DispSamples = std::array<Dyr, 4>;

DispSamples sample_edge(const Edge& edge, std::span<const double> t);

DispSamples plot_face_disp(const Face& face, std::span<const double> c1,
                           std::span<const double> c2);

}  // namespace tvx

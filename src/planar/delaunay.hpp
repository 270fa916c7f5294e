// Planar Delaunay triangulation of a point set, and the robust orientation test it stands on.
//
// Orientation. orient2d(a, b, c) has the sign of the exact determinant
//     (a.x - c.x)(b.y - c.y) - (a.y - c.y)(b.x - c.x):
// positive for a counter-clockwise turn (x to the right, y upward), negative for a clockwise one,
// zero for collinear points. Plain double arithmetic decides whenever a forward error bound proves
// its sign; otherwise exact expansion arithmetic takes over in stages (the products and the
// coordinate differences split into value and rounding error). All bounds derive from
// eps = 2^-51, four times the unit round-off, so they are wider than the tightest safe ones. The
// sign is exact unless an intermediate value overflows or underflows. Every operation of the
// predicate is separately rounded: the error-free transformations depend on it.
//
// An expansion is a sequence of doubles whose exact sum is the value it stands for, components
// non-overlapping and ordered by increasing magnitude; after zero elimination it has no zero
// component, except a single 0 standing for zero.
//
// Triangulation. triangulate(points) builds the Delaunay triangulation by a sweep over a growing
// convex hull: a seed triangle near the middle of the bounding box (the point closest to the box
// centre, its nearest neighbour, and the point that makes the smallest circumcircle with them);
// the other points are inserted in increasing distance from the seed's circumcentre, each joined
// to the part of the hull it sees; edge flips (plain-arithmetic in-circle test) keep every edge
// locally Delaunay. Points within 2^-51 in both coordinates of their predecessor in insertion
// order are skipped. The result: every triangle as its point indices in ascending order, less the
// slivers whose doubled area |(b - a) x (c - b)| is 1e-10 or less (absolute), the list sorted
// lexicographically. Fewer than three points, all points on one spot or all on one line give an
// empty list. Equal distances from the circumcentre are ordered by point index, so the result
// depends on the coordinates and their order alone.
//
// Failures: a coordinate that makes an insertion key NaN (any NaN coordinate once a seed triangle
// exists) stops the call with "called `Option::unwrap()` on a `None` value". Every index is
// checked; non-finite or overflowing input that would break the hull structure stops the call with
// an internal failure (or gives an empty list), never a crash or an endless walk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace tvx {

struct Point2 {
  double x;
  double y;
};

double orient2d(const Point2& a, const Point2& b, const Point2& c);

// Zero-eliminated sum of the expansion e (e_len >= 1 components) and the four-component
// expansion f, written to h; returns its length (>= 1). Writing beyond h_cap is an index failure.
std::size_t expansion_sum(const double* e, std::size_t e_len, const std::array<double, 4>& f,
                          double* h, std::size_t h_cap);

using Triple = std::array<std::uint64_t, 3>;

std::vector<Triple> triangulate(std::span<const Point2> points);

namespace delaunay {

// Marks a half-edge without twin, an empty hash bucket, and a point that has left the hull.
inline constexpr std::uint64_t EMPTY = std::numeric_limits<std::uint64_t>::max();

// Half-edge h belongs to triangle h / 3 and runs from triangles[h] to triangles[next_edge(h)];
// halfedges[h] is its twin in the neighbouring triangle (mutual) or EMPTY on the hull. Every
// triangle is stored clockwise.
struct PlanarTriangulation {
  std::vector<std::uint64_t> triangles;
  std::vector<std::uint64_t> halfedges;
};

inline std::uint64_t next_edge(std::uint64_t h) { return h % 3 == 2 ? h - 2 : h + 1; }
inline std::uint64_t prev_edge(std::uint64_t h) { return h % 3 == 0 ? h + 2 : h - 1; }

// The convex hull of the points inserted so far, a clockwise ring: prev/next of each hull point
// (next EMPTY once a point has left the hull), hull_tri[v] the half-edge along the hull edge
// v -> next[v]. hash has floor(sqrt(n)) buckets keyed by the pseudo-angle around `center`; a
// bucket holds the point last filed there, which may since have left the hull. `start` is the hull
// point before the point inserted last, where the hull repair walk of a flip begins. `pending` is
// the scratch stack of `legalize`, kept here so that insertions allocate nothing.
struct SweepHull {
  std::vector<std::uint64_t> prev;
  std::vector<std::uint64_t> next;
  std::vector<std::uint64_t> hull_tri;
  std::vector<std::uint64_t> hash;
  std::uint64_t start = 0;
  Point2 center{0.0, 0.0};
  std::vector<std::uint64_t> pending;
};

// Entries reserved for `triangles` and `halfedges`: 3(2n - 5) for n >= 3, else 0.
// "capacity overflow" when the byte count does not fit.
std::uint64_t triangle_capacity(std::uint64_t n);

// Appends triangle (i0, i1, i2) with twins (a, b, c) and links each twin that is not EMPTY back.
// Returns the index of the new triangle's first half-edge.
std::uint64_t push_triangle(PlanarTriangulation& t, std::uint64_t i0, std::uint64_t i1,
                            std::uint64_t i2, std::uint64_t a, std::uint64_t b, std::uint64_t c);

// Flips edges, starting across half-edge a, until the edges that the flips expose are locally
// Delaunay; flip cascades are worked depth first on an explicit stack. Returns prev_edge of the
// last half-edge the outermost level found legal (or without twin).
std::uint64_t legalize(PlanarTriangulation& t, std::uint64_t a, std::span<const Point2> points,
                       SweepHull& hull);

// Sorts (index, key) pairs by ascending key, equal keys by ascending index. A NaN key stops the
// call with "called `Option::unwrap()` on a `None` value".
void sort_dists(std::vector<std::pair<std::uint64_t, double>>& list);

// Direction of p seen from `center` as a number in [0, 1) that grows with the counter-clockwise
// angle: 0 toward -x, 0.25 toward -y, 0.5 toward +x, 0.75 toward +y (NaN at the centre itself).
double pseudo_angle(const Point2& center, const Point2& p);

// Bucket of a pseudo-angle among `buckets` (>= 1): floor(buckets * alpha) converted with
// saturation (NaN or negative gives 0) and taken modulo `buckets`.
std::uint64_t hash_bucket(double alpha, std::uint64_t buckets);

}  // namespace delaunay
}  // namespace tvx

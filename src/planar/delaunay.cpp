/*
 * Triangulates a planar point set by sweeping over the points in order of distance from a seed
 * circumcentre, using orientation tests that are refined adaptively until their sign is exact. The
 * seed triangle is the point nearest the bounding-box centre, its nearest neighbour, and the point
 * giving the smallest circumcircle. Each later point joins a hull ring (prev/next links, an angle
 * hash that gives a starting guess, and hull_tri naming each hull edge's half-edge), fans
 * triangles over the hull edges it sees, and has each new triangle restored by edge flips in
 * legalize. The result lists each non-degenerate triangle as a sorted index triple.
 */
#include "planar/delaunay.hpp"

#include <algorithm>
#include <cmath>

#include "core/failure.hpp"

namespace tvx {
namespace {

// ---- error-free transformations (each operation rounded on its own) ----

constexpr double kSplitter = 134217729.0;                      // 2^27 + 1
constexpr double kEps = 4.440892098500626e-16;                 // 2^-51
// Each bound is a multiple of detsum, the sum of the two products' magnitudes, and decides at its
// stage whether the sign of the rounded determinant is already certain.
constexpr double kBoundA = (3.0 + 16.0 * kEps) * kEps;         // step 3
constexpr double kBoundB = (2.0 + 12.0 * kEps) * kEps;         // step 4
constexpr double kBoundC = (9.0 + 64.0 * kEps) * kEps * kEps;  // step 6, detsum part
constexpr double kResultBound = (3.0 + 8.0 * kEps) * kEps;     // step 6, det part

struct Split {
  double hi;
  double lo;
};

// hi keeps the upper half of a's significant bits and lo the rest, so that each product of two
// halves is exact in a double.
inline Split split(double a) {
  const double c = kSplitter * a;
  const double a_big = c - a;
  const double hi = c - a_big;
  return {hi, a - hi};
}

// x + y = a * b exactly.
inline void two_product(double a, double b, double& x, double& y) {
  // The rounding error of x is rebuilt from the four half products, largest first, each
  // subtraction being exact.
  x = a * b;
  const Split as = split(a);
  const Split bs = split(b);
  const double err1 = x - as.hi * bs.hi;
  const double err2 = err1 - as.lo * bs.hi;
  const double err3 = err2 - as.hi * bs.lo;
  y = as.lo * bs.lo - err3;
}

// x + y = a + b exactly.
inline void two_sum(double a, double b, double& x, double& y) {
  x = a + b;
  // b_virt and a_virt are the parts of b and a that reached x; what each operand lost gives the
  // rounding error.
  const double b_virt = x - a;
  const double a_virt = x - b_virt;
  y = (a - a_virt) + (b - b_virt);
}

// x + y = a + b exactly when |a| >= |b|.
inline void fast_two_sum(double a, double b, double& x, double& y) {
  x = a + b;
  y = b - (x - a);
}

// Rounding error of a - b: a - b = (a - b rounded) + tail exactly.
inline double two_diff_tail(double a, double b, double x) {
  const double b_virt = a - x;
  const double a_virt = x + b_virt;
  return (a - a_virt) + (b_virt - b);
}

inline void two_diff(double a, double b, double& x, double& y) {
  x = a - b;
  y = two_diff_tail(a, b, x);
}

// (a1 + a0) - (b1 + b0) as four components, least significant first.
inline std::array<double, 4> two_two_diff(double a1, double a0, double b1, double b0) {
  // Subtracts b0 and then b1 from the two-component a, carrying every rounding error downward.
  // x[3] is the rounded total and x[0] to x[2] are the exact tails.
  std::array<double, 4> x{};
  double i, j, k, r;
  two_diff(a0, b0, i, x[0]);
  two_sum(a1, i, j, r);
  two_diff(r, b1, k, x[1]);
  two_sum(j, k, x[3], x[2]);
  return x;
}

// Exact p*q - r*s as four components.
inline std::array<double, 4> cross_diff(double p, double q, double r, double s) {
  double s1, s0, t1, t0;
  two_product(p, q, s1, s0);
  two_product(r, s, t1, t0);
  return two_two_diff(s1, s0, t1, t0);
}

}  // namespace

// Merges expansion e with the four components of f into h, smallest magnitude first, dropping zero
// tails, and returns h's length. It fails on an empty e or when h_cap is too small.
std::size_t expansion_sum(const double* e, std::size_t e_len, const std::array<double, 4>& f,
                          double* h, std::size_t h_cap) {
  check_index(0, e_len);
  constexpr std::size_t f_len = 4;
  std::size_t ei = 0;
  std::size_t fi = 0;
  std::size_t hi = 0;
  auto emit = [&](double v) {
    check_index(hi, h_cap);
    h[hi++] = v;
  };
  // The component of smaller magnitude comes next.
  auto e_first = [&] { return (f[fi] > e[ei]) == (f[fi] > -e[ei]); };
  double q;
  double tail;
  // e_first holds when f[fi] > |e[ei]| or f[fi] <= -|e[ei]|, that is, when f's component is the
  // larger in magnitude, so e's component is taken.
  if (e_first()) {
    q = e[ei++];
  } else {
    q = f[fi++];
  }
  if (ei < e_len && fi < f_len) {
    const double taken = e_first() ? e[ei++] : f[fi++];
    // taken is at least as large in magnitude as q because components come smallest first, which
    // is what fast_two_sum needs.
    fast_two_sum(taken, q, q, tail);
    if (tail != 0.0) emit(tail);
    while (ei < e_len && fi < f_len) {
      const double next = e_first() ? e[ei++] : f[fi++];
      two_sum(q, next, q, tail);
      if (tail != 0.0) emit(tail);
    }
  }
  while (ei < e_len) {
    two_sum(q, e[ei++], q, tail);
    if (tail != 0.0) emit(tail);
  }
  while (fi < f_len) {
    two_sum(q, f[fi++], q, tail);
    if (tail != 0.0) emit(tail);
  }
  // A zero final sum is written only when no tail was, so h always has at least one component.
  if (q != 0.0 || hi == 0) emit(q);
  return hi;
}

// Sign of the orientation determinant of a, b, c taken relative to c: positive for
// counterclockwise, negative for clockwise, zero for collinear. It is computed in up to four
// stages, each returning as soon as its error bound proves the sign.
double orient2d(const Point2& a, const Point2& b, const Point2& c) {
  const double acx = a.x - c.x;
  const double bcx = b.x - c.x;
  const double acy = a.y - c.y;
  const double bcy = b.y - c.y;
  double detleft = acx * bcy;
  double detright = acy * bcx;
  double det = detleft - detright;

  double detsum;
  // When the two products have opposite signs, or detleft is zero, the difference cannot cancel
  // and the rounded det already has the right sign.
  if (detleft > 0.0) {
    if (detright <= 0.0) return det;
    detsum = detleft + detright;
  } else if (detleft < 0.0) {
    if (detright >= 0.0) return det;
    detsum = -detleft - detright;
  } else {
    return det;
  }
  double errbound = kBoundA * detsum;
  if (det >= errbound || -det >= errbound) return det;

  double detleft_tail, detright_tail;
  two_product(acx, bcy, detleft, detleft_tail);
  two_product(acy, bcx, detright, detright_tail);
  // Second stage: the exact products become a four-component difference, which is summed smallest
  // first.
  const std::array<double, 4> big = two_two_diff(detleft, detleft_tail, detright, detright_tail);
  det = big[0] + big[1];
  det = det + big[2];
  det = det + big[3];
  errbound = kBoundB * detsum;
  if (det >= errbound || -det >= errbound) return det;

  // The third stage needs the rounding errors of the coordinate differences. When all of them are
  // zero, those differences were exact and the second-stage det stands.
  const double acx_tail = two_diff_tail(a.x, c.x, acx);
  const double bcx_tail = two_diff_tail(b.x, c.x, bcx);
  const double acy_tail = two_diff_tail(a.y, c.y, acy);
  const double bcy_tail = two_diff_tail(b.y, c.y, bcy);
  if (acx_tail == 0.0 && acy_tail == 0.0 && bcx_tail == 0.0 && bcy_tail == 0.0) return det;

  errbound = kBoundC * detsum + kResultBound * std::fabs(det);
  det = det + ((acx * bcy_tail + bcy * acx_tail) - (acy * bcx_tail + bcx * acy_tail));
  if (det >= errbound || -det >= errbound) return det;

  // The fourth stage adds the three cross terms of the tails exactly. d's last component is its
  // largest, and its sign is the sign of the whole expansion.
  double c1[8], c2[12], d[16];
  const std::size_t c1_len =
      expansion_sum(big.data(), 4, cross_diff(acx_tail, bcy, acy_tail, bcx), c1, 8);
  check_index(c1_len - 1, 8);
  const std::size_t c2_len =
      expansion_sum(c1, c1_len, cross_diff(acx, bcy_tail, acy, bcx_tail), c2, 12);
  check_index(c2_len - 1, 12);
  const std::size_t d_len =
      expansion_sum(c2, c2_len, cross_diff(acx_tail, bcy_tail, acy_tail, bcx_tail), d, 16);
  check_index(d_len - 1, 16);
  return d[d_len - 1];
}

namespace delaunay {

// Room for 2n - 5 triangles at three entries each: n = 10 gives 45.
std::uint64_t triangle_capacity(std::uint64_t n) {
  if (n < 3) return 0;
  const std::uint64_t max_len = std::vector<std::uint64_t>().max_size();
  // 3(2n - 5) <= max_len  <=>  n <= (max_len / 3 + 5) / 2, tested without forming 6n.
  if (n > (max_len / 3 + 5) / 2) fail("capacity overflow");
  return 3 * (2 * n - 5);
}

// Appends triangle (i0, i1, i2) with twin half-edges a, b, c and points each non-EMPTY twin back
// at the new edges. Returns the index of the new triangle's first half-edge.
std::uint64_t push_triangle(PlanarTriangulation& t, std::uint64_t i0, std::uint64_t i1,
                            std::uint64_t i2, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  const std::uint64_t first = t.triangles.size();
  t.triangles.push_back(i0);
  t.triangles.push_back(i1);
  t.triangles.push_back(i2);
  t.halfedges.push_back(a);
  t.halfedges.push_back(b);
  t.halfedges.push_back(c);
  if (a != EMPTY) at(t.halfedges, a) = first;
  if (b != EMPTY) at(t.halfedges, b) = first + 1;
  if (c != EMPTY) at(t.halfedges, c) = first + 2;
  return first;
}

namespace {

// Bounds a walk along the hull ring: a ring of at most n points closes within n steps, so a
// longer walk means the ring is broken, and it stops with a failure instead of going round
// forever.
struct WalkGuard {
  std::uint64_t left;
  void step() {
    if (left == 0) fail("Delaunay hull walk does not close");
    --left;
  }
};

}  // namespace

// Every flip of one call turns a triangle that did not touch p0 (the point opposite the first
// half-edge; every half-edge the call visits lies opposite p0) into one that does, and no flip
// undoes that. On a sound structure a call therefore makes fewer flips than there are
// triangles, whatever the rounding of the in-circle test; more means a broken structure.
std::uint64_t legalize(PlanarTriangulation& t, std::uint64_t a, std::span<const Point2> points,
                       SweepHull& hull) {
  auto& pending = hull.pending;
  auto& tri = t.triangles;
  auto& half = t.halfedges;
  const std::uint64_t flip_limit = tri.size() / 3;
  std::uint64_t flips = 0;
  pending.clear();
  for (;;) {
    const std::uint64_t b = at(half, a);
    const std::uint64_t ar = prev_edge(a);
    bool legal = (b == EMPTY);
    std::uint64_t al = 0, bl = 0, p0 = 0, pr = 0, pl = 0, p1 = 0;
    // Half-edge a, running from pr to pl, is shared with twin b. p0 and p1 are the vertices
    // opposite that edge in its two triangles.
    if (!legal) {
      al = next_edge(a);
      bl = prev_edge(b);
      p0 = at(tri, ar);
      pr = at(tri, a);
      pl = at(tri, al);
      p1 = at(tri, bl);
      const Point2& q0 = at(points, p0);
      const Point2& qr = at(points, pr);
      const Point2& ql = at(points, pl);
      const Point2& q1 = at(points, p1);
      // The in-circle determinant of q0, qr, ql and q1, taken with q1 as origin. A negative v
      // flips the edge, while a NaN v fails the comparison and leaves the edge legal.
      const double dx = q0.x - q1.x, dy = q0.y - q1.y;
      const double ex = qr.x - q1.x, ey = qr.y - q1.y;
      const double fx = ql.x - q1.x, fy = ql.y - q1.y;
      const double ap = dx * dx + dy * dy;
      const double bp = ex * ex + ey * ey;
      const double cp = fx * fx + fy * fy;
      const double v =
          (dx * (ey * cp - fy * bp) - dy * (ex * cp - fx * bp)) + ap * (ex * fy - ey * fx);
      legal = !(v < 0.0);
    }
    if (legal) {
      // The outermost level's half-edges lie at the bottom of the stack, so an empty stack
      // means the outermost level has just found its edge legal.
      if (pending.empty()) return ar;
      // Otherwise continue with the most recently deferred half-edge.
      a = pending.back();
      pending.pop_back();
      continue;
    }
    if (++flips > flip_limit) fail("Delaunay edge flips do not terminate");
    // Rewriting these two vertices turns edge (pr, pl) into diagonal (p0, p1). The twin links
    // below rewire the two outer edges so that they match the new triangles.
    at(tri, a) = p1;
    at(tri, b) = p0;
    const std::uint64_t hbl = at(half, bl);
    const std::uint64_t har = at(half, ar);
    if (hbl == EMPTY) {
      // The edge that moves lies on the hull: repoint the hull half-edge that named it.
      const std::uint64_t n = hull.prev.size();
      WalkGuard guard{n};
      std::uint64_t v = hull.start;
      do {
        if (at(hull.hull_tri, v) == bl) {
          hull.hull_tri[v] = a;
          break;
        }
        v = at(hull.prev, v);
        guard.step();
      } while (v != hull.start);
    }
    half[a] = hbl;
    half[b] = har;
    half[ar] = bl;
    if (hbl != EMPTY) at(half, hbl) = a;
    if (har != EMPTY) at(half, har) = b;
    half[bl] = ar;
    // Depth first: everything behind the new a before the other side br.
    pending.push_back(next_edge(b));
  }
}

// Orders by distance, breaking ties by index, so the order is fully determined. A NaN distance
// stops with a failure before sorting.
void sort_dists(std::vector<std::pair<std::uint64_t, double>>& list) {
  for (const auto& item : list)
    if (std::isnan(item.second)) fail("called `Option::unwrap()` on a `None` value");
  std::sort(list.begin(), list.end(), [](const auto& l, const auto& r) {
    return l.second < r.second || (l.second == r.second && l.first < r.first);
  });
}

// Maps the direction of p from center to [0, 1], increasing with angle, without trigonometry. dx =
// 1, dy = 0 gives q = 1 and (1 + 1) / 4 = 0.5; dx = 0, dy = 1 gives q = 0 and 3 / 4. A p equal to
// center gives NaN.
double pseudo_angle(const Point2& center, const Point2& p) {
  const double dx = p.x - center.x;
  const double dy = p.y - center.y;
  const double q = dx / (std::fabs(dx) + std::fabs(dy));
  return dy > 0.0 ? (3.0 - q) / 4.0 : (1.0 + q) / 4.0;
}

// Takes bucket floor(buckets * alpha) modulo buckets. For 4 buckets and alpha 0.6, floor(2.4) = 2;
// alpha 1 wraps to bucket 0. NaN or non-positive products go to 0.
std::uint64_t hash_bucket(double alpha, std::uint64_t buckets) {
  if (buckets == 0) fail("attempt to calculate the remainder with a divisor of zero");
  const double f = std::floor(static_cast<double>(buckets) * alpha);
  std::uint64_t k;
  if (!(f > 0.0))
    k = 0;
  else if (f >= 18446744073709551616.0)
    k = EMPTY;
  else
    k = static_cast<std::uint64_t>(f);
  return k % buckets;
}

}  // namespace delaunay

namespace {

using delaunay::EMPTY;

inline double dist2(const Point2& a, const Point2& b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// Offset of the circumcentre of (a, b, p) from a; non-finite for collinear points.
inline Point2 circum_offset(const Point2& a, const Point2& b, const Point2& p) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double ex = p.x - a.x;
  const double ey = p.y - a.y;
  const double bl = dx * dx + dy * dy;
  const double cl = ex * ex + ey * ey;
  const double d = 0.5 / (dx * ey - dy * ex);
  return {(ey * bl - dy * cl) * d, (dx * cl - ex * bl) * d};
}

// Index of the point nearest to `from` at a positive squared distance (lowest index on a tie),
// or EMPTY.
std::uint64_t nearest(std::span<const Point2> pts, const Point2& from) {
  // Points at zero distance are skipped, so a duplicate of `from` is never chosen. When every
  // point coincides with `from`, the result is EMPTY.
  std::uint64_t best = EMPTY;
  double best_d = std::numeric_limits<double>::infinity();
  for (std::uint64_t i = 0; i < pts.size(); ++i) {
    const double d = dist2(from, pts[i]);
    if (d > 0.0 && d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

std::vector<Triple> collect_triples(const delaunay::PlanarTriangulation& t,
                                    std::span<const Point2> pts) {
  std::vector<Triple> out;
  out.reserve(t.triangles.size() / 3);
  for (std::uint64_t k = 0; k + 2 < t.triangles.size(); k += 3) {
    Triple tr{t.triangles[k], t.triangles[k + 1], t.triangles[k + 2]};
    std::sort(tr.begin(), tr.end());
    const Point2& s = at(pts, tr[0]);
    const Point2& m = at(pts, tr[1]);
    const Point2& l = at(pts, tr[2]);
    // Triangles whose sorted vertices give an absolute cross product of at most 1e-10 are dropped.
    // The rest are sorted, so the output does not depend on the order in which the sweep made its
    // triangles.
    const double cross = (m.x - s.x) * (l.y - m.y) - (m.y - s.y) * (l.x - m.x);
    if (std::fabs(cross) > 1e-10) out.push_back(tr);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<Triple> triangulate(std::span<const Point2> pts) {
  using namespace delaunay;
  const std::uint64_t n = pts.size();

  double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
  double max_x = -min_x, max_y = -min_x;
  for (const Point2& p : pts) {
    if (p.x < min_x) min_x = p.x;
    if (p.y < min_y) min_y = p.y;
    if (p.x > max_x) max_x = p.x;
    if (p.y > max_y) max_y = p.y;
  }
  const Point2 box_center{(min_x + max_x) * 0.5, (min_y + max_y) * 0.5};

  // With no points, the result is empty. If every point coincides with the first choice, there is
  // no second seed point and the result is also empty.
  const std::uint64_t i0 = nearest(pts, box_center);
  if (i0 == EMPTY) return {};
  const std::uint64_t i1 = nearest(pts, pts[i0]);
  if (i1 == EMPTY) return {};
  std::uint64_t i2 = EMPTY;
  double best_r = std::numeric_limits<double>::infinity();
  // Collinear candidates give a non-finite r that never compares less than best_r. When every
  // other point is collinear with the first two, i2 stays EMPTY and the result is empty.
  for (std::uint64_t i = 0; i < n; ++i) {
    if (i == i0 || i == i1) continue;
    const Point2 o = circum_offset(pts[i0], pts[i1], pts[i]);
    const double r = o.x * o.x + o.y * o.y;
    if (r < best_r) {
      i2 = i;
      best_r = r;
    }
  }
  if (i2 == EMPTY) return {};
  std::uint64_t s1 = i1, s2 = i2;
  // After the swap, orient2d(i0, s1, s2) is not positive, the orientation that the hull walks
  // below assume.
  if (orient2d(pts[i0], pts[s1], pts[s2]) > 0.0) std::swap(s1, s2);

  PlanarTriangulation t;
  const std::uint64_t cap = triangle_capacity(n);
  t.triangles.reserve(cap);
  t.halfedges.reserve(cap);
  // The seed triangle has no neighbours; its half-edges 0, 1, 2 become the hull edges starting at
  // i0, s1 and s2.
  push_triangle(t, i0, s1, s2, EMPTY, EMPTY, EMPTY);

  SweepHull hull;
  const Point2 off = circum_offset(pts[i0], pts[s1], pts[s2]);
  hull.center = {pts[i0].x + off.x, pts[i0].y + off.y};

  // Points are taken in increasing distance from the seed circumcentre, ties by index.
  std::vector<std::pair<std::uint64_t, double>> order(n);
  for (std::uint64_t i = 0; i < n; ++i) order[i] = {i, dist2(hull.center, pts[i])};
  sort_dists(order);

  // Uses floor(sqrt(n)) angle buckets, so 10 points give 3. n is at least 3 here, so there is at
  // least one bucket. Each bucket holds the last hull point filed there.
  const auto buckets = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
  hull.prev.assign(n, 0);
  hull.next.assign(n, 0);
  hull.hull_tri.assign(n, 0);
  hull.hash.assign(buckets, EMPTY);
  hull.next[i0] = s1;
  hull.next[s1] = s2;
  hull.next[s2] = i0;
  hull.prev[i0] = s2;
  hull.prev[s1] = i0;
  hull.prev[s2] = s1;
  hull.hull_tri[i0] = 0;
  hull.hull_tri[s1] = 1;
  hull.hull_tri[s2] = 2;
  hull.start = i0;
  auto bucket_of = [&](const Point2& p) {
    return hash_bucket(pseudo_angle(hull.center, p), buckets);
  };
  auto file = [&](std::uint64_t v) { at(hull.hash, bucket_of(at(pts, v))) = v; };
  file(i0);
  file(s1);
  file(s2);

  auto legal = [&](std::uint64_t a) { return legalize(t, a, pts, hull); };
  auto& next = hull.next;
  auto& prev = hull.prev;
  auto& hull_tri = hull.hull_tri;

  for (std::uint64_t k = 0; k < n; ++k) {
    const std::uint64_t i = order[k].first;
    const Point2 p = pts[i];
    if (k > 0) {
      const Point2& q = pts[order[k - 1].first];
      // A point within kEps of the point before it in the order, in both coordinates, is skipped
      // as a duplicate.
      if (std::fabs(p.x - q.x) <= kEps && std::fabs(p.y - q.y) <= kEps) continue;
    }
    if (i == i0 || i == s1 || i == s2) continue;

    // A hull point near p's direction, then the first hull edge that p sees.
    const std::uint64_t b0 = bucket_of(p);
    // Probes buckets from p's own bucket onward for a point still on the hull; points that left
    // the hull have next set to EMPTY.
    std::uint64_t s = EMPTY;
    for (std::uint64_t j = 0; j < buckets; ++j) {
      s = hull.hash[(b0 + j) % buckets];
      if (s != EMPTY && at(next, s) != EMPTY) break;
    }
    // Walks forward from prev[s] to the first hull edge (e, next[e]) for which orient2d with p is
    // positive, the side p sees. Coming back to e0 means p sees no edge, and p is skipped.
    std::uint64_t e = at(prev, s);
    const std::uint64_t e0 = e;
    bool seen = true;
    WalkGuard visible{n};
    for (;;) {
      const std::uint64_t en = at(next, e);
      if (!(orient2d(p, at(pts, e), at(pts, en)) <= 0.0)) break;
      e = en;
      if (e == e0) {
        seen = false;
        break;
      }
      visible.step();
    }
    if (!seen) continue;
    // When the very first edge was visible, visible edges may also lie behind e, so the backward
    // walk runs later.
    const bool walk_back = (e == e0);

    // The first new triangle sits on hull edge e, its third half-edge twinning the old hull
    // half-edge. legalize returns the half-edge that then runs along the hull from i.
    std::uint64_t tr = push_triangle(t, e, i, at(next, e), EMPTY, EMPTY, at(hull_tri, e));
    hull_tri[i] = legal(tr + 2);
    hull_tri[e] = tr;

    std::uint64_t m = next[e];
    WalkGuard forward{n};
    // Forward walk: each further edge (m, next[m]) that p sees gets a triangle fanned from i, and
    // m leaves the hull.
    for (;;) {
      const std::uint64_t q = at(next, m);
      if (orient2d(p, at(pts, m), at(pts, q)) <= 0.0) break;
      tr = push_triangle(t, m, i, q, hull_tri[i], EMPTY, at(hull_tri, m));
      hull_tri[i] = legal(tr + 2);
      next[m] = EMPTY;
      m = q;
      forward.step();
    }

    if (walk_back) {
      WalkGuard backward{n};
      for (;;) {
        // Backward walk: each edge (prev[e], e) that p sees gets a triangle joined to the previous
        // one, and e leaves the hull.
        const std::uint64_t q = at(prev, e);
        if (orient2d(p, at(pts, q), at(pts, e)) <= 0.0) break;
        tr = push_triangle(t, q, i, e, EMPTY, hull_tri[e], at(hull_tri, q));
        legal(tr + 2);
        hull_tri[q] = tr;
        next[e] = EMPTY;
        e = q;
        backward.step();
      }
    }

    // Splices i into the ring between e and m and restarts later hull walks at e. Files i and e in
    // the angle hash so that later probes find them.
    prev[i] = e;
    next[i] = m;
    at(prev, m) = i;
    next[e] = i;
    hull.start = e;
    file(i);
    file(e);
  }

  return collect_triples(t, pts);
}

}  // namespace tvx

#include "elems/interior_refusal.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "algebra/dym.hpp"
#include "base/power.hpp"
#include "core/failure.hpp"
#include "core/format.hpp"
#include "elems/cell_kernels.hpp"
#include "elems/cell_map.hpp"
#include "elems/kernel_context.hpp"

namespace tvx {
namespace {

Point3 minus(const Point3& a, const Point3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Point3& a, const Point3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Point3 cross(const Point3& a, const Point3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double shortest_edge(const TetCorners& x) {
  double shortest = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      const Point3 d = minus(x[j], x[i]);
      shortest = std::min(shortest, std::sqrt(dot(d, d)));
    }
  return shortest;
}

// The regular tetrahedron of edge h at corner 0 of x, with the orientation of x.
TetCorners regular_cell(const TetCorners& x, double h) {
  const Point3& o = x[0];
  const double r3 = std::sqrt(3.0);
  const std::array<Point3, 3> unit{
      {{1.0, 0.0, 0.0}, {0.5, 0.5 * r3, 0.0}, {0.5, r3 / 6.0, std::sqrt(2.0 / 3.0)}}};
  TetCorners out;
  out[0] = o;
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t i = 0; i < 3; ++i) out[k + 1][i] = o[i] + h * unit[k][i];
  const double orientation = dot(minus(x[1], x[0]), cross(minus(x[2], x[0]), minus(x[3], x[0])));
  if (orientation < 0.0) std::swap(out[2], out[3]);
  return out;
}

BlockMat symmetrised(const BlockMat& m) {
  const Dym s = symmetric_part(m);
  BlockMat out;
  for (std::size_t r = 0; r < 9; ++r)
    for (std::size_t c = 0; c < 9; ++c)
      out.data[3 * (r / 3) + c / 3][3 * (r % 3) + c % 3] = s(r, c);
  return out;
}

BlockMat sum(const BlockMat& a, const BlockMat& b) {
  BlockMat out;
  for (std::size_t k = 0; k < 9; ++k)
    for (std::size_t e = 0; e < 9; ++e) out.data[k][e] = a.data[k][e] + b.data[k][e];
  return out;
}

// The eigenvalues of a symmetric 9 x 9 matrix by cyclic Jacobi rotations.
std::array<double, 9> symmetric_eigenvalues(std::array<double, 81> a) {
  constexpr std::size_t n = 9;
  for (int sweep = 0; sweep < 64; ++sweep) {
    double off = 0.0, all = 0.0;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        all += a[n * i + j] * a[n * i + j];
        if (i != j) off += a[n * i + j] * a[n * i + j];
      }
    if (off <= 1e-32 * all) break;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = p + 1; q < n; ++q) {
        const double apq = a[n * p + q];
        if (apq == 0.0) continue;
        const double theta = (a[n * q + q] - a[n * p + p]) / (2.0 * apq);
        const double t =
            (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (std::size_t k = 0; k < n; ++k) {  // columns p and q
          const double kp = a[n * k + p], kq = a[n * k + q];
          a[n * k + p] = c * kp - s * kq;
          a[n * k + q] = s * kp + c * kq;
        }
        for (std::size_t k = 0; k < n; ++k) {  // rows p and q
          const double pk = a[n * p + k], qk = a[n * q + k];
          a[n * p + k] = c * pk - s * qk;
          a[n * q + k] = s * pk + c * qk;
        }
      }
  }
  std::array<double, 9> out;
  for (std::size_t i = 0; i < n; ++i) out[i] = a[n * i + i];
  return out;
}

// The changes a trial can make, in the order in which they are tried and named.
enum Change : unsigned { kSymmetric, kNoMulc, kRegularCell, kWiderGap, kChanges };

constexpr unsigned kS = 1u << kSymmetric, kM = 1u << kNoMulc, kR = 1u << kRegularCell,
                   kW = 1u << kWiderGap;
// The sets of changes tried: by size, and of one size in the order of their changes.
constexpr std::array<unsigned, 15> kSets{
    kS,           kM,           kR,           kW,           kS | kM,
    kS | kR,      kS | kW,      kM | kR,      kM | kW,      kR | kW,
    kS | kM | kR, kS | kM | kW, kS | kR | kW, kM | kR | kW, kS | kM | kR | kW};

struct Figures {
  double s, t, delta, d;
};

std::string cause_of(unsigned change, const Figures& f) {
  switch (change) {
    case kSymmetric:
      return formatted(
          "c_ec or c_ecm is not symmetric while the block is factorised as a symmetric one (its "
          "skew part (M - M')/2 reaches %.1e times its largest entry)",
          f.s);
    case kNoMulc:
      return formatted(
          "mulc is too large against c_ec times the squared cell size (t = mulc / (E h^2) = "
          "%.1e, E the largest diagonal entry of c_ec, h the cell's shortest edge)",
          f.t);
    case kRegularCell:
      return formatted(
          "the cell is badly shaped (its largest dihedral angle falls short of 180 degrees by "
          "%.1e radians)",
          f.delta);
    default:
      return formatted(
          "c_ecm - c_ec is too small against c_ec (d = %.1e, the least eigenvalue of "
          "c_ecm - c_ec relative to c_ec)",
          f.d);
  }
}

const char* change_text(unsigned change) {
  switch (change) {
    case kSymmetric: return "the symmetric parts (M + M')/2 of c_ec and c_ecm";
    case kNoMulc: return "mulc = 0";
    case kRegularCell: return "a regular cell of the same shortest edge in place of the cell";
    default: return "c_ecm + c_ec in place of c_ecm";
  }
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

// The causes and the changes of a set of changes, each listed.
std::string causes_of(unsigned set, const Figures& f) {
  std::vector<std::string> items;
  for (unsigned c = 0; c < kChanges; ++c)
    if (set & (1u << c)) items.push_back(cause_of(c, f));
  return listed(items);
}
std::string changes_of(unsigned set) {
  std::vector<std::string> items;
  for (unsigned c = 0; c < kChanges; ++c)
    if (set & (1u << c)) items.emplace_back(change_text(c));
  return listed(items);
}

std::string cell_name(const Cell& cell) {
  const auto& v = cell.vertex_ids;
  return "interior block of cell (" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " +
         std::to_string(v[2]) + ", " + std::to_string(v[3]) + ")";
}

// The cell's interior block built and factorised with the given changes applied.
class Trials {
 public:
  Trials(const Cell& cell, const Consts& consts, const LoadMap& forces, const LoadMap& moments)
      : cell_(cell), given_(consts), trial_(consts), ctx_(kernel_context(trial_, forces, moments)) {
  }

  // The least relative pivot of the changed block's factorisation (the least L[i][i]^2 / C[i][i]),
  // or nothing when it is refused. A trial that cannot be built counts as refused: a regular cell
  // of the shortest edge may be too small to map (its volume underflows where the given cell's
  // does not), and the refusal, not that cell, is what the caller reports.
  std::optional<double> least_pivot(unsigned changes) {
    trial_ = given_;
    Cell cell = cell_;
    if (changes & kS) {
      trial_.c_ec = symmetrised(trial_.c_ec);
      trial_.c_ecm = symmetrised(trial_.c_ecm);
    }
    if (changes & kM) trial_.mulc = 0.0;
    if (changes & kR) {
      cell.corners = regular_cell(cell.corners, shortest_edge(cell.corners));
      if (!try_cell_jacobian(cell.corners)) return std::nullopt;
    }
    if (changes & kW) trial_.c_ecm = sum(trial_.c_ecm, trial_.c_ec);
    try {
      with_power(cell.power_tag, [&](auto P) {
        CellKernels<P>::build_interior(cell, ctx_.blocks, ctx_.loads, ctx_);
      });
    } catch (const Failure&) {
      return std::nullopt;
    }
    Dym& c = ctx_.blocks.inner_inner;
    diagonal_.resize(c.nrow);
    for (std::size_t i = 0; i < c.nrow; ++i) diagonal_[i] = c(i, i);
    if (!cholesky_factor(c)) return std::nullopt;
    double least = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < c.nrow; ++i)
      least = std::min(least, c(i, i) * c(i, i) / diagonal_[i]);
    return least;
  }

 private:
  const Cell& cell_;
  const Consts& given_;
  Consts trial_;
  KernelContext ctx_;
  std::vector<double> diagonal_;
};

// A set of changes with which the block factorises, and the least relative pivot it reaches.
struct Passing {
  unsigned set;
  double pivot;
};

// The sets of changes, each with the least relative pivot it reaches: "a (least relative pivot
// 1.0e-02), and also with b (...)".
std::string passing_changes(const std::vector<Passing>& sets) {
  std::string out;
  for (std::size_t k = 0; k < sets.size(); ++k)
    out += (k > 0 ? ", and also with " : "") + changes_of(sets[k].set) +
           formatted(" (least relative pivot %.1e)", sets[k].pivot);
  return out;
}

}  // namespace

double dihedral_deficit(const TetCorners& x) {
  double least = std::numeric_limits<double>::infinity();
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) {
      int o[2], k = 0;
      for (int i = 0; i < 4; ++i)
        if (i != a && i != b) o[k++] = i;
      const Point3 e = minus(x[b], x[a]);
      const double ee = dot(e, e);
      Point3 u = minus(x[o[0]], x[a]), v = minus(x[o[1]], x[a]);
      const double su = dot(u, e) / ee, sv = dot(v, e) / ee;
      for (int i = 0; i < 3; ++i) {
        u[i] -= su * e[i];
        v[i] -= sv * e[i];
      }
      const Point3 n = cross(u, v);
      least = std::min(least, std::atan2(std::sqrt(dot(n, n)), -dot(u, v)));
    }
  return least;
}

double consts_gap(const Consts& consts) {
  constexpr std::size_t n = 9;
  // CE = L L' (L on and below the diagonal); the eigenvalues sought are those of
  // L^-1 (CM - CE) L^-T.
  Dym l = symmetric_part(consts.c_ec);
  const Dym gap = symmetric_part(consts.c_ecm, &consts.c_ec);
  cholesky_factor(l, 0.0);
  std::array<double, 81> inv{}, half{}, m{};
  for (std::size_t c = 0; c < n; ++c)
    for (std::size_t i = c; i < n; ++i) {
      double v = i == c ? 1.0 : 0.0;
      for (std::size_t k = c; k < i; ++k) v -= l(i, k) * inv[n * k + c];
      inv[n * i + c] = v / l(i, i);
    }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t k = 0; k < n; ++k) half[n * i + j] += inv[n * i + k] * gap(k, j);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t k = 0; k < n; ++k) m[n * i + j] += half[n * i + k] * inv[n * j + k];
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < i; ++j)
      m[n * i + j] = m[n * j + i] = 0.5 * (m[n * i + j] + m[n * j + i]);
  const std::array<double, 9> ev = symmetric_eigenvalues(m);
  return *std::min_element(ev.begin(), ev.end());
}

std::string interior_refusal_text(const Cell& cell, const Consts& consts, const LoadMap& forces,
                                  const LoadMap& moments) {
  const std::string name = cell_name(cell);
  if (!consts_definite(consts))
    return name +
           " not positive definite: c_ec and c_ecm - c_ec must be positive definite and "
           "mulc >= 0!";
  double e = 0.0;
  for (std::size_t k = 0; k < 9; ++k) e = std::max(e, consts.c_ec.entry(k, k));
  const double h = shortest_edge(cell.corners);
  const Figures f{std::max(relative_skew(consts.c_ec), relative_skew(consts.c_ecm)),
                  consts.mulc / (e * h * h), dihedral_deficit(cell.corners), consts_gap(consts)};
  unsigned applicable = kR | kW;
  if (f.s > 0.0) applicable |= kS;
  if (consts.mulc > 0.0) applicable |= kM;

  const std::string head =
      name +
      " singular at double precision, although c_ec and c_ecm - c_ec are positive definite and "
      "mulc >= 0: ";
  // The sets of the least size that clear the block by a wide margin are its causes; where none
  // does, the passing sets of the least size are named as only just letting it through.
  Trials trials(cell, consts, forces, moments);
  std::vector<Passing> clearing, marginal;
  for (unsigned set : kSets) {
    if (!clearing.empty() && std::popcount(set) > std::popcount(clearing[0].set)) break;
    if ((set & applicable) != set) continue;
    const std::optional<double> pivot = trials.least_pivot(set);
    if (!pivot) continue;
    if (*pivot >= kClearPivot)
      clearing.push_back({set, *pivot});
    else if (marginal.empty() || std::popcount(set) == std::popcount(marginal[0].set))
      marginal.push_back({set, *pivot});
  }
  if (!clearing.empty()) {
    std::string causes;
    for (std::size_t k = 0; k < clearing.size(); ++k)
      causes += (k > 0 ? ", or " : "") + causes_of(clearing[k].set, f);
    const char* single =
        std::popcount(clearing[0].set) == 1
            ? "; it factorises with "
            : "; no single change lets it factorise by a wide margin, but it does with ";
    return head + causes + single + passing_changes(clearing) + "!";
  }
  const std::string all_figures = formatted("s = %.1e, ", f.s) + formatted("t = %.1e, ", f.t) +
                                  formatted("delta = %.1e, ", f.delta) + formatted("d = %.1e", f.d);
  if (!marginal.empty())
    return head +
           formatted(
               "no change tried, alone or together, lifts its least relative pivot above "
               "%.1e (",
               kClearPivot) +
           formatted("%.0f times the floor %.1e), and it factorises only just, with ",
                     kClearPivot / kPivotFloor, kPivotFloor) +
           passing_changes(marginal) + "; the figures: " + all_figures + "!";
  return head + "no change tried lets it factorise, alone or together: it is refused even with " +
         changes_of(applicable) + " (" + all_figures + ")!";
}

}  // namespace tvx

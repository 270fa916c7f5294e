// The rows of a cell system: for a set of test functions, their load rows and their pair
// integrals with every trial function of both families, placed into the four blocks.
//
// With the mapped and weighted arrays of elems/cell_basis.hpp (X: weighted test arrays, Y:
// mapped trial arrays) the pair integral of test function i and trial function j is
// G[3a+b] = lane sum over the rule points of X_a Y_b (algebra/lane.hpp), and
//
//   test          trial          X_a               Y_b                tensor T   curl term
//   H1 phi_i      H1 phi_j       w d_a phi_i       d_b phi_j          c_ec       no
//   H1 phi_i      Nedelec psi_j  w d_a phi_i       -psi_j,b           c_ec       no
//   Nedelec psi_i H1 phi_j       w psi_i,a         -d_b phi_j         c_ec       no
//   Nedelec psi_i Nedelec psi_j  w psi_i,a         psi_j,b            c_ecm      yes
//
// Contraction with block (k, l) of T (entry 3a+b of the block is M[3k+a][3l+b] of the 9x9
// list), for every test component k and trial component l:
//   m_r = fma(T[r+4], G[r+4], T[r] G[r])  (r = 0..3),
//   s   = (((m_0 + T[8] G[8]) + m_1) + m_2) + m_3,
//   entry (R+k, C+l) := s + entry;
// then, Nedelec-Nedelec pairs only, c = mulc * (((0 + D_0) + D_1) + D_2) with D_c the lane sum of
// (w curl psi_i)_c (curl psi_j)_c, and entry (R+k, C+k) := c + entry for k = 0, 1, 2.
// Placement: local index i >= 0 gives rows R = 3i of the outer side, i < 0 rows R = 3(-i)-3 of
// the interior side; trial index j gives the columns C the same way; the two signs choose
// `outer_outer`, `outer_inner`, `inner_outer` or `inner_inner`.
//
// Load rows of a test function i (rows R+k of `outer_load` or `inner_load`):
//   H1:      S_k = lane sum of (w phi_i) F_k,  row R+k := S_k + row;
//   Nedelec: acc = 0; for b = 0, 1, 2 while the moment's node list lasts (entry 3k+b):
//            acc = acc + lane sum of (w psi_i,b) M_kb;  row R+k := acc + row.
//
// The negated trial arrays are not formed: the two mixed pairs contract their unnegated G with
// -T instead. Round-to-nearest commutes with negation, so every value of that computation equals
// the negated-trial one except that a zero may carry the other sign; a zero sign never changes a
// non-zero sum, and the entry, added onto +0.0, is the same either way.
//
// Every entry of the four blocks receives one sum (the functions' local indices are distinct),
// so the order in which pairs are visited does not matter: test functions go in blocks, trial
// functions in panels mapped once per block, and the lane sums of a block and a panel run as one
// register-tiled product (algebra/lane_gram.hpp), each entry bit for bit its lane sum.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "algebra/assembly.hpp"
#include "algebra/lane.hpp"
#include "algebra/lane_gram.hpp"
#include "elems/cell_basis.hpp"
#include "elems/consts.hpp"

namespace tvx {

// The load values at the rule points of a cell, as the rows read them: force component k at
// force[k]; moment entry (k, b) at moment[3k + b] for the first `moment_count` entries of the
// moment's node list (at most nine).
struct CellLoadArrays {
  const double* force[3] = {nullptr, nullptr, nullptr};
  const double* moment[9] = {};
  std::size_t moment_count = 0;
};

// The test functions whose rows to build, as positions in the power's H1 and Nedelec orders.
struct RowSet {
  std::span<const std::uint32_t> h1;
  std::span<const std::uint32_t> ned;
};

// A BlockMat laid out for contracting the nine entries of a pair at once: t[term][e] is entry
// `term` of block (k, l), e = 3k + l; columns 9..11 are zero padding.
struct ContractionTable {
  alignas(32) double t[9][12];
};

// The table of `m`, or of -m (every entry's sign flipped) when `negate`.
ContractionTable contraction_table(const BlockMat& m, bool negate);

// s[3k+l] = the contraction of block (k, l) with g (formula above), for the nine entries.
inline void contract_pair(const ContractionTable& T, const double (&g)[9], double (&s)[12]) {
  for (std::size_t e = 0; e < 12; e += 4) {
    Vec4 m[4];
    for (std::size_t r = 0; r < 4; ++r)
      m[r] = fmadd(Vec4::load(T.t[r + 4] + e), Vec4::splat(g[r + 4]),
                   mul(Vec4::load(T.t[r] + e), Vec4::splat(g[r])));
    const Vec4 last = mul(Vec4::load(T.t[8] + e), Vec4::splat(g[8]));
    add(add(add(add(m[0], last), m[1]), m[2]), m[3]).store(s + e);
  }
}

// First row (or column) of a local index on its side: 3i, or 3(-i) - 3 for i < 0.
inline std::size_t local_base(std::int32_t i) {
  return i >= 0 ? 3 * static_cast<std::size_t>(i) : 3 * static_cast<std::size_t>(-(i + 1));
}

// The block that the signs of test index i and trial index j choose.
inline Dym& pair_block(CellBlocks& b, std::int32_t i, std::int32_t j) {
  if (i >= 0) return j >= 0 ? b.outer_outer : b.outer_inner;
  return j >= 0 ? b.inner_outer : b.inner_inner;
}

// Adds the nine contracted entries of pair (i, j), then, when `curl` is given, its curl term to
// the three entries k = l.
inline void place_pair(CellBlocks& b, std::int32_t i, std::int32_t j, const double (&s)[12],
                       const double* curl) {
  Dym& d = pair_block(b, i, j);
  const std::size_t r = local_base(i), c = local_base(j);
  for (std::size_t k = 0; k < 3; ++k) {
    double* row = d.row(r + k) + c;
    for (std::size_t l = 0; l < 3; ++l) row[l] = s[3 * k + l] + row[l];
  }
  if (curl != nullptr)
    for (std::size_t k = 0; k < 3; ++k) {
      double* e = d.row(r + k) + c + k;
      *e = *curl + *e;
    }
}

// Heap scratch of the row builder of power P: the arrays of one block of test functions and of
// one panel of trial functions, as aligned rows, and the lane sums of the two.
//   test rows   H1 test u: w d_a phi at row 3u+a, w phi at row 3*test_block + u;
//               Nedelec test u: w psi_a at row 3u+a, w (curl psi)_c at row 3*test_block + 3u+c;
//   trial rows  H1 trial v: d_b phi at row 3v+b; Nedelec trial v: psi_b at row 3v+b,
//               (curl psi)_c at row 3*trial_panel + 3v+c.
template <int P>
struct RowScratch {
  static constexpr std::size_t N = TetRuleOf<P>::N;
  static constexpr std::size_t test_block = 16;
  static constexpr std::size_t trial_panel = 6;

  LaneRows test;
  LaneRows trial;
  // lane sums of test row 3u+a with trial row 3v+b at gram[(3u+a) * 3 * trial_panel + 3v+b]
  std::vector<double> gram = std::vector<double>(9 * test_block * trial_panel);
  // curl sums D_c of test u and trial v at curl[(c * test_block + u) * trial_panel + v]
  std::vector<double> curl = std::vector<double>(3 * test_block * trial_panel);

  RowScratch() {
    test.resize(6 * test_block, N);
    trial.resize(6 * trial_panel, N);
  }
};

namespace detail {

// The pairs of nt test functions (indices ti) with nj trial functions (indices tj) from the
// lane sums in s.gram (and s.curl when `with_curl`).
template <int P>
void place_panel(CellBlocks& b, const ContractionTable& T, const RowScratch<P>& s, std::size_t nt,
                 const std::int32_t* ti, std::size_t nj, const std::int32_t* tj, bool with_curl,
                 double mulc) {
  constexpr std::size_t ld = 3 * RowScratch<P>::trial_panel;
  for (std::size_t u = 0; u < nt; ++u)
    for (std::size_t v = 0; v < nj; ++v) {
      double g[9];
      for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t c = 0; c < 3; ++c) g[3 * a + c] = s.gram[(3 * u + a) * ld + 3 * v + c];
      double e[12];
      contract_pair(T, g, e);
      if (with_curl) {
        constexpr std::size_t tb = RowScratch<P>::test_block, tp = RowScratch<P>::trial_panel;
        double d = 0.0;
        for (std::size_t c = 0; c < 3; ++c) d = d + s.curl[(c * tb + u) * tp + v];
        const double term = mulc * d;
        place_pair(b, ti[u], tj[v], e, &term);
      } else {
        place_pair(b, ti[u], tj[v], e, nullptr);
      }
    }
}

// Row base and side of a load row.
inline double* load_rows(CellLoads& l, std::int32_t i) {
  return (i >= 0 ? l.outer_load : l.inner_load).data.data() + local_base(i);
}

}  // namespace detail

// Adds the load rows and the rows of the four blocks of the test functions in `tests`, against
// every trial function of both families, to blocks and loads shaped for power P (entries not
// yet written must be +0.0, as after Dym::reset).
template <int P>
void add_cell_rows(const CellFrame<P>& fr, const Consts& consts, const CellLoadArrays& ld,
                   RowSet tests, CellBlocks& blocks, CellLoads& loads, RowScratch<P>& s) {
  using PB = PowerBasis<P>;
  constexpr std::size_t N = PB::N;
  constexpr std::size_t tb = RowScratch<P>::test_block, tp = RowScratch<P>::trial_panel;
  const PowerBasis<P>& basis = *fr.basis;
  const ContractionTable ec = contraction_table(consts.c_ec, false);
  const ContractionTable nec = contraction_table(consts.c_ec, true);
  const ContractionTable ecm = contraction_table(consts.c_ecm, false);

  const double* xs[3 * tb];
  const double* ys[3 * tp];
  std::int32_t ti[tb];
  std::int32_t tj[tp];
  for (std::size_t r = 0; r < 3 * tb; ++r) xs[r] = s.test.row(r);
  for (std::size_t r = 0; r < 3 * tp; ++r) ys[r] = s.trial.row(r);

  // The trial panels of both families against the first 3 nt test rows.
  auto h1_panels = [&](std::size_t nt, const ContractionTable& T) {
    for (std::size_t j0 = 0; j0 < PB::h1_count; j0 += tp) {
      const std::size_t nj = std::min(tp, PB::h1_count - j0);
      for (std::size_t v = 0; v < nj; ++v) {
        double* const grad[3] = {s.trial.row(3 * v), s.trial.row(3 * v + 1),
                                 s.trial.row(3 * v + 2)};
        h1_trial(fr, j0 + v, grad);
        tj[v] = basis.h1_dof[j0 + v];
      }
      lane_gram(xs, 3 * nt, ys, 3 * nj, N, s.gram.data(), 3 * tp);
      detail::place_panel<P>(blocks, T, s, nt, ti, nj, tj, false, 0.0);
    }
  };
  auto ned_panels = [&](std::size_t nt, const ContractionTable& T, bool with_curl) {
    for (std::size_t j0 = 0; j0 < PB::ned_count; j0 += tp) {
      const std::size_t nj = std::min(tp, PB::ned_count - j0);
      for (std::size_t v = 0; v < nj; ++v) {
        double* const value[3] = {s.trial.row(3 * v), s.trial.row(3 * v + 1),
                                  s.trial.row(3 * v + 2)};
        double* const curl[3] = {s.trial.row(3 * tp + 3 * v), s.trial.row(3 * tp + 3 * v + 1),
                                 s.trial.row(3 * tp + 3 * v + 2)};
        ned_trial(fr, j0 + v, value, with_curl ? curl : nullptr);
        tj[v] = basis.ned_dof[j0 + v];
      }
      lane_gram(xs, 3 * nt, ys, 3 * nj, N, s.gram.data(), 3 * tp);
      if (with_curl)
        for (std::size_t c = 0; c < 3; ++c) {
          const double* xc[tb];
          const double* yc[tp];
          for (std::size_t u = 0; u < nt; ++u) xc[u] = s.test.row(3 * tb + 3 * u + c);
          for (std::size_t v = 0; v < nj; ++v) yc[v] = s.trial.row(3 * tp + 3 * v + c);
          lane_gram(xc, nt, yc, nj, N, s.curl.data() + c * tb * tp, tp);
        }
      detail::place_panel<P>(blocks, T, s, nt, ti, nj, tj, with_curl, consts.mulc);
    }
  };

  for (std::size_t t0 = 0; t0 < tests.h1.size(); t0 += tb) {
    const std::size_t nt = std::min(tb, tests.h1.size() - t0);
    for (std::size_t u = 0; u < nt; ++u) {
      const std::size_t f = tests.h1[t0 + u];
      double* const wgrad[3] = {s.test.row(3 * u), s.test.row(3 * u + 1), s.test.row(3 * u + 2)};
      double* const wvalue = s.test.row(3 * tb + u);
      h1_test(fr, f, wgrad, wvalue);
      ti[u] = basis.h1_dof[f];
      double* row = detail::load_rows(loads, ti[u]);
      for (std::size_t k = 0; k < 3; ++k) row[k] = lane_dot(wvalue, ld.force[k], N) + row[k];
    }
    h1_panels(nt, ec);
    ned_panels(nt, nec, false);
  }

  for (std::size_t t0 = 0; t0 < tests.ned.size(); t0 += tb) {
    const std::size_t nt = std::min(tb, tests.ned.size() - t0);
    for (std::size_t u = 0; u < nt; ++u) {
      const std::size_t f = tests.ned[t0 + u];
      double* const wvalue[3] = {s.test.row(3 * u), s.test.row(3 * u + 1), s.test.row(3 * u + 2)};
      double* const wcurl[3] = {s.test.row(3 * tb + 3 * u), s.test.row(3 * tb + 3 * u + 1),
                                s.test.row(3 * tb + 3 * u + 2)};
      ned_test(fr, f, wvalue, wcurl);
      ti[u] = basis.ned_dof[f];
      double* row = detail::load_rows(loads, ti[u]);
      for (std::size_t k = 0, e = 0; k < 3; ++k) {
        double acc = 0.0;
        for (std::size_t b = 0; b < 3 && e < ld.moment_count; ++b, ++e)
          acc = acc + lane_dot(wvalue[b], ld.moment[e], N);
        row[k] = acc + row[k];
      }
    }
    h1_panels(nt, nec);
    ned_panels(nt, ecm, true);
  }
}

}  // namespace tvx

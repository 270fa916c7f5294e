#include <memory>
#include <optional>
#include <vector>

#include "base/bernstein_seq.hpp"
#include "base/bernstein_tet.hpp"
#include "base/bernstein_tri.hpp"
#include "base/tet_rule.hpp"
#include "lanes.hpp"

namespace {

using namespace tvx;
using tvx_testing::dispatch_power;
using tvx_testing::to_array;
using Vec = std::vector<double>;

template <std::size_t N>
Vec vec(const PointArray<N>& a) {
  return Vec(a.begin(), a.end());
}

template <std::size_t N>
bool same_item(const BernsteinTerm<N>& a, const BernsteinTerm<N>& b) {
  return a.value == b.value && a.pos == b.pos && a.deriv == b.deriv;
}
template <std::size_t N>
bool same_item(const TetBasisItem<N>& a, const TetBasisItem<N>& b) {
  return a.value == b.value && a.code == b.code && a.grad == b.grad;
}
template <std::size_t N>
bool same_item(const TriBasisItem<N>& a, const TriBasisItem<N>& b) {
  return a.value == b.value && a.code == b.code && a.grad == b.grad;
}

// Runs `next` until it reports the end, collecting items with `take`; then checks that two more
// calls report the end and leave the item as it was.
template <class Item, class Next, class Take>
bool drain(Item& item, Next&& next, Take&& take) {
  while (next(item)) take(item);
  const auto before = std::make_unique<Item>(item);
  const bool ended = !next(item) && !next(item);
  return ended && same_item(*before, item);
}

tvx_testing::Register reg("bernstein", [](py::module_& m) {
  // Terms of a sequence of `degree` over `points` (the size of the rule of power p); with
  // `reset_after` = j >= 0 the sequence is reset to `reset_degree` after j terms.
  m.def(
      "seq_items",
      [](int p, const Vec& points, int degree, int reset_after, int reset_degree) {
        return dispatch_power(p, [&](auto pc) {
          constexpr std::size_t N = TetRuleOf<decltype(pc)::value>::N;
          const auto pts = to_array<N>(points);
          auto seq = std::make_unique<BernsteinSeq<N>>();
          auto item = std::make_unique<BernsteinTerm<N>>();
          bernstein_seq_new(*seq, pts, degree);
          py::list items;
          int taken = 0;
          const bool stays = drain(
              *item, [&](BernsteinTerm<N>& it) { return bernstein_seq_next(*seq, it); },
              [&](const BernsteinTerm<N>& it) {
                items.append(py::make_tuple(it.pos, vec(it.value), vec(it.deriv)));
                if (++taken == reset_after) bernstein_seq_reset(*seq, reset_degree);
              });
          return py::make_tuple(items, stays, seq->k);
        });
      },
      py::arg("p"), py::arg("points"), py::arg("degree"), py::arg("reset_after") = -1,
      py::arg("reset_degree") = 0);

  // Every item of a tetrahedron iterator of `degree` over the rule of power p, or over the given
  // points of that size: (values K x N, codes K, gradients K x 3 x N, stays exhausted).
  m.def(
      "tet_items",
      [](int p, int degree, std::optional<std::vector<Vec>> points) {
        return dispatch_power(p, [&](auto pc) {
          using R = TetRuleOf<decltype(pc)::value>;
          constexpr std::size_t N = R::N;
          auto own = std::make_unique<std::array<PointArray<N>, 3>>();
          if (points) {
            for (int i = 0; i < 3; ++i) (*own)[i] = to_array<N>(points->at(i));
          } else {
            (*own)[0] = R::rule().c1;
            (*own)[1] = R::rule().c2;
            (*own)[2] = R::rule().c3;
          }
          auto it = std::make_unique<BernsteinTet<N>>();
          bernstein_tet_new(*it, (*own)[0], (*own)[1], (*own)[2], degree);
          auto item = std::make_unique<TetBasisItem<N>>();
          std::vector<double> values, grads;
          std::vector<int> codes;
          const bool stays = drain(
              *item, [&](TetBasisItem<N>& x) { return bernstein_tet_next(*it, x); },
              [&](const TetBasisItem<N>& x) {
                values.insert(values.end(), x.value.begin(), x.value.end());
                for (const auto& g : x.grad) grads.insert(grads.end(), g.begin(), g.end());
                codes.push_back(x.code);
              });
          const std::size_t k = codes.size();
          py::array_t<double> v({k, N}, values.data());
          py::array_t<double> g({k, std::size_t{3}, N}, grads.data());
          return py::make_tuple(v, codes, g, stays);
        });
      },
      py::arg("p"), py::arg("degree"), py::arg("points") = py::none());

  // Every item of a triangle iterator of `degree` over points (c1, c2) of the size of the rule
  // of power p: (values K x N, codes K, gradients K x 2 x N, stays exhausted).
  m.def("tri_items", [](int p, int degree, const Vec& c1, const Vec& c2) {
    return dispatch_power(p, [&](auto pc) {
      constexpr std::size_t N = TetRuleOf<decltype(pc)::value>::N;
      const auto a1 = to_array<N>(c1);
      const auto a2 = to_array<N>(c2);
      auto it = std::make_unique<BernsteinTri<N>>();
      bernstein_tri_new(*it, a1, a2, degree);
      auto item = std::make_unique<TriBasisItem<N>>();
      std::vector<double> values, grads;
      std::vector<int> codes;
      const bool stays = drain(
          *item, [&](TriBasisItem<N>& x) { return bernstein_tri_next(*it, x); },
          [&](const TriBasisItem<N>& x) {
            values.insert(values.end(), x.value.begin(), x.value.end());
            for (const auto& g : x.grad) grads.insert(grads.end(), g.begin(), g.end());
            codes.push_back(x.code);
          });
      const std::size_t k = codes.size();
      py::array_t<double> v({k, N}, values.data());
      py::array_t<double> g({k, std::size_t{2}, N}, grads.data());
      return py::make_tuple(v, codes, g, stays);
    });
  });
});

}  // namespace

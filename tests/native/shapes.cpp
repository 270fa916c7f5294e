#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "base/bernstein_at.hpp"
#include "base/ned_table.hpp"
#include "base/power.hpp"
#include "base/tet_rule.hpp"
#include "elems/cell_map.hpp"
#include "elems/dof_counters.hpp"
#include "elems/sample_points.hpp"
#include "elems/tet_shapes_at.hpp"
#include "lanes.hpp"
#include "ned_basis_ref.hpp"
#include "points_ref.hpp"
#include "tet_shapes_ref.hpp"

namespace {

using namespace tvx;
using tvx_testing::dispatch_power;
using tvx_testing::map3_points;
using tvx_testing::to_array;
using Vec = std::vector<double>;
using Points = std::optional<std::vector<Vec>>;
using tvx_testing::H1Shape;
using tvx_testing::NedBasisItem;
using tvx_testing::NedShape;
using tvx_testing::TetH1Shapes;
using tvx_testing::TetNedBasis;
using tvx_testing::TetNedShapes;

// The H1 shape functions of one cell at a point set whose length n is known only at run time:
// the Bernstein polynomials of degree p (base/bernstein_at.hpp), unmapped, values only, every array
// a `Dyr` of typ 1 and length n. Same functions, order and local indices (elems/dof_counters.hpp)
// as `TetH1Shapes` (tet_shapes_ref.hpp); at the same points the values agree bit for bit. The
// slices are borrowed and must have one length (the index failure otherwise); a `next` after the
// end returns false and changes nothing.

// H1 item: `code` and `value` of the polynomial, `dof` its local index.
struct H1ShapeAt : BasisAtItem {
  std::int32_t dof = 0;
};

struct TetH1ShapesAt {
  BernsteinTetAt basis;
  DofCounters counters;
};

TetH1ShapesAt tet_h1_shapes_at_new(std::int32_t p, std::span<const double> c1,
                                   std::span<const double> c2, std::span<const double> c3) {
  return {bernstein_tet_at_new(c1, c2, c3, p), h1_start_counters(p)};
}

bool tet_h1_shapes_at_next(TetH1ShapesAt& it, H1ShapeAt& out) {
  if (!bernstein_tet_at_next(it.basis, out)) return false;
  out.dof = local_index(out.code, it.counters);
  return true;
}

py::tuple counters_tuple(const DofCounters& c) {
  return py::make_tuple(std::vector<int>(c.entity.begin(), c.entity.end()), c.interior);
}

DofCounters counters_of(const std::vector<int>& entity, int interior) {
  DofCounters c;
  for (std::size_t i = 0; i < 10; ++i) c.entity[i] = entity.at(i);
  c.interior = interior;
  return c;
}

// The point set of a call: the rule of the instance, or three given arrays of its length.
template <int P>
struct PointSet {
  static constexpr std::size_t N = TetRuleOf<P>::N;
  std::array<PointArray<N>, 3> c;
  explicit PointSet(const Points& given) {
    const auto& r = TetRuleOf<P>::rule();
    if (given) {
      for (int i = 0; i < 3; ++i) c[i] = to_array<N>(given->at(i));
    } else {
      c = {r.c1, r.c2, r.c3};
    }
  }
};

template <std::size_t N>
void append(std::vector<double>& out, const PointArray<N>& a) {
  out.insert(out.end(), a.begin(), a.end());
}

py::array_t<double> items_array(const std::vector<double>& flat, std::size_t k, std::size_t rows,
                                std::size_t n) {
  if (rows == 1) return py::array_t<double>({k, n}, flat.data());
  return py::array_t<double>({k, rows, n}, flat.data());
}

std::span<const double> span_of(const Vec& v) { return {v.data(), v.size()}; }

// Equal bit for bit (so -0.0 differs from +0.0).
template <std::size_t N>
bool same_bits(const PointTriple<N>& a, const PointTriple<N>& b) {
  return std::memcmp(a.data(), b.data(), sizeof(a)) == 0;
}

tvx_testing::Register reg("shapes", [](py::module_& m) {
  m.def("cell_jacobian", [](const TetCorners& corners) {
    const CellJacobian j = cell_jacobian(corners);
    return py::make_tuple(j.k, j.curl_map, j.det);
  });
  m.def("cell_weights", [](int p, const TetCorners& corners) {
    return dispatch_power(p, [&](auto pc) {
      using R = TetRuleOf<decltype(pc)::value>;
      auto w = std::make_unique<PointArray<R::N>>();
      cell_weights(cell_jacobian(corners), R::rule(), *w);
      return Vec(w->begin(), w->end());
    });
  });

  m.def("h1_start", [](int p) { return counters_tuple(h1_start_counters(p)); });
  m.def("ned_start", [](int q) { return counters_tuple(ned_start_counters(q)); });
  m.def("function_counts", [](int p) {
    return py::make_tuple(Power{p}.outer_functions(), Power{p}.inner_functions());
  });
  m.def("local_index", [](int code, const std::vector<int>& entity, int interior) {
    DofCounters c = counters_of(entity, interior);
    const int i = local_index(code, c);
    return py::make_tuple(i, counters_tuple(c));
  });

  m.def("ned_table", [] {
    py::list rows;
    for (const auto& row : ned_vector_table) {
      py::list r;
      for (const NedTableEntry& e : row)
        r.append(py::make_tuple(int(e.sign), int(e.vertex), e.code));
      rows.append(r);
    }
    return rows;
  });

  // One reference item built from a given polynomial (values, code, gradient) of the size of the
  // rule of power p: (value 3 x N, code, curl 3 x N), and the same item mapped by (k, curl_map).
  m.def("ned_item", [](int p, int code, int phase, const Vec& phi, const std::vector<Vec>& grad,
                       const Mat3& k, const Mat3& cm) {
    return dispatch_power(p, [&](auto pc) {
      constexpr std::size_t N = TetRuleOf<decltype(pc)::value>::N;
      auto poly = std::make_unique<TetBasisItem<N>>();
      poly->value = to_array<N>(phi);
      for (int i = 0; i < 3; ++i) poly->grad[i] = to_array<N>(grad.at(i));
      poly->code = code;
      auto ref = std::make_unique<NedBasisItem<N>>();
      auto mapped = std::make_unique<NedBasisItem<N>>();
      tet_ned_basis_item(*ref, *poly, phase);
      tet_ned_basis_item_mapped(*mapped, *poly, phase, k, cm);
      auto rows = [](const PointTriple<N>& t) {
        return std::vector<Vec>{Vec(t[0].begin(), t[0].end()), Vec(t[1].begin(), t[1].end()),
                                Vec(t[2].begin(), t[2].end())};
      };
      return py::make_tuple(rows(ref->value), ref->code, rows(ref->curl), rows(mapped->value),
                            mapped->code, rows(mapped->curl));
    });
  });

  // Steps a fresh basis of degree q `pulls` times, then overwrites its phase and the stored code
  // and steps once more: (item code, phase after).
  m.def("ned_step_from", [](int p, int q, int pulls, int phase, int code) {
    return dispatch_power(p, [&](auto pc) {
      constexpr int P = decltype(pc)::value;
      constexpr std::size_t N = TetRuleOf<P>::N;
      auto b = std::make_unique<TetNedBasis<N>>();
      auto item = std::make_unique<NedBasisItem<N>>();
      tet_ned_basis_new(*b, TetRuleOf<P>::rule(), q);
      for (int i = 0; i < pulls; ++i) tet_ned_basis_next(*b, *item);
      b->phase = static_cast<std::uint8_t>(phase);
      b->poly.code = code;
      const bool got = tet_ned_basis_next(*b, *item);
      return py::make_tuple(got, item->code, int(b->phase));
    });
  });

  // Every item of a fresh unmapped basis of degree q: (values K x 3 x N, codes, curls K x 3 x N,
  // phases after each step, ends cleanly). "Ends cleanly": after the first false, two more steps
  // return false and leave the item record, the stored polynomial and the phase unchanged.
  m.def(
      "ned_basis",
      [](int p, int q, Points points) {
        return dispatch_power(p, [&](auto pc) {
          constexpr int P = decltype(pc)::value;
          constexpr std::size_t N = TetRuleOf<P>::N;
          auto pts = std::make_unique<PointSet<P>>(points);
          auto b = std::make_unique<TetNedBasis<N>>();
          auto item = std::make_unique<NedBasisItem<N>>();
          tet_ned_basis_new(*b, pts->c[0], pts->c[1], pts->c[2], q);
          Vec values, curls;
          std::vector<int> codes, phases;
          while (tet_ned_basis_next(*b, *item)) {
            for (const auto& a : item->value) append(values, a);
            for (const auto& a : item->curl) append(curls, a);
            codes.push_back(item->code);
            phases.push_back(b->phase);
          }
          const auto before_item = std::make_unique<NedBasisItem<N>>(*item);
          const auto before_poly = std::make_unique<TetBasisItem<N>>(b->poly);
          bool clean = !tet_ned_basis_next(*b, *item) && !tet_ned_basis_next(*b, *item);
          clean = clean && b->phase == 0 && item->value == before_item->value &&
                  item->curl == before_item->curl && item->code == before_item->code &&
                  b->poly.value == before_poly->value && b->poly.grad == before_poly->grad &&
                  b->poly.code == before_poly->code;
          const std::size_t k = codes.size();
          return py::make_tuple(items_array(values, k, 3, N), codes, items_array(curls, k, 3, N),
                                phases, clean);
        });
      },
      py::arg("p"), py::arg("q"), py::arg("points") = py::none());

  // Every item of a TetH1Shapes of degree `degree` on the cell with `corners`: (values K x N,
  // dofs, codes, grads K x 3 x N, counters at the end, ends cleanly).
  m.def(
      "h1_shapes",
      [](int p, const TetCorners& corners, int degree, Points points) {
        return dispatch_power(p, [&](auto pc) {
          constexpr int P = decltype(pc)::value;
          constexpr std::size_t N = TetRuleOf<P>::N;
          auto pts = std::make_unique<PointSet<P>>(points);
          const CellJacobian jac = cell_jacobian(corners);
          auto it = std::make_unique<TetH1Shapes<N>>();
          auto item = std::make_unique<H1Shape<N>>();
          tet_h1_shapes_new(*it, pts->c[0], pts->c[1], pts->c[2], degree, jac.k);
          Vec values, grads;
          std::vector<int> dofs, codes;
          while (tet_h1_shapes_next(*it, *item)) {
            append(values, item->value);
            for (const auto& a : item->grad) append(grads, a);
            dofs.push_back(item->dof);
            codes.push_back(item->code);
          }
          const DofCounters end = it->counters;
          const auto before = std::make_unique<H1Shape<N>>(*item);
          bool clean = !tet_h1_shapes_next(*it, *item) && !tet_h1_shapes_next(*it, *item);
          clean = clean && item->value == before->value && item->grad == before->grad &&
                  item->dof == before->dof && it->counters.entity == end.entity &&
                  it->counters.interior == end.interior;
          const std::size_t k = dofs.size();
          return py::make_tuple(items_array(values, k, 1, N), dofs, codes,
                                items_array(grads, k, 3, N), counters_tuple(end), clean);
        });
      },
      py::arg("p"), py::arg("corners"), py::arg("degree"), py::arg("points") = py::none());

  // Every item of a TetNedShapes of degree q on the cell with `corners`: (values K x 3 x N, dofs,
  // codes, curls K x 3 x N, counters at the end, ends cleanly, every item equal bit for bit to
  // the reference item of a TetNedBasis mapped by map3_points).
  m.def(
      "ned_shapes",
      [](int p, const TetCorners& corners, int q, Points points) {
        return dispatch_power(p, [&](auto pc) {
          constexpr int P = decltype(pc)::value;
          constexpr std::size_t N = TetRuleOf<P>::N;
          auto pts = std::make_unique<PointSet<P>>(points);
          const CellJacobian jac = cell_jacobian(corners);
          auto it = std::make_unique<TetNedShapes<N>>();
          auto item = std::make_unique<NedShape<N>>();
          auto ref = std::make_unique<TetNedBasis<N>>();
          auto ref_item = std::make_unique<NedBasisItem<N>>();
          tet_ned_shapes_new(*it, pts->c[0], pts->c[1], pts->c[2], q, jac.k, jac.curl_map);
          tet_ned_basis_new(*ref, pts->c[0], pts->c[1], pts->c[2], q);
          Vec values, curls;
          std::vector<int> dofs, codes;
          bool as_mapped_ref = true;
          while (tet_ned_shapes_next(*it, *item)) {
            for (const auto& a : item->value) append(values, a);
            for (const auto& a : item->curl) append(curls, a);
            dofs.push_back(item->dof);
            codes.push_back(item->code);
            as_mapped_ref = as_mapped_ref && tet_ned_basis_next(*ref, *ref_item);
            map3_points(ref_item->value, jac.k);
            map3_points(ref_item->curl, jac.curl_map);
            as_mapped_ref = as_mapped_ref && ref_item->code == item->code &&
                            same_bits(ref_item->value, item->value) &&
                            same_bits(ref_item->curl, item->curl);
          }
          as_mapped_ref = as_mapped_ref && !tet_ned_basis_next(*ref, *ref_item);
          const DofCounters end = it->counters;
          const auto before = std::make_unique<NedShape<N>>(*item);
          bool clean = !tet_ned_shapes_next(*it, *item) && !tet_ned_shapes_next(*it, *item);
          clean = clean && item->value == before->value && item->curl == before->curl &&
                  item->dof == before->dof && it->counters.entity == end.entity &&
                  it->counters.interior == end.interior;
          const std::size_t k = dofs.size();
          return py::make_tuple(items_array(values, k, 3, N), dofs, codes,
                                items_array(curls, k, 3, N), counters_tuple(end), clean,
                                as_mapped_ref);
        });
      },
      py::arg("p"), py::arg("corners"), py::arg("q"), py::arg("points") = py::none());

  // Run-time iterators: (values K x n or K x 3 x n, dofs, codes, counters at the end, ends
  // cleanly).
  m.def("h1_shapes_at", [](int p, const Vec& c1, const Vec& c2, const Vec& c3) {
    TetH1ShapesAt it = tet_h1_shapes_at_new(p, span_of(c1), span_of(c2), span_of(c3));
    H1ShapeAt item;
    Vec values;
    std::vector<int> dofs, codes;
    while (tet_h1_shapes_at_next(it, item)) {
      if (item.value.typ != 1 || item.value.len != c1.size()) throw std::runtime_error("shape");
      values.insert(values.end(), item.value.data.begin(), item.value.data.end());
      dofs.push_back(item.dof);
      codes.push_back(item.code);
    }
    const DofCounters end = it.counters;
    const H1ShapeAt before = item;
    bool clean = !tet_h1_shapes_at_next(it, item) && !tet_h1_shapes_at_next(it, item);
    clean = clean && item.value.data == before.value.data && item.dof == before.dof &&
            it.counters.entity == end.entity && it.counters.interior == end.interior;
    return py::make_tuple(items_array(values, dofs.size(), 1, c1.size()), dofs, codes,
                          counters_tuple(end), clean);
  });
  m.def("ned_shapes_at", [](int a, const Vec& c1, const Vec& c2, const Vec& c3, const Mat3& k) {
    TetNedShapesAt it = tet_ned_shapes_at_new(a, span_of(c1), span_of(c2), span_of(c3), k);
    NedShapeAt item;
    Vec values;
    std::vector<int> dofs, codes;
    while (tet_ned_shapes_at_next(it, item)) {
      for (const Dyr& row : item.value) {
        if (row.typ != 1 || row.len != c1.size()) throw std::runtime_error("shape");
        values.insert(values.end(), row.data.begin(), row.data.end());
      }
      dofs.push_back(item.dof);
      codes.push_back(item.code);
    }
    const DofCounters end = it.counters;
    const NedShapeAt before = item;
    bool clean = !tet_ned_shapes_at_next(it, item) && !tet_ned_shapes_at_next(it, item);
    clean = clean && it.phase == 0 && item.dof == before.dof && it.counters.entity == end.entity &&
            it.counters.interior == end.interior;
    for (int i = 0; i < 3; ++i) clean = clean && item.value[i].data == before.value[i].data;
    return py::make_tuple(items_array(values, dofs.size(), 3, c1.size()), dofs, codes,
                          counters_tuple(end), clean);
  });

  m.def("map_sample_points",
        [](const TetCorners& corners, const Vec& c1, const Vec& c2, const Vec& c3) {
          const std::array<Dyr, 3> xyz =
              map_sample_points(corners, span_of(c1), span_of(c2), span_of(c3));
          py::list out;
          for (const Dyr& d : xyz) {
            if (d.typ != 1 || d.len != c1.size()) throw std::runtime_error("shape");
            out.append(d.data);
          }
          return out;
        });
});

}  // namespace

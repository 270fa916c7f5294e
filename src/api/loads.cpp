/*
 * Stores the model's constants and load groups. `set_consts` builds and checks both tensors and
 * mulc before assigning any of them, then returns a skew warning computed on what it stored.
 * `set_force` and `set_moment` share `set_load`, which a `LoadKind` fills in with the load map,
 * the row count and the cell group field; it stores the load before tagging the cells.
 */
#include "api/loads.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/format.hpp"
#include "core/invalid_value.hpp"
#include "parallel/pool.hpp"

namespace tvx {
namespace {

// This is only called for values that are not finite, so anything that is neither NaN nor positive
// is taken as -inf.
const char* non_finite_name(double v) { return std::isnan(v) ? "nan" : v > 0.0 ? "inf" : "-inf"; }

// Throws InvalidValue naming the first entry of `m` that is not finite.
void require_finite(const char* name, const BlockMat& m) {
  if (const auto rc = first_non_finite(m)) {
    const auto [r, c] = *rc;
    throw InvalidValue(
        formatted("%s[%zu][%zu] is not finite: %s", name, r, c, non_finite_name(m.entry(r, c))));
  }
}

// The warning for constants whose skew part exceeds kSkewTolerance, else an empty one.
Warning skew_warning(const Consts& consts) {
  const double ec = relative_skew(consts.c_ec), ecm = relative_skew(consts.c_ecm);
  if (ec <= kSkewTolerance && ecm <= kSkewTolerance) return {};
  // Only the tensors over the tolerance are named. If c_ec is within it, c_ecm alone exceeds it,
  // and the reverse holds too; the s shown is the larger of the two.
  const char* which = ec <= kSkewTolerance    ? "c_ecm is"
                      : ecm <= kSkewTolerance ? "c_ec is"
                                              : "c_ec and c_ecm are";
  const char* format =
      "%s not symmetric: s = %.1e, the largest entry of the skew part (M - M')/2 relative to the "
      "largest entry of M. The constants are used as given, but the interior blocks of cells of "
      "power 4 and up are factorised as symmetric matrices and the solvers are those of "
      "symmetric systems: from power 4 on the results will be off by about s relative to their "
      "size, and solve may need more calls or diverge; pass the symmetric part (M + M')/2 "
      "instead";
  return {formatted(format, which, std::max(ec, ecm))};
}

}  // namespace

Warning set_consts(Nexus& nx, const std::vector<std::vector<double>>& c_ec,
                   const std::vector<std::vector<double>>& c_ecm, double mulc) {
  BlockMat ec = block_mat_from_rows(c_ec);
  BlockMat ecm = block_mat_from_rows(c_ecm);
  require_finite("c_ec", ec);
  require_finite("c_ecm", ecm);
  if (!std::isfinite(mulc))
    throw InvalidValue(std::string("mulc is not finite: ") + non_finite_name(mulc));
  // This is reached only after every check has passed, which keeps the call all or nothing.
  nx.consts = Consts{ec, ecm, mulc};
  return skew_warning(nx.consts);
}

namespace {

// One kind of load: its map, the rows of its expressions (3 columns) and the cells' group field.
struct LoadKind {
  // Member pointers let one `set_load` serve both kinds: nx.*map is the map and cell.*group is the
  // field.
  LoadMap Nexus::* map;
  std::uint64_t rows;
  std::int32_t Cell::* group;
};

constexpr LoadKind force_load{&Nexus::forces, 1, &Cell::force_group};
constexpr LoadKind moment_load{&Nexus::moments, 3, &Cell::moment_group};

void set_load(Nexus& nx, const LoadKind& kind, std::int32_t group,
              const HashSet<std::uint64_t>& cells, Arena arena, std::vector<std::uint64_t> nodes) {
  // The load is stored even for group 0; only the tagging is skipped for it.
  insert_load(nx.*kind.map, group, ExMat{std::move(arena), kind.rows, 3, std::move(nodes)});
  if (group != 0) tag_cells(nx.cells, cells, group, kind.group);
}

}  // namespace

void set_force(Nexus& nx, std::int32_t group, const HashSet<std::uint64_t>& cells, Arena arena,
               std::vector<std::uint64_t> nodes) {
  set_load(nx, force_load, group, cells, std::move(arena), std::move(nodes));
}

void set_moment(Nexus& nx, std::int32_t group, const HashSet<std::uint64_t>& cells, Arena arena,
                std::vector<std::uint64_t> nodes) {
  set_load(nx, moment_load, group, cells, std::move(arena), std::move(nodes));
}

void tag_cells(std::vector<Cell>& cells, const HashSet<std::uint64_t>& members, std::int32_t group,
               std::int32_t Cell::* field) {
  par::for_each(cells.size(), [&](std::size_t c) {
    // Each index writes only its own cell, so no two workers touch the same record. Numbers past
    // the last cell are never tested, so they are ignored.
    if (members.contains(c)) cells[c].*field = group;
  });
}

}  // namespace tvx

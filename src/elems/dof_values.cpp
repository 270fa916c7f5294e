/*
 * Reads the values of numbered dof ranges. gather_values appends each range's slice of the
 * solution or of the known values, gather_column packs that output into a one-column Dym, and
 * dof_total counts the dofs the ranges name.
 */
#include "elems/dof_values.hpp"

#include <algorithm>
#include <utility>

#include "core/failure.hpp"

namespace tvx {

void gather_values(std::span<const DofRange> ranges, std::span<const double> solution,
                   std::span<const double> known, std::vector<double>& out) {
  for (const DofRange& r : ranges) {
    // A range with count 0 (not numbered) or a negative count adds nothing here, and dof_total
    // skips it the same way.
    if (r.count <= 0) continue;
    const std::uint64_t count = static_cast<std::uint64_t>(r.count);
    if (r.start >= 0) {
      // positions start .. start + count - 1, ascending
      const std::uint64_t first = static_cast<std::uint64_t>(r.start);
      // The check runs before the insert, so a failing range appends nothing. Example: start 5,
      // count 3 and 7 values reach positions 5, 6 and 7, and the call fails naming position max(5,
      // 7) = 7.
      if (first + count > solution.size())
        fail_index(solution.size(), std::max<std::uint64_t>(first, solution.size()));
      out.insert(out.end(), solution.begin() + first, solution.begin() + (first + count));
    } else {
      // dofs start, start - 1, ...: positions -start .. -start + count - 1, ascending
      const std::uint64_t first = static_cast<std::uint64_t>(-std::int64_t{r.start});
      if (first + count > known.size())
        fail_index(known.size(), std::max<std::uint64_t>(first, known.size()));
      out.insert(out.end(), known.begin() + first, known.begin() + (first + count));
    }
  }
}

std::int64_t dof_total(std::span<const DofRange> ranges) {
  std::int64_t total = 0;
  for (const DofRange& r : ranges)
    if (r.count > 0) total += r.count;
  return total;
}

Dym gather_column(std::span<const DofRange> ranges, std::size_t expected,
                  std::span<const double> solution, std::span<const double> known) {
  std::vector<double> v;
  // Reserving only sets capacity: the column's height is whatever the ranges supply, which may
  // differ from expected.
  v.reserve(expected);
  gather_values(ranges, solution, known, v);
  Dym column;
  column.nrow = v.size();
  column.ncol = 1;
  column.data = std::move(v);
  return column;
}

}  // namespace tvx

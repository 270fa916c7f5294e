// Reading the coefficient of one shape function from an entity's value matrices.
//
// Value matrices are single columns (`Dym`, n x 1): the coefficient in row r is entry (r, 0),
// stored at r * ncol of `data`. A shape function of local index i (elems/dof_counters.hpp) owns
// three rows: 3i + c of the outer matrix for i >= 0, 3(-i) - 3 + c of the entity's own (edge,
// face) or interior (cell) matrix for i < 0, c = 0, 1, 2 (a displacement component or a
// tensor-field row).
//
// Every read checks the storage position against the length of `data` (not against `nrow`): a
// position at or beyond it stops the call with the index failure naming that length and the
// position. A matrix that has not been filled yet (0 x 0) fails at its first read with length 0
// and index 0.
#pragma once

#include <cstdint>
#include <source_location>

#include "algebra/dym.hpp"
#include "core/failure.hpp"

namespace tvx {

inline double column_value(const Dym& m, std::uint64_t row,
                           std::source_location where = std::source_location::current()) {
  const std::uint64_t pos = row * m.ncol;
  check_index(pos, m.data.size(), where);
  return m.data[pos];
}

// Row c of the shape function of local index i: `outer` for i >= 0, `own` for i < 0.
inline double local_coefficient(const Dym& outer, const Dym& own, std::int32_t i, std::uint64_t c,
                                std::source_location where = std::source_location::current()) {
  if (i >= 0) return column_value(outer, 3 * static_cast<std::uint64_t>(i) + c, where);
  const std::uint64_t j = static_cast<std::uint64_t>(-static_cast<std::int64_t>(i));
  return column_value(own, 3 * j - 3 + c, where);
}

}  // namespace tvx

// Reading the values of numbered dofs: free dof d >= 0 has the value solution[d] (the global
// solution), known dof d < 0 the value known[-d] (position 0 of `known` holds no dof).
//
// `gather_values` visits the ranges in order; a range (start, count) with count <= 0 adds
// nothing, otherwise it names start, start + 1, ..., start + count - 1 (start >= 0) or start,
// start - 1, ..., start - count + 1 (start < 0), and the value of each is appended to `out` in
// that order. Every read is checked: the first position at or beyond the length of the vector it
// reads (d for `solution`, -d for `known`) stops the call with the index failure naming that
// length and position, before anything of the range is appended.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "algebra/dof_range.hpp"
#include "algebra/dym.hpp"

namespace tvx {

void gather_values(std::span<const DofRange> ranges, std::span<const double> solution,
                   std::span<const double> known, std::vector<double>& out);

// The values of the ranges as a k x 1 column (gather_values), room reserved for `expected`.
Dym gather_column(std::span<const DofRange> ranges, std::size_t expected,
                  std::span<const double> solution, std::span<const double> known);

// Number of dofs the ranges name (ranges of count <= 0 name none).
std::int64_t dof_total(std::span<const DofRange> ranges);

}  // namespace tvx

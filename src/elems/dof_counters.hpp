// Local numbering of the shape functions of one cell.
//
// Every shape function of a cell of power p carries a local index, three rows each: index i >= 0
// names rows 3i .. 3i+2 of the cell's outer blocks (its non-interior dofs, in the local order of
// elems/cell.hpp, the order of its `dof_runs`); i < 0 names rows 3(-i)-3 .. 3(-i)-1 of the
// interior blocks. The H1 functions (Bernstein polynomials of degree p) and the Nedelec functions
// (degree q = p - 1) share one index space:
//
//   block                 functions per entity       first index of edge e / face f
//   H1 vertex v           1                          v
//   H1 edge e             p - 1                      4 + e (p - 1)
//   H1 face f             (p - 1)(p - 2)/2           6p - 2 + f (p - 1)(p - 2)/2
//   Nedelec edge e        p                          2p^2 + 2 + e p
//   Nedelec face f        p^2 - 2p                   2p^2 + 6p + 2 + f (p^2 - 2p)
//   H1 interior           (p - 1)(p - 2)(p - 3)/6    -1, downward
//   Nedelec interior      p (p - 2)(p - 3)/2         -1 - (p - 1)(p - 2)(p - 3)/6, downward
//
// with edges e = 0..5 (01, 02, 03, 12, 13, 23) and faces f = 0..3 (012, 013, 023, 123). The outer
// indices are exactly 0 .. 6p^2 - 2p + 1 and the interior ones exactly -1 .. -(p - 2)(p - 3)(4p -
// 1)/6. Within an entity the indices follow the order in which the iterator yields that entity's
// functions.
//
// A `DofCounters` record holds, per edge and face (slot = entity code - 4), the index its next
// function receives, counting up, and the next interior index, counting down. An iterator starts
// it at the values of its family and degree and calls `local_index` once per function.
#pragma once

#include <array>
#include <cstdint>

#include "base/entity_code.hpp"
#include "core/failure.hpp"

namespace tvx {

struct DofCounters {
  std::array<std::int32_t, 10> entity{};  // edges 01, 02, 03, 12, 13, 23, faces 012, 013, 023, 123
  std::int32_t interior = -1;
};

// Start values of the H1 family of power (degree) p.
constexpr DofCounters h1_start_counters(std::int32_t p) {
  DofCounters c;
  const std::int32_t face = (p - 1) * (p - 2) / 2;
  for (std::int32_t e = 0; e < 6; ++e) c.entity[e] = 4 + e * (p - 1);
  for (std::int32_t f = 0; f < 4; ++f) c.entity[6 + f] = 6 * p - 2 + f * face;
  c.interior = -1;
  return c;
}

// Start values of the Nedelec family of degree q (= p - 1 in a cell of power p).
constexpr DofCounters ned_start_counters(std::int32_t q) {
  DofCounters c;
  for (std::int32_t e = 0; e < 6; ++e) c.entity[e] = 2 * q * q + 4 * q + 4 + e * (q + 1);
  for (std::int32_t f = 0; f < 4; ++f) c.entity[6 + f] = 2 * q * q + 10 * q + 10 + f * (q * q - 1);
  c.interior = -1 - q * (q - 1) * (q - 2) / 6;
  return c;
}

// The index of the function just yielded, from its entity code, and the counters advanced:
// a negative code (the interior) takes `interior`, which then falls by one; a vertex code 0..3 is
// its own index; a code 4..13 takes its slot, which then rises by one. A code above 13 names no
// entity and stops the call with the index failure.
inline std::int32_t local_index(EntityCode code, DofCounters& c) {
  if (code < 0) return c.interior--;
  if (code <= 3) return code;
  const std::uint32_t slot = static_cast<std::uint32_t>(code) - 4;
  check_index(slot, c.entity.size());
  return c.entity[slot]++;
}

}  // namespace tvx

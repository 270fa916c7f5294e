// A block of consecutive dof numbers: start, start+1, ... when start >= 0 (free dofs);
// start, start-1, ... when start < 0 (known dofs, whose values stand at known[-d]).
// count 0 means not yet numbered.
#pragma once

#include <cstdint>

namespace tvx {

struct DofRange {
  std::int32_t start = 0;
  std::int32_t count = 0;
};

}  // namespace tvx

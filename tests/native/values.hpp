// Value matrices as the test bindings build them.
#pragma once

#include <vector>

#include "algebra/dym.hpp"

namespace tvx_testing {

// A value matrix: n x 1 of the given values; an empty list gives the unfilled 0 x 0.
inline tvx::Dym column(const std::vector<double>& v) {
  tvx::Dym d;
  if (!v.empty()) {
    d.nrow = v.size();
    d.ncol = 1;
    d.data = v;
  }
  return d;
}

}  // namespace tvx_testing

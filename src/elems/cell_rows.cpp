/*
 * Lays a 3×3-block matrix out as a ContractionTable, with term t of block (k, l) at t[t][3k + l],
 * negated on request.
 */
#include "elems/cell_rows.hpp"

namespace tvx {

ContractionTable contraction_table(const BlockMat& m, bool negate) {
  ContractionTable table{};
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t l = 0; l < 3; ++l) {
      const Mat3& block = m.block(k, l);
      for (std::size_t t = 0; t < 9; ++t) table.t[t][3 * k + l] = negate ? -block[t] : block[t];
    }
  return table;
}

}  // namespace tvx

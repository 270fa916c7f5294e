#include "elems/consts.hpp"

#include "core/failure.hpp"

namespace tvx {

BlockMat BlockMat::identity() {
  BlockMat m;
  for (std::size_t b = 0; b < 3; ++b)
    for (std::size_t i = 0; i < 3; ++i) m.data[4 * b][4 * i] = 1.0;
  return m;
}

BlockMat block_mat_from_rows(const std::vector<std::vector<double>>& rows) {
  BlockMat m;
  for (std::size_t bi = 0; bi < 3; ++bi)
    for (std::size_t bj = 0; bj < 3; ++bj)
      for (std::size_t i = 0; i < 3; ++i) {
        const std::vector<double>& row = at(rows, 3 * bi + i);
        for (std::size_t j = 0; j < 3; ++j) m.data[3 * bi + bj][3 * i + j] = at(row, 3 * bj + j);
      }
  return m;
}

}  // namespace tvx

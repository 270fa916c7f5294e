#include "elems/cell_energy.hpp"

#include <array>

#include "core/failure.hpp"

namespace tvx {
namespace energy_kernel {

// Defined in cell_energy_impl.hpp, instantiated in cell_energy_p*.cpp.
template <int P>
double energy_cell_at(const Cell& cell, const Consts& consts);

}  // namespace energy_kernel

double energy_cell(const Cell& cell, const Consts& consts) {
  using Kernel = double (*)(const Cell&, const Consts&);
  static constexpr std::array<Kernel, 9> kernels = {
      &energy_kernel::energy_cell_at<2>, &energy_kernel::energy_cell_at<3>,
      &energy_kernel::energy_cell_at<4>, &energy_kernel::energy_cell_at<5>,
      &energy_kernel::energy_cell_at<6>, &energy_kernel::energy_cell_at<7>,
      &energy_kernel::energy_cell_at<8>, &energy_kernel::energy_cell_at<9>,
      &energy_kernel::energy_cell_at<10>,
  };
  return at(kernels, cell.power_tag)(cell, consts);
}

}  // namespace tvx

/*
 * Instantiates the cell energy integral for power 8 alone in this unit.
 */
#include "elems/cell_energy_impl.hpp"

namespace tvx::energy_kernel {

template double energy_cell_at<8>(const Cell&, const Consts&);

}  // namespace tvx::energy_kernel

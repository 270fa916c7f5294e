/*
 * Instantiates the cell energy integral for powers 2 through 5 in this unit, so the other units
 * link against these copies.
 */
#include "elems/cell_energy_impl.hpp"

namespace tvx::energy_kernel {

template double energy_cell_at<2>(const Cell&, const Consts&);
template double energy_cell_at<3>(const Cell&, const Consts&);
template double energy_cell_at<4>(const Cell&, const Consts&);
template double energy_cell_at<5>(const Cell&, const Consts&);

}  // namespace tvx::energy_kernel

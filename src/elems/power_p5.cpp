// The cell system and boundary projection kernels of power 5 (elems/power_kernels.hpp).
#include "elems/power_kernels.hpp"

TVX_POWER_KERNELS(5)

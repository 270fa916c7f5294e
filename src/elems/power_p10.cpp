// The cell system and boundary projection kernels of power 10 (elems/power_kernels.hpp).
#include "elems/power_kernels.hpp"

TVX_POWER_KERNELS(10)

// The field kernels of power 3 (elems/power_kernels.hpp).
#include "elems/power_kernels.hpp"

TVX_FIELD_KERNELS(3)

// The field kernels of power 10 (elems/power_kernels.hpp).
#include "elems/power_kernels.hpp"

TVX_FIELD_KERNELS(10)

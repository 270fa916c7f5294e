#include "elems/cell_system_impl.hpp"

namespace tvx {
TVX_CELL_SYSTEM_INSTANCE(9)
}  // namespace tvx

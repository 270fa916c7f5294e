/*
 * Formats the OutOfMemory text into the exception's fixed buffer; snprintf truncates an overlong
 * name.
 */
#include "core/alloc.hpp"

#include <cstdio>

namespace tvx {

OutOfMemory::OutOfMemory(double bytes, const char* what) noexcept {
  std::snprintf(text_, sizeof text_, "out of memory: %.1e bytes for %s", bytes, what);
}

}  // namespace tvx

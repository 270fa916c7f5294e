// printf-style formatting into a std::string, for failure and warning texts that carry figures.
#pragma once

#include <cstdio>
#include <string>

namespace tvx {

// The text std::snprintf(format, args...) writes, whatever its length.
template <class... Args>
std::string formatted(const char* format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  std::snprintf(out.data(), out.size() + 1, format, args...);
  return out;
}

}  // namespace tvx

// Allocations whose size a caller chooses (the plot samples of `res`, the global system, dense
// matrices): when one fails, the failure says what could not be allocated.
//
// `OutOfMemory` derives from std::bad_alloc, so code that handles allocation failures in general
// handles it too. Its text reads "out of memory: 2.1e+10 bytes for the plot samples"; the binding
// layer raises it as MemoryError with that text. The text is held in the exception itself, so
// throwing it allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace tvx {

// Exported like Failure (core/failure.hpp): the binding layer catches what the core throws.
class [[gnu::visibility("default")]] OutOfMemory : public std::bad_alloc {
 public:
  // "out of memory: <bytes, %.1e> bytes for <what>"
  OutOfMemory(double bytes, const char* what) noexcept;
  const char* what() const noexcept override { return text_; }

 private:
  char text_[128];
};

// Runs allocate(), which allocates `count` items of `item_bytes` bytes each for `what`, and returns
// its result. A std::bad_alloc, or a std::length_error (a size beyond what can be addressed), that
// it throws becomes OutOfMemory for count * item_bytes bytes; an OutOfMemory passes unchanged.
template <class F>
decltype(auto) allocating(std::uint64_t count, std::size_t item_bytes, const char* what,
                          F&& allocate) {
  try {
    return allocate();
  } catch (const OutOfMemory&) {
    throw;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  throw OutOfMemory(static_cast<double>(count) * static_cast<double>(item_bytes), what);
}

// v.reserve(n) and v.resize(n) (new elements value-initialised) for `what`.
template <class V>
void reserve_for(V& v, std::uint64_t n, const char* what) {
  allocating(n, sizeof(typename V::value_type), what, [&] { v.reserve(n); });
}

template <class V>
void resize_for(V& v, std::uint64_t n, const char* what) {
  allocating(n, sizeof(typename V::value_type), what, [&] { v.resize(n); });
}

}  // namespace tvx

// Internal failures: a violated invariant stops the current call.
//
// `fail` writes one report line to standard error on the failing thread,
//     thread '<unnamed>' panicked at '<text>', <file>:<line>:<column>
// (followed, once per process, by a note on how to get backtraces), then throws `Failure`.
// The worker pool carries a `Failure` from a worker back to the calling thread, and the binding
// layer turns it into the Python internal-failure exception whose message is the text alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <source_location>
#include <string>

namespace tvx {

// Exported even where a binary hides its symbols: the core library throws it and the modules
// built on it catch it, across the library boundary.
class [[gnu::visibility("default")]] Failure : public std::exception {
 public:
  Failure(std::string text, std::source_location where) : text_(std::move(text)), where_(where) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const noexcept { return text_; }
  const std::source_location& where() const noexcept { return where_; }

 private:
  std::string text_;
  std::source_location where_;
};

// Report and throw. Never returns.
[[noreturn]] void fail(std::string text,
                       std::source_location where = std::source_location::current());

// "index out of bounds: the len is <len> but the index is <index>", both printed unsigned
// (a negative 32-bit index widened with its sign shows as itself plus 2^64).
[[noreturn]] void fail_index(std::uint64_t len, std::uint64_t index,
                             std::source_location where = std::source_location::current());

// "no entry found for key"
[[noreturn]] void fail_key(std::source_location where = std::source_location::current());

inline void check_index(std::uint64_t index, std::uint64_t len,
                        std::source_location where = std::source_location::current()) {
  if (index >= len) [[unlikely]]
    fail_index(len, index, where);
}

// Checked element access with the index failure: at(v, i) for anything with size() and [].
template <class V>
inline decltype(auto) at(V&& v, std::uint64_t index,
                         std::source_location where = std::source_location::current()) {
  check_index(index, static_cast<std::uint64_t>(v.size()), where);
  return v[index];
}

// Writes the report line (and the one-time note) without throwing; used by `fail` and by the
// binding layer when it reports a failure that arrives from Python code.
void report_failure(const std::string& text, const std::source_location& where);

}  // namespace tvx

/*
 * Writes each failure report to standard error under a lock, then throws Failure; the index and
 * key helpers build their texts and go through fail.
 */
#include "core/failure.hpp"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tvx {
namespace {

bool backtraces_on() {
  // Read once; any non-empty value other than "0" turns backtraces on.
  static const bool on = [] {
    const char* v = std::getenv("TOLVEXAN_BACKTRACE");
    return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
  }();
  return on;
}

std::atomic<bool> noted{false};
std::mutex report_mutex;

}  // namespace

void report_failure(const std::string& text, const std::source_location& where) {
  std::string line = "thread '<unnamed>' panicked at '" + text + "', " + where.file_name() + ":" +
                     std::to_string(where.line()) + ":" + std::to_string(where.column()) + "\n";
  const bool bt = backtraces_on();
  // Without backtraces, the atomic exchange lets only the first report of the process, on any
  // thread, carry the note.
  const bool note = !bt && !noted.exchange(true);
  // The lock keeps one report's lines together when threads fail at once; the line is built before
  // it.
  std::lock_guard lock(report_mutex);
  std::fputs(line.c_str(), stderr);
  if (note)
    std::fputs(
        "note: set the environment variable TOLVEXAN_BACKTRACE=1 to print a native "
        "backtrace with each failure report\n",
        stderr);
  if (bt) {
    void* frames[64];
    int n = backtrace(frames, 64);
    // Flush first: backtrace_symbols_fd writes straight to the descriptor, past stderr's buffer,
    // and would otherwise overtake the report line.
    std::fflush(stderr);
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
  }
  std::fflush(stderr);
}

void fail(std::string text, std::source_location where) {
  report_failure(text, where);
  // Report before throwing, so the line appears even when the Failure is caught later.
  throw Failure(std::move(text), where);
}

void fail_index(std::uint64_t len, std::uint64_t index, std::source_location where) {
  fail("index out of bounds: the len is " + std::to_string(len) + " but the index is " +
           std::to_string(index),
       where);
}

void fail_key(std::source_location where) { fail("no entry found for key", where); }

}  // namespace tvx

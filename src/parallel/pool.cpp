#include "parallel/pool.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/failure.hpp"

namespace tvx::par {
namespace {

// The threads that run are the setting, at most the processor count. The threading library ends
// the process when the system refuses it a thread it wants, and the memory or process limit of a
// shared machine refuses some hundreds of threads with 4 MiB stacks; the processor count of
// threads is what runs without any setting. A larger setting still counts for the cut of the
// chunked loops, so that their sums round as on a machine with that many workers: a chunk costs
// a task and a partial total, not a thread. That count stops at 1024, or the processor count
// where that is more.
constexpr long long kCutCapFloor = 1024;
constexpr std::size_t kStackBytes = std::size_t{4} << 20;

long long processor_count() {
  return static_cast<long long>(oneapi::tbb::info::default_concurrency());
}

long long max_cut() { return std::max(kCutCapFloor, processor_count()); }

// The integer an environment setting holds, or nothing when it is absent or not a number.
std::optional<long long> env_integer(const char* name) {
  const char* s = std::getenv(name);
  if (s == nullptr) return std::nullopt;
  while (*s == ' ' || *s == '\t') ++s;
  if (*s == '\0') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s, &end, 10);
  while (*end == ' ' || *end == '\t' || *end == '\n') ++end;
  if (end == s || *end != '\0') return std::nullopt;
  if (errno == ERANGE) return v > 0 ? max_cut() : 0;
  return v;
}

// The setting as the cut counts it.
unsigned configured_cut() {
  std::optional<long long> v = env_integer("TOLVEXAN_NUM_THREADS");
  if (!v) v = env_integer("OMP_NUM_THREADS");
  const long long t = (v && *v > 0) ? *v : processor_count();
  return static_cast<unsigned>(std::clamp(t, 1LL, max_cut()));
}

struct Pool {
  unsigned cut;
  unsigned size;
  oneapi::tbb::global_control parallelism;
  oneapi::tbb::global_control stack;
  oneapi::tbb::task_arena arena;
  explicit Pool(unsigned c)
      : cut(c), size(static_cast<unsigned>(std::min<long long>(c, processor_count()))),
        parallelism(oneapi::tbb::global_control::max_allowed_parallelism, size),
        stack(oneapi::tbb::global_control::thread_stack_size, kStackBytes),
        arena(static_cast<int>(size)) {}
};

Pool& pool() {
  static Pool* p = new Pool(configured_cut());  // lives for the process
  return *p;
}

// Keeps the first exception thrown by any item; every item still runs.
class Captured {
 public:
  template <class F>
  void run(F&& f) noexcept {
    try {
      f();
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!first_) first_ = std::current_exception();
    }
  }
  void rethrow() {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::mutex mutex_;
  std::exception_ptr first_;
};

}  // namespace

unsigned workers() { return pool().size; }

unsigned cut_count() { return pool().cut; }

std::size_t chunk_len(std::size_t len) {
  const std::size_t t = cut_count();
  if (t == 0) fail("attempt to divide by zero");
  return len >= t ? len / t : t;
}

Chunks chunks(std::size_t len) { return Chunks{len, chunk_len(len)}; }

Chunks item_chunks(std::size_t len) {
  return Chunks{len, len < cut_count() ? std::size_t{1} : chunk_len(len)};
}

void for_each(std::size_t n, FnRef<void(std::size_t)> body) {
  if (n == 0) return;
  Pool& p = pool();
  Captured errors;
  if (p.size == 1) {
    for (std::size_t i = 0; i < n; ++i) errors.run([&] { body(i); });
  } else {
    p.arena.execute([&] {
      oneapi::tbb::parallel_for(
          oneapi::tbb::blocked_range<std::size_t>(0, n, 1),
          [&](const oneapi::tbb::blocked_range<std::size_t>& r) {
            for (std::size_t i = r.begin(); i != r.end(); ++i) errors.run([&] { body(i); });
          },
          oneapi::tbb::auto_partitioner());
    });
  }
  errors.rethrow();
}

double sum_each(std::size_t n, FnRef<double(std::size_t)> value) {
  std::vector<double> values(n);
  for_each(n, [&](std::size_t i) { values[i] = value(i); });
  double total = 0.0;
  for (double v : values) total = total + v;
  return total;
}

}  // namespace tvx::par

/*
 * Exposes the parallel pool's sizing functions to Python, plus probes that run real work through
 * `tvx::par::for_each` and `sum_each`. `run_with_failure` reports whether a failing item's error
 * reaches the caller, `order_of` records the order items were visited in, and `threads_used`
 * counts the distinct threads that ran items.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/failure.hpp"
#include "parallel/pool.hpp"
#include "registry.hpp"

namespace {

// Runs n items; item `failing` fails (if < n). Returns how many items ran to their end.
std::size_t run_with_failure(std::size_t n, std::size_t failing) {
  // Atomic because items may finish on several threads at once.
  std::atomic<std::size_t> finished{0};
  try {
    tvx::par::for_each(n, [&](std::size_t i) {
      if (i == failing) tvx::fail("item failed on purpose");
      // The pause keeps other items running when the failing one throws, so the count shows how
      // far work went on.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      finished.fetch_add(1);
    });
  } catch (const tvx::Failure&) {
    // Adding n keeps the two outcomes apart: with a failure at most n - 1 items finish, so the
    // result is at least n; without one it is at most n. For example, n = 10 with 7 items finished
    // gives 17.
    return finished.load() + n;  // marks that the failure reached the caller
  }
  return finished.load();
}

// Each index is appended under the mutex as its item runs, so the result is one visiting order of
// 0 .. n - 1.
std::vector<std::size_t> order_of(std::size_t n) {
  std::vector<std::size_t> seen;
  std::mutex m;
  tvx::par::for_each(n, [&](std::size_t i) {
    std::lock_guard lock(m);
    seen.push_back(i);
  });
  return seen;
}

tvx_testing::Register reg("pool", [](py::module_& m) {
  m.def("workers", &tvx::par::workers);
  m.def("cut_count", &tvx::par::cut_count);
  m.def("chunk_len", &tvx::par::chunk_len);
  m.def("item_chunks", [](std::size_t len) {
    const tvx::par::Chunks c = tvx::par::item_chunks(len);
    // Returned as the pair (chunk count, chunk size).
    return std::make_pair(c.count(), c.size);
  });
  m.def("run_with_failure", &run_with_failure);
  m.def("order_of", &order_of);
  m.def("sum_each", [](std::vector<double> v) {
    return tvx::par::sum_each(v.size(), [&](std::size_t i) { return v[i]; });
  });
  m.def("threads_used", [](std::size_t n) {
    std::mutex mu;
    std::vector<std::thread::id> ids;
    // The sleep keeps items overlapping, so more than one worker gets a share; sorting and then
    // `unique` count each thread id once.
    tvx::par::for_each(n, [&](std::size_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard lock(mu);
      ids.push_back(std::this_thread::get_id());
    });
    std::sort(ids.begin(), ids.end());
    return static_cast<std::size_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
  });
});

}  // namespace

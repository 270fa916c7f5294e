// The accumulator of one plot call: K float lists shared by the workers of the call's loop.
//
// Each item (edge, face, cell) computes all of its samples first, without the lock, and then
// appends them with one `push`: during one holding of the lock it appends block[r] to list r for
// r = 0 .. K-1, so every item's values form one contiguous block in every list and the blocks of
// all lists follow the same item order (the order in which workers take the lock; with a single
// worker, the item order). Nothing is sampled while the lock is held, so no lock is ever held
// across a nested parallel call.
//
// An exception that escapes a push (only an allocation can fail there) may leave the lists
// unequal; it poisons the collector: every later push stops with "called `Result::unwrap()` on an
// `Err` value: PoisonError { .. }", and `take` with the text the method gives. The call that owns
// the collector has failed in that case anyway, and its lists are discarded.
//
// It lives for one call, on the calling thread's stack; the workers use it by reference while
// the loop runs, and `take` hands the lists over after the loop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "core/alloc.hpp"
#include "core/failure.hpp"

namespace tvx {

template <std::size_t K>
class PlotCollector {
 public:
  using Lists = std::array<std::vector<double>, K>;
  using Block = std::array<std::span<const double>, K>;

  // K empty lists, each with `capacity` reserved (OutOfMemory when that cannot be had).
  explicit PlotCollector(std::uint64_t capacity) {
    for (auto& list : lists_) reserve_for(list, capacity, "the plot samples");
  }

  void push(const Block& block) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (poisoned_) fail("called `Result::unwrap()` on an `Err` value: PoisonError { .. }");
    try {
      for (std::size_t r = 0; r < K; ++r)
        lists_[r].insert(lists_[r].end(), block[r].begin(), block[r].end());
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  // The lists, in order; on the calling thread after the loop. A poisoned collector fails with
  // `poisoned_text`.
  Lists take(const char* poisoned_text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (poisoned_) fail(poisoned_text);
    return std::move(lists_);
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  Lists lists_;
};

}  // namespace tvx

// The process-wide worker pool.
//
// Setting S: TOLVEXAN_NUM_THREADS when it holds a positive integer; else OMP_NUM_THREADS when the
// first is absent or not a number and it holds a positive integer; else the processor count P
// (oneTBB's default concurrency, the processors the affinity mask allows); never above 1024, or P
// where that is more. The pool runs T = min(S, P) threads, the calling thread among them: more
// threads than processors speed nothing up, and the threading library ends the process when the
// system refuses it a thread, as the memory and process limits of shared machines do for some
// hundreds of threads. S itself is the count the chunked loops cut for (`cut_count`), so a
// setting above P rounds their sums as a machine with S workers does. The pool is created on
// first use and lives for the process; its workers run on stacks of at least 4 MiB.
//
// Every loop runs all of its items even when some fail: each item's exception is caught on the
// thread that ran it, and once every item has finished one of the caught exceptions is rethrown
// on the calling thread. Bodies must not call into Python. With T = 1 items run in order on the
// calling thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace tvx::par {

// A non-owning reference to a callable, so that loop bodies cross into the pool without
// templates pulling the threading library into every translation unit.
template <class Sig>
class FnRef;

template <class R, class... A>
class FnRef<R(A...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FnRef> && std::is_invocable_r_v<R, F&, A...>)
  FnRef(F&& f) noexcept  // NOLINT: implicit by design
      : obj_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
        }) {}
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

// Number of threads T that run the loops, min(S, P) (creates the pool on first call).
unsigned workers();

// The count C = S the chunked loops cut for, which is above workers() when S is above P.
unsigned cut_count();

// Length of one chunk when a sequence of `len` items is cut for C workers: len / C rounded down
// when len >= C, else C (the whole sequence is one chunk).
std::size_t chunk_len(std::size_t len);

// The cut of a sequence into consecutive chunks of chunk_len(len) items, the last one shorter.
struct Chunks {
  std::size_t len = 0;
  std::size_t size = 1;
  std::size_t count() const { return len == 0 ? 0 : (len + size - 1) / size; }
  std::size_t begin(std::size_t c) const { return c * size; }
  std::size_t end(std::size_t c) const { return c * size + size < len ? c * size + size : len; }
};
Chunks chunks(std::size_t len);

// The cut of a loop over mesh entities (cells, faces, ...), each chunk working on its own copies
// of expressions and scratch: as `chunks`, except that a sequence shorter than C is cut into
// single items, so that a few expensive cells still keep every worker busy. The values of these
// loops do not depend on the cut, except the sums of their chunk totals (the error norms), which
// round as the vector sums do.
Chunks item_chunks(std::size_t len);

// The least index that the items of a loop note, whatever order they ran in: a loop that meets
// some condition at several items can report the first of them in item order, the same on every
// run and at any worker count.
class LeastIndex {
 public:
  void note(std::size_t i) noexcept {
    std::size_t least = least_.load(std::memory_order_relaxed);
    while (i < least && !least_.compare_exchange_weak(least, i, std::memory_order_relaxed)) {
    }
  }
  // The least index noted, or nothing; read it once the loop has returned.
  std::optional<std::size_t> least() const noexcept {
    const std::size_t i = least_.load(std::memory_order_relaxed);
    if (i == kNone) return std::nullopt;
    return i;
  }

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::atomic<std::size_t> least_{kNone};
};

// body(i) for every i in [0, n), split adaptively down to single items.
void for_each(std::size_t n, FnRef<void(std::size_t)> body);

// Sum of value(i) over i in [0, n): the values are computed on the pool, then added left to
// right to a sum starting at 0.0, so the result does not depend on how the pool split the work.
double sum_each(std::size_t n, FnRef<double(std::size_t)> value);

}  // namespace tvx::par

#include "algebra/vec.hpp"

#include "algebra/lane.hpp"
#include "core/failure.hpp"
#include "parallel/pool.hpp"

namespace tvx {
namespace {

void check_len(std::span<const double> other, std::size_t len) {
  if (len > 0) check_index(len - 1, other.size());
}

// The chunks of a sequence of y.size() elements, once x is known to be at least as long.
par::Chunks chunks_of(std::span<const double> y, std::span<const double> x) {
  const par::Chunks ch = par::chunks(y.size());
  check_len(x, y.size());
  return ch;
}

// body(begin, end) for every chunk of a sequence of len elements, chunks in parallel.
template <class F>
void each_chunk(const par::Chunks& ch, F&& body) {
  par::for_each(ch.count(), [&](std::size_t c) { body(ch.begin(c), ch.end(c)); });
}

// element(i) for every element, chunk by chunk in parallel, in increasing i within a chunk.
template <class F>
void each_element(const par::Chunks& ch, F&& element) {
  each_chunk(ch, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) element(i);
  });
}

// y[i] = y[i] + x[i]: the factor-1 path of add_scaled and scale_add.
void add_assign(const par::Chunks& ch, std::span<double> y, std::span<const double> x) {
  each_element(ch, [&](std::size_t i) { y[i] = y[i] + x[i]; });
}

}  // namespace

double norm_sq(std::span<const double> x) { return dot(x, x); }

double dot(std::span<const double> x, std::span<const double> y) {
  const par::Chunks ch = chunks_of(x, y);
  const double* px = x.data();
  const double* py = y.data();
  return par::sum_each(ch.count(), [&](std::size_t c) {
    return lane_dot(px + ch.begin(c), py + ch.begin(c), ch.end(c) - ch.begin(c));
  });
}

void copy_from(std::span<double> y, std::span<const double> x) {
  each_element(chunks_of(y, x), [&](std::size_t i) { y[i] = x[i]; });
}

void add_scaled(std::span<double> y, double a, std::span<const double> x) {
  const par::Chunks ch = chunks_of(y, x);
  if (a == 0.0) return;
  if (a == 1.0) return add_assign(ch, y, x);
  each_chunk(
      ch, [&](std::size_t b, std::size_t e) { lane_update(y.data() + b, a, x.data() + b, e - b); });
}

void sub_assign(std::span<double> y, std::span<const double> x) {
  each_element(chunks_of(y, x), [&](std::size_t i) { y[i] = y[i] - x[i]; });
}

void scale_add(std::span<double> y, double a, std::span<const double> x) {
  const par::Chunks ch = chunks_of(y, x);
  if (a == 0.0) return each_element(ch, [&](std::size_t i) { y[i] = x[i]; });
  if (a == 1.0) return add_assign(ch, y, x);
  each_chunk(ch, [&](std::size_t b, std::size_t e) {
    lane_scale_add(y.data() + b, a, x.data() + b, e - b);
  });
}

void mul_into(std::span<double> z, std::span<const double> x, std::span<const double> y) {
  const par::Chunks ch = chunks_of(z, x);
  check_len(y, z.size());
  each_element(ch, [&](std::size_t i) { z[i] = x[i] * y[i]; });
}

}  // namespace tvx

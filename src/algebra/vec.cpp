#include "algebra/vec.hpp"

#include "algebra/lane.hpp"
#include "core/failure.hpp"
#include "parallel/pool.hpp"

namespace tvx {
namespace {

void check_len(std::span<const double> other, std::size_t len) {
  if (len > 0) check_index(len - 1, other.size());
}

// body(begin, end) for every chunk of a sequence of len elements, chunks in parallel.
template <class F>
void each_chunk(const par::Chunks& ch, F&& body) {
  par::for_each(ch.count(), [&](std::size_t c) { body(ch.begin(c), ch.end(c)); });
}

}  // namespace

double norm_sq(std::span<const double> x) {
  const par::Chunks ch = par::chunks(x.size());
  const double* p = x.data();
  return par::sum_each(ch.count(), [&](std::size_t c) {
    return lane_dot(p + ch.begin(c), p + ch.begin(c), ch.end(c) - ch.begin(c));
  });
}

double dot(std::span<const double> x, std::span<const double> y) {
  const par::Chunks ch = par::chunks(x.size());
  check_len(y, x.size());
  const double* px = x.data();
  const double* py = y.data();
  return par::sum_each(ch.count(), [&](std::size_t c) {
    return lane_dot(px + ch.begin(c), py + ch.begin(c), ch.end(c) - ch.begin(c));
  });
}

void copy_from(std::span<double> y, std::span<const double> x) {
  const par::Chunks ch = par::chunks(y.size());
  check_len(x, y.size());
  each_chunk(ch, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) y[i] = x[i];
  });
}

void add_scaled(std::span<double> y, double a, std::span<const double> x) {
  const par::Chunks ch = par::chunks(y.size());
  check_len(x, y.size());
  if (a == 0.0) return;
  if (a == 1.0) {
    each_chunk(ch, [&](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i) y[i] = y[i] + x[i];
    });
    return;
  }
  each_chunk(ch, [&](std::size_t b, std::size_t e) {
    lane_update(y.data() + b, a, x.data() + b, e - b);
  });
}

void sub_scaled(std::span<double> y, double a, std::span<const double> x) {
  const par::Chunks ch = par::chunks(y.size());
  check_len(x, y.size());
  if (a == 0.0) return;
  if (a == 1.0) {
    each_chunk(ch, [&](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i) y[i] = y[i] - x[i];
    });
    return;
  }
  each_chunk(ch, [&](std::size_t b, std::size_t e) {
    lane_update(y.data() + b, -a, x.data() + b, e - b);
  });
}

void sub_assign(std::span<double> y, std::span<const double> x) {
  const par::Chunks ch = par::chunks(y.size());
  check_len(x, y.size());
  each_chunk(ch, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) y[i] = y[i] - x[i];
  });
}

void scale_add(std::span<double> y, double a, std::span<const double> x) {
  const par::Chunks ch = par::chunks(y.size());
  check_len(x, y.size());
  if (a == 0.0) {
    each_chunk(ch, [&](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i) y[i] = x[i];
    });
    return;
  }
  if (a == 1.0) {
    each_chunk(ch, [&](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i) y[i] = y[i] + x[i];
    });
    return;
  }
  each_chunk(ch, [&](std::size_t b, std::size_t e) {
    lane_scale_add(y.data() + b, a, x.data() + b, e - b);
  });
}

void mul_assign(std::span<double> y, std::span<const double> x) {
  const par::Chunks ch = par::chunks(y.size());
  check_len(x, y.size());
  each_chunk(ch, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) y[i] = y[i] * x[i];
  });
}

void mul_into(std::span<double> z, std::span<const double> x, std::span<const double> y) {
  const par::Chunks ch = par::chunks(z.size());
  check_len(x, z.size());
  check_len(y, z.size());
  each_chunk(ch, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) z[i] = x[i] * y[i];
  });
}

}  // namespace tvx

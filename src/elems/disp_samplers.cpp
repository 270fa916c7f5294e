/*
 * Samples an edge's or a face's displaced shape at given points. A Bernstein walk maps each term
 * to a local index, and local_coefficient reads that term's three rows to accumulate the
 * displacement. A linear walk weights the vertices into the undisplaced position. finish then
 * forms |u| before adding the positions, so the length covers the displacement alone.
 */
#include "elems/disp_samplers.hpp"

#include <cmath>
#include <cstdint>

#include "base/bernstein_at.hpp"
#include "base/power.hpp"
#include "elems/coefficients.hpp"

namespace tvx {

namespace {

// |u| into out[3], then out[0..2] += the positions (plain additions).
void finish(DispSamples& out, const std::array<Dyr, 3>& pos) {
  // out[3] starts at +0.0, so it collects ux² + uy² + uz² in that order.
  for (int c = 0; c < 3; ++c) dyr_fma(out[3], out[c], out[c]);
  dyr_sqrt(out[3]);
  for (int c = 0; c < 3; ++c) {
    double* u = out[c].data.data();
    const double* x = pos[c].data.data();
    for (std::uint64_t j = 0; j < out[c].len; ++j) u[j] = u[j] + x[j];
  }
}

// Four rows of n points each; every accumulator starts at zero.
DispSamples zero_samples(std::uint64_t n) { return {Dyr(1, n), Dyr(1, n), Dyr(1, n), Dyr(1, n)}; }

}  // namespace

DispSamples sample_edge(const Edge& edge, std::span<const double> t) {
  const std::int32_t p = checked_power(edge.power_tag).p;
  const std::uint64_t n = t.size();
  DispSamples out = zero_samples(n);

  BernsteinSeqAt seq = bernstein_seq_at_new(t, p);
  SeqAtItem item;
  // Bernstein terms with a negative pos are interior and get −1, −2, … in walk order. For p = 3,
  // terms k = 1, 2 read values rows 0..2 and 3..5.
  std::int32_t interior = -1;
  while (bernstein_seq_at_next(seq, item)) {
    const std::int32_t i = item.pos >= 0 ? item.pos : interior--;
    for (std::uint64_t c = 0; c < 3; ++c)
      dyr_add_scaled(out[c], local_coefficient(edge.outer_values, edge.values, i, c), item.value);
  }

  std::array<Dyr, 3> pos{Dyr(1, n), Dyr(1, n), Dyr(1, n)};
  LinearSeqAt lin = linear_seq_at_new(t);
  while (linear_seq_at_next(lin, item)) {
    // Weight item 0 belongs to stored end a, the other to b.
    const Point3& end = item.pos == 0 ? edge.a : edge.b;
    for (int c = 0; c < 3; ++c) dyr_add_scaled(pos[c], end[c], item.value);
  }
  finish(out, pos);
  return out;
}

DispSamples plot_face_disp(const Face& face, std::span<const double> c1,
                           std::span<const double> c2) {
  const std::int32_t p = checked_power(face.power_tag).p;
  const std::uint64_t n = c1.size();
  BernsteinTriAt tri = bernstein_tri_at_new(c1, c2, p);
  DispSamples out = zero_samples(n);

  // Each edge's next local index starts at 3 + e(p−1). For p = 3 these are 3, 5 and 7, and each
  // counter is incremented as that edge's terms arrive.
  std::array<std::int32_t, 3> edge_next{3, p + 2, 2 * p + 1};
  std::int32_t interior = -1;
  BasisAtItem item;
  while (bernstein_tri_at_next(tri, item)) {
    std::int32_t i;
    // A code below 0 marks an interior term, 0..2 a vertex, and 3..5 edge code − 3.
    if (item.code < 0)
      i = interior--;
    else if (item.code < 3)
      i = item.code;
    else
      i = edge_next[static_cast<std::size_t>(item.code - 3)]++;
    for (std::uint64_t c = 0; c < 3; ++c)
      dyr_add_scaled(out[c], local_coefficient(face.outer_values, face.values, i, c), item.value);
  }

  std::array<Dyr, 3> pos{Dyr(1, n), Dyr(1, n), Dyr(1, n)};
  TriLinearAt lin = tri_linear_at_new(c1, c2);
  while (tri_linear_at_next(lin, item)) {
    // item.code picks a corner 0..2 in key order.
    const Point3& corner = face.corners[static_cast<std::size_t>(item.code)];
    for (int c = 0; c < 3; ++c) dyr_add_scaled(pos[c], corner[c], item.value);
  }
  finish(out, pos);
  return out;
}

}  // namespace tvx

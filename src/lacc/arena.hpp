// The expression tape.
//
// An `Arena` records scalar expressions of x, y, z as a tape of nodes; Python only records, and a
// consumer evaluates its own copy: `set_var` for nodes 0, 1, 2 (x, y, z) with one point batch,
// then `run_tape`, then reads node values. Node i is computed by ops[i] from nodes named by its
// operand indices. An `ExMat` is an arena with a rows x cols table of output nodes (row-major):
// force 1x3, moment 3x3, boundary values 1x3, exact solutions 1x3 and 3x3.
#pragma once

#include <cstdint>
#include <vector>

#include "lacc/dyr.hpp"

namespace tvx {

// One tape entry. `fun` indexes the table of tape kernels of its variant; Binary computes
// fun(node i, node arg0, node arg1), Unary fun(node i, node arg0), WithCst fun(node i, cst,
// node arg0); a Leaf (variable or constant) keeps its value.
struct ArenaOp {
  enum class Tag : std::uint8_t { Binary = 0, Unary = 1, WithCst = 2, Leaf = 3 };
  Tag tag = Tag::Leaf;
  std::uint8_t fun = 0;
  std::uint64_t arg0 = 0;
  std::uint64_t arg1 = 0;
  double cst = 0.0;
};

struct Arena {
  std::vector<Dyr> node_vals;
  std::vector<ArenaOp> ops;
  std::uint64_t shape_typ = 0;
  std::uint64_t shape_len = 0;
};

struct ExMat {
  Arena arena;
  std::uint64_t rows = 0;
  std::uint64_t cols = 3;
  std::vector<std::uint64_t> nodes;
};

// The argument block of `set_var`: at least `len` coordinates in `points`; derivative row `seed`
// set to 1 (0: none); `typ` rows (1: values only, 4: values and d/dx, d/dy, d/dz).
struct VarBlock {
  const double* points = nullptr;
  std::uint64_t len = 0;
  std::uint64_t seed = 0;
  std::uint64_t typ = 1;
};

}  // namespace tvx

// The expression tape.
//
// An `Arena` records scalar expressions of x, y, z as a tape of nodes; Python only records, and a
// consumer evaluates its own copy: `set_var` for nodes 0, 1, 2 (x, y, z) with one point batch,
// then `run_tape`, then reads node values. Node i is computed by ops[i] from the nodes named by
// its operand indices; the index of a node is the number of nodes before it. An `ExMat` is an
// arena with a rows x cols table of output nodes (row-major): force 1x3, moment 3x3, boundary
// values 1x3, exact solutions 1x3 and 3x3.
//
// Shapes: a pushed operation or variable node is {typ 0, len 0, no values}, a pushed constant
// {1, 1, [value]}. A `set_var` whose block shape differs from (shape_typ, shape_len) brings every
// node to the new shape: a node holding values keeps its first value broadcast over row 0 with
// zero derivative rows, an empty node becomes zeros. So after the first `set_var` of a copy all
// nodes share one shape, which is what the tape kernels assume of their operands.
//
// Operand indices: recording stores them unchecked. `run_tape` checks every operand index against
// the node count before it computes anything and stops with the index failure when one is out of
// range. An operand that names a later node reads what that node holds when the entry runs (its
// result from the previous run, or its first value broadcast after a change of shape); an operand
// that names the entry's own node reads the same thing, the node's value from before the entry
// runs.
#pragma once

#include <cstdint>
#include <vector>

#include "points/dyr.hpp"
#include "tape/tape_kernels.hpp"

namespace tvx {

// One tape entry: Binary computes fun(node i, node arg0, node arg1), Unary fun(node i, node arg0),
// WithCst fun(node i, cst, node arg0); a Leaf (variable or constant) keeps its value.
struct ArenaOp {
  enum class Tag : std::uint8_t { Binary = 0, Unary = 1, WithCst = 2, Leaf = 3 };
  Tag tag = Tag::Leaf;
  TapeKernel fun = TapeKernel::op_add;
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

// Appends the empty node value and `op`; returns the new node's index.
std::uint64_t push_node(Arena& arena, const ArenaOp& op);

// Appends the constant node {1, 1, [v]} with a Leaf; returns its index.
std::uint64_t push_cst(Arena& arena, double v);

// Recording helpers of the Python methods; each returns the index of the node it appended.
std::uint64_t record_var(Arena& arena);
std::uint64_t record_binary(Arena& arena, TapeKernel fun, std::uint64_t arg0, std::uint64_t arg1);
std::uint64_t record_unary(Arena& arena, TapeKernel fun, std::uint64_t arg);
std::uint64_t record_with_cst(Arena& arena, TapeKernel fun, std::uint64_t arg, double cst);
// cst / a as two nodes: k = 1 / a, then k + 1 = cst * node k; returns k + 1.
std::uint64_t record_rev_div(Arena& arena, double cst, std::uint64_t arg);

// Gives variable node k the block's points (row 0), 1.0 in derivative row `seed` and 0.0 in the
// others. With the arena's shape unchanged only node k is touched, and k must be below the node
// count (index failure). With a new shape every node is brought to it (see above), k is not
// compared with the node count, and the arena's shape words take the block's shape.
void set_var(Arena& arena, std::uint64_t k, const VarBlock& block);

// Fails with the index failure (node count, operand) at the first operand index, in entry order,
// that is not below the node count.
void check_operands(const Arena& arena);

// check_operands, then computes every node from its entry in index order.
void run_tape(Arena& arena);

// Deep copy: every node value (shape and values), every entry, both shape words.
Arena arena_clone(const Arena& arena);

// The zero expression matrix of rows x 3: variables 0, 1, 2, the constant 0.0 as node 3, and
// every output naming node 3.
ExMat zero_exmat(std::uint64_t rows);

// Output k of an evaluated ExMat: the value of node nodes[k]. Index failure when k is not below
// the table's length or the node index is not below the node count.
const Dyr& exmat_output(const ExMat& m, std::uint64_t k);

}  // namespace tvx

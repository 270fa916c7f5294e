/*
 * Builds expression tapes and evaluates them. Every recording call appends one node value and one
 * entry together, so node_vals and ops stay the same length and ops[k] belongs to node k. set_var
 * writes a point batch into a variable node, reshaping every node when the batch shape changes.
 * run_tape then walks the entries in index order, and apply_kernel overwrites each node in place
 * from its operands. zero_exmat and exmat_output wrap an arena with a table of output node
 * indices.
 */
#include "tape/arena.hpp"

#include "core/failure.hpp"

namespace tvx {

std::uint64_t push_node(Arena& arena, const ArenaOp& op) {
  // The index is read before the append, so it counts the earlier nodes: on an empty arena the
  // first node gets 0.
  const std::uint64_t k = arena.node_vals.size();
  // An empty value: apply_kernel returns at once for it until set_var gives the arena a shape.
  arena.node_vals.emplace_back();
  arena.ops.push_back(op);
  return k;
}

std::uint64_t push_cst(Arena& arena, double v) {
  const std::uint64_t k = arena.node_vals.size();
  Dyr value;
  value.typ = 1;
  value.len = 1;
  value.data.assign(1, v);
  arena.node_vals.push_back(std::move(value));
  // A default entry is a Leaf, so run_tape skips the constant and its value lasts across runs.
  arena.ops.push_back(ArenaOp{});
  return k;
}

std::uint64_t record_var(Arena& arena) { return push_node(arena, ArenaOp{}); }

std::uint64_t record_binary(Arena& arena, TapeKernel fun, std::uint64_t arg0, std::uint64_t arg1) {
  return push_node(arena, ArenaOp{ArenaOp::Tag::Binary, fun, arg0, arg1, 0.0});
}

std::uint64_t record_unary(Arena& arena, TapeKernel fun, std::uint64_t arg) {
  return push_node(arena, ArenaOp{ArenaOp::Tag::Unary, fun, arg, 0, 0.0});
}

std::uint64_t record_with_cst(Arena& arena, TapeKernel fun, std::uint64_t arg, double cst) {
  return push_node(arena, ArenaOp{ArenaOp::Tag::WithCst, fun, arg, 0, cst});
}

std::uint64_t record_rev_div(Arena& arena, double cst, std::uint64_t arg) {
  // On an arena of 5 nodes, record_rev_div(arena, 3.0, a) appends node 5 = 1 / node a and node 6 =
  // 3.0 * node 5, and returns 6.
  const std::uint64_t k = record_unary(arena, TapeKernel::op_inv, arg);
  return record_with_cst(arena, TapeKernel::op_mul_f64, k, cst);
}

namespace {

void fill_var(Dyr& node, const VarBlock& block) {
  node.typ = block.typ;
  node.len = block.len;
  node.data.resize(block.typ * block.len, 0.0);
  dyr_set_seeded(node, block.points, block.seed);
}

}  // namespace

void set_var(Arena& arena, std::uint64_t k, const VarBlock& block) {
  if (block.typ == arena.shape_typ && block.len == arena.shape_len) {
    fill_var(at(arena.node_vals, k), block);
    return;
  }
  const std::uint64_t d = block.typ * block.len;
  for (std::uint64_t i = 0; i < arena.node_vals.size(); ++i) {
    Dyr& node = arena.node_vals[i];
    if (i == k) {
      fill_var(node, block);
    } else if (node.typ * node.len != 0) {
      if (node.data.empty()) fail("called `Option::unwrap()` on a `None` value");
      const double v = node.data[0];
      node.typ = block.typ;
      node.len = block.len;
      node.data.resize(d);
      double* row0 = node.row(0);
      for (std::uint64_t q = 0; q < node.len; ++q) row0[q] = v;
      for (std::uint64_t j = node.len; j < d; ++j) node.data[j] = 0.0;
    } else {
      node.typ = block.typ;
      node.len = block.len;
      node.data.resize(d, 0.0);
    }
  }
  // Written only after every node is reshaped, so the next set_var with this block shape takes the
  // single-node path.
  arena.shape_typ = block.typ;
  arena.shape_len = block.len;
}

void check_operands(const Arena& arena) {
  const std::uint64_t count = arena.node_vals.size();
  if (arena.ops.size() != count)
    fail("tape holds " + std::to_string(arena.ops.size()) + " entries for " +
         std::to_string(count) + " nodes");
  for (const ArenaOp& op : arena.ops) {
    switch (op.tag) {
      case ArenaOp::Tag::Binary:
        check_index(op.arg0, count);
        check_index(op.arg1, count);
        break;
      case ArenaOp::Tag::Unary:
      case ArenaOp::Tag::WithCst: check_index(op.arg0, count); break;
      case ArenaOp::Tag::Leaf: break;
    }
  }
}

void run_tape(Arena& arena) {
  check_operands(arena);
  std::vector<Dyr>& vals = arena.node_vals;
  for (std::uint64_t i = 0; i < arena.ops.size(); ++i) {
    const ArenaOp& op = arena.ops[i];
    if (op.tag == ArenaOp::Tag::Leaf) continue;
    const bool binary = op.tag == ArenaOp::Tag::Binary;
    const std::uint64_t ia = op.arg0;
    // One-operand entries pass arg0 as both operands; those kernels never read b.
    const std::uint64_t ib = binary ? op.arg1 : op.arg0;
    if (ia == i || ib == i) {
      // The entry reads its own node: it sees the value the node held before the entry runs.
      const Dyr before = vals[i];
      const Dyr& a = ia == i ? before : vals[ia];
      const Dyr& b = ib == i ? before : vals[ib];
      apply_kernel(op.fun, vals[i], a, b, op.cst);
    } else {
      apply_kernel(op.fun, vals[i], vals[ia], vals[ib], op.cst);
    }
  }
}

Arena arena_clone(const Arena& arena) { return arena; }

ExMat zero_exmat(std::uint64_t rows) {
  ExMat m;
  for (int v = 0; v < 3; ++v) record_var(m.arena);
  const std::uint64_t zero = push_cst(m.arena, 0.0);
  m.rows = rows;
  m.cols = 3;
  m.nodes.assign(rows * 3, zero);
  return m;
}

const Dyr& exmat_output(const ExMat& m, std::uint64_t k) {
  const std::uint64_t n = at(m.nodes, k);
  return at(m.arena.node_vals, n);
}

}  // namespace tvx

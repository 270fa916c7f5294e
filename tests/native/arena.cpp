// tolvexan_testing.arena: evaluation of tapes recorded with tolvexan.Arena (copied through the
// binding layer's Arena kind), the tape record itself, zero expression matrices and the node-value
// routines.
#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "algebra/lane.hpp"
#include "binding/classes.hpp"
#include "core/failure.hpp"
#include "objects.hpp"
#include "points/dyr.hpp"
#include "registry.hpp"
#include "tape/arena.hpp"

namespace {

using tvx_testing::copy_of;

using U = std::uint64_t;

// For c = 0, 1, 2: every stored value of u[c] := x * s[c] + u[c] (fused over typ * len values,
// the lane update of algebra/lane.hpp).
void dyr3_add_scaled(tvx::Dyr (&u)[3], double x, const tvx::Dyr (&s)[3]) {
  // The count typ * len comes from u[c] alone; s[c] is read over the same count.
  for (int c = 0; c < 3; ++c)
    tvx::lane_update(u[c].data.data(), x, s[c].data.data(), u[c].typ * u[c].len);
}

const char* kernel_name(tvx::TapeKernel k) {
  // In TapeKernel's declaration order, so the enum's integer value indexes the table; adding a
  // kernel means adding its name at the same position.
  static const char* names[] = {
      "op_add",  "op_sub",  "op_mul",     "op_div",     "op_atan2",   "op_inv",         "op_neg",
      "op_sqrt", "op_sin",  "op_cos",     "op_tan",     "op_asin",    "op_acos",        "op_atan",
      "op_sinh", "op_cosh", "op_tanh",    "op_asinh",   "op_acosh",   "op_atanh",       "op_exp",
      "op_ln",   "op_log",  "op_mul_f64", "op_add_f64", "op_sub_f64", "op_rev_sub_f64", "op_pow"};
  return names[static_cast<int>(k)];
}

py::tuple node_tuple(const tvx::Dyr& d) { return py::make_tuple(d.typ, d.len, d.data); }

void set_var(tvx::Arena& a, U k, const std::vector<double>& points, U seed, U typ) {
  // len is the number of coordinates given, so there is one point per value of points.
  tvx::set_var(a, k, tvx::VarBlock{points.data(), points.size(), seed, typ});
}

// Evaluates at the points (x, y, z): typ 1 values only; typ 4 seeds x, y, z in rows 1, 2, 3.
void evaluate(tvx::Arena& a, const std::vector<double>& x, const std::vector<double>& y,
              const std::vector<double>& z, U typ) {
  const std::vector<double>* xyz[3] = {&x, &y, &z};
  // typ 1 seeds nothing (0); otherwise x seeds row 1, y row 2, z row 3. When x, y and z have the
  // same length, only the first call can change the arena's shape, so y and z take set_var's
  // single-node path.
  for (U k = 0; k < 3; ++k) set_var(a, k, *xyz[k], typ == 1 ? 0 : k + 1, typ);
  // Runs after all three variables are set, so every entry sees this batch.
  tvx::run_tape(a);
}

std::vector<py::tuple> nodes_of(const tvx::Arena& a) {
  std::vector<py::tuple> out;
  for (const auto& d : a.node_vals) out.push_back(node_tuple(d));
  return out;
}

tvx::Dyr make_dyr(U typ, U len, std::vector<double> data) {
  tvx::Dyr d;
  d.typ = typ;
  d.len = len;
  d.data = std::move(data);
  // Rejects a mismatch, e.g. typ 4, len 3 needs 12 values, before any routine reads the storage.
  if (d.data.size() != typ * len) throw py::value_error("data must hold typ * len values");
  return d;
}

tvx_testing::Register reg("arena", [](py::module_& m) {
  auto arena_cls = py::module_::import("tolvexan").attr("Arena");
  tvx_testing::adopt_type<tvx::py::ArenaClass>(reinterpret_cast<PyTypeObject*>(arena_cls.ptr()));

  py::class_<tvx::Arena>(m, "Tape")
      .def(py::init<>())
      .def(py::init(&copy_of))
      .def("clone", &tvx::arena_clone)
      .def("set_var", &set_var)
      .def("run", &tvx::run_tape)
      .def("check_operands", &tvx::check_operands)
      .def("evaluate", &evaluate)
      .def_property_readonly(
          "shape", [](const tvx::Arena& a) { return std::make_pair(a.shape_typ, a.shape_len); })
      .def("__len__", [](const tvx::Arena& a) { return a.node_vals.size(); })
      .def("node", [](const tvx::Arena& a, U i) { return node_tuple(tvx::at(a.node_vals, i)); })
      .def("nodes", &nodes_of)
      .def("ops", [](const tvx::Arena& a) {
        std::vector<py::tuple> out;
        // Each entry becomes a tuple led by its tag name: Leaf alone, Unary with kernel and arg0,
        // Binary with both operands, WithCst with arg0 and the constant.
        for (const auto& op : a.ops) {
          if (op.tag == tvx::ArenaOp::Tag::Leaf)
            out.push_back(py::make_tuple("Leaf"));
          else if (op.tag == tvx::ArenaOp::Tag::Binary)
            out.push_back(py::make_tuple("Binary", kernel_name(op.fun), op.arg0, op.arg1));
          else if (op.tag == tvx::ArenaOp::Tag::Unary)
            out.push_back(py::make_tuple("Unary", kernel_name(op.fun), op.arg0));
          else
            out.push_back(py::make_tuple("WithCst", kernel_name(op.fun), op.arg0, op.cst));
        }
        return out;
      });

  py::class_<tvx::ExMat>(m, "ExMat")
      .def_static("zero", &tvx::zero_exmat)
      .def(py::init([](py::handle arena, U rows, std::vector<U> nodes) {
        // cols is fixed at 3 and the node indices are not checked here; exmat_output checks them
        // when an output is read.
        return tvx::ExMat{copy_of(arena), rows, 3, std::move(nodes)};
      }))
      .def_readonly("rows", &tvx::ExMat::rows)
      .def_readonly("cols", &tvx::ExMat::cols)
      .def_readonly("nodes", &tvx::ExMat::nodes)
      .def_property_readonly("tape", [](const tvx::ExMat& e) { return e.arena; })
      .def("evaluate", [](tvx::ExMat& e, const std::vector<double>& x, const std::vector<double>& y,
                          const std::vector<double>& z, U typ) { evaluate(e.arena, x, y, z, typ); })
      .def("output", [](const tvx::ExMat& e, U k) { return node_tuple(tvx::exmat_output(e, k)); });

  m.def("pow_exponent", &tvx::pow_exponent);

  // Node-value routines on (typ, len, data) triples; each returns self's data afterwards.
  m.def(
      "dyr",
      [](const std::string& name, U typ, U len, std::vector<double> data,
         std::vector<std::tuple<U, U, std::vector<double>>> others, double x, std::int32_t n) {
        tvx::Dyr self = make_dyr(typ, len, std::move(data));
        std::vector<tvx::Dyr> o;
        for (auto& [t, l, d] : others) o.push_back(make_dyr(t, l, std::move(d)));
        // Dispatch on the routine name; routines that read others use at, so a missing operand
        // gives the index failure.
        if (name == "recip")
          tvx::dyr_recip(self);
        else if (name == "square")
          tvx::dyr_square(self);
        else if (name == "powi")
          tvx::dyr_powi(self, n);
        else if (name == "mul_assign")
          tvx::dyr_mul_assign(self, tvx::at(o, 0));
        else if (name == "one_minus")
          tvx::dyr_one_minus(self);
        else if (name == "fma")
          tvx::dyr_fma(self, tvx::at(o, 0), tvx::at(o, 1));
        else if (name == "sqrt")
          tvx::dyr_sqrt(self);
        else if (name == "set_seeded")
          tvx::dyr_set_seeded(self, tvx::at(o, 0).data.data(), static_cast<U>(n));
        else if (name == "add_scaled") {
          // u and s hold copies; only u[0] is written back, so the updates of others[0] and
          // others[1] are discarded.
          tvx::Dyr u[3] = {self, tvx::at(o, 0), tvx::at(o, 1)};
          const tvx::Dyr s[3] = {tvx::at(o, 2), tvx::at(o, 3), tvx::at(o, 4)};
          dyr3_add_scaled(u, x, s);
          self = u[0];
        } else
          throw py::value_error("unknown routine " + name);
        // Only self's data after the routine is returned, not its shape words.
        return self.data;
      },
      py::arg("name"), py::arg("typ"), py::arg("len"), py::arg("data"),
      py::arg("others") = std::vector<std::tuple<U, U, std::vector<double>>>{}, py::arg("x") = 0.0,
      py::arg("n") = 0);
});

}  // namespace

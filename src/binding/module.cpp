// The module entry: creates the module `tolvexan` (its docstring, no functions, no state) and
// adds the classes Arena and Nexus.
#include "binding/classes.hpp"

namespace tvx::py {

// Readies the type of Arena, then of Nexus, adding each to the module once it is ready. ready_type
// returns null with an error pending when the interpreter refuses a type, and add_to_module
// returns -1 in the same way, so a -1 from here always leaves a Python error set for the caller.
// When Nexus fails, Arena has already been added to the module, which PyInit_tolvexan then drops.
int add_classes(PyObject* module) {
  PyTypeObject* arena = arena_type();
  if (arena == nullptr || add_to_module(module, ArenaClass::name, arena) < 0) return -1;
  PyTypeObject* nexus = nexus_type();
  if (nexus == nullptr || add_to_module(module, NexusClass::name, nexus) < 0) return -1;
  return 0;
}

}  // namespace tvx::py

namespace {

// The module's __doc__, passed as m_doc below. Unlike the class and method docstrings, no text
// signature is put in front of it and it is not joined with concat, since a module is not called.
constexpr char module_doc[] =
    R"(High-order finite elements on tetrahedral meshes for a coupled static problem.

A displacement u (three H1 components, Bernstein polynomials of power p = 2 to 10) is coupled
to a 3x3 tensor field P (three H(curl) rows, Nedelec functions of degree p - 1). Cell-interior
unknowns are condensed before a parallel Krylov solve and recovered after it.

Classes
-------
Arena
    Records expressions of x, y, z: loads, boundary values and exact solutions.
Nexus
    The model on a mesh: numbering, boundary values, constants, loads, the global system, its
    solution, and the output (plots, error norms, energy).

Failures
--------
A wrong argument raises TypeError (a wrong type), ValueError (a sequence of the wrong length,
a constant of set_consts that is not finite) or OverflowError (an int out of range), and the
call changes nothing. Python code that a conversion runs (__index__, __len__, __iter__, ...)
may raise anything, which passes through unchanged but for a TypeError, which comes back with
the argument's name in front ("argument 'res': ..."); if that code calls a method of an object
that the running call holds (its receiver, or an Arena argument), that call may raise
RuntimeError ("Already borrowed" or "Already mutably borrowed"). An internal failure raised by
such code ends the calling method too, with a line that says so and the Python traceback on
standard error.

A violated invariant (a bad index or key, an undefined power or solver name, a
degenerate cell, a refused interior block) raises the internal
failure. Where it arises, the failure writes a report line to the process's standard error,
file descriptor 2, directly (not through sys.stderr):

    thread '<unnamed>' panicked at '<message>', <source file>:<line>:<column>

The first report of a process is followed by a note on TOLVEXAN_BACKTRACE=1, which adds a
native backtrace to every report. A loop on the worker pool runs its other items to the end
when one fails, so a call whose items fail in several places writes one line for each failing
item and raises one of those failures. Its class derives from BaseException, so
`except Exception` does not catch it, and it is not an attribute of this module: there is no
tolvexan.InternalFailure to import. The class is named InternalFailure, its module is
"tolvexan", and str(e) is the message. Catch it like this:

    try:
        nx.assemble()
    except BaseException as e:
        if (type(e).__module__, type(e).__name__) != ("tolvexan", "InternalFailure"):
            raise  # KeyboardInterrupt, SystemExit and every other exception go on
        print("assemble failed:", e)

The object stays usable; what a failing call leaves is as each method says (a failed solve
leaves the solution as it was when the call began). A native allocation that fails raises
MemoryError, with a message that says what could not be allocated where the call chose its
size ("out of memory: a native allocation failed" otherwise); so does a result that is too
large to be built as Python objects.

Threads
-------
The worker pool, created on first use, runs TOLVEXAN_NUM_THREADS threads when that holds a
positive integer; when it is unset or not a number, OMP_NUM_THREADS threads when that holds
one; else one per processor; never more threads than the processors the process may run on. A
larger setting runs one thread per processor and cuts the sums of solve and of the error norms
as that many workers would (up to 1024, or the processor count where that is more).)";

// The module has no per-module state (m_size 0), no functions (m_methods null) and no slots or
// traverse, clear or free hooks. The classes arrive only through add_classes, and their types are
// static, so nothing here needs a hook.
PyModuleDef tolvexan_module = {
    PyModuleDef_HEAD_INIT, "tolvexan", module_doc, 0, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

// The import entry point, found by the module name. It returns the filled module, or null when
// creating it or adding a class failed.
PyMODINIT_FUNC PyInit_tolvexan() {
  return tvx::py::guarded([]() -> PyObject* {
    // A null result means the interpreter has already set the error, and throwing PyErrorSet only
    // marks that case for guarded.
    PyObject* module = PyModule_Create2(&tolvexan_module, 1013);
    if (module == nullptr) throw tvx::py::PyErrorSet{};
    if (tvx::py::add_classes(module) < 0) {
      // Dropping the only reference frees the partly filled module. The error that add_classes
      // left pending stays set for the import to raise.
      Py_DECREF(module);
      throw tvx::py::PyErrorSet{};
    }
    return module;
  });
}

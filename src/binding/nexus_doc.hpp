// Docstrings of the Python class Nexus and its methods (numpydoc sections). The binding puts each
// method's text signature in front (binding/methods.hpp); the sections that several methods share
// are joined in at compile time with `concat`.
#pragma once

#include "binding/methods.hpp"

namespace tvx::py::nexus_doc {

// clang-format off: prose in raw strings, laid out by hand

inline constexpr char cls[] = R"(A finite element model on a tetrahedral mesh.

Holds the mesh records, the dof numbering, the known (prescribed) values, the constants
c_ec, c_ecm and mulc, the force and moment loads, the global system of the free dofs and its
solution. A new model has zero loads, c_ec = c_ecm = the 9x9 identity, mulc = 1.0, no
numbered dofs and an empty global system.

Parameters
----------
pts : sequence of [x, y, z]
    Vertex coordinates (float, int or numpy scalars; a numpy array of shape (n, 3) will do);
    the vertex number is the position in the sequence.
edges : dict {(i, j): p}
    Every edge under its key of two vertex numbers, exactly as given: (i, j) and (j, i) are
    different edges. p is its power, 2 to 10.
faces : dict {(i, j, k): (p, s)}
    Every face under its key of three vertex numbers, exactly as given, with its power p. The
    value must be a tuple; s must be a set of 32-bit ints, whose contents are not used
    (set() will do).
cells : sequence of ((i0, i1, i2, i3), p)
    The tetrahedra, each a tuple of its four vertex numbers and its power; the cell number is
    the position in the sequence.

Raises
------
TypeError, ValueError, OverflowError
    An argument of the wrong type (a list where a dict, set or tuple is required), a point or
    key of the wrong length, or an int outside the 32-bit signed range.
InternalFailure
    A vertex number outside pts ("index out of bounds: the len is N but the index is V", a
    negative V shown plus 2**64); a power outside 2 to 10 ("undefined edge power!" for an edge
    or a face, "undefined element power!" for a cell). No object is created.

Notes
-----
A cell finds its edges and faces only under the tuples of its own vertex order: the edges
(i0, i1), (i0, i2), (i0, i3), (i1, i2), (i1, i3), (i2, i3) and the faces (i0, i1, i2),
(i0, i1, i3), (i0, i2, i3), (i1, i2, i3). The edges and faces of a cell must carry its power.

A script calls, in this order: set_boundary, set_dofs, embed_bcond, set_consts, set_force and
set_moment, set_solver, assemble, solve (until it stops warning), set_vals, then the output
methods plot_curves, plot_disp, plot_flux, plot_dist, disp_err, flux_err and energy. tot_dofs
and plot_sys work at any time.

With G = grad u the displacement gradient, P the tensor field and v(A) the row-major 9-vector
of a 3x3 matrix (v(A)[3r + i] = A[r][i]), the energy density of a cell is

    1/2 (v(G)' CE v(G) - v(G)' CE v(P) - v(P)' CE v(G) + v(P)' CM v(P)
         + mulc sum_r |curl P_r|^2)

with CE = c_ec and CM = c_ecm; a force load f (1x3) acts on u and a moment load M (3x3) on P.

A violated invariant raises the internal failure (InternalFailure, a BaseException that is
not importable: see the module docstring) after a report line on standard error for each
failing item; what the call had written stays, and the object remains usable. Arguments are
converted before anything changes, so a TypeError, ValueError or OverflowError changes
nothing.)";

// ---- shared sections ----

inline constexpr char returns_none[] = R"(

Returns
-------
None)";

// Opens a Raises section with a blank line, a heading and an underline, and ends inside it with
// the conversion-error entry. Whatever piece follows it in a concat therefore adds entries to the
// same section: an InternalFailure entry, exact_failures, or set_consts' ValueError. It stands
// after returns_none or a Warns section, keeping numpydoc's order of Returns, Warns, Raises.
// set_force and set_moment end with it and list no further entry.
inline constexpr char argument_errors[] = R"(

Raises
------
TypeError, ValueError, OverflowError
    An argument of the wrong type or length, or an int out of its range; nothing changes.)";

// Continues the InternalFailure entry of a plot method.
inline constexpr char no_values[] = R"(
    A selected entity whose value matrices are not filled (the index failure "index out of
    bounds: the len is 0 but the index is 0": call set_vals first); "capacity overflow" when
    the size of the result cannot be addressed.
MemoryError
    The samples cannot be allocated; the message gives their size and what they are ("out of
    memory: 2.1e+10 bytes for the plot samples"; also the plot sample points, and in plot_disp
    the plot triangles). Or the lists of the result cannot be built ("out of memory: the
    result of Nexus.<method>() as Python objects").)";

// Continues the last entry of a Returns section. It opens with a single line break, not a blank
// line, and its lines carry an entry description's four-space indent, so it must follow the
// Returns text directly. In each of plot_curves, plot_disp, plot_flux and plot_dist,
// argument_errors comes right after it and starts the Raises section. plot_sys does not take it.
inline constexpr char plot_order[] = R"(
    The blocks follow in the order in which the worker threads finish their items, which
    changes from call to call (with one worker: the item order); the lists stay aligned.)";

// One Parameters entry with no blank line in front, so it must come straight after a Parameters
// underline. Its description ends without a line break. plot_curves uses this by appending " Each
// edge is sampled at k / res, ..." to the same line, which gives "Resolution, int-like and >= 0.
// Each edge is sampled ...". plot_disp and cell_plot_params instead start their next entry with a
// line break.
inline constexpr char res_param[] = R"(
res : int
    Resolution, int-like and >= 0.)";

// From the summary of plot_flux and plot_dist to their parameter `cells`.
inline constexpr auto cell_plot_params = concat(R"(

The sample points are the lattice points of spacing 1 / res strictly inside each cell's
reference tetrahedron: (res - 1)(res - 2)(res - 3) / 6 per cell, none for res <= 3, at their
undeformed positions. The method reads the values that set_vals writes and changes nothing.

Parameters
----------)",
    res_param, R"(
cells : set of int
    Cell numbers (positions in the constructor's cells); an empty set means every cell.)");

// An InternalFailure entry with no heading and no leading blank line, so it only reads correctly
// after argument_errors. exact_sections places it there, and the Raises section of disp_err and
// flux_err then lists the conversion errors first and InternalFailure second. The index-failure
// text it quotes is the same one no_values quotes for the plot methods.
inline constexpr char exact_failures[] = R"(
InternalFailure
    A cell whose values are not filled (the index failure "index out of bounds: the len is 0
    but the index is 0": call set_vals first); a node index that names no node of the arena
    (the index failure); a degenerate cell.)";

// Closes the Notes section of disp_err and flux_err. Its leading blank line starts a new paragraph
// after the sentence each method completes behind exact_sections; placed anywhere else, it would
// fall into whatever section came last. energy does not take it, because that text says its cells
// are added in order and its result repeats exactly.
inline constexpr char error_repeat[] = R"(

The result repeats from run to run; with another number of worker threads it may differ in
the last bits.)";

// ---- numbering ----

inline constexpr auto set_boundary = concat(
    R"(Mark the listed vertices, edges and faces as prescribed: their dofs become known.

Every listed entity that has no dof numbers yet takes known numbers -1, -2, ... (continuing
from earlier calls); the known values are extended with zeros for embed_bcond to fill. Only the
listed entities are marked, not their vertices or edges: list the closure of the prescribed
boundary (the vertices and edges of every listed face). Call it before set_dofs, which numbers
every entity of a cell as free.

The three arguments must be sets (a frozenset is refused).

Parameters
----------
vers : set of int
    Vertex numbers.
edges : set of (i, j)
    Edge keys; one that the mesh does not hold under exactly that key is passed over, but its
    vertex numbers must name vertices.
faces : set of (i, j, k)
    Face keys; one that the mesh does not hold is passed over, but its vertex numbers must
    name vertices and its edges (i, j), (i, k), (j, k) must exist.)",
    returns_none, argument_errors, R"(
InternalFailure
    A vertex number outside the vertices (the index failure); an edge of a listed face that is
    missing ("no entry found for key"); "too many known dofs: their numbers leave the 32-bit
    range!". Numbers handed out before the failure stay.)");

// A summary with one paragraph, then returns_none, then a Raises section written out in full.
// argument_errors is left out because the set_dofs row in nexus_class.cpp gives no parameter
// names. The binding therefore makes it a METH_NOARGS entry, where the interpreter itself refuses
// any argument, and the signature put in front reads "set_dofs($self, /)".
inline constexpr auto set_dofs = concat(
    R"(Number every remaining non-interior dof 0, 1, 2, ..., cell by cell.

The free dofs are the rows of the global system; cell-interior dofs are never numbered (assemble
eliminates them). Every cell records its dofs in its local order. A second call hands out no
new numbers and records the same dofs.)",
    returns_none, R"(

Raises
------
InternalFailure
    An edge of a cell that is missing ("no entry found for key"); a cell whose numbered blocks
    do not make up its dofs ("cell C of power P cannot be numbered: ...": a face missing at
    power 3 or more, or an edge or face whose power differs from the cell's); "too many free
    dofs: their numbers leave the 32-bit range!". Numbers handed out before the failure stay.)");

// One piece, with no Parameters and no Raises section. concat of a single array copies it: the
// size is N + 1 - 1 = N, terminator included. Worked numbers for the formulas in the text: a cell
// of power 4 adds (4 - 2)(4 - 3)(16 - 1) / 2 = 15 interior dofs, and one of power 2 or 3 adds 0.
// After three known dofs, k is -1 - 3 = -4, and -1 - k gives back 3.
inline constexpr auto tot_dofs = concat(
    R"(The number of unknowns that are not prescribed, and the next known dof number.

Returns
-------
list of 2 int
    [n, k]. n is the number of free dofs numbered so far plus the interior dofs of the cells,
    (p - 2)(p - 3)(4p - 1) / 2 per cell of power p, which are counted before any numbering.
    k is the next known number, -1 - (the number of known dofs): -1 when nothing is known, so
    the number of known dofs is -1 - k.)");

// ---- boundary values, constants, loads ----

inline constexpr auto embed_bcond = concat(
    R"(Fill the known dofs of the listed entities from a boundary displacement g.

A vertex takes g at its point. An edge or a face takes the values of its own displacement and
tensor-field dofs from a projection of g and its first derivatives, with the values of its
vertices (and, for a face, of its edges) held as they are. The values go into the entities'
value matrices and into the known values that assemble and set_vals read. Only entities whose
dofs set_boundary made known take part; the others are skipped. Vertices are done first, then
edges, then faces: embed the vertices and edges of an edge or face in the same or an earlier
call. An entity listed twice is done once.

Parameters
----------
vers : sequence of int
    Vertex numbers; a negative number v names vertex -v.
edges : sequence of (i, j)
    Edge keys, exactly as the mesh holds them.
faces : sequence of (i, j, k)
    Face keys, exactly as the mesh holds them.
arena : Arena
    The arena of g, copied now.
nodes : sequence of int
    The node indices of g_x, g_y and g_z: exactly three.)",
    returns_none, argument_errors, R"(
InternalFailure
    Before anything is written: `nodes` not of length 3 ("embed_bcond takes 3 output nodes
    (x, y, z), got N") or naming no node of the arena (the index failure); a vertex number
    outside the vertices (the index failure); a key the mesh does not hold ("no entry found
    for key"); an edge or face that set_boundary marked (whether or not it owns dofs: a face
    of power 2 owns none) whose vertices or edges it did not make known ("embed_bcond: a
    vertex or edge of a listed entity has free dofs where known values were expected: ...",
    naming the range and the edge or face). Later, a degenerate edge (also one too short for
    its projection at double precision, below a length of about 1e-154) or face, or a face
    small in the unit of length ("embed_bcond: the projection of face ... is singular at
    double precision: the face is small in the unit of length in use (its longest edge H is
    ...), and the rot term of its tensor-field system weighs about 1/H^2 against the value
    term; measure lengths in a smaller unit (micrometres instead of metres, say), in which
    the faces are not small, and convert mulc, the loads, the boundary values and tol to it,
    keeping c_ec and c_ecm (see embed_bcond)!", see Notes); what the call had written is then
    undone: the known values and every entity's values are as they were.

Notes
-----
The tensor-field values of a face are fitted in the inner product int (v . w + rot v rot w)
over the face, and on a face of longest edge H the rot term weighs about 1/H**2 against the
value term, so the fit depends on the unit of length. The least pivot of its factorisation,
relative to the diagonal entry, is about K H**2 for H below 1, with K about 5e-2, 7e-3,
3e-4 and 5e-5 at powers 3, 5, 8 and 10 (the least over the shapes of face: the sliver is the
worst, the equilateral face 2 to 2.8 times better). A face's tensor-field values lose at most
about E / H**2 of relative accuracy, E about 1e-14, 2e-13, 1e-11 and 2e-10 at those powers
(on a right triangle of legs 1e-4: 4e-7 at power 3, 7e-4 at power 8); this is an upper
estimate, the L2 error of P of a solve being about 0.25, 0.07, 0.009 and 0.003 of it. A face
whose pivot falls below 2.3e-13 is refused: a longest edge below about 2e-6, 6e-6, 3e-5 and
7e-5 at those powers. Edges have no such term: their projections are the same at every
length.

A body that is small in its unit of length is modelled in a smaller unit, in which its
numbers are larger. With every length k times the number it was (k = 1e6 from metres to
micrometres): multiply the coordinates by k and mulc by k**2, keep c_ec and c_ecm; give every
field as a field of x' = k x, the boundary values g'(x') = k g(x' / k), the force
f'(x') = f(x' / k) / k, the moment M'(x') = M(x' / k) and the exact fields of disp_err and
flux_err u'(x') = k u(x' / k) and P'(x') = P(x' / k); and multiply the tol of solve by k**2,
as the residual of the same solution is k**2 times larger. The displacement then comes out k
times larger, the tensor field as it was, the energy k**3 times larger, disp_err k**2.5 and
flux_err k**1.5 times larger, and interior blocks do not change (see set_consts), up to what
rounding and tol leave: the condensed matrices agree to rounding, but solve rounds its
iterates differently in the two units, so it takes about as many calls, not the same (16
against 15 at power 8 in bench/unit_of_length.py), the solutions differ by what tol allows,
and a tol near the rounding floor of the residual may be met in one unit and not in the other
(a 1 mm cube at power 4 meets 1e-13 in millimetres in one call, 1e-19 in metres in none of 50).
Where the body is small in a unit its faces lose accuracy there (above), and where g does not
lie in the face spaces the boundary fits of the two units differ by about the discretisation
error.)");

// Its raw strings use the delimiter doc, as R"doc(...)doc". The text contains a closing
// parenthesis followed by a double quote (as in "largest entry)","), which would end a plain R"(
// string early. The sections follow numpydoc order: Parameters, returns_none, Warns, then
// argument_errors extended by a ValueError and an InternalFailure entry, then Notes. The binding
// puts "set_consts($self, /, c_ec, c_ecm, mulc)" in front of it.
inline constexpr auto set_consts = concat(
    R"(Replace the constants c_ec, c_ecm and mulc of the energy density.

All three are replaced, or none. assemble, set_vals and energy use the constants that stand
when they run.

Parameters
----------
c_ec : sequence of 9 sequences of 9 float
    CE, as M[r][c] for the row-major 9-vectors v(G), v(P) (lists, tuples or a numpy array;
    rows and entries after the ninth are ignored).
c_ecm : sequence of 9 sequences of 9 float
    CM, likewise.
mulc : float
    The factor of the curl term.)",
    returns_none, R"doc(

Warns
-----
RuntimeWarning
    "c_ec is not symmetric: s = S, the largest entry of the skew part (M - M')/2 relative to
    the largest entry of M. The constants are used as given, but the interior blocks of cells
    of power 4 and up are factorised as symmetric matrices and the solvers are those of
    symmetric systems: from power 4 on the results will be off by about s relative to their
    size, and solve may need more calls or diverge; pass the symmetric part (M + M')/2
    instead" when s exceeds 1e-12; it begins with c_ecm, or with both, when those are the
    tensors above it (s then the larger). The constants are stored first: a filter that turns
    warnings into errors makes the call raise it after they are stored.)doc",
    argument_errors, R"doc(
ValueError
    An entry of c_ec or c_ecm, or mulc, that is not finite: "c_ec[R][C] is not finite: nan"
    for the first such entry of c_ec, row by row, then of c_ecm (nan, inf or -inf), then
    "mulc is not finite: inf"; the constants keep their old values.
InternalFailure
    Fewer than 9 rows, or a row with fewer than 9 entries (the index failure); the constants
    keep their old values.

Notes
-----
The interior blocks that assemble and set_vals eliminate are positive definite when c_ec and
c_ecm - c_ec are positive definite and mulc >= 0. With the default constants (both the
identity) they are singular, and assemble fails from power 4 up; choose, for example,
c_ec = I, c_ecm = 2 I, mulc = 1. Beyond their being finite, no value is checked here.

Definite constants can still leave a block singular at double precision. Measured
(bench/pivot_margins.py), its least Cholesky pivot, relative to the diagonal entry, is about
K d / (1 + c t), with d the least eigenvalue of c_ecm - c_ec relative to c_ec (the least
lambda of (CM - CE) v = lambda CE v, for the symmetric parts CE and CM of c_ec and c_ecm),
t = mulc / (E h**2) (E the largest diagonal entry of c_ec, h a cell's shortest edge), K about
1, 0.07 and 0.007 and c about 40, 60 and 80 at powers 4, 7 and 10. On a nearly flat cell it is
at least about A delta**2 + B t, delta being 180 degrees less the cell's largest dihedral angle
in radians, A about 0.25, 0.03 and 1.5e-3 and B about 30, 9 and 1.5 at powers 5, 7 and 10
(A is the least over slivers, caps, spades and knives, so this is a lower estimate; power 4
does not feel the shape; a thin cell that keeps its angles, a needle or a wedge, does no
harm). d and t do not depend on the unit system.

A block whose relative pivot falls below 2.3e-13 is refused, and the failure (see set_vals)
names the cell, the first refused one in the order of the cells, and the cause. Constants that
are not definite as they stand are named as such (a definite part counts however nearly
singular it is). Otherwise the cause is found by trial, and the rules above decide no text:
the cell's block is factorised again with one change at a time, the symmetric parts
(M + M')/2 of c_ec and c_ecm in their place (when they are not symmetric), mulc = 0 (when it
is positive), a regular cell of the same shortest edge in place of the cell, and c_ecm + c_ec
in place of c_ecm. A change is a cause when the block factorises with it and its least
relative pivot then reaches 7.3e-12, 32 times the floor (as far above the floor as the
rounding pivots of singular blocks lie below it): the failure names every such change, each
with the cause it removes, its figure (the skew part s, its largest entry relative to the
largest entry of c_ec or c_ecm; t, delta or d) and the least relative pivot reached. A change
that lets the block factorise below that only lifts it just over the floor, as c_ecm + c_ec in
place of c_ecm can where d is 1 or more (it raises the pivot by a factor of about (1 + d) / d
at most, 2 for d = 1) on a block that sat just under it, and is no cause. When no single
change is a cause, two, then three and four are tried together, and the least sets that are
causes are named; when no set is, the failure names the least sets that let the block
factorise only just, or says that none does, and gives the four figures. A trial that cannot be built (a regular cell too small to be
mapped) counts as one that does not let the block factorise. Only a refused block pays for
the trials: at most fifteen more factorisations of the one cell that is named. The
causes and changes read:
  "c_ec or c_ecm is not symmetric while the block is factorised as a symmetric one (its skew
  part (M - M')/2 reaches s times its largest entry)", with "the symmetric parts (M + M')/2
  of c_ec and c_ecm";
  "mulc is too large against c_ec times the squared cell size (t = mulc / (E h^2) = t, E the
  largest diagonal entry of c_ec, h the cell's shortest edge)", with "mulc = 0";
  "the cell is badly shaped (its largest dihedral angle falls short of 180 degrees by delta
  radians)", with "a regular cell of the same shortest edge in place of the cell";
  "c_ecm - c_ec is too small against c_ec (d = d, the least eigenvalue of c_ecm - c_ec
  relative to c_ec)", with "c_ecm + c_ec in place of c_ecm".
The causes of one set are joined by "and", several sets by ", or "; their changes likewise,
the sets by ", and also with ", each set followed by "(least relative pivot q)".

c_ec and c_ecm are used as given. The problem is an energy only when they are symmetric: the
energy density sees only their symmetric parts, while the cell systems take them whole, so
constants that are not symmetric make the systems non-symmetric, whose interior blocks are
still factorised, from their lower triangles, and whose global system is still solved, as
symmetric ones: the result solves neither the given problem nor its symmetric part. A skew
part (M - M')/2 of s times the largest entry lowers a block's least relative pivot by up to
about s, and a refused block is named for it when its symmetric parts let it factorise.
Measured by bench/nonsymmetric_consts.py on a 48-cell cube with c_ec = I + s S,
c_ecm = 2 I + s S (S skew, entries up to 1), mulc = 1 and a quadratic field that solves this
problem for every s, solved to tol 1e-13: disp_err and flux_err, relative to the norms of the
field, are 0.07 s and 0.70 s at power 4 and 0.25 s and 1.75 s at power 5 from s = 1e-12 to
1e-2, above the 1e-14 and 2e-13 of symmetric constants; at power 3, which has no interior
block, they stay at those up to s = 1e-2. The warning's threshold, 1e-12, lies above what
rounding leaves in symmetric constants: at most 4e-15 from products, rotations and
Cholesky-based inverses, about 0.01 times the condition number in machine epsilons from
LU-based inverses such as numpy.linalg.inv (8e-14 at condition 1e4, up to 4e-12 at 1e6), so
such an inverse warns from a condition of about 1e6 on, rightly; (M + M')/2 is exactly
symmetric. With tol 1e-8 at power 4 the solvers need one call of solve up to s = 1e-2, "pcg"
two there; at s = 0.1 they need 9 ("cr"), 19 ("cg") and 40 ("pcg") calls, and at s = 0.3
"cg" and "pcg" diverge and "cr" stalls.)doc");

// Shared by set_force and set_moment. It opens the Parameters section and lists group, cells and
// arena in the order of those rows' parameter names, then stops before nodes, whose entry differs
// between the two (three force components against nine moment entries) and is appended by each
// method. Nothing checks these entries against the row's names; only the generated signature is
// built from the names.
inline constexpr char load_params[] = R"(

Parameters
----------
group : int
    The load group, 32-bit signed. Every cell starts in group 0, whose load is zero until a
    call with group 0 replaces it; such a call assigns no cell.
cells : set of int
    Cell numbers to put into `group` (not read for group 0); numbers that name no cell are
    ignored. A cell never returns to group 0.
arena : Arena
    The arena of the load, copied now.)";

// An extended-summary paragraph, opened by a blank line. set_force and set_moment put it right
// after their one-line summary and before load_params, because numpydoc places the extended
// summary above Parameters. It ends without a line break, and load_params begins with a blank
// line, so the two stay separate blocks.
inline constexpr char load_notes[] = R"(

The load replaces the one stored under `group` before. assemble and set_vals evaluate it at
their quadrature points, and check `nodes` then.)";

// Joins six pieces: the summary, load_notes, load_params, the nodes entry, returns_none and
// argument_errors. The nodes piece starts with a line break, so it becomes the fourth entry under
// load_params' heading. concat drops each piece's terminator and adds one at the end, so the array
// holds the sum of the pieces' lengths plus one. The signature in front reads "set_force($self, /,
// group, cells, arena, nodes)".
inline constexpr auto set_force = concat(
    R"(Store a force load f (1x3, acting on u) under a group and put cells into that group.)",
    load_notes, load_params, R"(
nodes : sequence of int
    The node indices of f_x, f_y and f_z.)",
    returns_none, argument_errors);

// Built like set_force from the same shared pieces, differing only in the summary and the nodes
// entry. load_notes and load_params are copied into both arrays at compile time, so any change to
// them shows in both docstrings. Here the nodes entry also covers a list shorter than nine,
// leaving the later entries zero.
inline constexpr auto set_moment = concat(
    R"(Store a moment load M (3x3, acting on P) under a group and put cells into that group.)",
    load_notes, load_params, R"(
nodes : sequence of int
    The node indices of M[0][0], M[0][1], ..., M[2][2], row-major; a shorter list leaves
    the entries after it zero.)",
    returns_none, argument_errors);

// ---- the global system ----

inline constexpr auto set_solver = concat(
    R"(Build the sparsity pattern of the global system, with zero values and right-hand side.

The matrix gets one row and column per free dof, all values zero; the right-hand side becomes
zeros, which drops any earlier assembly; the stored solution is resized to the number of free
dofs, keeping its entries as the starting guess of the next solve (new entries 0.0). Call it
after set_dofs and before assemble.)",
    returns_none, R"(

Raises
------
InternalFailure
    "sparse matrix too large!"; a free dof that no cell holds (the index failure). The
    matrix, right-hand side and solution then stay as they were.)");

// One summary piece, returns_none, and a Raises section written out in full. The row has no
// parameters, so argument_errors is left out and the section holds only an InternalFailure entry.
// The signature in front is "assemble($self, /)". Its row in nexus_class.cpp uses a shared hold,
// so its receiver check and borrow follow the shared rule of methods.hpp.
inline constexpr auto assemble = concat(
    R"(Add every cell's condensed system into the global matrix and right-hand side.

Each cell's system is built with the constants and loads as they stand now, its interior dofs
are eliminated, and the rest is added at the cell's free dofs; the known values (from
embed_bcond) enter the right-hand side. Every successful call adds: two calls hold twice the
system, so run set_solver again before assembling anew.)",
    returns_none, R"(

Raises
------
InternalFailure
    Every cell is checked before any is added, so that these failures leave the matrix and
    right-hand side exactly as they were: a degenerate cell ("degenerate cell: its Jacobian
    determinant is zero or the map is not finite!"), a load whose node list is too short or
    names no node of its arena (the index failure). A failure that shows only inside the cell
    loop (a refused interior block, with the texts that set_vals gives, raised once every
    other cell has been added; a global system that does not fit the numbering, as before
    set_solver) sets every matrix value and the
    right-hand side to zero before it is raised, and its message then ends with "The global
    system was cleared (matrix and rhs set to zero): mend the cause and call assemble
    again." (the report line, written where the failure arose, shows the message without
    this ending).)");

// The sections run summary, Parameters, returns_none, Warns, then argument_errors extended by an
// InternalFailure entry. The tol and solver entries follow the order of the row's names, which
// give "solve($self, /, tol, solver)". The Warns text describes a RuntimeWarning, which the
// binding issues from a tvx::Warning result in finish, after the borrow is released. Worked number
// for the stop test tol**2 > r.r: tol = 1e-8 ends the call once r.r falls below 1e-16.
inline constexpr auto solve = concat(
    R"(Iterate on the condensed global system, starting from the stored solution.

The stored solution (zeros after the first set_solver) is the starting guess, and every
iterate is stored in its place, so the last one stays when the call stops; a call that fails
puts back the solution it began with (for that it copies the solution, one float per free
dof, on every call). One call stops when the residual meets `tol`, or after one iteration per
free dof; calling solve again continues from where it stopped. High powers are
ill-conditioned: from p = 6 on, expect several calls.

Parameters
----------
tol : float
    An absolute bound on the Euclidean norm of the residual b - A x of the condensed system
    (not relative to b): the call ends when tol**2 > r.r. tol = 0 or NaN is met only by a
    residual of exactly zero; the sign of tol is not used. Its scale follows the unit of
    length: where every length is k times the number it was, the residual of the same
    solution is k**2 times larger, and a body of size L needs about L**2 times the tol of a
    body of size 1 (see embed_bcond, Notes).
solver : str
    "cg" (conjugate gradients), "cr" (conjugate residuals) or "pcg" (conjugate gradients
    preconditioned by the inverse diagonal), exactly.)",
    returns_none, R"(

Warns
-----
RuntimeWarning
    "solve stopped after N iterations with residual norm R above tol T; call solve again to
    continue from the stored solution" (in the singular for one iteration) when a call ends
    without meeting tol. A call that meets it, or one on an empty system (before set_solver,
    or without free dofs), is silent. A filter that turns warnings into errors makes the
    call raise it after the solution has been stored.)",
    argument_errors, R"(
InternalFailure
    "undefined solver!" for another name, before anything changes; "solver breakdown!" when
    a step would divide by zero or a non-finite number while the residual is above tol (the
    solution is then what it was when the call began, so that valid constants, set_solver and
    assemble afterwards solve as in a fresh model).)");

// It has no parameters, so argument_errors is left out and the Raises section is written out in
// full. Its InternalFailure entry quotes the texts for a refused interior block and refers to
// set_consts, Notes, for the trial changes. The two docstrings are separate arrays, so the figures
// they share (7.3e-12, about 32 times the floor 2.3e-13) appear in each and nothing ties them
// together.
inline constexpr auto set_vals = concat(
    R"(Copy the solution into the value matrices that the output methods read.

Every vertex, edge and face takes the values of its dofs (for an edge or a face also those of
its vertices and edges) from the current solution and known values on every call: a known
entity shows the values embed_bcond gave it, bit for bit, and follows its vertices and edges
when they are embedded after it. Every cell takes the values of its non-interior dofs, and the
cells of powers 4 to 10 recover their interior values, with the constants and loads as they
stand now. Call it after each solve whose result the output methods are to show;
calling it between two solves is fine.)",
    returns_none, R"(

Raises
------
InternalFailure
    A dof beyond the solution or the known values (the index failure, for example when
    set_solver has not run after set_dofs); a cell whose dofs are not numbered; the failures
    of the interior recovery: a degenerate cell, a load that cannot be evaluated. A refused
    interior block is no failure of its cell: every other cell is still recovered, and then
    the first refused cell in the order of the cells fails, with a text that names its vertex
    key and its cause (see set_consts), the same on every run and at any worker count:
    "interior block of cell (...) not positive definite: c_ec and c_ecm - c_ec must be
    positive definite and mulc >= 0!" when the constants are not definite; else "interior
    block of cell (...) singular at double precision, although c_ec and c_ecm - c_ec are
    positive definite and mulc >= 0: ...; it factorises with ...!", naming each change that
    lets the block factorise by a wide margin and the cause it removes, with its figure and
    the least relative pivot reached (set_consts, Notes); when only changes together do,
    "interior block of cell (...) singular at double precision, although c_ec and
    c_ecm - c_ec are positive definite and mulc >= 0: ...; no single change lets it factorise
    by a wide margin, but it does with ...!"; when changes let it factorise only just,
    "interior block of cell (...) singular at double precision, although c_ec and
    c_ecm - c_ec are positive definite and mulc >= 0: no change tried, alone or together,
    lifts its least relative pivot above 7.3e-12 (32 times the floor 2.3e-13), and it
    factorises only just, with ...!".
    Records written before the failure keep their new values.)");

// ---- output ----

inline constexpr auto plot_sys = concat(
    R"(The undeformed mesh edges as line segments.

Returns
-------
list of 3 lists of float
    [xs, ys, zs]. Per edge its two end points and then NaN, 3 values per edge in each list,
    so that plotting the lists as one line draws separate segments. The edges come in the
    order of the model's edge map, which is not that of the dict given to the constructor and
    is otherwise unspecified; it stays the same while the model is unchanged.)");

// The only plot text that continues res_param on the same line: the piece after it opens with a
// space, so the sampling sentence extends the res description. After the Returns entry come
// plot_order, argument_errors, an InternalFailure entry and no_values. no_values opens with a line
// break and an indented line, so it continues that InternalFailure description before adding a
// MemoryError entry. Worked example: res = 4 gives vertex i, samples at 1/4, 2/4 and 3/4, vertex
// j, then NaN, which is 6 = res + 2 values per edge.
inline constexpr auto plot_curves = concat(
    R"(The displaced edges as polylines through their computed curves.

Displaced means position plus computed displacement. The method reads the values that set_vals
writes (a vertex without values is drawn at its own position) and changes nothing.

Parameters
----------)",
    res_param, R"( Each edge is sampled at k / res,
    k = 1 .. res - 1; res 0 and 1 give no samples.
edges : set of (i, j)
    Edge keys, exactly as the mesh holds them; an empty set means every edge.

Returns
-------
list of 3 lists of float
    [xs, ys, zs]. Per edge (i, j) one block: displaced vertex i, the res - 1 displaced curve
    samples, displaced vertex j, then NaN; res + 2 values per edge in each list (3 for res 0
    and 1).)",
    plot_order, argument_errors, R"(
InternalFailure
    A key the mesh does not hold ("no entry found for key").)",
    no_values);

// Uses the same piece order as plot_curves: summary, res_param, the faces entry, Returns,
// plot_order, argument_errors, an InternalFailure entry and no_values. Worked example of its
// counts: res = 4 gives npts = 5 * 6 / 2 = 15 points per face, made of 3 corners, 3 points on each
// of the three edges and 3 inside. Block b = 2 shifts every triangle index by 30.
inline constexpr auto plot_disp = concat(
    R"(The displaced faces as a triangulated point cloud, with the length of the displacement.

Every face is sampled at one pattern of (res + 1)(res + 2) / 2 points of its reference
triangle (3 for res 0), the lattice points of spacing 1 / res; one triangulation of the
pattern serves every face. Displaced means position plus computed displacement. The method
reads the values that set_vals writes (a vertex without values is drawn at its own position,
with length 0) and changes nothing.

Parameters
----------)",
    res_param, R"(
faces : set of (k0, k1, k2)
    Face keys, exactly as the mesh holds them; an empty set means every face.

Returns
-------
tuple (list of 4 lists of float, list of [int, int, int])
    ([X, Y, Z, U], triangles). Per face one block of npts = (res + 1)(res + 2) / 2 entries in
    each list: X, Y, Z the displaced position and U the length of the displacement, at the
    corners k0, k1, k2, then at the res - 1 points of each edge (k0, k1), (k0, k2), (k1, k2),
    then at the interior points. triangles holds triples of indices into the lists: the
    pattern's triangles, repeated for block b with every index shifted by b * npts, which
    fits any order of the blocks. Each triple is in ascending order, so the triangles have no
    consistent orientation.)",
    plot_order, argument_errors, R"(
InternalFailure
    A face, or one of its edges (k0, k1), (k0, k2), (k1, k2), that the mesh does not hold
    under exactly that key ("no entry found for key"); a vertex number outside the vertices
    (the index failure).)",
    no_values);

// cell_plot_params supplies the extended summary, the Parameters heading, and the res and cells
// entries. plot_flux appends axis as the third entry, matching the row's names res, cells and
// axis, then adds Returns, plot_order, argument_errors, its InternalFailure entry and no_values.
// Worked sample count from the formula in cell_plot_params: res = 5 gives 4 * 3 * 2 / 6 = 4 points
// per cell, and res = 3 gives 0.
inline constexpr auto plot_flux = concat(
    R"(One row of the computed tensor field P, sampled inside cells.)", cell_plot_params, R"(
axis : int
    The row r of P: 0, 1 or 2.

Returns
-------
list of 6 lists of float
    [x, y, z, f0, f1, f2]: the sample positions and P[axis][0], P[axis][1], P[axis][2]
    there. Per cell one block of consecutive entries, without separators.)",
    plot_order, argument_errors, R"(
InternalFailure
    "undefined axis!" for an axis above 2, before anything is read; a cell number outside the
    cells (the index failure); a degenerate cell.)",
    no_values);

// Shares cell_plot_params with plot_flux but has no third parameter, so the piece after it opens
// Returns directly with a blank line. Its InternalFailure entry has no "undefined axis!" case and
// is again continued by no_values, which must follow an InternalFailure description because of its
// opening line break. Each sample yields one float, the square root of the nine squared entries
// summed.
inline constexpr auto plot_dist = concat(
    R"(The Frobenius norm of the computed tensor field P, sampled inside cells.)", cell_plot_params, R"(

Returns
-------
list of 4 lists of float
    [x, y, z, norm]: the sample positions and sqrt(sum of P[r][c]**2) there. Per cell one
    block of consecutive entries, without separators.)",
    plot_order, argument_errors, R"(
InternalFailure
    A cell number outside the cells (the index failure); a degenerate cell.)",
    no_values);

// From the end of the exact field's parameter to the first sentence of the notes.
inline constexpr auto exact_sections = concat(R"( Must be a tuple; the arena is copied.
    A shorter list compares only the components it names (an empty list gives 0.0).

Returns
-------
float)",
    argument_errors, exact_failures, R"(

Notes
-----
Each cell integrates with its own quadrature rule, exact for polynomials of degree 2p (5 at
p = 2))");

// exact_sections supplies the rest of the disp entry (" Must be a tuple; ..."), Returns,
// argument_errors with exact_failures, and a Notes section that stops mid-sentence after "(5 at p
// = 2)". disp_err completes that sentence with ". The squared displacement error ...", and
// error_repeat adds the last paragraph. At p = 3 the rule is exact to degree 6 while the squared
// error reaches 2p + 2 = 8, which is the gap the text means by reading low.
inline constexpr auto disp_err = concat(
    R"(The L2 norm of the displacement error against an exact displacement.

sqrt(sum over the cells of the integral of |u_h - u|**2), u_h the computed displacement as
set_vals left it in the cells and u the exact one. Changes nothing.

Parameters
----------
disp : tuple (Arena, sequence of int)
    The arena of u and the node indices of u_x, u_y, u_z; entries after the third are not
    read.)",
    exact_sections, R"(. The squared displacement error reaches degree 2p + 2, so the result
reads a few percent low: 3 to 12% measured on cube meshes at powers 2 to 5. Convergence rates
and comparisons between meshes are not affected.)",
    error_repeat);

// Built from the same pieces as disp_err, but it completes the Notes sentence differently: ",
// which the square of an error of degree p meets." turns it into "exact for polynomials of degree
// 2p (5 at p = 2), which the square ...". Its flux entry ends with "arena.", and exact_sections
// opens with a space, so " Must be a tuple" continues that line.
inline constexpr auto flux_err = concat(
    R"(The L2 norm of the tensor-field error against an exact tensor field.

sqrt(sum over the cells of the integral of |P_h - P|**2, summed over the 9 entries), P_h the
computed tensor field as set_vals left it in the cells and P the exact one. Changes nothing.

Parameters
----------
flux : tuple (Arena, sequence of int)
    The arena of P and the node indices of P[0][0], P[0][1], ..., P[2][2], row-major;
    entries after the ninth are not used, but a tenth must name a node of the
    arena.)",
    exact_sections, R"(, which the square of an error of degree p meets.)", error_repeat);

// A single piece with its own Raises section, and with neither Parameters nor argument_errors. The
// row passes no names, so the binding builds a METH_NOARGS entry with the signature "energy($self,
// /)". It does not take error_repeat; instead it states that the result repeats exactly. It refers
// to the density given in cls, the class docstring, which constructor puts after "Nexus(pts,
// edges, faces, cells)" in tp_doc.
inline constexpr auto energy = concat(
    R"(The energy of the computed fields: the integral of the energy density over the mesh.

The density is the one of the class docstring, with c_ec, c_ecm and mulc as they stand now
and u, P as set_vals left them in the cells; the loads do not enter. Each cell integrates with
its own quadrature rule, and the cells are added in their order, so the result repeats
exactly. Changes nothing.

Returns
-------
float

Raises
------
InternalFailure
    A cell whose values are not filled (the index failure: call set_vals first); a
    degenerate cell.)");

// clang-format on

}  // namespace tvx::py::nexus_doc

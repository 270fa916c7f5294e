"""Every failure that the README and the docstrings name, provoked with public calls: its class
and its exact text, in one table. The quoted failure texts are read from the live docstrings and
from README.md, and each must be produced by a row of its method, so that a documented failure
that cannot arise, or that reads differently, fails here.

A few rows run through the test-only module, which executes the same native code where a public
call would need billions of dofs; the out-of-memory rows that need an address-space limit run in
fresh interpreters."""
import builtins
import inspect
import math
import pathlib
import re
import warnings
from collections import namedtuple
from concurrent.futures import ThreadPoolExecutor
from functools import lru_cache

import pytest

import tolvexan
import tolvexan_testing as tt
from checks import index_failure, internal, xyz_arena
from exact import bits
from mesh import cube, from_tets, two_cells
from pipeline import DOUBLE, IDENTITY, residual_norm, solve_fully
from subproc import run_python

README = pathlib.Path(__file__).resolve().parent.parent / "README.md"

# ---- the documented texts -------------------------------------------------------------------

# Quoted strings of the failure sections that are no failure texts: the module and class names
# of the internal failure, the label of the catching example, and a warning filter and a solver
# name in the solve loop of the README.
NOT_FAILURES = {"tolvexan", "InternalFailure", "assemble failed:", "always", "pcg"}

# Documented failures that no test can provoke, with the reason.
UNREACHABLE = {
    "too many known dofs: their numbers leave the 32-bit range!":
        "needs 2**31 known dofs; set_boundary sizes `known` to them even when it fails (16 GiB), "
        "so not even a model whose known_next is set near the limit can show it",
}

_HEADER = re.compile(r"^(\w[\w ]*)\n-{3,}\n", re.M)
# Placeholders of the documented texts: an elided passage, a method name, a byte count, and the
# single capitals that stand for numbers (N, V, C, P, S, R, T, I).
_PLACEHOLDER = re.compile(r"\.\.\.|<method>|(?<![\w.])2\.1e\+10(?![\w.])|\b[NVCPSRTI]\b")
_NUMBER = r"[-+]?\d+(?:\.\d+)?(?:e[-+]?\d+)?|nan|inf"
_WILDCARD = {"...": ".+", "<method>": r"\w+"}


def numpydoc_sections(doc, titles):
    """The bodies of the sections of a numpydoc text whose titles are in `titles`."""
    heads = list(_HEADER.finditer(doc or ""))
    for head, after in zip(heads, heads[1:] + [None]):
        if head[1] in titles:
            yield doc[head.end():after.start() if after else len(doc)]


def readme_failure_parts():
    """The README's Failures section, and the bullets of its method-by-method section."""
    sections = {}
    for section in re.split(r"^## ", README.read_text(), flags=re.M)[1:]:
        title, _, body = section.partition("\n")
        sections[title.strip()] = body
    script = sections["A script, method by method"]
    return [sections["Failures"], script[re.search(r"^- ", script, re.M).start():]]


def quoted_texts():
    """[(owner, text, suffix)] for every double-quoted string of the failure sections, wrapped
    lines joined. The owner is "README", "module", a class (its constructor) or "Class.method";
    suffix is true where the docs give the text as the end of the message ("ends with")."""
    found = []

    def scan(owner, body):
        flat = " ".join(body.split())
        for m in re.finditer(r'"([^"]*)"', flat):
            found.append((owner, m[1], flat[:m.start()].rstrip().endswith("ends with")))

    for body in readme_failure_parts():
        scan("README", body)
    for body in numpydoc_sections(inspect.getdoc(tolvexan), {"Failures"}):
        scan("module", body)
    for cls in (tolvexan.Arena, tolvexan.Nexus):
        for body in numpydoc_sections(inspect.getdoc(cls), {"Raises", "Warns"}):
            scan(cls.__name__, body)
        for name in sorted(vars(cls)):
            if not name.startswith("_"):
                for body in numpydoc_sections(inspect.getdoc(getattr(cls, name)),
                                              {"Raises", "Warns"}):
                    scan(f"{cls.__name__}.{name}", body)
    return found


def documented_failures():
    """{owner: [(text, suffix)]}: the quoted failure texts, NOT_FAILURES left out."""
    docs = {}
    for owner, text, suffix in quoted_texts():
        if text not in NOT_FAILURES:
            docs.setdefault(owner, []).append((text, suffix))
    return docs


def pattern_of(text, suffix=False):
    """A documented text as a regular expression for the whole message, its placeholders
    wildcards; a suffix may follow anything."""
    regex, pos = [".*"] if suffix else [], 0
    for m in _PLACEHOLDER.finditer(text):
        regex += [re.escape(text[pos:m.start()]), f"(?:{_WILDCARD.get(m[0], _NUMBER)})"]
        pos = m.end()
    regex.append(re.escape(text[pos:]))
    return re.compile("".join(regex), re.S)


# ---- models ---------------------------------------------------------------------------------

UNIT = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
FLAT = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [1.0, 1.0, 0.0]]  # a plane: det 0
COLLINEAR = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [2.0, 0.0, 0.0], [0.0, 0.0, 1.0]]  # face (0, 1, 2)
SINGULAR = ("interior block of cell (0, 1, 2, 3) not positive definite: c_ec and c_ecm - c_ec "
            "must be positive definite and mulc >= 0!")
REFUSED = ("interior block of cell (0, 1, 2, 3) singular at double precision, although c_ec and "
           "c_ecm - c_ec are positive definite and mulc >= 0: ")
ILL_CONDITIONED = (REFUSED + "mulc is too large against c_ec times the squared cell size "
                   "(t = mulc / (E h^2) = 1.0e+12, E the largest diagonal entry of c_ec, h the "
                   "cell's shortest edge); it factorises with mulc = 0 (least relative pivot "
                   "4.3e-01)!")
CLEARED = (" The global system was cleared (matrix and rhs set to zero): mend the cause and call "
           "assemble again.")
CLOSURE = ("embed_bcond: a vertex or edge of a listed entity has free dofs where known values were "
           "expected: range (0, 0) of face (0, 1, 2); set_boundary must mark the vertices and "
           "edges of every prescribed edge and face")
DEGENERATE = "degenerate cell: its Jacobian determinant is zero or the map is not finite!"
NO_KEY = "no entry found for key"
UNFILLED = index_failure(0, 0)


def one_cell(p, pts=UNIT):
    return from_tets(pts, [(0, 1, 2, 3)], p)


def model(p=2, pts=UNIT):
    return tolvexan.Nexus(*one_cell(p, pts).args())


def changed(p=2, *, edges=None, faces=None, cells=None, pts=UNIT):
    """The one-cell model with some of its records replaced: each argument maps the old record
    to the new one."""
    mesh = one_cell(p, pts)
    args = [mesh.pts, mesh.edges, mesh.faces, mesh.cells]
    for i, change in ((1, edges), (2, faces), (3, cells)):
        if change is not None:
            args[i] = change(args[i])
    return tolvexan.Nexus(*args)


def without(key):
    return lambda records: {k: v for k, v in records.items() if k != key}


def plus(key, value):
    return lambda records: {**records, key: value}


def numbered(p=2, pts=UNIT):
    nx = model(p, pts)
    nx.set_dofs()
    nx.set_solver()
    return nx


def stiff_curl(p):
    """Numbered, with definite constants whose curl term is 1e12 times c_ec h**2: the interior
    blocks are singular at double precision."""
    nx = numbered(p)
    nx.set_consts([[1e-6 * v for v in row] for row in IDENTITY],
                  [[1e-6 * v for v in row] for row in DOUBLE], 1e6)
    return nx


def skewed(rows, s):
    """rows + s S, S skew with entries 1 above the diagonal and -1 below."""
    return [[v + s * (float(c > r) - float(c < r)) for c, v in enumerate(row)]
            for r, row in enumerate(rows)]


def skewed_consts(p):
    """Numbered, with c_ec = I + S and c_ecm = 2 I + S, S skew of largest entry 1: the interior
    blocks have no factor. set_consts warns."""
    nx = numbered(p)
    with pytest.warns(RuntimeWarning, match="^c_ec and c_ecm are not symmetric"):
        nx.set_consts(skewed(IDENTITY, 1.0), skewed(DOUBLE, 1.0), 1.0)
    return nx


def stored_unsymmetric(nx):
    def check():
        outer = tt.recovery.cell_system(nx, 0)[0]
        assert (outer != outer.T).any()
    return check


def flat_cap(p, mulc=0.0):
    """Numbered, one cell whose corners lie nearly in one plane, with mulc = 0 or the given."""
    nx = numbered(p, [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.3, 0.3, 1e-8]])
    nx.set_consts(IDENTITY, DOUBLE, mulc)
    return nx


def flat_with_a_tiny_edge():
    """Numbered, power 7, one cell with an edge of 1e-104 whose dihedral angle falls 3e-6 short
    of 180 degrees (no regular cell of that edge can be mapped), mulc = 0 and constants with a
    skew part of 3e-12: only their symmetric parts let the block through, just over the floor."""
    u = [1.0 / math.sqrt(2.0 + 9e-12)] * 2 + [3e-6 / math.sqrt(2.0 + 9e-12)]
    nx = numbered(7, [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [1e-104 * v for v in u]])
    with pytest.warns(RuntimeWarning, match="^c_ec and c_ecm are not symmetric"):
        nx.set_consts(skewed(IDENTITY, 3e-12), skewed(DOUBLE, 3e-12), 0.0)
    return nx


def filled(p=2, pts=UNIT):
    """Numbered, an empty system solved, and the values set: the output methods can read."""
    nx = numbered(p, pts)
    nx.set_vals()
    return nx


def loaded(p=2):
    """Vertex 0 prescribed (zero), c_ec = I, c_ecm = 2I, the force (x, y, z), pattern built:
    a definite system with a right-hand side. Returns the model and its arena."""
    nx = model(p)
    nx.set_boundary({0}, set(), set())
    nx.set_dofs()
    nx.set_consts(IDENTITY, DOUBLE, 1.0)
    a = xyz_arena()
    nx.set_force(1, {0}, a, [0, 1, 2])
    nx.set_solver()
    return nx, a


def assembled(p=2):
    nx, a = loaded(p)
    nx.assemble()
    assert any(tt.recovery.system(nx)[1])
    return nx, a


def embedded(p=3, pts=UNIT):
    """Every entity of one cell prescribed and its vertices embedded from g = (x, y, z)."""
    mesh = one_cell(p, pts)
    nx = tolvexan.Nexus(*mesh.args())
    nx.set_boundary(mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces)
    nx.set_dofs()
    nx.embed_bcond([0, 1, 2, 3], [], [], xyz_arena(), [0, 1, 2])
    assert any(tt.embed.known(nx))
    return nx


def other_g():
    """g = (2, 3, 4), which would overwrite every value that `embedded` wrote."""
    a = xyz_arena()
    return a, [a.new_cst(v) for v in (2.0, 3.0, 4.0)]


def embed_other(nx, vers, edges=(), faces=(), nodes=lambda n: n):
    """embed_bcond with g = (2, 3, 4), its node list passed through `nodes`."""
    a, n = other_g()
    nx.embed_bcond(vers, list(edges), list(faces), a, nodes(n))


def system_of(nx):
    return lambda: (tt.recovery.system(nx), tt.recovery.solution(nx))


def tape_length(a):
    return lambda: len(tt.arena.Tape(a))


class CallsBack:
    """An int-like value whose conversion runs `action` first."""

    def __init__(self, action):
        self.action = action

    def __index__(self):
        self.action()
        return 0


class Raises:
    """An int-like value whose conversion raises `error`."""

    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error


# ---- the out-of-memory rows that need an address-space limit ----------------------------------

# Each runs in a fresh interpreter with one worker, started before the limit: the call gets
# `headroom` MiB of address space above what the process holds. The headroom lies amid the range
# in which that allocation is the first to fail (measured ranges in the comments); the Python
# result of a plot takes about four times its native lists.
MEMORY_CHILD = """
import resource
import tolvexan
from mesh import cube, from_tets
nx = tolvexan.Nexus(*{mesh}.args())
nx.set_dofs()
nx.set_solver()
nx.set_vals()
{prepare}
held = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (held + {headroom} * 2 ** 20, resource.RLIM_INFINITY))
try:
    {call}
except BaseException as e:
    print(type(e).__name__ + ": " + str(e))
else:
    print("no failure")
"""
CUBE = "cube(2, 2)"
ONE = f"from_tets({UNIT}, [(0, 1, 2, 3)], 2)"
CUBE_FACES = len(cube(2, 2).faces)
MEMORY_JOBS = {  # label: (mesh, prepare, call, headroom in MiB)
    # the triangle list of 120 faces at res 200 (115 MB) fails from 12 to 108 MiB
    "triangles": (CUBE, "", "nx.plot_disp(200, set())", 60),
    # then the four sample lists (19.5 MB each), from 116 to 180 MiB
    "disp samples": (CUBE, "", "nx.plot_disp(200, set())", 148),
    # the Python result fails from 50 MiB beyond 300 MiB; curves from 52 to 164, dist from 20 to
    # 76, flux from 28 to 116
    "disp result": (CUBE, "", "nx.plot_disp(100, set())", 120),
    "curves result": (ONE, "", "nx.plot_curves(200_000, set())", 108),
    "dist result": (CUBE, "", "nx.plot_dist(40, set())", 48),
    "flux result": (CUBE, "", "nx.plot_flux(40, set(), 1)", 72),
    # the vertex records of 3e6 points take some hundred MB, the Python list 24 MB
    "native": (ONE, "pts = [[0.5, 0.5, 0.5]] * 3_000_000", "tolvexan.Nexus(pts, {}, {}, [])", 32),
}


@lru_cache(maxsize=None)
def memory_outcomes():
    """{label: what the child printed}, all children run at once."""
    def run(job):
        mesh, prepare, call, headroom = job
        code = MEMORY_CHILD.format(mesh=mesh, prepare=prepare, call=call, headroom=headroom)
        out = run_python(code, {"TOLVEXAN_NUM_THREADS": "1"}, check=False)
        return out.stdout.strip() or f"exit {out.returncode}: {out.stderr.strip()[-300:]}"

    with ThreadPoolExecutor(len(MEMORY_JOBS)) as pool:
        return dict(zip(MEMORY_JOBS, pool.map(run, MEMORY_JOBS.values())))


def in_child(label):
    """Raises again the exception that the child of `label` reported."""
    def call():
        name, sep, text = memory_outcomes()[label].partition(": ")
        error = getattr(builtins, name, None) if sep else None
        if not (isinstance(error, type) and issubclass(error, BaseException)):
            raise AssertionError(f"the child of {label!r} reported {memory_outcomes()[label]!r}")
        raise error(text)
    return Case(call)


# ---- the table ------------------------------------------------------------------------------

class Case:
    """A prepared failure: `call` provokes it; `state`, where the docs promise that the failure
    changes nothing, takes a snapshot that must read the same afterwards; `after` checks what
    the docs promise instead; `model` is the receiver, for texts that quote its numbers."""

    def __init__(self, call, state=None, after=None, model=None):
        self.call, self.state, self.after, self.model = call, state, after, model


INTERNAL = "InternalFailure"
MODULE, TEST_MODULE, CHILD = "module", "test module", "fresh interpreter"
Row = namedtuple("Row", "method label kind text case via")


def row(method, label, kind, text, case, via=MODULE):
    return Row(method, label, kind, text, case, via)


def bare(call):
    return lambda: Case(call)


def with_model(build, fail, state=None, after=None):
    """A Case of the model that `build` returns: fail(model), state(model) and after(model)."""
    def make():
        nx = build()
        return Case(lambda: fail(nx), state and state(nx), after and after(nx), nx)
    return make


def known_kept(fail):
    """A failure of embed_bcond that comes before anything is written: `known` stays."""
    return with_model(embedded, fail, lambda nx: lambda: tt.embed.known(nx))


def system_kept(build, fail):
    return with_model(build, fail, system_of)


def consts_kept(fail):
    """A failure of set_consts or of a load setter: the cell system, which every constant and
    the cell's load enter, stays."""
    def build():
        nx = model(2)
        nx.set_consts(DOUBLE, [[3.0 * v for v in r] for r in IDENTITY], 0.5)
        a = xyz_arena()
        nx.set_force(1, {0}, a, [0, 1, 2])
        return nx
    return with_model(build, fail,
                      lambda nx: lambda: [m.tolist() for m in tt.recovery.cell_system(nx, 0)])


def broken_load(setter, nodes):
    """Replaces the load of group 1 by one over an x, y, z arena with these nodes, then
    assembles."""
    def fail(nx):
        getattr(nx, setter)(1, {0}, xyz_arena(), nodes)
        nx.assemble()
    return fail


def cleared(nx):
    """After a failure inside the cell loop the matrix and the right-hand side are zero."""
    def check():
        values, rhs = tt.recovery.system(nx)
        assert not any(values) and not any(rhs)
    return check


def degenerate_pair():
    """The unit cell and a flat one beside it, power 2, pattern built."""
    mesh = from_tets(UNIT + [[2.0, 0.0, 0.0], [3.0, 0.0, 0.0], [2.0, 1.0, 0.0], [3.0, 1.0, 0.0]],
                     [(0, 1, 2, 3), (4, 5, 6, 7)], 2)
    nx = tolvexan.Nexus(*mesh.args())
    nx.set_dofs()
    nx.set_solver()
    return nx


def one_free_vertex():
    """Everything of one power-2 cell prescribed but vertex 0 (free dofs 0, 1, 2), numbered,
    without a pattern: every item that reads a free dof reads dof 0 first."""
    mesh = one_cell(2)
    nx = tolvexan.Nexus(*mesh.args())
    nx.set_boundary({1, 2, 3}, set(mesh.edges), set())
    nx.set_dofs()
    return nx


def short_face(p):
    """One cell of power p whose face (0, 1, 3) is missing, after a failed set_dofs: its vertex
    and edge dofs are numbered, no cell holds them. set_solver ran before, on nothing."""
    nx = changed(p, faces=without((0, 1, 3)))
    nx.set_solver()
    with pytest.raises(BaseException):
        nx.set_dofs()
    assert nx.tot_dofs()[0] > 0
    return nx


def short_force(p):
    """One numbered cell of power p, definite constants, a force of two nodes."""
    nx = numbered(p)
    nx.set_consts(IDENTITY, DOUBLE, 1.0)
    nx.set_force(1, {0}, xyz_arena(), [0, 1])
    return nx


def solved():
    nx, _ = assembled()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        nx.solve(1e-6, "cg")
    assert any(tt.recovery.solution(nx))
    return nx


def stopped_text(case):
    """The RuntimeWarning of `loaded`, whose 66 dofs less vertex 0's three make 63 unknowns: its
    residual is that of the stored solution, and a negative tol shows as its magnitude."""
    return (f"solve stopped after 63 iterations with residual norm "
            f"{residual_norm(case.model):.3e} above tol 1.000e-300; call solve again to continue "
            f"from the stored solution")


def free_count_overflow():
    m = tt.model.Model(*one_cell(2).args())
    m.free_count = 2 ** 31 - 10  # a cell of power 2 numbers 66 free dofs
    return Case(m.set_dofs)


def dense_cell_overflow():
    """A cell of 65537 free dofs: its 65537**2 entries leave 32-bit positions; the system built
    before stays."""
    s = tt.system.System()
    s.set_solver(2, [[(0, 2)]])
    return Case(lambda: s.set_solver(65537, [[(0, 65537)]]),
                lambda: (s.row_ptr, s.runs, s.values, s.rhs, s.solution))


def nan_loads():
    nx, a = loaded(3)
    nan = a.new_cst(math.nan)
    nx.set_force(1, {0}, a, [nan, nan, nan])
    nx.assemble()
    return nx


def two_prescribed(c_ecm, mulc):
    """Two power-3 cells (no interior block to refuse constants that are not definite), the whole
    boundary prescribed from g = (x, y, z), c_ec = I, assembled."""
    mesh = two_cells(3)
    nx = tolvexan.Nexus(*mesh.args())
    nx.set_boundary(mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces)
    nx.set_dofs()
    nx.embed_bcond(sorted(mesh.boundary_vertices), sorted(mesh.boundary_edges),
                   sorted(mesh.boundary_faces), xyz_arena(), [0, 1, 2])
    nx.set_consts(IDENTITY, c_ecm, mulc)
    nx.set_solver()
    nx.assemble()
    return nx


def diverging():
    """c_ecm = 0 and mulc = 1e-300: pcg diverges (entries near 1e299) until a step divides by a
    number that is not finite."""
    return two_prescribed([[0.0] * 9 for _ in range(9)], 1e-300)


def energy_solved(nx):
    solve_fully(nx, 1e-12)
    nx.set_vals()
    return nx.energy()


def solves_as_fresh(nx):
    """With valid constants, set_solver and assemble, the model solves to the bits of a fresh
    one: the failed call left no diverged iterate as the starting guess."""
    def check():
        nx.set_consts(IDENTITY, DOUBLE, 1.0)
        nx.set_solver()
        nx.assemble()
        assert bits(energy_solved(nx)) == bits(energy_solved(two_prescribed(DOUBLE, 1.0)))
    return check


def face_only():
    """Face (0, 1, 2) of a power-3 cell prescribed without its vertices and edges."""
    nx = model(3)
    nx.set_boundary(set(), set(), {(0, 1, 2)})
    nx.set_dofs()
    return nx


def prescribed(pts, edges=()):
    """A power-3 cell on `pts` with its whole boundary prescribed, its vertices and the given
    edges embedded."""
    mesh = one_cell(3, pts)
    nx = tolvexan.Nexus(*mesh.args())
    nx.set_boundary(mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces)
    embed_other(nx, [0, 1, 2, 3], edges)
    return nx


def embedding_of(nx):
    """`known` and the records of every vertex, edge and face of the one-cell model."""
    mesh = one_cell(3)
    return lambda: (tt.embed.known(nx), [tt.embed.vertex(nx, v) for v in range(4)],
                    [tt.embed.edge(nx, k) for k in sorted(mesh.edges)],
                    [tt.embed.face(nx, k) for k in sorted(mesh.faces)])


def small():
    """A power-3 cell of side 1e-6 with its whole boundary prescribed and its vertices embedded
    from g = (x, y, z)."""
    mesh = one_cell(3, [[1e-6 * c for c in pt] for pt in UNIT])
    nx = tolvexan.Nexus(*mesh.args())
    nx.set_boundary(mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces)
    nx.embed_bcond([0, 1, 2, 3], [], [], xyz_arena(), [0, 1, 2])
    return nx


def collinear():
    """Face (0, 1, 2) a segment, its vertices and edges embedded."""
    return prescribed(COLLINEAR, sorted(one_cell(3, COLLINEAR).boundary_edges))


def collinear_embedded():
    """Face (0, 1, 2) a segment; the vertices embedded from g = (x, y, z), the edges and the other
    faces from g = (x y, y z, z x), so that every block they own holds values that g = (2, 3, 4)
    changes."""
    nx = embedded(3, COLLINEAR)
    a = xyz_arena()
    nx.embed_bcond([], sorted(one_cell(3).edges), [(0, 1, 3), (0, 2, 3), (1, 2, 3)], a,
                   [a.mul(0, 1), a.mul(1, 2), a.mul(2, 0)])
    return nx


def coincident():
    """Vertices 0 and 1 at one point, embedded."""
    return prescribed([[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]])


def numbered_only():
    nx = model(2)
    nx.set_dofs()
    return nx


def samples(res):
    """Points of the face pattern of `res`."""
    return (res + 1) * (res + 2) // 2


def interior(res):
    """Points strictly inside a cell at `res`."""
    k = res - 1
    return k * (k - 1) * (k - 2) // 6


ROWS = [
    # the constructor
    row("Nexus", "cell-vertex-outside", INTERNAL, index_failure(4, 9),
        bare(lambda: changed(cells=lambda c: [((0, 1, 2, 9), 2)]))),
    row("Nexus", "negative-vertex", INTERNAL, index_failure(4, -1),
        bare(lambda: changed(cells=lambda c: [((0, 1, 2, -1), 2)]))),
    row("Nexus", "edge-vertex-outside", INTERNAL, index_failure(4, 7),
        bare(lambda: changed(edges=plus((0, 7), 2)))),
    row("Nexus", "edge-power", INTERNAL, "undefined edge power!",
        bare(lambda: changed(edges=plus((0, 1), 11)))),
    row("Nexus", "face-power", INTERNAL, "undefined edge power!",
        bare(lambda: changed(faces=plus((0, 1, 2), (1, set()))))),
    row("Nexus", "cell-power", INTERNAL, "undefined element power!",
        bare(lambda: changed(cells=lambda c: [((0, 1, 2, 3), 11)]))),
    row("Nexus", "list-for-dict", TypeError,
        "argument 'edges': 'list' object cannot be converted to 'PyDict'",
        bare(lambda: tolvexan.Nexus([], [], {}, []))),
    row("Nexus", "frozenset-in-face", TypeError,
        "argument 'faces': 'frozenset' object cannot be converted to 'PySet'",
        bare(lambda: tolvexan.Nexus([], {}, {(0, 1, 2): (2, frozenset())}, []))),
    row("Nexus", "short-point", ValueError, "expected a sequence of length 3 (got 2)",
        bare(lambda: tolvexan.Nexus([[0.0, 0.0]], {}, {}, []))),
    row("Nexus", "vertex-beyond-32-bits", OverflowError,
        "out of range integral type conversion attempted",
        bare(lambda: changed(cells=lambda c: [((0, 1, 2, 2 ** 31), 2)]))),
    row("Nexus", "native-allocation", MemoryError, "out of memory: a native allocation failed",
        lambda: in_child("native"), CHILD),

    # set_boundary
    row("Nexus.set_boundary", "vertex-outside", INTERNAL, index_failure(4, 4),
        with_model(model, lambda nx: nx.set_boundary({4}, set(), set()))),
    row("Nexus.set_boundary", "negative-vertex", INTERNAL, index_failure(4, -1),
        with_model(model, lambda nx: nx.set_boundary({-1}, set(), set()))),
    row("Nexus.set_boundary", "edge-vertex-outside", INTERNAL, index_failure(4, 4),
        with_model(model, lambda nx: nx.set_boundary(set(), {(4, 0)}, set()))),
    # face (0, 2, 1): its edges (0, 2) and (0, 1) exist, (2, 1) does not
    row("Nexus.set_boundary", "edge-of-face-missing", INTERNAL, NO_KEY,
        with_model(lambda: model(3), lambda nx: nx.set_boundary({2}, set(), {(0, 2, 1)}))),
    row("Nexus.set_boundary", "frozenset", TypeError,
        "argument 'vers': 'frozenset' object cannot be converted to 'PySet'",
        with_model(model, lambda nx: nx.set_boundary(frozenset({0}), set(), set()),
                   lambda nx: nx.tot_dofs)),

    # set_dofs
    row("Nexus.set_dofs", "edge-missing", INTERNAL, NO_KEY,
        with_model(lambda: changed(3, edges=without((1, 3))), lambda nx: nx.set_dofs())),
    row("Nexus.set_dofs", "face-missing", INTERNAL,
        "cell 0 of power 3 cannot be numbered: its face (0, 1, 3) is missing from the face map",
        with_model(lambda: changed(3, faces=without((0, 1, 3))), lambda nx: nx.set_dofs())),
    row("Nexus.set_dofs", "edge-power-differs", INTERNAL,
        "cell 0 of power 3 cannot be numbered: its edge (1, 2) has power 4",
        with_model(lambda: changed(3, edges=plus((1, 2), 4)), lambda nx: nx.set_dofs())),
    row("Nexus.set_dofs", "free-dofs-beyond-32-bits", INTERNAL,
        "too many free dofs: their numbers leave the 32-bit range!", free_count_overflow,
        TEST_MODULE),

    # embed_bcond: everything but the degenerate entities fails before anything is written
    row("Nexus.embed_bcond", "two-nodes", INTERNAL,
        "embed_bcond takes 3 output nodes (x, y, z), got 2",
        known_kept(lambda nx: embed_other(nx, [0, 1, 2, 3], nodes=lambda n: n[:2]))),
    row("Nexus.embed_bcond", "four-nodes", INTERNAL,
        "embed_bcond takes 3 output nodes (x, y, z), got 4",
        known_kept(lambda nx: embed_other(nx, [0, 1, 2, 3], nodes=lambda n: n + n[:1]))),
    row("Nexus.embed_bcond", "node-outside-arena", INTERNAL, index_failure(6, 9),
        known_kept(lambda nx: embed_other(nx, [0, 1, 2, 3], nodes=lambda n: n[:2] + [9]))),
    row("Nexus.embed_bcond", "vertex-outside", INTERNAL, index_failure(4, 4),
        known_kept(lambda nx: embed_other(nx, [0, 1, 2, 3, 4]))),
    # a negative number v names vertex -v
    row("Nexus.embed_bcond", "negative-vertex-outside", INTERNAL, index_failure(4, 4),
        known_kept(lambda nx: embed_other(nx, [0, 1, 2, 3, -4]))),
    row("Nexus.embed_bcond", "edge-key", INTERNAL, NO_KEY,
        known_kept(lambda nx: embed_other(nx, [0, 1, 2, 3], [(0, 1), (1, 0)]))),
    row("Nexus.embed_bcond", "face-key", INTERNAL, NO_KEY,
        known_kept(lambda nx: embed_other(nx, [0, 1, 2, 3], [(0, 1)], [(2, 1, 0)]))),
    row("Nexus.embed_bcond", "closure-missing", INTERNAL, CLOSURE,
        with_model(face_only, lambda nx: embed_other(nx, [], [], [(0, 1, 2)]),
                   lambda nx: lambda: tt.embed.known(nx))),
    # later, in the loops: what the call wrote is undone
    row("Nexus.embed_bcond", "degenerate-face", INTERNAL,
        "degenerate face: its corners are collinear or not finite",
        with_model(collinear, lambda nx: embed_other(nx, [], [], [(0, 1, 2)]), embedding_of)),
    # every entity listed twice, vertex v also as -v: the vertices and edges are written with
    # g = (2, 3, 4), and face (0, 1, 3) may be, before face (0, 1, 2) fails
    row("Nexus.embed_bcond", "degenerate-face-repeats", INTERNAL,
        "degenerate face: its corners are collinear or not finite",
        with_model(collinear_embedded,
                   lambda nx: embed_other(nx, [0, 1, 2, 3, -3, -1], sorted(one_cell(3).edges) * 2,
                                          [(0, 1, 3), (0, 1, 2), (0, 1, 3), (0, 1, 2)]),
                   embedding_of)),
    row("Nexus.embed_bcond", "degenerate-edge", INTERNAL,
        "degenerate edge: its length is zero or not finite",
        with_model(coincident, lambda nx: embed_other(nx, [], [(0, 1)]), embedding_of)),
    # the vertices and edges are written with g = (2, 3, 4) before the face fails
    row("Nexus.embed_bcond", "small-face", INTERNAL,
        "embed_bcond: the projection of face (0, 1, 2) is singular at double precision: the "
        "face is small in the unit of length in use (its longest edge H is 1.4e-06), and the "
        "rot term of its tensor-field system weighs about 1/H^2 against the value term; "
        "measure lengths in a smaller unit (micrometres instead of metres, say), in which the "
        "faces are not small, and convert mulc, the loads, the boundary values and tol to it, "
        "keeping c_ec and c_ecm (see embed_bcond)!",
        with_model(small, lambda nx: embed_other(nx, [0, 1, 2, 3], sorted(one_cell(3).edges),
                                                 [(0, 1, 2)]), embedding_of)),
    row("Nexus.embed_bcond", "long-edge-key", ValueError, "expected a sequence of length 2 (got 3)",
        known_kept(lambda nx: embed_other(nx, [0], [(0, 1, 2)]))),
    row("Nexus.embed_bcond", "int-for-nodes", TypeError,
        "argument 'nodes': 'int' object cannot be converted to 'Sequence'",
        known_kept(lambda nx: nx.embed_bcond([0], [], [], xyz_arena(), 5))),

    # set_consts and the load setters: the constants and loads stay
    row("Nexus.set_consts", "eight-rows", INTERNAL, index_failure(8, 8),
        consts_kept(lambda nx: nx.set_consts(IDENTITY, IDENTITY[:8], 1.0))),
    row("Nexus.set_consts", "short-row", INTERNAL, index_failure(8, 8),
        consts_kept(lambda nx: nx.set_consts(IDENTITY[:8] + [[1.0] * 8], IDENTITY, 1.0))),
    row("Nexus.set_consts", "int-for-matrix", TypeError,
        "argument 'c_ecm': 'int' object cannot be converted to 'Sequence'",
        consts_kept(lambda nx: nx.set_consts(IDENTITY, 1, 1.0))),
    row("Nexus.set_consts", "int-beyond-float", OverflowError, "int too large to convert to float",
        consts_kept(lambda nx: nx.set_consts([[10 ** 400] * 9] * 9, IDENTITY, 1.0))),
    row("Nexus.set_consts", "nan-entry", ValueError, "c_ec[2][7] is not finite: nan",
        consts_kept(lambda nx: nx.set_consts(
            [[math.nan if (r, c) == (2, 7) else v for c, v in enumerate(row)]
             for r, row in enumerate(IDENTITY)], DOUBLE, 1.0))),
    row("Nexus.set_consts", "infinite-entry", ValueError, "c_ecm[0][0] is not finite: -inf",
        consts_kept(lambda nx: nx.set_consts(IDENTITY, [[-math.inf] * 9] * 9, 1.0))),
    row("Nexus.set_consts", "infinite-mulc", ValueError, "mulc is not finite: inf",
        consts_kept(lambda nx: nx.set_consts(IDENTITY, DOUBLE, math.inf))),
    # stored as given: the cell system of power 2 (no interior block) is not symmetric
    row("Nexus.set_consts", "not-symmetric", RuntimeWarning,
        "c_ec is not symmetric: s = 1.0e-03, the largest entry of the skew part (M - M')/2 "
        "relative to the largest entry of M. The constants are used as given, but the interior "
        "blocks of cells of power 4 and up are factorised as symmetric matrices and the solvers "
        "are those of symmetric systems: from power 4 on the results will be off by about s "
        "relative to their size, and solve may need more calls or diverge; pass the symmetric "
        "part (M + M')/2 instead",
        with_model(model, lambda nx: nx.set_consts(skewed(IDENTITY, 1e-3), DOUBLE, 1.0),
                   after=stored_unsymmetric)),
    row("Nexus.set_force", "list-for-set", TypeError,
        "argument 'cells': 'list' object cannot be converted to 'PySet'",
        consts_kept(lambda nx: nx.set_force(1, [0], *other_g()))),
    row("Nexus.set_force", "group-beyond-32-bits", OverflowError,
        "out of range integral type conversion attempted",
        consts_kept(lambda nx: nx.set_force(2 ** 31, {0}, *other_g()))),
    row("Nexus.set_moment", "set-for-nodes", TypeError,
        "argument 'nodes': 'set' object cannot be converted to 'Sequence'",
        consts_kept(lambda nx: nx.set_moment(1, {0}, xyz_arena(), {0}))),
    row("Nexus.set_moment", "group-below-32-bits", OverflowError,
        "out of range integral type conversion attempted",
        consts_kept(lambda nx: nx.set_moment(-2 ** 31 - 1, {0}, xyz_arena(), [0]))),

    # set_solver: the matrix, right-hand side and solution stay
    row("Nexus.set_solver", "free-dof-in-no-cell", INTERNAL, UNFILLED,
        system_kept(lambda: short_face(3), lambda nx: nx.set_solver())),
    row("Nexus.set_solver", "sparse-matrix-too-large", INTERNAL, "sparse matrix too large!",
        dense_cell_overflow, TEST_MODULE),

    # assemble: checked before any cell is added, the system stays; inside the cell loop it is
    # cleared
    row("Nexus.assemble", "degenerate-cell", INTERNAL, DEGENERATE,
        system_kept(degenerate_pair, lambda nx: nx.assemble())),
    row("Nexus.assemble", "short-force-list", INTERNAL, index_failure(2, 2),
        system_kept(lambda: assembled()[0], broken_load("set_force", [0, 1]))),
    row("Nexus.assemble", "force-node-outside-arena", INTERNAL, index_failure(3, 9),
        system_kept(lambda: assembled()[0], broken_load("set_force", [0, 1, 9]))),
    row("Nexus.assemble", "moment-node-outside-arena", INTERNAL, index_failure(3, 9),
        system_kept(lambda: assembled()[0], broken_load("set_moment", [0] * 8 + [9]))),
    row("Nexus.assemble", "interior-block-singular", INTERNAL, SINGULAR + CLEARED,
        with_model(lambda: assembled(4)[0],
                   lambda nx: (nx.set_consts(IDENTITY, IDENTITY, 1.0), nx.assemble()),
                   after=cleared)),
    row("Nexus.assemble", "before-set_solver", INTERNAL, index_failure(0, 65) + "." + CLEARED,
        with_model(numbered_only, lambda nx: nx.assemble(), after=cleared)),

    # set_vals
    row("Nexus.set_vals", "before-set_solver", INTERNAL, UNFILLED,
        with_model(one_free_vertex, lambda nx: nx.set_vals())),
    row("Nexus.set_vals", "dofs-not-numbered", INTERNAL,
        "dof runs of a cell of power 2 name 0 dofs instead of 66: number the dofs (set_dofs) of "
        "a mesh whose edges and faces carry their cells' powers!",
        with_model(model, lambda nx: nx.set_vals())),
    row("Nexus.set_vals", "degenerate-cell", INTERNAL, DEGENERATE,
        with_model(lambda: numbered(4, FLAT), lambda nx: nx.set_vals())),
    row("Nexus.set_vals", "short-force-list", INTERNAL, index_failure(2, 2),
        with_model(lambda: short_force(4), lambda nx: nx.set_vals())),
    row("Nexus.set_vals", "interior-block-singular", INTERNAL, SINGULAR,
        with_model(lambda: numbered(4), lambda nx: nx.set_vals())),
    row("Nexus.set_vals", "interior-block-singular-at-double-precision", INTERNAL,
        ILL_CONDITIONED, with_model(lambda: stiff_curl(4), lambda nx: nx.set_vals())),
    row("Nexus.set_vals", "interior-block-of-constants-not-symmetric", INTERNAL,
        REFUSED + "c_ec or c_ecm is not symmetric while the block is factorised as a symmetric "
        "one (its skew part (M - M')/2 reaches 1.0e+00 times its largest entry); it factorises "
        "with the symmetric parts (M + M')/2 of c_ec and c_ecm (least relative pivot 2.6e-02)!",
        with_model(lambda: skewed_consts(4), lambda nx: nx.set_vals())),
    row("Nexus.set_vals", "interior-block-of-a-flat-cell", INTERNAL,
        REFUSED + "the cell is badly shaped (its largest dihedral angle falls short of 180 "
        "degrees by 4.7e-08 radians); it factorises with a regular cell of the same shortest "
        "edge in place of the cell (least relative pivot 3.7e-02)!",
        with_model(lambda: flat_cap(7), lambda nx: nx.set_vals())),
    row("Nexus.set_vals", "interior-block-of-a-flat-cell-with-huge-mulc", INTERNAL,
        REFUSED + "mulc is too large against c_ec times the squared cell size (t = mulc / "
        "(E h^2) = 5.6e+12, E the largest diagonal entry of c_ec, h the cell's shortest edge) "
        "and the cell is badly shaped (its largest dihedral angle falls short of 180 degrees "
        "by 4.7e-08 radians); no single change lets it factorise by a wide margin, but it does "
        "with mulc = 0 and a regular cell of the same shortest edge in place of the cell (least "
        "relative pivot 3.7e-02)!",
        with_model(lambda: flat_cap(7, mulc=1e12), lambda nx: nx.set_vals())),
    row("Nexus.set_vals", "interior-block-let-through-only-just", INTERNAL,
        REFUSED + "no change tried, alone or together, lifts its least relative pivot above "
        "7.3e-12 (32 times the floor 2.3e-13), and it factorises only just, with the symmetric "
        "parts (M + M')/2 of c_ec and c_ecm (least relative pivot 5.0e-13); the figures: "
        "s = 3.0e-12, t = 0.0e+00, delta = 3.0e-06, d = 1.0e+00!",
        with_model(flat_with_a_tiny_edge, lambda nx: nx.set_vals())),

    # solve
    row("Nexus.solve", "undefined-solver", INTERNAL, "undefined solver!",
        with_model(solved, lambda nx: nx.solve(1e-12, "gmres"),
                   lambda nx: lambda: tt.recovery.solution(nx))),
    row("Nexus.solve", "breakdown", INTERNAL, "solver breakdown!",
        with_model(nan_loads, lambda nx: nx.solve(1e-8, "cg"),
                   lambda nx: lambda: tt.recovery.solution(nx))),
    row("Nexus.solve", "breakdown-after-diverging", INTERNAL, "solver breakdown!",
        with_model(diverging, lambda nx: nx.solve(1e-8, "pcg"),
                   lambda nx: lambda: tt.recovery.solution(nx), solves_as_fresh)),
    row("Nexus.solve", "stopped-above-tol", RuntimeWarning, stopped_text,
        with_model(lambda: assembled()[0], lambda nx: nx.solve(-1e-300, "cg"))),
    row("Nexus.solve", "str-for-tol", TypeError, "argument 'tol': must be real number, not str",
        with_model(solved, lambda nx: nx.solve("1", "cg"),
                   lambda nx: lambda: tt.recovery.solution(nx))),

    # disp_err, flux_err, energy
    row("Nexus.disp_err", "values-not-filled", INTERNAL, UNFILLED,
        with_model(numbered, lambda nx: nx.disp_err((xyz_arena(), [0, 1, 2])))),
    row("Nexus.disp_err", "node-outside-arena", INTERNAL, index_failure(3, 3),
        with_model(filled, lambda nx: nx.disp_err((xyz_arena(), [0, 1, 3])))),
    row("Nexus.disp_err", "degenerate-cell", INTERNAL, DEGENERATE,
        with_model(lambda: filled(2, FLAT), lambda nx: nx.disp_err((xyz_arena(), [0, 1, 2])))),
    row("Nexus.disp_err", "list-for-tuple", TypeError,
        "argument 'disp': 'list' object cannot be converted to 'PyTuple'",
        with_model(filled, lambda nx: nx.disp_err([xyz_arena(), [0, 1, 2]]))),
    row("Nexus.disp_err", "triple", ValueError,
        "Expected tuple of length 2, but got tuple of length 3.",
        with_model(filled, lambda nx: nx.disp_err((xyz_arena(), [0, 1, 2], 0)))),
    row("Nexus.flux_err", "values-not-filled", INTERNAL, UNFILLED,
        with_model(numbered, lambda nx: nx.flux_err((xyz_arena(), [0, 1, 2])))),
    row("Nexus.flux_err", "node-outside-arena", INTERNAL, index_failure(3, 3),
        with_model(filled, lambda nx: nx.flux_err((xyz_arena(), [0, 1, 3])))),
    row("Nexus.flux_err", "tenth-node-outside-arena", INTERNAL, index_failure(3, 7),
        with_model(filled, lambda nx: nx.flux_err((xyz_arena(), [0] * 9 + [7])))),
    row("Nexus.flux_err", "degenerate-cell", INTERNAL, DEGENERATE,
        with_model(lambda: filled(2, FLAT), lambda nx: nx.flux_err((xyz_arena(), [0])))),
    row("Nexus.flux_err", "negative-node", OverflowError, "can't convert negative int to unsigned",
        with_model(filled, lambda nx: nx.flux_err((xyz_arena(), [-1])))),
    row("Nexus.energy", "values-not-filled", INTERNAL, UNFILLED,
        with_model(numbered, lambda nx: nx.energy())),
    row("Nexus.energy", "degenerate-cell", INTERNAL, DEGENERATE,
        with_model(lambda: filled(2, FLAT), lambda nx: nx.energy())),

    # plot_curves
    row("Nexus.plot_curves", "edge-key", INTERNAL, NO_KEY,
        with_model(filled, lambda nx: nx.plot_curves(2, {(1, 0)}))),
    row("Nexus.plot_curves", "values-not-filled", INTERNAL, UNFILLED,
        with_model(model, lambda nx: nx.plot_curves(3, set()))),
    row("Nexus.plot_curves", "capacity-overflow", INTERNAL, "capacity overflow",
        with_model(model, lambda nx: nx.plot_curves(2 ** 64 - 1, set()))),
    # 6 edges of 10**17 + 2 doubles in each of the three lists
    row("Nexus.plot_curves", "samples", MemoryError,
        f"out of memory: {8 * 6 * (10 ** 17 + 2):.1e} bytes for the plot samples",
        with_model(model, lambda nx: nx.plot_curves(10 ** 17, set()))),
    row("Nexus.plot_curves", "sample-points", MemoryError,
        f"out of memory: {8 * (10 ** 17 - 1):.1e} bytes for the plot sample points",
        bare(lambda: tolvexan.Nexus([], {}, {}, []).plot_curves(10 ** 17, set()))),
    row("Nexus.plot_curves", "result", MemoryError,
        "out of memory: the result of Nexus.plot_curves() as Python objects",
        lambda: in_child("curves result"), CHILD),
    row("Nexus.plot_curves", "negative-res", OverflowError,
        "can't convert negative int to unsigned",
        with_model(model, lambda nx: nx.plot_curves(-1, set()))),

    # plot_disp
    row("Nexus.plot_disp", "face-key", INTERNAL, NO_KEY,
        with_model(filled, lambda nx: nx.plot_disp(2, {(2, 1, 0)}))),
    row("Nexus.plot_disp", "edge-of-face-missing", INTERNAL, NO_KEY,
        with_model(lambda: changed(edges=without((0, 1)), cells=lambda c: []),
                   lambda nx: nx.plot_disp(2, {(0, 1, 2)}))),
    row("Nexus.plot_disp", "vertex-outside", INTERNAL, index_failure(4, 4),
        with_model(filled, lambda nx: nx.plot_disp(2, {(0, 1, 4)}))),
    row("Nexus.plot_disp", "values-not-filled", INTERNAL, UNFILLED,
        with_model(model, lambda nx: nx.plot_disp(3, set()))),
    row("Nexus.plot_disp", "capacity-overflow", INTERNAL, "capacity overflow",
        with_model(model, lambda nx: nx.plot_disp(2 ** 40, set()))),
    # (s, t) of every pattern point
    row("Nexus.plot_disp", "sample-points", MemoryError,
        f"out of memory: {16 * samples(10 ** 7):.1e} bytes for the plot sample points",
        with_model(model, lambda nx: nx.plot_disp(10 ** 7, set()))),
    # res**2 triangles of three 64-bit indices per face
    row("Nexus.plot_disp", "triangles", MemoryError,
        f"out of memory: {24 * CUBE_FACES * 200 ** 2:.1e} bytes for the plot triangles",
        lambda: in_child("triangles"), CHILD),
    row("Nexus.plot_disp", "samples", MemoryError,
        f"out of memory: {8 * CUBE_FACES * samples(200):.1e} bytes for the plot samples",
        lambda: in_child("disp samples"), CHILD),
    row("Nexus.plot_disp", "result", MemoryError,
        "out of memory: the result of Nexus.plot_disp() as Python objects",
        lambda: in_child("disp result"), CHILD),
    row("Nexus.plot_disp", "short-face-key", ValueError, "expected a sequence of length 3 (got 2)",
        with_model(model, lambda nx: nx.plot_disp(2, {(0, 1)}))),

    # plot_dist
    row("Nexus.plot_dist", "cell-outside", INTERNAL, index_failure(1, 1),
        with_model(filled, lambda nx: nx.plot_dist(4, {1}))),
    row("Nexus.plot_dist", "degenerate-cell", INTERNAL, DEGENERATE,
        with_model(lambda: filled(2, FLAT), lambda nx: nx.plot_dist(4, set()))),
    row("Nexus.plot_dist", "values-not-filled", INTERNAL, UNFILLED,
        with_model(model, lambda nx: nx.plot_dist(4, set()))),
    row("Nexus.plot_dist", "capacity-overflow", INTERNAL, "capacity overflow",
        with_model(model, lambda nx: nx.plot_dist(2 ** 64 - 1, set()))),
    row("Nexus.plot_dist", "samples", MemoryError,
        f"out of memory: {8 * interior(10 ** 6):.1e} bytes for the plot samples",
        with_model(model, lambda nx: nx.plot_dist(10 ** 6, set()))),
    row("Nexus.plot_dist", "result", MemoryError,
        "out of memory: the result of Nexus.plot_dist() as Python objects",
        lambda: in_child("dist result"), CHILD),
    row("Nexus.plot_dist", "list-for-set", TypeError,
        "argument 'cells': 'list' object cannot be converted to 'PySet'",
        with_model(model, lambda nx: nx.plot_dist(4, [0]))),

    # plot_flux
    row("Nexus.plot_flux", "undefined-axis", INTERNAL, "undefined axis!",  # before values are read
        with_model(model, lambda nx: nx.plot_flux(4, set(), 3))),
    row("Nexus.plot_flux", "cell-outside", INTERNAL, index_failure(1, 5),
        with_model(filled, lambda nx: nx.plot_flux(4, {5}, 0))),
    row("Nexus.plot_flux", "degenerate-cell", INTERNAL, DEGENERATE,
        with_model(lambda: filled(2, FLAT), lambda nx: nx.plot_flux(4, set(), 1))),
    row("Nexus.plot_flux", "values-not-filled", INTERNAL, UNFILLED,
        with_model(model, lambda nx: nx.plot_flux(4, set(), 2))),
    row("Nexus.plot_flux", "capacity-overflow", INTERNAL, "capacity overflow",
        with_model(model, lambda nx: nx.plot_flux(2 ** 30, set(), 0))),
    row("Nexus.plot_flux", "samples", MemoryError,
        f"out of memory: {8 * interior(10 ** 6):.1e} bytes for the plot samples",
        with_model(model, lambda nx: nx.plot_flux(10 ** 6, {0}, 2))),
    row("Nexus.plot_flux", "result", MemoryError,
        "out of memory: the result of Nexus.plot_flux() as Python objects",
        lambda: in_child("flux result"), CHILD),
    row("Nexus.plot_flux", "negative-axis", OverflowError,
        "can't convert negative int to unsigned",
        with_model(model, lambda nx: nx.plot_flux(4, {0}, -1))),

    # Python code run by a conversion: calls back into an object the running call holds, or
    # raises on its own
    row("Nexus.set_force", "receiver-held-exclusively", RuntimeError, "Already mutably borrowed",
        with_model(model, lambda nx: nx.set_force(CallsBack(nx.tot_dofs), set(), *other_g()))),
    row("Nexus.plot_curves", "receiver-held-shared", RuntimeError, "Already borrowed",
        with_model(model, lambda nx: nx.plot_curves(CallsBack(nx.set_dofs), set()))),
    row("Arena.add", "receiver-held-exclusively", RuntimeError, "Already borrowed",
        with_model(xyz_arena, lambda a: a.add(CallsBack(a.new_var), 0), tape_length)),
    row("Arena.add", "arena-argument-held-exclusively", RuntimeError, "Already mutably borrowed",
        with_model(xyz_arena, lambda a: a.add(CallsBack(
            lambda: model().set_force(1, {0}, a, [0])), 0), tape_length)),
    row("Nexus.plot_curves", "conversion-raises", ZeroDivisionError, "boom",
        with_model(model, lambda nx: nx.plot_curves(Raises(ZeroDivisionError("boom")), set()))),
    # but a TypeError, which comes back with the argument's name in front
    row("Nexus.plot_curves", "conversion-raises-type-error", TypeError, "argument 'res': boom",
        with_model(model, lambda nx: nx.plot_curves(Raises(TypeError("boom")), set()))),

    # Arena: nothing is recorded when an argument fails
    row("Arena.add", "float-index", TypeError,
        "argument 'arg0': 'float' object cannot be interpreted as an integer",
        with_model(xyz_arena, lambda a: a.add(1.5, 0), tape_length)),
    row("Arena.add", "negative-index", OverflowError, "can't convert negative int to unsigned",
        with_model(xyz_arena, lambda a: a.add(0, -1), tape_length)),
    row("Arena.add", "index-beyond-64-bits", OverflowError, "int too big to convert",
        with_model(xyz_arena, lambda a: a.add(0, 2 ** 64), tape_length)),
    row("Arena.new_cst", "str", TypeError, "argument 'val': must be real number, not str",
        with_model(xyz_arena, lambda a: a.new_cst("1"), tape_length)),
    row("Arena.new_cst", "int-beyond-float", OverflowError, "int too large to convert to float",
        with_model(xyz_arena, lambda a: a.new_cst(10 ** 400), tape_length)),
    row("Arena.mul_f64", "int-beyond-float", OverflowError, "int too large to convert to float",
        with_model(xyz_arena, lambda a: a.mul_f64(0, -10 ** 400), tape_length)),
    row("Arena.pow", "str-exponent", TypeError, "argument 'cst': must be real number, not str",
        with_model(xyz_arena, lambda a: a.pow(0, "2"), tape_length)),
    # it records two nodes when it succeeds
    row("Arena.rev_div_f64", "negative-index", OverflowError,
        "can't convert negative int to unsigned",
        with_model(xyz_arena, lambda a: a.rev_div_f64(1.0, -1), tape_length)),
]


def row_id(r):
    return f"{r.method}-{r.label}" + ("" if r.via == MODULE else "-via-" + r.via.replace(" ", "-"))


REPORT = re.compile(r"thread '<unnamed>' panicked at '(.*)', \S+:\d+:\d+")


@pytest.mark.parametrize("r", ROWS, ids=row_id)
def test_documented_failure(r, capfd):
    case = r.case()
    before = case.state() if case.state else None
    capfd.readouterr()
    if r.kind == INTERNAL:
        raised = []

        def recorded():
            try:
                case.call()
            except BaseException as e:
                raised.append(e)
                raise
        text = internal(recorded)
        assert (type(raised[0]).__module__, type(raised[0]).__name__) == ("tolvexan", INTERNAL)
        # where it arises, the failure writes its report line to file descriptor 2; assemble
        # adds the note on the cleared system to the message it raises afterwards
        reports = [m[1] for m in map(REPORT.fullmatch, capfd.readouterr().err.splitlines()) if m]
        arisen = text.removesuffix(CLEARED).removesuffix(".") if text.endswith(CLEARED) else text
        assert arisen in reports, reports
    elif r.kind is RuntimeWarning:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            case.call()
        assert [w.category for w in caught] == [RuntimeWarning]
        text = str(caught[0].message)
    else:
        with pytest.raises(BaseException) as e:
            case.call()
        assert type(e.value) is r.kind
        text = str(e.value)
    assert text == (r.text(case) if callable(r.text) else r.text)
    if case.state:
        assert case.state() == before
    if case.after:
        case.after()


# ---- every documented text has a row ----------------------------------------------------------

def actual_text(r):
    """The text of the failure or warning that the row provokes, None without either."""
    case = r.case()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            case.call()
        except (KeyboardInterrupt, SystemExit):
            raise
        except BaseException as e:
            return str(e)
    return str(caught[0].message) if caught else None


def test_every_documented_failure_text_has_a_row():
    texts = {}
    for r in ROWS:
        texts.setdefault(r.method, []).append(actual_text(r))
    everywhere = [t for ts in texts.values() for t in ts if t is not None]
    docs = documented_failures()
    assert {"README", "module", "Nexus", "Nexus.solve", "Nexus.plot_disp"} <= set(docs)
    missing = []
    for owner, entries in sorted(docs.items()):
        # README and module texts may come from any method; a method's texts from its own rows
        candidates = everywhere if owner in ("README", "module") else texts.get(owner, [])
        for text, suffix in entries:
            pattern = pattern_of(text, suffix)
            if text not in UNREACHABLE and not any(
                    t is not None and pattern.fullmatch(t) for t in candidates):
                missing.append((owner, text))
    assert not missing, "documented failures that no row produces: " + repr(missing)


def test_the_left_out_texts_are_documented():
    """NOT_FAILURES and UNREACHABLE name only texts that the failure sections quote."""
    quoted = {text for _, text, _ in quoted_texts()}
    assert NOT_FAILURES <= quoted, NOT_FAILURES - quoted
    documented = {text for entries in documented_failures().values() for text, _ in entries}
    assert set(UNREACHABLE) <= documented, set(UNREACHABLE) - documented


@pytest.mark.parametrize("text, suffix, message, matches", [
    ("index out of bounds: the len is N but the index is V", False,
     "index out of bounds: the len is 4 but the index is 9", True),
    ("index out of bounds: the len is N but the index is V", False,
     "index out of bounds: the len is 4 but the index is 9.", False),
    ("out of memory: 2.1e+10 bytes for the plot samples", False,
     "out of memory: 4.8e+18 bytes for the plot samples", True),
    ("out of memory: the result of Nexus.<method>() as Python objects", False,
     "out of memory: the result of Nexus.plot_flux() as Python objects", True),
    ("embed_bcond: a vertex or edge has free dofs: ...", False,
     "embed_bcond: a vertex or edge has free dofs: range (0, 0)", True),
    ("The global system was cleared.", True, "singular! The global system was cleared.", True),
    ("The global system was cleared.", False, "singular! The global system was cleared.", False),
    ("undefined axis!", False, "undefined axis! ", False),
])
def test_documented_texts_as_patterns(text, suffix, message, matches):
    assert bool(pattern_of(text, suffix).fullmatch(message)) == matches

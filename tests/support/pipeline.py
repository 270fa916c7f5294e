"""The whole pipeline on a mesh with the closed boundary prescribed from an exact field."""
import math
import re
import warnings

import tolvexan
import tolvexan_testing as tt

IDENTITY = [[float(r == c) for c in range(9)] for r in range(9)]
DOUBLE = [[2.0 * v for v in row] for row in IDENTITY]


def residual_norm(model):
    r, _ = tt.recovery.residual(model)
    return math.sqrt(sum(v * v for v in r))


STOPPED = re.compile(r"^solve stopped after (\d+) iterations? with residual norm (\S+) above tol "
                     r"(\S+); call solve again to continue from the stored solution$")


def solve_once(model, tol, solver="pcg"):
    """One call of solve; returns None when it met tol, else the (iterations, residual norm) its
    RuntimeWarning states."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert model.solve(tol, solver) is None
    assert len(caught) <= 1 and all(w.category is RuntimeWarning for w in caught), caught
    if not caught:
        return None
    found = STOPPED.match(str(caught[0].message))
    assert found, caught[0].message
    return int(found[1]), float(found[2])


def solve_fully(model, tol, solver="pcg", max_calls=100, patience=12):
    """Calls solve (at most one iteration per unknown each) while it warns that it stopped above
    tol, or until the residual it reports stops falling: high powers are ill-conditioned, and the
    residual stalls a few digits above the rounding level."""
    best, since = math.inf, 0
    for _ in range(max_calls):
        stopped = solve_once(model, tol, solver)
        if stopped is None:
            return
        r = stopped[1]
        best, since = (r, 0) if r < best else (best, since + 1)
        if since >= patience:
            return


def configured(mesh, exact):
    """c_ec = I, c_ecm = 2I, mulc = 1, zero force and moment (c_ecm - c_ec) v(grad u) = v(grad u):
    the pair (u, grad u) solves the problem, with u prescribed on the whole boundary. Returns the
    model with its pattern built, before the assembly."""
    model = tolvexan.Nexus(*mesh.args())
    bv, be, bf = mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces
    model.set_boundary(bv, be, bf)
    model.set_dofs()
    model.embed_bcond(sorted(bv), sorted(be), sorted(bf), exact.arena, exact.u)
    model.set_consts(IDENTITY, DOUBLE, 1.0)
    model.set_moment(1, set(range(len(mesh.cells))), exact.arena, exact.grad)
    model.set_solver()
    return model


def prepared(mesh, exact):
    """The model of `configured`, assembled."""
    model = configured(mesh, exact)
    model.assemble()
    return model


def solved(mesh, exact, tol=1e-11, solver="pcg"):
    """The model of `prepared`, solved and its values refreshed."""
    model = prepared(mesh, exact)
    solve_fully(model, tol, solver)
    model.set_vals()
    return model


def errors(model, exact):
    return model.disp_err((exact.arena, exact.u)), model.flux_err((exact.arena, exact.grad))

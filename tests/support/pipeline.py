"""The whole pipeline on a mesh with the closed boundary prescribed from an exact field."""
import math

import tolvexan
import tolvexan_testing as tt

IDENTITY = [[float(r == c) for c in range(9)] for r in range(9)]
DOUBLE = [[2.0 * v for v in row] for row in IDENTITY]


def residual_norm(model):
    r, _ = tt.recovery.residual(model)
    return math.sqrt(sum(v * v for v in r))


def solve_fully(model, tol, solver="pcg", max_calls=100, patience=12):
    """Calls solve (at most one iteration per unknown each) until the residual of the condensed
    system meets tol, or stops falling: high powers are ill-conditioned, and the residual
    stalls a few digits above the rounding level."""
    best, since = math.inf, 0
    for _ in range(max_calls):
        model.solve(tol, solver)
        r = residual_norm(model)
        if r <= tol:
            return
        best, since = (r, 0) if r < best else (best, since + 1)
        if since >= patience:
            return


def solved(mesh, exact, tol=1e-11, solver="pcg"):
    """c_ec = I, c_ecm = 2I, mulc = 1, zero force and moment (c_ecm - c_ec) v(grad u) = v(grad u):
    the pair (u, grad u) solves the problem, with u prescribed on the whole boundary."""
    model = tolvexan.Nexus(*mesh.args())
    bv, be, bf = mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces
    model.set_boundary(bv, be, bf)
    model.set_dofs()
    model.embed_bcond(sorted(bv), sorted(be), sorted(bf), exact.arena, exact.u)
    model.set_consts(IDENTITY, DOUBLE, 1.0)
    model.set_moment(1, set(range(len(mesh.cells))), exact.arena, exact.grad)
    model.set_solver()
    model.assemble()
    solve_fully(model, tol, solver)
    model.set_vals()
    return model


def errors(model, exact):
    return model.disp_err((exact.arena, exact.u)), model.flux_err((exact.arena, exact.grad))

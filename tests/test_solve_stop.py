"""A call of Nexus.solve that stops above its tolerance says so with a RuntimeWarning, keeps its
last iterate, and a further call continues from it until the tolerance is met."""
import math
import warnings

import pytest
import tolvexan
import tolvexan_testing as tt

from fields import PolyField, half_grad_square
from mesh import from_tets, two_cells
from pipeline import DOUBLE, IDENTITY, STOPPED, errors, prepared, residual_norm, solve_once

TOL = 1e-12
ONE_CELL = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]


def patch_model(p):
    """The patch test of power p on two cells: (u, grad u) of a polynomial of degree p lies in the
    discrete space, so a converged solve reproduces it."""
    field = PolyField(p, seed=p, terms=40)
    return prepared(two_cells(p), field), field


def unknowns(model):
    return len(tt.recovery.residual(model)[1])


@pytest.mark.parametrize("solver", ["cg", "cr", "pcg"])
@pytest.mark.parametrize("p", range(7, 11))
def test_high_powers_warn_until_met_and_then_pass_the_patch_test(p, solver):
    model, field = patch_model(p)
    n = unknowns(model)
    # one call stops after n iterations, warns with the residual of its last iterate
    first = solve_once(model, TOL, solver)
    assert first is not None and first[0] == n
    assert first[1] == pytest.approx(residual_norm(model), rel=1e-3)
    calls = 1
    while solve_once(model, TOL, solver) is not None:
        calls += 1
        assert calls < 100, "solve never met its tolerance"
    assert residual_norm(model) < TOL
    # a stored solution that meets the tolerance ends the next call at once, silently, also when
    # warnings are errors (pcg tests r.z first and may iterate on)
    if solver != "pcg":
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            assert model.solve(TOL, solver) is None
    model.set_vals()
    disp, flux = errors(model, field)
    scale = math.sqrt(float(half_grad_square(field)))
    assert disp < 1e-9 * scale and flux < 1e-8 * scale, (calls, disp, flux)


def test_warning_as_error_leaves_the_solution_stored_and_the_model_usable():
    model, _ = patch_model(8)
    start = tt.recovery.solution(model)
    iterates = []
    for _ in range(2):  # the second call runs on the model the first one raised from
        with warnings.catch_warnings():
            warnings.simplefilter("error", RuntimeWarning)
            with pytest.raises(RuntimeWarning, match=STOPPED.pattern):
                model.solve(TOL, "pcg")
        iterates.append(tt.recovery.solution(model))
    assert iterates[0] != start and iterates[1] != iterates[0]
    # each equals, bit for bit, the iterate of a call from the same start whose warning is only
    # recorded: the raising call stored its last iterate, and the next one continued from it
    for begin, end in zip([start, iterates[0]], iterates):
        tt.recovery.set_solution(model, begin)
        assert solve_once(model, TOL, "pcg") is not None
        assert tt.recovery.solution(model) == end


@pytest.mark.parametrize("tol", [0.0, float("nan"), -1e-300])
def test_a_tolerance_that_cannot_be_met_warns_after_n_iterations(tol):
    model, _ = patch_model(3)
    n = unknowns(model)
    assert n > 0
    stopped = solve_once(model, tol, "cg")
    assert stopped is not None and stopped[0] == n


def test_a_system_without_unknowns_is_silent_for_any_tolerance():
    field = PolyField(3, seed=1)
    before_pattern = prepared(from_tets(ONE_CELL, [(0, 1, 2, 3)], 3), field)  # all dofs known
    assert unknowns(before_pattern) == 0
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for tol in (1e-12, 0.0, float("nan")):
            assert before_pattern.solve(tol, "cg") is None


@pytest.mark.parametrize("solver", ["cg", "cr", "pcg"])
def test_an_exact_solution_meets_a_zero_or_nan_tolerance(solver):
    # zero loads and zero boundary values: the zero start is exact, its residual exactly zero, and
    # the first step breaks down on a zero denominator
    mesh = two_cells(3)
    model = tolvexan.Nexus(*mesh.args())
    model.set_boundary(mesh.boundary_vertices, mesh.boundary_edges, mesh.boundary_faces)
    model.set_dofs()
    model.set_consts(IDENTITY, DOUBLE, 1.0)
    model.set_solver()
    model.assemble()
    assert unknowns(model) > 0 and residual_norm(model) == 0.0
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for tol in (0.0, float("nan")):
            assert model.solve(tol, solver) is None
    assert not any(tt.recovery.solution(model))

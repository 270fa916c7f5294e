import random

import numpy as np
import pytest
import tolvexan_testing as tt

import sysref
from checks import fails

System = tt.system.System
SOLVERS = ("cg", "cr", "pcg")


def spd_system(seed, n=120, cells=150):
    """A global system assembled from symmetric positive definite cell blocks, some with known
    columns; returns it with its dense matrix."""
    rng = random.Random(seed)
    nrng = np.random.default_rng(seed)
    cell_runs = sysref.random_cells(rng, n, 10, cells)
    s = System()
    s.set_solver(n, cell_runs)
    s.known = [0.0] + list(nrng.standard_normal(10))
    blocks = []
    for runs in cell_runs:
        c = len(sysref.dofs(runs))
        m = nrng.standard_normal((c, c))
        blocks.append((m @ m.T / c + np.eye(c) * nrng.uniform(0.5, 2.0), nrng.standard_normal(c)))
    s.assemble(blocks)
    return s, s.dense()


def diagonal_system(diag, rhs):
    s = System()
    s.set_solver(len(diag), [[(i, 1)] for i in range(len(diag))])
    s.assemble([(np.array([[d]]), np.array([b])) for d, b in zip(diag, rhs)])
    return s


@pytest.mark.parametrize("solver", SOLVERS)
def test_solvers_reach_the_tolerance(solver):
    s, k = spd_system(1)
    b = np.array(s.rhs)
    tol = 1e-9
    iters = s.solve(tol, solver)
    x = np.array(s.solution)
    assert 0 < iters <= len(b)
    assert np.linalg.norm(b - k @ x) < tol
    assert np.allclose(x, np.linalg.solve(k, b), rtol=0, atol=1e-8)
    # a stored solution that meets the tolerance ends the call at once (pcg tests r.z first)
    before = list(s.solution)
    if solver != "pcg":
        assert s.solve(1e-6, solver) == 0 and s.solution == before


@pytest.mark.parametrize("solver", SOLVERS)
def test_product_matches_dense(solver):
    s, k = spd_system(2, n=60, cells=40)
    x = np.random.default_rng(0).standard_normal(60)
    assert np.allclose(s.mul(x), k @ x, rtol=1e-14, atol=1e-13)
    assert s.inv_diag() == list(1.0 / np.diag(k))


def test_pcg_on_a_diagonal_matrix_takes_one_iteration():
    s = diagonal_system([2.0, 5.0, 0.25, 3.0, 7.0], [1.0, -2.0, 3.0, 0.5, 4.0])
    assert s.solve(1e-12, "pcg") == 1
    assert np.allclose(s.solution, [0.5, -0.4, 12.0, 0.5 / 3.0, 4.0 / 7.0], rtol=1e-15)


def test_one_unknown():
    s = diagonal_system([4.0], [3.0])
    assert s.solve(1e-12, "cg") == 1
    assert s.solution == [0.75]


def test_iteration_limit_with_zero_tolerance():
    s, k = spd_system(3, n=40, cells=30)
    assert s.solve(0.0, "cg") == 40
    assert np.allclose(s.solution, np.linalg.solve(k, s.rhs), rtol=0, atol=1e-10)


@pytest.mark.parametrize("solver", SOLVERS)
def test_zero_tolerance_with_exact_guess(solver):
    # every step would divide by zero: the exact solution is kept and the call succeeds
    s = diagonal_system([2.0, 4.0, 0.5], [1.0, 2.0, 3.0])
    s.solution = [0.5, 0.5, 6.0]
    assert s.solve(0.0, solver) == 0
    assert s.solution == [0.5, 0.5, 6.0]


@pytest.mark.parametrize("solver", SOLVERS)
@pytest.mark.parametrize("diag", [[0.0], [1.0, -1.0]])
def test_breakdown_fails_without_poisoning_the_solution(solver, diag):
    s = diagonal_system(diag, [1.0] * len(diag))
    with fails("solver breakdown!"):
        s.solve(1e-10, solver)
    assert s.solution == [0.0] * len(diag)


# Indefinite systems of small integers (one dense cell) and starting guesses on which every
# quantity of the iteration is a dyadic rational, so that each method computes exactly: it takes
# two steps and then meets a zero denominator while the residual is not zero.
BREAKDOWNS_AFTER_STEPS = [
    ("cg", [[-1, -1, 1], [-1, -2, 1], [1, 1, -1]], [0, -2, -2], [1, 0, 1]),
    ("cr", [[-2, 1, -1], [1, 1, 0], [-1, 0, -1]], [0, -1, 0], [1, -1, -2]),
    ("pcg", [[1, -2, 1], [-2, -1, -2], [1, -2, -1]], [-1, -2, 1], [0, 0, -1]),
]


def first_denominator(solver, a, r):
    """The divisor of the first step from residual r: p.Ap with p = r (cg) or D^-1 r (pcg), u.u
    with u = A r (cr)."""
    if solver == "cr":
        return (a @ r) @ (a @ r)
    p = r / np.diag(a) if solver == "pcg" else r
    return p @ a @ p


@pytest.mark.parametrize("solver, a, b, start", BREAKDOWNS_AFTER_STEPS,
                         ids=[c[0] for c in BREAKDOWNS_AFTER_STEPS])
def test_a_breakdown_after_steps_puts_back_the_starting_guess(solver, a, b, start):
    s = System()
    s.set_solver(3, [[(0, 3)]])
    s.assemble([(np.array(a, dtype=float), np.array(b, dtype=float))])
    s.solution = [float(v) for v in start]
    r = np.array(b, dtype=float) - np.array(a) @ start
    assert first_denominator(solver, np.array(a, dtype=float), r) != 0  # the first step is taken
    with fails("solver breakdown!"):
        s.solve(1e-10, solver)
    assert s.solution == start


@pytest.mark.parametrize("name", ["CG", "gmres", "", "cg ", "pcg\0"])
def test_unknown_solver(name):
    s = diagonal_system([2.0, 3.0], [1.0, 1.0])
    s.solution = [7.0, 8.0]
    with fails("undefined solver!"):
        s.solve(1e-10, name)
    assert s.solution == [7.0, 8.0]
    with fails("undefined solver!"):
        System().solve(1e-10, name)


def test_empty_system():
    s = System()
    s.set_solver(0, [])
    for solver in SOLVERS:
        assert s.solve(1e-10, solver) == 0
    assert s.solution == []

"""The system solves the problem it exists for: exact solutions are reproduced, errors fall at the
expected rates, and the energy is right."""
import math

import pytest

from fields import PolyField, SmoothField, half_grad_square, half_grad_square_on
from mesh import cube, two_cells
from pipeline import errors, solved


@pytest.mark.parametrize("p", range(2, 11))
def test_patch_test_reproduces_a_polynomial_of_the_cell_power(p):
    """u of degree p prescribed on the closed boundary, zero force, moment (c_ecm - c_ec) v(grad u):
    (u, grad u) lies in the discrete space and solves the discrete problem exactly."""
    if p <= 6:  # six cells of both orientations, shuffled numbering
        mesh, field = cube(1, p, seed=p), PolyField(p, seed=p)
    else:  # the largest powers on two cells (of both orientations) keep the run short
        mesh, field = two_cells(p), PolyField(p, seed=p, terms=40)
    model = solved(mesh, field, tol=1e-13)
    disp, flux = errors(model, field)
    scale = math.sqrt(float(half_grad_square(field)))
    # high powers are ill-conditioned: the solve stalls some digits above the rounding level
    assert disp < 1e-9 * scale and flux < 1e-8 * scale, (disp, flux)
    tets = [[mesh.pts[v] for v in ids] for ids, _ in mesh.cells]
    assert model.energy() == pytest.approx(half_grad_square_on(field, tets),
                                           rel=1e-11 if p <= 6 else 1e-9)
    if p <= 6:  # on the cube, also against the exact rational value
        assert model.energy() == pytest.approx(float(half_grad_square(field)), rel=1e-11)


def rates(p, ns):
    field = SmoothField()
    errs = [errors(solved(cube(n, p), field, tol=1e-13), field) for n in ns]
    return [[math.log(e0[k] / e1[k]) / math.log(n1 / n0) for k in (0, 1)]
            for (e0, e1, n0, n1) in zip(errs, errs[1:], ns, ns[1:])], errs


@pytest.mark.parametrize("p,ns", [(2, (1, 2, 4)), (3, (1, 2, 4)), (4, (1, 2, 3))])
def test_errors_fall_at_the_expected_rate_under_refinement(p, ns):
    measured, errs = rates(p, ns)
    disp_rate, flux_rate = measured[-1]
    print(f"p={p} errors={errs} rates={measured}")
    assert disp_rate > p - 0.3 and flux_rate > p - 0.3


def test_raising_the_power_lowers_both_errors_geometrically():
    field = SmoothField()
    errs = [errors(solved(cube(1, p), field, tol=1e-13), field) for p in range(2, 8)]
    for k in (0, 1):
        seq = [e[k] for e in errs]
        ratios = [b / a for a, b in zip(seq, seq[1:])]
        print(f"{'disp' if k == 0 else 'flux'} errors {seq}")
        assert all(r < 0.6 for r in ratios), ratios


def test_plots_of_a_solved_model_show_the_exact_affine_solution():
    """u = A x + b solves the problem with P = A; every plot reproduces it."""
    import numpy as np

    import tolvexan
    from fields import Field

    A = np.array([[0.25, -0.5, 0.125], [0.375, 0.0, -0.25], [-0.125, 0.5, 0.75]])
    b = np.array([0.5, -0.25, 0.125])
    a = tolvexan.Arena()
    xyz = [a.new_var() for _ in range(3)]
    u = []
    for r in range(3):
        acc = a.new_cst(b[r])
        for i in range(3):
            acc = a.add(acc, a.mul_f64(xyz[i], A[r, i]))
        u.append(acc)
    grad = [a.new_cst(A[r, i]) for r in range(3) for i in range(3)]
    mesh = cube(2, 3, seed=5)
    model = solved(mesh, Field(a, u, grad), tol=1e-13)

    (X, Y, Z, U), triangles = model.plot_disp(4, set(mesh.boundary_faces))
    moved = np.array([X, Y, Z])
    x = np.linalg.solve(np.eye(3) + A, moved - b[:, None])  # undeformed sample positions
    assert np.allclose(U, np.linalg.norm(A @ x + b[:, None], axis=0), atol=1e-12)
    on_boundary = np.isclose(x, 0.0, atol=1e-12) | np.isclose(x, 1.0, atol=1e-12)
    assert on_boundary.any(axis=0).all()
    assert len(triangles) == 16 * len(mesh.boundary_faces)

    cells = set(range(len(mesh.cells)))
    for r in range(3):
        out = np.array(model.plot_flux(3, cells, r))
        assert np.allclose(out[3:], A[r][:, None], atol=1e-11)
    dist = np.array(model.plot_dist(3, cells))
    assert np.allclose(dist[3], np.linalg.norm(A), atol=1e-11)

    xs, ys, zs = model.plot_curves(2, set(mesh.boundary_edges))
    pts = np.array([xs, ys, zs])
    drawn = ~np.isnan(pts[0])
    x = np.linalg.solve(np.eye(3) + A, pts[:, drawn] - b[:, None])
    assert (np.isclose(x, 0.0, atol=1e-12) | np.isclose(x, 1.0, atol=1e-12)).any(axis=0).all()

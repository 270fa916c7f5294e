"""Cells and constants shared by the tests of the cell kernels."""
import numpy as np

# The reference cell: its map is the identity (J = I).
REFERENCE = [[0.0, 0.0, 0.0], [0.0, 0.0, 1.0], [0.0, 1.0, 0.0], [1.0, 0.0, 0.0]]

# A skewed cell listed with a negative determinant.
SKEWED_INVERTED = [[0.1, 0.2, 0.05], [1.3, 0.1, 0.2], [0.4, 1.1, -0.1], [0.2, 0.5, 0.9]]

# A corner cell of the unit cube, listed with integer corners.
CUBE_CORNER = [[0.0, 1.0, 0.0], [1.0, 1.0, 1.0], [0.0, 0.0, 0.0], [1.0, 1.0, 0.0]]


def random_cells(count, seed, flatness):
    """Corners of `count` cells drawn in the unit cube, each of at least 1/flatness of the volume
    of a regular tetrahedron of its longest edge."""
    rng = np.random.default_rng(seed)
    cells = []
    while len(cells) < count:
        c = rng.uniform(0.0, 1.0, (4, 3))
        longest = max(np.linalg.norm(c[i] - c[j]) for i in range(4) for j in range(i))
        if abs(np.linalg.det(c[1:] - c[0])) > longest ** 3 / np.sqrt(2) / flatness:
            cells.append(c.tolist())
    return cells


def spd_consts(seed):
    """c_ec and c_ecm with c_ec and c_ecm - c_ec symmetric positive definite."""
    rng = np.random.default_rng(seed)
    a, b = rng.standard_normal((9, 9)), rng.standard_normal((9, 9))
    ec = a @ a.T / 9 + np.eye(9)
    return ec, ec + b @ b.T / 9 + 0.5 * np.eye(9)

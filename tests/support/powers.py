"""Function and row counts of the elements of power p, written once for the tests and the bench.

A cell of power p has 6p^2 - 2p + 2 outer functions (on its vertices, edges and faces) and
(p - 2)(p - 3)(4p - 1)/6 interior ones; every function carries three rows (three displacement
components or three tensor rows)."""


def outer_functions(p):
    return 6 * p * p - 2 * p + 2


def inner_functions(p):
    return (p - 2) * (p - 3) * (4 * p - 1) // 6


def outer_rows(p):
    return 3 * outer_functions(p)  # 18p^2 - 6p + 6


def inner_rows(p):
    return 3 * inner_functions(p)  # (p - 2)(p - 3)(4p - 1)/2


def cell_rows(p):
    """(outer rows, interior rows) of a cell system."""
    return outer_rows(p), inner_rows(p)


def edge_h1_rows(p):
    return 3 * (p - 1)


def edge_ned_rows(p):
    return 3 * p


def face_h1_rows(p):
    return 3 * (p - 1) * (p - 2) // 2


def face_ned_rows(p):
    return 3 * p * (p - 2)


def coefficient(outer, inner, i, c):
    """Entry c (0, 1, 2) of the function of local index i in a cell's or an entity's values: rows
    3i .. 3i + 2 of the outer values for i >= 0, rows 3(-i) - 3 .. 3(-i) - 1 of the inner ones for
    i < 0."""
    return outer[3 * i + c] if i >= 0 else inner[-3 * i - 3 + c]

"""The sample points that the plot methods take on an edge, a face and a cell, in their order.

Edge parameters k / res, k = 1 .. res - 1; the face pattern: the three corners, the res - 1
points of each edge (0, 1), (0, 2), (1, 2), then the lattice points inside, (s, t) with
s + t < THRESHOLD, in collapsed coordinates (s, t / (1 - s))."""

THRESHOLD = 0.9999999999


def params(res):
    return [i / res for i in range(1, res)]


def face_pattern(res):
    """(points, s, collapsed t): the pattern's points and its inner points' coordinates."""
    ts = params(res)
    pts = [(0.0, 0.0), (0.0, 1.0), (1.0, 0.0)]
    pts += [(0.0, t) for t in ts] + [(t, 0.0) for t in ts] + [(t, 1.0 - t) for t in ts]
    inner = [(s, t) for s in ts for t in ts if s + t < THRESHOLD]
    return pts + inner, [s for s, _ in inner], [t / (1.0 - s) for s, t in inner]

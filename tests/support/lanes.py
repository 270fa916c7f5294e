"""Exact references of the lane rules: every fused multiply-add is computed in rational
arithmetic and rounded once (int / int true division rounds correctly), every other operation is
the float operation itself."""
from exact import fma


def lane_dot(x, y):
    s = len(x)
    lanes = [0.0] * 4
    for k in range(s & ~1):
        lanes[k % 4] = fma(x[k], y[k], lanes[k % 4])
    if s & 1:
        lanes[0] = lanes[0] + x[s - 1] * y[s - 1]
    return lanes[3] + (lanes[2] + (lanes[0] + lanes[1]))


def lane_update(y, a, x):
    """y + a x"""
    s = len(y)
    out = [fma(a, x[k], y[k]) for k in range(s & ~1)]
    if s & 1:
        out.append(y[s - 1] + a * x[s - 1])
    return out


def lane_madd(y, a, x):
    """y + a x element by element (a factor per element)"""
    s = len(y)
    out = [fma(a[k], x[k], y[k]) for k in range(s & ~1)]
    if s & 1:
        out.append(y[s - 1] + a[s - 1] * x[s - 1])
    return out


def lane_scale_add(y, a, x):
    """a y + x"""
    s = len(y)
    out = [fma(a, y[k], x[k]) for k in range(s & ~1)]
    if s & 1:
        out.append(a * y[s - 1] + x[s - 1])
    return out


def chunk_lens(length, workers):
    """The chunk cut of the vector kernels."""
    size = length // workers if length >= workers else workers
    out = []
    while length > 0:
        out.append(min(size, length))
        length -= out[-1]
    return out

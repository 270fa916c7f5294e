"""Exact floating-point helpers for bit-for-bit references."""
import struct
from fractions import Fraction


def fma(x, y, z):
    """x * y + z rounded once (finite operands)."""
    return float(Fraction(x) * Fraction(y) + Fraction(z))


def bits(x):
    """The 64 bits of a double, so that -0.0, +0.0 and NaN payloads compare exactly."""
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def same_bits(a, b):
    """True when two sequences of doubles are equal bit for bit."""
    a, b = list(a), list(b)
    return len(a) == len(b) and all(bits(x) == bits(y) for x, y in zip(a, b))

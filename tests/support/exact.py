"""Exact floating-point helpers for bit-for-bit references.

Two kinds of comparison: `bits`, `same_bits` and `bits_equal` compare all 64 bits, NaN payload and
sign included; `hex_bits` gives the hex text of each double, which tells -0.0 from +0.0 but reads
every NaN as "nan" (for results whose NaN payload the arithmetic leaves open)."""
import struct
from fractions import Fraction

import numpy as np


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


def bits_equal(a, b):
    """True when two arrays of doubles (of any shape) are equal in shape and bit for bit."""
    return np.array_equal(np.asarray(a, dtype=np.float64).view(np.uint64),
                          np.asarray(b, dtype=np.float64).view(np.uint64))


def hex_bits(x):
    """The hex text of a double, or of each double in a (nested) list of them: -0.0 and +0.0
    differ, every NaN reads "nan"."""
    return [hex_bits(v) for v in x] if isinstance(x, list) else float(x).hex()

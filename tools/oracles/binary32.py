"""Binary32 arithmetic for the oracles that model single-precision code bit for bit.

Every value is a Python float holding a binary32 value. A lone +, - or * is computed in double
precision and rounded once to binary32 (exact: double has more than 2 * 24 + 2 significand bits);
an exact rational is rounded to the nearest binary32, ties to even.
"""
import math
import struct
from fractions import Fraction

INF = math.inf
FLT_MAX = struct.unpack("<f", bytes.fromhex("ffff7f7f"))[0]


def f32(x):
    """Rounds a double to the nearest binary32 (ties to even)."""
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(INF, x)


def round_fraction(q):
    """Rounds an exact rational to the nearest binary32, ties to even."""
    if q == 0:
        return 0.0
    negative = q < 0
    a = -q if negative else q
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    elif Fraction(2) ** (e + 1) <= a:
        e += 1
    e = max(e, -126)  # subnormals share the smallest exponent
    scale = e - 23
    m = a / Fraction(2) ** scale
    n = m.numerator // m.denominator
    rest = m - n
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and n % 2 == 1):
        n += 1
    value = math.ldexp(n, scale) if n < (1 << 25) else INF
    if value > FLT_MAX:
        value = INF
    return -value if negative else value


def add(a, b):
    return f32(a + b)


def sub(a, b):
    return f32(a - b)


def mul(a, b):
    return f32(a * b)


def pmin(a, b):
    """std::min: the first operand unless the second compares smaller."""
    return b if b < a else a


def pmax(a, b):
    """std::max: the first operand unless it compares smaller than the second."""
    return b if a < b else a


def clamp(v, lo, hi):
    """std::clamp: NaN passes through."""
    if v < lo:
        return lo
    if hi < v:
        return hi
    return v


def fma(a, b, c):
    """std::fma on binary32: a * b + c exact, rounded once."""
    if not all(math.isfinite(v) for v in (a, b, c)):
        return f32(a * b + c)
    return round_fraction(Fraction(a) * Fraction(b) + Fraction(c))


def div(a, b):
    """a / b rounded once (finite, b not zero)."""
    if b == 0 or not (math.isfinite(a) and math.isfinite(b)):
        return f32(a / b) if b != 0 else math.copysign(INF, a) * math.copysign(1.0, b)
    return round_fraction(Fraction(a) / Fraction(b))

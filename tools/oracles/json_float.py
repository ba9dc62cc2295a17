"""Decimal number texts with the bits of the double Python's float() gives each (correctly
rounded, ties to even), for checking the reader's to_f64.

usage: json_float.py COUNT SEED > lines "<JSON number text> <16 hex digits of the double's bits>"

The texts follow the JSON number grammar and cover: shortest round-trip spellings of random
doubles, random digit strings of 1 to 40 digits with exponents across the whole range,
decimal midpoints between neighbouring doubles written exactly and nudged just below and above,
the subnormal range, the edges of overflow and underflow, and long runs of zeros.
"""
import math
import random
import struct
import sys
from decimal import Decimal, getcontext

getcontext().prec = 1200


def bits(x: float) -> str:
    return struct.pack(">d", x).hex()


def random_double() -> float:
    while True:
        x = struct.unpack(">d", rng.getrandbits(64).to_bytes(8, "big"))[0]
        if math.isfinite(x):
            return x


def spelled(mantissa: str, exponent: int, negative: bool) -> str:
    """digits `mantissa` (no leading zero unless it is "0") times 10**exponent, in varied forms."""
    sign = "-" if negative else ""
    form = rng.random()
    if form < 0.4:
        e = rng.choice(["e", "E"]) + (rng.choice(["", "+"]) if exponent >= 0 else "-") + str(
            abs(exponent))
        return sign + mantissa + e
    if form < 0.7 and len(mantissa) > 1:
        # d.ddd form with the exponent adjusted.
        adj = exponent + len(mantissa) - 1
        e = rng.choice(["e", "E"]) + ("-" if adj < 0 else rng.choice(["", "+"])) + str(abs(adj))
        return sign + mantissa[0] + "." + mantissa[1:] + e
    # Leading zeros after the point, then a positive exponent: 0.000...0ddde+N.
    zeros = rng.randint(0, 60)
    adj = exponent + len(mantissa) + zeros
    return sign + "0." + "0" * zeros + mantissa + "e" + ("-" if adj < 0 else "+") + str(abs(adj))


def midpoint_text() -> str:
    x = abs(random_double())
    if x == 0 or x == sys.float_info.max:
        x = 1.0
    y = math.nextafter(x, math.inf)
    mid = (Decimal(x) + Decimal(y)) / 2
    sign, digits, exponent = mid.as_tuple()
    mantissa = "".join(map(str, digits)).lstrip("0") or "0"
    nudge = rng.choice([-1, 0, 0, 1])
    if nudge:
        mantissa = str(int(mantissa) * 10 + (5 + 4 * nudge))  # one more digit: just below/above
        exponent -= 1
    return spelled(mantissa, exponent, rng.random() < 0.3)


def random_digits_text() -> str:
    n = rng.randint(1, 40)
    mantissa = str(rng.randint(1, 9)) + "".join(rng.choice("0123456789") for _ in range(n - 1))
    exponent = rng.randint(-360, 330) - n
    return spelled(mantissa, exponent, rng.random() < 0.5)


def shortest_text() -> str:
    x = random_double()
    text = repr(x).replace("inf", "")
    if "e" not in text and rng.random() < 0.5:
        return text
    d = Decimal(text)
    sign, digits, exponent = d.as_tuple()
    mantissa = "".join(map(str, digits)).lstrip("0") or "0"
    return spelled(mantissa, exponent, bool(sign))


def subnormal_text() -> str:
    x = rng.randint(1, 2 ** 52 - 1) * 5e-324
    text = repr(x)
    d = Decimal(text)
    sign, digits, exponent = d.as_tuple()
    mantissa = "".join(map(str, digits)).lstrip("0") or "0"
    return spelled(mantissa, exponent, rng.random() < 0.5)


EDGES = ["0", "-0", "0.0", "-0.0", "0e0", "0E+400", "-0e-400", "1e400", "-1e400", "1e-400",
         "-1e-400", "5e-324", "-5e-324", "4.9406564584124654e-324", "2.4703282292062328e-324",
         "2.4703282292062327e-324", "2.225073858507201e-308", "2.2250738585072014e-308",
         "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
         "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497791.9999",
         "0.000000000000000000000000000000000000000000000000000000000001e+10",
         "0." + "0" * 400 + "1e+80", "0." + "0" * 400 + "1e+420", "1" + "0" * 400 + "e-90",
         "1" + "0" * 400 + "e-800", "9007199254740993", "9007199254740993.0000000000000000001",
         "1e99999999999999999999", "-1e-99999999999999999999", "0.1", "0.2", "0.3",
         "123456789012345678901234567890", "1E+2", "1.50", "-1.5e-3"]


def main() -> int:
    global rng
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    makers = [shortest_text, random_digits_text, midpoint_text, midpoint_text, subnormal_text]
    lines = [f"{t} {bits(float(t))}" for t in EDGES]
    while len(lines) < count:
        text = rng.choice(makers)()
        lines.append(f"{text} {bits(float(text))}")
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

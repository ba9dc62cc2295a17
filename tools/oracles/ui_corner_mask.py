"""Reference coverage of a rounded corner mask, from the 16-sample rule.

Arguments: radius n, border k. Prints "row<i> a0 a1 ..." with the coverage byte of each pixel of
the n x n top-left tile: 16 samples at (j + a, i + c), a and c in {1/8, 3/8, 5/8, 7/8}; a sample
counts when its squared distance d2 to (n, n) is at most n^2 and, for k > 0, at least (n - k)^2;
the byte is (count * 255 + 8) >> 4. Fractions keep every distance exact.
"""
import sys
from fractions import Fraction

SAMPLES = [Fraction(1, 8), Fraction(3, 8), Fraction(5, 8), Fraction(7, 8)]


def coverage(n, k, i, j):
    count = 0
    for a in SAMPLES:
        for c in SAMPLES:
            d2 = (j + a - n) ** 2 + (i + c - n) ** 2
            if d2 <= n * n and (k == 0 or d2 >= (n - k) ** 2):
                count += 1
    return (count * 255 + 8) >> 4


def main():
    n, k = int(sys.argv[1]), int(sys.argv[2])
    for i in range(n):
        print(f"row{i} " + ",".join(str(coverage(n, k, i, j)) for j in range(n)))


if __name__ == "__main__":
    main()

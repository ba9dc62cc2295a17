"""32-bit FNV-1a over whole 32-bit words.

Reads one case per line on standard input: words in hexadecimal separated by spaces. Prints one
line per case: the hash in hexadecimal (eight digits).
"""
import sys

OFFSET = 2166136261
PRIME = 16777619


def fnv1a_words(words):
    h = OFFSET
    for w in words:
        h = ((h ^ w) * PRIME) & 0xFFFFFFFF
    return h


def main():
    for line in sys.stdin:
        words = [int(t, 16) for t in line.split()]
        if not words:
            continue
        print(f"{fnv1a_words(words):08x}")


if __name__ == "__main__":
    main()

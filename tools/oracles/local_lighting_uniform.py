"""Reads a clustered local-lighting uniform (15,392 bytes, hexadecimal on standard input) with
Python's struct module at the uniform's documented offsets, sharing nothing with the C++ layout.

Prints "key value" lines: the header (origin_x, origin_z, inverse_cell, cell, selected,
dimension, per_cluster, candidates), "light<i> <field>" for each selected light, and
"cluster<index> count" and "cluster<index> list" (indices joined by commas) for every cluster with
a non-zero count; "tail_zero 1" when every count slot's last 12 bytes and every list entry past
the count are zero.
"""
import struct
import sys

SIZE = 15392


def main():
    data = bytes.fromhex(sys.stdin.read().strip())
    if len(data) != SIZE:
        print(f"size {len(data)}")
        return 1
    ox, oz, inv, cell, selected, dimension, per_cluster, candidates = struct.unpack_from(
        "<4f4I", data, 0)
    for key, value in (("origin_x", ox), ("origin_z", oz), ("inverse_cell", inv), ("cell", cell),
                       ("selected", selected), ("dimension", dimension),
                       ("per_cluster", per_cluster), ("candidates", candidates)):
        print(f"{key} {value!r}")
    for i in range(selected):
        values = struct.unpack_from("<12f", data, 32 + 48 * i)
        names = ("x", "y", "z", "range", "r", "g", "b", "intensity", "dx", "dy", "dz", "cone")
        for name, value in zip(names, values):
            print(f"light{i} {name} {value!r}")
    tail_zero = True
    for index in range(256):
        count = struct.unpack_from("<I", data, 3104 + 16 * index)[0]
        if data[3104 + 16 * index + 4:3104 + 16 * index + 16] != bytes(12):
            tail_zero = False
        entries = struct.unpack_from("<8I", data, 7200 + 32 * index)
        if any(entries[count:]):
            tail_zero = False
        if count:
            print(f"cluster{index} count {count}")
            print(f"cluster{index} list " + ",".join(str(e) for e in entries[:count]))
    print(f"tail_zero {1 if tail_zero else 0}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

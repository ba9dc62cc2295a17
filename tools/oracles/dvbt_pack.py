"""Reference packer of "DVBT0001" baked terrain residency bytes, for the drav_presentation tests.

usage: dvbt_pack.py < FIELDS

Input lines are "name value..." with the fields digest, origin_x, origin_z, spacing, columns,
rows, min, max, mode, texel, width, height (one value each) and the arrays heights, nx, ny, nz,
indices (decimal values), material and texture (hex, may be absent). Output: "bytes <hex>" and
"sha256 <hex>" of the packed bytes.
"""
import hashlib
import struct
import sys


def main() -> int:
    f = {}
    for line in sys.stdin.read().splitlines():
        parts = line.split()
        if parts:
            f[parts[0]] = parts[1:]
    one = lambda k: int(f[k][0])
    arr = lambda k: [int(v) for v in f.get(k, [])]
    out = b"DVBT0001"
    out += f["digest"][0].encode("utf-8")
    out += struct.pack("<qqqIIiiIQII", one("origin_x"), one("origin_z"), one("spacing"),
                       one("columns"), one("rows"), one("min"), one("max"), one("mode"),
                       one("texel"), one("width"), one("height"))
    assert len(out) == 132
    n = len(arr("heights"))
    out += struct.pack(f"<{n}i", *arr("heights"))
    for k in ("nx", "ny", "nz"):
        out += struct.pack(f"<{n}h", *arr(k))
    idx = arr("indices")
    out += struct.pack(f"<{len(idx)}I", *idx)
    if one("mode") >= 1:
        out += bytes.fromhex("".join(f.get("material", [])))
    if one("mode") == 2:
        out += bytes.fromhex("".join(f.get("texture", [])))
    sys.stdout.write(f"bytes {out.hex()}\nsha256 {hashlib.sha256(out).hexdigest()}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Reference packer of "DVMT0001" compiled model files, for the drav_presentation tests.

usage: dvmt_pack.py < LAYOUT

Input lines:
  model HEX                              the embedded model bytes
  layer SLOT FORMAT WIDTH HEIGHT [FILL]  a layer with its full mip chain, every byte FILL (hex)
  raw HEX                                bytes appended as they are (for malformed files)
Output: "bytes <hex>" of the file, and for each layer "layerN_mips <count>" and
"layerN_bytes <payload size>".
"""
import struct
import sys


def chain(width, height, fmt):
    texel = 8 if fmt == 4 else 4
    levels = max(width, height).bit_length()
    total = 0
    w, h = width, height
    for _ in range(levels):
        total += w * h * texel
        w, h = max(w // 2, 1), max(h // 2, 1)
    return levels, total


def main() -> int:
    model = b""
    layers = []
    raw = b""
    info = []
    for line in sys.stdin.read().splitlines():
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "model":
            model = bytes.fromhex(parts[1])
        elif parts[0] == "raw":
            raw += bytes.fromhex(parts[1])
        elif parts[0] == "layer":
            slot, fmt, width, height = (int(v) for v in parts[1:5])
            fill = int(parts[5], 16) if len(parts) > 5 else 0
            mips, size = chain(width, height, fmt)
            info.append(f"layer{len(layers)}_mips {mips}\nlayer{len(layers)}_bytes {size}\n")
            layers.append(struct.pack("<6I", slot, fmt, width, height, mips, size)
                          + bytes([fill]) * size)
    out = b"DVMT0001" + struct.pack("<II", len(model), len(layers)) + model
    out += b"".join(layers) + raw
    sys.stdout.write(f"bytes {out.hex()}\n" + "".join(info))
    return 0


if __name__ == "__main__":
    sys.exit(main())

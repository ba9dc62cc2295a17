"""Reads the scene's uniform blocks with Python's struct module at their documented offsets,
sharing nothing with the C++ layouts. The first argument names the block ("lighting" 448 bytes,
"emitter-transform" 336, "emitter-params" 864); the bytes come as hexadecimal on standard input.

Prints "key value" lines with every float in repr() form.
"""
import struct
import sys

SIZES = {"lighting": 448, "emitter-transform": 336, "emitter-params": 864}


def floats(name, data, offset, count):
    for i, value in enumerate(struct.unpack_from(f"<{count}f", data, offset)):
        print(f"{name}{i} {value!r}")


def lighting(data):
    for slot in range(5):
        base = 64 * slot
        px, py, pz, rng, r, g, b, w, dx, dy, dz, cone = struct.unpack_from("<12f", data, base)
        kind, intensity, priority, identity = struct.unpack_from("<IfII", data, base + 48)
        for key, value in (("position", (px, py, pz)), ("color", (r, g, b, w)),
                           ("direction", (dx, dy, dz))):
            print(f"slot{slot}.{key} " + ",".join(repr(v) for v in value))
        print(f"slot{slot}.range {rng!r}")
        print(f"slot{slot}.cone {cone!r}")
        print(f"slot{slot}.kind {kind}")
        print(f"slot{slot}.intensity {intensity!r}")
        print(f"slot{slot}.priority {priority}")
        print(f"slot{slot}.identity {identity}")
    floats("ambient", data, 320, 4)
    floats("eye", data, 336, 4)
    print(f"count {struct.unpack_from('<I', data, 352)[0]}")
    print(f"opacity {struct.unpack_from('<f', data, 356)[0]!r}")
    print(f"gap_zero {int(data[360:368] == bytes(8))}")
    floats("shadow", data, 368, 16)
    minimum, slope, post, enabled = struct.unpack_from("<4f", data, 432)
    print(f"minimum_bias {minimum!r}")
    print(f"slope_bias {slope!r}")
    print(f"post_value {post!r}")
    print(f"shadows {enabled!r}")


def emitter_transform(data):
    floats("model", data, 0, 16)
    floats("view", data, 64, 16)
    floats("projection", data, 128, 16)
    floats("eye", data, 192, 4)
    print(f"tail_zero {int(data[208:336] == bytes(128))}")


def emitter_params(data):
    floats("acceleration", data, 0, 4)
    floats("velocity_min", data, 16, 4)
    floats("velocity_max", data, 32, 4)
    floats("spawn_min", data, 48, 4)
    floats("spawn_max", data, 64, 4)
    rate, life, mask, frames = struct.unpack_from("<2f2I", data, 80)
    print(f"spawn_rate {rate!r}")
    print(f"lifetime {life!r}")
    print(f"control_mask {mask}")
    print(f"frames {frames}")
    for slot in range(16):
        origin = struct.unpack_from("<4f", data, 96 + 16 * slot)
        axis = struct.unpack_from("<4f", data, 352 + 16 * slot)
        control = struct.unpack_from("<4I", data, 608 + 16 * slot)
        print(f"origin{slot} " + ",".join(repr(v) for v in origin))
        print(f"axis{slot} " + ",".join(repr(v) for v in axis))
        print(f"control{slot} " + ",".join(str(v) for v in control))


def main():
    kind = sys.argv[1]
    data = bytes.fromhex(sys.stdin.read().strip())
    if len(data) != SIZES[kind]:
        print(f"size {len(data)}")
        return 1
    {"lighting": lighting, "emitter-transform": emitter_transform,
     "emitter-params": emitter_params}[kind](data)
    return 0


if __name__ == "__main__":
    sys.exit(main())

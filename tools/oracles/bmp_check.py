"""Reads a BMP written by the host's frame publication and checks it independently of the host's
code: every header field with struct, every pixel, and the picture as PIL decodes it.

    bmp_check.py FILE WIDTH HEIGHT --bgra B,G,R,A     every pixel must hold these bytes
    bmp_check.py FILE WIDTH HEIGHT --bgra B,G,R,A --region X,Y,W,H
                                                      every pixel of the rectangle must
    bmp_check.py FILE WIDTH HEIGHT --differs B,G,R,A --at X,Y
                                                      the pixel must hold other bytes
    bmp_check.py FILE WIDTH HEIGHT --dump             prints the pixels, top row first

Prints "ok" (or the dump) and exits 0; prints each fault and exits 1.
"""
import struct
import sys

from PIL import Image


def main():
    path, width, height, mode = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    data = open(path, "rb").read()
    faults = []
    pixel_bytes = width * height * 4
    if len(data) != 54 + pixel_bytes:
        faults.append(f"file is {len(data)} bytes, expected {54 + pixel_bytes}")
    (magic, file_size, reserved, offset, info_size, w, h, planes, bits, compression, image_size,
     x_ppm, y_ppm, colours, important) = struct.unpack_from("<2sIIIIiiHHIIiiII", data, 0)
    expected = {
        "magic": (magic, b"BM"), "file size": (file_size, 54 + pixel_bytes),
        "reserved": (reserved, 0), "pixel offset": (offset, 54), "info size": (info_size, 40),
        "width": (w, width), "height": (h, -height), "planes": (planes, 1), "bits": (bits, 32),
        "compression": (compression, 0), "image size": (image_size, pixel_bytes),
        "x pixels per metre": (x_ppm, 2835), "y pixels per metre": (y_ppm, 2835),
        "colours used": (colours, 0), "important colours": (important, 0),
    }
    for name, (actual, wanted) in expected.items():
        if actual != wanted:
            faults.append(f"{name} is {actual!r}, expected {wanted!r}")
    pixels = [struct.unpack_from("<4B", data, 54 + 4 * i) for i in range(width * height)]
    picture = Image.open(path)
    picture.load()
    if picture.size != (width, height):
        faults.append(f"PIL reads {picture.size}")
    rgb = picture.convert("RGB")
    if mode == "--dump":
        if faults:
            print("\n".join(faults))
            return 1
        for y in range(height):
            row = []
            for x in range(width):
                b, g, r, a = pixels[y * width + x]
                row.append(f"{b},{g},{r},{a}/{','.join(map(str, rgb.getpixel((x, y))))}")
            print(" ".join(row))
        return 0
    if mode == "--differs":
        other = tuple(int(v) for v in sys.argv[5].split(","))
        if sys.argv[6:7] != ["--at"]:
            print("--differs needs --at X,Y")
            return 2
        x, y = (int(v) for v in sys.argv[7].split(","))
        if pixels[y * width + x] == other:
            faults.append(f"pixel ({x}, {y}) holds {other}")
        if rgb.getpixel((x, y)) == (other[2], other[1], other[0]):
            faults.append(f"PIL reads {other[2], other[1], other[0]} at ({x}, {y})")
        if faults:
            print("\n".join(faults))
            return 1
        print("ok")
        return 0
    if mode != "--bgra":
        print(f"unknown mode {mode}")
        return 2
    want = tuple(int(v) for v in sys.argv[5].split(","))
    rx, ry, rw, rh = 0, 0, width, height
    if sys.argv[6:7] == ["--region"]:
        rx, ry, rw, rh = (int(v) for v in sys.argv[7].split(","))
    inside = [pixels[y * width + x] for y in range(ry, ry + rh) for x in range(rx, rx + rw)]
    wrong = sum(1 for p in inside if p != want)
    if wrong:
        faults.append(f"{wrong} pixels differ from {want}, first {next(p for p in inside if p != want)}")
    want_rgb = (want[2], want[1], want[0])
    colours_seen = rgb.crop((rx, ry, rx + rw, ry + rh)).getcolors(maxcolors=4)
    if colours_seen is None or [c for _, c in colours_seen] != [want_rgb]:
        faults.append(f"PIL reads colours {colours_seen}, expected only {want_rgb}")
    if faults:
        print("\n".join(faults))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

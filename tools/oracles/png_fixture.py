#!/usr/bin/env python3
"""PNG fixtures for the texture tests, written by PIL (an encoder independent of stb_image).

  png_fixture.py OUT MODE WIDTH HEIGHT   writes a pattern image; prints "rgba <hex>" with the
                                         pixels as PIL converts them to RGBA (small images only)
  png_fixture.py show RAW WIDTH HEIGHT OUT  turns raw RGBA8 bytes into a PNG for a person to view
"""
import sys

from PIL import Image


def pattern(mode, width, height):
    image = Image.new(mode, (width, height))
    pixels = image.load()
    for y in range(height):
        for x in range(width):
            grey = (x * 37 + y * 91 + 11) % 256
            if mode == "L":
                pixels[x, y] = grey
            else:
                pixels[x, y] = (grey, (x * 13) % 256, (y * 29) % 256, 255 - grey // 2)
    return image


def main():
    if sys.argv[1] == "show":
        raw, width, height, out = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
        with open(raw, "rb") as f:
            Image.frombytes("RGBA", (width, height), f.read()).save(out)
        return
    out, mode, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    image = pattern(mode, width, height)
    image.save(out, format="PNG")
    if width * height <= 4096:
        print("rgba " + image.convert("RGBA").tobytes().hex())


if __name__ == "__main__":
    main()

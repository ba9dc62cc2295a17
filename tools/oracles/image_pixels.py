"""Decodes an image file with PIL into RGBA8, as the budgeted decoder must.

Usage: image_pixels.py FILE
Prints "size W H" and "pixels <hex>". 16-bit samples keep their high byte; grey and palette
images are expanded to RGBA with alpha 255 unless the image has its own alpha.
"""
import sys

from PIL import Image


def main():
    image = Image.open(sys.argv[1])
    image.load()
    if image.mode in ("I;16", "I;16B", "I"):
        values = [(v >> 8) & 0xFF for v in image.getdata()]
        pixels = bytes(b for v in values for b in (v, v, v, 255))
    else:
        pixels = image.convert("RGBA").tobytes()
    print(f"size {image.width} {image.height}")
    print("pixels " + pixels.hex())
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Writes PNG fixtures for the UI renderer's image tests.

Arguments: output path, width, height, pattern. "quadrants" paints the top-left red, top-right
green, bottom-left blue and bottom-right white, each opaque; "solid" paints every pixel
(10, 20, 30, 255).
"""
import sys

from PIL import Image

QUADRANTS = [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 255, 255)]


def main():
    path, width, height, pattern = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    image = Image.new("RGBA", (width, height))
    for y in range(height):
        for x in range(width):
            if pattern == "quadrants":
                index = (1 if x >= width // 2 else 0) + (2 if y >= height // 2 else 0)
                image.putpixel((x, y), QUADRANTS[index])
            else:
                image.putpixel((x, y), (10, 20, 30, 255))
    image.save(path, "PNG")


if __name__ == "__main__":
    main()

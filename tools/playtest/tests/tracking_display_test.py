"""Self-test of the tracking HUD judge over made-up 960 x 540 frames: a minimap disc with its
colours and teal, and a vitals card whose shield fill is teal, or white in its hit flash, and
whose armour fill is green. A card without a shield fill fails, even with white letters on it, as
do a missing armour fill and a flat disc. Prints each fault and exits 1, or prints "ok"."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import tracking_display as tracking  # noqa: E402

FAULTS = []
SIZE = (960, 540)
TEAL = (73, 231, 192)
GREEN = (92, 232, 143)
WHITE = (236, 240, 242)


def expect(condition, text):
    if not condition:
        FAULTS.append(text)


def fill(image, rect, colour):
    x0, y0, x1, y1 = rect
    for y in range(y0, y1):
        for x in range(x0, x1):
            image.putpixel((x, y), colour)


def frame(shield, armour=True, disc=True, letters=False):
    """A dark frame with the disc (many colours and a teal ring) and the vitals' meter rows:
    `shield` None, "teal" or "flash" (a 68-pixel white fill)."""
    from PIL import Image
    image = Image.new("RGB", SIZE, (20, 30, 40))
    width, height = SIZE
    x0, y0, x1, y1 = tracking.to_frame(tracking.DISC, width, height)
    if disc:
        for index in range(40):
            fill(image, (x0 + 4 * index, y0 + 40, x0 + 4 * index + 4, y0 + 60),
                 (30 + 5 * index, 60, 90))
        fill(image, (x0 + 20, y0 + 100, x0 + 60, y0 + 104), TEAL)
    vx0, vy0, _, _ = tracking.to_frame(tracking.VITALS, width, height)
    if letters:
        # "SHIELD" in white: short strokes, none as long as a fill.
        for letter in range(6):
            fill(image, (vx0 + 12 * letter, vy0, vx0 + 12 * letter + 8, vy0 + 2), WHITE)
    if shield == "teal":
        fill(image, (vx0, vy0 + 5, vx0 + 68, vy0 + 12), TEAL)
    elif shield == "flash":
        fill(image, (vx0, vy0 + 5, vx0 + 68, vy0 + 12), WHITE)
    if armour:
        fill(image, (vx0, vy0 + 28, vx0 + 296, vy0 + 35), GREEN)
    return image


def main():
    for name, image, wanted in (
            ("teal shield, green armour", frame("teal"), True),
            ("shield in its hit flash", frame("flash"), True),
            ("shield in its hit flash under its white label", frame("flash", letters=True), True),
            ("no shield fill", frame(None), False),
            ("no shield fill, white letters only", frame(None, letters=True), False),
            ("no armour fill", frame("teal", armour=False), False),
            ("a flat disc", frame("teal", disc=False), False)):
        passed, details = tracking.check(image, tracking.VITALS)
        expect(passed == wanted, f"{name}: passed={passed}, wanted {wanted} ({details})")
    for fault in FAULTS:
        print(fault)
    if FAULTS:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

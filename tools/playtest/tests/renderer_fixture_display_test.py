"""Self-tests of the renderer fixtures' near-black judge on made-up frames: which pixels count as
near-black, and that a view whose middle kept the clear colour fails while lit ground around a grey
deck passes. Prints each fault and exits 1, or "ok"."""
import os
import sys
import tempfile

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import renderer_fixture_display as display  # noqa: E402

FAULTS = []
GROUND = (78, 110, 25)
DECK = (150, 170, 165)


def expect(condition, text):
    if not condition:
        FAULTS.append(text)


def saved(image, folder, name):
    path = os.path.join(folder, name)
    image.save(path)
    return path


with tempfile.TemporaryDirectory(prefix="drav-renderer-fixture-display-test-") as folder:
    # Pixel by pixel on a 10 x 10 frame of ground: (pixel, counts as near-black).
    cases = [((0, 0, 0), True), ((8, 8, 8), True), ((0, 8, 3), True), ((9, 0, 0), False),
             ((0, 9, 0), False), ((0, 0, 9), False), ((255, 255, 255), False)]
    for colour, dark in cases:
        image = Image.new("RGB", (10, 10), GROUND)
        image.putpixel((3, 4), colour)
        image.putpixel((9, 9), colour)
        fraction = display.near_black_fraction(saved(image, folder, "pixel.png"))
        expect(fraction == (0.02 if dark else 0.0), f"pixel {colour}: {fraction}")

    # A 640 x 360 view of a deck on lit ground, and the same view whose middle kept the clear
    # colour in a disc of radius 270 around the centre (the sky cut away by the far plane).
    lit = Image.new("RGB", (640, 360), GROUND)
    ImageDraw.Draw(lit).polygon([(230, 185), (318, 152), (410, 185), (325, 238)], fill=DECK)
    lit_fraction = display.near_black_fraction(saved(lit, folder, "lit.png"))
    expect(lit_fraction == 0.0, f"lit ground: {lit_fraction}")
    expect(lit_fraction <= display.MAX_NEAR_BLACK, "lit ground passes")

    disc = lit.copy()
    ImageDraw.Draw(disc).ellipse([50, -90, 590, 450], fill=(0, 0, 0))
    ImageDraw.Draw(disc).polygon([(230, 185), (318, 152), (410, 185), (325, 238)], fill=DECK)
    disc_fraction = display.near_black_fraction(saved(disc, folder, "disc.png"))
    expect(0.6 < disc_fraction < 0.8, f"black disc: {disc_fraction}")
    expect(disc_fraction > display.MAX_NEAR_BLACK, "a black disc fails")

    # A sliver of shadow under the deck, 2 x 640 pixels (0.56%), is within the allowance.
    sliver = lit.copy()
    ImageDraw.Draw(sliver).rectangle([0, 240, 639, 241], fill=(2, 3, 1))
    sliver_fraction = display.near_black_fraction(saved(sliver, folder, "sliver.png"))
    expect(abs(sliver_fraction - 1280 / 230400) < 1e-12, f"sliver: {sliver_fraction}")
    expect(sliver_fraction <= display.MAX_NEAR_BLACK, "a sliver of shadow passes")

expect("deck-groove" in display.LIT_GROUND, "the deck groove's views are judged for ground")

for fault in FAULTS:
    print("FAULT:", fault)
print("ok" if not FAULTS else f"{len(FAULTS)} faults")
sys.exit(1 if FAULTS else 0)

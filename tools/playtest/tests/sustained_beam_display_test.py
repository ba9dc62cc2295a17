"""Self-tests of the sustained beam display check on drawn pictures: a bright line along the
projected beam passes, a picture without it, one with the line 24 px aside or one bright all over
does not, a beam wholly off the picture has no value, and the projection line's numbers are read
in every form the game writes them. Prints each fault and exits 1, or "ok"."""
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import sustained_beam_display as check  # noqa: E402

from PIL import Image, ImageDraw  # noqa: E402

FAULTS = []


def expect(condition, text):
    if not condition:
        FAULTS.append(text)


SOURCE = (455.5858, 195.24449)
CONTACT = (-41.04622, 139.40607)  # the beam leaves the picture on the left, as in the side view


def picture(folder, name, lines=(), background=(20, 24, 30)):
    """A 640 x 360 picture with white lines of 3 px, each given by its two ends."""
    image = Image.new("RGB", (640, 360), background)
    draw = ImageDraw.Draw(image)
    for start, end in lines:
        draw.line([start, end], fill=(235, 245, 255), width=3)
    path = os.path.join(folder, name + ".bmp")
    image.save(path)
    return path


def aside(point, offset):
    """The point moved `offset` px along the beam's normal, as the check moves its samples."""
    import math
    (x0, y0), (x1, y1) = SOURCE, CONTACT
    length = math.hypot(x1 - x0, y1 - y0)
    return (point[0] - (y1 - y0) / length * offset, point[1] + (x1 - x0) / length * offset)


with tempfile.TemporaryDirectory(prefix="drav-beam-check-") as folder:
    cases = [
        # name, lines drawn, passes
        ("beam", [(SOURCE, CONTACT)], True),
        ("nothing", [], False),
        ("beam beside", [(aside(SOURCE, 24.0), aside(CONTACT, 24.0))], False),
        ("beam on the other side", [(aside(SOURCE, -24.0), aside(CONTACT, -24.0))], False),
        # The beam and a bright parallel stripe beside it: no contrast against the brighter side.
        ("beam and a stripe", [(SOURCE, CONTACT), (aside(SOURCE, 24.0), aside(CONTACT, 24.0))],
         False),
    ]
    for name, lines, passes in cases:
        contrast, on, beside = check.beam_contrast(picture(folder, name, lines), SOURCE, CONTACT)
        expect(contrast is not None, f"{name}: no contrast")
        if contrast is not None:
            expect((contrast >= check.MIN_CONTRAST) == passes,
                   f"{name}: contrast {contrast:.2f} (on {on:.2f}, beside {beside:.2f})")
    bright = picture(folder, "bright", [(SOURCE, CONTACT)], background=(240, 240, 240))
    contrast, _, _ = check.beam_contrast(bright, SOURCE, CONTACT)
    expect(contrast is not None and contrast < check.MIN_CONTRAST,
           f"a bright picture: contrast {contrast}")
    # Wholly off the picture: no value rather than a pass or a failure by chance.
    contrast, on, _ = check.beam_contrast(picture(folder, "off", []), (-300.0, -50.0),
                                          (-100.0, -20.0))
    expect(contrast is None and on is None, f"off the picture: {contrast}, {on}")

head = "[sustained-beam-visual] phase=projection profile=contact view=side "
for text, values in [
    ("source=455.5858,195.24449 contact=-41.04622,139.40607 shipCentre=552.28876,242.48659",
     [455.5858, 195.24449, -41.04622, 139.40607]),
    ("source=320,180 contact=1e-05,-2.5e+03 shipCentre=0,0", [320.0, 180.0, 1e-05, -2500.0]),
]:
    match = check.PROJECTION.match(head + text)
    expect(match is not None, f"not read: {text}")
    if match:
        expect([float(v) for v in match.groups()] == values, f"{text}: {match.groups()}")
expect(check.PROJECTION.match(head.replace("projection", "passed") + "source=1,2 contact=3,4 "
                              "shipCentre=5,6") is None, "a line of another phase read")

for fault in FAULTS:
    print(fault)
print("ok" if not FAULTS else f"{len(FAULTS)} faults")
sys.exit(1 if FAULTS else 0)

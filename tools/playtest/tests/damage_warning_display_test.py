"""Self-test of the damage-warning picture comparison over small made-up captures: a change
confined to the central third passes, one spread over the whole frame or one outside the centre
fails, as do identical pictures; a channel must move by more than 24 levels to count, and the
central third is the middle third across and down. Prints each fault and exits 1, or prints
"ok"."""
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import damage_warning_display as display  # noqa: E402

FAULTS = []
WIDTH, HEIGHT = 30, 12


def expect(condition, text):
    if not condition:
        FAULTS.append(text)


def picture(scratch, name, changed, amount=(60, 0, 0)):
    """A grey WIDTH x HEIGHT picture whose pixels at `changed` are shifted by `amount`."""
    from PIL import Image
    image = Image.new("RGB", (WIDTH, HEIGHT), (40, 50, 60))
    for x, y in changed:
        image.putpixel((x, y), tuple(c + a for c, a in zip((40, 50, 60), amount)))
    path = os.path.join(scratch, name + ".bmp")
    image.save(path)
    return path


def compare(scratch, name, changed, amount=(60, 0, 0)):
    healthy = picture(scratch, name + "-healthy", [])
    critical = picture(scratch, name + "-critical", changed, amount)
    size, flags = display.differing(healthy, critical)
    return display.shares(size, flags)


def main():
    # The central third of a 30 x 12 frame is x 10..19, y 4..7: 40 of 360 pixels.
    expect(display.central_box((WIDTH, HEIGHT)) == (10, 4, 20, 8),
           f"the central third is {display.central_box((WIDTH, HEIGHT))}")
    centre = [(x, y) for x in range(10, 20) for y in range(4, 8)]
    corner = [(x, y) for x in range(0, 5) for y in range(0, 4)]
    with tempfile.TemporaryDirectory(prefix="drav-damage-warning-display-test-") as scratch:
        rows = [
            # name, changed pixels, channel shift, centre share, rest share, passes
            ("the whole centre", centre, (60, 0, 0), 1.0, 0.0, True),
            ("half the centre", centre[:20], (0, 0, 25), 0.5, 0.0, True),
            ("a shift of 24 levels", centre, (0, 24, 0), 0.0, 0.0, False),
            ("nothing", [], (60, 0, 0), 0.0, 0.0, False),
            ("the corner only", corner, (60, 0, 0), 0.0, 20 / 320, False),
            # 10 of 40 in the centre (0.25), 20 of 320 outside (0.0625): exactly four times.
            ("four times the rest", centre[:10] + corner, (60, 60, 60), 0.25, 20 / 320, True),
            # 9 of 40 (0.225) against 0.0625: 3.6 times.
            ("under four times the rest", centre[:9] + corner, (60, 60, 60), 0.225, 20 / 320,
             False),
            ("the whole frame", [(x, y) for x in range(WIDTH) for y in range(HEIGHT)],
             (30, 30, 30), 1.0, 1.0, False),
        ]
        for name, changed, amount, want_centre, want_rest, passes in rows:
            got_centre, got_rest = compare(scratch, name.replace(" ", "-"), changed, amount)
            expect(abs(got_centre - want_centre) < 1e-12 and abs(got_rest - want_rest) < 1e-12,
                   f"{name}: shares {got_centre}, {got_rest}, wanted {want_centre}, {want_rest}")
            expect(display.judge(got_centre, got_rest) == passes,
                   f"{name}: judged {not passes}, wanted {passes}")
        # Captures of different sizes are refused rather than compared.
        from PIL import Image
        small = os.path.join(scratch, "small.bmp")
        Image.new("RGB", (WIDTH - 1, HEIGHT)).save(small)
        try:
            display.differing(picture(scratch, "full", []), small)
            expect(False, "captures of different sizes are compared")
        except ValueError:
            pass
    # The capture line names the socket and the anchor that fix the camera.
    line = ("[damage-warning-visual] capture profile=critical socket=7 health=875 "
            "maximumHealth=2500 tick=412 activeFields=1 fragmentFields=0 lightCount=2 "
            "lightId=11529215046068469777 lightIntensity=3.500000 "
            "lightColor=1.000000,0.420000,0.100000 anchor=412.5,37.25,-1280.125 frame=72")
    match = display.CAPTURE.match(line)
    expect(match is not None and match.group(1, 2, 3, 4) ==
           ("critical", "7", "412.5,37.25,-1280.125", "72"), f"the capture line reads {match}")
    for fault in FAULTS:
        print(fault)
    if FAULTS:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

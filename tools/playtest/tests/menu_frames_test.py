"""Self-test of the menu frame judges over small made-up frames (960 x 540, where a design unit is
0.46875 pixels), each drawn right and with the fault it catches: the empty LAN list's notice
centred against one drawn from the panel's left; the Direct Connect field ending on a flat
cursor stroke against one ending on a tall glyph; the system menu badge's text reaching over its
last word against text cut after its first words, and the badge seamless against one crossed by a
line darker than its fill; the archive's focus tag whole against one crossed by a line, one cut
short and one whose text reaches its end; the archive's state pill seamless against one crossed
by a line; the cockpit's narrower heading
(WEAPONS) on the right against it on the left, and with a light in the scene beside it. Glyphs are blocks. Prints each fault and exits 1,
or prints "ok"."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import cockpit_display  # noqa: E402
import display_capture as display  # noqa: E402
import menu_frames  # noqa: E402
import title_menu_display as title  # noqa: E402

FAULTS = []
SIZE = (960, 540)
SCALE = 540 / 1152
CARD = (14, 21, 30)
TEAL = (0x49, 0xE7, 0xC0)
INK = (3, 20, 18)
BRIGHT = (0xEB, 0xF6, 0xFA)
GREEN = (0x5C, 0xE8, 0x8F)
AMBER = (0xFF, 0xBE, 0x4C)


def expect(condition, text):
    if not condition:
        FAULTS.append(text)


def frame(colour=CARD):
    from PIL import Image
    return Image.new("RGB", SIZE, colour)


def box(image, rect, colour):
    """Fills a design-canvas rectangle."""
    x0, y0, x1, y1 = title.to_frame(rect, *image.size)
    for y in range(y0, y1):
        for x in range(x0, x1):
            image.putpixel((x, y), colour)


def line_of(image, x, y, count, colour, width=10, gap=4, height=18):
    """`count` block glyphs from x (design units); the x where the line ends."""
    for i in range(count):
        box(image, (x + i * (width + gap), y, width, height), colour)
    return x + count * (width + gap) - gap


def judged(judge, image):
    passed, details = judge(image)
    return passed, details


def lan_rows():
    rows = []
    for name, left, centred in (("centred", None, True), ("from the panel's left", 696, False)):
        image = frame()
        notice_width = 20 * 14 - 4
        state_width = 24 * 10 - 4
        x = left if left is not None else 1024 - notice_width / 2
        line_of(image, x, 484, 20, BRIGHT, width=10, gap=4, height=20)
        x = left if left is not None else 1024 - state_width / 2
        line_of(image, x, 518, 24, GREEN, width=6, gap=4, height=14)
        rows.append((name, image, centred))
    # The old notice: one line at the rows' end, nothing in the middle of the room.
    image = frame()
    line_of(image, 696, 301, 30, BRIGHT)
    rows.append(("under the rows", image, False))
    return rows


def cursor_rows():
    rows = []
    for name, flat_last, passes in (("ending on the cursor", True, True),
                                    ("ending on a digit", False, False)):
        image = frame()
        box(image, (680, 132, 688, 44), TEAL)
        end = line_of(image, 696, 146, 12, INK, width=8, gap=6, height=14)
        if flat_last:
            box(image, (end + 6, 158, 9, 3), INK)
        rows.append((name, image, passes))
    return rows


def badge_rows():
    rows = []
    for name, glyphs, passes in (("whole", 17, True), ("cut to its first words", 10, False)):
        image = frame()
        box(image, (780, 429, 232, 24), (46, 37, 26))
        line_of(image, 790, 433, glyphs, AMBER, width=8, gap=4, height=14)
        rows.append((name, image, passes))
    return rows


def badge_seam_rows():
    rows = []
    for name, seam, passes in (("seamless", False, True),
                               ("crossed by a darker line", True, False)):
        image = frame()
        box(image, (780, 429, 232, 24), (46, 37, 26))
        if seam:
            box(image, (782, 440, 228, 2.2), (30, 27, 22))
        # Thin strokes, as 12-point text leaves most of the badge its fill.
        line_of(image, 790, 433, 17, AMBER, width=4, gap=8, height=14)
        rows.append((name, image, passes))
    return rows


def state_pill_rows():
    rows = []
    for name, seam, passes in (("seamless", False, True), ("crossed by a line", True, False)):
        image = frame()
        box(image, (48, 726, 310, 24), TEAL)
        line_of(image, 56, 731, 18, INK, width=9, gap=5, height=14)
        if seam:
            box(image, (50, 737, 306, 2.2), CARD)
        rows.append((name, image, passes))
    return rows


def tag_rows():
    rows = []
    for name, width, seam, glyphs, passes in (("whole", 340, False, 18, True),
                                              ("crossed by a line", 340, True, 18, False),
                                              ("cut short", 214, False, 12, False),
                                              ("text to its end", 340, False, 24, False)):
        image = frame()
        box(image, (48, 600, width, 24), GREEN)
        line_of(image, 56, 605, glyphs, INK, width=9, gap=5, height=14)
        if seam:
            box(image, (50, 611, width - 4, 2.2), CARD)
        rows.append((name, image, passes))
    return rows


def cockpit_rows():
    rows = []
    for name, narrow_right, passes, extra in (
            ("weapons on the right", True, True, None),
            ("weapons on the left", False, False, None),
            # A ship's exhaust in the scene at the top of the right screen, apart from its heading.
            ("weapons on the right, a light beside its heading", True, True, "light"),
            # Pale terrain seen past the left screen's top corner, before its heading.
            ("weapons on the right, pale ground left of the left heading", True, True, "ground")):
        # Grey ground around two dark green faces.
        image = frame((120, 125, 130))
        face = (45, 96, 70)
        widths = {"left": 120, "right": 84} if narrow_right else {"left": 84, "right": 120}
        for side, x in (("left", 100), ("right", 660)):
            for y in range(300, 520):
                for column in range(x, x + 200):
                    image.putpixel((column, y), face)
            for y in range(310, 322):
                for column in range(x + 20, x + 20 + widths[side]):
                    image.putpixel((column, y), (185, 190, 192))
        if extra == "light":
            for y in range(312, 318):
                for column in range(660 + 150, 660 + 195):
                    image.putpixel((column, y), (240, 242, 244))
        if extra == "ground":
            for y in range(306, 326):
                for column in range(100, 100 + 2):
                    image.putpixel((column, y), (200, 204, 206))
        rows.append((name, image, passes))
    return rows


def main():
    scale = display.mapping(*SIZE)[0]
    expect(abs(scale - SCALE) < 1e-9, f"the canvas scale at 960 x 540 is {scale}")
    tables = [("lan notice", menu_frames.lan_notice, lan_rows()),
              ("endpoint cursor", menu_frames.endpoint_cursor, cursor_rows()),
              ("badge", menu_frames.badge_whole, badge_rows()),
              ("badge seam", menu_frames.badge_seamless, badge_seam_rows()),
              ("state pill", lambda image: title.state_pill(image, (48, 726, 310, 24)),
               state_pill_rows()),
              ("focus tag", lambda image: title.focus_tag(image, (48, 600, 340, 24)),
               tag_rows()),
              ("cockpit sides", cockpit_display.check_sides, cockpit_rows())]
    for what, judge, rows in tables:
        for name, image, wanted in rows:
            passed, details = judged(judge, image)
            expect(passed == wanted, f"{what} {name}: passed={passed}, wanted {wanted} "
                                     f"({details})")
    for fault in FAULTS:
        print(fault)
    if FAULTS:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

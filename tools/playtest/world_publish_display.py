"""Shows one fixed match frame through the world presentation's publish pass (the product
drav-world-publish-frame under host_display_run.py: Xvfb, lavapipe, low render quality) and checks
it against the same camera with nothing published, and the forward plumes against idle ones.

    world_publish_display.py --executable FRAME --package DIR [--frames N]

The frame holds the local ship of team 1 at the origin facing +z, a plasma projectile and a launch
flash, seen from a chase camera at (0, 4, -14) looking at (0, 1, 6) with a 60 degree field of
view. Between the item frame and the empty frame at most 0.5 % of the pixels outside the items'
projected boxes may differ and at least 30 % of the hull's box must; with the pilot's forward axis
held the region behind the hull differs from the idle frame. The hull wears its team's tint: its
changed pixels lean green for team 1 and red when the local ship is in team 2. The launch flash is
drawn as its glow, not as a model: its changed pixels are coloured, not a flat grey. The frames
are kept beside the build's other captures for a person to look at.
"""
import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

import display_capture

# The window asked for; the host may show a larger one, and the boxes follow the frame's size.
WIDTH, HEIGHT = 640, 360
EYE, TARGET, FOV = (0.0, 4.0, -14.0), (0.0, 1.0, 6.0), 60.0
MAX_OUTSIDE = 0.005
MIN_HULL = 0.30
# Glow and bloom reach past the meshes: boxes grow by this many pixels.
MARGIN = 24
MIN_PLUME_PIXELS = 20
# The hull's mean colour over its changed pixels: the team's channel above each other channel by
# at least this much (0 to 255). An untinted hull is near grey and leans nowhere.
MIN_TINT_LEAN = 25.0
# The flash's changed pixels: at least this many, and their mean colour's spread between its
# largest and smallest channel at least MIN_FLASH_CHROMA (a lit grey model has almost none).
MIN_FLASH_PIXELS = 20
MIN_FLASH_CHROMA = 30.0


def staged_package(executable, package):
    """The launch runs beside the package's entries: a folder next to the product with the
    product linked in and the package's entries linked to. The caller removes it."""
    folder = tempfile.mkdtemp(prefix="world-publish-", dir=os.path.dirname(executable))
    for name in os.listdir(package):
        path = os.path.join(package, name)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            continue
        os.symlink(path, os.path.join(folder, name))
    staged = os.path.join(folder, os.path.basename(executable))
    try:
        os.link(executable, staged)
    except OSError:
        shutil.copy2(executable, staged)
    return folder, staged


def run(executable, items, frames, scratch):
    capture = os.path.join(scratch, items + ".bmp")
    env = dict(os.environ)
    env.pop("DRAV_HEADLESS_HOST", None)
    env.update({"DRAV_TEST_FRAME_ITEMS": items, "DRAV_TEST_FRAME_UPDATES": str(frames),
                "DRAV_MAX_FRAMES": str(frames + 30), "TESSERAN_FRAME_EXPORT": "1",
                "TESSERAN_CAPTURE_PATH": capture, "TESSERAN_CAPTURE_FPS": "30",
                "TESSERAN_CAPTURE_STATUS_PATH": os.path.join(scratch, items + ".txt"),
                "DRAV_WINDOW_WIDTH": str(WIDTH), "DRAV_WINDOW_HEIGHT": str(HEIGHT),
                "DRAV_RENDER_QUALITY": "low", "ALSOFT_DRIVERS": "null"})
    asan = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
    child = subprocess.run([executable], env=env, cwd=os.path.dirname(executable),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           errors="replace", timeout=900)
    return child.returncode, child.stdout.splitlines(), \
        capture if os.path.exists(capture) else None


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def unit(a):
    length = math.sqrt(dot(a, a))
    return tuple(x / length for x in a)


def project(point, width, height):
    """Pixel of a world point through the chase camera (right-handed, y up)."""
    forward = unit(sub(TARGET, EYE))
    right = unit(cross(forward, (0.0, 1.0, 0.0)))
    up = cross(right, forward)
    rel = sub(point, EYE)
    depth = dot(rel, forward)
    t = math.tan(math.radians(FOV) / 2)
    x = dot(rel, right) / (depth * t * width / height)
    y = dot(rel, up) / (depth * t)
    return (x + 1) / 2 * width, (1 - y) / 2 * height


def box(size, low, high, mirrored=True, grow=True):
    """The pixel box of a world box (and of its mirror image in x, so that either handedness of
    the screen's x axis is covered), grown by the margin and clipped to the frame."""
    width, height = size
    margin = MARGIN * height // HEIGHT if grow else 0
    xs, ys = [], []
    for sign in ((1, -1) if mirrored else (1,)):
        for cx in (low[0], high[0]):
            for cy in (low[1], high[1]):
                for cz in (low[2], high[2]):
                    px, py = project((sign * cx, cy, cz), width, height)
                    xs.append(px)
                    ys.append(py)
    return (max(0, int(min(xs)) - margin), max(0, int(min(ys)) - margin),
            min(width, int(max(xs)) + margin + 1), min(height, int(max(ys)) + margin + 1))


def inside(boxes, x, y):
    return any(b[0] <= x < b[2] and b[1] <= y < b[3] for b in boxes)


def differing(first, second):
    from PIL import Image, ImageChops
    a = Image.open(first).convert("RGB")
    b = Image.open(second).convert("RGB")
    if a.size != b.size:
        return None
    diff = ImageChops.difference(a, b).convert("L")
    w, h = a.size
    data = diff.load()
    return {(x, y) for y in range(h) for x in range(w) if data[x, y] != 0}, (w, h)


def mean_colour(path, pixels):
    """The mean RGB of an image over the given pixels, or None without any."""
    from PIL import Image
    image = Image.open(path).convert("RGB")
    data = image.load()
    total = [0, 0, 0]
    count = 0
    for (x, y) in pixels:
        r, g, b = data[x, y]
        total[0] += r
        total[1] += g
        total[2] += b
        count += 1
    if count == 0:
        return None
    return tuple(t / count for t in total)


def lean(colour, channel):
    """How far one channel stands above the larger of the other two."""
    others = [c for i, c in enumerate(colour) if i != channel]
    return colour[channel] - max(others)


def keep(path, name):
    return display_capture.keep_file(path, f"world-publish-{name}")


def fail(reason, lines=()):
    for line in list(lines)[-30:]:
        print(line)
    print(f"[world-publish-display] failed {reason}")
    return 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--executable", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--frames", type=int, default=90)
    args = parser.parse_args()
    package = os.path.abspath(args.package)
    with open(os.path.join(package, "assets", "models", "ship", "vu-r2-zozerarari",
                           "ship.runtime.json"), encoding="utf-8") as f:
        bounds = json.load(f)["bounds"]
    low = tuple(bounds["minimum"][k] for k in "xyz")
    high = tuple(bounds["maximum"][k] for k in "xyz")
    folder, executable = staged_package(os.path.abspath(args.executable), package)
    scratch = tempfile.mkdtemp(prefix="world-publish-frames-")
    try:
        shots = {}
        for items in ("items", "empty", "forward", "team2"):
            status, lines, frame = run(executable, items, args.frames, scratch)
            # The validation layer's findings reach the test's own output (and fail it there).
            for line in lines:
                if "Validation Error" in line:
                    print(line)
            if status != 0:
                return fail(f"items={items} status={status}", lines)
            if frame is None:
                return fail(f"items={items} reason=no-frame", lines)
            keep(frame, items)
            shots[items] = frame

        found = differing(shots["items"], shots["empty"])
        if found is None:
            return fail("reason=frame-size")
        changed, (w, h) = found
        # The plumes leave the hull's nozzles: the hull's box reaches two metres further out.
        hull = box((w, h), low, high, grow=False)
        plumes = box((w, h), tuple(v - 2 for v in low), tuple(v + 2 for v in high))
        projectile = box((w, h), (1.5, 1.0, 7.0), (3.5, 3.0, 9.0))
        flash = box((w, h), (-4.5, -0.5, 4.0), (-0.5, 3.5, 8.0))
        behind = box((w, h), (low[0], low[1], low[2] - 8.0), (high[0], high[1], low[2]),
                     mirrored=False)

        boxes = [plumes, projectile, flash]
        outside_total = sum(1 for y in range(h) for x in range(w) if not inside(boxes, x, y))
        outside = sum(1 for (x, y) in changed if not inside(boxes, x, y))
        outside_share = outside / max(outside_total, 1)
        hull_area = (hull[2] - hull[0]) * (hull[3] - hull[1])
        hull_changed = sum(1 for (x, y) in changed if inside([hull], x, y))
        hull_share = hull_changed / max(hull_area, 1)
        if outside_share > MAX_OUTSIDE:
            return fail(f"reason=outside-changed share={outside_share:.5f}")
        if hull_share < MIN_HULL:
            return fail(f"reason=hull-unchanged share={hull_share:.4f} box={hull}")

        # The team tint: green for team 1, red for team 2, over the hull's changed pixels.
        hull_pixels = [(x, y) for (x, y) in changed if inside([hull], x, y)]
        green = mean_colour(shots["items"], hull_pixels)
        if green is None or lean(green, 1) < MIN_TINT_LEAN:
            return fail(f"reason=hull-not-team-tinted team=1 mean={green}")
        red_changed = differing(shots["team2"], shots["empty"])[0]
        red = mean_colour(shots["team2"],
                          [(x, y) for (x, y) in red_changed if inside([hull], x, y)])
        if red is None or lean(red, 0) < MIN_TINT_LEAN:
            return fail(f"reason=hull-not-team-tinted team=2 mean={red}")

        # The launch flash where it stands: the pixels there that the items change but the team
        # does not (so none of the hull's), coloured like a glow rather than a lit grey model.
        flash_core = box((w, h), (-3.25, 0.75, 5.25), (-1.75, 2.25, 6.75), mirrored=False,
                         grow=False)
        team_changed = differing(shots["items"], shots["team2"])[0]
        flash_pixels = [(x, y) for (x, y) in changed
                        if inside([flash_core], x, y) and (x, y) not in team_changed]
        flash_colour = mean_colour(shots["items"], flash_pixels)
        chroma = max(flash_colour) - min(flash_colour) if flash_colour else 0.0
        if len(flash_pixels) < MIN_FLASH_PIXELS or chroma < MIN_FLASH_CHROMA:
            return fail(f"reason=flash-not-a-glow pixels={len(flash_pixels)} mean={flash_colour}")

        plume = differing(shots["forward"], shots["items"])
        behind_changed = sum(1 for (x, y) in plume[0] if inside([behind], x, y))
        if behind_changed < MIN_PLUME_PIXELS:
            return fail(f"reason=no-forward-plume pixels={behind_changed} box={behind}")
        print(f"[world-publish-display] passed outside={outside_share:.5f} hull={hull_share:.4f} "
              f"plume={behind_changed} green={lean(green, 1):.1f} red={lean(red, 0):.1f} "
              f"flash={len(flash_pixels)},{chroma:.1f}")
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

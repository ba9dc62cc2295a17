"""Runs the packaged dravmark with its window (under host_display_run.py: Xvfb, lavapipe) on a
settings screen opened by the frontend scenario, and checks what a player sees in the last
exported frame, by regions and colours on the 2048 x 1152 design canvas scaled to the frame: the
settings card's outline at (564, 88, 920, 976) holds frame-coloured pixels (0x4F6C81 within 24),
the screen's title text at (592, 132, 520, 36) holds teal ones (0x49E7C0 within 24), and the
selected first row at (592, Y, 864, 60) is filled teal. The host log must hold the screen's
"[player-settings] opened screen=" line with its row count. The capture is kept under captures/
for a person to look at.

    settings_display.py --executable DRAVMARK --screen keyboard --rows 8 --first-row 196
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import title_menu_display as title

MIN_OUTLINE_PIXELS = 300
MIN_TITLE_PIXELS = 150
# The selected row's fill covers most of its box (its text is drawn in dark ink on it).
MIN_ROW_FILL = 0.5


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--screen", required=True, help="the scenario's screen word")
    parser.add_argument("--rows", type=int, required=True)
    parser.add_argument("--first-row", type=int, required=True)
    parser.add_argument("--frames", type=int, default=240)
    args = parser.parse_args(argv)
    scratch = tempfile.mkdtemp(prefix="drav-settings-display-")
    try:
        capture = os.path.join(scratch, "latest.bmp")
        env = dict(os.environ)
        env.update({"DRAV_MAX_FRAMES": str(args.frames), "TESSERAN_FRAME_EXPORT": "1",
                    "TESSERAN_CAPTURE_PATH": capture, "TESSERAN_CAPTURE_FPS": "30",
                    "ALSOFT_DRIVERS": "null", "TESSERAN_CANDIDATE": "1",
                    "DRAV_FRONTEND_SCENARIO": f"settings-{args.screen}-screen-v1"})
        env.pop("DRAV_HEADLESS_HOST", None)
        asan = env.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
        executable = os.path.abspath(args.executable)
        child = subprocess.run([executable], env=env, cwd=os.path.dirname(executable),
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               timeout=900)
        sys.stdout.write(child.stdout)
        with open(title.log_path(), encoding="utf-8", errors="replace") as f:
            log = f.read().splitlines()
        if child.returncode != 0:
            print("\n".join(log[-40:]))
            print(f"[settings-display] failed status={child.returncode}")
            return 1
        opened = (f"[player-settings] opened screen={args.screen} route=title rows={args.rows} "
                  "sharedTitleAndMatch=true profileOwner=product")
        if not any(line.endswith(opened) for line in log):
            print(f"[settings-display] failed reason=no-opened-line expected={opened!r}")
            return 1
        if not os.path.exists(capture):
            print("[settings-display] failed reason=no-frames")
            return 1
        from PIL import Image
        image = Image.open(capture).convert("RGB")
        captures = os.path.join(os.getcwd(), "captures")
        os.makedirs(captures, exist_ok=True)
        variant = ".validation" if os.environ.get("VK_INSTANCE_LAYERS") else ""
        image.save(os.path.join(captures, f"settings-{args.screen}{variant}.png"))
        outline = title.count_outline(image, (564, 88, 920, 976), title.FRAME)
        heading = title.count_inside(image, (592, 132, 520, 36), title.TEAL)
        row_rect = (600, args.first_row + 4, 848, 52)
        x0, y0, x1, y1 = title.to_frame(row_rect, *image.size)
        row_teal = title.count_inside(image, row_rect, title.TEAL)
        row_fill = row_teal / max((x1 - x0) * (y1 - y0), 1)
        details = (f"outlinePixels={outline} titlePixels={heading} rowFill={row_fill:.2f} "
                   f"size={image.size[0]}x{image.size[1]}")
        passed = (outline >= MIN_OUTLINE_PIXELS and heading >= MIN_TITLE_PIXELS
                  and row_fill >= MIN_ROW_FILL)
        print(f"[settings-display] {'passed' if passed else 'failed'} {details}")
        return 0 if passed else 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

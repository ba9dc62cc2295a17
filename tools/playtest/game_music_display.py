"""Runs the packaged dravmark with its window (under host_display_run.py: Xvfb, lavapipe) and
OpenAL Soft's wave driver recording what the device mixed, and checks that the title screen is
heard with its theme: the log holds the catalogue-ready line and then the title theme's start
line; the game then runs 5 more seconds (60 s at most from the start), is asked to stop (SIGTERM)
and exits with status 0; those last 5 s of the recording have an RMS above -40 dBFS; and there is
no "[product-application-error]" line.

    game_music_display.py --executable DRAVMARK --soundtrack SOUNDTRACK_JSON
"""
import argparse
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import display_capture

READY = "[music] event=catalogue_ready tracks=15 schema=1"
LIMIT_SECONDS = 60.0
HEARD_SECONDS = 5.0


def log_path():
    state = os.environ.get("XDG_STATE_HOME") or os.path.join(os.environ["HOME"], ".local",
                                                             "state")
    return os.path.join(state, "Dravmark", "Logs", "runtime-latest.log")


def read_log(path, since):
    try:
        if os.stat(path).st_mtime < since:
            return []
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()
    except OSError:
        return []


def recorded_frames(path):
    """Channels, rate and the frames (tuples of floats in -1..1) of a RIFF WAVE recording; a data
    chunk whose size was never written runs to the end of the file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a RIFF WAVE file")
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        if tag == b"data":
            end = len(data) if size == 0 or at + 8 + size > len(data) else at + 8 + size
            samples = data[at + 8:end]
            break
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            tag_format, channels, rate = struct.unpack_from("<HHI", body, 0)
            bits = struct.unpack_from("<H", body, 14)[0]
            if tag_format == 0xFFFE:
                tag_format = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag_format, channels, rate, bits)
        at += 8 + size + (size & 1)
    tag_format, channels, rate, bits = fmt
    width = bits // 8
    count = len(samples) // (width * channels)
    if tag_format == 3 and bits == 32:
        values = struct.unpack_from("<%df" % (count * channels), samples)
    elif tag_format == 1 and bits == 16:
        values = [v / 32768.0 for v in struct.unpack_from("<%dh" % (count * channels), samples)]
    else:
        raise ValueError(f"unexpected format {fmt}")
    return channels, rate, values


def dbfs(values):
    if not values:
        return -math.inf
    mean = sum(v * v for v in values) / len(values)
    return -math.inf if mean == 0 else 10 * math.log10(mean)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--soundtrack", required=True)
    parser.add_argument("--limit", type=float, default=LIMIT_SECONDS,
                        help="seconds from the start within which the theme must have been heard")
    args = parser.parse_args(argv)
    with open(args.soundtrack, encoding="utf-8") as f:
        theme = json.load(f)["tracks"][0]
    started = (f"[music] event=track_started track={theme['id']} title={theme['title']} "
               "situation=title reason=initial")
    scratch = tempfile.mkdtemp(prefix="drav-game-music-")
    try:
        recording = os.path.join(scratch, "device.wav")
        conf = os.path.join(scratch, "alsoft.conf")
        with open(conf, "w") as f:
            f.write(f"[wave]\nfile = {recording}\n")
        env = dict(os.environ)
        env.update({"ALSOFT_DRIVERS": "wave", "ALSOFT_CONF": conf, "DRAV_MAX_FRAMES": "1000000",
                    "DRAV_RENDER_QUALITY": "low"})
        env.pop("DRAV_HEADLESS_HOST", None)
        env.pop("DRAV_AUDIO_DISABLED", None)
        asan = env.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
        executable = os.path.abspath(args.executable)
        begin = time.time()
        output = open(os.path.join(scratch, "output.txt"), "w+")
        child = subprocess.Popen([executable], env=env, cwd=os.path.dirname(executable),
                                 stdout=output, stderr=subprocess.STDOUT)
        heard_from = None
        reason = None
        while True:
            if child.poll() is not None:
                reason = f"exited early status={child.returncode}"
                break
            now = time.time()
            if now - begin > args.limit:
                reason = "timeout"
                break
            if heard_from is None:
                log = read_log(log_path(), begin)
                if READY in log and started in log[log.index(READY):]:
                    heard_from = now
                    print(f"[game-music-display] theme started after {now - begin:.1f} s")
            elif now - heard_from >= HEARD_SECONDS:
                break
            time.sleep(0.1)
        if not display_capture.stop(child):
            reason = reason or "no exit after SIGTERM"
        output.seek(0)
        text = output.read()
        output.close()
        sys.stdout.write(text)
        log = read_log(log_path(), begin)
        print("\n".join(line for line in log if line.startswith("[music]")))
        if reason is None and child.returncode != 0:
            reason = f"status={child.returncode}"
        if reason is None and any("[product-application-error]" in line
                                  for line in log + text.splitlines()):
            reason = "product-application-error"
        if reason is None:
            channels, rate, values = recorded_frames(recording)
            tail = values[-int(HEARD_SECONDS * rate) * channels:]
            level = dbfs(tail)
            print(f"[game-music-display] recording channels={channels} rate={rate} "
                  f"seconds={len(values) / channels / rate:.2f} lastRms={level:.2f}dBFS")
            if level <= -40:
                reason = f"quiet rms={level:.2f}"
        if reason:
            print("\n".join(line for line in log[-60:] if not line.startswith("[music]")))
            print(f"[game-music-display] failed reason={reason}")
            return 1
        print("[game-music-display] passed")
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

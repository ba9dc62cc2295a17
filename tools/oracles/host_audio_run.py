"""The desktop host's audio end to end: the launch test product plays the 440 Hz fixture through
the real host, with OpenAL Soft's wave driver recording what the device mixed. Runs on the X
server and lavapipe that host_display_run.py sets up.

    host_audio_run.py PRODUCT PACKAGE_DIR FIXTURE_DIR

The forge mode turns audio off and the game mode wants the packaged arenas, so the run is a
playtest over a placeholder arena, which the test product never reads. The run's folder mirrors the package folder (links to its entries) with the fixture added under
assets/test-audio/, since the host reads its fonts and sounds relative to the working folder.

Checks, reading the recording with struct only: the listener-relative tone's RMS is above -30 dBFS
and its zero crossings give 440 +- 5 Hz; the same source at gain 0 stays below -80 dBFS; the final
resources line reports soundsPeak=1 and soundResources=0. Prints each fault and exits 1, or "ok".
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

FAULTS = []


def fault(text):
    FAULTS.append(text)


def read_wave(path):
    """Channels, rate and the samples of the first channel as floats in -1..1."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a RIFF WAVE file")
    at = 12
    fmt = None
    samples = None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            tag_format, channels, rate = struct.unpack_from("<HHI", body, 0)
            bits = struct.unpack_from("<H", body, 14)[0]
            if tag_format == 0xFFFE:  # extensible: the subformat's first two bytes
                tag_format = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag_format, channels, rate, bits)
        elif tag == b"data":
            samples = body
        at += 8 + size + (size & 1)
    tag_format, channels, rate, bits = fmt
    width = bits // 8
    frame = width * channels
    count = len(samples) // frame
    out = []
    for i in range(count):
        offset = i * frame
        if tag_format == 3 and bits == 32:
            out.append(struct.unpack_from("<f", samples, offset)[0])
        elif tag_format == 1 and bits == 16:
            out.append(struct.unpack_from("<h", samples, offset)[0] / 32768.0)
        elif tag_format == 1 and bits == 8:
            out.append((samples[offset] - 128) / 128.0)
        else:
            raise ValueError(f"unexpected format {fmt}")
    return channels, rate, out


def dbfs(values):
    if not values:
        return -math.inf
    mean = sum(v * v for v in values) / len(values)
    return -math.inf if mean == 0 else 10 * math.log10(mean)


def audible_part(values):
    """The samples between the first and the last above 1e-4."""
    loud = [i for i, v in enumerate(values) if abs(v) > 1e-4]
    return values[loud[0]:loud[-1] + 1] if loud else []


def mirror_package(package, work):
    os.makedirs(os.path.join(work, "assets", "test-audio"))
    for name in os.listdir(package):
        if name != "assets":
            os.symlink(os.path.join(package, name), os.path.join(work, name))
    for name in os.listdir(os.path.join(package, "assets")):
        if name != "test-audio":
            os.symlink(os.path.join(package, "assets", name), os.path.join(work, "assets", name))


def run_tone(product, package, fixtures, scratch, gain):
    work = os.path.join(scratch, f"gain-{gain}")
    mirror_package(package, work)
    shutil.copy(os.path.join(fixtures, "tone-440.wav"),
                os.path.join(work, "assets", "test-audio", "tone-440.wav"))
    recording = os.path.join(work, "device.wav")
    conf = os.path.join(work, "alsoft.conf")
    with open(conf, "w") as f:
        f.write(f"[wave]\nfile = {recording}\n")
    env = {k: v for k, v in os.environ.items() if not k.startswith(("DRAV_", "TESSERAN_"))}
    env.update({
        "ALSOFT_DRIVERS": "wave",
        "ALSOFT_CONF": conf,
        "DRAV_TEST_PRODUCT_UPDATES": "0",
        "DRAV_TEST_PRODUCT_FLAGS": "1000",
        "DRAV_TEST_PRODUCT_AUDIO": f"1,test-audio/tone-440.wav,1-0,relative,loop,gain={gain}",
        "DRAV_MAX_FRAMES": "90",
        "DRAV_RENDER_QUALITY": "low",
        "TESSERAN_HIDE_WINDOW": "1",
        "TESSERAN_CANDIDATE": "1",
    })
    arena = os.path.join(work, "arena.json")
    with open(arena, "w") as f:
        f.write("{}\n")
    done = subprocess.run([product, "--mode", "playtest", "--map", arena], cwd=work, env=env, capture_output=True,
                          text=True, timeout=240)
    sys.stdout.write(done.stdout)
    sys.stdout.write(done.stderr)
    if done.returncode != 0:
        fault(f"gain {gain}: exit {done.returncode}")
    resources = [line for line in done.stdout.splitlines() if line.startswith("[resources] ")]
    if len(resources) != 1:
        fault(f"gain {gain}: {len(resources)} resources lines")
    else:
        words = dict(w.split("=", 1) for w in resources[0].split()[1:])
        for key, value in (("sounds", "0"), ("soundsPeak", "1"), ("soundResources", "0"),
                           ("soundSources", "0"), ("soundSourcesPeak", "1"),
                           ("soundSourceLimit", "256"), ("silentSounds", "0")):
            if words.get(key) != value:
                fault(f"gain {gain}: {key}={words.get(key)}, expected {value}")
    if "Error opening OpenAL device" in done.stderr:
        fault(f"gain {gain}: the wave device did not open")
    if not os.path.exists(recording):
        fault(f"gain {gain}: no recording")
        return None
    return read_wave(recording)


def main():
    product, package, fixtures = sys.argv[1], sys.argv[2], sys.argv[3]
    scratch = tempfile.mkdtemp(prefix="drav-host-audio-")
    try:
        heard = run_tone(product, package, fixtures, scratch, "1")
        if heard is not None:
            channels, rate, left = heard
            tone = audible_part(left)
            level = dbfs(tone)
            print(f"tone: channels={channels} rate={rate} samples={len(tone)} rms={level:.2f}dBFS")
            if len(tone) < rate // 4:
                fault(f"only {len(tone)} audible samples")
            elif level <= -30:
                fault(f"the tone's RMS {level:.2f} dBFS is not above -30")
            else:
                crossings = sum(1 for a, b in zip(tone, tone[1:]) if (a < 0) != (b < 0))
                hertz = crossings / 2 / (len(tone) / rate)
                print(f"tone: {hertz:.2f} Hz from {crossings} zero crossings")
                if abs(hertz - 440) > 5:
                    fault(f"the tone measures {hertz:.2f} Hz")
        quiet = run_tone(product, package, fixtures, scratch, "0")
        if quiet is not None:
            level = dbfs(quiet[2])
            print(f"gain 0: rms={level}dBFS")
            if level >= -80:
                fault(f"gain 0 measures {level:.2f} dBFS")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if FAULTS:
        print("\n".join("FAULT: " + f for f in FAULTS))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Checks the generated sounds against their catalogue with the system's own tools.

Usage: check_sounds.py ASSETS_DIR CATALOGUE_JSON [--regenerate]
Every entry's size and SHA-256 must equal stat and sha256sum; soxi must report each effect as
mono 48 kHz 16-bit signed PCM below 4 MiB of samples (the three explosions with their exact frame
counts) and each track as stereo 48 kHz at 256 kbps; mpg123 must decode every track; the byte
formulas must hold over the decoded sizes. Every effect must also sound like what it is (see
EFFECT_KINDS): an impact starts sharply and decays as noise, a tone is pitched and starts and
stops without a step, a sustained beam holds its level, a loop joins its end to its start without
a click. With --regenerate, instead of those checks, the sounds are generated again into a
temporary folder (see regenerate(): every effect, every track's composition and the rendering of
an excerpt of each, one track whole, and both documents; the compiled soundtrack document is
soundtrack.json beside CATALOGUE_JSON) and must compare equal (cmp). Prints the problems found,
one per line, and exits with 1 when there is any.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import wave
from concurrent.futures import ProcessPoolExecutor

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402

EXPLOSION_FRAMES = {"sounds/explosion-heavy.wav": 281322, "sounds/explosion-impact.wav": 170880,
                    "sounds/explosion-ship.wav": 242791}
KEYS = ["asset", "sha256", "format", "buffering", "inputBytes", "preparedBytes", "deviceBytes"]


def out(arguments):
    return subprocess.run(arguments, check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL).stdout


def soxi(flag, path):
    return out(["soxi", flag, path]).decode().strip()


def check(assets, catalogue_path):
    problems = []
    with open(catalogue_path, "rb") as f:
        document = json.loads(f.read())
    if list(document) != ["schemaVersion", "assets"] or document["schemaVersion"] != 1:
        problems.append("catalogue header")
    entries = document["assets"]
    if len(entries) != 34:
        problems.append("catalogue has %d entries" % len(entries))
    for entry in entries:
        path = entry["asset"]
        full = os.path.join(assets, path)
        if list(entry) != KEYS:
            problems.append("%s: keys %s" % (path, list(entry)))
        if os.stat(full).st_size != entry["inputBytes"]:
            problems.append("%s: size" % path)
        if out(["sha256sum", full]).split()[0].decode() != entry["sha256"]:
            problems.append("%s: sha256" % path)
        if path.endswith(".wav"):
            frames = int(soxi("-s", full))
            facts = (soxi("-r", full), soxi("-c", full), soxi("-b", full), soxi("-e", full))
            if facts != ("48000", "1", "16", "Signed Integer PCM"):
                problems.append("%s: format %s" % (path, facts))
            if (entry["format"], entry["buffering"]) != ("wav", "single"):
                problems.append("%s: codec" % path)
            pcm = frames * 2
            if pcm >= 4 * 1024 * 1024:
                problems.append("%s: %d PCM bytes" % (path, pcm))
            if path in EXPLOSION_FRAMES and frames != EXPLOSION_FRAMES[path]:
                problems.append("%s: %d frames" % (path, frames))
            if not any(path in paths for paths in EFFECT_KINDS.values()):
                problems.append("%s: not named in EFFECT_KINDS" % path)
            problems += effect_problems(path, samples_of(full))
        else:
            # One decode both proves the track decodes and gives its PCM size.
            decoded = subprocess.run(["mpg123", "-q", "-s", full], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
            if decoded.returncode != 0:
                problems.append("%s: mpg123 -s" % path)
            facts = (soxi("-r", full), soxi("-c", full), soxi("-B", full))
            if facts != ("48000", "2", "256k"):
                problems.append("%s: format %s" % (path, facts))
            if (entry["format"], entry["buffering"]) != ("mp3", "queued") or \
                    not path.startswith("sounds/music/"):
                problems.append("%s: codec" % path)
            pcm = len(decoded.stdout)
        if entry["preparedBytes"] != 8388608 + 4 * pcm:
            problems.append("%s: preparedBytes" % path)
        if entry["deviceBytes"] != 2 * pcm + 65536:
            problems.append("%s: deviceBytes" % path)
    return problems, entries


IMPACTS = ["sounds/explosion-heavy.wav", "sounds/explosion-impact.wav",
           "sounds/explosion-ship.wav", "sounds/sonic-boom.wav", "sounds/rocket-launch.wav"]
LOOPS = ["sounds/engine.wav", "sounds/lateral-thrust.wav", "sounds/up-thrust.wav",
         "sounds/power-node-hum.wav", "sounds/rocket-flight-loop.wav",
         "sounds/laser-beam-sustain-loop.wav"]
TONES = ["sounds/laser-beam-start.wav", "sounds/laser-beam-tail.wav", "sounds/laser-beam.wav",
         "sounds/laser-beam-sustain-loop.wav", "sounds/plasma-bolt.wav",
         "sounds/power-node-hum.wav", "sounds/ship-status/warning-energy-alarm.wav",
         "sounds/ship-status/warning-energy-depleted.wav",
         "sounds/ship-status/warning-missile-incoming.wav",
         "sounds/ship-status/warning-shield-depleted.wav"]
SUSTAINED = ["sounds/laser-beam.wav", "sounds/laser-beam-sustain-loop.wav"]
# What each effect must sound like; every effect is named once or more.
EFFECT_KINDS = {"impact": IMPACTS, "loop": LOOPS, "tone": TONES, "sustained": SUSTAINED}
RATE = 48000
MS = RATE // 1000


def samples_of(path):
    with wave.open(path, "rb") as w:
        data = w.readframes(w.getnframes())
    return np.frombuffer(data, dtype="<i2").astype(np.float64) / 32768


def envelope_db(x, width=10 * MS):
    """RMS in dB full scale of consecutive windows."""
    count = len(x) // width
    rms = np.sqrt(np.mean(x[:count * width].reshape(count, width) ** 2, axis=1))
    return 20 * np.log10(np.maximum(rms, 1e-9))


def tonal_prominence_db(x):
    """How far the strongest line of each 43 ms spectrum stands above its neighbourhood (the
    median of 41 bins round it), as the median over the audible frames: a tone, swept or not,
    stands 20 dB and more out, noise a few dB."""
    window = 2048
    padded = np.pad(x, (0, max(0, window - len(x))))
    count = (len(padded) - window) // (window // 2) + 1
    index = np.arange(window)[None, :] + (window // 2) * np.arange(count)[:, None]
    power = np.abs(np.fft.rfft(padded[index] * np.hanning(window), axis=1)) ** 2
    band = power[:, 3:window // 4]  # 70 Hz to 12 kHz
    local = np.median(np.lib.stride_tricks.sliding_window_view(
        np.pad(band, ((0, 0), (20, 20)), mode="edge"), 41, axis=1), axis=2)
    lines = 10 * np.log10(np.max(band / np.maximum(local, 1e-30), axis=1))
    energy = np.sum(band, axis=1)
    audible = lines[energy >= np.max(energy) * 1e-3]
    return float(np.median(audible))


def clean_edge(x):
    """A ramp rather than a step: the first millisecond stays below 30 % of the 50 ms after it
    and the first sample is near zero."""
    head = np.max(np.abs(x[:MS]))
    body = np.max(np.abs(x[:50 * MS]))
    return abs(x[0]) <= 0.01 and head <= 0.3 * body + 1e-4


def effect_problems(path, x):
    problems = []
    peak = np.max(np.abs(x))
    if peak < 0.05:
        return ["%s: nearly silent (peak %.3f)" % (path, peak)]
    if peak >= 0.999:
        problems.append("%s: clips" % path)
    env = envelope_db(x)
    if path in IMPACTS:
        coarse = envelope_db(x, 50 * MS)
        top = int(np.argmax(coarse))
        if top > 1:
            problems.append("%s: loudest only after %d ms" % (path, top * 50))
        fine = envelope_db(x, 5 * MS)
        rise = int(np.argmax(fine >= coarse[top] - 6)) * 5
        if rise > 30:
            problems.append("%s: attack takes %d ms" % (path, rise))
        tail = coarse[top:]
        quarters = [float(np.mean(q)) for q in np.array_split(tail, 4)]
        if any(b > a - 3 for a, b in zip(quarters, quarters[1:])) or \
                quarters[-1] > quarters[0] - 24:
            problems.append("%s: the tail does not decay (%s dB)" %
                            (path, " ".join("%.0f" % q for q in quarters)))
        if tonal_prominence_db(x[:len(x) // 2]) > 12:
            problems.append("%s: the tail is a tone, not noise" % path)
    if path in TONES:
        prominence = tonal_prominence_db(x)
        if prominence < 15:
            problems.append("%s: no clear pitch (%.1f dB)" % (path, prominence))
    if path in SUSTAINED:
        middle = env[len(env) // 10:len(env) * 9 // 10]
        if np.max(np.abs(middle - np.median(middle))) > 3:
            problems.append("%s: does not hold its level" % path)
    if path in LOOPS:
        steps = np.abs(np.diff(x))
        bends = np.abs(np.diff(x, 2))
        seam = abs(x[0] - x[-1])
        bend = abs(x[1] - 2 * x[0] + x[-1])
        if seam > np.percentile(steps, 99.9) + 1e-4 or bend > np.percentile(bends, 99.9) + 1e-4:
            problems.append("%s: clicks where it loops (step %.4f, bend %.4f)" % (path, seam, bend))
        edges = envelope_db(x[:20 * MS], 20 * MS)[0] - envelope_db(x[-20 * MS:], 20 * MS)[0]
        if abs(edges) > 3:
            problems.append("%s: level jumps %.1f dB where it loops" % (path, edges))
    else:
        if not clean_edge(x[::-1]):
            problems.append("%s: stops with a step" % path)
        if path not in IMPACTS and not clean_edge(x):
            problems.append("%s: starts with a step" % path)
    return problems


# The track generated again whole, from composition to MP3: the title theme.
WHOLE_TRACK = "dravmark-dub"


def excerpt_twice(track, scratch):
    """Renders the first bars of the track's first B section twice; the problem if the two
    differ. A process of its own: FluidSynth's output is read back whole."""
    song = generate.compose.compose(track)
    start, end = generate.compose.excerpt_ticks(song)
    midi = song.smf(start, end)
    first = generate.render(midi, scratch, track["id"] + "-1")
    second = generate.render(midi, scratch, track["id"] + "-2")
    if first.shape[0] < generate.RATE:
        return ["%s: its excerpt renders to %d frames" % (track["id"], first.shape[0])]
    if first.tobytes() != second.tobytes():
        return ["%s: rendering its excerpt twice gives different bytes" % track["id"]]
    return []


def regenerate(assets, catalogue_path):
    """Generates again and compares: every effect; every track's composition (its recipe digest
    against the compiled soundtrack document's sourceSha256); every track's excerpt, rendered
    twice; WHOLE_TRACK from composition to MP3; and both documents, written again over the
    effects and that track made again and the other tracks as built."""
    problems = []
    soundtrack_path = os.path.join(os.path.dirname(catalogue_path), "soundtrack.json")
    with open(soundtrack_path, encoding="utf-8") as f:
        compiled = {t["id"]: t for t in json.load(f)["tracks"]}
    soundtrack = generate.load_soundtrack()
    tracks = soundtrack["tracks"]
    with tempfile.TemporaryDirectory() as scratch:
        again = os.path.join(scratch, "assets")
        with ProcessPoolExecutor(max_workers=min(4, len(os.sched_getaffinity(0)))) as pool:
            whole = pool.submit(generate.write_track, again,
                                next(t for t in tracks if t["id"] == WHOLE_TRACK), scratch)
            excerpts = [pool.submit(excerpt_twice, t, scratch) for t in tracks]
            pcm = {}
            for path, frames, synth, effects in generate.EFFECTS:
                pcm[path] = generate.write_effect(again, path, frames, synth, effects)
            recipes = []
            for track in tracks:
                midi = generate.compose.compose(track).smf()
                if midi != generate.compose.compose(track).smf():
                    problems.append("%s: composing it twice gives different songs" % track["id"])
                recipe = generate.recipe_of(midi)
                if compiled.get(track["id"], {}).get("sourceSha256") != recipe:
                    problems.append("%s: composed again, its recipe differs from the document's" %
                                    track["id"])
                recipes.append(recipe)
                path = "sounds/music/" + track["filename"]
                if track["id"] != WHOLE_TRACK:
                    shutil.copyfile(os.path.join(assets, path), os.path.join(again, path))
                    pcm[path] = generate.decoded_bytes(os.path.join(again, path))
            size, recipe, _ = whole.result()
            pcm["sounds/music/%s.mp3" % WHOLE_TRACK] = size
            for found in excerpts:
                problems += found.result()
        documents = [os.path.join(scratch, name) for name in
                     ("catalogue.json", "catalogue.h", "soundtrack.json", "soundtrack.h")]
        generate.write_documents(again, soundtrack, pcm, recipes, *documents)
        pairs = [(catalogue_path, documents[0]), (soundtrack_path, documents[2])] + [
            (os.path.join(assets, path), os.path.join(again, path)) for path, _, _, _ in
            generate.EFFECTS] + [(os.path.join(assets, "sounds/music/%s.mp3" % WHOLE_TRACK),
                                  os.path.join(again, "sounds/music/%s.mp3" % WHOLE_TRACK))]
        for first, second in pairs:
            if subprocess.run(["cmp", "-s", first, second]).returncode != 0:
                problems.append("%s differs when generated again" % first)
    return problems


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    assets, catalogue_path = sys.argv[1:3]
    if len(sys.argv) == 4:
        if sys.argv[3] != "--regenerate":
            sys.exit(__doc__)
        problems = regenerate(assets, catalogue_path)
    else:
        problems, _ = check(assets, catalogue_path)
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()

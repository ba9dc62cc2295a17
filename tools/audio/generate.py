"""Generates the game's sounds and the audio asset catalogue compiled into the program.

Usage: generate.py ASSETS_DIR CATALOGUE_JSON HEADER SOUNDTRACK_JSON SOUNDTRACK_HEADER
                   [--cache DIR] [--describe]
Writes 19 effects (mono, 48 kHz, 16-bit WAV) and 15 music tracks (stereo, 48 kHz, 256 kbps CBR
MP3) under ASSETS_DIR/sounds/, the catalogue document (schemaVersion 1, the 34 entries in the
game's declaration order, indented by two blanks) to CATALOGUE_JSON, and a C++ header that holds
the same text to HEADER. The tracks come from the authored soundtrack document
content/audio/soundtrack.json (its ids, lengths, roles and intensities): compose.py writes each as
a General MIDI song, FluidSynth renders it with the TimGM6mb sound font, and the mix is set to
-16 LUFS integrated with its sample peaks limited to -2 dBFS (loudness.py). The compiled
soundtrack document (the authored one with each track's 12 production keys added: the MP3's
digest and format, the digest of the composition and render settings it was made from and null
loudness measurements) goes to SOUNDTRACK_JSON and a header holding it to SOUNDTRACK_HEADER. The
effects are sox renders shaped in numpy: impacts decay from a sharp attack, loops join end to
start, every other effect ramps in and out. sox runs with -R, FluidSynth with its settings named
and lame with fixed settings, so two runs write the same bytes. With --cache, each recording is
also kept in DIR under the digest of its recipe and toolchain (see toolchain()) with its decoded
size beside it, and a later run with the same ones copies it and reads the size instead of
rendering and decoding again (the build's presets share one such folder); recordings unused for
three days are removed. --describe prints each track's form, key,
tempo and instruments. Sizes: PCM is the decoded sample count x channels x 2 (WAV
frames from the file, MP3 samples as mpg123 decodes them); preparedBytes = 8388608 + 4 x PCM;
deviceBytes = 2 x PCM + 65536.
"""
import contextlib
import fcntl
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave
from concurrent.futures import ProcessPoolExecutor
from decimal import ROUND_HALF_UP, Decimal

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compose  # noqa: E402
import loudness  # noqa: E402

RATE = 48000

# Effects: path, frames, sox synth arguments after the length, sox effects after synth.
# The explosions last exactly as long as their cues; engine, sonic boom and up-thrust keep the
# lengths the game was tuned with. shape_effect then gives each its envelope and edges.
EFFECTS = [
    ("sounds/engine.wav", 68566, ["brownnoise", "sine", "70"], ["lowpass", "900", "gain", "-9"]),
    ("sounds/explosion-heavy.wav", 281322, ["brownnoise"], ["lowpass", "700", "gain", "6"]),
    ("sounds/explosion-impact.wav", 170880, ["pinknoise"], ["lowpass", "1800", "gain", "4"]),
    ("sounds/explosion-ship.wav", 242791, ["brownnoise"], ["lowpass", "1100", "gain", "6"]),
    ("sounds/laser-beam-start.wav", 38400, ["sine", "300-1400"], ["gain", "-8", "fade", "q", "0.02", "-0", "0.3"]),
    # An octave rather than two close lines, which beat ten times a second.
    ("sounds/laser-beam-sustain-loop.wav", 48000, ["sine", "1400", "sine", "2800"], ["gain", "-8"]),
    ("sounds/laser-beam-tail.wav", 38400, ["sine", "1400-200"], ["gain", "-8", "fade", "q", "0", "-0", "0.7"]),
    ("sounds/laser-beam.wav", 48000, ["square", "880"], ["lowpass", "3000", "gain", "-14"]),
    ("sounds/lateral-thrust.wav", 72000, ["whitenoise"], ["highpass", "600", "lowpass", "4000", "gain", "-12"]),
    ("sounds/plasma-bolt.wav", 38400, ["sawtooth", "900-150"], ["gain", "-9", "fade", "q", "0.005", "-0", "0.6"]),
    # Mains hum with the harmonics that make it audible on small speakers.
    ("sounds/power-node-hum.wav", 96000, ["sine", "60", "sine", "120", "sine", "180", "sine", "240"], ["gain", "-8"]),
    ("sounds/rocket-flight-loop.wav", 96000, ["pinknoise"], ["bandpass", "1200", "600", "gain", "6"]),
    ("sounds/rocket-launch.wav", 45600, ["brownnoise"], ["highpass", "200", "gain", "2"]),
    ("sounds/ship-status/warning-energy-alarm.wav", 48000, ["square", "660"], ["tremolo", "4", "90", "gain", "-14"]),
    ("sounds/ship-status/warning-energy-depleted.wav", 48000, ["sine", "520-260"], ["gain", "-8"]),
    ("sounds/ship-status/warning-missile-incoming.wav", 48000, ["square", "1200"], ["tremolo", "8", "100", "gain", "-14"]),
    ("sounds/ship-status/warning-shield-depleted.wav", 48000, ["triangle", "440-220"], ["gain", "-8"]),
    ("sounds/sonic-boom.wav", 26460, ["brownnoise"], ["lowpass", "400", "gain", "6"]),
    ("sounds/up-thrust.wav", 611317, ["brownnoise", "sine", "55"], ["lowpass", "1500", "gain", "-10"]),
]
# Impacts: a 1 ms attack, then a fast and a slow exponential decay.
IMPACTS = {"sounds/explosion-heavy.wav", "sounds/explosion-impact.wav",
           "sounds/explosion-ship.wav", "sounds/sonic-boom.wav", "sounds/rocket-launch.wav"}
# Loops: rendered past both ends, the filters' start skipped and the end crossfaded into the
# start, so that the last frame runs on into the first.
LOOPS = {"sounds/engine.wav", "sounds/lateral-thrust.wav", "sounds/up-thrust.wav",
         "sounds/power-node-hum.wav", "sounds/rocket-flight-loop.wav",
         "sounds/laser-beam-sustain-loop.wav"}
PREROLL = 4800
OVERLAP = 4800
# Every other effect starts and stops on 5 ms ramps: no step at either end.
RAMP = 240

SOUNDTRACK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "content",
                          "audio", "soundtrack.json")

# The catalogue's declaration order.
ORDER = [
    "sounds/engine.wav", "sounds/explosion-heavy.wav", "sounds/explosion-impact.wav",
    "sounds/explosion-ship.wav", "sounds/laser-beam-start.wav",
    "sounds/laser-beam-sustain-loop.wav", "sounds/laser-beam-tail.wav", "sounds/laser-beam.wav",
    "sounds/lateral-thrust.wav", "sounds/music/battle-box.mp3", "sounds/music/battle-steady.mp3",
    "sounds/music/final-stand.mp3", "sounds/music/grid-blaster.mp3",
    "sounds/music/into-the-void.mp3", "sounds/music/motor-fumes.mp3",
    "sounds/music/neon-pursuit.mp3", "sounds/music/photon-beam.mp3",
    "sounds/music/rocky-void.mp3", "sounds/music/dravmark-dub.mp3",
    "sounds/music/space-chase.mp3", "sounds/music/starfall.mp3",
    "sounds/music/void-runner-dub.mp3", "sounds/music/void-runner.mp3",
    "sounds/music/warzone.mp3", "sounds/plasma-bolt.wav", "sounds/power-node-hum.wav",
    "sounds/rocket-flight-loop.wav", "sounds/rocket-launch.wav",
    "sounds/ship-status/warning-energy-alarm.wav",
    "sounds/ship-status/warning-energy-depleted.wav",
    "sounds/ship-status/warning-missile-incoming.wav",
    "sounds/ship-status/warning-shield-depleted.wav", "sounds/sonic-boom.wav",
    "sounds/up-thrust.wav",
]


def run(arguments, **options):
    return subprocess.run(arguments, check=True, stdout=subprocess.PIPE, **options).stdout


def shape_effect(path, x, frames):
    """The effect's frames from sox's render: its envelope and edges (see IMPACTS, LOOPS)."""
    if path in LOOPS:
        out = x[PREROLL:PREROLL + frames].copy()
        fade = np.linspace(0.0, 1.0, OVERLAP, endpoint=False)
        out[:OVERLAP] = out[:OVERLAP] * fade + x[PREROLL + frames:PREROLL + frames + OVERLAP] * (
            1.0 - fade)
        return out
    out = x[:frames].copy()
    ramp = 0.5 - 0.5 * np.cos(np.linspace(0.0, np.pi, RAMP))
    if path in IMPACTS:
        # A crack that falls away within a tenth of a second over a rumble that dies out by
        # the end, peaking at -3 dBFS.
        t = np.arange(frames)
        out *= np.minimum(1.0, t / 48.0) * (0.6 * np.exp(-t / (0.08 * RATE)) +
                                            0.4 * np.exp(-t * np.log(1000.0) / frames))
        out *= 0.7 / np.max(np.abs(out))
    else:
        out[:RAMP] *= ramp
    out[-RAMP:] *= ramp[::-1]
    return out


def write_effect(assets, path, frames, synth, effects):
    out = os.path.join(assets, path)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    length = frames + (PREROLL + OVERLAP if path in LOOPS else 0)
    raw = run(["sox", "-R", "-n", "-r", str(RATE), "-c", "1", "-b", "32", "-e", "floating-point",
               "-t", "raw", "-", "synth", "%ds" % length] + synth + ["gain", "-6"] + effects)
    x = shape_effect(path, np.frombuffer(raw, dtype="<f4").astype(np.float64), frames)
    pcm = np.clip(np.round(x * 32768), -32768, 32767).astype("<i2")
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())
    return frames * 1 * 2


def track_frames(seconds):
    return int((Decimal(seconds) * RATE).quantize(Decimal(1), rounding=ROUND_HALF_UP))


SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
# FluidSynth's settings, named so that a changed default cannot change the sound: one core,
# float output at the catalogue's rate, its reverb and chorus with FluidSynth 2.3's parameters.
FLUIDSYNTH = ["fluidsynth", "-n", "-i", "-q", "-g", "0.4", "-r", str(RATE), "-O", "float",
              "-T", "raw", "-o", "synth.cpu-cores=1", "-o", "synth.polyphony=256",
              "-o", "synth.reverb.active=1", "-o", "synth.reverb.room-size=0.2",
              "-o", "synth.reverb.damp=0.0", "-o", "synth.reverb.width=0.5",
              "-o", "synth.reverb.level=0.9", "-o", "synth.chorus.active=1",
              "-o", "synth.chorus.nr=3", "-o", "synth.chorus.level=2.0",
              "-o", "synth.chorus.speed=0.3", "-o", "synth.chorus.depth=8.0"]
TARGET_LUFS = -16.0
# Sample peaks stay below this, leaving the encoder room under the -1 dBTP target.
CEILING = 10 ** (-2.0 / 20)
FADE_SECONDS = 2.0
# The limiter works through a track this many blocks at a time.
CHUNK_BLOCKS = 1024


def limit(samples, ceiling):
    """Gain reduction over 256-frame blocks so that no sample exceeds the ceiling: each block's
    needed gain spreads 8 blocks either way and is then averaged over 4 either way, so the gain
    never rises above what a peak needs within the blocks that reach it. Limits the samples in
    place and returns them."""
    block = 256
    frames = samples.shape[0]
    count = -(-frames // block)
    # Block peaks, then the gain, a stretch at a time: whole-track temporaries cost more in fresh
    # pages than in arithmetic, and every step is per sample, so the result is the same.
    peaks = np.zeros(count)
    for first in range(0, count, CHUNK_BLOCKS):
        stretch = samples[first * block:(first + CHUNK_BLOCKS) * block]
        part = np.maximum(np.abs(stretch[:, 0]), np.abs(stretch[:, 1]))
        whole = part.shape[0] // block
        peaks[first:first + whole] = part[:whole * block].reshape(whole, block).max(axis=1)
        if part.shape[0] > whole * block:
            peaks[first + whole] = part[whole * block:].max()
    need = np.minimum(1.0, ceiling / np.maximum(peaks, 1e-12))
    spread = need.copy()
    for shift in range(1, 9):
        spread[shift:] = np.minimum(spread[shift:], need[:-shift])
        spread[:-shift] = np.minimum(spread[:-shift], need[shift:])
    padded = np.pad(spread, 4, mode="edge")
    smooth = np.convolve(padded, np.ones(9) / 9, mode="valid")
    centres = np.arange(count) * block + block / 2
    step = CHUNK_BLOCKS * block
    for first in range(0, frames, step):
        part = samples[first:first + step]
        part *= np.interp(np.arange(first, first + part.shape[0]), centres, smooth)[:, None]
        # Interpolation between two limited blocks stays below both; the clip only guards
        # rounding.
        np.clip(part, -ceiling, ceiling, out=part)
    return samples


def master(samples):
    """The mix at the target loudness, peaks limited, the last seconds faded out."""
    fade = int(FADE_SECONDS * RATE)
    samples[-fade:] *= np.cos(np.linspace(0, np.pi / 2, fade))[:, None] ** 2
    # Loudness is linear in the gain; the limiter takes a little off, which the second
    # measurement gives back (the second limiting touches only the few peaks it lifts).
    for _ in range(2):
        samples *= 10 ** ((TARGET_LUFS - loudness.integrated_lufs(samples)) / 20)
        samples = limit(samples, CEILING)
    return samples


def render(midi, scratch, name):
    """FluidSynth's rendering of the MIDI bytes: float stereo frames."""
    mid = os.path.join(scratch, name + ".mid")
    raw = os.path.join(scratch, name + ".raw")
    with open(mid, "wb") as f:
        f.write(midi)
    run(FLUIDSYNTH + ["-F", raw, SOUNDFONT, mid], stderr=subprocess.DEVNULL)
    rendered = np.fromfile(raw, dtype="<f4").reshape(-1, 2)
    os.remove(raw)
    os.remove(mid)
    return rendered


def render_track(track, scratch):
    """The track's composition (MIDI bytes), its description and its 16-bit PCM frames."""
    song = compose.compose(track)
    midi = song.smf()
    rendered = render(midi, scratch, track["id"])
    frames = track_frames(repr(track["durationSeconds"]))
    # The float frames widen straight into the track's length (exactly), and the mastering and
    # the scaling to 16 bits work in place: each whole-track copy would cost a track's worth of
    # fresh pages.
    samples = np.zeros((frames, 2))
    samples[:min(frames, rendered.shape[0])] = rendered[:frames]
    del rendered
    samples = master(samples)
    samples *= 32767
    pcm = np.round(samples, out=samples).astype("<i2")
    return midi, song.describe(), pcm


def decoded_bytes(path):
    """The size of the MP3's samples as mpg123 decodes them, counted as they stream by."""
    with subprocess.Popen(["mpg123", "-q", "-s", path], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL) as decoder:
        size = 0
        while chunk := decoder.stdout.read(1 << 20):
            size += len(chunk)
    if decoder.returncode:
        raise subprocess.CalledProcessError(decoder.returncode, decoder.args)
    return size


def recipe_of(midi):
    """The digest of a track's source: the composition and everything that renders it."""
    return hashlib.sha256(midi + json.dumps(FLUIDSYNTH + [SOUNDFONT, TARGET_LUFS, CEILING,
                                                          FADE_SECONDS]).encode()).hexdigest()


def toolchain():
    """What else decides a track's bytes besides its recipe: the versions of FluidSynth, lame
    and numpy, the sound font's digest and this folder's mastering code. A cached recording is
    reused only where all of these are the same."""
    here = os.path.dirname(os.path.abspath(__file__))
    facts = [run(["fluidsynth", "--version"], stderr=subprocess.DEVNULL).decode(),
             run(["lame", "--version"]).decode().splitlines()[0],
             run(["mpg123", "--version"]).decode().strip(), np.__version__]
    for path in (SOUNDFONT, os.path.join(here, "generate.py"), os.path.join(here, "loudness.py")):
        with open(path, "rb") as f:
            facts.append(hashlib.sha256(f.read()).hexdigest())
    return json.dumps(facts)


def keep_size(cached, cached_size, size):
    """Writes the recording's decoded size beside it in one step (a partial file renamed)."""
    partial = cached + ".%d.size.part" % os.getpid()
    with open(partial, "w", encoding="utf-8") as f:
        f.write("%d\n" % size)
    os.replace(partial, cached_size)


def write_track(assets, track, scratch, cache=None, tools=""):
    """Composes, renders, masters and encodes the track into ASSETS_DIR/sounds/music, or copies
    the recording of the same recipe and toolchain from the cache folder. Returns its decoded
    PCM bytes, its recipe digest and its description."""
    out = os.path.join(assets, "sounds/music/%s" % track["filename"])
    os.makedirs(os.path.dirname(out), exist_ok=True)
    song = compose.compose(track)
    recipe = recipe_of(song.smf())
    cached = None
    if cache:
        key = hashlib.sha256((recipe + tools).encode()).hexdigest()
        cached = os.path.join(cache, key + ".mp3")
        # The recording's decoded size, kept beside it: the second preset copies the recording
        # and needs no decoding.
        cached_size = os.path.join(cache, key + ".pcm")
    if cached and os.path.exists(cached) and os.path.exists(cached_size):
        shutil.copyfile(cached, out)
        with open(cached_size, encoding="utf-8") as f:
            text = f.read().strip()
        if text.isdigit():
            size = int(text)
        else:
            # A size that does not read as one (a damaged cache file) is decoded again and kept.
            size = decoded_bytes(out)
            keep_size(cached, cached_size, size)
        os.utime(cached)
        os.utime(cached_size)
        return size, recipe, song.describe()
    wav = os.path.join(scratch, track["id"] + ".wav")
    midi, _, pcm = render_track(track, scratch)
    assert recipe_of(midi) == recipe
    with wave.open(wav, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm)
    run(["lame", "--silent", "--cbr", "-b", "256", "-q", "7", "--resample", "48", wav, out])
    os.remove(wav)
    size = decoded_bytes(out)
    if cached:
        os.makedirs(cache, exist_ok=True)
        keep_size(cached, cached_size, size)
        partial = cached + ".%d.part" % os.getpid()
        shutil.copyfile(out, partial)
        os.replace(partial, cached)
    return size, recipe, song.describe()


def prune_cache(cache, days=3):
    """Removes the cached recordings that no run has used for some days."""
    if not cache or not os.path.isdir(cache):
        return
    old = time.time() - days * 86400
    for name in os.listdir(cache):
        path = os.path.join(cache, name)
        if name.endswith((".mp3", ".pcm", ".part")) and os.path.getmtime(path) < old:
            os.remove(path)


@contextlib.contextmanager
def cache_held(cache):
    """One generator at a time renders into a cache folder: the ci and release builds run side by
    side, and the second to come waits for the first and copies the recordings it made instead of
    rendering them again."""
    if not cache:
        yield
        return
    os.makedirs(cache, exist_ok=True)
    with open(os.path.join(cache, ".lock"), "a", encoding="utf-8") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def compiled_track(assets, track, recipe_sha):
    with open(os.path.join(assets, "sounds/music", track["filename"]), "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    compiled = dict(track)
    compiled.update({
        "sha256": digest, "codec": "mp3", "sampleRateHz": RATE, "channels": 2,
        "bitrateKbps": 256, "integratedLufs": None, "truePeakDbtp": None,
        "loudnessRangeLu": None, "sourceFilename": track["id"] + ".wav",
        "sourceAssetId": "generated:" + track["id"], "sourceSha256": recipe_sha,
        "sourceIntegratedLufs": None})
    return compiled


def soundtrack_header_text(document):
    assert ")json\"" not in document
    return ("// Generated by tools/audio/generate.py: the soundtrack document compiled into the\n"
            "// program. Do not edit.\n#pragma once\n\n#include <string_view>\n\n"
            "namespace drav_game_product::music::generated {\n\n"
            "inline constexpr std::string_view kSoundtrackDocument = R\"json(" + document +
            ")json\";\n\n}  // namespace drav_game_product::music::generated\n")


def entry(assets, path, pcm):
    with open(os.path.join(assets, path), "rb") as f:
        data = f.read()
    wav = path.endswith(".wav")
    return {
        "asset": path,
        "sha256": hashlib.sha256(data).hexdigest(),
        "format": "wav" if wav else "mp3",
        "buffering": "single" if wav else "queued",
        "inputBytes": len(data),
        "preparedBytes": 8388608 + 4 * pcm,
        "deviceBytes": 2 * pcm + 65536,
    }


def header_text(document):
    assert ")json\"" not in document
    return ("// Generated by tools/audio/generate.py: the audio asset catalogue compiled into the\n"
            "// program. Do not edit.\n#pragma once\n\n#include <string_view>\n\n"
            "namespace drav_game_product::model_residency::generated {\n\n"
            "inline constexpr std::string_view kAudioCatalogue = R\"json(" + document +
            ")json\";\n\n}  // namespace drav_game_product::model_residency::generated\n")


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def write_documents(assets, soundtrack, pcm, recipes, catalogue_path, header_path,
                    soundtrack_path, soundtrack_header):
    """The audio catalogue and the compiled soundtrack document, and their headers, from the
    files under ASSETS_DIR, their decoded PCM bytes and the tracks' recipe digests."""
    assert sorted(pcm) == sorted(ORDER)
    document = json.dumps({"schemaVersion": 1,
                           "assets": [entry(assets, path, pcm[path]) for path in ORDER]},
                          indent=2)
    write_if_changed(catalogue_path, document + "\n")
    write_if_changed(header_path, header_text(document))
    compiled = dict(soundtrack)
    compiled["tracks"] = [compiled_track(assets, track, recipe)
                          for track, recipe in zip(soundtrack["tracks"], recipes)]
    soundtrack_document = json.dumps(compiled, indent=2) + "\n"
    write_if_changed(soundtrack_path, soundtrack_document)
    write_if_changed(soundtrack_header, soundtrack_header_text(soundtrack_document))


def load_soundtrack():
    with open(SOUNDTRACK, encoding="utf-8") as f:
        return json.load(f)


def main():
    arguments = sys.argv[1:]
    verbose = "--describe" in arguments
    cache = None
    if "--cache" in arguments:
        at = arguments.index("--cache")
        cache = arguments[at + 1]
        del arguments[at:at + 2]
    arguments = [a for a in arguments if a != "--describe"]
    if len(arguments) != 5:
        sys.exit(__doc__)
    assets, catalogue_path, header_path, soundtrack_path, soundtrack_header = arguments
    soundtrack = load_soundtrack()
    tracks = soundtrack["tracks"]
    tools = toolchain() if cache else ""
    pcm = {}
    recipes = []
    # Each track is composed, rendered, mastered and encoded in a process of its own (at most
    # four at once: each holds its track's samples; and no more than the cores this process may
    # run on), the longest first so that the last to finish is short; the effects are made
    # meanwhile. The results come back in track order.
    longest_first = sorted(range(len(tracks)), key=lambda i: -float(tracks[i]["durationSeconds"]))
    with cache_held(cache), tempfile.TemporaryDirectory() as scratch:
        with ProcessPoolExecutor(max_workers=min(4, len(os.sched_getaffinity(0)))) as pool:
            futures = {i: pool.submit(write_track, assets, tracks[i], scratch, cache, tools)
                       for i in longest_first}
            for path, frames, synth, effects in EFFECTS:
                pcm[path] = write_effect(assets, path, frames, synth, effects)
            made = [futures[i].result() for i in range(len(tracks))]
        prune_cache(cache)
    for track, (size, recipe_sha, description) in zip(tracks, made):
        pcm["sounds/music/%s" % track["filename"]] = size
        recipes.append(recipe_sha)
        if verbose:
            print("%s: %s" % (track["id"], description))
    write_documents(assets, soundtrack, pcm, recipes, catalogue_path, header_path,
                    soundtrack_path, soundtrack_header)


if __name__ == "__main__":
    main()

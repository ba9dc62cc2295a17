"""Generates the game's sounds and the audio asset catalogue compiled into the program.

Usage: generate.py ASSETS_DIR CATALOGUE_JSON HEADER
Writes 19 effects (mono, 48 kHz, 16-bit WAV) and 15 music tracks (stereo, 48 kHz, 256 kbps CBR
MP3) under ASSETS_DIR/sounds/, the catalogue document (schemaVersion 1, the 34 entries in the
game's declaration order, indented by two blanks) to CATALOGUE_JSON, and a C++ header that holds
the same text to HEADER. sox runs with -R and lame with fixed settings, so two runs write the same
bytes. Sizes: PCM is the decoded sample count x channels x 2 (WAV frames from the file, MP3
samples as mpg123 decodes them); preparedBytes = 8388608 + 4 x PCM; deviceBytes = 2 x PCM + 65536.
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
from decimal import ROUND_HALF_UP, Decimal

RATE = 48000

# Effects: path, frames, sox synth arguments after the length, sox effects after synth.
# The explosions last exactly as long as their cues; engine, sonic boom and up-thrust keep the
# lengths the game was tuned with.
EFFECTS = [
    ("sounds/engine.wav", 68566, ["brownnoise", "sine", "70"], ["lowpass", "900", "gain", "-9"]),
    ("sounds/explosion-heavy.wav", 281322, ["brownnoise"], ["lowpass", "700", "fade", "q", "0.01", "-0", "4.5"]),
    ("sounds/explosion-impact.wav", 170880, ["pinknoise"], ["lowpass", "1800", "fade", "q", "0.005", "-0", "3.2"]),
    ("sounds/explosion-ship.wav", 242791, ["brownnoise"], ["lowpass", "1100", "fade", "q", "0.01", "-0", "4.6"]),
    ("sounds/laser-beam-start.wav", 38400, ["sine", "300-1400"], ["gain", "-8", "fade", "q", "0.02", "-0", "0.3"]),
    ("sounds/laser-beam-sustain-loop.wav", 48000, ["sine", "1400", "sine", "1410"], ["gain", "-10"]),
    ("sounds/laser-beam-tail.wav", 38400, ["sine", "1400-200"], ["gain", "-8", "fade", "q", "0", "-0", "0.7"]),
    ("sounds/laser-beam.wav", 48000, ["square", "880"], ["lowpass", "3000", "gain", "-14"]),
    ("sounds/lateral-thrust.wav", 72000, ["whitenoise"], ["highpass", "600", "lowpass", "4000", "gain", "-12"]),
    ("sounds/plasma-bolt.wav", 38400, ["sawtooth", "900-150"], ["gain", "-9", "fade", "q", "0.005", "-0", "0.6"]),
    ("sounds/power-node-hum.wav", 96000, ["sine", "60", "sine", "120"], ["gain", "-12"]),
    ("sounds/rocket-flight-loop.wav", 96000, ["pinknoise"], ["bandpass", "1200", "600", "gain", "-10"]),
    ("sounds/rocket-launch.wav", 45600, ["brownnoise"], ["highpass", "200", "fade", "q", "0.02", "-0", "0.5"]),
    ("sounds/ship-status/warning-energy-alarm.wav", 48000, ["square", "660"], ["tremolo", "4", "90", "gain", "-14"]),
    ("sounds/ship-status/warning-energy-depleted.wav", 48000, ["sine", "520-260"], ["gain", "-8"]),
    ("sounds/ship-status/warning-missile-incoming.wav", 48000, ["square", "1200"], ["tremolo", "8", "100", "gain", "-14"]),
    ("sounds/ship-status/warning-shield-depleted.wav", 48000, ["triangle", "440-220"], ["gain", "-8"]),
    ("sounds/sonic-boom.wav", 26460, ["brownnoise"], ["lowpass", "400", "fade", "q", "0.002", "-0", "0.5"]),
    ("sounds/up-thrust.wav", 611317, ["brownnoise", "sine", "55"], ["lowpass", "1500", "gain", "-10"]),
]

# Tracks: id and play length in seconds (the soundtrack table's durations).
TRACKS = [
    ("dravmark-dub", "157.76"), ("starfall", "199.72"), ("rocky-void", "140.44"),
    ("into-the-void", "144.12"), ("neon-pursuit", "189.72"), ("battle-box", "122.36"),
    ("grid-blaster", "169.6"), ("space-chase", "197.84"), ("warzone", "172.96"),
    ("final-stand", "194.44"), ("motor-fumes", "120.133"), ("photon-beam", "198.173"),
    ("void-runner", "234.453"), ("void-runner-dub", "235.733"), ("battle-steady", "213.173"),
]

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


def write_effect(assets, path, frames, synth, effects):
    out = os.path.join(assets, path)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    run(["sox", "-R", "-n", "-r", str(RATE), "-c", "1", "-b", "16", "-e", "signed-integer",
         out, "synth", "%ds" % frames] + synth + ["gain", "-6"] + effects)
    return frames * 1 * 2


def track_frames(seconds):
    return int((Decimal(seconds) * RATE).quantize(Decimal(1), rounding=ROUND_HALF_UP))


def write_track(assets, index, name, seconds, scratch):
    out = os.path.join(assets, "sounds/music/%s.mp3" % name)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    wav = os.path.join(scratch, name + ".wav")
    # A slow chord per track, pulsed, different in each track.
    root = 55 * (1 + (index % 7) / 12)
    chord = []
    for ratio in (1.0, 1.5, 2.0, 2.5):
        chord += ["sine", "%.3f" % (root * ratio)]
    run(["sox", "-R", "-n", "-r", str(RATE), "-c", "2", "-b", "16", "-e", "signed-integer", wav,
         "synth", "%ds" % track_frames(seconds)] + chord +
        ["tremolo", "%.2f" % (0.5 + index / 10), "40", "gain", "-12"])
    run(["lame", "--silent", "--cbr", "-b", "256", "-q", "7", "--resample", "48", wav, out])
    os.remove(wav)
    decoded = run(["mpg123", "-q", "-s", out], stderr=subprocess.DEVNULL)
    return len(decoded)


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


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    assets, catalogue_path, header_path = sys.argv[1:]
    pcm = {}
    for path, frames, synth, effects in EFFECTS:
        pcm[path] = write_effect(assets, path, frames, synth, effects)
    with tempfile.TemporaryDirectory() as scratch:
        for index, (name, seconds) in enumerate(TRACKS):
            pcm["sounds/music/%s.mp3" % name] = write_track(assets, index, name, seconds, scratch)
    assert sorted(pcm) == sorted(ORDER)
    document = json.dumps({"schemaVersion": 1,
                           "assets": [entry(assets, path, pcm[path]) for path in ORDER]},
                          indent=2)
    write_if_changed(catalogue_path, document + "\n")
    write_if_changed(header_path, header_text(document))


if __name__ == "__main__":
    main()

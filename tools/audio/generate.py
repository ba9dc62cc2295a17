"""Generates the game's sounds and the audio asset catalogue compiled into the program.

Usage: generate.py ASSETS_DIR CATALOGUE_JSON HEADER SOUNDTRACK_JSON SOUNDTRACK_HEADER
Writes 19 effects (mono, 48 kHz, 16-bit WAV) and 15 music tracks (stereo, 48 kHz, 256 kbps CBR
MP3) under ASSETS_DIR/sounds/, the catalogue document (schemaVersion 1, the 34 entries in the
game's declaration order, indented by two blanks) to CATALOGUE_JSON, and a C++ header that holds
the same text to HEADER. The tracks come from the authored soundtrack document
content/audio/soundtrack.json (its ids, lengths and intensities); the compiled soundtrack document
(the authored one with each track's 12 production keys added: the MP3's digest and format, the
recipe it was made from and null loudness measurements) goes to SOUNDTRACK_JSON and a header
holding it to SOUNDTRACK_HEADER. sox runs with -R and lame with fixed settings, so two runs write
the same bytes. Sizes: PCM is the decoded sample count x channels x 2 (WAV frames from the file, MP3
samples as mpg123 decodes them); preparedBytes = 8388608 + 4 x PCM; deviceBytes = 2 x PCM + 65536.
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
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


def write_effect(assets, path, frames, synth, effects):
    out = os.path.join(assets, path)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    run(["sox", "-R", "-n", "-r", str(RATE), "-c", "1", "-b", "16", "-e", "signed-integer",
         out, "synth", "%ds" % frames] + synth + ["gain", "-6"] + effects)
    return frames * 1 * 2


def track_frames(seconds):
    return int((Decimal(seconds) * RATE).quantize(Decimal(1), rounding=ROUND_HALF_UP))


def track_recipe(index, track, frames):
    """The sox arguments of one track: a chord pulsed at a tempo; the tempo, the number of voices
    and the depth of the pulse rise with the track's intensity."""
    intensity = min(max(track["intensity"], 0), 100)
    root = 55 * (1 + (index % 7) / 12)
    voices = 2 + intensity // 20
    chord = []
    for ratio in (1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0)[:voices]:
        chord += ["sine", "%.3f" % (root * ratio)]
    beats_per_minute = 60 + intensity
    pulse = "%.3f" % (beats_per_minute / 60 * 2)
    depth = str(30 + intensity // 2)
    return (["synth", "%ds" % frames] + chord +
            ["tremolo", pulse, depth, "gain", "%d" % (-9 - voices)])


def write_track(assets, index, track, scratch):
    name = track["id"]
    out = os.path.join(assets, "sounds/music/%s" % track["filename"])
    os.makedirs(os.path.dirname(out), exist_ok=True)
    wav = os.path.join(scratch, name + ".wav")
    recipe = track_recipe(index, track, track_frames(repr(track["durationSeconds"])))
    run(["sox", "-R", "-n", "-r", str(RATE), "-c", "2", "-b", "16", "-e", "signed-integer", wav]
        + recipe)
    run(["lame", "--silent", "--cbr", "-b", "256", "-q", "7", "--resample", "48", wav, out])
    os.remove(wav)
    decoded = run(["mpg123", "-q", "-s", out], stderr=subprocess.DEVNULL)
    recipe_sha = hashlib.sha256(json.dumps(recipe).encode()).hexdigest()
    return len(decoded), recipe_sha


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


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    assets, catalogue_path, header_path, soundtrack_path, soundtrack_header = sys.argv[1:]
    with open(SOUNDTRACK, encoding="utf-8") as f:
        soundtrack = json.load(f)
    pcm = {}
    for path, frames, synth, effects in EFFECTS:
        pcm[path] = write_effect(assets, path, frames, synth, effects)
    recipes = []
    # Each track is made by its own sox, lame and mpg123 processes; running them side by side
    # keeps this step off the build's critical path. The results come back in track order.
    with tempfile.TemporaryDirectory() as scratch:
        with ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
            made = list(pool.map(lambda item: write_track(assets, item[0], item[1], scratch),
                                 enumerate(soundtrack["tracks"])))
        for track, (size, recipe_sha) in zip(soundtrack["tracks"], made):
            pcm["sounds/music/%s" % track["filename"]] = size
            recipes.append(recipe_sha)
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


if __name__ == "__main__":
    main()

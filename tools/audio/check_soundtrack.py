"""Checks the compiled soundtrack document against the soundtrack table and its recordings.

Usage: check_soundtrack.py ASSETS_DIR SOUNDTRACK_JSON
Every track must have the 23 keys in their order, the table's ids, lengths, roles, intensities,
weights, minimum play and crossfade times, printable ASCII texts without "=" or " // ", the
MP3's SHA-256 (sha256sum), "mp3", 48000, 2 and 256, null loudness measurements, "generated:" and
its id as the source asset, and its MP3 must decode (mpg123) to exactly durationSeconds x 48000
stereo frames. Prints the problems found, one per line, and exits with 1 when there is any.
"""
import json
import os
import subprocess
import sys
from decimal import Decimal

KEYS = ["order", "id", "title", "artist", "filename", "durationSeconds", "roles", "intensity",
        "weight", "minimumPlaySeconds", "crossfadeSeconds", "sha256", "codec", "sampleRateHz",
        "channels", "bitrateKbps", "integratedLufs", "truePeakDbtp", "loudnessRangeLu",
        "sourceFilename", "sourceAssetId", "sourceSha256", "sourceIntegratedLufs"]
TOP = ["schemaVersion", "album", "artist", "targetIntegratedLufs", "targetTruePeakDbtp",
       "rightsStatement", "tracks"]

# id, durationSeconds, roles, intensity, weight (the soundtrack table).
TABLE = [
    ("dravmark-dub", "157.76", "title lobby exploration", 38, "1.25"),
    ("starfall", "199.72", "title lobby exploration victory", 46, "1.0"),
    ("rocky-void", "140.44", "lobby exploration", 34, "1.15"),
    ("into-the-void", "144.12", "exploration defeat", 30, "1.0"),
    ("neon-pursuit", "189.72", "deployment exploration combat", 64, "1.15"),
    ("battle-box", "122.36", "deployment combat", 72, "1.1"),
    ("grid-blaster", "169.6", "combat critical", 82, "1.1"),
    ("space-chase", "197.84", "deployment combat critical", 86, "1.15"),
    ("warzone", "172.96", "combat critical", 91, "1.2"),
    ("final-stand", "194.44", "critical victory defeat", 88, "1.25"),
    ("motor-fumes", "120.133", "deployment combat critical", 78, "1.1"),
    ("photon-beam", "198.173", "deployment exploration combat", 68, "1.1"),
    ("void-runner", "234.453", "deployment exploration combat", 66, "1.1"),
    ("void-runner-dub", "235.733", "lobby exploration combat", 58, "1.1"),
    ("battle-steady", "213.173", "deployment combat critical", 84, "1.15"),
]


def display_text(value):
    return (isinstance(value, str) and value != "" and all(32 <= ord(c) < 127 for c in value)
            and "=" not in value and " // " not in value)


def check(assets, path):
    problems = []
    with open(path, encoding="utf-8") as f:
        document = json.load(f, parse_float=Decimal)
    if list(document) != TOP or document["schemaVersion"] != 1:
        problems.append("top-level keys %s" % list(document))
    if document.get("targetIntegratedLufs") != Decimal("-16.0") or \
            document.get("targetTruePeakDbtp") != Decimal("-1.0"):
        problems.append("loudness targets")
    for key in ("album", "artist", "rightsStatement"):
        if not display_text(document.get(key)):
            problems.append("%s is not a display text" % key)
    tracks = document.get("tracks", [])
    if len(tracks) != len(TABLE):
        problems.append("%d tracks" % len(tracks))
    for index, (track, row) in enumerate(zip(tracks, TABLE)):
        name, duration, roles, intensity, weight = row
        if list(track) != KEYS:
            problems.append("%s: keys %s" % (name, list(track)))
            continue
        expected = {"order": index, "id": name, "filename": name + ".mp3",
                    "durationSeconds": Decimal(duration), "roles": roles.split(),
                    "intensity": intensity, "weight": Decimal(weight),
                    "minimumPlaySeconds": Decimal("40.0"), "crossfadeSeconds": Decimal("4.0"),
                    "codec": "mp3", "sampleRateHz": 48000, "channels": 2, "bitrateKbps": 256,
                    "integratedLufs": None, "truePeakDbtp": None, "loudnessRangeLu": None,
                    "sourceIntegratedLufs": None, "sourceAssetId": "generated:" + name}
        for key, value in expected.items():
            if track[key] != value or type(track[key]) is not type(value):
                problems.append("%s: %s is %r" % (name, key, track[key]))
        for key in ("title", "artist"):
            if not display_text(track[key]):
                problems.append("%s: %s is not a display text" % (name, key))
        for key in ("sha256", "sourceSha256"):
            if len(track[key]) != 64 or any(c not in "0123456789abcdef" for c in track[key]):
                problems.append("%s: %s" % (name, key))
        if not track["sourceFilename"]:
            problems.append("%s: sourceFilename" % name)
        mp3 = os.path.join(assets, "sounds", "music", track["filename"])
        digest = subprocess.run(["sha256sum", mp3], check=True, stdout=subprocess.PIPE).stdout
        if digest.split()[0].decode() != track["sha256"]:
            problems.append("%s: sha256 differs from the file" % name)
        decoded = subprocess.run(["mpg123", "-q", "-s", mp3], check=True, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL).stdout
        frames = Decimal(duration) * 48000
        if frames != frames.to_integral_value() or len(decoded) != int(frames) * 4:
            problems.append("%s: %d decoded bytes for %s s" % (name, len(decoded), duration))
    return problems


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    problems = check(sys.argv[1], sys.argv[2])
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()

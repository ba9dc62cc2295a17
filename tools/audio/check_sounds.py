"""Checks the generated sounds against their catalogue with the system's own tools.

Usage: check_sounds.py ASSETS_DIR CATALOGUE_JSON [--regenerate]
Every entry's size and SHA-256 must equal stat and sha256sum; soxi must report each effect as
mono 48 kHz 16-bit signed PCM below 4 MiB of samples (the three explosions with their exact frame
counts) and each track as stereo 48 kHz at 256 kbps; mpg123 -t must decode every track; the byte
formulas must hold over the decoded sizes. With --regenerate the generator runs again into a
temporary folder and every file, the compiled soundtrack document (soundtrack.json beside
CATALOGUE_JSON) included, must compare equal (cmp). Prints the problems found, one per
line, and exits with 1 when there is any.
"""
import json
import os
import subprocess
import sys
import tempfile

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
        else:
            if subprocess.run(["mpg123", "-q", "-t", full], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode != 0:
                problems.append("%s: mpg123 -t" % path)
            facts = (soxi("-r", full), soxi("-c", full), soxi("-B", full))
            if facts != ("48000", "2", "256k"):
                problems.append("%s: format %s" % (path, facts))
            if (entry["format"], entry["buffering"]) != ("mp3", "queued") or \
                    not path.startswith("sounds/music/"):
                problems.append("%s: codec" % path)
            pcm = len(out(["mpg123", "-q", "-s", full]))
        if entry["preparedBytes"] != 8388608 + 4 * pcm:
            problems.append("%s: preparedBytes" % path)
        if entry["deviceBytes"] != 2 * pcm + 65536:
            problems.append("%s: deviceBytes" % path)
    return problems, entries


def regenerate(assets, catalogue_path, entries):
    problems = []
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as scratch:
        again = os.path.join(scratch, "catalogue.json")
        soundtrack_again = os.path.join(scratch, "soundtrack.json")
        subprocess.run([sys.executable, os.path.join(here, "generate.py"), scratch, again,
                        os.path.join(scratch, "catalogue.h"), soundtrack_again,
                        os.path.join(scratch, "soundtrack.h")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        soundtrack = os.path.join(os.path.dirname(catalogue_path), "soundtrack.json")
        pairs = [(catalogue_path, again), (soundtrack, soundtrack_again)] + [
            (os.path.join(assets, e["asset"]), os.path.join(scratch, e["asset"])) for e in entries]
        for first, second in pairs:
            if subprocess.run(["cmp", "-s", first, second]).returncode != 0:
                problems.append("%s differs when generated again" % first)
    return problems


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    assets, catalogue_path = sys.argv[1:3]
    problems, entries = check(assets, catalogue_path)
    if len(sys.argv) == 4 and sys.argv[3] == "--regenerate":
        problems += regenerate(assets, catalogue_path, entries)
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()

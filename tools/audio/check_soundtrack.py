"""Checks the compiled soundtrack document against the soundtrack table and its recordings.

Usage: check_soundtrack.py ASSETS_DIR SOUNDTRACK_JSON
Every track must have the 23 keys in their order, the table's ids, lengths, roles, intensities,
weights, minimum play and crossfade times, printable ASCII texts without "=" or " // ", the
MP3's SHA-256 (sha256sum), "mp3", 48000, 2 and 256, null loudness measurements, "generated:" and
its id as the source asset, and its MP3 must decode (mpg123) to exactly durationSeconds x 48000
stereo frames. Each recording must also sound like music (listen()): integrated loudness within
1 LU of -16 LUFS and sample peaks below -1 dBFS; onsets (drums, notes) at least once a second;
a fifth of its energy and its strongest spectral lines above 300 Hz; and a spectrum and an onset
rate that change between its parts (not one constant sound); drums (onsets above 4 kHz) at
least once a second. Across the tracks, every title track is calmer (fewer onsets a second and a
slower tempo as heard, see tempo_of) than every combat track of intensity 80 and above.
DRAV_SOUNDTRACK_FACTS=1 in the environment prints each track's facts.
Prints the problems found, one per line, and exits with 1 when there is any.
"""
import json
import os
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor
from decimal import Decimal

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import loudness  # noqa: E402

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
    return problems


TARGET_LUFS = -16.0
PARTS = 8
HIGH_BAND_HZ = 4000.0


def decode(mp3):
    """The MP3's decoded 16-bit stereo samples (mpg123), as bytes."""
    return subprocess.run(["mpg123", "-q", "-s", mp3], check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL).stdout


def tempo_of(flux, low=50.0, high=200.0, centre=110.0, octaves=0.6):
    """The tempo in BPM that the onset strength repeats at most strongly (the autocorrelation's
    peak between low and high BPM, weighted towards a tap rate near centre BPM as a listener's
    is): for the facts only."""
    hop = loudness.HOP / loudness.RATE
    x = flux - np.mean(flux)
    size = 1 << int(np.ceil(np.log2(2 * x.size)))
    spectrum = np.fft.rfft(x, size)
    correlation = np.fft.irfft(spectrum * np.conj(spectrum), size)[:x.size]
    lags = np.arange(int(60 / high / hop), int(60 / low / hop) + 1)
    bpm = 60 / (lags * hop)
    prior = np.exp(-0.5 * (np.log2(bpm / centre) / octaves) ** 2)
    best = lags[np.argmax(np.maximum(correlation[lags], 0) * prior)]
    # Parabolic interpolation between the lag's neighbours.
    a, b, c = correlation[best - 1:best + 2]
    shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c else 0.0
    return 60 / ((best + shift) * hop)


def listen(name, mp3):
    """Facts of the decoded recording and the problems a listener would notice."""
    decoded = decode(mp3)
    stereo = np.frombuffer(decoded, dtype="<i2").reshape(-1, 2).astype(np.float32) / 32768
    facts = {"frames": stereo.shape[0], "lufs": loudness.integrated_lufs(stereo),
             "peak_db": 20 * np.log10(max(float(np.max(np.abs(stereo))), 1e-9))}
    features = loudness.frame_features(np.mean(stereo, axis=1))
    hop_seconds = loudness.HOP / loudness.RATE
    seconds = stereo.shape[0] / loudness.RATE
    onset_times = loudness.onsets(features["flux"])
    # Drums: onsets of the flux above 4 kHz, where hats, snares, shakers and crashes are and a
    # pulsed chord is not.
    drum_times = loudness.onsets(features["flux_high"])
    facts["onsets_per_second"] = len(onset_times) / seconds
    facts["drum_onsets_per_second"] = len(drum_times) / seconds
    facts["tempo_bpm"] = tempo_of(features["flux"])
    power = features["power"]
    facts["share_above_300"] = float(np.sum(features["high"]) / max(np.sum(power), 1e-30))
    # One of the five strongest lines of a frame above 300 Hz (the melody and arpeggios stand
    # above the pad and bass), in a good part of the audible frames.
    loud_frames = power > np.max(power) * 1e-4
    facts["frames_with_line_above_300"] = float(np.mean(features["line_above"][loud_frames]))
    facts["strongest_median_hz"] = float(np.median(features["strongest_hz"][loud_frames]))
    # The parts: eight equal stretches, the last six seconds (the ending) left out.
    usable = int((seconds - 6) / hop_seconds)
    part_centroid, part_rate = [], []
    for part in np.array_split(np.arange(usable), PARTS):
        frames = part[loud_frames[part]]
        part_centroid.append(float(np.mean(features["centroid"][frames])) if frames.size else 0.0)
        start, end = part[0] * hop_seconds, (part[-1] + 1) * hop_seconds
        inside = np.sum((onset_times >= start) & (onset_times < end))
        part_rate.append(inside / (end - start))
    facts["part_centroids"] = part_centroid
    facts["part_onset_rates"] = part_rate
    problems = []
    if abs(facts["lufs"] - TARGET_LUFS) > 1.0:
        problems.append("%s: integrated loudness %.1f LUFS" % (name, facts["lufs"]))
    if facts["peak_db"] > -1.0:
        problems.append("%s: peaks at %.2f dBFS" % (name, facts["peak_db"]))
    if facts["onsets_per_second"] < 1.0:
        problems.append("%s: %.2f onsets a second" % (name, facts["onsets_per_second"]))
    if facts["drum_onsets_per_second"] < 1.0:
        problems.append("%s: %.2f drum onsets (above 4 kHz) a second" %
                        (name, facts["drum_onsets_per_second"]))
    if facts["share_above_300"] < 0.2 or facts["frames_with_line_above_300"] < 0.5:
        problems.append("%s: little above 300 Hz (%.0f %% of the energy, lines in %.0f %% of the "
                        "frames)" % (name, 100 * facts["share_above_300"],
                                     100 * facts["frames_with_line_above_300"]))
    spread = (max(part_centroid) - min(part_centroid)) / max(np.mean(part_centroid), 1e-9)
    if spread < 0.15:
        problems.append("%s: one constant spectrum (centroids %s Hz)" %
                        (name, " ".join("%.0f" % c for c in part_centroid)))
    rate_spread = (max(part_rate) - min(part_rate)) / max(np.mean(part_rate), 1e-9)
    if max(part_rate) - min(part_rate) < 0.5 or rate_spread < 0.15:
        problems.append("%s: one constant onset rate (%s a second)" %
                        (name, " ".join("%.1f" % r for r in part_rate)))
    return facts, problems


def listen_all(assets, tracks):
    """Every track's facts and problems, and the problems between tracks."""
    paths = [os.path.join(assets, "sounds", "music", t["filename"]) for t in tracks]
    with ProcessPoolExecutor(max_workers=min(4, len(os.sched_getaffinity(0)))) as pool:
        heard = list(pool.map(listen, [t["id"] for t in tracks], paths))
    problems = [p for _, found in heard for p in found]
    for track, (facts, _) in zip(tracks, heard):
        frames = Decimal(str(track["durationSeconds"])) * 48000
        if frames != frames.to_integral_value() or facts["frames"] != int(frames):
            problems.append("%s: %d decoded frames for %s s" %
                            (track["id"], facts["frames"], track["durationSeconds"]))
    calm = [(t["id"], f) for t, (f, _) in zip(tracks, heard) if "title" in t["roles"]]
    busy = [(t["id"], f) for t, (f, _) in zip(tracks, heard)
            if "combat" in t["roles"] and t["intensity"] >= 80]
    for calm_name, calm_facts in calm:
        for busy_name, busy_facts in busy:
            for key, what in (("onsets_per_second", "onsets a second"), ("tempo_bpm", "BPM")):
                if calm_facts[key] >= busy_facts[key]:
                    problems.append("%s (%.1f %s) is not calmer than %s (%.1f)" % (
                        calm_name, calm_facts[key], what, busy_name, busy_facts[key]))
    return heard, problems


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    problems = check(sys.argv[1], sys.argv[2])
    with open(sys.argv[2], encoding="utf-8") as f:
        tracks = json.load(f)["tracks"]
    heard, found = listen_all(sys.argv[1], tracks)
    problems += found
    if os.environ.get("DRAV_SOUNDTRACK_FACTS"):
        for track, (facts, _) in zip(tracks, heard):
            print("%s: %.1f LUFS, peak %.1f dBFS, tempo %.0f BPM heard, %.1f onsets/s (%.1f above "
                  "4 kHz), %.0f %% above 300 Hz, centroids %s Hz, onset rates %s /s" % (
                      track["id"], facts["lufs"], facts["peak_db"], facts["tempo_bpm"],
                      facts["onsets_per_second"], facts["drum_onsets_per_second"],
                      100 * facts["share_above_300"],
                      " ".join("%.0f" % c for c in facts["part_centroids"]),
                      " ".join("%.1f" % r for r in facts["part_onset_rates"])))
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()

"""The soundtrack composer's songs, read back from their MIDI bytes: the same entry gives the
same bytes, the bars fill the track, the form returns and varies, every part plays, and the
tempo and drums fit the track's situation (Python's unittest)."""
import json
import struct
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
import compose  # noqa: E402

TRACKS = json.loads((HERE.parents[2] / "content" / "audio" / "soundtrack.json").read_text())[
    "tracks"]
SONGS = {t["id"]: compose.compose(t) for t in TRACKS}


def notes_of(smf):
    """(tick, channel, pitch) of every note-on with a velocity, and the tempo in BPM."""
    assert smf[:4] == b"MThd"
    _, _, count, ppq = struct.unpack(">IHHH", smf[4:14])
    at, notes, tempo = 14, [], None
    for _ in range(count):
        kind, length = struct.unpack(">4sI", smf[at:at + 8])
        assert kind == b"MTrk"
        data, at, i, tick, status = smf[at + 8:at + 8 + length], at + 8 + length, 0, 0, 0
        while i < len(data):
            delta = 0
            while True:
                delta = delta << 7 | data[i] & 0x7F
                i += 1
                if data[i - 1] < 0x80:
                    break
            tick += delta
            status = data[i]
            if status == 0xFF:
                meta, size = data[i + 1], data[i + 2]
                if meta == 0x51:
                    tempo = 60_000_000 / int.from_bytes(data[i + 3:i + 6], "big")
                i += 3 + size
            elif status & 0xF0 == 0xC0:
                i += 2
            else:
                if status & 0xF0 == 0x90 and data[i + 2] > 0:
                    notes.append((tick, status & 0x0F, data[i + 1]))
                i += 3
    return notes, tempo, ppq


class Compose(unittest.TestCase):
    def test_the_same_entry_gives_the_same_bytes_and_entries_differ(self):
        songs = [SONGS[t["id"]].smf() for t in TRACKS]
        self.assertEqual(songs, [compose.compose(t).smf() for t in TRACKS])
        self.assertEqual(len(set(songs)), len(songs))

    def test_the_bars_fill_the_track_and_every_part_plays_in_every_stretch(self):
        for track in TRACKS:
            with self.subTest(track["id"]):
                song = SONGS[track["id"]]
                notes, tempo, ppq = notes_of(song.smf())
                bars = song.facts["bars"]
                self.assertAlmostEqual(bars * 4 * 60 / tempo, float(track["durationSeconds"]),
                                       delta=0.01)
                bar_ticks = 4 * ppq
                self.assertLess(max(t for t, _, _ in notes), bars * bar_ticks)
                # Drums, pad and a line above 300 Hz (MIDI 63) in every section; the bass in
                # every one but a bridge that drops it.
                start = 0
                for label, length in song.sections:
                    heard = [(c, p) for t, c, p in notes
                             if start * bar_ticks <= t < (start + length) * bar_ticks]
                    channels = {c for c, _ in heard}
                    self.assertTrue({compose.DRUMS, 0} <= channels, (label, start, channels))
                    self.assertTrue(label == "C" or 1 in channels, (label, start, channels))
                    self.assertTrue(any(p >= 63 for c, p in heard if c != compose.DRUMS))
                    start += length
                self.assertEqual(start, bars)

    def test_the_form_returns_varies_and_ends(self):
        for track in TRACKS:
            with self.subTest(track["id"]):
                form = [label for label, _ in SONGS[track["id"]].sections]
                self.assertEqual(form[0], "intro")
                self.assertEqual(form[-1], "outro")
                self.assertEqual(form.count("C"), 1)  # the bridge
                self.assertGreaterEqual(form.count("A"), 2)
                self.assertGreaterEqual(form.count("B"), 2)

    def test_the_tempo_and_drums_fit_the_situation(self):
        def facts(track):
            notes, tempo, ppq = notes_of(SONGS[track["id"]].smf())
            drums = sum(1 for _, c, _ in notes if c == compose.DRUMS)
            return tempo, drums / float(track["durationSeconds"])
        calm = [facts(t) for t in TRACKS if "title" in t["roles"] or "lobby" in t["roles"]
                and t["intensity"] < 50]
        driving = [facts(t) for t in TRACKS if "combat" in t["roles"] and t["intensity"] >= 80]
        self.assertLess(max(tempo for tempo, _ in calm), 105)
        self.assertGreater(min(tempo for tempo, _ in driving), 125)
        self.assertLess(max(rate for _, rate in calm), min(rate for _, rate in driving))

    def test_an_excerpt_holds_the_notes_that_begin_in_it_with_every_part_set_up(self):
        for track in TRACKS:
            with self.subTest(track["id"]):
                song = SONGS[track["id"]]
                start, end = compose.excerpt_ticks(song)
                self.assertEqual(end - start, 4 * compose.BAR)
                notes, tempo, _ = notes_of(song.smf())
                inside = sorted((t - start, c, p) for t, c, p in notes if start <= t < end)
                excerpt, excerpt_tempo, _ = notes_of(song.smf(start, end))
                self.assertEqual(sorted(excerpt), inside)
                self.assertEqual(excerpt_tempo, tempo)
                # Every part plays in it, and every program change comes first.
                self.assertTrue({0, 1, 2, 3, 4, compose.DRUMS} <= {c for _, c, _ in excerpt})
                self.assertIn(b"\x00\xc0", song.smf(start, end))

    def test_a_victory_ends_on_a_major_tonic(self):
        final = next(t for t in TRACKS if t["id"] == "final-stand")
        composer = compose.Composer(final)
        song = composer.compose()
        notes, _, ppq = notes_of(song.smf())
        last_bar = (song.facts["bars"] - 2) * 4 * ppq
        pad = sorted(p for t, c, p in notes if c == 0 and t == last_bar)
        self.assertEqual(len(pad), 3)
        self.assertEqual([(p - pad[0]) % 12 for p in pad], [0, 4, 7])
        # The tonic of the key, lifted a whole tone after the bridge as driving tracks are.
        self.assertEqual(composer.style, "drive")
        self.assertEqual(pad[0] % 12, (composer.key + 2) % 12)


if __name__ == "__main__":
    unittest.main()

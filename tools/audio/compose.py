"""Composes a soundtrack entry as a General MIDI song, deterministically from its catalogue entry.

compose(track) -> Song: the track's id seeds every choice, its intensity sets the style and tempo
and its roles the mode (a calm major title, a minor defeat, an outcome that resolves to major). The
song has a form of sections (intro, A and B sections that return varied, a bridge, an ending on
the tonic) whose bars fill the track's length exactly; a key and mode; a chord progression per
section over a bass line; drums with patterns per section and a fill before each new section; a
lead melody of call and answer phrases built on the chords, and arpeggios. Song.smf() gives the
Standard MIDI File bytes, Song.describe() the form, key, tempo and instruments in words.
"""
import hashlib
import random
import struct

PPQ = 480
SIXTEENTH = PPQ // 4
BAR = 4 * PPQ
DRUMS = 9

MODES = {
    "major": [0, 2, 4, 5, 7, 9, 11],
    "lydian": [0, 2, 4, 6, 7, 9, 11],
    "mixolydian": [0, 2, 4, 5, 7, 9, 10],
    "dorian": [0, 2, 3, 5, 7, 9, 10],
    "minor": [0, 2, 3, 5, 7, 8, 10],
    "phrygian": [0, 1, 3, 5, 7, 8, 10],
}
KEYS = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]

# Progressions as scale degrees (0 the tonic), one chord a bar.
MAJOR_PROGRESSIONS = [[0, 4, 5, 3], [0, 5, 3, 4], [5, 3, 0, 4], [0, 3, 5, 4], [3, 4, 2, 5],
                      [0, 2, 3, 4], [3, 0, 4, 5]]
MINOR_PROGRESSIONS = [[0, 5, 2, 6], [0, 3, 5, 4], [0, 6, 5, 6], [5, 6, 0, 0], [0, 5, 3, 4],
                      [0, 2, 6, 3], [3, 5, 6, 0], [0, 0, 5, 6]]

# General MIDI programs (0-based) and drum keys.
KICK, STICK, SNARE, CLAP, HAT, PEDAL, OPEN_HAT, CRASH, RIDE = 36, 37, 38, 39, 42, 44, 46, 49, 51
TOMS = [50, 48, 47, 45, 43, 41]
SHAKER, TAMBOURINE = 70, 54

# Per style: the instruments (channel: program, volume, pan, reverb) and the tempo range.
STYLES = {
    "ambient": {
        "pad": (89, 78, 64, 90), "bass": (35, 92, 64, 30), "comp": (4, 66, 44, 60),
        "arp": (46, 70, 84, 70), "lead": (73, 88, 58, 70), "extra": (48, 58, 70, 80),
        "names": ["warm pad", "fretless bass", "electric piano", "harp", "flute", "strings"],
    },
    "dub": {
        "pad": (91, 60, 64, 90), "bass": (33, 112, 64, 20), "comp": (17, 70, 38, 60),
        "arp": (11, 64, 90, 80), "lead": (22, 80, 60, 70), "extra": (61, 62, 70, 70),
        "names": ["choir pad", "finger bass", "organ skank", "vibraphone", "harmonica",
                  "brass section"],
    },
    "synthwave": {
        "pad": (50, 70, 64, 80), "bass": (38, 94, 64, 20), "comp": (90, 62, 40, 60),
        "arp": (81, 62, 88, 60), "lead": (80, 82, 60, 60), "extra": (62, 60, 70, 60),
        "names": ["synth strings", "synth bass", "polysynth", "saw arpeggio", "square lead",
                  "synth brass"],
    },
    "drive": {
        "pad": (48, 72, 64, 70), "bass": (34, 108, 64, 20), "comp": (30, 72, 36, 40),
        "arp": (81, 58, 92, 50), "lead": (62, 80, 60, 60), "extra": (47, 92, 64, 60),
        "names": ["strings", "picked bass", "distortion guitar", "saw arpeggio", "synth brass",
                  "timpani"],
    },
}
CHANNELS = {"pad": 0, "bass": 1, "comp": 2, "arp": 3, "lead": 4, "extra": 5}


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


class Song:
    def __init__(self, bpm):
        self.bpm = bpm
        self.events = {}  # channel -> [(tick, order, index, bytes)]: controllers and programs
        self.notes = {}  # channel -> [(tick, length, pitch, velocity)]
        self.facts = {}

    def control(self, channel, tick, number, value):
        self.events.setdefault(channel, []).append(
            (tick, 0, len(self.events.get(channel, [])), bytes([0xB0 | channel, number, value])))

    def program(self, channel, tick, program):
        self.events.setdefault(channel, []).append(
            (tick, 0, len(self.events.get(channel, [])), bytes([0xC0 | channel, program])))

    def note(self, channel, tick, length, pitch, velocity):
        self.notes.setdefault(channel, []).append(
            (tick, max(1, length), max(0, min(127, pitch)), max(1, min(127, int(velocity)))))

    def smf(self, start=0, end=None):
        """The Standard MIDI File (format 1: a conductor track, then a track per channel). With
        start and end (ticks), an excerpt: the notes that begin between them, moved back by
        start and cut at end, after every controller and program set before end."""
        tempo = round(60_000_000 / self.bpm)
        conductor = (b"\x00\xff\x51\x03" + tempo.to_bytes(3, "big") +
                     b"\x00\xff\x58\x04\x04\x02\x18\x08" + b"\x00\xff\x2f\x00")
        chunks = [conductor]
        limit = float("inf") if end is None else end
        for channel in sorted(set(self.events) | set(self.notes)):
            events = [(max(0, tick - start), order, index, message)
                      for tick, order, index, message in self.events.get(channel, [])
                      if tick < limit]
            for index, (tick, length, pitch, velocity) in enumerate(self.notes.get(channel, [])):
                if not start <= tick < limit:
                    continue
                off = min(tick + length, limit) - start
                events.append((tick - start, 2, index, bytes([0x90 | channel, pitch, velocity])))
                # Offs sort before the ons of the same tick, so a repeated note restarts.
                events.append((off, 1, index, bytes([0x80 | channel, pitch, 0])))
            data = bytearray()
            now = 0
            for tick, _, _, message in sorted(events):
                data += vlq(tick - now) + message
                now = tick
            data += b"\x00\xff\x2f\x00"
            chunks.append(bytes(data))
        out = struct.pack(">4sIHHH", b"MThd", 6, 1, len(chunks), PPQ)
        for chunk in chunks:
            out += struct.pack(">4sI", b"MTrk", len(chunk)) + chunk
        return out

    def describe(self):
        f = self.facts
        return "%s; %s %s, %.1f BPM, %d bars; %s" % (
            " ".join(f["form"]), f["key"], f["mode"], self.bpm, f["bars"], ", ".join(f["names"]))


def seed_of(track):
    return int.from_bytes(hashlib.sha256(track["id"].encode()).digest()[:8], "big")


def style_of(track):
    if track["id"].endswith("-dub"):
        return "dub"
    intensity = track["intensity"]
    if intensity < 50:
        return "ambient"
    if intensity < 70:
        return "synthwave"
    return "drive"


def mode_of(track, rng):
    roles = set(track["roles"])
    style = style_of(track)
    if "defeat" in roles and "victory" not in roles:
        return "minor"
    if style == "ambient":
        return rng.choice(["major", "lydian"]) if "title" in roles else "dorian"
    if style == "dub":
        return rng.choice(["dorian", "minor"])
    if style == "synthwave":
        return rng.choice(["minor", "dorian", "mixolydian"])
    return rng.choice(["minor", "minor", "phrygian"])


def form_of(bars, style, rng):
    """Section labels and lengths in bars: an intro, A and B returning around a bridge, an
    ending. Every section is 8 bars but for a 4-bar turnaround where the count needs it."""
    intro = 8 if style == "ambient" and bars >= 64 else 4
    outro = 4
    middle = bars - intro - outro
    lengths = [8] * (middle // 8)
    if middle % 8:
        lengths.insert(len(lengths) // 2, middle % 8)
    labels = []
    bridge_at = max(2, round(len(lengths) * 0.6))
    pattern = ["A", "B"]
    for i, length in enumerate(lengths):
        if length < 8:
            labels.append("T")  # turnaround
        elif i == bridge_at:
            labels.append("C")
        else:
            labels.append(pattern[sum(1 for x in labels if x in "AB") % 2])
    sections = [("intro", intro)] + list(zip(labels, lengths)) + [("outro", outro)]
    return sections


class Composer:
    def __init__(self, track):
        self.track = track
        self.rng = random.Random(seed_of(track))
        rng = self.rng
        self.style = style_of(track)
        self.mode = mode_of(track, rng)
        self.scale = MODES[self.mode]
        self.key = rng.randrange(12)
        duration = float(track["durationSeconds"])
        intensity = track["intensity"]
        # The target tempo: calm title and lobby tracks near 80 BPM, driving combat near 135.
        target = 64 + 0.85 * intensity
        if self.style == "ambient":
            target = 56 + 0.7 * intensity
        elif self.style == "dub":
            target = 72 + 0.4 * intensity
        bars = max(24, 4 * round(duration * target / 240 / 4))
        self.bars = bars
        # The bars fill the track exactly.
        self.bpm = bars * 240 / duration
        self.song = Song(self.bpm)
        self.sections = form_of(bars, self.style, rng)
        major = self.mode in ("major", "lydian", "mixolydian")
        table = MAJOR_PROGRESSIONS if major else MINOR_PROGRESSIONS
        chosen = rng.sample(table, 3)
        self.progressions = {"A": chosen[0], "B": chosen[1], "C": chosen[2], "intro": chosen[0],
                             "T": [chosen[1][0], 4], "outro": [chosen[0][0], 0]}
        self.instruments = STYLES[self.style]
        self.motifs = {label: self.motif() for label in ("A", "B", "C")}
        self.roles = set(track["roles"])

    # ---- Pitch.

    def degree_pitch(self, degree, base):
        """The MIDI pitch of a scale degree counted from the tonic at pitch `base`."""
        octave, step = divmod(degree, 7)
        return base + 12 * octave + self.scale[step]

    def chord(self, degree, base, size=3):
        return [self.degree_pitch(degree + 2 * k, base) for k in range(size)]

    # ---- Melody.

    def motif(self):
        """Two bars of (start, length) in sixteenths with a degree offset from the bar's chord
        root for each note: chord tones on strong beats, steps between."""
        rng = self.rng
        dense = {"ambient": 0.35, "dub": 0.45, "synthwave": 0.6, "drive": 0.65}[self.style]
        notes = []
        position = 0
        degree = rng.choice([0, 2, 4])
        while position < 32:
            if position % 4 == 0 or rng.random() < dense:
                lengths = [2, 2, 4, 4, 6, 8] if self.style == "ambient" else [1, 2, 2, 3, 4, 6]
                length = min(rng.choice(lengths), 32 - position)
                if position % 8 == 0:
                    degree = min([0, 2, 4, 7], key=lambda d: abs(d - degree) + rng.random())
                else:
                    degree += rng.choice([-2, -1, -1, 1, 1, 2])
                    degree = max(-3, min(9, degree))
                notes.append((position, length, degree))
                position += length
            else:
                position += 2
        return notes

    def phrase(self, motif, chords, answer):
        """Realises the motif over two bars of chords; the answer ends on a held chord tone."""
        out = []
        for start, length, offset in motif:
            bar = start // 16
            out.append([start, length, chords[bar] + offset])
        if answer and out:
            last = out[-1]
            last[2] = chords[1] + min([0, 2, 4, 7], key=lambda d: abs(d - (last[2] - chords[1])))
            last[1] = 32 - last[0]
        return out

    # ---- Parts.

    def put(self, part, tick, length, pitch, velocity):
        self.song.note(CHANNELS[part], tick, length, pitch, velocity * self.rng.uniform(0.9, 1.05))

    def drum(self, tick, key, velocity, length=SIXTEENTH):
        self.song.note(DRUMS, tick, length, key, velocity * self.rng.uniform(0.88, 1.05))

    def bar_chords(self, label, length):
        progression = self.progressions[label]
        return [progression[i % len(progression)] for i in range(length)]

    def play_section(self, index, label, start_bar, length, transpose):
        energy = {"intro": 1, "A": 2, "B": 3, "C": 1, "T": 2, "outro": 1}[label]
        if index == 1 and label == "A":
            energy = 2
        base_bass = 28 + (self.key + transpose) % 12  # E1 to Eb2
        base = 48 + (self.key + transpose) % 12
        chords = self.bar_chords(label, length)
        final = label == "outro"
        for b in range(length):
            tick = (start_bar + b) * BAR
            degree = chords[b]
            last_bar = b == length - 1
            if final and b >= length - 2:
                self.ending(tick, b == length - 2, base, base_bass)
                continue
            self.pad_bar(tick, degree, base, energy, label)
            self.bass_bar(tick, degree, base_bass, energy, label, b)
            self.comp_bar(tick, degree, base, energy, label)
            if self.style == "ambient":
                # The harp comes in with the intro, leaves the A sections to the piano and the
                # flute, and carries the B sections and the bridge.
                if label in ("intro", "B", "C", "T"):
                    self.arp_bar(tick, degree, base + 12, energy, label)
            elif energy >= 2 or (label == "C" and self.style == "synthwave"):
                self.arp_bar(tick, degree, base + 12, energy, label)
            self.drum_bar(tick, energy, label, b, last_bar and not final, index)
        if label in ("A", "B", "C") or (label == "outro" and self.style == "ambient"):
            self.melody(start_bar, length, chords, base + 12 if label != "B" else base + 24,
                        label)

    def pad_bar(self, tick, degree, base, energy, label):
        size = 4 if self.style in ("ambient", "dub") else 3
        velocity = 52 + 10 * energy
        for pitch in self.chord(degree, base + 12, size):
            self.put("pad", tick, BAR - 10, pitch, velocity)
        if self.style == "drive" and energy >= 3:
            for pitch in self.chord(degree, base + 24):
                self.song.note(CHANNELS["pad"], tick, BAR - 10, pitch, 70)

    def bass_bar(self, tick, degree, base, energy, label, bar):
        root = self.degree_pitch(degree, base)
        fifth = self.degree_pitch(degree + 4, base)
        style = self.style
        if style == "ambient":
            pattern = [(0, 8, root), (8, 6, fifth if bar % 2 else root), (14, 2, root + 12)]
            if energy <= 1:
                pattern = [(0, 16, root)]
        elif style == "dub":
            pattern = [(0, 3, root), (4, 2, root), (6, 2, fifth), (10, 2, root + 12),
                       (12, 3, fifth), (15, 1, root)]
            if label == "C":
                pattern = [(0, 6, root), (8, 6, fifth)]
        elif style == "synthwave":
            if label == "C":
                return  # the bridge drops the bass under the arpeggio and pad
            pattern = [(s, 2, root if s % 4 == 0 else root + 12) for s in range(0, 16, 2)]
        else:
            step = 1 if energy >= 3 else 2
            pattern = [(s, step, root if s != 14 else fifth) for s in range(0, 16, step)]
            if label == "C":
                pattern = [(0, 8, root), (8, 8, fifth)]
        velocity = 88 + 8 * energy
        for s, length, pitch in pattern:
            accent = 10 if s % 4 == 0 else 0
            self.put("bass", tick + s * SIXTEENTH, length * SIXTEENTH - 12, pitch,
                     velocity + accent)

    def comp_bar(self, tick, degree, base, energy, label):
        style = self.style
        chord = self.chord(degree, base + 12, 3 if style != "ambient" else 4)
        if style == "ambient":
            if energy >= 1:
                for i, s in enumerate([0, 3, 6, 10]):
                    self.put("comp", tick + s * SIXTEENTH, 6 * SIXTEENTH, chord[i % len(chord)],
                             50 + 6 * energy)
        elif style == "dub":
            if label == "C":
                return  # the bridge: bass and drums alone
            for s in (2, 6, 10, 14):
                for pitch in chord:
                    self.put("comp", tick + s * SIXTEENTH, SIXTEENTH + 20, pitch, 72)
        elif style == "synthwave":
            for s in (2, 6, 10, 14) if energy < 3 else (0, 3, 6, 10, 12, 14):
                for pitch in chord:
                    self.put("comp", tick + s * SIXTEENTH, SIXTEENTH * 2 - 20, pitch, 66)
        else:
            root = self.degree_pitch(degree, base)
            power = [root, root + 7, root + 12]
            if label == "C":
                for pitch in power:
                    self.put("comp", tick, BAR - 30, pitch, 70)
                return
            step = 2
            for s in range(0, 16, step):
                length = step * SIXTEENTH - (60 if energy < 3 else 20)
                for pitch in power:
                    self.put("comp", tick + s * SIXTEENTH, length, pitch,
                             84 if s % 4 == 0 else 70)

    def arp_bar(self, tick, degree, base, energy, label):
        chord = self.chord(degree, base, 4)
        shape = chord + [chord[2] + 12 - 12 * (self.style == "ambient"), chord[1] + 12]
        step = 2 if self.style in ("ambient", "dub") or energy < 3 else 1
        if self.style == "ambient" and label != "intro":
            step = 2
        if self.style == "synthwave" and label in ("B", "C"):
            shape = [p + 12 for p in shape]  # brighter in the chorus and the bridge
        order = [0, 1, 2, 3, 4, 3, 2, 1]
        for i, s in enumerate(range(0, 16, step)):
            pitch = shape[order[i % len(order)]]
            self.put("arp", tick + s * SIXTEENTH, step * SIXTEENTH - 10, pitch,
                     (64 if s % 4 == 0 else 52) + 4 * energy)

    def drum_bar(self, tick, energy, label, bar, fill, section):
        style = self.style
        s16 = SIXTEENTH
        hits = []
        if bar == 0 and section > 0 and label != "C":
            hits.append((0, CRASH, 100))
        if style == "ambient":
            if label == "intro" and bar < 2:
                hits += [(s, SHAKER, 48 + 12 * (s % 4 == 0)) for s in range(0, 16, 2)]
            elif label == "C":
                # The bridge floats: a shaker on the beats and a rim on the third.
                hits += [(s, SHAKER, 44) for s in range(0, 16, 4)] + [(8, STICK, 60)]
            else:
                hits += [(0, KICK, 88), (10, KICK, 66)] if energy >= 2 else [(0, KICK, 80)]
                hits += [(8, STICK, 76)]
                hits += [(s, SHAKER, 46 + 14 * (s % 4 == 2)) for s in range(0, 16, 2)]
                if energy >= 3:
                    hits += [(s, RIDE, 56) for s in range(0, 16, 4)]
        elif style == "dub":
            # The one drop: kick and rim together on the third beat; hats only once the
            # groove is in, and the bridge strips back to the drop alone.
            hits += [(8, KICK, 104), (8, STICK if label != "B" else SNARE, 92)]
            if label not in ("intro", "C"):
                hits += [(s, HAT, 56 + 16 * (s % 4 == 2)) for s in range(0, 16, 2)]
            if energy >= 3:
                hits += [(0, KICK, 70), (14, OPEN_HAT, 60)]
                hits += [(s, SHAKER, 50) for s in range(1, 16, 2)]
        elif style == "synthwave":
            if label == "C":
                hits += [(8, CLAP, 90)]
                hits += [(s, HAT, 44 + 10 * (s % 4 == 0)) for s in range(0, 16, 1)]
            else:
                hits += [(s, KICK, 104) for s in range(0, 16, 4)] if energy >= 2 else \
                    [(0, KICK, 100), (8, KICK, 90)]
                hits += [(4, CLAP, 96), (12, CLAP, 96), (4, SNARE, 70), (12, SNARE, 70)]
                hits += [(s, OPEN_HAT if s % 4 == 2 else HAT, 62 if s % 4 == 2 else 48)
                         for s in range(0, 16, 2 if energy < 3 else 1)]
        else:
            if label == "C":
                hits += [(0, KICK, 104), (8, SNARE, 96)]
                hits += [(s, RIDE, 62) for s in range(0, 16, 4)]
            else:
                kicks = [0, 6, 8, 10] if energy >= 3 else [0, 7, 8]
                hits += [(s, KICK, 110) for s in kicks]
                hits += [(4, SNARE, 112), (12, SNARE, 112)]
                hits += [(s, HAT, 76 if s % 4 == 0 else 58)
                         for s in range(0, 16, 1 if energy >= 3 else 2)]
                if energy >= 3:
                    hits += [(s, TAMBOURINE, 50) for s in (4, 12)]
        if fill:
            hits = [h for h in hits if h[0] < 8 or h[1] in (HAT, SHAKER)] + self.fill(energy)
            hits = [h for h in hits if not (h[0] >= 8 and h[1] == HAT and style == "drive")]
        for s, key, velocity in hits:
            self.drum(tick + s * s16, key, velocity)
        if style == "drive" and label != "intro":
            # Timpani on the downbeats of the first and fifth bars.
            if bar % 4 == 0:
                self.put("extra", tick, PPQ, 40 + (self.key % 12), 96)

    def fill(self, energy):
        """The last two beats before a new section: toms down, a snare run or a short roll."""
        rng = self.rng
        kind = rng.choice(["toms", "snare", "mixed"]) if self.style != "ambient" else "soft"
        if kind == "soft":
            return [(12, TOMS[1], 70), (14, TOMS[3], 74), (15, TOMS[4], 78)]
        out = []
        for i, s in enumerate(range(8, 16)):
            if kind == "toms":
                out.append((s, TOMS[min(5, i * 6 // 8)], 80 + 3 * i))
            elif kind == "snare":
                out.append((s, SNARE, 70 + 5 * i))
            else:
                out.append((s, SNARE if i % 2 == 0 else TOMS[min(5, i // 2 + 1)], 78 + 4 * i))
        out.append((8, KICK, 100))
        return out

    def melody(self, start_bar, length, chords, base, label):
        motif = self.motifs["A" if label == "outro" else label]
        repeat = sum(1 for l, _ in self.sections[:self.section_index] if l == label)
        for pair in range(0, length - 1, 2):
            pair_chords = chords[pair:pair + 2]
            answer = (pair // 2) % 2 == 1
            notes = self.phrase(motif, pair_chords, answer)
            if repeat % 2 == 1 and not answer:
                # The section's return varies its call: a third higher.
                notes = [[s, l, d + 2] for s, l, d in notes]
            for s, l, d in notes:
                pitch = self.degree_pitch(d, base)
                tick = (start_bar + pair) * BAR + s * SIXTEENTH
                self.put("lead", tick, l * SIXTEENTH - 20, pitch, 92 if s % 4 == 0 else 80)
                if self.style == "drive" and label == "B":
                    self.put("arp", tick, l * SIXTEENTH - 20, pitch + 12, 60)

    def ending(self, tick, first, base, base_bass):
        """The last two bars: the tonic held under a crash (a major tonic where the track is
        also a victory), ringing out."""
        if not first:
            return
        chord = self.chord(0, base + 12, 3)
        if "victory" in self.roles and self.mode in ("minor", "dorian", "phrygian"):
            chord[1] += 1  # a major third for the final chord
        length = 2 * BAR - PPQ
        for pitch in chord:
            self.put("pad", tick, length, pitch, 80)
            self.put("comp", tick, length if self.style != "dub" else PPQ, pitch, 72)
        self.put("bass", tick, length, base_bass, 104)
        self.put("lead", tick, length, chord[2] + 12, 76)
        for k, pitch in enumerate(chord + [p + 12 for p in chord]):
            self.put("arp", tick + k * SIXTEENTH, length - k * SIXTEENTH, pitch, 70)
        self.drum(tick, CRASH, 110, length)
        self.drum(tick, KICK, 110)
        if self.style == "drive":
            for k in range(8):
                self.put("extra", tick + k * SIXTEENTH, SIXTEENTH, 40 + (self.key % 12),
                         70 + 6 * k)

    def compose(self):
        song = self.song
        for part, channel in CHANNELS.items():
            program, volume, pan, reverb = self.instruments[part]
            song.program(channel, 0, program)
            song.control(channel, 0, 7, volume)
            song.control(channel, 0, 10, pan)
            song.control(channel, 0, 91, reverb)
            song.control(channel, 0, 93, 30 if part in ("pad", "arp", "comp") else 0)
        song.control(DRUMS, 0, 7, 100)
        song.control(DRUMS, 0, 91, 40)
        bar = 0
        bridge_seen = False
        for index, (label, length) in enumerate(self.sections):
            self.section_index = index
            bridge_seen = bridge_seen or label == "C"
            # Driving tracks lift a whole tone after the bridge.
            transpose = 2 if bridge_seen and label != "C" and self.style == "drive" else 0
            self.play_section(index, label, bar, length, transpose)
            bar += length
        assert bar == self.bars
        names = self.instruments["names"]
        used = names[:5] + ([names[5]] if self.style == "drive" else []) + ["drum kit"]
        song.sections = self.sections
        song.facts = {"form": ["%s%d" % (label, length) for label, length in self.sections],
                      "key": KEYS[self.key], "mode": self.mode, "bars": self.bars,
                      "names": used, "style": self.style}
        return song


def compose(track):
    return Composer(track).compose()


def excerpt_ticks(song, label="B", bars=4):
    """The ticks of the first bars of the song's first section of the label (where every part
    plays): the stretch whose rendering the determinism check repeats."""
    at = 0
    for name, length in song.sections:
        if name == label:
            return at * BAR, (at + min(bars, length)) * BAR
        at += length
    raise ValueError("no %s section" % label)

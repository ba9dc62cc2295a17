"""Independent model of the server's projectile event stream and of the four weapon journals it
reads, driven by a transcript of steps on standard input. Writes one line per observation and
per frame, which the C++ stream must reproduce exactly.

Steps (floats as binary32 bit patterns in hexadecimal):
  PL tick slot player source charge x y z   append a plasma launch
  GL tick slot player payload x y z          append a guided launch (payload 2: empty marker)
  PI slot source target value layer charge x y z
                                             append a plasma impact (target 0 player, 1 tower,
                                             2 relay shield, 3 hangar, 4 deployable, 5 arena;
                                             layer 0 shield, 1 hull, 2 metal)
  GD slot payload x y z                      append a guided detonation
  OBS                                        observe the journals
  FRAME tick                                 take the frame of a snapshot
  ARENA                                      a new arena: epoch + 1, fresh weapon journals
  ROUND                                      a new round: fresh weapon journals, round reset
  GUIDED on|off                              the guided world appears (fresh journals) or goes

Output:
  obs <rejected> <journal> <journal sequence> <error>   (journal "-" when nothing was rejected)
  obs error <error>
  frame none | frame <tick> <n> ; <q t i k e x y z p s c> ... ; first <sequences>
  frame error <error>
"""
import math
import struct
import sys

from binary32 import add, mul

TIMELINE_MAX = (1 << 63) - 1
I32_MIN, I32_MAX = -(1 << 31), (1 << 31) - 1
QUEUE = 64
FRAME = 8

PLASMA, KINETIC, EMP = 0, 1, 2
DETONATION, LAUNCH, SHIELD, SOLID = 1, 2, 3, 4
PRIORITY = {DETONATION: 3, SHIELD: 2, SOLID: 2, LAUNCH: 1}
IDENTITY = {0: (0, 99), 1: (1000, 1071), 2: (1000, 1071)}


def f32_of(text):
    return struct.unpack("<f", int(text, 16).to_bytes(4, "little"))[0]


def centimetres(v):
    s = add(mul(v, 100.0), 0.5)
    return max(I32_MIN, min(I32_MAX, math.floor(s)))


class Journal:
    def __init__(self, size):
        self.size = size
        self.slots = {}
        self.next = 1

    def append(self, entry):
        self.slots[(self.next - 1) % self.size] = (self.next, entry)
        self.next += 1

    def find(self, t):
        if t == 0:
            return None
        held = self.slots.get((t - 1) % self.size)
        if held is None or held[0] != t:
            return None
        return held[1]


class Rejected(Exception):
    def __init__(self, name):
        self.name = name


def checked(event):
    """The event value's rules, in their order."""
    if event["q"] == 0 or event["q"] > TIMELINE_MAX:
        raise Rejected("Protocol(EventSequence)")
    if event["t"] > TIMELINE_MAX:
        raise Rejected("Protocol(Timeline)")
    lo, hi = IDENTITY[event["k"]]
    if not lo <= event["i"] <= hi:
        raise Rejected("Protocol(ProjectileIdentity)")
    if event["c"] > 1000:
        raise Rejected("Protocol(Permille)")
    return event


class Stream:
    def __init__(self):
        self.binding = None
        self.queue = []
        self.cursors = {"PlasmaLaunches": 0, "GuidedLaunches": 0, "PlasmaImpacts": 0,
                        "GuidedDetonations": 0}
        self.next_seq = 1
        self.first_sent = []

    def reset(self):
        self.queue = []
        self.first_sent = []
        for name in self.cursors:
            self.cursors[name] = 0

    def enqueue(self, event, sends, keeps):
        seq = self.next_seq
        if seq > TIMELINE_MAX:
            raise Rejected("TimelineOverflow")
        event = dict(event, q=seq)
        checked(event)
        self.next_seq = seq + 1
        p = PRIORITY[event["e"]]
        if len(self.queue) == QUEUE:
            m = min(PRIORITY[q["ev"]["e"]] for q in self.queue)
            if p < m or (event["e"] == LAUNCH and p == m):
                return
            for i, q in enumerate(self.queue):
                if PRIORITY[q["ev"]["e"]] == m:
                    del self.queue[i]
                    break
        at = len(self.queue)
        if event["e"] in (SHIELD, SOLID):
            at = next((i for i, q in enumerate(self.queue) if q["ev"]["e"] == LAUNCH), at)
        elif event["e"] == DETONATION:
            at = next((i for i, q in enumerate(self.queue) if q["ev"]["e"] != DETONATION), at)
        self.queue.insert(at, {"ev": event, "sends": sends, "keeps": keeps, "sent": False})

    def observe(self, epoch, journals):
        if self.binding != epoch:
            self.binding = epoch
            self.reset()
        rejected = []
        for name, size in (("PlasmaLaunches", 100), ("GuidedLaunches", 64),
                           ("PlasmaImpacts", 100), ("GuidedDetonations", 64)):
            journal = journals.get(name)
            if journal is None or journal.next <= 1:
                continue
            latest = journal.next - 1
            if journal.find(latest) is None or self.cursors[name] >= latest:
                continue
            oldest = latest - (size - 1) if latest >= size - 1 else 0
            t = max(self.cursors[name] + 1, oldest)
            while t <= latest:
                entry = journal.find(t)
                if entry is not None and entry[0] is not None:
                    event, sends, keeps, position = entry
                    try:
                        if not all(math.isfinite(c) for c in position):
                            raise Rejected("NonFinitePosition")
                        event = dict(event, x=centimetres(position[0]),
                                     y=centimetres(position[1]), z=centimetres(position[2]))
                        self.enqueue(event, sends, keeps)
                    except Rejected as r:
                        if r.name == "TimelineOverflow":
                            return "obs error TimelineOverflow"
                        rejected.append((name, t, r.name))
                self.cursors[name] = t
                t += 1
        if not rejected:
            return "obs 0 - 0 -"
        name, t, error = rejected[0]
        return "obs %d %s %d %s" % (len(rejected), name, t, error)

    def frame(self, tick):
        self.first_sent = []
        if tick > TIMELINE_MAX:
            return "frame error Protocol(Timeline)"
        if not self.queue:
            return "frame none"
        events = []
        for _ in range(min(len(self.queue), FRAME)):
            entry = self.queue.pop(0)
            if not entry["sent"]:
                self.first_sent.append(entry["ev"]["q"])
                if not entry["keeps"]:
                    try:
                        entry["ev"] = checked(dict(entry["ev"], t=tick))
                    except Rejected as r:
                        return "frame error " + r.name
            events.append(entry["ev"])
            entry["sends"] -= 1
            if entry["sends"]:
                entry["sent"] = True
                self.queue.append(entry)
        text = ["frame %d %d" % (tick, len(events))]
        for e in events:
            text.append("%d %d %d %d %d %d %d %d %d %d %d" % (
                e["q"], e["t"], e["i"], e["k"], e["e"], e["x"], e["y"], e["z"],
                -1 if e["p"] is None else e["p"], -1 if e["s"] is None else e["s"], e["c"]))
        text.append("first" + "".join(" %d" % q for q in self.first_sent))
        return " ; ".join(text)


def event(t, i, k, e, c, p=None, s=None):
    return {"q": 0, "t": t, "i": i, "k": k, "e": e, "c": c, "p": p, "s": s}


def fresh_plasma():
    return {"PlasmaLaunches": Journal(100), "PlasmaImpacts": Journal(100)}


def fresh_guided():
    return {"GuidedLaunches": Journal(64), "GuidedDetonations": Journal(64)}


def main():
    stream = Stream()
    epoch = 1
    journals = dict(fresh_plasma(), **fresh_guided())
    out = []
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        op = w[0]
        if op == "PL":
            tick, slot, _player, _source, charge = (int(v) for v in w[1:6])
            position = [f32_of(v) for v in w[6:9]]
            journals["PlasmaLaunches"].append(
                (event(tick, slot, PLASMA, LAUNCH, charge), 2, True, position))
        elif op == "GL":
            tick, slot, _player, payload = (int(v) for v in w[1:5])
            position = [f32_of(v) for v in w[5:8]]
            entry = (None,) if payload == 2 else (
                event(tick, 1000 + slot, KINETIC + payload, LAUNCH, 0), 2, True, position)
            if "GuidedLaunches" in journals:
                journals["GuidedLaunches"].append(entry)
        elif op == "PI":
            slot, _source, target, value, layer, charge = (int(v) for v in w[1:7])
            position = [f32_of(v) for v in w[7:10]]
            kind = SHIELD if layer == 0 else SOLID
            journals["PlasmaImpacts"].append((event(
                0, slot, PLASMA, kind, charge, p=value if target == 0 else None,
                s=value if target == 2 else None), 4, False, position))
        elif op == "GD":
            slot, payload = int(w[1]), int(w[2])
            position = [f32_of(v) for v in w[3:6]]
            entry = (None,) if payload == 2 else (
                event(0, 1000 + slot, KINETIC + payload, DETONATION, 0), 8, False, position)
            if "GuidedDetonations" in journals:
                journals["GuidedDetonations"].append(entry)
        elif op == "OBS":
            out.append(stream.observe(epoch, journals))
        elif op == "FRAME":
            out.append(stream.frame(int(w[1])))
        elif op == "ARENA":
            epoch += 1
            guided = "GuidedLaunches" in journals
            journals = fresh_plasma()
            if guided:
                journals.update(fresh_guided())
        elif op == "ROUND":
            guided = "GuidedLaunches" in journals
            journals = fresh_plasma()
            if guided:
                journals.update(fresh_guided())
            stream.reset()
        elif op == "GUIDED":
            journals.pop("GuidedLaunches", None)
            journals.pop("GuidedDetonations", None)
            if w[1] == "on":
                journals.update(fresh_guided())
        else:
            raise SystemExit("unknown step: " + line)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

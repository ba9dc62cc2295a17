"""Reference for the client's presentation of replicated ships and its elimination feed lines.

Reads commands from standard input, one per line, and answers one line for each:

  blend <alpha> <ship A> <ship B>   one ship blended between two frames (alpha a binary32 in hex)
  direct <ship>                     one ship of one frame, without blending
  feed <relation> <cause> <attacker> <victim>
                                    the elimination feed line; names in hex UTF-8, "-" for none

A ship is 20 whitespace-separated integers: player, x, y, z, qw, qx, qy, qz, vx, vy, vz, s, a,
e, pc (-1 for none), bb, bl, m, o, u (-1 for none), followed by v (0 or 1): 21 fields.

A ship answer lists, as binary32 bit patterns in hex or as integers: rotation w, x, y, z; charge;
charge present; beam length; beam load; referenced player present; referenced player; position
x, y, z; velocity x, y, z; shield; armor; net energy; signed angle; index present; index;
visible; the status flags 16, 17, 18, 19, 26; acknowledged tick (-1 for none); player.

Every binary32 operation is modelled with one rounding, so the answers are bit-exact.
"""
import math
import struct
import sys

from binary32 import f32


def bits(x):
    return struct.pack(">f", x).hex()


def from_bits(text):
    return struct.unpack(">f", bytes.fromhex(text))[0]


def n32(v):
    """An integer converted to the nearest binary32, as the client converts wire integers."""
    return f32(float(v))


def lerp(a, b, t):
    return f32(a + f32(t * f32(b - a)))


def angle(m):
    v = m & 0xFF
    if v >= 128:
        v -= 256
    if v > 0:
        return f32(f32(f32(2.0 * v) + 0.5) / 1000.0)
    if v < 0:
        return f32(f32(f32(2.0 * v) - 0.5) / 1000.0)
    return 0.0


def reserve(o):
    return (o >> 30) & 0x3FF


def net_energy(e, r):
    return f32(max(f32(e - r), 0.0) / 10.0)


def permille(x):
    n = int(x)  # toward zero; every value here is well inside 32 bits
    return min(max(n, 0), 1000)


FIELDS = ["player", "x", "y", "z", "qw", "qx", "qy", "qz", "vx", "vy", "vz", "s", "a", "e",
          "pc", "bb", "bl", "m", "o", "u", "v"]


def ship(values):
    s = dict(zip(FIELDS, (int(v) for v in values)))
    assert len(values) == len(FIELDS)
    return s


def discrete(s):
    m = s["m"]
    slot = ((m >> 20) & 0x1F) - 1
    present = 0 <= slot < 24
    index = ((m >> 8) & 0xFF) | (((m >> 25) & 1) << 8)
    return [
        ("i", int(present)), ("i", slot if present else 0),
    ], [
        ("i", int(index != 0)), ("i", index - 1 if index else 0), ("i", s["v"]),
        ("i", (m >> 16) & 1), ("i", (m >> 17) & 1), ("i", (m >> 18) & 1), ("i", (m >> 19) & 1),
        ("i", (m >> 26) & 1),
    ]


def answer(rotation, charge, charge_present, bl, bb, s_current, position, velocity, shield,
           armor, energy, signed, ack, player):
    reference, tail = discrete(s_current)
    parts = [("f", c) for c in rotation] + [("i", charge), ("i", charge_present), ("f", bl),
                                            ("i", bb)]
    parts += reference + [("f", c) for c in position] + [("f", c) for c in velocity]
    parts += [("f", shield), ("f", armor), ("f", energy), ("f", signed)] + tail
    parts += [("i", ack), ("i", player)]
    return " ".join(bits(v) if kind == "f" else str(v) for kind, v in parts)


def direct(s):
    rotation = [f32(n32(s[k]) / 32767.0) for k in ("qw", "qx", "qy", "qz")]
    return answer(rotation, max(s["pc"], 0), int(s["pc"] >= 0), f32(n32(s["bl"]) / 100.0),
                  s["bb"], s, [f32(n32(s[k]) / 100.0) for k in ("x", "y", "z")],
                  [f32(n32(s[k]) / 100.0) for k in ("vx", "vy", "vz")],
                  f32(n32(s["s"]) / 10.0), f32(n32(s["a"]) / 10.0),
                  net_energy(n32(s["e"]), n32(reserve(s["o"]))), angle(s["m"]), s["u"],
                  s["player"])


def blend(t, a, b):
    current = a if t < 1.0 else b
    qa = [f32(n32(a[k]) / 32767.0) for k in ("qw", "qx", "qy", "qz")]
    qb = [f32(n32(b[k]) / 32767.0) for k in ("qw", "qx", "qy", "qz")]
    dot = 0.0
    for i in range(4):
        dot = f32(dot + f32(qa[i] * qb[i]))
    if dot < 0.0:
        qb = [-c for c in qb]
    r = [lerp(qa[i], qb[i], t) for i in range(4)]
    length_squared = 0.0
    for c in r:
        length_squared = f32(length_squared + f32(c * c))
    length = max(f32(math.sqrt(length_squared)), f32(0.0001))
    rotation = [f32(c / length) for c in r]
    if a["pc"] >= 0 and b["pc"] >= 0:
        charge = permille(lerp(n32(a["pc"]), n32(b["pc"]), t))
    else:
        charge = max(current["pc"], 0)

    def mixed(key, scale):
        return f32(lerp(n32(a[key]), n32(b[key]), t) / scale)

    energy = net_energy(lerp(n32(a["e"]), n32(b["e"]), t),
                        lerp(n32(reserve(a["o"])), n32(reserve(b["o"])), t))
    ack = max(a["u"], b["u"])
    return answer(rotation, charge, int(current["pc"] >= 0), mixed("bl", 100.0),
                  permille(lerp(n32(a["bb"]), n32(b["bb"]), t)), current,
                  [mixed(k, 100.0) for k in ("x", "y", "z")],
                  [mixed(k, 100.0) for k in ("vx", "vy", "vz")], mixed("s", 10.0),
                  mixed("a", 10.0), energy, lerp(angle(a["m"]), angle(b["m"]), t), ack,
                  a["player"])


CAUSES = {1: "PLASMA", 2: "KINETIC", 3: "EMP", 4: "BEAM", 5: "RAM", 6: "BLAST"}


def feed(relation, cause, attacker, victim):
    def name(text):
        return "" if text == "-" else bytes.fromhex(text).decode("utf-8")

    a, v, c = name(attacker), name(victim), CAUSES[int(cause)]
    line = {
        0: f"DESTROYED // {v} // {c}",
        1: f"{a} @ {v} // {c}",
        2: f"TEAM KILL // {a} @ {v} // {c}",
        3: f"SELF-DESTRUCTION // {v} // {c}",
    }[int(relation)]
    return line.encode("utf-8").hex()


def main():
    for raw in sys.stdin:
        words = raw.split()
        if not words:
            continue
        if words[0] == "blend":
            n = len(FIELDS)
            print(blend(from_bits(words[1]), ship(words[2:2 + n]), ship(words[2 + n:2 + 2 * n])))
        elif words[0] == "direct":
            print(direct(ship(words[1:])))
        elif words[0] == "feed":
            print(feed(*words[1:5]))
        else:
            raise SystemExit(f"unknown command {words[0]}")


if __name__ == "__main__":
    main()

"""Reference for the power-grid field queries, the hostile envelope count along a path and
deployable admission, computed with Python's unbounded integers.

Input (stdin), one record per line:
  case OUTER FULL SUPPLY HOSTILE_RADIUS FALLOFF DRAIN FACTOR     starts a case with its rules
  socket X Z OWNER KIND POWERED COMPLETE                         OWNER A|B|-, KIND root|relay
  friendly TEAM X Z | hostile TEAM X Z                           queries, answered in order
  envelope TEAM AX AZ BX BZ | admission TEAM X_MM Z_MM NODE
Output: one line per query.
"""
import sys

U64_MAX = 2**64 - 1
U32_MAX = 2**32 - 1
I32_MAX = 2**31 - 1


def saturate_u64(value):
    return min(value, U64_MAX)


def distance_sq(ax, az, bx, bz):
    return saturate_u64((ax - bx) ** 2 + (az - bz) ** 2)


def efficiency(d_sq, inner, outer):
    inner_sq, outer_sq = inner * inner, outer * outer
    if d_sq >= outer_sq or inner_sq >= outer_sq:
        return 0
    if d_sq <= inner_sq:
        return 1000
    q = (outer_sq - d_sq) * 1000 // (outer_sq - inner_sq)
    return 1 if q == 0 else min(q, 1000)


class Case:
    def __init__(self, fields):
        (self.outer, self.full, self.supply, self.hostile_radius, self.falloff, self.drain,
         self.factor) = map(int, fields)
        self.sockets = []

    def friendly(self, team, x, z):
        best = None
        for s in self.sockets:
            if s["owner"] != team or not s["powered"]:
                continue
            d_sq = distance_sq(x, z, s["x"], s["z"])
            if d_sq < self.outer ** 2 and (best is None or d_sq < best):
                best = d_sq
        if best is None:
            return "none"
        if self.supply == 0:
            return f"{best} 0"
        permille = efficiency(best, self.full, self.outer)
        flow = min(max(permille * self.supply // 1000, 1), I32_MAX)
        return f"{best} {flow}"

    def is_hostile(self, team, s):
        return (s["kind"] != "root" and s["owner"] not in ("-", team) and s["complete"]
                and s["powered"])

    def hostile(self, team, x, z):
        best = None
        for s in self.sockets:
            if not self.is_hostile(team, s):
                continue
            d_sq = distance_sq(x, z, s["x"], s["z"])
            if d_sq <= self.hostile_radius ** 2 and (best is None or d_sq < best):
                best = d_sq
        if best is None:
            return "none"
        falloff_sq = self.falloff ** 2
        t = min((falloff_sq - best) * 1000 // falloff_sq, 1000) if best < falloff_sq else 0
        q = t * t // 1000
        rise = 0 if self.factor == 0 else self.drain * q * (self.factor - 1) // 1000
        return f"{best} {min(self.drain + rise, I32_MAX)}"

    def envelope(self, team, ax, az, bx, bz):
        reach_sq = self.hostile_radius ** 2
        abx, abz = bx - ax, bz - az
        ab_sq = abx * abx + abz * abz
        count = 0
        for s in self.sockets:
            if not self.is_hostile(team, s):
                continue
            asx, asz = s["x"] - ax, s["z"] - az
            projection = asx * abx + asz * abz
            if ab_sq == 0 or projection <= 0:
                touches = asx * asx + asz * asz <= reach_sq
            elif projection >= ab_sq:
                touches = (s["x"] - bx) ** 2 + (s["z"] - bz) ** 2 <= reach_sq
            else:
                cross = abx * asz - abz * asx
                touches = cross * cross <= reach_sq * ab_sq
            count += 1 if touches else 0
        return str(min(count, 255))

    def admission(self, team, x_mm, z_mm, node):
        if node >= len(self.sockets):
            return "SupportingNodeInvalid"
        s = self.sockets[node]
        if s["owner"] != team:
            return "SupportingNodeInvalid"
        if not s["complete"] or not s["powered"]:
            return "GridNotVisible"
        d_sq = saturate_u64((x_mm - s["x"] * 1000) ** 2 + (z_mm - s["z"] * 1000) ** 2)
        outer = min(self.outer * 1000, U32_MAX)
        inner = min(self.full * 1000, U32_MAX)
        outer_sq, inner_sq = outer * outer, inner * inner
        if d_sq >= outer_sq or outer_sq <= inner_sq:
            return "GridNotVisible"
        if d_sq <= inner_sq:
            return "1000"
        q = (outer_sq - d_sq) * 1000 // (outer_sq - inner_sq)
        if q > 65535:
            return "1000"
        return "1" if q == 0 else str(min(q, 1000))


def main():
    case = None
    out = []
    for line in sys.stdin:
        fields = line.split()
        if not fields:
            continue
        word, rest = fields[0], fields[1:]
        if word == "case":
            case = Case(rest)
        elif word == "socket":
            case.sockets.append({"x": int(rest[0]), "z": int(rest[1]), "owner": rest[2],
                                 "kind": rest[3], "powered": rest[4] == "1",
                                 "complete": rest[5] == "1"})
        elif word == "friendly":
            out.append(case.friendly(rest[0], int(rest[1]), int(rest[2])))
        elif word == "hostile":
            out.append(case.hostile(rest[0], int(rest[1]), int(rest[2])))
        elif word == "envelope":
            out.append(case.envelope(rest[0], *map(int, rest[1:5])))
        elif word == "admission":
            out.append(case.admission(rest[0], int(rest[1]), int(rest[2]), int(rest[3])))
        else:
            raise SystemExit(f"unknown record {word}")
    sys.stdout.write("".join(f"{line}\n" for line in out))


if __name__ == "__main__":
    main()

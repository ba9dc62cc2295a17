"""Reference for the power-grid AI checkpoint digests, from a state dump (JSON on stdin).

Records in the dump are lists by place number (place 1 first); floats are their f32 bit
patterns; absent optional values are null. Prints "baseStateHash <hex>" and "stateHash <hex>".
"""
import hashlib
import json
import struct
import sys

TICK = struct.unpack("<f", struct.pack("<I", 0x3C888889))[0]


class Feed:
    def __init__(self):
        self.h = hashlib.sha256()

    def raw(self, data):
        self.h.update(data)

    def u8(self, v):
        self.raw(struct.pack("<B", v))

    def i8(self, v):
        self.raw(struct.pack("<b", v))

    def u16(self, v):
        self.raw(struct.pack("<H", v))

    def u32(self, v):
        self.raw(struct.pack("<I", v))

    def u64(self, v):
        self.raw(struct.pack("<Q", v))

    def i32(self, v):
        self.raw(struct.pack("<i", v))

    def i64(self, v):
        self.raw(struct.pack("<q", v))

    def f32bits(self, bits):
        self.raw(struct.pack("<I", bits))

    def boolean(self, v):
        self.u8(1 if v else 0)

    def opt_u16(self, v):
        self.u16(0xFFFF if v is None else v)

    def opt_u32(self, v):
        self.u32(0xFFFFFFFF if v is None else v)

    def opt_handle(self, v):
        self.u8(0xFF if v is None else v)

    def opt_enum(self, v):
        self.u8(0 if v is None else v + 1)

    def text(self, s):
        b = s.encode()
        self.u32(min(len(b), 0xFFFFFFFF))
        self.raw(b)


def f32_product(ticks):
    return struct.unpack("<I", struct.pack("<f", float(ticks) * TICK))[0]


def base(d):
    f = Feed()
    f.raw(b"power-grid-ai-base-authority-v17\0")
    f.u64(d["seed"])
    f.u64(d["runLength"])
    f.u64(d["observedTicks"])
    f.raw(bytes.fromhex(d["arenaSha"]))
    f.text(d["arenaId"])
    tick, last, ended, winner, territory, a, b = d["header"]
    f.u64(tick)
    f.u64(last)
    f.u8(ended)
    f.u8(winner)
    f.u8(territory)
    f.i64(a)
    f.i64(b)
    for s in d["sockets"]:
        f.u8(s[0])
        f.u8(s[1])
        f.u16(s[2])
        f.u32(s[3])
        f.boolean(s[4])
        f.boolean(s[5])
        f.u32(s[6])
        f.u32(s[7])
        f.u32(s[8])
        f.opt_u16(s[9])
    for e in d["edges"]:
        f.boolean(e)
    for index, (owner, health, team, ticks) in enumerate(d["hangars"]):
        f.u8(index)
        f.u8(owner)
        f.u32(health)
        f.u8(team)
        f.u32(ticks)
        f.u16(min(ticks * 1000 // d["requiredCaptureTicks"], 1000))
    f.u64(d["fieldTicks"])
    for p in d["deployables"]:
        if p is None:
            continue
        f.u64(p[0])
        f.u8(p[1])
        f.u8(p[2])
        f.u8(p[3])
        for v in p[4:8]:
            f.u32(v)
        f.u16(p[8])
        f.u16(p[9])
        f.u8(p[10])
        f.opt_enum(p[11])
        f.u32(p[12])
        f.u32(p[13])
        f.u16(min(p[12] * 1000 // max(p[13], 1), 1000))
        f.u32(p[15])
        f.u32(p[16])
        f.boolean(p[17])
        f.u32(p[18])
        f.u32(p[19])
        f.u32(p[20])
        f.u32(p[21])
        target = p[22]
        f.u8(target[0])
        if target[0] == 1:
            f.u8(target[1])
        elif target[0] == 2:
            f.u64(target[1])
        f.u32(p[23])
        f.u32(p[24])
        f.u64(p[25])
        f.u32(p[26])
    for s in d["fleet"]:
        f.text(s[0])
        f.u8(s[1])
        f.u8(s[2])
        f.i32(s[3])
        f.i32(s[4])
        f.u32(s[5])
        f.u32(s[6])
        f.boolean(s[7])
        for v in s[8:14]:
            f.u32(v)
    for e in d["events"]:
        f.u64(e[0])
        f.u64(e[1])
        f.u8(e[2])
        f.u8(e[3])
        f.opt_handle(e[4])
        f.u32(e[5])
    for player, s in enumerate(d["ships"]):
        f.u8(player)
        f.boolean(s[0])
        f.u32(s[1])
        f.u32(s[2])
        for bits in s[3:15]:  # position, orientation x y z w, velocity, shield, armour
            f.f32bits(bits)
        f.u16(s[15])
        f.boolean(s[16])
        f.f32bits(s[17])
        f.f32bits(s[18])
        for ticks in s[19:43]:
            f.f32bits(f32_product(ticks))
    w = d["weapons"]
    for v in (w[0], w[1], w[2], w[3], w[4], w[5], w[7]):  # no pool exhaustions
        f.u64(v)
    return f.h.digest()


def team(f, t):
    f.u8(t["objectiveMask"])
    for key in ("constructions", "socketDamage", "socketsDestroyed", "hangarDamage",
                "hangarsDisabled", "captureStarts"):
        f.u64(t[key])
    f.u16(t["maximumCapturePermille"])
    for key in ("capturesCompleted", "targetAcquisitions", "raiderTargetAcquisitions",
                "directorPlans"):
        f.u64(t[key])
    f.u8(t["directorAssignments"])
    f.u64(t["directorSignature"])
    f.opt_u16(t["directorCutTarget"])
    f.u64(t["directorCutProgressUnits"])
    f.boolean(t["directorCutAcceptedDamage"])
    f.opt_u16(t["directorCutStalledTarget"])


def pilot(f, p):
    assert len(p) == 68
    f.u8(p[0])
    f.u8(p[1])
    if p[2] is None:
        f.u8(0)
    else:
        f.u8(1)
        f.u16(p[2][0])
        f.u8(p[2][1])
        f.u64(p[2][2])
        f.u64(p[2][3])
        f.u8(p[2][4])
    f.opt_handle(p[3])
    f.u8(p[4])
    f.u64(p[5])
    f.u64(p[6])
    f.u8(p[7])
    f.u64(p[8])
    f.u64(0xFFFFFFFFFFFFFFFF if p[9] is None else p[9])
    f.u32(p[10])
    f.u8(p[11])
    f.u8(p[12])
    f.u8(p[13])
    f.u16(p[14])
    f.u64(p[15])
    f.u64(p[16])
    f.u8(p[17])
    f.u32(p[18])
    f.u64(p[19])
    for v in p[20:27]:  # places 21 to 27
        f.u64(v)
    f.u8(p[27])
    if p[28] is None:
        f.u8(0)
    else:
        f.u8(1)
        f.u32(p[28])
    attack = p[29]
    if attack is None:
        f.u8(0)
    else:
        f.u8(1)
        f.u8(attack[0])
        f.boolean(attack[1])
        f.boolean(attack[2])
        f.boolean(attack[3])
        budget = attack[4]
        if budget is None:
            f.u8(0)
        else:
            f.u8(1)
            f.u32(budget[0])
            f.u32(budget[1])
            f.u32(budget[2])
            f.u8(budget[3])
            for v in budget[4:8]:
                f.u32(v)
            f.i64(budget[8])
    f.opt_u32(p[30])
    f.u64(p[31])
    f.u32(p[32])
    f.opt_u32(p[33])
    f.u64(p[34])
    f.u32(p[35])
    f.opt_u32(p[36])
    for v in p[37:40]:
        f.u64(v)
    f.u8(p[40])
    f.u64(p[41])
    f.u64(p[42])
    f.u8(p[43])
    f.u64(p[44])
    for v in p[45:66]:  # places 46 to 66
        f.u64(v)
    f.u32(p[66])
    f.f32bits(p[67])


def state(d, base_digest):
    f = Feed()
    f.raw(b"power-grid-ai-authoritative-v17\0")
    f.raw(base_digest)
    c = d["checkpoint"]
    f.u8(c["updatedBots"])
    f.u8(c["movedBots"])
    f.u64(c["minUpdates"])
    f.u64(c["minMovementTicks"])
    team(f, c["teamA"])
    team(f, c["teamB"])
    f.u8(c["directorCapacityViolations"])
    for key in ("plasmaLaunches", "projectileHits", "deaths", "respawns"):
        f.u64(c[key])
    f.u16(c["peakProjectiles"])
    f.u16(c["peakWeaponFx"])
    f.u64(c["safetyRecoveries"])
    f.u32(c["safetyPlayerMask"])
    assert len(c["counters"]) == 20
    for v in c["counters"]:
        f.u64(v)
    f.u32(c["minimumAttackRetreatEnergyMilli"])
    f.u16(c["poolCapacity"])
    f.u16(c["poolActiveHighWater"])
    f.u64(c["poolExhaustions"])
    e = d["deployableEvidence"]
    for key in ("capacity", "activeHighWater", "teamAHighWater", "teamBHighWater",
                "serviceHighWater", "operationalHighWater", "targetedHighWater"):
        f.u8(e[key])
    f.u16(e["targetCandidateHighWater"])
    f.u8(e["configurationMask"])
    f.u64(e["fireSequenceHighWater"])
    for v in d["signatures"]:
        f.u64(v)
    for row, p in zip(d["botRows"], d["pilots"]):
        slot, role, ordinal, target, decision, lane, x, y, z, valid, primary, energy = row
        f.u8(slot)
        f.u8(role)
        f.u8(ordinal)
        f.i32(target)
        f.i8(decision)
        f.u8(lane)
        for bits in (x, y, z):
            f.f32bits(bits)
        f.u64(valid)
        f.u64(primary)
        f.u32(energy)
        pilot(f, p)
    return f.h.digest()


def main():
    d = json.load(sys.stdin)
    b = base(d)
    print("baseStateHash", b.hex())
    print("stateHash", state(d, b).hex())


if __name__ == "__main__":
    main()

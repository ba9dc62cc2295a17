"""Independent single-precision model of the ship kernels, for bit-exact differential tests.

Every float is held as a Python float whose value is exactly representable in binary32.
+, -, *, / and sqrt are computed in double precision and rounded once to binary32 (exact for
these operations: double has more than 2 * 24 + 2 significand bits); fma is computed exactly
with fractions and rounded once. Decimal constants are rounded straight from their decimal
value.

Usage: f32_kernels.py flight|hover|flare|plasma < script
Floats in scripts and traces are binary32 bit patterns in 8 lower-case hex digits.
"""
import math
import struct
import sys
from fractions import Fraction

from binary32 import FLT_MAX, INF, add, clamp, f32, mul, pmax, pmin, round_fraction, sub



# --- binary32 arithmetic -------------------------------------------------------------------

def C(text):
    """A decimal constant rounded once to binary32."""
    return round_fraction(Fraction(text))


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def hx(x):
    return "%08x" % bits(x)


def from_hex(text):
    return struct.unpack("<f", struct.pack("<I", int(text, 16)))[0]


def div(a, b):
    if b == 0.0:
        if a == 0.0 or math.isnan(a):
            return math.nan
        negative = (math.copysign(1.0, a) < 0) != (math.copysign(1.0, b) < 0)
        return -INF if negative else INF
    return f32(a / b)


def sqrt(a):
    if math.isnan(a) or a < 0:
        return math.nan
    return f32(math.sqrt(a))


def round_dyadic(numerator, shift):
    """Rounds numerator / 2**shift (not zero) to the nearest binary32, ties to even: the integer
    form of round_fraction for the sums fma builds, which are always of this form."""
    negative = numerator < 0
    n = -numerator if negative else numerator
    e = max(n.bit_length() - 1 - shift, -126)  # subnormals share the smallest exponent
    scale = e - 23
    drop = shift + scale
    if drop <= 0:
        kept = n << -drop
    else:
        kept = n >> drop
        rest = n & ((1 << drop) - 1)
        half = 1 << (drop - 1)
        if rest > half or (rest == half and kept % 2 == 1):
            kept += 1
    value = math.ldexp(kept, scale) if kept < (1 << 25) else INF
    if value > FLT_MAX:
        value = INF
    return -value if negative else value


def fma(a, b, c):
    if not (math.isfinite(a) and math.isfinite(b) and math.isfinite(c)):
        return f32(a * b + c)
    # a * b + c exactly, as an integer over a power of two (every float is one), in integers:
    # the same value as with fractions at a small part of the cost.
    na, da = a.as_integer_ratio()
    nb, db = b.as_integer_ratio()
    nc, dc = c.as_integer_ratio()
    dp = da * db
    if dp >= dc:
        numerator, denominator = na * nb + nc * (dp // dc), dp
    else:
        numerator, denominator = na * nb * (dc // dp), dc
        numerator += nc
    if numerator == 0:
        product_negative = (math.copysign(1.0, a) < 0) != (math.copysign(1.0, b) < 0)
        if a * b == 0 and c == 0 and product_negative and math.copysign(1.0, c) < 0:
            return -0.0
        return 0.0
    return round_dyadic(numerator, denominator.bit_length() - 1)


def u32_to_f32(n):
    return round_fraction(Fraction(n))


def isfinite(x):
    return math.isfinite(x)


def fmin(a, b):
    """C fmin: the other operand on NaN (glibc returns the second of two equal operands)."""
    if math.isnan(a):
        return b
    if math.isnan(b):
        return a
    return a if a < b else b


def fmax(a, b):
    if math.isnan(a):
        return b
    if math.isnan(b):
        return a
    return a if a > b else b


def towards_zero(v, step):
    if v > 0:
        return pmax(sub(v, step), 0.0)
    if v < 0:
        return pmin(add(v, step), 0.0)
    return v


class InputError(Exception):
    def __init__(self, kind, name):
        super().__init__(kind, name)
        self.kind = kind
        self.name = name


DT = round_fraction(Fraction(1, 60))


# --- flight and boost ----------------------------------------------------------------------

class Flight:
    FIELDS = ("lateral", "forward", "yaw", "yaw_rate", "elapsed", "post")

    def __init__(self):
        self.lateral = self.forward = self.yaw = self.yaw_rate = 0.0
        self.elapsed = self.post = 0.0
        self.active = self.armed = False

    def copy(self):
        other = Flight()
        other.__dict__.update(self.__dict__)
        return other


BOOST_START = (C("0.5"), C("0.68"), C("0.45"), C("0.55"))
BOOST_END = (C("0.72"), C("0.82"), C("0.62"), C("0.68"))
BOOST_DELTA = tuple(sub(e, s) for s, e in zip(BOOST_START, BOOST_END))


def mobility(energy):
    return add(mul(clamp(div(u32_to_f32(energy), 20000.0), 0.0, 1.0), C("0.85")), C("0.15"))


def yaw_policy(current, direction, dt, base_acc, base_max, mob, auth_acc, auth_max, damping):
    named = [("current_velocity", current), ("input_direction", direction),
             ("delta_seconds", dt), ("base_acceleration", base_acc),
             ("base_maximum_velocity", base_max), ("mobility", mob),
             ("authority.yaw_acceleration", auth_acc),
             ("authority.yaw_maximum_velocity", auth_max), ("damping_factor", damping)]
    for name, value in named:
        if not isfinite(value):
            raise InputError("NonFinite", name)
    if abs(direction) > 1:
        raise InputError("OutOfRange", "input_direction")
    for name, value in named[2:]:
        if value < 0:
            raise InputError("OutOfRange", name)
    for name, value in named[6:]:
        if value > 1:
            raise InputError("OutOfRange", name)
    limit = mul(mul(base_max, mob), auth_max)
    if limit == 0:
        return 0.0
    if direction == 0:
        return mul(current, damping)
    candidate = add(mul(dt, mul(direction, mul(mul(base_acc, mob), auth_acc))), current)
    if abs(candidate) <= limit:
        return candidate
    if abs(current) > limit:
        return candidate if abs(candidate) < abs(current) else mul(current, damping)
    return clamp(candidate, -limit, limit)


def flight_step(state, boost, forward, strafe, yaw, energy):
    """Returns (new state, spent, motion) or raises InputError (state untouched)."""
    s = state.copy()
    if energy == 0:
        s.active = False
        s.elapsed = 0.0
        s.post = 0.0
    e = energy
    spent = 0
    starts = False
    if boost:
        if s.armed and not s.active and e >= 34334:
            starts = True
            e -= 33334
            spent = 33334
            s.elapsed = 0.0
        s.armed = False
    else:
        s.armed = True

    if s.active and not starts and s.elapsed >= 1.5:
        s.post = sub(520.0, s.forward)
        s.elapsed = 0.0
        s.active = False
        return s, spent, False

    g = mobility(e)
    fs, fy = float(strafe), float(yaw)
    if s.active or starts:
        s.elapsed = add(s.elapsed, DT)
        if not isfinite(s.elapsed):
            raise InputError("NonFinite", "elapsed_seconds")
        if s.elapsed < 0:
            raise InputError("OutOfRange", "elapsed_seconds")
        p = fmin(div(s.elapsed, C("0.45")), 1.0)
        sm = mul(sub(3.0, add(p, p)), mul(p, p))
        auth = [add(BOOST_START[i], mul(sm, BOOST_DELTA[i])) for i in range(4)]
        if strafe != 0:
            limit = mul(clamp(auth[3], 0.0, 1.0), mul(100.0, g))
            m = C("1.35") if mul(fs, s.lateral) > 0 else 1.0
            push = mul(mul(mul(mul(mul(clamp(auth[2], 0.0, 1.0), -40.0), m), fs), g), DT)
            s.lateral = clamp(add(push, s.lateral), -limit, limit)
        else:
            s.lateral = mul(towards_zero(s.lateral, mul(40.0, DT)), C("0.99"))
        rate = yaw_policy(s.yaw_rate, -fy, DT, 256.0, 100.0, g, auth[0], auth[1], C("0.96"))
        s.yaw_rate = rate
        s.yaw = add(s.yaw, mul(DT, rate))
        s.forward = fmin(add(s.forward, mul(208.0, DT)), 520.0)
        s.active = True
        return s, spent, True

    limit = mul(100.0, g)
    if strafe != 0:
        a = 54.0 if mul(fs, s.lateral) > 0 else 40.0
        s.lateral = clamp(add(mul(mul(mul(fs, a), g), -DT), s.lateral), -limit, limit)
    else:
        s.lateral = mul(towards_zero(s.lateral, mul(40.0, DT)), C("0.99"))
    s.post = mul(s.post, C("0.99"))
    if forward == 1:
        v = add(s.forward, mul(mul(52.0, g), DT))
        s.forward = fmin(v, add(mul(130.0, g), s.post))
    elif forward == -1:
        v = add(s.forward, mul(mul(-104.0, g), DT))
        s.forward = fmax(v, mul(-78.0, g))
    else:
        s.forward = mul(towards_zero(s.forward, mul(52.0, DT)), C("0.99"))
    if energy == 0:
        s.lateral = clamp(s.lateral, mul(-100.0, g), mul(100.0, g))
        s.forward = clamp(s.forward, mul(-78.0, g), mul(130.0, g))
    if yaw != 0:
        s.yaw_rate = add(s.yaw_rate, mul(mul(mul(fy, -256.0), g), DT))
    else:
        s.yaw_rate = mul(s.yaw_rate, C("0.96"))
    s.yaw_rate = clamp(s.yaw_rate, mul(-100.0, g), mul(100.0, g))
    s.yaw = add(s.yaw, mul(DT, s.yaw_rate))
    s.active = False
    return s, 0, True


def run_flight(lines):
    state = Flight()
    out = []
    for i, line in enumerate(lines):
        boost, forward, strafe, yaw, energy = (int(w) for w in line.split())
        try:
            state, spent, motion = flight_step(state, boost, forward, strafe, yaw, energy)
        except InputError as error:
            out.append("%d error %s %s" % (i, error.kind, error.name))
            continue
        out.append("%d %s %d %d %d %d" % (
            i, " ".join(hx(getattr(state, f)) for f in Flight.FIELDS), state.active, state.armed,
            spent, motion))
    return out


# --- hover suspension ----------------------------------------------------------------------

HOVER_OMEGA = from_hex("418a3ae7")
HOVER_DAMPING = from_hex("c20a3ae7")


class Hover:
    def __init__(self):
        self.lift = 0.0
        self.glidable_count = 0
        self.last_rise = 0.0
        self.launch_count = 0
        self.airborne = False
        self.retained = None
        self.air_elapsed = 0.0
        self.ceiling = 0.0
        self.accumulated = 0.0
        self.memory = 0.0

    def copy(self):
        other = Hover()
        other.__dict__.update(self.__dict__)
        return other

    def trace(self):
        return "%s %d %s %d %d %s %s %s %s %s" % (
            hx(self.lift), self.glidable_count, hx(self.last_rise), self.launch_count,
            self.airborne, "none" if self.retained is None else hx(self.retained),
            hx(self.air_elapsed), hx(self.ceiling), hx(self.accumulated), hx(self.memory))


def glidable(old_top, new_top):
    rise = sub(new_top, old_top)
    return 0.5 <= rise <= 12.0


def spring(y, v, target, floor, dt):
    a = add(mul(HOVER_DAMPING, v), mul(mul(sub(target, y), HOVER_OMEGA), HOVER_OMEGA))
    a = pmin(110.0, pmax(-110.0, a))
    v1 = add(mul(a, dt), v)
    v1 = pmin(28.0, pmax(-24.0, v1))
    y1 = add(mul(dt, v1), y)
    out_y = floor if floor > y1 else y1
    out_v = pmax(v1, 0.0) if y1 < floor else v1
    return out_y, out_v


def saturating(n):
    return n if n == 0xFFFFFFFF else n + 1


def hover_step(state, y, v, top, lift, speed, dt):
    """Returns (new state, (target, top, y, v)) or raises InputError."""
    if not (isfinite(y) and isfinite(v) and isfinite(speed)):
        raise InputError("NonFinite", "hover motion")
    if top is not None and not isfinite(top):
        raise InputError("NonFinite", "support_top")
    if not isfinite(dt):
        raise InputError("NonFinite", "delta_time")
    if speed < 0 or dt < 0:
        raise InputError("OutOfRange", "hover step")
    s = state.copy()

    rising = False
    bias = 0.0
    if top is not None:
        if s.retained is not None:
            rise = sub(top, s.retained)
            if glidable(s.retained, top):
                s.glidable_count = saturating(s.glidable_count)
                s.last_rise = rise
            if 0 < rise <= 12.0 and not s.airborne:
                s.accumulated = pmin(add(rise, s.accumulated), 3.0)
                s.memory = C("0.14")
                rising = rise >= 1.25
            elif s.airborne:
                rising = False
            elif s.memory > 0:
                rising = s.accumulated >= C("0.2")
        s.retained = top
        bias = add(mul(s.accumulated, 1.5), 7.0)

    def decay():
        s.memory = pmax(sub(s.memory, dt), 0.0)
        if s.memory == 0:
            s.accumulated = 0.0

    if not rising and not s.airborne:
        decay()

    if lift:
        s.lift = pmin(add(mul(18.0, dt), s.lift), 6.0)
    else:
        s.lift = pmax(add(s.lift, mul(-24.0, dt)), 0.0)

    base = top if top is not None else 0.0
    floor = add(base, 3.25)
    target = add(add(6.0, base), s.lift)

    airborne_from = None
    if speed >= 42.0 and not s.airborne and top is not None and rising:
        s.airborne = True
        s.launch_count = saturating(s.launch_count)
        share = clamp(div(add(speed, -42.0), 88.0), 0.0, 1.0)
        launch_velocity = pmin(15.0, pmax(7.0, add(mul(share, 4.0), bias)))
        h0 = fmax(y, floor)
        s.ceiling = add(fmax(h0, target), 3.5)
        s.accumulated = 0.0
        s.memory = 0.0
        elapsed = dt
        airborne_from = (h0, fmax(v, launch_velocity), elapsed)
    elif rising and not s.airborne:
        decay()
    elif s.airborne:
        airborne_from = (y, v, add(s.air_elapsed, dt))

    if airborne_from is not None:
        h, u, elapsed = airborne_from
        s.air_elapsed = elapsed
        u1 = pmin(15.0, pmax(-24.0, add(u, mul(-28.0, dt))))
        h1 = add(mul(dt, u1), h)
        h2 = fmin(h1, s.ceiling)
        u2 = 0.0 if (u1 > 0 and s.ceiling <= h2) else u1
        if top is not None and h2 < floor:  # the floor holds in the air too
            h2, u2 = floor, pmax(u2, 0.0)
        if top is None:
            return s, (None, None, h2, u2)
        if elapsed >= C("0.72") or (elapsed >= C("0.12") and u2 <= 0 and h2 <= add(target, 1.25)):
            s.airborne = False
            s.air_elapsed = 0.0
            ny, nv = spring(fmax(h2, floor), u2, target, floor, dt)
            return s, (target, top, ny, nv)
        return s, (None, top, h2, u2)

    if top is not None:
        ny, nv = spring(y, v, target, floor, dt)
        return s, (target, top, ny, nv)
    nv = pmax(add(v, mul(-14.0, dt)), -24.0)
    return s, (None, None, add(mul(dt, nv), y), nv)


def opt_hex(x):
    return "none" if x is None else hx(x)


def run_hover(lines):
    state = Hover()
    y_text, v_text = lines[0].split()
    y, v = from_hex(y_text), from_hex(v_text)
    out = []
    for i, line in enumerate(lines[1:]):
        top_text, lift_text, speed_text, dt_text = line.split()
        top = None if top_text == "none" else from_hex(top_text)
        try:
            state, (target, given, y, v) = hover_step(
                state, y, v, top, lift_text == "1", from_hex(speed_text), from_hex(dt_text))
        except InputError as error:
            out.append("%d error %s %s" % (i, error.kind, error.name))
            continue
        out.append("%d %s %s %s %s %s" % (i, opt_hex(target), opt_hex(given), hx(y), hx(v),
                                          state.trace()))
    return out


# --- decoy flare plan and sample -----------------------------------------------------------

def flare_plan(origin, hx_, hz, side, timing, rate, base):
    life, rise, fade, height, margin = timing
    valid = (rate != 0 and side in (-1.0, 1.0) and height != 0 and rise != 0 and life > rise
             and fade >= 1 and fade < life - rise and isfinite(base) and base > 0
             and isfinite(hx_) and isfinite(hz))
    if not valid:
        raise InputError("OutOfRange", "decoy flare plan")
    length = sqrt(fma(hx_, hx_, mul(hz, hz)))
    if length < C("0.0001"):
        raise InputError("OutOfRange", "decoy flare heading")
    a = div(-hx_, length)
    b = div(hz, length)
    dx = fma(a, 3.0, mul(mul(b, 4.0), side))
    dz = fma(-b, 3.0, mul(mul(a, 4.0), side))
    start = (add(origin[0], dx), add(origin[1], 6.0), add(dz, origin[2]))
    if not all(isfinite(c) for c in start):
        raise InputError("NonFinite", "plasma projectile vector")
    end = (start[0], add(u32_to_f32(height), origin[1]), start[2])
    if not isfinite(end[1]):
        raise InputError("NonFinite", "plasma projectile vector")
    clearance = add(base, u32_to_f32(margin))
    d = [sub(end[i], origin[i]) for i in range(3)]
    if clearance > sqrt(fma(d[0], d[0], fma(d[1], d[1], mul(d[2], d[2])))):
        raise InputError("OutOfRange", "decoy flare diversion clearance")
    r = u32_to_f32(rate)
    return {"origin": origin, "start": start, "end": end, "rise": div(u32_to_f32(rise), r),
            "life": div(u32_to_f32(life), r), "fade": div(u32_to_f32(fade), r),
            "clearance": clearance}


def flare_sample(plan, t):
    tp = fmin(plan["life"], fmax(0.0, t)) if isfinite(t) else 0.0
    h = fmin(1.0, fmax(0.0, div(tp, plan["rise"])))
    s = mul(sub(3.0, add(h, h)), mul(h, h))
    travel = [sub(plan["end"][i], plan["start"][i]) for i in range(3)]
    position = [fma(travel[i], s, plan["start"][i]) for i in range(3)]
    if h < 1:
        k = div(mul(sub(1.0, h), mul(6.0, h)), plan["rise"])
        velocity = [mul(travel[i], k) for i in range(3)]
    else:
        velocity = [0.0, 0.0, 0.0]
    if sub(plan["life"], plan["fade"]) >= tp:
        intensity = 1.0
    else:
        intensity = fmin(1.0, fmax(0.0, div(sub(plan["life"], tp), plan["fade"])))
    if not all(isfinite(c) for c in position):
        position = list(plan["end"])
    if not all(isfinite(c) for c in velocity):
        velocity = [0.0, 0.0, 0.0]
    return position, velocity, intensity


def run_flare(lines):
    out = []
    plan = None
    for i, line in enumerate(lines):
        words = line.split()
        if words[0] == "plan":
            origin = tuple(from_hex(w) for w in words[1:4])
            heading_x, heading_z, side = (from_hex(w) for w in words[4:7])
            timing = tuple(int(w) for w in words[7:12])
            rate = int(words[12])
            base = from_hex(words[13])
            try:
                plan = flare_plan(origin, heading_x, heading_z, side, timing, rate, base)
            except InputError as error:
                plan = None
                out.append("%d error %s %s" % (i, error.kind, error.name))
                continue
            out.append("%d plan %s %s %s %s %s %s %s" % (
                i, " ".join(hx(c) for c in plan["origin"]), " ".join(hx(c) for c in plan["start"]),
                " ".join(hx(c) for c in plan["end"]), hx(plan["rise"]), hx(plan["life"]),
                hx(plan["fade"]), hx(plan["clearance"])))
        else:
            position, velocity, intensity = flare_sample(plan, from_hex(words[1]))
            out.append("%d sample %s %s %s" % (i, " ".join(hx(c) for c in position),
                                               " ".join(hx(c) for c in velocity), hx(intensity)))
    return out


# --- plasma projectile pool ----------------------------------------------------------------

def plasma_snapshot(slot_id, slot):
    d = [sub(slot["position"][i], slot["origin"][i]) for i in range(3)]
    distance = sqrt(fma(d[0], d[0], fma(d[1], d[1], mul(d[2], d[2]))))
    progress = fmin(div(distance, 10.0), 1.0)
    return "%d %s %s %s %s %s %s" % (
        slot_id, " ".join(hx(c) for c in slot["origin"]), " ".join(hx(c) for c in slot["position"]),
        " ".join(hx(c) for c in slot["direction"]), " ".join(hx(c) for c in slot["velocity"]),
        hx(distance), hx(progress)), distance


def run_plasma(lines):
    slots = [None] * 100
    live = 0
    out = []
    for i, line in enumerate(lines):
        words = line.split()
        command = words[0]
        if command == "launch":
            origin, direction, inherited = ([from_hex(w) for w in words[k:k + 3]]
                                            for k in (1, 4, 7))
            free = next((k for k in range(100) if slots[k] is None), None)
            if free is None:
                out.append("%d launch none" % i)
                continue
            slots[free] = {"origin": origin, "position": list(origin), "direction": direction,
                           "velocity": [fma(direction[k], 400.0, inherited[k]) for k in range(3)]}
            live += 1
            out.append("%d launch %d live %d" % (i, free, live))
            continue
        slot_id = int(words[1])
        slot = slots[slot_id]
        if slot is None:
            out.append("%d %s none" % (i, command))
            continue
        if command == "advance":
            dt = from_hex(words[2])
            dt = dt if isfinite(dt) and dt > 0 else 0.0
            slot["position"] = [fma(slot["velocity"][k], dt, slot["position"][k])
                                for k in range(3)]
            text, distance = plasma_snapshot(slot_id, slot)
            if distance >= 256.0:
                slots[slot_id] = None
                live -= 1
                out.append("%d advance expired %s live %d" % (i, text, live))
            else:
                out.append("%d advance advanced %s live %d" % (i, text, live))
        elif command == "retire":
            text, _ = plasma_snapshot(slot_id, slot)
            slots[slot_id] = None
            live -= 1
            out.append("%d retire %s live %d" % (i, text, live))
        else:
            text, _ = plasma_snapshot(slot_id, slot)
            out.append("%d get %s" % (i, text))
    return out


def main():
    mode = sys.argv[1]
    lines = [line for line in sys.stdin.read().splitlines() if line.strip()]
    runners = {"flight": run_flight, "hover": run_hover, "flare": run_flare,
               "plasma": run_plasma}
    if mode == "selftest":
        return selftest()
    sys.stdout.write("\n".join(runners[mode](lines)) + "\n")
    return 0


def selftest():
    """Checks the emulation itself on cases with known answers."""
    one = 1.0 + 2.0 ** -12
    c = -(1.0 + 2.0 ** -11)
    assert add(mul(one, one), c) == 0.0
    assert fma(one, one, c) == 2.0 ** -24
    assert hx(DT) == "3c888889"
    assert hx(C("0.45")) == "3ee66666"
    assert hx(sub(C("0.72"), C("0.5"))) == "3e6147b0"
    assert hx(mul(208.0, DT)) == "405ddddf"
    assert round_fraction(Fraction(1, 3)) == f32(1 / 3)
    assert round_fraction(Fraction(2) ** 128) == INF
    assert round_fraction(Fraction(1, 2 ** 149)) == 2.0 ** -149  # smallest subnormal
    assert round_fraction(Fraction(1, 2 ** 150)) == 0.0  # tie goes to even (zero)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

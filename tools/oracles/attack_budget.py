#!/usr/bin/env python3
"""Reference for the bots' attack budget: the whole integer sortie plan with its saturations.

Each stdin line is one request, 28 integers in this order:
  kind (0 cut, 1 hangar) socket side line_clear has_lane lane_reached inside_own_supply
  capacity energy standoff lane_to_aim staging target_distance return_distance drain_radius
  pressure_radius pressure_multiplier base_drain hostile_field envelopes volley_damage
  disengage_ticks defence volley_energy role (0 builder, 1 raider, 2 guardian) squad_size
  member_index ready_members
Each answer line is "error KIND A B" or "plan" followed by the plan's 17 fields in order
(decision 0 stage, 1 approach, 2 fire, 3 withdraw; feasible as 0 or 1).
"""

import sys

U32 = (1 << 32) - 1
STANDOFF = {0: 920, 1: 840, 2: 880}
SAFETY = {0: 140, 1: 100, 2: 120}


def sat(v):
    return min(v, U32)


def tdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def ceil_div(a, b):
    return -(-a // b)


def drain(r, radius, base, mult):
    pressure = 0
    if r < radius:
        q = (radius * radius - r * r) * 1000 // (radius * radius)
        pressure = q * q
    value = base + tdiv((mult - 1) * base * (pressure // 1000), 1000)
    return max(0, sat(value))


def radial(a, b, radius, base, mult, factor):
    span = abs(a - b)
    if span == 0:
        return 0
    lo = min(a, b)
    steps = min(12, ceil_div(span, 60))
    total = 0
    for k in range(steps):
        s0 = k * span // steps
        s1 = (k + 1) * span // steps
        m = ((lo + s0) + (lo + s1)) // 2
        ticks = ceil_div(s1 - s0, 3)
        total += drain(m, radius, base, mult) * ticks
    return sat(total * factor // 1000)


def plan(v):
    (kind, _socket, _side, line_clear, has_lane, lane_reached, inside, capacity, energy, standoff,
     lane_to_aim, staging, target, ret, drain_radius, pressure_radius, mult, base, hostile,
     envelopes, volley_damage, disengage_ticks, defence, volley_energy, role, squad, member,
     ready) = v
    if energy > capacity:
        return "error 0 %d %d" % (energy, capacity)
    if lane_to_aim > standoff:
        return "error 1 %d %d" % (lane_to_aim, standoff)
    if pressure_radius > drain_radius:
        return "error 2 %d %d" % (pressure_radius, drain_radius)

    role_standoff = 1 if standoff * STANDOFF[role] < 1000 else min(standoff * STANDOFF[role] // 1000,
                                                                    standoff)
    share = 1 if standoff < 2 else min(standoff * 620 // 1000, standoff)
    hold = min(share, role_standoff, lane_to_aim)
    planned_drain = max(hostile, base, drain(hold, pressure_radius, base, mult))
    factor = 1000 + 40 * (min(envelopes, 4) - 1) if envelopes >= 2 else 1000
    outbound = radial(min(target, drain_radius), hold, pressure_radius, base, mult, factor)
    end = min(drain_radius, max(0, ret - staging) + hold)
    back = radial(hold, end, pressure_radius, base, mult, factor)
    if defence == 0:
        volleys = 2
    else:
        squad_volley = volley_damage * max(squad, 1)
        shots = 1 if defence < squad_volley else ceil_div(defence, squad_volley)
        volleys = sat(ceil_div(shots * 1350, 1000) + 2)
    budgeted = min(volleys, 30)
    weapon = sat(budgeted * volley_energy)
    disengage = sat(sat(2 * disengage_ticks) * ((planned_drain + base) // 2))
    safety = capacity * (SAFETY[role] + 10 * min(member, 11)) // 1000
    base_sum = sat(sat(sat(outbound + disengage) + back) + safety)
    minimum = sat(base_sum + sat(min(volleys, 3) * volley_energy))
    if volley_energy != 0 and minimum <= capacity:
        weapon = sat(min(budgeted, max(0, capacity - base_sum) // volley_energy) * volley_energy)
    required = sat(base_sum + weapon)
    shortfall = max(0, minimum - capacity)
    feasible = minimum <= capacity
    r1 = (capacity * (SAFETY[role] + 10 * min(member, 11) - 100) // 1000
          + capacity * (450 + min(200, ret * 200 // (4 * staging))) // 1000)
    r2 = sat(sat(sat(back + disengage) + safety) + min(sat(3 * volley_energy), weapon))
    retreat = min(capacity, max(r1, r2))

    within = target <= standoff
    safety_hold = safety
    if defence != 0 and ceil_div(defence, volley_damage) < 6:
        safety_hold = 0
    can_fire = False
    if kind == 1:
        if volley_energy != 0 and within and line_clear:
            held = safety_hold
            if not (lane_reached and has_lane):
                held = max(max(0, r1 - safety), back + disengage)
            can_fire = energy > held + volley_energy
    else:
        in_range = within and line_clear
        if volley_energy != 0 and (in_range or has_lane):
            if in_range and lane_reached and has_lane:
                held = safety_hold
            elif in_range:
                held = back
            else:
                held = back + outbound
            can_fire = energy > held + volley_energy
    engage = 2 if within and line_clear else 1
    outside = not inside
    ready_full = energy >= capacity and ready >= 1
    if minimum > capacity:
        decision = 3 if outside else 0
    elif energy > retreat:
        decision = engage if (within and can_fire) or outside or ready_full else 0
    elif outside:
        decision = engage if can_fire else 3
    else:
        decision = engage if (within and can_fire) or ready_full else 0
    projected = energy - (outbound + disengage + weapon + back)
    fields = [decision, role_standoff, target, ret, envelopes, planned_drain, outbound, weapon,
              disengage, back, safety, capacity, required, shortfall, int(feasible), retreat,
              projected]
    return "plan " + " ".join(str(f) for f in fields)


def main():
    out = []
    for line in sys.stdin.read().splitlines():
        if line.strip():
            out.append(plan([int(p) for p in line.split()]))
    sys.stdout.write("".join(o + "\n" for o in out))


if __name__ == "__main__":
    main()

"""The initial overlap check of a tower collapse's hero collision proxies, in exact integers.

stdin: a JSON list of fixtures {"components": [{"scale": S, "yaw": Q}, ...],
        "heroes": [{"component": C, "centre": [X, Y, Z], "shapes": [[cx, cy, cz, hx, hy, hz], ...]}]}
stdout: per fixture one line, "ok" or the refusal's message.
"""
import json
import sys

BELOW = "runtime destruction collision proxy begins below the deployment deck"
PENETRATE = "runtime destruction hero collision proxies initially penetrate"


def orient(quarter, x, z, hx, hz):
    if quarter == 1:
        return -z, x, hz, hx
    if quarter == 2:
        return -x, -z, hx, hz
    if quarter == 3:
        return z, -x, hz, hx
    return x, z, hx, hz


def check(fixture):
    earlier = []
    for hero in fixture["heroes"]:
        component = fixture["components"][hero["component"]]
        scale = component["scale"]
        quarter = component["yaw"] & 3  # two's complement: -1 is 3
        own = []
        for cx, cy, cz, hx, hy, hz in hero["shapes"]:
            x, z, ohx, ohz = orient(quarter, cx, cz, hx, hz)
            centre = (hero["centre"][0] * 1000 + x * scale, hero["centre"][1] * 1000 + cy * scale,
                      hero["centre"][2] * 1000 + z * scale)
            half = (ohx * scale, hy * scale, ohz * scale)
            if centre[1] - half[1] < 0:
                return BELOW
            for other_centre, other_half in earlier:
                if all(abs(centre[a] - other_centre[a]) < half[a] + other_half[a] for a in range(3)):
                    return PENETRATE
            own.append((centre, half))
        earlier += own
    return "ok"


def main():
    for fixture in json.load(sys.stdin):
        print(check(fixture))
    return 0


if __name__ == "__main__":
    sys.exit(main())

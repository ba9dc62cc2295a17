"""A binary32 model of the preview camera's fly, orbit and walk modes over a scripted 600-frame
key sequence, for the camera session's test to follow frame by frame.

    preview_camera_model.py OUTPUT

The arena: 24 x 16 cells of 8 units; a cell (c, r) is walkable unless c is 10 and r is not 8 (a
wall with one door) or r is 3 (a wall across). Each output line is one frame: the held key codes
(comma-separated, "-" for none), then the eye and target after the frame's update as six
hexadecimal floats. Every step rounds to binary32 as the session does; sin and cos are the
double-precision functions rounded once, within an ulp of the C library's.
"""
import math
import sys

from binary32 import add, clamp, f32, mul, pmax, pmin, sub

W, H, A = 24.0, 16.0, 8.0
WI, HI = 24, 16
M = max(W, H)
K = f32(0.017453292)
DT = f32(1.0 / 60.0)

KEY_1, KEY_2, KEY_3 = 49, 50, 51
A_, D_, E_, Q_, S_, W_ = 65, 68, 69, 81, 83, 87
EQUALS, MINUS = 61, 45
RIGHT, LEFT, DOWN, UP = 262, 263, 264, 265
SHIFT = 340


def c(value):
    return f32(value)


def sin(x):
    return f32(math.sin(x))


def cos(x):
    return f32(math.cos(x))


def walkable_cell(col, row):
    if col < 0 or row < 0 or col >= WI or row >= HI:
        return False
    if col == 10 and row != 8:
        return False
    return row != 3


def heading(yaw_deg, pitch_deg):
    y = mul(yaw_deg, K)
    p = mul(pitch_deg, K)
    cp = cos(p)
    return (mul(cp, cos(y)), sin(p), mul(cp, sin(y)))


def walkable_world(x, z):
    if not (math.isfinite(x) and math.isfinite(z)) or x < 0 or z < 0:
        return False
    if not (x < mul(W, A)) or not (z < mul(H, A)):
        return False
    col = min(int(math.floor(f32(x / A))), WI)
    row = min(int(math.floor(f32(z / A))), HI)
    return walkable_cell(col, row)


def start_index(world, count):
    v = math.floor(f32(world / A))
    if not (math.isfinite(v) and v > 0):
        return 0
    last = count - 1
    if v >= float(last):
        return last
    return int(v)


def select_walk_cell(current, facing):
    dx, dz = facing
    nearest = corridor = None
    nd = cd = 0

    def is_corridor(col, row):
        for s in range(1, 5):
            if not (walkable_cell(col + s * dx, row + s * dz) and
                    walkable_cell(col + s * dx + dz, row + s * dz - dx) and
                    walkable_cell(col + s * dx - dz, row + s * dz + dx)):
                return False
        return True

    for row in range(HI):
        for col in range(WI):
            if not walkable_cell(col, row):
                continue
            d = (row - current[1]) ** 2 + (col - current[0]) ** 2
            if nearest is None or d < nd:
                nearest, nd = (col, row), d
            if (dx or dz) and (corridor is None or d < cd) and is_corridor(col, row):
                corridor, cd = (col, row), d
    return corridor or nearest or current


class Session:
    def __init__(self):
        self.mode = 1
        self.yaw, self.pitch, self.distance = c(-135.0), c(34.0), 0.0
        self.factor = c(0.72)
        self.eye = [0.0, 0.0, 0.0]
        self.target = [0.0, 0.0, 0.0]
        self.heading, self.hpitch = c(90.0), c(-22.0)
        self.held = 0
        self.placed = False

    def update(self, keys, dt):
        selected = None
        now = 0
        for k in range(5):
            pressed = (KEY_1 + k) in keys
            if pressed:
                now |= 1 << k
            if selected is None and pressed and not (self.held >> k) & 1:
                selected = k
        self.held = now
        if selected is not None and selected != self.mode:
            self.mode = selected
            self.placed = False
        {0: self.fly, 1: self.orbit, 2: self.walk}[self.mode](keys, dt)
        self.placed = True

    def fly(self, keys, dt):
        if not self.placed:
            self.eye = [mul(mul(c(0.5), W), A), mul(mul(c(0.62), M), A),
                        sub(mul(mul(c(0.5), H), A), mul(mul(c(0.72), M), A))]
            self.heading, self.hpitch = c(90.0), c(-34.0)
        turn = mul(c(65.0), dt)
        if LEFT in keys:
            self.heading = sub(self.heading, turn)
        if RIGHT in keys:
            self.heading = add(self.heading, turn)
        if UP in keys:
            self.hpitch = pmin(add(self.hpitch, turn), c(84.0))
        if DOWN in keys:
            self.hpitch = pmax(sub(self.hpitch, turn), c(-84.0))
        f = heading(self.heading, self.hpitch)
        yaw = mul(self.heading, K)
        s = (-sin(yaw), 0.0, cos(yaw))
        factor = c(3.0) if (SHIFT in keys or 344 in keys) else c(1.0)
        step = mul(mul(mul(c(4.0), A), factor), dt)

        def move(v, amount):
            self.eye = [add(self.eye[i], mul(v[i], amount)) for i in range(3)]

        if W_ in keys:
            move(f, step)
        if S_ in keys:
            move(f, -step)
        if D_ in keys:
            move(s, step)
        if A_ in keys:
            move(s, -step)
        vertical = mul(mul(mul(c(3.0), A), factor), dt)
        if E_ in keys:
            self.eye[1] = add(self.eye[1], vertical)
        if Q_ in keys:
            self.eye[1] = pmax(sub(self.eye[1], vertical), c(2.0))
        self.target = [add(self.eye[i], f[i]) for i in range(3)]

    def orbit(self, keys, dt):
        r = mul(M, A)
        if not self.placed or not self.distance > 0:
            self.distance = mul(self.factor, r)
        turn = mul(c(58.0), dt)
        if LEFT in keys or A_ in keys:
            self.yaw = sub(self.yaw, turn)
        if RIGHT in keys or D_ in keys:
            self.yaw = add(self.yaw, turn)
        if UP in keys:
            self.pitch = pmin(add(self.pitch, turn), c(78.0))
        if DOWN in keys:
            self.pitch = pmax(sub(self.pitch, turn), c(8.0))
        zoom = mul(mul(c(0.65), r), dt)
        if W_ in keys or EQUALS in keys:
            self.distance = sub(self.distance, zoom)
        if S_ in keys or MINUS in keys:
            self.distance = add(self.distance, zoom)
        self.distance = clamp(self.distance, mul(c(0.28), r), mul(c(2.2), r))
        self.target = [mul(mul(c(0.5), W), A), mul(c(0.12), A), mul(mul(c(0.5), H), A)]
        d = heading(self.yaw, self.pitch)
        self.eye = [add(self.target[i], mul(self.distance, d[i])) for i in range(3)]

    def walk(self, keys, dt):
        if not self.placed:
            current = (start_index(self.eye[0], WI), start_index(self.eye[2], HI))
            yaw = mul(self.heading, K)
            cy, sy = cos(yaw), sin(yaw)
            facing = (1 if cy >= 0.5 else -1 if cy <= -0.5 else 0,
                      1 if sy >= 0.5 else -1 if sy <= -0.5 else 0)
            col, row = select_walk_cell(current, facing)
            self.eye = [mul(add(float(col), c(0.5)), A), mul(c(0.38), A),
                        mul(add(float(row), c(0.5)), A)]
            self.hpitch = c(-10.0)
        turn = mul(c(70.0), dt)
        if LEFT in keys:
            self.heading = add(self.heading, turn)
        if RIGHT in keys:
            self.heading = sub(self.heading, turn)
        if UP in keys:
            self.hpitch = pmin(add(self.hpitch, turn), c(84.0))
        if DOWN in keys:
            self.hpitch = pmax(sub(self.hpitch, turn), c(-84.0))
        yaw = mul(self.heading, K)
        cy, sy = cos(yaw), sin(yaw)
        step = mul(mul(c(1.75), A), dt)
        sx = sz = 0.0
        if W_ in keys:
            sx, sz = add(sx, mul(cy, step)), add(sz, mul(sy, step))
        if S_ in keys:
            sx, sz = sub(sx, mul(cy, step)), sub(sz, mul(sy, step))
        if D_ in keys:
            sx, sz = add(sx, mul(-sy, step)), add(sz, mul(cy, step))
        if A_ in keys:
            sx, sz = sub(sx, mul(-sy, step)), sub(sz, mul(cy, step))
        cx, cz = add(self.eye[0], sx), add(self.eye[2], sz)
        if walkable_world(cx, cz):
            self.eye = [cx, mul(c(0.38), A), cz]
        elif walkable_world(cx, self.eye[2]):
            self.eye[0] = cx
        elif walkable_world(self.eye[0], cz):
            self.eye[2] = cz
        f = heading(self.heading, self.hpitch)
        self.target = [add(self.eye[i], f[i]) for i in range(3)]


def script():
    """The held keys of each of the 600 frames."""
    frames = []

    def hold(count, *keys):
        frames.extend([set(keys)] * count)

    hold(60, LEFT, W_)
    hold(60, UP, S_)
    hold(30, D_, MINUS)
    hold(1, KEY_1)
    hold(49, W_, RIGHT)
    hold(50, SHIFT, W_, E_)
    hold(50, S_, A_, Q_, DOWN)
    hold(1, KEY_3)
    hold(79, W_)
    hold(40, LEFT, W_)
    hold(30, D_, UP)
    hold(1, KEY_2)
    hold(74, RIGHT, EQUALS)
    hold(75, DOWN, S_)
    assert len(frames) == 600
    return frames


def main():
    session = Session()
    lines = []
    for keys in script():
        session.update(keys, DT)
        held = ",".join(str(k) for k in sorted(keys)) or "-"
        values = " ".join(float(v).hex() for v in session.eye + session.target)
        lines.append(f"{held} {values}")
    with open(sys.argv[1], "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Reference for the bots' grid navigation: open cells, breadth-first routes and hop floods with a
rotated neighbour order, the exact integer grid line test and the nearest open cell.

Reads commands from stdin, one per line, and answers one line per query:
  grid W H ROTATION        followed by H rows of W characters ('.' open, '#' not walkable,
                           'x' walkable but blocked)
  route SX SY GX GY        -> "route" and the route cells goal first (start excluded), or "route none"
  flood SX SY              -> "flood" and the hop count of every cell in index order (-1 unreached)
  line X0 Y0 X1 Y1         -> "line 1" or "line 0"
  nearest X Y              -> "nearest CELL" or "nearest none"
"""

import sys
from collections import deque

DIRECTIONS = [(1, 0), (0, 1), (-1, 0), (0, -1)]


class Grid:
    def __init__(self, width, height, rotation, rows):
        self.width = width
        self.height = height
        self.rotation = rotation
        self.rows = rows

    def open(self, x, y):
        if not (2 <= x < self.width - 2 and 2 <= y < self.height - 2):
            return False
        return self.rows[y][x] == "."

    def neighbours(self, x, y):
        for k in range(4):
            dx, dy = DIRECTIONS[(self.rotation + k) % 4]
            nx, ny = x + dx, y + dy
            if self.open(nx, ny):
                yield nx, ny

    def route(self, start, goal):
        parent = {start: start}
        queue = deque([start])
        while queue:
            cell = queue.popleft()
            for nxt in self.neighbours(*cell):
                if nxt in parent:
                    continue
                parent[nxt] = cell
                queue.append(nxt)
                if nxt == goal:
                    path = []
                    c = goal
                    while c != start:
                        path.append(c)
                        c = parent[c]
                    return path
        return None

    def flood(self, start):
        hops = {start: 0}
        queue = deque([start])
        while queue:
            cell = queue.popleft()
            for nxt in self.neighbours(*cell):
                if nxt in hops:
                    continue
                hops[nxt] = min(hops[cell] + 1, 0xFFFFFFFF)
                queue.append(nxt)
        return hops

    def line(self, x0, y0, x1, y1):
        if not self.open(x0, y0):
            return False
        nx, ny = abs(x1 - x0), abs(y1 - y0)
        sx = (x1 > x0) - (x1 < x0)
        sy = (y1 > y0) - (y1 < y0)
        x, y, ix, iy = x0, y0, 0, 0
        while ix < nx or iy < ny:
            a = (2 * ix + 1) * ny
            b = (2 * iy + 1) * nx
            if a < b:
                x += sx
                ix += 1
            elif a > b:
                y += sy
                iy += 1
            else:
                if ix < nx and iy < ny:
                    if not (self.open(x + sx, y) and self.open(x, y + sy)):
                        return False
                x += sx
                y += sy
                ix += 1
                iy += 1
            if not self.open(x, y):
                return False
        return True

    def nearest(self, x, y):
        for r in range(4):
            for dy in range(-r, r + 1):
                if y + dy < 2:
                    continue
                for dx in range(-r, r + 1):
                    if abs(dx) != r and abs(dy) != r:
                        continue
                    if self.open(x + dx, y + dy):
                        return (y + dy) * self.width + (x + dx)
        return None


def main():
    lines = sys.stdin.read().split("\n")
    out = []
    grid = None
    i = 0
    while i < len(lines):
        parts = lines[i].split()
        i += 1
        if not parts:
            continue
        op = parts[0]
        args = [int(p) for p in parts[1:]]
        if op == "grid":
            width, height, rotation = args
            grid = Grid(width, height, rotation, lines[i:i + height])
            i += height
        elif op == "route":
            path = grid.route((args[0], args[1]), (args[2], args[3]))
            if path is None:
                out.append("route none")
            else:
                out.append("route " + " ".join(str(y * grid.width + x) for x, y in path))
        elif op == "flood":
            hops = grid.flood((args[0], args[1]))
            values = []
            for y in range(grid.height):
                for x in range(grid.width):
                    values.append(str(hops.get((x, y), -1)))
            out.append("flood " + " ".join(values))
        elif op == "line":
            out.append("line %d" % (1 if grid.line(*args) else 0))
        elif op == "nearest":
            cell = grid.nearest(*args)
            out.append("nearest " + ("none" if cell is None else str(cell)))
        else:
            raise SystemExit("unknown command " + op)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

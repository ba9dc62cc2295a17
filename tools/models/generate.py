"""Writes the game's generated models under an asset folder.

Usage: generate.py ASSETS_DIR
Writes models/cube.glb, models/plane.glb and models/blocks/default/block-default.glb.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shapes  # noqa: E402

PRIMITIVES = {
    "models/cube.glb": lambda: shapes.box("cube", [-0.5] * 3, [0.5] * 3),
    # 10 x 10 units in XZ: the launch plane scales from this size.
    "models/plane.glb": lambda: shapes.plane("plane", 5.0, 5.0),
    "models/blocks/default/block-default.glb":
        lambda: shapes.box("block-default", [-0.5, 0.0, -0.5], [0.5, 1.0, 0.5]),
}


def write(assets, path, data):
    target = os.path.join(assets, path)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    try:
        with open(target, "rb") as existing:
            if existing.read() == data:
                return
    except FileNotFoundError:
        pass
    with open(target, "wb") as out:
        out.write(data)


def main():
    assets = sys.argv[1]
    for path, make in PRIMITIVES.items():
        write(assets, path, make())


if __name__ == "__main__":
    main()

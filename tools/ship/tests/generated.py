"""The ship generated from its design into a scratch folder, for the ship tools' tests."""
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import generate  # noqa: E402

DESIGN = os.path.join(HERE, "..", "..", "..", "content", "ships", "vu-r2-zozerarari")


def generate_ship(prefix):
    """(scratch folder, the ship's package folder, its unsealed manifest's path); the caller
    cleans the scratch folder up."""
    scratch = tempfile.TemporaryDirectory(prefix=prefix)
    ship_dir = os.path.join(scratch.name, "ship")
    unsealed = os.path.join(scratch.name, "ship.unsealed.json")
    if generate.main(["generate.py", DESIGN, ship_dir, unsealed]) != 0:
        raise RuntimeError("the ship generator failed")
    return scratch, ship_dir, unsealed

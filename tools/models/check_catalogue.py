"""Checks the runtime model catalogue against the files with the system's own tools.

Usage: check_catalogue.py ASSETS_DIR
Every entry's "inputBytes" must equal `stat -c %s` and its "sha256" `sha256sum`; every .glb and
.dvmt file under ASSETS_DIR/models must be listed, in ascending path byte order. Prints "ok N"
or the first mismatch, and exits non-zero on a mismatch.
"""
import json
import os
import subprocess
import sys


def main():
    assets = sys.argv[1]
    with open(os.path.join(assets, "catalogues", "drav-runtime-models-v1.json"), "rb") as f:
        catalogue = json.load(f)
    paths = [m["path"] for m in catalogue["models"]]
    if paths != sorted(paths, key=lambda p: p.encode("utf-8")):
        print("models are not in ascending path order")
        return 1
    on_disk = set()
    for folder, _, files in os.walk(os.path.join(assets, "models")):
        for name in files:
            if name.endswith(".glb") or name.endswith(".dvmt"):
                on_disk.add(os.path.relpath(os.path.join(folder, name), assets))
    if on_disk != set(paths):
        print("listed models differ from the files:", sorted(on_disk ^ set(paths))[:5])
        return 1
    for model in catalogue["models"]:
        full = os.path.join(assets, model["path"])
        size = int(subprocess.run(["stat", "-c", "%s", full], check=True, capture_output=True,
                                  text=True).stdout.strip())
        digest = subprocess.run(["sha256sum", full], check=True, capture_output=True,
                                text=True).stdout.split()[0]
        if size != model["inputBytes"] or digest != model["sha256"]:
            print(f"mismatch {model['path']}: {size} {digest}")
            return 1
    print(f"ok {len(paths)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Every project translation unit is compiled with -ffp-contract=off and none with a flag that
lets the compiler change floating-point results. A batch of sources compiled together (CMake's
Unity/unity_*.cxx in the build folder) is a project translation unit too."""
import json
import shlex
import sys
from pathlib import Path

FORBIDDEN = ("-ffast-math", "-Ofast", "-funsafe-math-optimizations", "-ffinite-math-only",
             "-march=native")


def main() -> int:
    build_dir, source_dir = Path(sys.argv[1]), Path(sys.argv[2]).resolve()
    entries = json.loads((build_dir / "compile_commands.json").read_text())
    checked = 0
    failures = []
    for entry in entries:
        source = Path(entry["file"]).resolve()
        batch = source.parent.name == "Unity" and source.name.startswith("unity_")
        if source_dir not in source.parents or (build_dir.resolve() in source.parents
                                                 and not batch):
            continue
        args = entry.get("arguments") or shlex.split(entry["command"])
        checked += 1
        if "-ffp-contract=off" not in args:
            failures.append(f"{source}: missing -ffp-contract=off")
        for flag in FORBIDDEN:
            if flag in args:
                failures.append(f"{source}: has {flag}")
    if checked == 0:
        failures.append("no project sources in compile_commands.json")
    for failure in failures:
        print(failure)
    print(f"checked {checked} translation units")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

"""The package folder holds the executable and the interface fonts, byte-identical to their
Debian sources."""
import filecmp
import os
import sys
from pathlib import Path

FONTS = {
    "InterVariable.ttf": "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf",
    "NotoSansArabicVariable.ttf": "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
    "NotoSansSymbols2-Regular.ttf": "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf",
}


def main() -> int:
    package = Path(sys.argv[1])
    failures = []
    exe = package / "dravmark"
    if not (exe.is_file() and os.access(exe, os.X_OK)):
        failures.append(f"{exe} is not an executable file")
    for name, source in FONTS.items():
        copy = package / "assets" / "fonts" / name
        if not copy.is_file():
            failures.append(f"{copy} is missing")
        elif not filecmp.cmp(copy, source, shallow=False):
            failures.append(f"{copy} differs from {source}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

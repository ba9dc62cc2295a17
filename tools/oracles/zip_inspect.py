"""What Info-ZIP's own tools say of a package: every entry tests good, and zipinfo -v reports
stored entries made on MS-DOS by version 2.0, dated 1980-01-01 00:00, without extras or
attributes.

    zip_inspect.py PACKAGE
stdout: "ok" and the entry count, or one line per disagreement.
"""
import re
import subprocess
import sys

EXPECTED = {
    "compression method": "none (stored)",
    "file system or operating system of origin": "MS-DOS, OS/2 or NT FAT",
    "version of encoding software": "2.0",
    "minimum file system compatibility required": "MS-DOS, OS/2 or NT FAT",
    "minimum software version required to extract": "2.0",
    "file last modified on (DOS date/time)": "1980 Jan 1 00:00:00",
    "length of extra field": "0 bytes",
    "length of file comment": "0 characters",
    "non-MSDOS external file attributes": "000000 hex",
    "MS-DOS file attributes (00 hex)": "none",
}


def main():
    path = sys.argv[1]
    problems = []
    test = subprocess.run(["unzip", "-t", path], capture_output=True, text=True)
    if test.returncode != 0 or "No errors detected" not in test.stdout:
        problems.append(f"unzip -t: status {test.returncode}: {test.stdout.strip()}")
    info = subprocess.run(["zipinfo", "-v", path], capture_output=True, text=True)
    if info.returncode != 0:
        problems.append(f"zipinfo -v: status {info.returncode}")
    entries = info.stdout.split("Central directory entry #")[1:]
    for number, entry in enumerate(entries, 1):
        fields = {}
        for line in entry.splitlines():
            match = re.match(r"\s+(.+?):\s+(.*)$", line)
            if match:
                fields[match.group(1).strip()] = match.group(2).strip()
        for key, value in EXPECTED.items():
            if key.startswith("MS-DOS file attributes"):
                if not any(k.startswith("MS-DOS file attributes") and v == value for k, v in fields.items()):
                    problems.append(f"entry {number}: MS-DOS attributes are not none")
            elif fields.get(key) != value:
                problems.append(f"entry {number}: {key} is {fields.get(key)!r}")
    if "zipfile comment" in info.stdout.lower() and "There is no zipfile comment" not in info.stdout:
        problems.append("the archive has a comment")
    for problem in problems:
        print(problem)
    if not problems:
        print(f"ok {len(entries)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

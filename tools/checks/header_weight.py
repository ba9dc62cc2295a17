#!/usr/bin/python3
"""Fails when a header of the game pulls in more project headers than a limit (20 by default)
without saying why. A header's weight is the number of distinct project headers it reaches
through `#include "..."`, directly or through other project headers (itself not counted). A
quoted include resolves against the including file's folder first, then against every `include`
folder of the repository, in path order; an include that resolves to no file of the repository
(a system or generated header) does not count. Headers under tests/ or testkit/ folders are left
out.

A header may stay over the limit when it carries its reason, one comment line of the form

    // Heavy includes: holds the runtime by value, so its callers need the full type

The text after the colon must say why in at least three words; an empty or one-word reason
fails wherever it stands.

Headers not yet lightened nor explained may be listed in a known file (--known), one
"<weight> <header>" a line, `#` comments allowed: a listed header passes while it weighs no more
than its recorded weight. A listed header that grew, or that is no longer over the limit or now
carries a reason, fails until its line is updated or removed, so the list only shrinks.

    header_weight.py [--limit N] [--known FILE] [--all] [root]

Prints each failing header with its weight, heaviest first (with --all, also the heavy headers
that carry a reason or are known), and exits 1 when any header or known line fails."""
import argparse
import os
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"\n]+)"', re.M)
REASON = re.compile(r"^[ \t]*//[ \t]*Heavy includes:(.*)$", re.M)
HEADER_SUFFIXES = {".h", ".hpp"}
SKIPPED_FOLDERS = {".git", "build", "_deps", "node_modules"}
MIN_REASON_WORDS = 3


def include_roots(root: Path) -> list[Path]:
    """Every folder named `include` in the tree, in path order."""
    found = []
    for folder, subfolders, _ in os.walk(root):
        subfolders[:] = sorted(s for s in subfolders if s not in SKIPPED_FOLDERS)
        if os.path.basename(folder) == "include":
            found.append(Path(folder))
    return sorted(found)


class Graph:
    """The quoted-include graph of a tree's files, read lazily and once per file."""

    def __init__(self, roots: list[Path]):
        self.roots = roots
        self.direct_cache: dict[Path, list[Path]] = {}

    def resolve(self, name: str, including: Path) -> Path | None:
        for base in [including.parent, *self.roots]:
            candidate = Path(os.path.normpath(base / name))
            if candidate.is_file():
                return candidate
        return None

    def direct(self, path: Path) -> list[Path]:
        if path not in self.direct_cache:
            text = path.read_text(errors="replace")
            resolved = (self.resolve(name, path) for name in INCLUDE.findall(text))
            self.direct_cache[path] = [p for p in resolved if p is not None]
        return self.direct_cache[path]

    def closure(self, path: Path) -> set[Path]:
        """Every project file reached from `path`; a cycle ends where a file repeats."""
        seen: set[Path] = set()
        stack = [path]
        while stack:
            for dep in self.direct(stack.pop()):
                if dep not in seen:
                    seen.add(dep)
                    stack.append(dep)
        seen.discard(path)
        return seen


def reason_of(text: str) -> str | None:
    """The written reason of a header, "" when the marker is there with too little text after
    it, None when there is no marker."""
    found = REASON.findall(text)
    if not found:
        return None
    reasons = [r.strip() for r in found]
    good = [r for r in reasons if len(r.split()) >= MIN_REASON_WORDS]
    return good[0] if good else ""


def game_headers(root: Path) -> list[Path]:
    headers = []
    for folder, subfolders, files in os.walk(root / "game"):
        subfolders[:] = sorted(s for s in subfolders
                               if s not in SKIPPED_FOLDERS and s not in ("tests", "testkit"))
        headers += [Path(folder) / f for f in files if Path(f).suffix in HEADER_SUFFIXES]
    return sorted(headers)


def check(root: Path, limit: int):
    """(weight, header relative to root, reason or None or "") of every game header that is over
    the limit or carries a marker without a reason, heaviest first."""
    root = Path(os.path.normpath(root.absolute()))
    graph = Graph(include_roots(root))
    rows = []
    for header in game_headers(root):
        weight = len(graph.closure(header))
        reason = reason_of(header.read_text(errors="replace"))
        if weight > limit or reason == "":
            rows.append((weight, str(header.relative_to(root)), reason))
    rows.sort(key=lambda r: (-r[0], r[1]))
    return rows


def read_known(path: Path) -> dict[str, int]:
    """The recorded weight of every header of a known file."""
    known = {}
    for number, line in enumerate(path.read_text().splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        fields = line.split()
        if len(fields) != 2 or not fields[0].isdigit():
            raise ValueError(f"{path}:{number}: expected '<weight> <header>'")
        known[fields[1]] = int(fields[0])
    return known


def verdicts(rows, known: dict[str, int]):
    """(weight, header, verdict, failing) of every listed row and of every stale known line."""
    out = []
    listed = set()
    for weight, header, reason in rows:
        listed.add(header)
        if reason:
            if header in known:
                out.append((weight, header, "carries a reason: remove its known line", True))
            else:
                out.append((weight, header, f"reason: {reason}", False))
        elif reason == "":
            out.append((weight, header, "empty reason", True))
        elif header in known and weight <= known[header]:
            out.append((weight, header, f"known at {known[header]}", False))
        elif header in known:
            out.append((weight, header, f"grew past its known {known[header]}", True))
        else:
            out.append((weight, header, "no reason", True))
    for header, weight in sorted(known.items()):
        if header not in listed:
            out.append((weight, header, "no longer over the limit: remove its known line", True))
    return out


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("root", nargs="?", default=".")
    parser.add_argument("--limit", type=int, default=20)
    parser.add_argument("--known", type=Path,
                        help="headers accepted for now at their recorded weight")
    parser.add_argument("--all", action="store_true",
                        help="also list the heavy headers that carry a reason or are known")
    args = parser.parse_args()
    known = read_known(args.known) if args.known else {}
    results = verdicts(check(Path(args.root), args.limit), known)
    failing = [r for r in results if r[3]]
    for weight, header, verdict, fails in results:
        if fails or args.all:
            print(f"{weight:4d}  {header}  ({verdict})")
    explained = sum(1 for r in results if r[2].startswith("reason: "))
    known_count = sum(1 for r in results if r[2].startswith("known at "))
    print(f"{len(failing)} failing: game headers over {args.limit} project headers without a "
          f"reason; {explained} with a reason, {known_count} known")
    return 1 if failing else 0


if __name__ == "__main__":
    sys.exit(main())

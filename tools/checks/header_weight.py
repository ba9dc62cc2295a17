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

    header_weight.py [--limit N] [--all] [root]

Prints each failing header with its weight, heaviest first (with --all, also the heavy headers
that carry a reason), and exits 1 when any header fails."""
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


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("root", nargs="?", default=".")
    parser.add_argument("--limit", type=int, default=20)
    parser.add_argument("--all", action="store_true",
                        help="also list the heavy headers that carry a reason")
    args = parser.parse_args()
    rows = check(Path(args.root), args.limit)
    failing = [r for r in rows if not r[2]]
    for weight, header, reason in rows:
        if not reason:
            why = "empty reason" if reason == "" else "no reason"
            print(f"{weight:4d}  {header}  ({why})")
        elif args.all:
            print(f"{weight:4d}  {header}  reason: {reason}")
    print(f"{len(failing)} game headers over {args.limit} project headers without a reason, "
          f"{len(rows) - len(failing)} with one")
    return 1 if failing else 0


if __name__ == "__main__":
    sys.exit(main())

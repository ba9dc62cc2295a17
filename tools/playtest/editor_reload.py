#!/usr/bin/python3
"""The editor's watched map and selection sidecar in a live run of the packaged dravmark (headless
host, as run.py starts it): the editor watches a copy of rift-crucible and a sidecar file that
does not exist yet, and the run edits both while it follows the log.

    editor_reload.py --executable DRAVMARK --package DIR [--timeout SEC] [--log PATH]

What must be seen, in order:
1. the ready lines and "[preview] selection stableId=none moduleIndex=-1";
2. the first read of the watched copy: "[preview] reload accepted hash=H" with H the arena's
   canonical digest (sorted keys, no blanks, SHA-256, computed here with Python's json), then
   "[preview] reload complete arena=rift-crucible cameraPreserved=true";
3. the copy rewritten with other indentation (the same arena): no reload line for QUIET seconds;
4. the sidecar names the fourth module: "[preview] selection stableId=ID moduleIndex=3";
5. the copy rewritten with another presentation seed: the new digest accepted, the reload
   completed, and the selection reported again;
6. a stop request ends the run with status 0.
Files are replaced by rename, so the game never reads half a file. Exits 0 on success.
"""
import argparse
import hashlib
import json
import os
import queue
import re
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run import Child, clean_environment  # noqa: E402

QUIET = 3.0
FAILURES = re.compile(r"^\[(product-application-error|product-product-error)\]|"
                      r"^\[arena-startup\] state=failed")
RELOAD = re.compile(r"^\[preview\] reload accepted hash=([0-9a-f]{64})$")
COMPLETE = "[preview] reload complete arena=rift-crucible cameraPreserved=true"


def canonical_digest(document):
    text = json.dumps(document, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def replace(path, text):
    temporary = path + ".next"
    with open(temporary, "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(temporary, path)


class Run:
    def __init__(self, child, timeout, log):
        self.child = child
        self.deadline = time.monotonic() + timeout
        self.log = log
        self.seen = []

    def next_line(self, until):
        """The next line before `until` (monotonic), or None at that time."""
        while True:
            left = min(until, self.deadline) - time.monotonic()
            if left <= 0:
                return None
            try:
                line = self.child.lines.get(timeout=min(left, 0.1))
            except queue.Empty:
                continue
            if line is None:
                raise RuntimeError("the game ended")
            self.seen.append(line)
            if self.log is not None:
                self.log.write(line + "\n")
            if FAILURES.search(line):
                raise RuntimeError(f"failure line: {line}")
            return line

    def expect(self, wanted, what, forbidden=None):
        """Waits for a line for which `wanted` answers a true value and returns that value."""
        while True:
            line = self.next_line(self.deadline)
            if line is None:
                raise RuntimeError(f"timeout waiting for {what}")
            if forbidden is not None and forbidden(line):
                raise RuntimeError(f"unexpected line while waiting for {what}: {line}")
            answer = wanted(line)
            if answer:
                return answer

    def quiet(self, seconds, forbidden, what):
        until = time.monotonic() + seconds
        while True:
            line = self.next_line(until)
            if line is None:
                if time.monotonic() >= self.deadline:
                    raise RuntimeError(f"timeout while checking that {what}")
                return
            if forbidden(line):
                raise RuntimeError(f"{what}, but: {line}")


def judge(run, watched, sidecar, original):
    document = json.loads(original)
    module = document["modules"][3]["id"]
    selection = f"[preview] selection stableId={module} moduleIndex=3"
    run.expect(lambda line: line == "[preview] camera mode=orbit", "the ready lines")
    run.expect(lambda line: line == "[preview] selection stableId=none moduleIndex=-1",
               "the empty selection")
    first = run.expect(lambda line: (RELOAD.match(line) or [None, None])[1], "the first reload")
    if first != canonical_digest(document):
        raise RuntimeError(f"first reload hash={first}, expected {canonical_digest(document)}")
    run.expect(lambda line: line == COMPLETE, "the first reload's completion")
    print(f"[editor-reload] first hash={first}")

    replace(watched, json.dumps(document, indent=1))
    run.quiet(QUIET, lambda line: line.startswith("[preview] reload"),
              "the same arena with other blanks is not adopted")

    replace(sidecar, f"  {module}\n")
    run.expect(lambda line: line == selection, "the selection",
               forbidden=lambda line: line.startswith("[preview] reload"))

    document["presentationSeed"] += 1
    replace(watched, json.dumps(document, separators=(",", ":")))
    edited = canonical_digest(document)
    second = run.expect(lambda line: (RELOAD.match(line) or [None, None])[1], "the edited reload")
    if second != edited:
        raise RuntimeError(f"edited reload hash={second}, expected {edited}")
    run.expect(lambda line: line == COMPLETE, "the edited reload's completion")
    run.expect(lambda line: line == selection, "the selection after the reload")
    print(f"[editor-reload] edited hash={second} selection={module}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--timeout", type=float, default=300.0)
    parser.add_argument("--log")
    args = parser.parse_args(argv)
    package = os.path.abspath(args.package)
    arena = os.path.join(package, "Maps", "rift-crucible.runtime-arena.json")
    scratch = tempfile.mkdtemp(prefix="drav-editor-reload-")
    log = open(args.log, "w", encoding="utf-8") if args.log else None
    child = None
    try:
        watched = os.path.join(scratch, "watched.runtime-arena.json")
        sidecar = os.path.join(scratch, "selection.txt")
        with open(arena, encoding="utf-8") as f:
            original = f.read()
        replace(watched, original)
        command = [os.path.abspath(args.executable), "--mode", "editor", "--map", arena,
                   "--watch", watched, "--selection", sidecar, "--camera", "orbit"]
        child = Child(0, command, package, clean_environment(scratch, 0, {}))
        run = Run(child, args.timeout, log)
        try:
            judge(run, watched, sidecar, original)
        except RuntimeError as error:
            tagged = [line for line in run.seen if line.startswith("[")]
            print("\n".join(tagged[-20:]))
            print(f"[editor-reload] failed reason=\"{error}\"")
            return 1
        child.ask_to_stop()
        try:
            status = child.process.wait(timeout=60)
        except Exception:  # noqa: BLE001 - a hung exit is a failure, reported below
            status = None
        if status != 0:
            print(f"[editor-reload] failed reason=\"exit status {status} after the stop request\"")
            return 1
        print("[editor-reload] passed")
        return 0
    finally:
        if child is not None:
            child.stop(15.0)
        if log is not None:
            log.close()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

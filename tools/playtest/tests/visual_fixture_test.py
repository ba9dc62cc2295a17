"""Self-test of the capture harness's inner run against a stand-in game: each --save keeps the
first frame published after its line (NAME+K the one K publications later), the run stops at the
"passed" line (or --until), a line that never comes fails the run, and the validation layer's
findings on the game's output are passed on. Prints each fault and
exits 1, or prints "ok"."""
import contextlib
import io
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import visual_fixture  # noqa: E402

FAKE = os.path.join(HERE, "fake_fixture_game.py")
FAULTS = []


def expect(condition, text):
    if not condition:
        FAULTS.append(text)


def frame_of(path):
    with open(path, encoding="ascii") as data:
        return int(data.read().split()[1])


def run(scratch, *extra):
    out = os.path.join(scratch, "out")
    shutil.rmtree(out, ignore_errors=True)
    # A fresh log each run: the follower must not read the previous run's lines.
    shutil.rmtree(os.path.join(scratch, "state"), ignore_errors=True)
    os.environ["XDG_STATE_HOME"] = os.path.join(scratch, "state")
    code = visual_fixture.main(["--inner", "--executable", FAKE, "--out", out, "--timeout", "20",
                                *extra])
    return code, out


def main():
    scratch = tempfile.mkdtemp(prefix="drav-visual-fixture-test-")
    try:
        code, out = run(scratch, "--save", r"before=^\[fake-visual\] baseline ",
                        "--save", r"after=^\[fake-visual\] expanded ")
        expect(code == 0, f"saves until the passed line: exit {code}")
        if code == 0:
            before = frame_of(os.path.join(out, "before.bmp"))
            after = frame_of(os.path.join(out, "after.bmp"))
            expect(10 <= before < 20, f"the baseline frame is {before}")
            expect(20 <= after < 30, f"the expanded frame is {after}")
        code, out = run(scratch, "--save", r"first=^\[fake-visual\] baseline ",
                        "--save", r"later+3=^\[fake-visual\] baseline ")
        expect(code == 0, f"a save three frames later: exit {code}")
        if code == 0:
            first = frame_of(os.path.join(out, "first.bmp"))
            later = frame_of(os.path.join(out, "later.bmp"))
            expect(later >= first + 3, f"three frames later is {later}, the first {first}")
        # NAME+K counts publications, not frame numbers: frames refused while the writer was held
        # up leave gaps in the numbers, and the frames queued before the line come out first.
        save = visual_fixture.Save("roots+3", "roots")
        save.after = 10
        taken = [save.take(frame) for frame in (10, 11, 11, 12, 40, 40, 41)]
        expect(taken == [False, False, False, False, False, False, True],
               f"the fourth publication after the line is the one kept: {taken}")
        plain = visual_fixture.Save("crown", "crown")
        plain.after = 10
        expect([plain.take(frame) for frame in (-1, 10, 12)] == [False, False, True],
               "without +K the first publication after the line is kept")
        try:
            run(scratch, "--save", r"odd+x=baseline")
            expect(False, "a save with no whole number after + runs")
        except SystemExit:
            pass
        # A passing run still passes on what the validation layer found, for ctest to fail on.
        for found in ("1", "0"):
            os.environ["FAKE_VALIDATION_ERROR"] = found
            errors = io.StringIO()
            with contextlib.redirect_stderr(errors):
                code, _ = run(scratch, "--save", r"early=baseline")
            expect(code == 0, f"a run with FAKE_VALIDATION_ERROR={found}: exit {code}")
            expect(("Validation Error: [ VUID-fake-00000 ]" in errors.getvalue()) == (found == "1"),
                   f"the layer's finding with FAKE_VALIDATION_ERROR={found}: {errors.getvalue()!r}")
        os.environ.pop("FAKE_VALIDATION_ERROR")
        code, out = run(scratch, "--save", r"early=baseline", "--until", r"expanded")
        expect(code == 0, f"stops at --until: exit {code}")
        code, _ = run(scratch, "--save", r"never=^\[fake-visual\] cooling ")
        expect(code == 1, f"a line that never comes fails the run: exit {code}")
        expect(visual_fixture.published_frame(os.path.join(scratch, "none.txt")) == -1,
               "no status file")
        status = os.path.join(scratch, "status.txt")
        with open(status, "w", encoding="ascii") as out_file:
            out_file.write("capture failed\nframe number: 12\n")
        expect(visual_fixture.published_frame(status) == -1, "a failed capture is no frame")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if FAULTS:
        print("\n".join("FAULT: " + f for f in FAULTS))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

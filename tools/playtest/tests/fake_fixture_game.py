#!/usr/bin/python3
"""A stand-in game for the capture harness's self-test: publishes 40 numbered frames (a BMP whose
bytes name the frame, then its status file) and writes the log lines of a fixture at frames 10
("baseline"), 20 ("expanded") and 30 ("passed"), at about 100 frames a second; with
FAKE_VALIDATION_ERROR=1 it first prints a validation layer's finding on its standard output."""
import os
import time


def write(path, text):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="ascii") as out:
        out.write(text)
    os.replace(temporary, path)


def main():
    state = os.environ["XDG_STATE_HOME"]
    logs = os.path.join(state, "Dravmark", "Logs")
    os.makedirs(logs, exist_ok=True)
    capture = os.environ["TESSERAN_CAPTURE_PATH"]
    status = os.environ["TESSERAN_CAPTURE_STATUS_PATH"]
    lines = {10: "[fake-visual] baseline frame=10", 20: "[fake-visual] expanded frame=20",
             30: "[fake-visual] passed frame=30"}
    if os.environ.get("FAKE_VALIDATION_ERROR") == "1":
        print("Validation Error: [ VUID-fake-00000 ] a finding of the layer", flush=True)
    with open(os.path.join(logs, "runtime-latest.log"), "w", encoding="ascii") as log:
        for frame in range(1, 41):
            if frame in lines:
                log.write(lines[frame] + "\n")
                log.flush()
            time.sleep(0.01)
            write(capture, f"frame {frame}")
            write(status, f"capture passed\nframe number: {frame}\n")
            time.sleep(0.01)


if __name__ == "__main__":
    main()

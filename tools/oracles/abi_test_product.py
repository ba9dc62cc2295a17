"""Runs drav-test-product with a set of environment variables and reads its JSON-lines transcript
with Python's json module.

Usage: abi_test_product.py EXECUTABLE TRANSCRIPT [NAME=VALUE ...]
Output, one "key value" pair per line:
  exit <status>
  stdout <hex of standard output>
  stderr <hex of standard error>
  lines <number of transcript lines>
  call <i> <entry>=<status>
  argument <i> <name> <JSON value>
  action <i> <j> <compact JSON object>
A transcript line that is not a JSON object with "entry", "actions" and "status" makes the script
fail with status 3.
"""
import json
import os
import subprocess
import sys


def main(argv):
    executable, transcript = argv[1], argv[2]
    env = {k: v for k, v in os.environ.items() if not k.startswith("DRAV_TEST_PRODUCT_")}
    env["DRAV_TEST_PRODUCT_RECORD"] = transcript
    for pair in argv[3:]:
        name, _, value = pair.partition("=")
        env[name] = value
    if os.path.exists(transcript):
        os.remove(transcript)
    run = subprocess.run([executable], env=env, capture_output=True, timeout=120)
    out = ["exit %d" % run.returncode, "stdout " + run.stdout.hex(), "stderr " + run.stderr.hex()]
    lines = []
    if os.path.exists(transcript):
        with open(transcript, encoding="utf-8") as f:
            lines = [json.loads(line) for line in f.read().splitlines()]
    out.append("lines %d" % len(lines))
    for i, line in enumerate(lines):
        if not isinstance(line, dict) or not {"entry", "actions", "status"} <= line.keys():
            print("malformed transcript line %d: %r" % (i, line), file=sys.stderr)
            return 3
        out.append("call %d %s=%d" % (i, line["entry"], line["status"]))
        for name, value in line.items():
            if name not in ("entry", "actions", "status"):
                out.append("argument %d %s %s" % (i, name, json.dumps(value)))
        for j, action in enumerate(line["actions"]):
            out.append("action %d %d %s" % (i, j, json.dumps(action, separators=(",", ":"))))
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

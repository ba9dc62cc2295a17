"""Runs one command on a private X server (Xvfb, 1920x1080x24) with Mesa's lavapipe, OpenAL's null
driver and fresh HOME/XDG folders, and exits with the command's status.

    host_display_run.py [--cwd DIR] [--lsan-suppressions FILE] -- COMMAND [ARGS...]

The display number comes from Xvfb itself (-displayfd), so runs in parallel never race for one.
Every variable already set (VK_INSTANCE_LAYERS for the validation runs among them) passes through.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

LAVAPIPE = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"


def start_server(env):
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL, env=env)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip().isdigit():
        server.kill()
        server.wait()
        raise RuntimeError("Xvfb did not report a display")
    return server, ":" + number.strip().decode()


def main():
    args = sys.argv[1:]
    cwd = None
    suppressions = None
    while args and args[0] != "--":
        if args[0] == "--cwd":
            cwd = args[1]
            args = args[2:]
        elif args[0] == "--lsan-suppressions":
            suppressions = args[1]
            args = args[2:]
        else:
            print(f"host_display_run: unknown option {args[0]}", file=sys.stderr)
            return 2
    command = args[1:]
    if not command:
        print("host_display_run: no command", file=sys.stderr)
        return 2
    root = tempfile.mkdtemp(prefix="drav-display-")
    try:
        env = dict(os.environ)
        runtime = os.path.join(root, "runtime")
        os.mkdir(runtime, 0o700)
        home = os.path.join(root, "home")
        os.mkdir(home)
        env.update({
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "VK_ICD_FILENAMES": LAVAPIPE,
            "ALSOFT_DRIVERS": "null",
        })
        if suppressions:
            lsan = env.get("LSAN_OPTIONS", "")
            env["LSAN_OPTIONS"] = (lsan + ":" if lsan else "") + f"suppressions={suppressions}"
        server, display = start_server(env)
        env["DISPLAY"] = display
        try:
            child = subprocess.Popen(command, cwd=cwd, env=env)
            try:
                return child.wait()
            except KeyboardInterrupt:
                child.send_signal(signal.SIGINT)
                return child.wait()
        finally:
            server.terminate()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

"""Runs one command on a private X server (Xvfb) with Mesa's lavapipe, OpenAL's null driver and
fresh HOME/XDG folders, and exits with the command's status.

    host_display_run.py [--cwd DIR] [--lsan-suppressions FILE] [--keep-driver-loaded]
                        [--window WxH | --screen WxH] -- COMMAND [ARGS...]

--window WxH (960x540 when neither option is given) makes a screen of that size and sets
DRAV_WINDOW_WIDTH / DRAV_WINDOW_HEIGHT to it, so that the game's window, and a game launch's
borderless full screen, are that size. A window size already in the environment (DRAV_WINDOW_* or
TESSERAN_WINDOW_*) is kept, and the screen takes that size instead. lavapipe draws every pixel on
the CPU, so the rows run at the smallest size their checks allow; a row that needs more asks for
it.
--screen WxH makes a screen of that size and names no window size: the command's own default
applies (the host's is 1920 x 1080, which the display GoogleTests check for).

--keep-driver-loaded preloads lavapipe's library into the command, so that it stays mapped until
the process ends. The Vulkan loader unloads the driver when a test destroys its last instance,
and lavapipe's one-time set-up keeps an allocation in its own globals: once the library is gone
the leak checker sees that block as leaked from an unknown module, which no suppression can name
(`leak:libvulkan_lvp` names it while the library is mapped). For a command that is the sanitized
program itself, not a script that starts it.

The display number comes from Xvfb itself (-displayfd), so runs in parallel never race for one.
Every variable already set (VK_INSTANCE_LAYERS for the validation runs, LP_NUM_THREADS among
them) passes through.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

LAVAPIPE = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"
DEFAULT_WINDOW = (960, 540)
SIZE = re.compile(r"^([1-9][0-9]{0,3})x([1-9][0-9]{0,3})$")


def parse_size(text):
    match = SIZE.match(text)
    if not match:
        raise ValueError(f"a size is WIDTHxHEIGHT, got {text!r}")
    return int(match.group(1)), int(match.group(2))


def window_in_environment(env):
    """The window size the environment already names, or None. DRAV_WINDOW_* wins over
    TESSERAN_WINDOW_*, as in the host."""
    size = []
    for axis in ("WIDTH", "HEIGHT"):
        value = None
        for prefix in ("DRAV", "TESSERAN"):
            text = env.get(f"{prefix}_WINDOW_{axis}", "")
            if text.isdigit() and 0 < int(text) <= 8192:
                value = int(text)
                break
        size.append(value)
    return None if size == [None, None] else tuple(size)


def driver_library(icd_file):
    """The library an ICD file names."""
    with open(icd_file, encoding="utf-8") as icd:
        library = json.load(icd).get("ICD", {}).get("library_path")
    if not isinstance(library, str) or not os.path.isabs(library):
        raise ValueError(f"{icd_file} names no library by its absolute path")
    return library


def start_server(env, screen):
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen[0]}x{screen[1]}x24",
         "-nolisten", "tcp", "-noreset"],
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
    window = None
    screen = None
    keep_driver = False
    while args and args[0] != "--":
        try:
            if args[0] == "--cwd":
                cwd = args[1]
                args = args[2:]
            elif args[0] == "--lsan-suppressions":
                suppressions = args[1]
                args = args[2:]
            elif args[0] == "--keep-driver-loaded":
                keep_driver = True
                args = args[1:]
            elif args[0] == "--window":
                window = parse_size(args[1])
                args = args[2:]
            elif args[0] == "--screen":
                screen = parse_size(args[1])
                args = args[2:]
            else:
                print(f"host_display_run: unknown option {args[0]}", file=sys.stderr)
                return 2
        except (IndexError, ValueError) as error:
            print(f"host_display_run: {args[0]}: {error or 'no value'}", file=sys.stderr)
            return 2
    if window is not None and screen is not None:
        print("host_display_run: --window and --screen exclude each other", file=sys.stderr)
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
        if screen is None:
            named = window_in_environment(env)
            if named is not None:
                # Either axis left unnamed keeps the host's default for it.
                window = (named[0] or 1920, named[1] or 1080)
            elif window is None:
                window = DEFAULT_WINDOW
            env["DRAV_WINDOW_WIDTH"] = str(window[0])
            env["DRAV_WINDOW_HEIGHT"] = str(window[1])
            screen = window
        if suppressions:
            lsan = env.get("LSAN_OPTIONS", "")
            env["LSAN_OPTIONS"] = (lsan + ":" if lsan else "") + f"suppressions={suppressions}"
        if keep_driver:
            preload = env.get("LD_PRELOAD", "")
            env["LD_PRELOAD"] = driver_library(LAVAPIPE) + (" " + preload if preload else "")
        server, display = start_server(env, screen)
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

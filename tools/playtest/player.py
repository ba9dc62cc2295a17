"""A player at the packaged game: one dravmark process on the headless host (no window, real
clock) whose keyboard is a script written to its standard input (DRAV_HEADLESS_INPUT=-), and whose
screen is its log. The player presses the keys a person would, only through the front end's own
menus, and waits for the lines that show what a person would see.

    with Player(executable, name="host") as player:
        player.wait_for(TITLE_READY)
        player.tap("ENTER")

Every line is kept (player.lines) and, with echo, printed with the player's name in front.
"""
import os
import queue
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time

TITLE_READY = r"^\[arena-startup\] state=adopted owner=application"
# Lines no player run may show: a product error, a failed start, a failed arena.
ERROR_LINE = re.compile(r"^\[(product-application-error|product-product-error|runtime-start-error)\]"
                        r"|^\[arena-startup\] state=failed"
                        r"|^\[rendered-authority\] phase=\w+ error="
                        r"|^\[network\] rendered authority .* failed")
RUNTIME_EXIT = re.compile(r"^\[runtime-exit\] reason=(\S+)")


class PlayerError(Exception):
    pass


def player_environment(home, extra=None):
    """The environment of a fresh player: own HOME and XDG folders, the headless host on the real
    clock, OpenAL's null device, no display and no test variables of the caller's."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("DRAV_", "TESSERAN_")) and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["HOME"] = home
    for name in ("XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        env[name] = os.path.join(home, name.lower())
        os.makedirs(env[name], exist_ok=True)
    env.update({"DRAV_HEADLESS_HOST": "1", "DRAV_HEADLESS_CLOCK": "real",
                "DRAV_HEADLESS_INPUT": "-", "TESSERAN_HIDE_WINDOW": "1",
                "ALSOFT_DRIVERS": "null"})
    env.update(extra or {})
    return env


class Player:
    def __init__(self, executable, name="player", arguments=(), env=None, echo=False,
                 wrapper=()):
        self.name = name
        self.echo = echo
        self.lines = []
        self._queue = queue.Queue()
        self._scratch = tempfile.mkdtemp(prefix=f"drav-{name}-")
        environment = player_environment(os.path.join(self._scratch, "home"), env)
        self.process = subprocess.Popen(
            list(wrapper) + [os.path.abspath(executable)] + list(arguments),
            cwd=os.path.dirname(os.path.abspath(executable)), env=environment,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            start_new_session=True)
        self._cursor = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", errors="replace").rstrip("\r\n")
            self._queue.put(line)
        self._queue.put(None)

    def _drain(self, timeout):
        """Moves arrived lines into self.lines; False once the output has ended."""
        try:
            line = self._queue.get(timeout=timeout)
        except queue.Empty:
            return True
        while True:
            if line is None:
                self._queue.put(None)
                return False
            self.lines.append(line)
            if self.echo:
                print(f"<{self.name}> {line}", flush=True)
            try:
                line = self._queue.get_nowait()
            except queue.Empty:
                return True

    def errors(self):
        return [line for line in self.lines if ERROR_LINE.search(line)]

    def wait_for(self, pattern, timeout, since_last=True):
        """The first line after the last match (or from the start) that matches; raises
        PlayerError on the timeout, an error line or the end of the output."""
        compiled = re.compile(pattern)
        deadline = time.monotonic() + timeout
        index = self._cursor if since_last else 0
        while True:
            while index < len(self.lines):
                line = self.lines[index]
                index += 1
                if ERROR_LINE.search(line):
                    raise PlayerError(f"{self.name}: error line while waiting for {pattern!r}: "
                                      f"{line}")
                if compiled.search(line):
                    self._cursor = index
                    return line
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise PlayerError(f"{self.name}: no line {pattern!r} within {timeout:.0f} s")
            if not self._drain(min(remaining, 0.2)) and index >= len(self.lines):
                raise PlayerError(f"{self.name}: the game ended (status "
                                  f"{self.process.wait()}) before a line {pattern!r}")

    def watch(self, seconds):
        """Keeps reading for a while; raises PlayerError on an error line or an early end."""
        deadline = time.monotonic() + seconds
        start = len(self.lines)
        while time.monotonic() < deadline:
            alive = self._drain(min(0.2, max(deadline - time.monotonic(), 0.0)))
            for line in self.lines[start:]:
                if ERROR_LINE.search(line):
                    raise PlayerError(f"{self.name}: error line: {line}")
            start = len(self.lines)
            if not alive:
                raise PlayerError(f"{self.name}: the game ended (status {self.process.wait()})")

    def send(self, *commands):
        text = "".join(command + "\n" for command in commands)
        try:
            self.process.stdin.write(text.encode("utf-8"))
            self.process.stdin.flush()
        except BrokenPipeError as error:
            raise PlayerError(f"{self.name}: the game no longer reads its input") from error

    def tap(self, *keys, gap_frames=3):
        """Each key pressed and released, with a few frames between keys as a person's hand."""
        commands = []
        for key in keys:
            commands += [f"tap {key}", f"wait {gap_frames}"]
        self.send(*commands)

    def finish(self, timeout):
        """Waits for the exit; the exit status and the [runtime-exit] reasons written."""
        deadline = time.monotonic() + timeout
        while self._drain(0.2):
            if time.monotonic() > deadline:
                raise PlayerError(f"{self.name}: no exit within {timeout:.0f} s")
        status = self.process.wait(timeout=max(deadline - time.monotonic(), 1.0))
        reasons = [m.group(1) for m in map(RUNTIME_EXIT.search, self.lines) if m]
        return status, reasons

    def stop(self, grace=15.0):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
                self.process.wait(timeout=grace)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(self.process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        try:
            self.process.stdin.close()
        except (BrokenPipeError, OSError):
            pass
        shutil.rmtree(self._scratch, ignore_errors=True)
        return False

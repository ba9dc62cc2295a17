"""Floods the map-package server on 127.0.0.1 with connections that never make a request, for its
robustness test. It always exits on its own within --timeout seconds.

  content_flood.py PORT [--connections N] [--silent M] [--identity HEX]

First M silent connections are opened and left without a byte; then N connections go in turns
through three behaviours: send garbage and close, send half a request and close, close at once.
A silent connection is expected to be closed by the server without an answer. Each keeps TCP
keep-alive on, probing from 12 s of silence (after the server's 10 s idle time-out), which sends no
byte the server can read: when the listen backlog overflowed and the server's kernel dropped a
connection it never handed to the server (a loaded machine, a long flood), the probe's reset
closes it, where it would otherwise wait out the deadline; a server that keeps a silent connection
open answers the probes and the connection stays open. The last line is
"flood connected=C failed=F silent_closed=S silent_bytes=B" with C connections made of the N, F that
could not be made, S silent connections the server closed, and B bytes the silent ones received.
"""
import argparse
import concurrent.futures
import random
import socket
import sys
import threading
import time

LOOPBACK = "127.0.0.1"


def connect(port: int, deadline: float) -> socket.socket:
    sock = socket.create_connection((LOOPBACK, port), timeout=max(1.0, deadline - time.monotonic()))
    return sock


def misbehave(port: int, index: int, identity: str, deadline: float) -> bool:
    rng = random.Random(index)
    try:
        sock = connect(port, deadline)
    except OSError:
        return False
    with sock:
        try:
            kind = index % 3
            if kind == 0:
                # Garbage without an empty line, so that it is never answered.
                garbage = bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz0123456789 :\x00\xff")
                                for _ in range(rng.randint(1, 600)))
                sock.sendall(garbage)
            elif kind == 1:
                half = f"GET /maps/{identity}.oxmap HTTP/1.1\r\nHost: 127.0.0.1\r\nIf-Ma".encode()
                sock.sendall(half[: rng.randint(1, len(half))])
            # kind 2 closes at once
        except OSError:
            pass
    return True


def silent(port: int, deadline: float, results: list, lock: threading.Lock) -> None:
    try:
        sock = connect(port, deadline)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_KEEPALIVE, 1)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_KEEPIDLE, 12)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_KEEPINTVL, 3)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_KEEPCNT, 3)
    except OSError:
        with lock:
            results.append((False, 0))
        return
    received = 0
    closed = False
    with sock:
        while time.monotonic() < deadline:
            sock.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                chunk = sock.recv(4096)
            except socket.timeout:
                break
            except OSError:
                closed = True
                break
            if not chunk:
                closed = True
                break
            received += len(chunk)
    with lock:
        results.append((closed, received))


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("--connections", type=int, default=200)
    parser.add_argument("--silent", type=int, default=8)
    parser.add_argument("--identity", default="0" * 64)
    parser.add_argument("--timeout", type=float, default=150.0)
    args = parser.parse_args()
    deadline = time.monotonic() + args.timeout

    lock = threading.Lock()
    silent_results: list = []
    silent_threads = [threading.Thread(target=silent, args=(args.port, deadline, silent_results, lock))
                      for _ in range(args.silent)]
    for thread in silent_threads:
        thread.start()

    # A few at a time, so that the listen backlog is pressed without dropping every attempt.
    with concurrent.futures.ThreadPoolExecutor(max_workers=20) as pool:
        made = list(pool.map(lambda i: misbehave(args.port, i, args.identity, deadline),
                             range(args.connections)))
    for thread in silent_threads:
        thread.join()

    connected = sum(made)
    silent_closed = sum(1 for closed, _ in silent_results if closed)
    silent_bytes = sum(received for _, received in silent_results)
    print(f"flood connected={connected} failed={len(made) - connected} "
          f"silent_closed={silent_closed} silent_bytes={silent_bytes}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

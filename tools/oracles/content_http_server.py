"""A scripted HTTP peer for the map-package download client's loopback tests. It serves one
connection with bytes given in a file, whatever the request asks, and always exits on its own
within --timeout seconds.

  content_http_server.py PORT_FILE RESPONSE_FILE [--family 4|6] [--port N] [--close-after N]

It listens on 127.0.0.1 (or ::1 with --family 6) on --port (0: a free port; when the port asked
for is taken it falls back to a free one), writes the port it got to PORT_FILE, accepts one
connection and reads the request up to its empty line. It then sends RESPONSE_FILE (only its first
N bytes with --close-after N), closes its sending side, waits for the client to close, and prints
"request <hex of the request bytes>" (what arrived before the empty line, the empty line included).
"""
import argparse
import os
import socket
import sys
import time


def listen(family: int, port: int) -> socket.socket:
    address = "::1" if family == 6 else "127.0.0.1"
    kind = socket.AF_INET6 if family == 6 else socket.AF_INET
    sock = socket.socket(kind, socket.SOCK_STREAM)
    try:
        sock.bind((address, port))
    except OSError:
        sock.bind((address, 0))
    sock.listen(1)
    return sock


def publish_port(path: str, port: int) -> None:
    # Written whole under another name first, so that a reader never sees half a number.
    partial = path + ".partial"
    with open(partial, "w") as out:
        out.write(str(port))
    os.replace(partial, path)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("port_file")
    parser.add_argument("response_file")
    parser.add_argument("--family", type=int, choices=(4, 6), default=4)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--close-after", type=int, default=-1)
    parser.add_argument("--timeout", type=float, default=20.0)
    args = parser.parse_args()
    with open(args.response_file, "rb") as source:
        response = source.read()
    if args.close_after >= 0:
        response = response[: args.close_after]

    deadline = time.monotonic() + args.timeout
    with listen(args.family, args.port) as server:
        publish_port(args.port_file, server.getsockname()[1])
        server.settimeout(args.timeout)
        try:
            connection, _ = server.accept()
        except socket.timeout:
            print("timeout")
            return 1
        with connection:
            request = b""
            while b"\r\n\r\n" not in request:
                connection.settimeout(max(0.1, deadline - time.monotonic()))
                try:
                    chunk = connection.recv(65536)
                except (socket.timeout, OSError):
                    break
                if not chunk:
                    break
                request += chunk
            try:
                connection.sendall(response)
                connection.shutdown(socket.SHUT_WR)
            except OSError:
                pass  # a client that already gave up
            # The client closes once it has what it wants, or resets when it leaves bytes unread.
            while time.monotonic() < deadline:
                connection.settimeout(max(0.1, deadline - time.monotonic()))
                try:
                    if not connection.recv(65536):
                        break
                except (socket.timeout, OSError):
                    break
    print("request " + request.hex())
    return 0


if __name__ == "__main__":
    sys.exit(main())

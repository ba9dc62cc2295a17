"""A UDP peer for the host transport's loopback tests. It uses 127.0.0.1 only and always exits on
its own within --timeout seconds.

  send PORT ITEM...       From one socket, sends each ITEM as a datagram to 127.0.0.1:PORT, then
                          prints "port <its own port>". An ITEM is hexadecimal bytes, "-" for an
                          empty datagram, or "fill:N:BB" for N bytes of the hex byte BB.
  receive PORT COUNT      Announces itself with the datagram "ready" to 127.0.0.1:PORT, then
                          prints "got <source port> <hex>" for each datagram it receives until
                          COUNT have come and --linger seconds passed without another, then
                          "done", or "timeout" when the time ran out first.
  hold PORT_FILE RELEASE  Binds 127.0.0.1 on a free port, writes the port to PORT_FILE, and keeps
                          the socket until the file RELEASE exists.
"""
import argparse
import os
import select
import socket
import sys
import time

LOOPBACK = "127.0.0.1"


def item_bytes(item: str) -> bytes:
    if item == "-":
        return b""
    if item.startswith("fill:"):
        _, count, byte = item.split(":")
        return bytes([int(byte, 16)]) * int(count)
    return bytes.fromhex(item)


class CountingSocket(socket.socket):
    """A UDP socket that counts the datagrams it sent, for a server's "answered" line."""

    sent = 0

    def sendto(self, *args):
        result = super().sendto(*args)
        self.sent += 1
        return result


def bound_socket(port: int = 0) -> CountingSocket:
    sock = CountingSocket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((LOOPBACK, port))
    return sock


def serve(sock: CountingSocket, port_file: str, duration: float, take, answered=None) -> None:
    """Publishes the bound socket's port in `port_file` (written whole by a rename), then hands
    each datagram with its source to `take` until the datagram b"quit" or `duration` seconds.
    After `take`, `answered(n)` hears the number of datagrams it sent: by then they have left, so
    a test that waits for it knows what it has to wait for on its own socket."""
    temporary = port_file + ".part"
    with open(temporary, "w", encoding="utf-8") as out:
        out.write(f"{sock.getsockname()[1]}\n")
    os.rename(temporary, port_file)
    print(f"port {sock.getsockname()[1]}", flush=True)
    deadline = time.monotonic() + duration
    while time.monotonic() < deadline:
        ready, _, _ = select.select([sock], [], [], 0.05)
        if not ready:
            continue
        data, address = sock.recvfrom(2048)
        if data == b"quit":
            break
        before = sock.sent
        take(data, address)
        if answered is not None:
            answered(sock.sent - before)


def send(args) -> int:
    with bound_socket() as sock:
        for item in args.items:
            sock.sendto(item_bytes(item), (LOOPBACK, args.port))
        print(f"port {sock.getsockname()[1]}")
    return 0


def receive(args) -> int:
    deadline = time.monotonic() + args.timeout
    with bound_socket() as sock:
        sock.sendto(b"ready", (LOOPBACK, args.port))
        received = 0
        while True:
            now = time.monotonic()
            if now >= deadline:
                print("timeout")
                return 1
            wait = deadline - now
            if received >= args.count:
                wait = min(wait, args.linger)
            sock.settimeout(wait)
            try:
                data, source = sock.recvfrom(65535)
            except socket.timeout:
                if received >= args.count:
                    print("done")
                    return 0
                continue
            received += 1
            print(f"got {source[1]} {data.hex()}", flush=True)


def hold(args) -> int:
    deadline = time.monotonic() + args.timeout
    with bound_socket() as sock:
        staging = args.port_file + ".partial"
        with open(staging, "w") as out:
            out.write(str(sock.getsockname()[1]))
        os.rename(staging, args.port_file)
        while not os.path.exists(args.release) and time.monotonic() < deadline:
            time.sleep(0.01)
    return 0


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--timeout", type=float, default=10.0)
    parser.add_argument("--linger", type=float, default=0.3)
    modes = parser.add_subparsers(dest="mode", required=True)
    p = modes.add_parser("send")
    p.add_argument("port", type=int)
    p.add_argument("items", nargs="*")
    p = modes.add_parser("receive")
    p.add_argument("port", type=int)
    p.add_argument("count", type=int)
    p = modes.add_parser("hold")
    p.add_argument("port_file")
    p.add_argument("release")
    args = parser.parse_args()
    return {"send": send, "receive": receive, "hold": hold}[args.mode](args)


if __name__ == "__main__":
    sys.exit(main())

"""A LAN server's discovery side: listens on UDP port 47070 of every address and answers each
"discovery-query" with one "discovery-advertisement" per server id, echoing the query's nonce.
Written with cbor2 from the discovery messages' fields.

usage: lan_advertiser.py --log PATH --ready-file PATH [options]

  --server-id ID       a server id to advertise (repeatable)
  --count N            also advertise "server-1" to "server-N"
  --join-port P        the advertised join port (default 47080)
  --stale K            answer with the nonce of the query K queries before the current one
                       (nothing while fewer were seen)
  --loopback-first N   ignore queries from other addresses until N queries came through
                       127.0.0.1
  --duration S         exit after S seconds at the latest (default 30)

Writes the ready file once bound, then one JSON line per query to the log: {"from", "nonce",
"sequence"}. The datagram b"quit" ends it.
"""
import argparse
import json
import os
import select
import socket
import sys
import time

import cbor2


def advertisement(nonce, server_id, join_port, sequence):
    return cbor2.dumps(["discovery-advertisement", {
        "sequence": sequence, "nonce": nonce, "protocolVersion": 19,
        "buildId": "drav-alpha-0.1.7-p18", "serverId": server_id,
        "serverName": f"Arena of {server_id}", "joinPort": join_port, "phase": "lobby",
        "arenaId": "power-grid-industrial", "arenaGameplaySha256": "ab" * 32,
        "humanPlayers": 1, "maxPlayers": 8}])


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready-file", required=True)
    parser.add_argument("--server-id", action="append", default=[])
    parser.add_argument("--count", type=int, default=0)
    parser.add_argument("--join-port", type=int, default=47080)
    parser.add_argument("--stale", type=int, default=0)
    parser.add_argument("--loopback-first", type=int, default=0)
    parser.add_argument("--duration", type=float, default=30.0)
    args = parser.parse_args()
    ids = args.server_id + [f"server-{i}" for i in range(1, args.count + 1)]

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("0.0.0.0", 47070))
    nonces = []
    loopback_queries = 0
    sequence = 0
    with open(args.log, "w", encoding="utf-8") as log:
        with open(args.ready_file, "w", encoding="utf-8") as ready:
            ready.write("ready\n")
        deadline = time.monotonic() + args.duration
        while time.monotonic() < deadline:
            readable, _, _ = select.select([sock], [], [], 0.05)
            if not readable:
                continue
            data, address = sock.recvfrom(2048)
            if data == b"quit":
                break
            try:
                kind, body = cbor2.loads(data)
            except Exception:  # noqa: BLE001 - a stranger's bytes
                continue
            if kind != "discovery-query":
                continue
            log.write(json.dumps({"from": address[0], "nonce": body["nonce"],
                                  "sequence": body["sequence"]}) + "\n")
            log.flush()
            loopback = address[0].startswith("127.")
            if loopback:
                loopback_queries += 1
            elif loopback_queries < args.loopback_first:
                continue
            if body["nonce"] not in nonces:
                nonces.append(body["nonce"])
            if len(nonces) <= args.stale:
                continue
            nonce = nonces[-1 - args.stale]
            for server_id in ids:
                sequence += 1
                sock.sendto(advertisement(nonce, server_id, args.join_port, sequence), address)
    return 0


if __name__ == "__main__":
    sys.exit(main())

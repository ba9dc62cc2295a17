"""A stand-in for the official community service in the community HTTP client's loopback tests.
It records every request it receives and answers by path. It always exits on its own.

  http_community_server.py serve PORT_FILE LOG_FILE STOP_FILE [--tls CERT KEY] [--timeout S]
  http_community_server.py make-ca DIRECTORY
  http_community_server.py fault PORT ROUTE FAULT   (the service stand-in's fault switch)

serve listens on 127.0.0.1 on a free port, writes the port to PORT_FILE (whole, through a
rename) and answers until STOP_FILE exists or --timeout seconds (default 120) pass; it then exits
at once, without waiting for answers in progress (status 0, or 2 after a time-out). With --tls
it speaks HTTPS with the given certificate chain and key. Each request is appended to LOG_FILE as

  request <METHOD> <path>
  header <Name>: <value>        (one line per header, in the order received)
  body <hex of the body>
  end

and flushed before the answer is sent. Paths:

  /json             200 application/json {"ok":true}
  /big              200, 524,289 bytes with Content-Length
  /big-unsized      200, 524,289 bytes without Content-Length (ended by closing)
  /exact            200, 524,288 bytes with Content-Length
  /redirect         302 to /json
  /hold             nothing for 60 seconds, then 200
  anything else     404

With --api FIXTURES the server is instead a stateful stand-in for the official service's eight
requests (device sessions, the party, the server directory and placements). FIXTURES is a folder
holding codes.json (link code -> {"operatorId", "handle"}) and servers.json (the directory's
server entries); numbers in both are integers. It keeps sessions, parties and placements in
memory:

  POST   /api/v1/device-sessions   a fresh secrets.token_hex(24) access token per link
  GET    /api/v1/party             the caller's party or null
  POST   /api/v1/party             a new party led by the caller, invite code of [A-Z2-9]
  POST   /api/v1/party/join        joins by invite code; the revision grows by one
  DELETE /api/v1/party             leaves the party: 204
  GET    /api/v1/servers?...       the fixture's servers
  POST   /api/v1/party/placement   checks partyRevision and protocolVersion 19 (else 409
                                   "party-revision-stale"); one ticket and lower-hex packet key
                                   per member, each caller answered its own; appended to
                                   --tickets FILE as JSON lines
  GET    /api/v1/party/placement   the caller's placement or null

Bearer routes answer 401 to an unknown token. POST /control/fault with {"route", "fault"} sets
a route's fault until another is set ("none" clears it). Routes: device-session, party-get,
party-create, party-join, party-leave, servers, placement-post, placement-get. Faults: V1,
extra-key, duplicate-key, revision-0, revision-1.0, seven-members, two-tickets, upper-key,
draining, 401, 400-bad, 302, big, stall (9 s, then the answer).

make-ca writes a throw-away certificate authority (ca.pem) and a server certificate for
localhost and 127.0.0.1 signed by it (server.pem, server.key) into DIRECTORY, using openssl.
"""
import argparse
import http.server
import json
import os
import secrets
import socketserver
import ssl
import subprocess
import sys
import threading
import time

BIG = 524289
EXACT = 524288
HOLD_SECONDS = 60.0


class Handler(http.server.BaseHTTPRequestHandler):
    # HTTP/1.0: every answer ends its connection, so an answer without Content-Length is ended
    # by closing.
    protocol_version = "HTTP/1.0"
    server_version = "community-test"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def record(self, body: bytes) -> None:
        lines = ["request %s %s" % (self.command, self.path)]
        for name, value in self.headers.items():
            lines.append("header %s: %s" % (name, value))
        lines.append("body " + body.hex())
        lines.append("end")
        with self.server.log_lock:
            with open(self.server.log_path, "a") as log:
                log.write("\n".join(lines) + "\n")
                log.flush()

    def answer(self, status: int, body: bytes, content_type: str = "application/octet-stream",
               sized: bool = True, extra=()) -> None:
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if sized:
            self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        try:
            self.wfile.write(body)
            self.wfile.flush()
        except OSError:
            pass  # a client that gave up

    def handle_any(self) -> None:
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        self.record(body)
        path = self.path
        if path == "/json":
            self.answer(200, b'{"ok":true}', "application/json")
        elif path == "/big":
            self.answer(200, b"b" * BIG)
        elif path == "/big-unsized":
            self.answer(200, b"u" * BIG, sized=False)
        elif path == "/exact":
            self.answer(200, b"e" * EXACT)
        elif path == "/redirect":
            self.answer(302, b"", extra=[("Location", "/json")])
        elif path == "/hold":
            self.server.stopped.wait(HOLD_SECONDS)
            self.answer(200, b"late")
        else:
            self.answer(404, b'{"code":"not-found"}', "application/json")

    do_GET = handle_any
    do_POST = handle_any
    do_DELETE = handle_any


STALL_SECONDS = 9.0
INVITE_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ23456789"
STAMP = "2026-01-02T03:04:05Z"
LATER = "2026-01-02T04:04:05Z"


class ApiState:
    """Sessions, parties and placements of the service stand-in."""

    def __init__(self, fixtures, tickets_path):
        with open(os.path.join(fixtures, "codes.json")) as f:
            self.codes = json.load(f)
        with open(os.path.join(fixtures, "servers.json")) as f:
            self.servers = json.load(f)
        self.tickets_path = tickets_path
        self.tokens = {}      # token -> player
        self.parties = {}     # party id -> party
        self.member_of = {}   # operator id -> party id
        self.placements = {}  # party id -> {operator id: ticket entry}, server
        self.faults = {}
        self.lock = threading.Lock()
        self.next_party = 1

    def party_of(self, operator):
        party_id = self.member_of.get(operator)
        return self.parties.get(party_id) if party_id else None


def party_json(party, fault):
    members = list(party["members"])
    if fault == "seven-members":
        members = members + [
            {"operatorId": "op-extra-%d" % i, "handle": "EXTRA%d" % i, "leader": False,
             "joinedAt": STAMP} for i in range(7 - len(members))]
    revision = party["revision"]
    if fault == "revision-0":
        revision = 0
    return {"partyId": party["partyId"], "inviteCode": party["inviteCode"], "revision": revision,
            "members": members, "createdAt": STAMP, "expiresAt": LATER}


def render(document, fault):
    if fault == "V1":
        document = dict(document)
        document["apiVersion"] = "V1"
    if fault == "extra-key":
        document = dict(document)
        document["extra"] = 1
    text = json.dumps(document, separators=(",", ":"))
    if fault == "duplicate-key":
        text = '{"apiVersion":"v1",' + text[1:]
    if fault == "revision-1.0":
        text = text.replace('"revision":%d' % document["party"]["revision"], '"revision":1.0', 1)
    return text.encode()


class ApiHandler(Handler):
    def api_answer(self, route, status, document):
        fault = self.server.api.faults.get(route, "none")
        if fault == "401":
            return self.answer(401, b'{"code":"unauthorized"}', "application/json")
        if fault == "400-bad":
            problem = {"code": "Bad", "detail": "Rejected", "type": "about:blank",
                       "title": "Bad request", "status": 400}
            return self.answer(400, json.dumps(problem).encode(), "application/json")
        if fault == "302":
            return self.answer(302, b"", extra=[("Location", "/api/v1/party")])
        if fault == "big":
            return self.answer(200, b" " * BIG, "application/json")
        if fault == "stall":
            self.server.stopped.wait(STALL_SECONDS)
        if document is None:
            return self.answer(status, b"")
        return self.answer(status, render(document, fault), "application/json")

    def problem(self, status, code, detail):
        body = {"code": code, "detail": detail, "type": "about:blank", "title": code,
                "status": status}
        self.answer(status, json.dumps(body).encode(), "application/json")

    def caller(self):
        header = self.headers.get("Authorization") or ""
        if not header.startswith("Bearer "):
            return None
        return self.server.api.tokens.get(header[len("Bearer "):])

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        self.record(body)
        api = self.server.api
        path, _, query = self.path.partition("?")
        method = self.command
        with api.lock:
            if method == "POST" and path == "/control/fault":
                request = json.loads(body)
                api.faults[request["route"]] = request["fault"]
                return self.answer(204, b"")
            if method == "POST" and path == "/api/v1/device-sessions":
                request = json.loads(body)
                player = api.codes.get(request.get("code"))
                if player is None:
                    return self.problem(400, "invalid-link-code", "The link code is not valid")
                token = secrets.token_hex(24)
                api.tokens[token] = dict(player)
                document = {"apiVersion": "v1",
                            "player": {"operatorId": player["operatorId"],
                                       "handle": player["handle"], "createdAt": STAMP},
                            "accessToken": token, "expiresAt": LATER}
                return self.api_answer("device-session", 200, document)
            if method == "GET" and path == "/api/v1/servers":
                document = {"apiVersion": "v1", "generatedAt": STAMP, "servers": api.servers}
                if api.faults.get("servers") == "draining":
                    document["servers"] = [dict(s, phase="draining") for s in api.servers]
                return self.api_answer("servers", 200, document)
            routes = {("GET", "/api/v1/party"): "party-get",
                      ("POST", "/api/v1/party"): "party-create",
                      ("POST", "/api/v1/party/join"): "party-join",
                      ("DELETE", "/api/v1/party"): "party-leave",
                      ("POST", "/api/v1/party/placement"): "placement-post",
                      ("GET", "/api/v1/party/placement"): "placement-get"}
            route = routes.get((method, path))
            if route is None:
                return self.answer(404, b'{"code":"not-found"}', "application/json")
            player = self.caller()
            if player is None:
                return self.answer(401, b'{"code":"unauthorized"}', "application/json")
            operator = player["operatorId"]
            fault = api.faults.get(route, "none")
            if route == "party-get":
                party = api.party_of(operator)
                return self.api_answer(route, 200, {"apiVersion": "v1",
                                                    "party": party_json(party, fault) if party
                                                    else None})
            if route == "party-create":
                party = api.party_of(operator)
                if party is None:
                    party_id = "party-%d" % api.next_party
                    api.next_party += 1
                    code = "".join(secrets.choice(INVITE_ALPHABET) for _ in range(8))
                    party = {"partyId": party_id, "inviteCode": code, "revision": 1,
                             "members": [{"operatorId": operator, "handle": player["handle"],
                                          "leader": True, "joinedAt": STAMP}]}
                    api.parties[party_id] = party
                    api.member_of[operator] = party_id
                return self.api_answer(route, 200, {"apiVersion": "v1",
                                                    "party": party_json(party, fault)})
            if route == "party-join":
                request = json.loads(body)
                party = next((p for p in api.parties.values()
                              if p["inviteCode"] == request.get("inviteCode")), None)
                if party is None:
                    return self.problem(404, "party-not-found", "No party has this code")
                if api.member_of.get(operator) != party["partyId"]:
                    party["members"].append({"operatorId": operator, "handle": player["handle"],
                                             "leader": False, "joinedAt": STAMP})
                    party["revision"] += 1
                    api.member_of[operator] = party["partyId"]
                return self.api_answer(route, 200, {"apiVersion": "v1",
                                                    "party": party_json(party, fault)})
            if route == "party-leave":
                party = api.party_of(operator)
                if party is not None:
                    party["members"] = [m for m in party["members"]
                                        if m["operatorId"] != operator]
                    party["revision"] += 1
                    del api.member_of[operator]
                return self.api_answer(route, 204, None)
            party = api.party_of(operator)
            if route == "placement-post":
                request = json.loads(body)
                if party is None or request.get("partyRevision") != party["revision"] or \
                        request.get("protocolVersion") != 19:
                    return self.problem(409, "party-revision-stale",
                                        "The party changed; refresh it and try again")
                server = api.servers[0]
                tickets = {}
                for member in party["members"]:
                    tickets[member["operatorId"]] = {
                        "operatorId": member["operatorId"],
                        "ticket": "tk." + secrets.token_hex(24),
                        "packetKey": secrets.token_hex(32),
                        "expiresAt": LATER}
                api.placements[party["partyId"]] = {"server": server, "tickets": tickets}
                if api.tickets_path:
                    with open(api.tickets_path, "a") as out:
                        for entry in tickets.values():
                            out.write(json.dumps(dict(entry, host=server["endpoint"]["host"],
                                                      port=server["endpoint"]["port"])) + "\n")
            placed = api.placements.get(party["partyId"]) if party else None
            if placed is None:
                return self.api_answer(route, 200, {"apiVersion": "v1", "placement": None})
            own = dict(placed["tickets"][operator])
            if fault == "upper-key":
                own["packetKey"] = own["packetKey"].upper()
            tickets = [own]
            if fault == "two-tickets":
                tickets = [own, dict(own, operatorId="op-other")]
            server = dict(placed["server"])
            if fault == "draining":
                server["phase"] = "draining"
            document = {"apiVersion": "v1",
                        "placement": {"placementId": "pl-" + party["partyId"],
                                      "partyId": party["partyId"], "server": server,
                                      "tickets": tickets, "expiresAt": LATER}}
            return self.api_answer(route, 200, document)

    do_GET = handle_any
    do_POST = handle_any
    do_DELETE = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = False


def publish_port(path: str, port: int) -> None:
    partial = path + ".partial"
    with open(partial, "w") as out:
        out.write(str(port))
    os.replace(partial, path)


def serve(args) -> int:
    server = Server(("127.0.0.1", 0), ApiHandler if args.api else Handler)
    if args.api:
        server.api = ApiState(args.api, args.tickets)
    server.log_path = args.log_file
    server.log_lock = threading.Lock()
    server.stopped = threading.Event()
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    open(args.log_file, "a").close()
    publish_port(args.port_file, server.server_address[1])
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05},
                              daemon=True)
    thread.start()
    deadline = time.monotonic() + args.timeout
    timed_out = True
    while time.monotonic() < deadline:
        if os.path.exists(args.stop_file):
            timed_out = False
            break
        time.sleep(0.05)
    server.stopped.set()
    server.shutdown()
    # Handler threads still holding a connection are daemons; leave without waiting for them.
    sys.stdout.flush()
    os._exit(2 if timed_out else 0)


def run(command) -> None:
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=60)


def make_ca(directory: str) -> int:
    openssl = "/usr/bin/openssl"
    ca_key = os.path.join(directory, "ca.key")
    ca_pem = os.path.join(directory, "ca.pem")
    key = os.path.join(directory, "server.key")
    csr = os.path.join(directory, "server.csr")
    pem = os.path.join(directory, "server.pem")
    extensions = os.path.join(directory, "server.ext")
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run([openssl, "req", "-x509", *curve, "-keyout", ca_key, "-out", ca_pem, "-days", "2",
         "-subj", "/CN=Dravmark throw-away test CA",
         "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    run([openssl, "req", *curve, "-keyout", key, "-out", csr, "-subj", "/CN=localhost"])
    with open(extensions, "w") as out:
        out.write("basicConstraints=critical,CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n"
                  "subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    run([openssl, "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key,
         "-CAcreateserial", "-out", pem, "-days", "2", "-extfile", extensions])
    return 0


def fault(args) -> int:
    import http.client
    connection = http.client.HTTPConnection("127.0.0.1", args.port, timeout=10)
    body = json.dumps({"route": args.route, "fault": args.fault})
    connection.request("POST", "/control/fault", body=body,
                       headers={"Content-Type": "application/json"})
    return 0 if connection.getresponse().status == 204 else 1


def main() -> int:
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    serve_parser = commands.add_parser("serve")
    serve_parser.add_argument("port_file")
    serve_parser.add_argument("log_file")
    serve_parser.add_argument("stop_file")
    serve_parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    serve_parser.add_argument("--timeout", type=float, default=120.0)
    serve_parser.add_argument("--api", metavar="FIXTURES")
    serve_parser.add_argument("--tickets", metavar="FILE")
    fault_parser = commands.add_parser("fault")
    fault_parser.add_argument("port", type=int)
    fault_parser.add_argument("route")
    fault_parser.add_argument("fault")
    ca_parser = commands.add_parser("make-ca")
    ca_parser.add_argument("directory")
    args = parser.parse_args()
    if args.command == "serve":
        return serve(args)
    if args.command == "fault":
        return fault(args)
    return make_ca(args.directory)


if __name__ == "__main__":
    sys.exit(main())

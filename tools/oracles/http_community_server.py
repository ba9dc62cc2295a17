"""A stand-in for the official community service in the community HTTP client's loopback tests.
It records every request it receives and answers by path. It always exits on its own.

  http_community_server.py serve PORT_FILE LOG_FILE STOP_FILE [--tls CERT KEY] [--timeout S]
  http_community_server.py make-ca DIRECTORY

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

make-ca writes a throw-away certificate authority (ca.pem) and a server certificate for
localhost and 127.0.0.1 signed by it (server.pem, server.key) into DIRECTORY, using openssl.
"""
import argparse
import http.server
import os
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


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = False


def publish_port(path: str, port: int) -> None:
    partial = path + ".partial"
    with open(partial, "w") as out:
        out.write(str(port))
    os.replace(partial, path)


def serve(args) -> int:
    server = Server(("127.0.0.1", 0), Handler)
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


def main() -> int:
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    serve_parser = commands.add_parser("serve")
    serve_parser.add_argument("port_file")
    serve_parser.add_argument("log_file")
    serve_parser.add_argument("stop_file")
    serve_parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    serve_parser.add_argument("--timeout", type=float, default=120.0)
    ca_parser = commands.add_parser("make-ca")
    ca_parser.add_argument("directory")
    args = parser.parse_args()
    if args.command == "serve":
        return serve(args)
    return make_ca(args.directory)


if __name__ == "__main__":
    sys.exit(main())

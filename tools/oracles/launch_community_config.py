"""An independent reading of the community client configuration rules, for the launch's tests.

Usage: launch_community_config.py < LINES
Each input line is one document written in hexadecimal; each output line is the result code the
rules give it: 0 ok, -2 too large, -3 invalid JSON, -4 unsupported schema, -5 invalid base
address. A document the rules accept must also be JSON with exactly the two members, which
Python's json module confirms (exit status 3 otherwise).
"""
import json
import re
import sys

SEPARATORS = b" \t\n\r"
LABEL = re.compile(rb"^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?$")


class Refused(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


def valid_port(text):
    return 1 <= len(text) <= 5 and text.isdigit() and 1 <= int(text) <= 65535


def valid_base_url(url, allow_http):
    if len(url) > 1024:
        return False
    schemes = [b"https://"] + ([b"http://"] if allow_http else [])
    scheme = next((s for s in schemes if url.startswith(s)), None)
    if scheme is None:
        return False
    authority = url[len(scheme):]
    if not authority or any(b < 0x21 or b > 0x7E or b in b"#/?@" for b in authority):
        return False
    if authority.startswith(b"["):
        close = authority.find(b"]")
        if close < 0:
            return False
        inside, rest = authority[1:close], authority[close + 1:]
        if not 2 <= len(inside) <= 45 or b":" not in inside:
            return False
        if any(chr(b) not in "0123456789abcdefABCDEF:" for b in inside):
            return False
        return rest == b"" or (rest[:1] == b":" and valid_port(rest[1:]))
    if authority.count(b":") > 1:
        return False
    host, colon, port = authority.partition(b":")
    if colon and not valid_port(port):
        return False
    if not 1 <= len(host) <= 253:
        return False
    return all(len(label) <= 63 and LABEL.match(label) for label in host.split(b"."))


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def peek(self):
        return self.data[self.at:self.at + 1]

    def skip(self):
        while self.peek() and self.peek() in SEPARATORS:
            self.at += 1

    def expect(self, byte):
        if self.peek() != byte:
            raise Refused(-3)
        self.at += 1

    def string(self):
        self.expect(b'"')
        end = self.data.find(b'"', self.at)
        if end < 0:
            raise Refused(-3)
        text = self.data[self.at:end]
        if any(b < 0x20 or b > 0x7E or b == 0x5C for b in text):
            raise Refused(-3)
        self.at = end + 1
        return text

    def number(self):
        match = re.match(rb"[0-9]+", self.data[self.at:])
        if not match:
            raise Refused(-3)
        digits = match.group(0)
        self.at += len(digits)
        if (len(digits) > 1 and digits[0:1] == b"0") or int(digits) > 0xFFFFFFFF:
            raise Refused(-3)
        if self.at >= len(self.data):
            raise Refused(-3)
        return int(digits)


def judge(data):
    if not data:
        return -3
    if len(data) > 4096:
        return -2
    reader = Reader(data)
    members = {}
    try:
        reader.skip()
        reader.expect(b"{")
        reader.skip()
        if reader.peek() == b"}":
            return -3
        while True:
            key = reader.string()
            if key not in (b"schemaVersion", b"communityBaseUrl") or key in members:
                return -3
            reader.skip()
            reader.expect(b":")
            reader.skip()
            if key == b"schemaVersion":
                members[key] = reader.number()
            else:
                members[key] = reader.string()
                if not valid_base_url(members[key], False):
                    return -5
            reader.skip()
            if reader.peek() == b"}":
                reader.at += 1
                break
            reader.expect(b",")
            reader.skip()
            if reader.peek() != b'"':
                return -3
        reader.skip()
        if reader.at != len(data) or len(members) != 2:
            return -3
    except Refused as refused:
        return refused.code
    if members[b"schemaVersion"] != 1:
        return -4
    parsed = json.loads(data.decode("ascii"))
    if sorted(parsed) != ["communityBaseUrl", "schemaVersion"]:
        print("the rules accepted a document JSON reads otherwise: %r" % data, file=sys.stderr)
        sys.exit(3)
    return 0


def main():
    for line in sys.stdin.read().splitlines():
        print(judge(bytes.fromhex(line)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

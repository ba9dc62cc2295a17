#!/usr/bin/python3
"""Lists the function bodies of the game's sources that are longer than a limit (100 lines by
default), longest first, and counts them. A body is counted from the line of its opening brace to
the line of its closing brace; a function is one defined at namespace or class scope (lambdas and
local classes are part of the function around them). Test sources (tests/ and testkit/ folders,
*_test.cpp) are left out unless --tests is given.

    long_functions.py [--limit N] [--tests] [--quiet] [root]

The reader is a small brace matcher, not a compiler: comments, string and character literals and
preprocessor lines are blanked first, then each brace at namespace or class scope is classed by
the text before it."""
import argparse
import re
import sys
from pathlib import Path

SUFFIXES = {".cpp", ".cc", ".h", ".hpp", ".inl"}
RAW_STRING = re.compile(r'R"([^()\\ ]{0,16})\(')
SCOPE_HEAD = re.compile(r"\b(namespace|class|struct|union|enum)\b")
QUALIFIERS = re.compile(
    r"^(\s|const\b|noexcept\b|override\b|final\b|volatile\b|&&?|mutable\b|try\b|"
    r"noexcept\s*\([^()]*\)|requires\b[^{]*|->[^{]*)*$")


def blank(text: str) -> str:
    """The text with comments, literals and preprocessor lines replaced by spaces; newlines
    stay so that line numbers hold."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if line_start and c == "#":
            # A directive, with its continuation lines.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append(" \n")
                    i += 2
                    continue
                out.append(" ")
                i += 1
            continue
        line_start = False
        if c == "\n":
            line_start = True
            out.append(c)
            i += 1
        elif text.startswith("//", i):
            while i < n and text[i] != "\n":
                out.append(" ")
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:end]))
            i = end
        elif (raw := RAW_STRING.match(text, i)) and (i == 0 or not text[i - 1].isalnum()):
            close = ")" + raw.group(1) + '"'
            end = text.find(close, raw.end())
            end = n if end < 0 else end + len(close)
            out.append('""' + "".join(ch if ch == "\n" else " " for ch in text[i + 2:end]))
            i = end
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            # A digit separator (1'000) follows a digit and is not a literal.
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def matching(text: str, i: int, open_c: str, close_c: str) -> int:
    depth = 0
    while i < len(text):
        if text[i] == open_c:
            depth += 1
        elif text[i] == close_c:
            depth -= 1
            if depth == 0:
                return i
        i += 1
    return len(text) - 1


def classify(head: str) -> str:
    """What a brace opens, from the text since the last statement or scope: "scope" (namespace,
    class, extern block), "function" or "other" (an initializer, an enum)."""
    flat = " ".join(head.split())
    if re.match(r'^(export\s+)?extern\s*"\s*"$', flat):
        return "scope"
    if re.match(r"^(inline\s+)?namespace\b", flat):
        return "scope"
    # Parentheses' insides are dropped so that a keyword inside a parameter list is ignored.
    outer, depth = [], 0
    for ch in flat:
        if ch == "(":
            depth += 1
            if depth == 1:
                outer.append("(")
        elif ch == ")":
            depth -= 1
            if depth == 0:
                outer.append(")")
        elif depth == 0:
            outer.append(ch)
    outer_text = "".join(outer)
    outer_text = re.sub(r"template\s*<.*?>\s*", "", outer_text)
    if SCOPE_HEAD.search(outer_text.split("(")[0]):
        return "other" if re.search(r"\benum\b", outer_text.split("(")[0]) else "scope"
    if "(" not in outer_text:
        return "other"
    before_paren = outer_text.split("(")[0]
    if re.search(r"(?<![=!<>])=(?!=)", before_paren) and "operator" not in before_paren:
        return "other"
    last = outer_text.rfind(")")
    tail = outer_text[last + 1:]
    if QUALIFIERS.match(tail):
        return "function"
    if re.match(r"^\s*:(?!:)", tail):
        return "function"
    return "other"


def functions(text: str):
    """(first line, last line, head) of every function body at namespace or class scope."""
    src = blank(text)
    found = []
    head_start = 0
    i, n = 0, len(src)
    scope_ends = []
    while i < n:
        c = src[i]
        if c in ";":
            head_start = i + 1
        elif c == "}":
            head_start = i + 1
        elif c == "{":
            head = src[head_start:i]
            kind = classify(head)
            if kind == "function":
                # A constructor's member initializers may use braces: those belong to the head.
                flat = head.rstrip()
                if re.search(r"\)\s*:(?!:)", flat) and re.search(r"[\w>]\s*$", flat):
                    i = matching(src, i, "{", "}") + 1
                    continue
                end = matching(src, i, "{", "}")
                first = src.count("\n", 0, i) + 1
                last = src.count("\n", 0, end) + 1
                found.append((first, last, " ".join(head.split())))
                i = end + 1
                head_start = i
                continue
            if kind == "other":
                i = matching(src, i, "{", "}") + 1
                continue
            head_start = i + 1
        elif c == ":" and re.search(r"\b(public|private|protected)\s*$", src[head_start:i]):
            head_start = i + 1
        i += 1
    return found


def name_of(head: str) -> str:
    before = head.split("(")[0].strip()
    return before.split()[-1] if before.split() else head[:60]


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("root", nargs="?", default=".")
    parser.add_argument("--limit", type=int, default=100)
    parser.add_argument("--tests", action="store_true")
    parser.add_argument("--quiet", action="store_true")
    args = parser.parse_args()
    root = Path(args.root)
    rows = []
    for path in sorted((root / "game").rglob("*")):
        if path.suffix not in SUFFIXES or not path.is_file():
            continue
        rel = path.relative_to(root)
        if not args.tests and ("tests" in rel.parts or "testkit" in rel.parts
                               or path.stem.endswith("_test")):
            continue
        for first, last, head in functions(path.read_text(errors="replace")):
            length = last - first + 1
            if length > args.limit:
                rows.append((length, str(rel), first, name_of(head)))
    rows.sort(key=lambda r: (-r[0], r[1], r[2]))
    if not args.quiet:
        for length, rel, first, name in rows:
            print(f"{length:5d}  {rel}:{first}  {name}")
    print(f"{len(rows)} functions over {args.limit} lines")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Applies lists of edits to a JSON document and writes each result, for the mutation tables of
the arena and manifest tests.

stdin: {"base": PATH or "base_value": VALUE, "format": "canonical" | "indent" | "compact",
        "cases": [[EDIT, ...], ...]}
EDIT:  {"set": PATH, "value": V} | {"set": PATH, "raw": TEXT} | {"delete": PATH}
       | {"set": PATH, "length": PATH, "plus": K} (the length of an array, plus K)
       | {"append": PATH, "value": V} | {"append": PATH, "raw": TEXT}
       | {"repeat": PATH, "times": N, "renumber": KEY, "unique": [KEY, ...]}
       | {"copy": PATH, "to": PATH}
       | {"blank_after_first_comma": true}
PATH:  a list of object keys and array indices (negative counts from the end).
stdout: per case, the byte count in decimal, a line feed and the bytes.

"raw" places TEXT verbatim where a value goes, for number forms json cannot produce (1.0, -0,
1e3, 4294967296 stays an integer anyway). "canonical" is the arena form of canonical JSON as
Python's json writes it: sorted keys, no blanks, non-ASCII kept.
"""
import copy
import json
import sys


def walk(document, path):
    node = document
    for step in path[:-1]:
        node = node[step]
    return node, path[-1]


def apply(document, edit, raws):
    def value_of(e):
        if "length" in e:
            node = document
            for step in e["length"]:
                node = node[step]
            return len(node) + e.get("plus", 0)
        if "raw" in e:
            raws.append(e["raw"])
            return f"\x00RAW{len(raws) - 1}\x00"
        return copy.deepcopy(e["value"])

    if "set" in edit:
        if not edit["set"]:
            return value_of(edit)
        parent, key = walk(document, edit["set"])
        parent[key] = value_of(edit)
    elif "delete" in edit:
        parent, key = walk(document, edit["delete"])
        del parent[key]
    elif "append" in edit:
        parent, key = walk(document, edit["append"]) if edit["append"] else (None, None)
        target = parent[key] if parent is not None else document
        target.append(value_of(edit))
    elif "repeat" in edit:
        parent, key = walk(document, edit["repeat"])
        for _ in range(edit["times"]):
            item = copy.deepcopy(parent[key])
            if "renumber" in edit:
                item[edit["renumber"]] = len(parent)
            for text_key in edit.get("unique", []):
                item[text_key] = f"{item[text_key]}#{len(parent)}"
            parent.append(item)
    elif "copy" in edit:
        source, skey = walk(document, edit["copy"])
        parent, key = walk(document, edit["to"])
        parent[key] = copy.deepcopy(source[skey])
    return document


def dump(document, form, raws, blank):
    if form == "indent":
        text = json.dumps(document, indent=2, ensure_ascii=False)
    elif form == "compact":
        text = json.dumps(document, separators=(",", ":"), ensure_ascii=False)
    else:
        text = json.dumps(document, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    for n, raw in enumerate(raws):
        text = text.replace(json.dumps(f"\x00RAW{n}\x00"), raw)
    if blank:
        text = text.replace(",", ", ", 1)
    return text.encode()


def main():
    request = json.load(sys.stdin)
    # Each case edits a fresh copy of the base: parsing its text again is several times quicker
    # than copy.deepcopy of a whole arena and gives the same document.
    if "base" in request:
        with open(request["base"], "rb") as f:
            base_text = f.read()
    else:
        base_text = json.dumps(request["base_value"])
    form = request.get("format", "canonical")
    out = sys.stdout.buffer
    for number, edits in enumerate(request["cases"]):
        document = json.loads(base_text)
        raws = []
        blank = False
        for edit in edits:
            if edit.get("blank_after_first_comma"):
                blank = True
                continue
            try:
                document = apply(document, edit, raws)
            except (KeyError, IndexError, TypeError) as error:
                sys.exit(f"arena_mutate: case {number}: edit {edit} does not apply: {error!r}")
        data = dump(document, form, raws, blank)
        out.write(str(len(data)).encode() + b"\n" + data)
    return 0


if __name__ == "__main__":
    sys.exit(main())

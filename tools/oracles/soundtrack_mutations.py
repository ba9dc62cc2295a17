"""One-edit mutations of the compiled soundtrack document, made with Python's json.

Usage: soundtrack_mutations.py DOCUMENT
Prints one line per case: the case name, "admit" or "reject", and the mutated document on one
line (json.dumps without indentation, or a text edit of it for the cases json cannot express).
The expectations follow the catalogue's admission rules; the first line is the unchanged document.
"""
import copy
import json
import sys


def cases(document):
    def edit(name, expected, change):
        doc = copy.deepcopy(document)
        change(doc)
        return name, expected, json.dumps(doc)

    def track(i, key, value):
        def change(doc):
            doc["tracks"][i][key] = value
        return change

    def drop(i, key):
        def change(doc):
            del doc["tracks"][i][key]
        return change

    yield "unchanged", "admit", json.dumps(document)
    yield edit("sixteen-tracks", "reject",
               lambda d: d["tracks"].append(copy.deepcopy(d["tracks"][14]) | {"order": 15}))
    yield edit("fourteen-tracks", "reject", lambda d: d["tracks"].pop())
    yield edit("missing-weight", "reject", drop(3, "weight"))
    yield edit("missing-artist", "reject", lambda d: d.pop("artist"))
    yield edit("missing-album-is-not-read", "admit", lambda d: d.pop("album"))
    yield edit("null-duration", "reject", track(2, "durationSeconds", None))
    yield edit("schema-2", "reject", lambda d: d.update(schemaVersion=2))
    yield edit("schema-as-float", "reject", lambda d: d.update(schemaVersion=1.0))
    yield edit("order-as-float", "reject", track(0, "order", 0.0))
    yield edit("intensity-as-float", "reject", track(4, "intensity", 64.0))
    yield edit("intensity-beyond-i32", "reject", track(4, "intensity", 2 ** 31))
    yield edit("role-capital", "reject", track(1, "roles", ["Title", "lobby"]))
    yield edit("role-unknown", "reject", track(1, "roles", ["title", "menu"]))
    yield edit("role-not-a-string", "reject", track(1, "roles", ["title", 3]))
    yield edit("roles-empty", "reject", track(1, "roles", []))
    yield edit("roles-duplicate-kept", "admit", track(1, "roles", ["title", "title"]))
    yield edit("title-empty", "reject", track(5, "title", ""))
    yield edit("track-artist-empty", "reject", track(5, "artist", ""))
    yield edit("catalogue-artist-empty", "reject", lambda d: d.update(artist=""))
    yield edit("title-not-a-string", "reject", track(5, "title", 5))

    def swap_orders(d):
        d["tracks"][1]["order"], d["tracks"][2]["order"] = 2, 1
    yield edit("orders-0-2-1", "reject", swap_orders)
    yield edit("id-capital", "reject", track(3, "id", "Into-the-void"))
    yield edit("id-underscore", "reject", track(3, "id", "into_the_void"))
    yield edit("id-empty", "reject", track(3, "id", ""))
    yield edit("id-duplicate-admitted", "admit", track(3, "id", "starfall"))
    yield edit("filename-slash", "reject", track(6, "filename", "a/grid-blaster.mp3"))
    yield edit("filename-capital-extension", "reject", track(6, "filename", "grid-blaster.MP3"))
    yield edit("filename-too-short", "reject", track(6, "filename", "mp3"))
    yield edit("duration-14.99", "reject", track(7, "durationSeconds", 14.99))
    yield edit("duration-900.5", "reject", track(7, "durationSeconds", 900.5))
    yield edit("duration-1e39", "reject", track(7, "durationSeconds", 1e39))

    def duration(value, minimum):
        def change(d):
            d["tracks"][7]["durationSeconds"] = value
            d["tracks"][7]["minimumPlaySeconds"] = minimum
        return change
    yield edit("duration-15", "admit", duration(15, 15))
    yield edit("duration-900", "admit", duration(900, 40.0))
    yield edit("minimum-4.99", "reject", track(8, "minimumPlaySeconds", 4.99))
    yield edit("minimum-above-duration", "reject", track(8, "minimumPlaySeconds", 173.0))
    yield edit("minimum-equal-duration", "admit", track(8, "minimumPlaySeconds", 172.96))
    yield edit("crossfade-0.49", "reject", track(9, "crossfadeSeconds", 0.49))
    yield edit("crossfade-12.01", "reject", track(9, "crossfadeSeconds", 12.01))
    yield edit("crossfade-0.5", "admit", track(9, "crossfadeSeconds", 0.5))
    yield edit("crossfade-12", "admit", track(9, "crossfadeSeconds", 12))
    yield edit("intensity-minus-5", "admit", track(10, "intensity", -5))
    yield edit("intensity-300", "admit", track(10, "intensity", 300))
    yield edit("weight-0", "admit", track(10, "weight", 0))
    yield edit("unread-key-any-type", "admit", track(11, "codec", {"nested": [1, 2]}))
    yield edit("unknown-key-skipped", "admit", track(11, "comment", "kept aside"))

    def move_theme(d):
        first, second = d["tracks"][0], d["tracks"][1]
        d["tracks"][0], d["tracks"][1] = second, first
        d["tracks"][0]["order"], d["tracks"][1]["order"] = 0, 1
    yield edit("title-theme-moved", "reject", move_theme)
    yield edit("tracks-not-an-array", "reject", lambda d: d.update(tracks={}))

    text = json.dumps(document)
    marker = '"title": "%s"' % document["tracks"][0]["title"]
    assert text.count(marker) == 1
    yield "repeated-title-key", "reject", text.replace(marker, marker + ", " + marker)
    yield "stray-character-after-brace", "reject", text + " x"
    # Line breaks after the document are admitted too: the compiled document ends with one.
    yield "blanks-after-brace", "admit", text + " \t "


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        document = json.load(f)
    for name, expected, mutated in cases(document):
        assert "\n" not in mutated
        print(name, expected, mutated)


if __name__ == "__main__":
    main()

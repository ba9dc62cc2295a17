"""Reference shaping from HarfBuzz's own command-line tool.

Reads one request per line on standard input:
  <name> <font path> <pixel size> <weight or -> <text as UTF-8 hex>
and runs, for each,
  hb-shape --font-funcs=ft --font-size=<64 * pixel size> --font-ppem=<pixel size>
           --cluster-level=1 --utf8-clusters --no-glyph-names --output-format=json
           [--variations=wght=<weight>] <font> <text>
so that positions come out in 26.6 pixels, as the host reads them. Prints, per glyph,
"<name> <index> <glyph id>,<cluster>,<x advance in 1/64 px>" and "<name> count <n>".
"""
import json
import subprocess
import sys


def main():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        name, font, size, weight, text_hex = parts
        size = int(size)
        text = bytes.fromhex(text_hex).decode("utf-8")
        command = ["hb-shape", "--font-funcs=ft", f"--font-size={64 * size}",
                   f"--font-ppem={size}", "--cluster-level=1", "--utf8-clusters",
                   "--no-glyph-names", "--output-format=json"]
        if weight != "-":
            command.append(f"--variations=wght={weight}")
        command += [font, text]
        out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
        glyphs = json.loads(out.strip() or "[]")
        for i, glyph in enumerate(glyphs):
            print(f"{name} {i} {glyph['g']},{glyph['cl']},{glyph['ax']}")
        print(f"{name} count {len(glyphs)}")


if __name__ == "__main__":
    main()

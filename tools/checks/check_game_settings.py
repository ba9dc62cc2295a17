"""The game side reads its environment through one table (game/settings/src/settings.cpp): every
DRAV_ or TESSERAN_ name quoted in a game source outside tests must be an entry of the table, and no
game source outside the table's library and tests calls getenv. The checker first runs over its
own table of small trees, each seeded with a violation or clean, then over the repository given as
the argument. With --list it prints the table's names instead."""
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import seeded_trees  # noqa: E402

GAME = Path("game")
SETTINGS = Path("game/settings")
TABLE = SETTINGS / "src/settings.cpp"

SOURCE_SUFFIXES = {".cpp", ".h", ".hpp", ".inc", ".cc"}
QUOTED_NAME = re.compile(r'"((?:DRAV|TESSERAN)_[A-Z0-9_]+)"')
GETENV = re.compile(r"\b(?:secure_)?getenv\s*\(")


def without_comments(text: str) -> str:
    """The text with // and /* */ comments blanked; string and character literals kept."""
    out, at, quote = [], 0, None
    while at < len(text):
        char = text[at]
        if quote:
            out.append(char)
            if char == "\\" and at + 1 < len(text):
                out.append(text[at + 1])
                at += 1
            elif char == quote or char == "\n":
                quote = None
        elif char in "\"'":
            quote = char
            out.append(char)
        elif text.startswith("//", at):
            end = text.find("\n", at)
            at = len(text) if end == -1 else end
            continue
        elif text.startswith("/*", at):
            end = text.find("*/", at + 2)
            skipped = text[at:len(text) if end == -1 else end + 2]
            out.append("\n" * skipped.count("\n"))
            at += len(skipped)
            continue
        else:
            out.append(char)
        at += 1
    return "".join(out)


def table_names(root: Path) -> set[str]:
    path = root / TABLE
    if not path.is_file():
        return set()
    return set(QUOTED_NAME.findall(without_comments(path.read_text(encoding="utf-8"))))


def game_sources(root: Path):
    for path in sorted((root / GAME).rglob("*")):
        if not path.is_file() or path.suffix not in SOURCE_SUFFIXES:
            continue
        relative = path.relative_to(root)
        if "tests" in relative.parts:
            continue
        yield path, relative


def violations(root: Path) -> list[str]:
    names = table_names(root)
    if not names:
        return [f"{TABLE}: no table of settings found"]
    found = []
    for path, relative in game_sources(root):
        in_settings = relative.is_relative_to(SETTINGS)
        text = without_comments(path.read_text(encoding="utf-8"))
        for number, line in enumerate(text.splitlines(), 1):
            for name in QUOTED_NAME.findall(line):
                if name not in names:
                    found.append(f"{relative}:{number}: {name} is not in {TABLE}")
            if not in_settings and GETENV.search(line):
                found.append(f"{relative}:{number}: reads the environment outside {SETTINGS} "
                             f"(use drav_game_settings)")
    return found


TABLE_SOURCE = """constexpr Entry kTable[] = {
    switch_entry(candidate, "TESSERAN_CANDIDATE", Hook, only_one, "1: a candidate run."),
    choice_entry(view, "DRAV_VIEW", Hook, strict, kViewWords, "The view."),
};
// "DRAV_COMMENTED" is not an entry.
Value read(Setting id) { return Value::of(std::getenv(name(id).data())); }
"""
PRODUCT = GAME / "products/drav-game-product"
SERVER = GAME / "products/drav-server"
CLEAN_SOURCE = """#include "drav_game_settings/settings.h"
// Reads DRAV_VIEW through the table, never with getenv().
/* std::getenv("DRAV_OLD") was here. */
bool on() { return switch_on(Setting::candidate) && choice(Setting::view); }
const char* kName = "TESSERAN_CANDIDATE";
const char* kLog = "view \\"DRAV_VIEW\\" chosen";
"""

# (case, files of the tree, whether a violation must be found)
CASES = [
    ("clean tree", {}, False),
    ("a test reading its own variable",
     {PRODUCT / "tests/a_test.cpp": 'const char* v = std::getenv("DRAV_TEST_ONLY");\n'}, False),
    ("a nested test folder", {GAME / "app/tests/peer/peer.cpp": 'getenv("DRAV_PEER");\n'}, False),
    ("the table's own tests", {SETTINGS / "tests/settings_test.cpp":
                               'setenv("DRAV_ELSEWHERE", "1", 1); getenv("DRAV_ELSEWHERE");\n'},
     False),
    ("a quoted name missing from the table",
     {PRODUCT / "src/a.cpp": 'constexpr const char* kName = "DRAV_NEW_SWITCH";\n'}, True),
    ("a missing name in a server header",
     {SERVER / "include/drav_server/a.h": 'inline constexpr auto k = "TESSERAN_OTHER";\n'}, True),
    ("a name that extends an entry",
     {PRODUCT / "src/a.cpp": 'read_name("DRAV_VIEW_MODE");\n'}, True),
    ("a missing name in a string after a comment marker inside a string",
     {PRODUCT / "src/a.cpp": 'const char* a = "//"; const char* b = "DRAV_HIDDEN";\n'}, True),
    ("std::getenv in a product source",
     {PRODUCT / "src/a.cpp": 'const char* v = std::getenv(name);\n'}, True),
    ("getenv without std:: in gameplay",
     {GAME / "gameplay/drav-session/src/a.cpp": 'auto* v = getenv ("TESSERAN_CANDIDATE");\n'},
     True),
    ("secure_getenv in a header",
     {GAME / "scenarios/include/drav_scenarios/a.h": "auto* v = secure_getenv(kName);\n"}, True),
    ("getenv in the settings library's header",
     {SETTINGS / "include/drav_game_settings/settings.h": "// getenv is called in settings.cpp\n"},
     False),
    ("a missing name quoted in the table's folder",
     {SETTINGS / "src/extra.cpp": 'auto n = "DRAV_UNLISTED";\n'}, True),
    ("no table", {TABLE: "// moved\n"}, True),
]


def self_test() -> list[str]:
    base = {TABLE: TABLE_SOURCE, PRODUCT / "src/clean.cpp": CLEAN_SOURCE}
    return seeded_trees.self_test(CASES, base, violations)


def main() -> int:
    if len(sys.argv) == 3 and sys.argv[1] == "--list":
        for name in sorted(table_names(Path(sys.argv[2]))):
            print(name)
        return 0
    failures = self_test()
    failures += violations(Path(sys.argv[1]))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

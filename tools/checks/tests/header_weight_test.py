#!/usr/bin/python3
"""header_weight.py over small trees written to a temporary folder: how includes resolve and
count, where a cycle ends, and which heavy headers fail with and without a written reason."""
import io
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stdout
from pathlib import Path

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import header_weight  # noqa: E402

# A library whose public headers chain a.h -> b.h -> c.h through its include folder, a header of
# another library that reaches them through the include folders and a relative include, and a
# system include that is no project header.
BASE_TREE = {
    "game/lib/include/lib/a.h": '#include "lib/b.h"\n#include <vector>\n',
    "game/lib/include/lib/b.h": '#include "lib/c.h"\n#include "missing/none.h"\n',
    "game/lib/include/lib/c.h": "",
    "game/lib/src/local.h": '#include "../include/lib/c.h"\n',
    "game/lib/src/user.h": '#include "local.h"\n#include "lib/a.h"\n',
    # Test folders are left out even when heavy.
    "game/lib/tests/heavy_test_helper.h": '#include "lib/a.h"\n',
    "game/lib/testkit/kit.h": '#include "lib/a.h"\n',
}


def write_tree(root: Path, files: dict[str, str]) -> None:
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


class HeaderWeight(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.root = Path(self.temp.name)

    def tearDown(self):
        self.temp.cleanup()

    def rows(self, files, limit):
        write_tree(self.root, files)
        return {header: (weight, reason)
                for weight, header, reason in header_weight.check(self.root, limit)}

    def test_weights_follow_include_folders_and_relative_paths(self):
        rows = self.rows(BASE_TREE, 0)
        self.assertEqual(rows, {
            "game/lib/include/lib/a.h": (2, None),
            "game/lib/include/lib/b.h": (1, None),
            "game/lib/src/local.h": (1, None),
            # local.h, a.h, b.h and c.h, the last reached twice.
            "game/lib/src/user.h": (4, None),
        })

    def test_an_include_beside_the_file_wins_over_an_include_folder(self):
        files = dict(BASE_TREE)
        # user.h's folder now has its own lib/a.h, which includes nothing: user.h reaches
        # local.h, that a.h and c.h.
        files["game/lib/src/lib/a.h"] = ""
        rows = self.rows(files, 0)
        self.assertEqual(rows["game/lib/src/user.h"], (3, None))

    def test_a_cycle_ends_and_counts_each_header_once(self):
        files = {
            "game/x/include/x/one.h": '#include "x/two.h"\n',
            "game/x/include/x/two.h": '#include "x/three.h"\n',
            "game/x/include/x/three.h": '#include "x/one.h"\n#include "x/two.h"\n',
        }
        rows = self.rows(files, 0)
        self.assertEqual({h: w for h, (w, _) in rows.items()},
                         {"game/x/include/x/one.h": 2, "game/x/include/x/two.h": 2,
                          "game/x/include/x/three.h": 2})

    def test_only_headers_over_the_limit_are_listed(self):
        rows = self.rows(BASE_TREE, 2)
        self.assertEqual(rows, {"game/lib/src/user.h": (4, None)})

    def test_reasons(self):
        # (what the row shows, comment written in user.h, failing)
        cases = [
            ("a written reason passes",
             "// Heavy includes: holds a by value, its callers need the full type\n", False),
            ("a reason after other comment lines passes",
             "// What user.h owns.\n  // Heavy includes: inlines the c.h arithmetic it uses\n",
             False),
            ("no marker fails", "// holds a by value\n", True),
            ("an empty reason fails", "// Heavy includes:\n", True),
            ("a blank reason fails", "// Heavy includes:    \n", True),
            ("a one-word reason fails", "// Heavy includes: needed\n", True),
            ("a marker inside a block comment is not a reason",
             "/* Heavy includes: holds a by value for callers */\n", True),
        ]
        for label, comment, failing in cases:
            with self.subTest(label):
                files = dict(BASE_TREE)
                files["game/lib/src/user.h"] = comment + BASE_TREE["game/lib/src/user.h"]
                rows = self.rows(files, 2)
                weight, reason = rows["game/lib/src/user.h"]
                self.assertEqual(weight, 4)
                self.assertEqual(not reason, failing)

    def test_an_empty_reason_fails_under_the_limit_too(self):
        files = dict(BASE_TREE)
        files["game/lib/include/lib/c.h"] = "// Heavy includes:\n"
        rows = self.rows(files, 10)
        self.assertEqual(rows, {"game/lib/include/lib/c.h": (0, "")})

    def run_main(self, files, *options):
        write_tree(self.root, files)
        out = io.StringIO()
        argv = sys.argv
        sys.argv = ["header_weight.py", "--limit", "2", *options, str(self.root)]
        try:
            with redirect_stdout(out):
                status = header_weight.main()
        finally:
            sys.argv = argv
        return status, out.getvalue()

    def test_exit_status_and_listing(self):
        reason = "// Heavy includes: holds a by value, its callers need the full type\n"
        # (what the row shows, comment written in user.h, known file or None, status, a line
        # the listing must hold)
        cases = [
            ("a heavy header without a reason fails", "", None, 1, "user.h  (no reason)"),
            ("the same header with its reason passes", reason, None, 0,
             "0 failing: game headers over 2 project headers without a reason; 1 with a reason"),
            ("a known header at its recorded weight passes", "",
             "# not yet lightened\n4 game/lib/src/user.h\n", 0, "0 with a reason, 1 known"),
            ("a known header that grew fails", "", "3 game/lib/src/user.h\n", 1,
             "user.h  (grew past its known 3)"),
            ("a known line of a header back under the limit fails", "",
             "4 game/lib/src/user.h\n3 game/lib/include/lib/a.h\n", 1,
             "a.h  (no longer over the limit: remove its known line)"),
            ("a known line of a header that now carries a reason fails", reason,
             "4 game/lib/src/user.h\n", 1, "user.h  (carries a reason: remove its known line)"),
        ]
        for label, comment, known, status, line in cases:
            with self.subTest(label):
                files = dict(BASE_TREE)
                files["game/lib/src/user.h"] = comment + BASE_TREE["game/lib/src/user.h"]
                options = []
                if known is not None:
                    known_path = self.root / "known.txt"
                    known_path.write_text(known)
                    options = ["--known", str(known_path)]
                got_status, listing = self.run_main(files, *options)
                self.assertEqual(got_status, status, listing)
                self.assertIn(line, listing)


if __name__ == "__main__":
    unittest.main()

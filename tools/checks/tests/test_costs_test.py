#!/usr/bin/python3
"""test_costs.py: the cost record it seeds is ctest's own layout and makes ctest start the longest
tests first, a record of earlier runs is kept, and the table is written from a run's log."""
import contextlib
import io
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import test_costs  # noqa: E402

LOG = """Start testing: Dec 15 20:00 UTC
----------------------------------------------------------
1/3 Testing: quick
1/3 Test: quick
Test time =   0.25 sec
2/3 Testing: long_row
2/3 Test: long_row
Test time = 143.37 sec
3/3 Testing: middle
3/3 Test: middle
Test time =   9.96 sec
End testing: Dec 15 20:03 UTC
"""


def run_main(argv):
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        status = test_costs.main(argv)
    return status, out.getvalue(), err.getvalue()


class TestCosts(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.root = self.directory.name
        self.build = os.path.join(self.root, "build")
        self.table = os.path.join(self.root, "costs.txt")
        self.record = os.path.join(self.build, "Testing", "Temporary", "CTestCostData.txt")
        os.makedirs(self.build)

    def tearDown(self):
        self.directory.cleanup()

    def write_table(self, text):
        with open(self.table, "w", encoding="utf-8") as f:
            f.write(text)

    def test_seeds_ctests_layout_in_the_tables_order(self):
        self.write_table("# times\nlong_row 143.4\n\nmiddle 10\n")
        status, out, _ = run_main(["seed", self.build, self.table])
        self.assertEqual(status, 0)
        self.assertIn("2 tests' times", out)
        with open(self.record, encoding="utf-8") as f:
            self.assertEqual(f.read(), "long_row 1 143.4\nmiddle 1 10\n---\n")

    def test_keeps_a_record_of_earlier_runs(self):
        os.makedirs(os.path.dirname(self.record))
        with open(self.record, "w", encoding="utf-8") as f:
            f.write("middle 7 12.5\n---\n")
        self.write_table("long_row 143.4\n")
        status, out, _ = run_main(["seed", self.build, self.table])
        self.assertEqual(status, 0)
        self.assertIn("kept", out)
        with open(self.record, encoding="utf-8") as f:
            self.assertEqual(f.read(), "middle 7 12.5\n---\n")

    def test_refuses_a_malformed_table_without_writing_a_record(self):
        for text in ("long_row\n", "long_row ten\n", "long_row 1 2\n", "long_row -3\n",
                     "long_row nan\n"):
            with self.subTest(text=text):
                self.write_table(text)
                status, _, err = run_main(["seed", self.build, self.table])
                self.assertEqual(status, 1)
                self.assertIn(f"{self.table}:1:", err)
                self.assertFalse(os.path.exists(self.record))

    def test_writes_the_table_from_the_last_run_longest_first(self):
        os.makedirs(os.path.dirname(self.record))
        with open(os.path.join(self.build, "Testing", "Temporary", "LastTest.log"), "w",
                  encoding="utf-8") as f:
            f.write(LOG)
        status, out, _ = run_main(["write", self.build, self.table])
        self.assertEqual(status, 0)
        self.assertIn("2 of 3 tests", out)
        self.assertEqual(test_costs.read_table(self.table),
                         [("long_row", 143.4), ("middle", 10.0)])
        with open(self.table, encoding="utf-8") as f:
            self.assertTrue(f.read().startswith("# "))

    def test_write_without_a_run_is_an_error(self):
        status, _, err = run_main(["write", self.build, self.table])
        self.assertEqual(status, 1)
        self.assertIn("no run on record", err)
        self.assertFalse(os.path.exists(self.table))

    def test_ctest_starts_the_seeded_longest_tests_first(self):
        # Four tests declared shortest first; each notes its start, then holds its slot for a
        # moment, so with two slots the first two lines are the two tests ctest started first.
        order = os.path.join(self.root, "order")
        with open(os.path.join(self.build, "CTestTestfile.cmake"), "w", encoding="utf-8") as f:
            for name in ("a", "b", "c", "d"):
                f.write(f'add_test({name} "/bin/sh" "-c" "echo {name} >> {order}; sleep 0.3")\n')
        self.write_table("d 50\nc 40\nb 2\na 1\n")
        self.assertEqual(run_main(["seed", self.build, self.table])[0], 0)
        subprocess.run(["ctest", "-j", "2"], cwd=self.build, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(order, encoding="utf-8") as f:
            started = f.read().split()
        self.assertEqual(sorted(started), ["a", "b", "c", "d"])
        self.assertEqual(set(started[:2]), {"c", "d"})


if __name__ == "__main__":
    unittest.main()

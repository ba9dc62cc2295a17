#!/usr/bin/python3
"""test_times.py against a small ctest directory: the report's figures, and the log of the last
run left as it was (listing the tests makes ctest rewrite it)."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import test_times  # noqa: E402

TESTFILE = """add_test(fast_one "/bin/true")
set_tests_properties(fast_one PROPERTIES LABELS "unit" RESOURCE_GROUPS "cores:1")
add_test(slow_one "/bin/true")
set_tests_properties(slow_one PROPERTIES LABELS "slow")
add_test(match_one "/bin/true")
set_tests_properties(match_one PROPERTIES LABELS "slow" RESOURCE_GROUPS "lan_quiet:2")
add_test(display_one "/bin/true")
set_tests_properties(display_one PROPERTIES LABELS "display" RESOURCE_GROUPS "cores:1,lan_quiet:1")
"""

LOG = """Start testing: Dec 15 20:00 UTC
----------------------------------------------------------
1/4 Testing: fast_one
1/4 Test: fast_one
Test time =   0.25 sec
2/4 Testing: slow_one
2/4 Test: slow_one
Output: the record of what slow_one printed
Test time =  12.50 sec
3/4 Testing: match_one
3/4 Test: match_one
Test time =   3.00 sec
4/4 Testing: display_one
4/4 Test: display_one
Test time =   2.00 sec
End testing: Dec 15 20:01 UTC
"""


class TestTimes(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.build = self.directory.name
        with open(os.path.join(self.build, "CTestTestfile.cmake"), "w", encoding="utf-8") as f:
            f.write(TESTFILE)
        os.makedirs(os.path.join(self.build, "Testing", "Temporary"))
        self.log = os.path.join(self.build, "Testing", "Temporary", "LastTest.log")
        with open(self.log, "w", encoding="utf-8") as f:
            f.write(LOG)

    def tearDown(self):
        self.directory.cleanup()

    def run_report(self):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            self.assertEqual(test_times.main([self.build]), 0)
        return out.getvalue()

    def test_reports_labels_times_and_the_tests_that_take_no_core(self):
        report = self.run_report()
        self.assertIn("  slow          2      15.5 s  slow_one 12.5 s", report)
        self.assertIn("  unit          1       0.2 s  fast_one 0.2 s", report)
        self.assertIn("  display       1       2.0 s  display_one 2.0 s", report)
        # The LAN match's groups name no cores; the display row's do.
        self.assertIn("of which 2 tests took no core (they wait on the clock or the network): "
                      "15.5 s", report)
        self.assertIn("     12.5 s  slow_one (slow)", report)

    def test_leaves_the_log_of_the_last_run_as_it_was(self):
        self.run_report()
        with open(self.log, encoding="utf-8") as f:
            self.assertEqual(f.read(), LOG)

    def test_prints_nothing_without_a_run_on_record(self):
        os.remove(self.log)
        self.assertEqual(self.run_report(), "")


if __name__ == "__main__":
    unittest.main()

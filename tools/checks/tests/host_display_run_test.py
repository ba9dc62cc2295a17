#!/usr/bin/python3
"""host_display_run.py's driver preload: the library comes from the ICD file, a malformed file is
refused, and the command sees the driver first in LD_PRELOAD only when asked for it."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

ORACLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "oracles")
sys.path.insert(0, ORACLES)
import host_display_run  # noqa: E402

WRAPPER = os.path.join(ORACLES, "host_display_run.py")
# A preload the caller had already set (a library every process has loaded anyway).
EARLIER = "/lib/x86_64-linux-gnu/libm.so.6"


class DriverLibrary(unittest.TestCase):
    def write_icd(self, document):
        handle, path = tempfile.mkstemp(suffix=".json")
        with os.fdopen(handle, "w", encoding="utf-8") as f:
            f.write(document if isinstance(document, str) else json.dumps(document))
        self.addCleanup(os.remove, path)
        return path

    def test_reads_the_library_an_icd_file_names(self):
        path = self.write_icd({"ICD": {"library_path": "/usr/lib/x/libvulkan_lvp.so"}})
        self.assertEqual(host_display_run.driver_library(path), "/usr/lib/x/libvulkan_lvp.so")

    def test_refuses_a_file_without_an_absolute_library(self):
        for document in ({"ICD": {"library_path": "libvulkan_lvp.so"}}, {"ICD": {}}, {},
                         {"ICD": {"library_path": 7}}):
            with self.subTest(document=document):
                with self.assertRaises(ValueError):
                    host_display_run.driver_library(self.write_icd(document))


class Preload(unittest.TestCase):
    def run_wrapped(self, options, preload=None):
        """What the wrapped command sees in LD_PRELOAD, started with `preload` in it (or none)."""
        env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
        if preload is not None:
            env["LD_PRELOAD"] = preload
        done = subprocess.run([sys.executable, WRAPPER, *options, "--window", "64x64", "--",
                               "/bin/sh", "-c", 'printf "%s" "$LD_PRELOAD"'],
                              env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def test_the_driver_goes_first_and_an_earlier_preload_stays(self):
        library = host_display_run.driver_library(host_display_run.LAVAPIPE)
        self.assertTrue(os.path.exists(library), library)
        self.assertEqual(self.run_wrapped(["--keep-driver-loaded"]), library)
        self.assertEqual(self.run_wrapped(["--keep-driver-loaded"], EARLIER),
                         library + " " + EARLIER)

    def test_nothing_is_preloaded_unless_asked(self):
        self.assertEqual(self.run_wrapped([]), "")
        self.assertEqual(self.run_wrapped([], EARLIER), EARLIER)


if __name__ == "__main__":
    unittest.main()

"""The generator's cache folder is held by one generator at a time: a second generator waits
until the first lets go (two builds of the presets may run at once and share the folder), and a
folder nobody holds is taken at once (Python's unittest)."""
import multiprocessing
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import generate  # noqa: E402

HOLD_SECONDS = 1.0


def hold(cache, held, release):
    with generate.cache_held(cache):
        held.set()
        release.wait(10)


class CacheHeld(unittest.TestCase):
    def test_a_second_generator_waits_for_the_first(self):
        with tempfile.TemporaryDirectory() as cache:
            held = multiprocessing.Event()
            release = multiprocessing.Event()
            first = multiprocessing.Process(target=hold, args=(cache, held, release))
            first.start()
            try:
                self.assertTrue(held.wait(10))
                started = time.monotonic()
                let_go = multiprocessing.Process(
                    target=lambda: (time.sleep(HOLD_SECONDS), release.set()))
                let_go.start()
                with generate.cache_held(cache):
                    waited = time.monotonic() - started
                    self.assertTrue(release.is_set())
                let_go.join(10)
            finally:
                release.set()
                first.join(10)
            self.assertGreaterEqual(waited, HOLD_SECONDS * 0.9)

    def test_a_folder_nobody_holds_is_taken_at_once_and_made_when_missing(self):
        with tempfile.TemporaryDirectory() as parent:
            cache = str(Path(parent) / "music")
            started = time.monotonic()
            with generate.cache_held(cache):
                self.assertTrue(Path(cache).is_dir())
            self.assertLess(time.monotonic() - started, HOLD_SECONDS)


if __name__ == "__main__":
    multiprocessing.set_start_method("fork")
    unittest.main()

"""The generator's cache folder is held by one generator at a time: a second generator waits
until the first lets go (two builds of the presets may run at once and share the folder), and a
folder nobody holds is taken at once; a cached recording is copied with the decoded size kept
beside it, a size that does not read as one is decoded again and kept, and a recording without
its size is rendered again (Python's unittest)."""
import hashlib
import multiprocessing
import os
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


class RenderingRefused(Exception):
    pass


class CachedRecording(unittest.TestCase):
    """write_track over a cache folder holding the first track's recording, with the renderer and
    the decoder replaced so that the test sees which of them the generator reaches for."""

    def setUp(self):
        self.track = generate.load_soundtrack()["tracks"][0]
        recipe = generate.recipe_of(generate.compose.compose(self.track).smf())
        self.recipe = recipe
        self.folder = tempfile.TemporaryDirectory()
        root = Path(self.folder.name)
        self.cache = root / "cache"
        self.cache.mkdir()
        self.assets = root / "assets"
        key = hashlib.sha256((recipe + "tools").encode()).hexdigest()
        self.recording = self.cache / (key + ".mp3")
        self.size = self.cache / (key + ".pcm")
        self.recording.write_bytes(b"recorded bytes")
        self.decoded = []
        self.saved = generate.decoded_bytes, generate.render_track

        def decode(path):
            self.decoded.append(path)
            return 4321

        def refuse(*_):
            raise RenderingRefused()

        generate.decoded_bytes = decode
        generate.render_track = refuse

    def tearDown(self):
        generate.decoded_bytes, generate.render_track = self.saved
        self.folder.cleanup()

    def write(self):
        return generate.write_track(str(self.assets), self.track, self.folder.name,
                                    cache=str(self.cache), tools="tools")

    def copied(self):
        return (self.assets / "sounds/music" / self.track["filename"]).read_bytes()

    def test_a_recording_with_its_size_is_copied_and_not_decoded(self):
        self.size.write_text("1234567\n", encoding="utf-8")
        size, recipe, _ = self.write()
        self.assertEqual((size, recipe), (1234567, self.recipe))
        self.assertEqual(self.copied(), b"recorded bytes")
        self.assertEqual(self.decoded, [])

    def test_a_size_that_does_not_read_as_one_is_decoded_again(self):
        for damaged in ("", "12x4", "-5", "\x00"):
            self.decoded.clear()
            self.size.write_text(damaged, encoding="utf-8")
            size, _, _ = self.write()
            self.assertEqual(size, 4321, repr(damaged))
            self.assertEqual(len(self.decoded), 1, repr(damaged))
            self.assertEqual(self.copied(), b"recorded bytes")
            self.assertEqual(self.size.read_text(encoding="utf-8"), "4321\n", repr(damaged))

    def test_a_recording_without_its_size_is_rendered_again(self):
        with self.assertRaises(RenderingRefused):
            self.write()
        self.assertFalse(os.path.exists(self.size))


if __name__ == "__main__":
    multiprocessing.set_start_method("fork")
    unittest.main()

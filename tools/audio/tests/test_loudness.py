"""The loudness and spectrum measurements the generator and the checks share, on signals whose
answers are known (EBU Tech 3341's 1 kHz sine, silence around a tone, clicks at a known rate;
Python's unittest)."""
import sys
import unittest
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import loudness  # noqa: E402

RATE = loudness.RATE


def sine(frequency, seconds, dbfs, channels=2):
    t = np.arange(int(seconds * RATE)) / RATE
    x = 10 ** (dbfs / 20) * np.sin(2 * np.pi * frequency * t)
    return np.repeat(x[:, None], channels, axis=1)


class Loudness(unittest.TestCase):
    def test_a_stereo_1khz_sine_at_minus_23_dbfs_reads_minus_23_lufs(self):
        # EBU Tech 3341, case 1 (and case 2 at -33).
        self.assertAlmostEqual(loudness.integrated_lufs(sine(1000, 20, -23)), -23.0, delta=0.1)
        self.assertAlmostEqual(loudness.integrated_lufs(sine(1000, 20, -33)), -33.0, delta=0.1)

    def test_the_gates_leave_out_silence_and_quiet_stretches(self):
        # EBU Tech 3341, case 3: -36, -23 and -36 dBFS for 10, 60 and 10 s read -23 LUFS.
        x = np.concatenate([sine(1000, 10, -36), sine(1000, 60, -23), sine(1000, 10, -36)])
        self.assertAlmostEqual(loudness.integrated_lufs(x), -23.0, delta=0.1)
        silent = np.concatenate([np.zeros((RATE * 20, 2)), sine(1000, 10, -20)])
        self.assertAlmostEqual(loudness.integrated_lufs(silent), -20.0, delta=0.1)
        self.assertEqual(loudness.integrated_lufs(np.zeros((RATE * 2, 2))), float("-inf"))

    def test_the_k_weighting_lifts_highs_and_cuts_lows(self):
        # The shelf adds about 4 dB at 10 kHz; the high pass takes about 9 dB off at 40 Hz.
        high = loudness.integrated_lufs(sine(10000, 10, -23))
        low = loudness.integrated_lufs(sine(40, 10, -23))
        self.assertGreater(high, -23 + 3)
        self.assertLess(low, -23 - 0.5)

    def test_the_blocks_join_exactly_across_fft_blocks(self):
        # A signal longer than several FFT blocks measures as its pieces would.
        rng = np.random.default_rng(7)
        x = rng.standard_normal((loudness.ADVANCE * 3 + 12345, 2)) * 0.05
        steps = loudness.step_powers(x)
        self.assertEqual(steps.size, x.shape[0] // loudness.STEP)
        self.assertTrue(np.all(steps > 0))
        whole = loudness.step_powers(x[:loudness.ADVANCE + 4800 * 10])
        np.testing.assert_allclose(steps[:whole.size], whole, rtol=1e-9)


class Spectrum(unittest.TestCase):
    def test_a_tone_has_its_centroid_and_strongest_line_at_its_frequency(self):
        features = loudness.frame_features(sine(1500, 3, -20, channels=1)[:, 0])
        self.assertAlmostEqual(float(np.median(features["centroid"])), 1500, delta=30)
        self.assertAlmostEqual(float(np.median(features["strongest_hz"])), 1500, delta=30)
        self.assertTrue(np.all(features["line_above"]))
        self.assertLess(float(np.max(features["flux_high"][2:])), 1.0)

    def test_clicks_four_times_a_second_give_four_onsets_a_second_above_4khz_too(self):
        x = np.zeros(RATE * 10)
        rng = np.random.default_rng(3)
        for k in range(40):
            at = k * RATE // 4 + RATE // 8
            x[at:at + 480] = rng.standard_normal(480) * np.exp(-np.arange(480) / 80)
        features = loudness.frame_features(x)
        for key in ("flux", "flux_high"):
            with self.subTest(key):
                found = loudness.onsets(features[key])
                self.assertEqual(len(found), 40)
                np.testing.assert_allclose(np.diff(found), 0.25, atol=0.03)


if __name__ == "__main__":
    unittest.main()

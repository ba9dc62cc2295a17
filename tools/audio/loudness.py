"""Loudness and spectrum measurements of 48 kHz audio in numpy, shared by the generator and the
checks.

integrated_lufs: ITU-R BS.1770-4 / EBU R128 integrated loudness (K-weighting, 400 ms blocks every
100 ms, absolute gate at -70 LUFS, relative gate 10 LU below). The K-weighting's two biquads are
applied as their complex frequency response over zero-padded FFT blocks (overlap-save), which
equals running the filters (their impulse response dies out well inside a block's history); each
block is reduced at once to the mean squares of its 100 ms steps, so no filtered copy is kept.

frame_features: what the checks listen for in 2048-sample Hann frames every 1024 samples (the
spectral centroid, the energy above 300 Hz, the strongest lines, the spectral flux), computed a
stretch of frames at a time; onsets picks the flux's peaks.
"""
import numpy as np

# numpy asks the kernel for huge pages for every array of 4 MiB and more. Where memory is
# first touched through a virtual machine's host (the build and CI machines) a huge page costs
# some 20 times the 4 KiB pages it replaces (67 against 3.3 microseconds a 4 KiB page), so the
# whole-track arrays of the generator and the checks use plain pages (the setting holds for the
# whole process, and the generator and both checks import this module before they compute).
_madvise_hugepage = getattr(getattr(np, "core", None), "multiarray", None)
if hasattr(_madvise_hugepage, "_set_madvise_hugepage"):
    _madvise_hugepage._set_madvise_hugepage(False)

RATE = 48000

# The K-weighting at 48 kHz: the high shelf, then the high pass (BS.1770-4, table 1 and 2).
SHELF = ([1.53512485958697, -2.69169618940638, 1.19839281085285],
         [1.0, -1.69065929318241, 0.73248077421585])
HIGH_PASS = ([1.0, -2.0, 1.0], [1.0, -1.99004745483398, 0.99007225036621])

STEP = RATE // 10  # 100 ms
# Each FFT block carries at least 8192 frames of the signal before it (the filters' impulse
# response is below 1e-12 after that many), so blocks join exactly; it advances by whole steps.
BLOCK = 1 << 18
ADVANCE = STEP * 52
HISTORY = BLOCK - ADVANCE
assert HISTORY >= 8192


def _response(size):
    z = np.exp(-1j * np.pi * np.arange(size // 2 + 1) / (size // 2))
    response = np.ones_like(z)
    for b, a in (SHELF, HIGH_PASS):
        response *= (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z)
    return response


def step_powers(samples):
    """The K-weighted mean square of each whole 100 ms step, summed over the channels.
    samples: (frames, channels)."""
    samples = np.asarray(samples)
    frames = samples.shape[0]
    response = _response(BLOCK)[:, None]
    out = []
    for start in range(0, frames - frames % STEP, ADVANCE):
        first = max(0, start - HISTORY)
        end = min(start + ADVANCE, frames - frames % STEP)
        piece = np.asarray(samples[first:end], dtype=np.float64)
        filtered = np.fft.irfft(np.fft.rfft(piece, BLOCK, axis=0) * response, BLOCK, axis=0)
        body = filtered[start - first:end - first]
        out.append(np.sum((body * body).reshape(-1, STEP, body.shape[1]), axis=(1, 2)) / STEP)
    return np.concatenate(out) if out else np.zeros(0)


def block_powers(samples):
    """Mean square of each 400 ms block (every 100 ms) of the K-weighted signal."""
    steps = step_powers(samples)
    if steps.size < 4:
        return np.zeros(0)
    return (steps[:-3] + steps[1:-2] + steps[2:-1] + steps[3:]) / 4


def integrated_lufs(samples):
    powers = block_powers(samples)
    if powers.size == 0:
        return float("-inf")
    loud = powers[powers > 10 ** ((-70 + 0.691) / 10)]
    if loud.size == 0:
        return float("-inf")
    relative = -0.691 + 10 * np.log10(np.mean(loud)) - 10
    gated = loud[loud > 10 ** ((relative + 0.691) / 10)]
    return float(-0.691 + 10 * np.log10(np.mean(gated)))


def short_term_lufs(samples, seconds=3.0):
    """Loudness of consecutive windows (no gating), for the loudness over time."""
    steps = step_powers(samples)
    width = int(round(seconds * 10))
    count = steps.size // width
    powers = np.mean(steps[:count * width].reshape(count, width), axis=1)
    return -0.691 + 10 * np.log10(np.maximum(powers, 1e-12))


WINDOW = 2048
HOP = 1024
FREQUENCIES = np.fft.rfftfreq(WINDOW, 1 / RATE)


def frame_features(mono, split_hz=300.0, lines=5, high_hz=4000.0, chunk=512):
    """Per frame (2048 samples, Hann, every 1024): the power, the power above split_hz, the
    spectral centroid in Hz, the frequency of the strongest line (from 70 Hz up), whether one of
    the `lines` strongest is above split_hz, and the positive spectral flux of log magnitudes
    from the frame before (0 for the first), over the whole spectrum and above high_hz."""
    mono = np.asarray(mono, dtype=np.float32)
    count = max(0, (mono.shape[0] - WINDOW) // HOP + 1)
    windows = np.lib.stride_tricks.sliding_window_view(mono, WINDOW)[::HOP][:count]
    hann = np.hanning(WINDOW).astype(np.float32)
    high = FREQUENCIES > split_hz
    top = FREQUENCIES > high_hz
    low_bin = 3  # 70 Hz
    out = {key: np.zeros(count) for key in ("power", "high", "centroid", "strongest_hz",
                                           "line_above", "flux", "flux_high")}
    previous = None
    for start in range(0, count, chunk):
        magnitudes = np.abs(np.fft.rfft(windows[start:start + chunk] * hann, axis=1))
        power = magnitudes * magnitudes
        total = np.sum(power, axis=1)
        part = slice(start, start + magnitudes.shape[0])
        out["power"][part] = total
        out["high"][part] = np.sum(power[:, high], axis=1)
        out["centroid"][part] = np.where(total > 0, power @ FREQUENCIES /
                                         np.maximum(total, 1e-30), 0.0)
        upper = power[:, low_bin:]
        out["strongest_hz"][part] = FREQUENCIES[np.argmax(upper, axis=1) + low_bin]
        strongest = np.argpartition(upper, -lines, axis=1)[:, -lines:] + low_bin
        out["line_above"][part] = np.any(FREQUENCIES[strongest] > split_hz, axis=1)
        logs = np.log1p(100 * magnitudes)
        before = np.concatenate([logs[:1] if previous is None else previous, logs[:-1]])
        rise = np.maximum(logs - before, 0)
        out["flux"][part] = np.sum(rise, axis=1)
        out["flux_high"][part] = np.sum(rise[:, top], axis=1)
        previous = logs[-1:]
    return out


def onsets(flux):
    """Onset times in seconds: peaks of the spectral flux above a moving median, at least
    50 ms apart."""
    if flux.shape[0] < 3:
        return np.zeros(0)
    radius = 8
    padded = np.pad(flux, radius, mode="edge")
    windows = np.lib.stride_tricks.sliding_window_view(padded, 2 * radius + 1)
    threshold = np.median(windows, axis=1) * 1.5 + 0.05 * np.mean(flux) + 1e-9
    peak = (flux > threshold) & (flux >= np.roll(flux, 1)) & (flux >= np.roll(flux, -1))
    times = np.nonzero(peak)[0] * HOP / RATE
    kept = []
    for t in times:
        if not kept or t - kept[-1] >= 0.05:
            kept.append(t)
    return np.array(kept)

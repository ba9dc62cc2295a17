"""Loudness and spectrum measurements of 48 kHz audio in numpy, shared by the generator and the
checks.

integrated_lufs: ITU-R BS.1770-4 / EBU R128 integrated loudness (K-weighting, 400 ms blocks every
100 ms, absolute gate at -70 LUFS, relative gate 10 LU below). The K-weighting's two biquads are
applied as their complex frequency response over zero-padded FFT blocks (overlap-save), which
equals running the filters (their impulse response dies out well inside a block's history).
"""
import numpy as np

RATE = 48000

# The K-weighting at 48 kHz: the high shelf, then the high pass (BS.1770-4, table 1 and 2).
SHELF = ([1.53512485958697, -2.69169618940638, 1.19839281085285],
         [1.0, -1.69065929318241, 0.73248077421585])
HIGH_PASS = ([1.0, -2.0, 1.0], [1.0, -1.99004745483398, 0.99007225036621])


# The filters' impulse response is below 1e-12 after this many frames: each FFT block carries
# that much of the signal before it (overlap-save), so blocks join exactly and memory stays small.
HISTORY = 8192
BLOCK = 1 << 18


def _response(size):
    z = np.exp(-1j * np.pi * np.arange(size // 2 + 1) / (size // 2))
    response = np.ones_like(z)
    for b, a in (SHELF, HIGH_PASS):
        response *= (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z)
    return response


def k_weighted(samples):
    """samples: (frames, channels) float array; the K-weighted signal of the same shape."""
    frames, channels = samples.shape
    response = _response(BLOCK)
    step = BLOCK - HISTORY
    out = np.empty((frames, channels))
    for start in range(0, frames, step):
        first = max(0, start - HISTORY)
        piece = samples[first:start + step]
        filtered = np.fft.irfft(np.fft.rfft(piece, BLOCK, axis=0) * response[:, None], BLOCK,
                                axis=0)
        out[start:start + step] = filtered[start - first:start - first + piece.shape[0] -
                                           (start - first)]
    return out


def block_powers(weighted, block=RATE * 4 // 10, step=RATE // 10):
    """Mean square of each 400 ms block (every 100 ms), summed over the channels."""
    squares = np.concatenate([[0.0], np.cumsum(np.sum(weighted * weighted, axis=1))])
    starts = np.arange(0, weighted.shape[0] - block + 1, step)
    return (squares[starts + block] - squares[starts]) / block


def integrated_lufs(samples):
    powers = block_powers(k_weighted(np.asarray(samples, dtype=np.float64)))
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
    weighted = k_weighted(np.asarray(samples, dtype=np.float64))
    width = int(seconds * RATE)
    count = weighted.shape[0] // width
    powers = np.sum(weighted[:count * width].reshape(count, width, -1) ** 2, axis=(1, 2)) / width
    return -0.691 + 10 * np.log10(np.maximum(powers, 1e-12))


def spectrogram(mono, window=2048, hop=1024):
    """Magnitude spectra (frames x bins) of Hann windows, and the bins' frequencies."""
    count = max(0, (mono.shape[0] - window) // hop + 1)
    if count == 0:
        return np.zeros((0, window // 2 + 1)), np.fft.rfftfreq(window, 1 / RATE)
    index = np.arange(window)[None, :] + hop * np.arange(count)[:, None]
    frames = mono[index] * np.hanning(window)[None, :]
    return np.abs(np.fft.rfft(frames, axis=1)), np.fft.rfftfreq(window, 1 / RATE)


def onsets(magnitudes, hop=1024):
    """Onset times in seconds: peaks of the positive spectral flux (log magnitudes) above a
    moving median, at least 50 ms apart."""
    if magnitudes.shape[0] < 3:
        return np.zeros(0)
    logs = np.log1p(100 * magnitudes)
    flux = np.sum(np.maximum(logs[1:] - logs[:-1], 0), axis=1)
    flux = np.concatenate([[0.0], flux])
    radius = 8
    padded = np.pad(flux, radius, mode="edge")
    windows = np.lib.stride_tricks.sliding_window_view(padded, 2 * radius + 1)
    threshold = np.median(windows, axis=1) * 1.5 + 0.05 * np.mean(flux) + 1e-9
    peak = (flux > threshold) & (flux >= np.roll(flux, 1)) & (flux >= np.roll(flux, -1))
    times = np.nonzero(peak)[0] * hop / RATE
    kept = []
    for t in times:
        if not kept or t - kept[-1] >= 0.05:
            kept.append(t)
    return np.array(kept)


def centroid(magnitudes, frequencies):
    """The spectral centroid in Hz of each frame (0 for a silent frame)."""
    power = magnitudes * magnitudes
    total = np.sum(power, axis=1)
    return np.where(total > 0, power @ frequencies / np.maximum(total, 1e-30), 0.0)

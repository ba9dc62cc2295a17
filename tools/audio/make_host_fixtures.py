"""Makes the host audio tests' fixtures with sox and lame, and their expectations from tools that
share no code with the host's decoders.

Usage: make_host_fixtures.py OUTPUT_DIR
Writes the sound files below and OUTPUT_DIR/expected.txt, one fact per line:
  frames NAME COUNT          soxi -s (WAV, AIFF) or mpg123 -s's byte count / 4 (MP3, stereo)
  channels NAME COUNT        soxi -c
  rate NAME HERTZ            soxi -r
  top16 NAME V0 V1 ...       the first 64 samples of a 24-bit WAV as Python's wave module reads
                             them, kept to their top 16 bits (signed)
  pcm16 NAME V0 V1 ...       the first 64 samples of a 16-bit WAV as Python's wave reads them
sox runs with -R, so two runs write the same bytes.
"""
import os
import struct
import subprocess
import sys
import wave

RATE = 48000


def run(arguments):
    return subprocess.run(arguments, check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL).stdout


def sox(out, channels, bits, encoding, frames, synth, file_type="wavpcm", rate=RATE):
    arguments = ["sox", "-R", "-n", "-r", str(rate), "-c", str(channels), "-b", str(bits),
                 "-e", encoding]
    if file_type is not None:
        arguments += ["-t", file_type]
    run(arguments + [out, "synth", "%ds" % frames] + synth + ["gain", "-6"])


def soxi(path, flag):
    return int(run(["soxi", flag, path]).decode().strip())


def wave_samples(path, count):
    with wave.open(path, "rb") as f:
        width = f.getsampwidth()
        data = f.readframes(count)
    values = []
    for i in range(0, min(len(data), count * width * 1), width):
        if width == 2:
            values.append(struct.unpack_from("<h", data, i)[0])
        elif width == 3:
            # Sign-extend the 24-bit value, then keep its top 16 bits.
            raw = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16)
            if raw & 0x800000:
                raw -= 1 << 24
            values.append(raw >> 8)
    return values[:count]


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    path = lambda name: os.path.join(out_dir, name)
    tone = ["sine", "440"]
    chirp = ["sine", "300-3000"]
    # name, channels, bits, encoding, frames, synth. Plain WAV headers ("wavpcm") so that Python's
    # wave module reads them; wavex24.wav keeps the extensible header sox writes for 24 bits.
    wavs = [
        ("tone-440.wav", 1, 16, "signed-integer", 48000, tone),
        ("mono16.wav", 1, 16, "signed-integer", 4801, chirp),
        ("stereo16.wav", 2, 16, "signed-integer", 4803, chirp + ["sine", "500"]),
        ("mono24.wav", 1, 24, "signed-integer", 4805, chirp),
        ("stereo24.wav", 2, 24, "signed-integer", 4807, chirp + ["sine", "700"]),
        ("wavex24.wav", 2, 24, "signed-integer", 4809, chirp + ["sine", "900"]),
        ("mono8.wav", 1, 8, "unsigned-integer", 4800, tone),
        ("mono32.wav", 1, 32, "signed-integer", 4800, tone),
        ("float32.wav", 1, 32, "floating-point", 4800, tone),
        ("six16.wav", 6, 16, "signed-integer", 4800, tone),
        # 2.5 MiB of stereo 16-bit PCM: 655360 frames.
        ("queued-2-5-mib.wav", 2, 16, "signed-integer", 655360, tone + ["sine", "660"]),
    ]
    lines = []
    for name, channels, bits, encoding, frames, synth in wavs:
        sox(path(name), channels, bits, encoding, frames, synth,
            file_type="wav" if name in ("wavex24.wav", "six16.wav") else "wavpcm")
        lines.append("frames %s %d" % (name, soxi(path(name), "-s")))
        lines.append("channels %s %d" % (name, soxi(path(name), "-c")))
        lines.append("rate %s %d" % (name, soxi(path(name), "-r")))
    for name in ("mono24.wav", "stereo24.wav"):
        lines.append("top16 %s %s" % (name, " ".join(map(str, wave_samples(path(name), 64)))))
    for name in ("mono16.wav", "stereo16.wav", "tone-440.wav"):
        lines.append("pcm16 %s %s" % (name, " ".join(map(str, wave_samples(path(name), 64)))))

    # An AIFF under a WAV name, and a WAV without extension.
    sox(path("aiff-renamed.wav"), 1, 16, "signed-integer", 4800, tone, file_type="aiff")
    sox(path("noext"), 1, 16, "signed-integer", 4810, tone, file_type="wav")
    lines.append("frames noext %d" % soxi(path("noext"), "-s"))

    # MP3: a stereo chirp through lame, under an upper-case extension.
    scratch = path("mp3-source.wav")
    sox(scratch, 2, 16, "signed-integer", 48000, chirp + ["sine", "500"])
    run(["lame", "--silent", "--cbr", "-b", "128", "-q", "7", scratch, path("chirp.MP3")])
    os.remove(scratch)
    decoded = run(["mpg123", "-q", "-s", path("chirp.MP3")])
    lines.append("frames chirp.MP3 %d" % (len(decoded) // 4))
    lines.append("channels chirp.MP3 2")

    # Bytes that are neither: a text file under a WAV name.
    with open(path("text.wav"), "w", encoding="ascii") as f:
        f.write("not a sound\n")

    with open(path("expected.txt"), "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

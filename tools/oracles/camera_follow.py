"""Reference follow filter of the match camera, stepped every 1/60 s.

Arguments: rate (per second), target speed (m/s along x), number of 1/60 s steps. The output
starts on the target at time 0; each step moves the target to speed * t and then moves the output
by k (target - output) with k = rate / 60. Prints "step output" per step, output in repr form.
"""
import sys


def main():
    rate = float(sys.argv[1])
    speed = float(sys.argv[2])
    steps = int(sys.argv[3])
    k = rate / 60.0
    out = 0.0
    for j in range(1, steps + 1):
        target = speed * j / 60.0
        out += k * (target - out)
        print(f"{j} {out!r}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""vorn-floor writes Orvane's bytes: the floor that the benchmarks measure
Orvane against must do the same work, so both convert the same inputs
(generated files of several sizes, the example, every kind of angle, names
of every length) and the outputs must be identical; for broken inputs
neither writes a file.

    floor_agrees_test.py VORN_FLOOR ORVANE MPRT_GEN EXAMPLE_MPRT
"""

import filecmp
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from orvane_harness import Bits, mprt_file  # noqa: E402


def mprt(entries):
    """entries: (name, position, the angles' bit patterns, scale)."""
    return mprt_file([(name, position, tuple(Bits(a) for a in angle_bits), scale)
                      for name, position, angle_bits, scale in entries])


def handmade():
    """File name -> bytes, of the files that convert and of those that both
    programs must refuse."""
    rng = random.Random(18)
    f32 = lambda v: struct.unpack("<I", struct.pack("<f", v))[0]
    kinds = [
        lambda: rng.getrandbits(32),
        lambda: f32(rng.uniform(-720.0, 720.0)),
        lambda: f32(rng.uniform(-1e9, 1e9)),
        lambda: rng.choice([0, 0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC12345, 0x7F7FFFFF]),
    ]
    entries = []
    for i in range(3000):
        name = ("n" * rng.randrange(0, 40) + "\u00e9" * (i % 3)).encode()
        angles = tuple(kinds[rng.randrange(4)]() for _ in range(3))
        entries.append((name, (rng.uniform(-1e4, 1e4), 0.0, -0.0), angles, rng.uniform(0.1, 4.0)))
    entries.append((b"x" * 9000, (1.0, 2.0, 3.0), (0, 0, 0), 1.0))  # a name beyond one buffer
    good = mprt(entries)
    converting = {
        "angles.mprt": good,
        "empty.mprt": mprt([]),
        "trailing bytes.mprt": mprt(entries[:5]) + b"never read",
    }
    broken = {
        "bad magic.mprt": b"MPRT" + good[4:],
        "truncated.mprt": good[:-3],
        "bad utf8.mprt": mprt([(b"\xc0\x80", (0.0, 0.0, 0.0), (0, 0, 0), 1.0)]),
        "count too large.mprt": good[:8] + struct.pack("<I", len(entries) + 1) + good[12:],
    }
    return converting, broken


def main():
    floor, orvane, mprt_gen, example = sys.argv[1:5]
    work = tempfile.mkdtemp(prefix="vorn-floor-test.")
    try:
        a, b = os.path.join(work, "orvane"), os.path.join(work, "floor")
        os.mkdir(a)
        for count, seed in [(0, 1), (1, 2), (2, 3), (300, 4), (5000, 5), (40000, 6)]:
            subprocess.run([mprt_gen, "--count", str(count), "--seed", str(seed), "-o",
                            os.path.join(a, "gen_%d.mprt" % count)], check=True, stdout=subprocess.DEVNULL)
        shutil.copy(example, a)
        converting, broken = handmade()
        for name, data in {**converting, **broken}.items():
            with open(os.path.join(a, name), "wb") as f:
                f.write(data)
        shutil.copytree(a, b)
        inputs = sorted(n for n in os.listdir(a) if n.endswith(".mprt"))
        subprocess.run([orvane, "--skip-pause"] + [os.path.join(a, n) for n in inputs],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run([floor] + [os.path.join(b, n) for n in inputs], stderr=subprocess.DEVNULL)
        failures = []
        for n in inputs:
            out = n[:-5] + "_map.vorn"
            here, there = os.path.exists(os.path.join(a, out)), os.path.exists(os.path.join(b, out))
            if n in broken and (here or there):
                failures.append("%s: %s an output of a broken input" %
                                (n, "both wrote" if here and there else "orvane wrote" if here else "the floor wrote"))
            elif here != there:
                failures.append("%s: orvane %s an output, the floor %s" %
                                (n, "wrote" if here else "wrote no", "did" if there else "did not"))
            elif here and not filecmp.cmp(os.path.join(a, out), os.path.join(b, out), shallow=False):
                failures.append("%s: the outputs differ" % n)
        written = sum(os.path.exists(os.path.join(a, n[:-5] + "_map.vorn")) for n in inputs)
        if written < 10:
            failures.append("only %d outputs written: the inputs are not what this test expects" % written)
        for f in failures:
            print("FAIL", f)
        print("%d inputs, %d outputs compared" % (len(inputs), written))
        return 1 if failures else 0
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())

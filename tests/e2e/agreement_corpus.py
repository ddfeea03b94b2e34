"""The corpus on which two builds of orvane must agree byte for byte (the
native build and the Windows build under wine, the native build and the
builds for other processors under qemu): the shipped example, awkward angles
(right angles, huge, tiny, negative zero), NaN and infinite values, long and
non-ASCII names, many random bit patterns, and broken files."""

import os
import random
import struct

from orvane_harness import DURATION, mprt_file

EXAMPLE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "examples",
                       "example.mprt")


def f32_bits(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


INF = float("inf")
NAN = float("nan")
MAX = f32_bits(0x7F7FFFFF)
TINY = f32_bits(0x00000001)

RIGHT_ANGLES = [0.0, -0.0, 90.0, 180.0, 270.0, 360.0, -90.0, 45.0, 30.0, 60.0, 720.0, -1080.0]
HARD_ANGLES = [1e7, 1.5e7, 16777216.0, 123456.789, 1e20, 3e30, MAX, -MAX, TINY, -TINY, 1e-30, 0.1, 359.99997]


def corpus():
    """File name -> bytes."""
    rng = random.Random(20261222)
    files = {}
    entries = []
    for a in RIGHT_ANGLES:
        for b in (0.0, 90.0, -45.0):
            entries.append((b"right", (a, b, -a), (a, b, a + b), 1.0))
    files["right angles.mprt"] = mprt_file(entries)

    entries = [(b"hard", (x, -x, 0.5), (x, x * 0.5, -x), 1.0) for x in HARD_ANGLES]
    files["hard angles.mprt"] = mprt_file(entries)

    # NaN with a payload and a sign, infinities: whatever the bits, both
    # builds must compute the same ones.
    specials = [NAN, -NAN, f32_bits(0x7FC12345), f32_bits(0xFF800001), INF, -INF]
    entries = [(b"special", (s, 1.0, s), (s, 0.0, 0.0), s) for s in specials]
    entries += [(b"special", (0.0, 0.0, 0.0), (0.0, s, 0.0), 1.0) for s in specials]
    entries += [(b"special", (0.0, 0.0, 0.0), (0.0, 0.0, s), -s) for s in specials]
    files["nan and inf.mprt"] = mprt_file(entries)

    names = ["x" * 4000, "caf\u00e9/cr\u00e8me br\u00fbl\u00e9e", "\u5730\u56f3/\u6a21\u578b", "\U0001F3D4\ufe0f peak",
             "\u03a3\u0399\u03a3\u03a5\u03a6\u039f\u03a3", "a/b/c/d/e/f", "space at end "]
    files["names.mprt"] = mprt_file([(n.encode(), (1.0, 2.0, 3.0), (10.0, 20.0, 30.0), 2.0) for n in names])

    # Random bit patterns over the whole float range, and ordinary angles.
    entries = []
    for i in range(20000):
        if i % 2:
            angles = tuple(f32_bits(rng.getrandbits(32)) for _ in range(3))
        else:
            angles = tuple(struct.unpack("<f", struct.pack("<f", rng.uniform(-720.0, 720.0)))[0] for _ in range(3))
        position = tuple(f32_bits(rng.getrandbits(32)) for _ in range(3))
        entries.append((b"model%d" % (i % 97), position, angles, f32_bits(rng.getrandbits(32))))
    files["random.mprt"] = mprt_file(entries)

    files["empty.mprt"] = mprt_file([])
    files["\u00e9t\u00e9 \u5730\u56f3.mprt"] = mprt_file([(b"rock", (1.0, 2.0, 3.0), (90.0, 0.0, 0.0), 2.0)])
    files["bad magic.mprt"] = b"MPRT" + mprt_file([])[4:]
    files["truncated.mprt"] = files["names.mprt"][:-5]
    files["bad utf8.mprt"] = mprt_file([(b"\xff\xfe", (0.0, 0.0, 0.0), (0.0, 0.0, 0.0), 1.0)])
    if os.path.isfile(EXAMPLE):
        with open(EXAMPLE, "rb") as f:
            files["example.mprt"] = f.read()
    return files


def masked(stdout):
    return DURATION.sub("Finished converting in <elapsed>", stdout.decode("utf-8"))


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))

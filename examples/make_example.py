#!/usr/bin/env python3
"""Writes examples/example.mprt: a small courtyard scene of a dozen placed
models. Deterministic: the same bytes on every run.

    python3 examples/make_example.py [OUTPUT]
"""

import os
import struct
import sys

# name, position (x, y, z), angles in degrees about X, Y, Z, uniform scale
ENTRIES = [
    ("env/ground/cobble_patch_4x4", (0.0, 0.0, 0.0), (0.0, 0.0, 0.0), 1.0),
    ("env/buildings/tavern_a", (12.5, 0.0, -8.0), (0.0, 90.0, 0.0), 1.0),
    ("env/buildings/well_stone", (0.0, 0.0, 0.0), (0.0, 15.0, 0.0), 1.0),
    ("props/barrel_oak", (10.25, 0.0, -3.5), (0.0, 0.0, 0.0), 0.9),
    ("props/barrel_oak", (11.0, 0.0, -3.1), (0.0, 37.5, 0.0), 0.9),
    ("props/barrel_oak", (10.6, 0.9, -3.3), (90.0, 0.0, 12.0), 0.9),
    ("props/crate_large", (-6.0, 0.0, 4.75), (0.0, -22.5, 0.0), 1.2),
    ("props/cart_broken", (-9.5, 0.05, -1.0), (4.0, 130.0, -8.5), 1.0),
    ("vegetation/oak_tree_mature", (-18.0, 0.0, 14.0), (0.0, 211.0, 0.0), 1.35),
    ("vegetation/oak_tree_young", (-14.2, 0.0, 19.6), (0.0, 48.0, 0.0), 0.8),
    ("vegetation/grass_clump", (3.3, 0.0, 6.1), (0.0, 300.0, 0.0), 0.6),
    ("lights/lantern_hanging", (12.5, 3.2, -4.0), (0.0, 0.0, 180.0), 1.0),
]


def encode(entries):
    out = bytearray(b"mprt")
    out += struct.pack("<II", 1, len(entries))  # the second field is not read by Orvane
    for name, position, angles, scale in entries:
        out += name.encode("utf-8") + b"\0"
        out += struct.pack("<3f", *position)
        out += struct.pack("<3f", *angles)
        out += struct.pack("<f", scale)
    return bytes(out)


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                 "example.mprt")
    with open(target, "wb") as f:
        f.write(encode(ENTRIES))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes a small town as an MPRT file, the same bytes on every run: a grid
of streets paved with cobble patches and lit by lanterns, houses and taverns
facing the streets, a river winding through with two bridges, trees and
bushes on the banks and in the fields, barrels and crates by the doors.
scripts/map-view-screenshot draws it for docs/map-view.png.

With --edited it writes the town after an edit of one quarter, the same on
every run: three houses moved, trees planted, a cart taken away, a barrel
swapped for a crate, a tavern turned and a well enlarged, which
scripts/map-view-screenshot compares with the town for docs/map-diff.png.

    examples/make_town.py [--edited] OUT.mprt

Y is up; X runs east and Z south, in metres.
"""

import math
import random
import struct
import sys

BLOCK = 40.0    # street spacing
STREETS = 7     # streets each way
WIDTH = BLOCK * (STREETS - 1)


def river_x(z):
    """The river's centre line, winding north to south through the town."""
    return WIDTH * 0.62 + 22 * math.sin(z / 37) + 9 * math.sin(z / 11 + 1)


def town():
    rng = random.Random(1)
    out = []

    def place(name, x, y, z, heading=0.0, scale=1.0, tilt=0.0):
        out.append((name, (x, y, z), (tilt, heading, 0.0), scale))

    near_river = lambda x, z, margin: abs(x - river_x(z)) < 9 + margin
    # The river: water tiles along its line, reeds on its banks.
    z = -20.0
    while z <= WIDTH + 20:
        cx = river_x(z)
        heading = math.degrees(math.atan2(river_x(z + 1) - cx, 1))
        for offset in (-6, 0, 6):
            place("env/water/river_tile_6x6", cx + offset, -0.6, z, heading)
        for side in (-1, 1):
            if rng.random() < 0.7:
                place("vegetation/reeds", cx + side * (10 + rng.random() * 2), 0, z + rng.random() * 3,
                      rng.random() * 360, 0.8 + rng.random() * 0.5)
        z += 3.0
    # Streets: cobble patches every 4 m, lanterns every 20 m; bridges where they cross the river.
    for k in range(STREETS):
        line = k * BLOCK
        for t in range(0, int(WIDTH) + 1, 4):
            for x, z, heading in ((t, line, 0.0), (line, t, 90.0)):
                if near_river(x, z, 0):
                    if heading == 0.0 and k in (2, 5) and t % 8 == 0:
                        place("env/bridges/stone_bridge_span", x, 0.4, z, 90.0)
                    continue
                place("env/ground/cobble_patch_4x4", x, 0, z, heading)
        for t in range(10, int(WIDTH), 20):
            for x, z in ((t, line + 3), (line + 3, t)):
                if not near_river(x, z, 2):
                    place("lights/lantern_hanging", x, 3.2, z)
    # Houses along each block's four sides, facing the street; a tavern on some corners.
    for bx in range(STREETS - 1):
        for bz in range(STREETS - 1):
            x0, z0 = bx * BLOCK, bz * BLOCK
            for side in range(4):
                for slot in range(3):
                    along = 9 + slot * 11 + rng.uniform(-1, 1)
                    inset = 8 + rng.uniform(-0.5, 0.5)
                    x, z, heading = [(x0 + along, z0 + inset, 180), (x0 + BLOCK - inset, z0 + along, 270),
                                     (x0 + BLOCK - along, z0 + BLOCK - inset, 0), (x0 + inset, z0 + BLOCK - along, 90)][side]
                    if near_river(x, z, 6) or rng.random() < 0.12:
                        if not near_river(x, z, 3):
                            place("vegetation/oak_tree_mature", x, 0, z, rng.random() * 360, 0.8 + rng.random() * 0.6)
                        continue
                    kind = "env/buildings/tavern_a" if slot == 1 and (bx + bz + side) % 7 == 0 else \
                        f"env/buildings/house_{'abcd'[rng.randrange(4)]}"
                    place(kind, x, 0, z, heading + rng.choice((0, 0, 0, 180)))
                    if rng.random() < 0.5:
                        prop = rng.choice(("props/barrel_oak", "props/crate_large", "props/cart_broken"))
                        place(prop, x + rng.uniform(-3, 3), 0, z + rng.uniform(-3, 3), rng.random() * 360)
            # A well in some yards.
            if (bx * 3 + bz) % 5 == 0 and not near_river(x0 + 20, z0 + 20, 4):
                place("env/buildings/well_stone", x0 + 20, 0, z0 + 20)
    # Fields and woods around the town.
    for _ in range(1400):
        x, z = rng.uniform(-90, WIDTH + 90), rng.uniform(-90, WIDTH + 90)
        inside = -6 < x < WIDTH + 6 and -6 < z < WIDTH + 6
        if near_river(x, z, 1) or (inside and rng.random() < 0.85):
            continue
        name = rng.choice(("vegetation/oak_tree_mature", "vegetation/oak_tree_young", "vegetation/pine_tall",
                           "vegetation/bush_round", "vegetation/grass_clump"))
        place(name, x, 0, z, rng.random() * 360, 0.7 + rng.random() * 0.8)
    return out


def edited(entries):
    """The town after an edit of the quarter between the second and fourth streets."""
    out = list(entries)
    quarter = lambda e: BLOCK <= e[1][0] <= 3 * BLOCK and BLOCK <= e[1][2] <= 3 * BLOCK
    in_quarter = lambda prefix: [i for i, e in enumerate(out) if e[0].startswith(prefix) and quarter(e)]
    for shift, i in zip(((3.0, -2.0), (-2.5, 0.0), (0.0, 4.0)), in_quarter("env/buildings/house_")[::5]):
        name, (x, y, z), angles, scale = out[i]
        out[i] = (name, (x + shift[0], y, z + shift[1]), angles, scale)
    for i in in_quarter("env/buildings/tavern_a")[:1]:
        name, position, (tilt, heading, roll), scale = out[i]
        out[i] = (name, position, (tilt, heading + 90.0, roll), scale)
    for i in in_quarter("env/buildings/well_stone")[:1]:
        out[i] = out[i][:3] + (1.4,)
    for i in in_quarter("props/barrel_oak")[:1]:
        out[i] = ("props/crate_large",) + out[i][1:]
    for i in in_quarter("props/cart_broken")[:1]:
        del out[i]
    rng = random.Random(2)
    for _ in range(6):
        out.append(("vegetation/oak_tree_young", (rng.uniform(1.2, 2.8) * BLOCK, 0.0, rng.uniform(1.2, 2.8) * BLOCK),
                    (0.0, rng.random() * 360, 0.0), 0.8 + rng.random() * 0.4))
    return out


def main():
    args = sys.argv[1:]
    entries = edited(town()) if args[0] == "--edited" else town()
    data = bytearray(b"mprt" + struct.pack("<II", 0, len(entries)))
    for name, position, angles, scale in entries:
        data += name.encode() + b"\0" + struct.pack("<7f", *position, *angles, scale)
    with open(args[-1], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()

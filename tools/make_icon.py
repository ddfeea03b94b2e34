#!/usr/bin/env python3
"""Draws Orvane's application icon and writes it as a Windows .ico file.

    make_icon.py OUTPUT.ico [--png PREFIX]

The picture is a map pin standing on an isometric cube: the placed model
instances that Orvane turns into scenes. Each size (128, 64, 32 and 16
pixels) is rendered on its own from the same shapes, with 4x4 supersampling
for smooth edges, and stored as a 32-bit BGRA bitmap with its AND mask, the
form every Windows version shows. --png also writes each size as
PREFIX-<size>.png for looking at. Standard library only, deterministic.
"""

import math
import struct
import sys
import zlib

SIZES = (128, 64, 32, 16)
SUPERSAMPLE = 4

# Colours as (r, g, b).
CUBE_TOP = (120, 214, 200)
CUBE_LEFT = (38, 150, 148)
CUBE_RIGHT = (22, 104, 116)
CUBE_EDGE = (12, 52, 64)
PIN = (236, 84, 64)
PIN_SHADE = (186, 52, 44)
PIN_HOLE = (255, 244, 230)


def inside_polygon(x, y, points):
    """Even-odd rule point-in-polygon test."""
    result = False
    n = len(points)
    for i in range(n):
        x1, y1 = points[i]
        x2, y2 = points[(i + 1) % n]
        if (y1 > y) != (y2 > y):
            cross = x1 + (y - y1) * (x2 - x1) / (y2 - y1)
            if x < cross:
                result = not result
    return result


def distance_to_segment(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


# The shapes, in a unit square with y pointing down.
CX = 0.5
TOP = (CX, 0.50)          # centre of the cube's top face
HALF_W = 0.40             # half the cube's width
HALF_H = 0.16             # half the top face's height
DEPTH = 0.30              # height of the side faces
CUBE_TOP_FACE = [(CX, TOP[1] - HALF_H), (CX + HALF_W, TOP[1]), (CX, TOP[1] + HALF_H), (CX - HALF_W, TOP[1])]
CUBE_LEFT_FACE = [(CX - HALF_W, TOP[1]), (CX, TOP[1] + HALF_H), (CX, TOP[1] + HALF_H + DEPTH),
                  (CX - HALF_W, TOP[1] + DEPTH)]
CUBE_RIGHT_FACE = [(CX + HALF_W, TOP[1]), (CX, TOP[1] + HALF_H), (CX, TOP[1] + HALF_H + DEPTH),
                   (CX + HALF_W, TOP[1] + DEPTH)]
CUBE_EDGES = [
    (CUBE_TOP_FACE[i], CUBE_TOP_FACE[(i + 1) % 4]) for i in range(4)
] + [
    (CUBE_LEFT_FACE[1], CUBE_LEFT_FACE[2]), (CUBE_LEFT_FACE[0], CUBE_LEFT_FACE[3]),
    (CUBE_LEFT_FACE[2], CUBE_LEFT_FACE[3]), (CUBE_RIGHT_FACE[0], CUBE_RIGHT_FACE[3]),
    (CUBE_RIGHT_FACE[2], CUBE_RIGHT_FACE[3]),
]

PIN_CENTRE = (CX, 0.27)
PIN_RADIUS = 0.20
PIN_TIP = (CX, TOP[1] + 0.02)
HOLE_RADIUS = 0.08


def pin_tail(radius):
    """The triangle from the pin's tip to the tangent points on its head."""
    cx, cy = PIN_CENTRE
    distance = PIN_TIP[1] - cy
    angle = math.asin(radius / distance)
    # Tangent points seen from the tip.
    t = math.sqrt(distance * distance - radius * radius)
    return [PIN_TIP,
            (PIN_TIP[0] - t * math.sin(angle), PIN_TIP[1] - t * math.cos(angle)),
            (PIN_TIP[0] + t * math.sin(angle), PIN_TIP[1] - t * math.cos(angle))]


PIN_TAIL = pin_tail(PIN_RADIUS)


def colour_at(x, y, edge_width):
    """The colour of the point (x, y) in unit coordinates, or None."""
    in_pin = math.hypot(x - PIN_CENTRE[0], y - PIN_CENTRE[1]) <= PIN_RADIUS or inside_polygon(x, y, PIN_TAIL)
    if in_pin:
        if math.hypot(x - PIN_CENTRE[0], y - PIN_CENTRE[1]) <= HOLE_RADIUS:
            return PIN_HOLE
        # The right half lies in shadow, for a little depth.
        return PIN_SHADE if x > CX + 0.02 else PIN
    in_cube = (inside_polygon(x, y, CUBE_TOP_FACE) or inside_polygon(x, y, CUBE_LEFT_FACE)
               or inside_polygon(x, y, CUBE_RIGHT_FACE))
    if not in_cube:
        return None
    if any(distance_to_segment(x, y, a, b) <= edge_width for a, b in CUBE_EDGES):
        return CUBE_EDGE
    if inside_polygon(x, y, CUBE_TOP_FACE):
        return CUBE_TOP
    if inside_polygon(x, y, CUBE_LEFT_FACE):
        return CUBE_LEFT
    return CUBE_RIGHT


def render(size):
    """Rows of (r, g, b, a) pixels, top row first, premultiplied then undone."""
    edge_width = max(0.012, 0.6 / size)
    rows = []
    samples = SUPERSAMPLE * SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    x = (px + (sx + 0.5) / SUPERSAMPLE) / size
                    y = (py + (sy + 0.5) / SUPERSAMPLE) / size
                    c = colour_at(x, y, edge_width)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        covered += 1
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / covered), round(g / covered), round(b / covered),
                            round(255 * covered / samples)))
        rows.append(row)
    return rows


def bmp_entry(rows):
    """A 32-bit DIB with an AND mask, as an .ico entry holds it."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):  # bitmaps run bottom-up
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def ico_file(images):
    """An .ico file holding `images`, a list of (size, entry bytes)."""
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dimension = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return bytes(out)


def png_file(rows):
    size = len(rows)
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for pixel in row:
            raw += bytes(pixel)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--png"):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    rendered = [(size, render(size)) for size in SIZES]
    with open(argv[1], "wb") as f:
        f.write(ico_file([(size, bmp_entry(rows)) for size, rows in rendered]))
    if len(argv) == 4:
        for size, rows in rendered:
            with open(f"{argv[3]}-{size}.png", "wb") as f:
                f.write(png_file(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

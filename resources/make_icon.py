#!/usr/bin/env python3
"""Draws the application icon: a bold white "V" on a rounded blue square.

Writes vorn.ico beside this script with 16, 32 and 48 pixel images
(32-bit colour with alpha, plus the 1-bit mask that old readers expect).
Run it again after changing the drawing; the .ico is committed.
"""
import math
import os
import struct

SUBSAMPLES = 4  # per axis, for smooth edges


def rounded_square(x, y):
    """True inside the rounded square spanning [0.04, 0.96]."""
    lo, hi, r = 0.04, 0.96, 0.2
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and lo <= x <= hi and lo <= y <= hi


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def in_v(x, y):
    """The two strokes of the letter, y growing downwards."""
    half = 0.095
    if y < 0.22 or y > 0.80:
        return False
    left = segment_distance(x, y, 0.24, 0.16, 0.5, 0.80) <= half
    right = segment_distance(x, y, 0.76, 0.16, 0.5, 0.80) <= half
    return left or right


def pixel(size, i, j):
    """BGRA of pixel column i, row j (row 0 at the top)."""
    inside = letter = 0
    n = SUBSAMPLES
    for si in range(n):
        for sj in range(n):
            x = (i + (si + 0.5) / n) / size
            y = (j + (sj + 0.5) / n) / size
            if rounded_square(x, y):
                inside += 1
                if in_v(x, y):
                    letter += 1
    if inside == 0:
        return (0, 0, 0, 0)
    alpha = inside / (n * n)
    mix = letter / inside
    t = j / max(1, size - 1)  # a light vertical gradient on the square
    bg = (int(200 - 40 * t), int(110 - 30 * t), int(40 - 10 * t))  # B, G, R
    fg = (255, 255, 255)
    b, g, r = (int(round(bg[k] * (1 - mix) + fg[k] * mix)) for k in range(3))
    return (b, g, r, int(round(255 * alpha)))


def dib(size):
    """The icon image as a DIB: header, bottom-up BGRA rows, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    mask_rows = []
    mask_stride = ((size + 31) // 32) * 4
    for j in reversed(range(size)):
        row = bytearray()
        bits = bytearray(mask_stride)
        for i in range(size):
            b, g, r, a = pixel(size, i, j)
            row += bytes((b, g, r, a))
            if a == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        rows.append(bytes(row))
        mask_rows.append(bytes(bits))
    return header + b"".join(rows) + b"".join(mask_rows)


def main():
    sizes = (16, 32, 48)
    images = [dib(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    out += b"".join(images)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vorn.ico")
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes nine_slice_82x104.png: the checkerboard fixture of the nine-slice test (60 x 60, strips of
19) scaled by nine-slice rules to 82 x 104, computed here pixel by pixel, independently of the code
under test (the middle spans scale by exactly 2 and 3, so nearest sampling is unambiguous)."""
import os
import struct
import zlib

SIZE, STRIP = 60, 19
PALETTE = [(230, 25, 75), (60, 180, 75), (255, 225, 25), (0, 130, 200), (245, 130, 48),
           (145, 30, 180), (70, 240, 240), (240, 50, 230), (128, 128, 0)]


def fixture(x, y):
    col = 0 if x < STRIP else (2 if x >= SIZE - STRIP else 1)
    row = 0 if y < STRIP else (2 if y >= SIZE - STRIP else 1)
    r, g, b = PALETTE[row * 3 + col]
    if (x + y) % 2:
        r, g, b = r * 3 // 5, g * 3 // 5, b * 3 // 5
    return r, g, b


def source(d, target, scale):
    if d < STRIP:
        return d
    if d >= target - STRIP:
        return d - (target - SIZE)
    return STRIP + (d - STRIP) // scale


def write_png(path, width, height, pixel):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


W, H = 82, 104
write_png(os.path.join(os.path.dirname(os.path.abspath(__file__)), "nine_slice_82x104.png"), W, H,
          lambda x, y: fixture(source(x, W, 2), source(y, H, 3)))

#!/usr/bin/python3
"""Draws the background of the home page's user card (zhanghuxinxi.png): a diagonal sweep of the
product's teal with two soft rings, anti-aliased by supersampling. The PNG is kept in the tree; run
this again after changing a shape.

usage: make_card_picture.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH, HEIGHT = 640, 320
SAMPLES = 2  # per axis

TOP_LEFT = (17, 153, 142)   # the accent colour
BOTTOM_RIGHT = (10, 96, 110)
RING = (255, 255, 255)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def ring(cx, cy, r, width):
    return lambda x, y: (r - width) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


RINGS = [(ring(560, 40, 150, 26), 0.10), (ring(600, 300, 110, 18), 0.08), (ring(40, 330, 90, 14), 0.06)]


def pixel(x, y):
    t = (x / WIDTH * 0.6 + y / HEIGHT * 0.4)
    colour = mix(TOP_LEFT, BOTTOM_RIGHT, t)
    for inside, alpha in RINGS:
        if inside(x, y):
            colour = mix(colour, RING, alpha)
    return colour


def draw():
    rows = []
    for y in range(HEIGHT):
        row = bytearray([0])
        for x in range(WIDTH):
            total = [0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = pixel(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES)
                    for i in range(3):
                        total[i] += c[i]
            row += bytes(int(round(v / SAMPLES / SAMPLES)) for v in total)
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(draw(), 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, "zhanghuxinxi.png"), "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()

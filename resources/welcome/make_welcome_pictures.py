#!/usr/bin/python3
"""Draws the pictures of the sign-in window's welcome area (2, 6, 8, 9 and 10.png) and the tray
image (../App.png): flat shapes in the product's colours, anti-aliased by supersampling. The PNG
files are kept in the tree; run this again after changing a shape.

usage: make_welcome_pictures.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 3  # per axis

TEAL = (17, 153, 142)
LIGHT_TEAL = (178, 226, 221)
BLUE = (64, 158, 255)
PALE_BLUE = (221, 236, 255)
GREY = (232, 232, 232)
WHITE = (255, 255, 255)
DARK = (48, 49, 51)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, width):
    return lambda x, y: (r - width) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    def inside(x, y):
        s1, s2, s3 = side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return inside


def blob(cx, cy, r, wobble):
    def inside(x, y):
        angle = math.atan2(y - cy, x - cx)
        radius = r * (1 + wobble * math.sin(3 * angle) + wobble * 0.5 * math.cos(5 * angle))
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return inside


def render(width, height, layers):
    """layers: (shape, (r, g, b), alpha 0..1), painted in order over transparency."""
    rows = bytearray()
    n = SAMPLES * SAMPLES
    for py in range(height):
        rows.append(0)
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    r = g = b = a = 0.0
                    for shape, colour, alpha in layers:
                        if shape(x, y):
                            r = colour[0] * alpha + r * (1 - alpha)
                            g = colour[1] * alpha + g * (1 - alpha)
                            b = colour[2] * alpha + b * (1 - alpha)
                            a = alpha + a * (1 - alpha)
                    acc[0] += r
                    acc[1] += g
                    acc[2] += b
                    acc[3] += a
            alpha = acc[3] / n
            if alpha > 0:
                colour = [min(255, round(acc[i] / n / alpha)) for i in range(3)]
            else:
                colour = [0, 0, 0]
            rows += bytes(colour + [round(alpha * 255)])
    return width, height, bytes(rows)


def write_png(path, picture):
    width, height, rows = picture

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    # 10: the soft background blob behind the device.
    write_png(os.path.join(HERE, "10.png"), render(260, 260, [
        (blob(130, 130, 105, 0.06), PALE_BLUE, 1.0),
        (blob(140, 122, 80, 0.08), LIGHT_TEAL, 0.45),
    ]))
    # 8: a speech bubble with a tail (shown mirrored).
    write_png(os.path.join(HERE, "8.png"), render(80, 60, [
        (rounded_rect(4, 4, 76, 44, 14), BLUE, 1.0),
        (triangle((14, 40), (30, 40), (10, 56)), BLUE, 1.0),
        (circle(24, 24, 4), WHITE, 1.0), (circle(40, 24, 4), WHITE, 1.0), (circle(56, 24, 4), WHITE, 1.0),
    ]))
    # 2: a phone with two message lines.
    write_png(os.path.join(HERE, "2.png"), render(120, 200, [
        (rounded_rect(10, 4, 110, 196, 16), DARK, 1.0),
        (rounded_rect(16, 18, 104, 178, 6), WHITE, 1.0),
        (rounded_rect(24, 40, 84, 58, 9), LIGHT_TEAL, 1.0),
        (rounded_rect(40, 70, 96, 88, 9), TEAL, 1.0),
        (rounded_rect(24, 100, 76, 118, 9), LIGHT_TEAL, 1.0),
        (circle(60, 187, 4), WHITE, 1.0),
    ]))
    # 9: a ring with a dot.
    write_png(os.path.join(HERE, "9.png"), render(46, 46, [
        (ring(23, 23, 21, 5), TEAL, 1.0),
        (circle(23, 23, 7), BLUE, 0.8),
    ]))
    # 6: a four-pointed sparkle.
    write_png(os.path.join(HERE, "6.png"), render(32, 32, [
        (triangle((16, 1), (12, 16), (20, 16)), TEAL, 1.0),
        (triangle((16, 31), (12, 16), (20, 16)), TEAL, 1.0),
        (triangle((1, 16), (16, 12), (16, 20)), TEAL, 1.0),
        (triangle((31, 16), (16, 12), (16, 20)), TEAL, 1.0),
    ]))
    # The tray image: a teal tile with a white speech bubble.
    write_png(os.path.join(HERE, "..", "App.png"), render(64, 64, [
        (rounded_rect(2, 2, 62, 62, 14), TEAL, 1.0),
        (rounded_rect(14, 16, 50, 42, 9), WHITE, 1.0),
        (triangle((20, 38), (30, 38), (18, 50)), WHITE, 1.0),
        (circle(24, 29, 2.6), TEAL, 1.0), (circle(32, 29, 2.6), TEAL, 1.0), (circle(40, 29, 2.6), TEAL, 1.0),
    ]))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Draws the pictures of the AI agents window: the model avatars (DeepSeek.png, ChatGPT.png,
QWenPlus.png), the user avatar (user.png, kept as user.jpg after converting it to JPEG with any
converter) and the chat bubble's nine-slice background (bubble_friend_bg.png). Flat shapes in the
product's colours, drawn with the welcome pictures' helpers. Run this again after changing a shape.

usage: make_agent_pictures.py
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "welcome"))
from make_welcome_pictures import circle, ring, rounded_rect, render, write_png  # noqa: E402

WHITE = (255, 255, 255)


def main():
    # Blue disc with a white ring and dot.
    write_png(os.path.join(HERE, "DeepSeek.png"), render(64, 64, [
        (circle(32, 32, 32), (77, 107, 254), 1.0),
        (ring(32, 32, 20, 5), WHITE, 1.0),
        (circle(32, 32, 6), WHITE, 1.0),
    ]))
    # Teal disc with three white dots.
    write_png(os.path.join(HERE, "ChatGPT.png"), render(64, 64, [
        (circle(32, 32, 32), (16, 163, 127), 1.0),
        (circle(20, 32, 6), WHITE, 1.0),
        (circle(32, 32, 6), WHITE, 1.0),
        (circle(44, 32, 6), WHITE, 1.0),
    ]))
    # Violet disc with a white ring open on one side.
    write_png(os.path.join(HERE, "QWenPlus.png"), render(64, 64, [
        (circle(32, 32, 32), (97, 92, 237), 1.0),
        (ring(32, 32, 18, 6), WHITE, 1.0),
        (rounded_rect(36, 36, 54, 54, 3), WHITE, 1.0),
    ]))
    # Grey disc with a head and shoulders.
    write_png(os.path.join(HERE, "user.png"), render(64, 64, [
        (lambda x, y: True, (200, 205, 212), 1.0),
        (circle(32, 24, 12), WHITE, 1.0),
        (circle(32, 62, 22), WHITE, 1.0),
    ]))
    # A light rounded bubble: 12 px corners, a flat middle to stretch.
    write_png(os.path.join(HERE, "bubble_friend_bg.png"), render(40, 40, [
        (rounded_rect(0, 0, 40, 40, 10), (237, 242, 247), 1.0),
    ]))


if __name__ == "__main__":
    main()

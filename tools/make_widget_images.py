#!/usr/bin/env python3
"""Draws the small compiled-in images of the widgets (about-box icon, busy
animation frames, latency-bar fill) and writes them as PNG files.

Run from the repository root: tools/make_widget_images.py
The images are committed; the build does not run this script."""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")


def png(path, width, height, rows, color_type, extra_chunks=()):
    """rows: list of bytes, one per scan line, already in the colour type's layout."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0))
    for kind, payload in extra_chunks:
        data += chunk(kind, payload)
    data += chunk(b"IDAT", zlib.compress(raw, 9))
    data += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


class Canvas:
    """RGBA float canvas with anti-aliased discs and thick lines (coverage by distance)."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0.0, 0.0, 0.0, 0.0) for _ in range(w)] for _ in range(h)]

    def blend(self, x, y, rgb, alpha):
        if alpha <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        r, g, b, a = self.px[y][x]
        na = alpha + a * (1 - alpha)
        if na <= 0:
            return
        mix = lambda c, d: (c * alpha + d * a * (1 - alpha)) / na
        self.px[y][x] = (mix(rgb[0], r), mix(rgb[1], g), mix(rgb[2], b), na)

    def shape(self, dist, rgb, alpha=1.0):
        for y in range(self.h):
            for x in range(self.w):
                d = dist(x + 0.5, y + 0.5)
                cover = min(1.0, max(0.0, 0.5 - d))
                self.blend(x, y, rgb, cover * alpha)

    def disc(self, cx, cy, r, rgb, alpha=1.0):
        self.shape(lambda x, y: math.hypot(x - cx, y - cy) - r, rgb, alpha)

    def line(self, x1, y1, x2, y2, width, rgb):
        def dist(x, y):
            dx, dy = x2 - x1, y2 - y1
            t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
            return math.hypot(x - (x1 + t * dx), y - (y1 + t * dy)) - width / 2

        self.shape(dist, rgb)

    def rounded_rect(self, x1, y1, x2, y2, radius, top_rgb, bottom_rgb):
        for y in range(self.h):
            t = (y - y1) / max(1, (y2 - y1))
            rgb = tuple(top_rgb[i] + (bottom_rgb[i] - top_rgb[i]) * t for i in range(3))
            for x in range(self.w):
                px, py = x + 0.5, y + 0.5
                qx = max(x1 + radius - px, 0, px - (x2 - radius))
                qy = max(y1 + radius - py, 0, py - (y2 - radius))
                d = math.hypot(qx, qy) - radius
                self.blend(x, y, rgb, min(1.0, max(0.0, 0.5 - d)))

    def save(self, path):
        rows = []
        for line in self.px:
            row = bytearray()
            for r, g, b, a in line:
                row += bytes((round(r), round(g), round(b), round(a * 255)))
            rows.append(bytes(row))
        png(path, self.w, self.h, rows, 6)


def about_icon():
    """A route of hops climbing across a blue tile: the application's mark."""
    c = Canvas(64, 64)
    c.rounded_rect(4, 4, 60, 60, 12, (52, 120, 206), (18, 52, 110))
    hops = [(14, 48), (24, 38), (32, 42), (42, 26), (50, 16)]
    for (x1, y1), (x2, y2) in zip(hops, hops[1:]):
        c.line(x1, y1, x2, y2, 3.0, (255, 255, 255))
    for i, (x, y) in enumerate(hops):
        last = i == len(hops) - 1
        c.disc(x, y, 5.0 if last else 4.0, (255, 255, 255))
        c.disc(x, y, 3.0 if last else 2.2, (240, 70, 50) if last else (80, 200, 90))
    c.save(os.path.join(OUT, "largervticon.png"))


def indicator(frame):
    """Busy indicator: a ring of twelve dots with a bright head and fading tail;
    frame 0 is the idle picture (all dots dim)."""
    c = Canvas(18, 18)
    for i in range(12):
        angle = math.pi / 2 - i * math.pi / 6
        x, y = 9 + 6.2 * math.cos(angle), 9 - 6.2 * math.sin(angle)
        if frame == 0:
            shade, alpha = (150, 150, 150), 0.55
        else:
            age = (frame - 1 - i) % 12
            level = max(0.0, 1.0 - age / 6.0)
            shade = tuple(round(150 + (v - 150) * level) for v in (30, 90, 200))
            alpha = 0.45 + 0.55 * level
        c.disc(x, y, 1.6, shade, alpha)
    c.save(os.path.join(OUT, "indicator%02d.png" % frame))


def latency_fill():
    """2 x 1 stripes, 8-bit RGB with white declared transparent (tRNS)."""
    row = bytes((0, 0, 4, 255, 255, 3))
    png(os.path.join(OUT, "latencyfill.png"), 2, 1, [row], 2,
        [(b"tRNS", struct.pack(">HHH", 255, 255, 255))])


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    about_icon()
    for n in range(13):
        indicator(n)
    latency_fill()

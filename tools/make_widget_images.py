#!/usr/bin/env python3
"""Draws the compiled-in images (application mark, busy animation frames,
latency-bar fill, tool bar and tab icons, status lights, chart and map
buttons, synopsis panel frames) and writes them as PNG files.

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
        """rgb is a colour or a function of the pixel centre giving one (gradients)."""
        paint = rgb if callable(rgb) else (lambda x, y: rgb)
        for y in range(self.h):
            for x in range(self.w):
                d = dist(x + 0.5, y + 0.5)
                cover = min(1.0, max(0.0, 0.5 - d))
                if cover > 0:
                    self.blend(x, y, paint(x + 0.5, y + 0.5), cover * alpha)

    def mask(self, inside, rgb, alpha=1.0, samples=4):
        """Fills the points where inside(x, y) holds, anti-aliased by supersampling;
        for shapes that have no simple distance function (pie sectors)."""
        paint = rgb if callable(rgb) else (lambda x, y: rgb)
        step = 1.0 / samples
        for y in range(self.h):
            for x in range(self.w):
                hits = sum(1 for i in range(samples) for j in range(samples)
                           if inside(x + (i + 0.5) * step, y + (j + 0.5) * step))
                if hits:
                    self.blend(x, y, paint(x + 0.5, y + 0.5), alpha * hits / (samples * samples))

    def fill(self, sd, rgb, alpha=1.0):
        self.shape(sd, rgb, alpha)

    def stroke(self, sd, width, rgb, alpha=1.0):
        self.shape(lambda x, y: abs(sd(x, y)) - width / 2, rgb, alpha)

    def filled(self, sd, rgb, outline, width=1.0):
        self.fill(sd, rgb)
        self.stroke(sd, width, outline)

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


def about_icon(size, name):
    """A route of hops climbing across a blue tile: the application's mark,
    drawn on a 64-pixel grid scaled to the size."""
    k = size / 64
    c = Canvas(size, size)
    c.rounded_rect(4 * k, 4 * k, 60 * k, 60 * k, 12 * k, (52, 120, 206), (18, 52, 110))
    hops = [(14 * k, 48 * k), (24 * k, 38 * k), (32 * k, 42 * k), (42 * k, 26 * k), (50 * k, 16 * k)]
    for (x1, y1), (x2, y2) in zip(hops, hops[1:]):
        c.line(x1, y1, x2, y2, 3.0 * k, (255, 255, 255))
    for i, (x, y) in enumerate(hops):
        last = i == len(hops) - 1
        c.disc(x, y, (5.0 if last else 4.0) * k, (255, 255, 255))
        c.disc(x, y, (3.0 if last else 2.2) * k, (240, 70, 50) if last else (80, 200, 90))
    c.save(os.path.join(OUT, name))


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



# Signed distance functions: negative inside, positive outside, in pixels.

def sd_box(x1, y1, x2, y2, radius=0.0):
    cx, cy, hx, hy = (x1 + x2) / 2, (y1 + y2) / 2, (x2 - x1) / 2, (y2 - y1) / 2

    def sd(x, y):
        qx = abs(x - cx) - hx + radius
        qy = abs(y - cy) - hy + radius
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - radius

    return sd


def sd_disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def sd_ellipse(cx, cy, a, b):
    """Approximate, good enough for thin strokes and fills of small ellipses."""
    return lambda x, y: (math.hypot((x - cx) / a, (y - cy) / b) - 1) * min(a, b)


def sd_segment(x1, y1, x2, y2, width):
    def sd(x, y):
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (x1 + t * dx), y - (y1 + t * dy)) - width / 2

    return sd


def sd_polyline(points, width):
    parts = [sd_segment(a[0], a[1], b[0], b[1], width) for a, b in zip(points, points[1:])]
    return lambda x, y: min(p(x, y) for p in parts)


def sd_polygon(points):
    def sd(x, y):
        d = float("inf")
        inside = False
        n = len(points)
        for i in range(n):
            (ax, ay), (bx, by) = points[i], points[i - 1]
            ex, ey = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey)))
            d = min(d, math.hypot(x - ax - t * ex, y - ay - t * ey))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / (ey or 1e-9):
                inside = not inside
        return -d if inside else d

    return sd


def sd_arc(cx, cy, r, start, end, width):
    """Arc of a circle from angle start to end (degrees, counter-clockwise, y up)."""
    def point(a):
        return cx + r * math.cos(math.radians(a)), cy - r * math.sin(math.radians(a))

    p1, p2 = point(start), point(end)

    def sd(x, y):
        a = math.degrees(math.atan2(cy - y, x - cx))
        if (a - start) % 360 <= (end - start) % 360:
            d = abs(math.hypot(x - cx, y - cy) - r)
        else:
            d = min(math.hypot(x - p1[0], y - p1[1]), math.hypot(x - p2[0], y - p2[1]))
        return d - width / 2

    return sd


def union(*parts):
    return lambda x, y: min(p(x, y) for p in parts)


def subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def vertical(top_rgb, bottom_rgb, y1, y2):
    def paint(x, y):
        t = max(0.0, min(1.0, (y - y1) / max(1e-9, y2 - y1)))
        return tuple(top_rgb[i] + (bottom_rgb[i] - top_rgb[i]) * t for i in range(3))

    return paint


def lighter(rgb, f):
    return tuple(c + (255 - c) * f for c in rgb)


def darker(rgb, f):
    return tuple(c * (1 - f) for c in rgb)


INK = (55, 60, 72)
PAPER = (252, 252, 250)
BLUE = (45, 115, 205)
GREEN = (52, 160, 72)
RED = (214, 58, 48)
ORANGE = (236, 146, 36)
GREY = (150, 154, 162)


def arrow_head(c, x, y, dx, dy, size, rgb):
    """A filled triangle whose tip is (x, y), pointing along (dx, dy)."""
    n = math.hypot(dx, dy)
    dx, dy = dx / n, dy / n
    bx, by = x - dx * size, y - dy * size
    c.fill(sd_polygon([(x, y), (bx - dy * size * 0.8, by + dx * size * 0.8),
                       (bx + dy * size * 0.8, by - dx * size * 0.8)]), rgb)


def page(c, x1, y1, x2, y2, fold=6, lines=0, line_rgb=(175, 180, 190)):
    """A sheet of paper with a folded top-right corner and optional text lines."""
    outline = [(x1, y1), (x2 - fold, y1), (x2, y1 + fold), (x2, y2), (x1, y2)]
    c.filled(sd_polygon(outline), vertical(PAPER, (228, 232, 238), y1, y2), INK)
    c.filled(sd_polygon([(x2 - fold, y1), (x2 - fold, y1 + fold), (x2, y1 + fold)]), (214, 218, 226), INK)
    for i in range(lines):
        y = y1 + fold + 3 + i * 3.5
        if y < y2 - 2:
            c.line(x1 + 3.5, y, x2 - 3.5 - (4 if i % 3 == 2 else 0), y, 1.4, line_rgb)


def globe(c, cx, cy, r, stroke):
    c.fill(sd_disc(cx, cy, r), vertical(lighter(BLUE, 0.45), darker(BLUE, 0.2), cy - r, cy + r))
    clip = sd_disc(cx, cy, r - stroke / 2)
    grid = (235, 245, 255)
    for f in (0.45, 0.0):
        if f:
            c.fill(lambda x, y, f=f: max(abs(sd_ellipse(cx, cy, r * f, r)(x, y)) - stroke * 0.35, clip(x, y)), grid)
    c.fill(lambda x, y: max(abs(x - cx) - stroke * 0.35, clip(x, y)), grid)
    for oy in (-0.45, 0.0, 0.45):
        c.fill(lambda x, y, oy=oy: max(abs(y - cy - oy * r) - stroke * 0.35, clip(x, y)), grid)
    c.stroke(sd_disc(cx, cy, r), stroke * 0.6, darker(BLUE, 0.45))


def toolbar_icons(folder):
    def save(c, name):
        c.save(os.path.join(folder, name))

    c = Canvas(32, 32)
    page(c, 6, 3, 24, 29, lines=5)
    c.disc(23, 23, 7.5, darker(GREEN, 0.35))
    c.disc(23, 23, 6.5, vertical(lighter(GREEN, 0.3), GREEN, 16, 30))
    c.line(19.5, 23, 26.5, 23, 2.4, PAPER)
    c.line(23, 19.5, 23, 26.5, 2.4, PAPER)
    save(c, "new.png")

    c = Canvas(32, 32)
    page(c, 5, 3, 27, 29, lines=0)
    for x in (9.5, 22.5):
        c.line(x, 3.5, x, 28.5, 1.0, BLUE)
    for y in (9.5, 24.5):
        c.line(5.5, y, 26.5, y, 1.0, BLUE)
    for i in range(4):
        c.line(11.5, 12.5 + i * 3.2, 20.5 - (3 if i == 3 else 0), 12.5 + i * 3.2, 1.4, (170, 176, 188))
    save(c, "pagesetup.png")

    c = Canvas(32, 32)
    c.filled(sd_box(9, 3, 23, 14), PAPER, INK)
    c.filled(sd_box(3, 12, 29, 24, 3), vertical((205, 209, 216), (126, 131, 142), 12, 24), INK)
    c.filled(sd_box(8, 19, 24, 29), PAPER, INK)
    for i in range(2):
        c.line(11, 23 + i * 3, 21, 23 + i * 3, 1.3, (165, 170, 182))
    c.disc(25, 16, 1.6, GREEN)
    save(c, "print.png")

    c = Canvas(32, 32)
    page(c, 3, 3, 20, 29, lines=6)
    c.line(12, 18, 24, 18, 4.0, darker(GREEN, 0.35))
    c.line(12, 18, 24, 18, 2.6, GREEN)
    arrow_head(c, 30.5, 18, 1, 0, 7.5, GREEN)
    save(c, "export.png")

    c = Canvas(32, 32)
    globe(c, 14, 17, 12, 2.0)
    pin = union(sd_disc(24, 9, 5.2), sd_polygon([(19.7, 11.6), (28.3, 11.6), (24, 19.5)]))
    c.filled(pin, vertical(lighter(RED, 0.25), darker(RED, 0.1), 4, 19), darker(RED, 0.5))
    c.disc(24, 9, 2.0, PAPER)
    save(c, "exportKML.png")

    c = Canvas(32, 32)
    c.filled(sd_box(2.5, 7.5, 29.5, 25.5, 2), vertical(PAPER, (222, 228, 236), 7, 26), INK)
    c.shape(sd_polyline([(3.5, 8.5), (16, 18), (28.5, 8.5)], 1.4), INK)
    c.shape(sd_polyline([(3.5, 24.5), (12.5, 15.5)], 1.2), (150, 156, 168))
    c.shape(sd_polyline([(28.5, 24.5), (19.5, 15.5)], 1.2), (150, 156, 168))
    save(c, "emailexport.png")

    c = Canvas(32, 32)
    c.disc(16, 16, 13.5, darker(RED, 0.45))
    c.disc(16, 16, 12.5, vertical(lighter(RED, 0.35), darker(RED, 0.1), 3, 29))
    c.line(11, 11, 21, 21, 3.2, PAPER)
    c.line(21, 11, 11, 21, 3.2, PAPER)
    save(c, "close.png")

    c = Canvas(32, 32)
    teeth = [sd_rotated_box(16, 16, 2.6, 13.5, i * 45) for i in range(4)]
    gear = subtract(union(sd_disc(16, 16, 10.5), *teeth), sd_disc(16, 16, 4.5))
    c.filled(gear, vertical((196, 200, 208), (112, 118, 130), 2, 30), INK, 1.2)
    save(c, "preferences.png")

    c = Canvas(32, 32)
    c.disc(16, 16, 13.5, darker(BLUE, 0.45))
    c.disc(16, 16, 12.5, vertical(lighter(BLUE, 0.35), BLUE, 3, 29))
    c.disc(16, 9.5, 2.3, PAPER)
    c.line(16, 14.5, 16, 23.5, 4.0, PAPER)
    save(c, "info.png")

    c = Canvas(32, 32)
    c.disc(16, 16, 13.5, darker(GREEN, 0.45))
    c.disc(16, 16, 12.5, vertical(lighter(GREEN, 0.35), GREEN, 3, 29))
    c.shape(sd_arc(16, 12.5, 4.6, -60, 165, 3.4), PAPER)
    end = (16 + 4.6 * math.cos(math.radians(-60)), 12.5 + 4.6 * math.sin(math.radians(60)))
    c.line(end[0], end[1], 16, 19, 3.4, PAPER)
    c.disc(16, 24, 2.1, PAPER)
    save(c, "help.png")

    c = Canvas(32, 32)
    for start, end in ((110, 250), (290, 70)):
        c.shape(sd_arc(16, 16, 10, start, end, 5.2), darker(GREEN, 0.4))
        c.shape(sd_arc(16, 16, 10, start, end, 3.6), GREEN)
        a = math.radians(end)
        x, y = 16 + 10 * math.cos(a), 16 - 10 * math.sin(a)
        tx, ty = -math.sin(a), -math.cos(a)
        arrow_head(c, x + tx * 5, y + ty * 5, tx, ty, 6.5, GREEN)
    save(c, "updates.png")


def sd_rotated_box(cx, cy, hw, hh, degrees):
    """A centred box of half width hw and half height hh, turned by the angle."""
    a = math.radians(degrees)
    box = sd_box(-hw, -hh, hw, hh, 1.0)

    def sd(x, y):
        dx, dy = x - cx, y - cy
        return box(dx * math.cos(a) + dy * math.sin(a), -dx * math.sin(a) + dy * math.cos(a))

    return sd


def status_light(path, rgb):
    c = Canvas(16, 16)
    c.disc(8, 8, 7.0, darker(rgb, 0.55))
    c.disc(8, 8, 6.0, vertical(lighter(rgb, 0.25), darker(rgb, 0.15), 2, 14))
    c.fill(sd_ellipse(7.2, 5.2, 3.6, 2.2), (255, 255, 255), 0.65)
    c.save(path)


def tab_icons(folder):
    def save(c, name):
        c.save(os.path.join(folder, name))

    c = Canvas(16, 16)
    c.filled(sd_box(1.5, 2.5, 14.5, 13.5, 1), PAPER, INK)
    c.fill(sd_box(2, 3, 14, 5.5), BLUE)
    for y in (8, 10.5):
        c.line(2, y, 14, y, 1.0, (170, 176, 190))
    c.line(6, 5.5, 6, 13, 1.0, (170, 176, 190))
    save(c, "report.png")

    c = Canvas(16, 16)
    c.filled(sd_box(2.5, 2, 13.5, 15, 1.5), (190, 140, 80), darker((190, 140, 80), 0.45))
    c.filled(sd_box(4, 3.5, 12, 13.5), PAPER, (150, 150, 150), 0.8)
    c.fill(sd_box(5.5, 1, 10.5, 4, 1), (130, 134, 146))
    for i in range(3):
        c.disc(5.5, 6.5 + i * 2.6, 0.8, BLUE)
        c.line(7, 6.5 + i * 2.6, 11, 6.5 + i * 2.6, 1.0, (140, 146, 160))
    save(c, "synopsis.png")

    c = Canvas(16, 16)
    c.shape(sd_polyline([(2, 1.5), (2, 14), (15, 14)], 1.2), INK)
    c.shape(sd_polyline([(3, 11), (6, 7), (9, 9.5), (14, 3)], 1.6), RED)
    for x, y in ((6, 7), (9, 9.5)):
        c.disc(x, y, 1.4, BLUE)
    save(c, "chart.png")

    c = Canvas(16, 16)
    globe(c, 8, 8, 6.8, 1.3)
    save(c, "geolocation.png")

    c = Canvas(16, 16)
    c.filled(sd_box(1.5, 2.5, 14.5, 13.5, 1.5), (40, 44, 54), INK)
    c.fill(sd_box(2, 3, 14, 5), (110, 116, 130))
    for i, w in enumerate((9, 6, 8)):
        c.line(4, 7.3 + i * 2.2, 4 + w, 7.3 + i * 2.2, 1.1, (120, 220, 120))
    save(c, "log.png")

    c = Canvas(16, 16)
    cx, cy, r = 8, 8, 6.5
    sectors = ((0, 140, BLUE), (140, 250, ORANGE), (250, 360, GREEN))
    for a1, a2, rgb in sectors:
        c.mask(lambda x, y, a1=a1, a2=a2: math.hypot(x - cx, y - cy) <= r
               and a1 <= math.degrees(math.atan2(cy - y, x - cx)) % 360 < a2, rgb)
    c.stroke(sd_disc(cx, cy, r), 1.0, INK)
    save(c, "statistics.png")


def chart_buttons(folder):
    def save(c, name):
        c.save(os.path.join(folder, name))

    c = Canvas(22, 22)
    tag = sd_polygon([(2, 11), (8, 4), (20, 4), (20, 18), (8, 18)])
    c.filled(tag, vertical((255, 226, 120), (236, 182, 40), 4, 18), darker((236, 182, 40), 0.5), 1.1)
    c.disc(8, 11, 1.7, PAPER)
    c.line(11.5, 9, 17, 9, 1.3, darker((236, 182, 40), 0.55))
    c.line(11.5, 13, 15.5, 13, 1.3, darker((236, 182, 40), 0.55))
    save(c, "labels.png")

    c = Canvas(22, 22)
    c.shape(sd_polyline([(2, 1.5), (2, 20), (21, 20)], 1.2), INK)
    c.shape(sd_polyline([(3, 17), (7, 17), (7, 12), (11, 12), (11, 14), (15, 14), (15, 6), (20, 6)], 1.8), BLUE)
    save(c, "stairs.png")

    c = Canvas(22, 22)
    c.shape(sd_polyline([(2, 1.5), (2, 20), (21, 20)], 1.2), INK)
    for i, h in enumerate((7, 12, 9, 16)):
        x = 4 + i * 4.3
        c.filled(sd_box(x, 19.5 - h, x + 3, 19.5), vertical(lighter(BLUE, 0.3), BLUE, 19.5 - h, 19.5), darker(BLUE, 0.4), 0.8)
    save(c, "bars.png")

    c = Canvas(22, 22)
    c.shape(sd_polyline([(2, 1.5), (2, 20), (21, 20)], 1.2), INK)
    for x, lo, top, bottom, hi, rgb in ((6, 16, 13, 10, 7, GREEN), (11.5, 14, 12, 6.5, 3, RED), (17, 18, 15.5, 9, 5, GREEN)):
        c.line(x, hi, x, lo, 1.0, INK)
        c.filled(sd_box(x - 2, bottom, x + 2, top), rgb, darker(rgb, 0.45), 0.9)
    save(c, "candles.png")

    c = Canvas(22, 22)
    c.line(1, 11, 21, 11, 1.2, INK)
    for i, h in enumerate((5, 8, 6, 9)):
        x = 3 + i * 4.3
        c.filled(sd_box(x, 10.5 - h, x + 3, 10.5), BLUE, darker(BLUE, 0.4), 0.8)
        c.filled(sd_box(x, 11.5, x + 3, 11.5 + h), lighter(BLUE, 0.55), lighter(BLUE, 0.2), 0.8)
    save(c, "mirroron.png")


def zoom_button(path, plus):
    c = Canvas(24, 24)
    c.line(15, 15, 21.5, 21.5, 4.2, INK)
    c.fill(sd_disc(10, 10, 7.5), vertical((236, 246, 255), (178, 210, 240), 2.5, 17.5), 0.9)
    c.stroke(sd_disc(10, 10, 7.5), 2.2, INK)
    c.line(6.5, 10, 13.5, 10, 2.2, INK)
    if plus:
        c.line(10, 6.5, 10, 13.5, 2.2, INK)
    c.save(path)


SYNOPSIS_HEADERS = {
    "eml": (246, 196, 128),
    "dns": (150, 196, 242),
    "rou": (160, 214, 150),
    "reg": (200, 178, 234),
    "int": (238, 162, 160),
}
PANEL_EDGE = (170, 174, 182)
PANEL_BODY = (255, 255, 255)
SIDE, HEADER = 10, 28


def synopsis_frames(folder):
    """Panel frame of a synopsis section: a coloured header with rounded top
    corners, then white body edges ending in rounded bottom corners. The
    corner images set the header row's height, so the header tile, repeated
    across, lines up with them; the side and bottom tiles carry one edge
    line each and repeat along the body."""

    def save(c, name):
        c.save(os.path.join(folder, name))

    r = 7
    for stem, rgb in SYNOPSIS_HEADERS.items():
        fill = vertical(lighter(rgb, 0.45), rgb, 0, HEADER * 0.6)
        edge = darker(rgb, 0.35)
        for name, x1, x2 in ((stem + "_lt.png", 0, SIDE + r + 2), (stem + "_rt.png", -r - 2, SIDE)):
            c = Canvas(SIDE, HEADER)
            outer = sd_box(x1 + 0.5, 0.5, x2 - 0.5, HEADER + r + 2, r)
            c.fill(outer, fill)
            c.stroke(outer, 1.0, edge)
            save(c, name)
        c = Canvas(SIDE, HEADER)
        c.fill(sd_box(-1, 0, SIDE + 1, HEADER + 1), fill)
        c.line(-1, 0.5, SIDE + 1, 0.5, 1.0, edge)
        save(c, stem + "_t.png")

    for name, x in (("left.png", 0.5), ("right.png", SIDE - 0.5)):
        c = Canvas(SIDE, SIDE)
        c.fill(sd_box(0, 0, SIDE, SIDE), PANEL_BODY)
        c.line(x, -1, x, SIDE + 1, 1.0, PANEL_EDGE)
        save(c, name)
    c = Canvas(SIDE, SIDE)
    c.fill(sd_box(0, 0, SIDE, SIDE), PANEL_BODY)
    c.line(-1, SIDE - 0.5, SIDE + 1, SIDE - 0.5, 1.0, PANEL_EDGE)
    save(c, "bottom.png")
    for name, x1, x2 in (("lb.png", 0.5, SIDE + r + 2), ("rb.png", -r - 2, SIDE - 0.5)):
        c = Canvas(SIDE, SIDE)
        outer = sd_box(x1, -r - 2, x2, SIDE - 0.5, r)
        c.fill(outer, PANEL_BODY)
        c.stroke(outer, 1.0, PANEL_EDGE)
        save(c, name)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    about_icon(64, "largervticon.png")
    about_icon(128, "ruvanta.png")
    about_icon(48, "ruvanta-48.png")
    for n in range(13):
        indicator(n)
    latency_fill()
    groups = {name: os.path.join(OUT, name) for name in ("toolbar", "leds", "tabs", "chart", "mapzoom", "synopsis")}
    for folder in groups.values():
        os.makedirs(folder, exist_ok=True)
    toolbar_icons(groups["toolbar"])
    status_light(os.path.join(groups["leds"], "greenled.png"), (60, 200, 70))
    status_light(os.path.join(groups["leds"], "redled.png"), (222, 46, 38))
    tab_icons(groups["tabs"])
    chart_buttons(groups["chart"])
    zoom_button(os.path.join(groups["mapzoom"], "zoomin.png"), True)
    zoom_button(os.path.join(groups["mapzoom"], "zoomout.png"), False)
    synopsis_frames(groups["synopsis"])

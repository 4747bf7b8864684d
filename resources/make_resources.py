#!/usr/bin/env python3
"""Draws Kartolino's pictures and synthesises its click sound (Python 3 standard library only).

    make_resources.py            writes images/*.png and sounds/click.wav beside this script
    make_resources.py --out DIR  writes them below DIR instead
    make_resources.py --check    exits 1 when the committed files differ from what this script draws

The pictures are vector drawings rasterised through signed distance functions: every shape says how
far a point lies outside it (negative inside), which gives clean anti-aliased edges at any size. The
same drawing makes the 16 to 256 pixel program icons.
"""

import argparse
import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------------------------
# Shapes: functions (x, y) -> signed distance in drawing units.


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def round_rect(x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def sd(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r

    return sd


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def stroke(points, width):
    """A polyline with round caps and joins."""
    half = width / 2
    segs = list(zip(points, points[1:]))

    def sd(x, y):
        return min(segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in segs) - half

    return sd


def polygon(points):
    edges = list(zip(points, points[1:] + points[:1]))

    def sd(x, y):
        dist = min(segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in edges)
        inside = False
        for (ax, ay), (bx, by) in edges:
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                inside = not inside
        return -dist if inside else dist

    return sd


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def subtract(shape, cut):
    return lambda x, y: max(shape(x, y), -cut(x, y))


def intersect(a, b):
    return lambda x, y: max(a(x, y), b(x, y))


def inset(shape, amount):
    return lambda x, y: shape(x, y) + amount


def rotated(shape, degrees, cx, cy):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))

    def sd(x, y):
        dx, dy = x - cx, y - cy
        return shape(cx + c * dx + s * dy, cy - s * dx + c * dy)

    return sd


# ---------------------------------------------------------------------------------------------
# Paints: an RGBA tuple (0..255, alpha 0..1) or a function (x, y) -> tuple in drawing units.


def rgb(hex_colour, alpha=1.0):
    v = int(hex_colour.lstrip("#"), 16)
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255, alpha)


def vertical_gradient(y0, top, y1, bottom):
    def paint(x, y):
        t = max(0.0, min(1.0, (y - y0) / (y1 - y0)))
        return tuple(a + (b - a) * t for a, b in zip(top, bottom))

    return paint


class Canvas:
    """A premultiplied RGBA float raster; drawing units are scaled by `scale` to pixels."""

    def __init__(self, width, height, scale=1.0, origin=(0.0, 0.0)):
        self.width, self.height, self.scale = width, height, scale
        self.ox, self.oy = origin
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def fill(self, shape, paint, softness=1.0, opacity=1.0, bounds=None):
        """Composites shape over the canvas. softness > 1 blurs the edge (for shadows)."""
        x0, y0, x1, y1 = bounds if bounds else (0, 0, self.width, self.height)
        x0 = max(0, int(x0 * self.scale + self.ox) - 2)
        y0 = max(0, int(y0 * self.scale + self.oy) - 2)
        x1 = min(self.width, int(math.ceil(x1 * self.scale + self.ox)) + 2)
        y1 = min(self.height, int(math.ceil(y1 * self.scale + self.oy)) + 2)
        constant = paint if isinstance(paint, tuple) else None
        for py in range(y0, y1):
            uy = (py + 0.5 - self.oy) / self.scale
            for px in range(x0, x1):
                ux = (px + 0.5 - self.ox) / self.scale
                d = shape(ux, uy) * self.scale / softness
                if d >= 0.5:
                    continue
                coverage = 1.0 if d <= -0.5 else 0.5 - d
                r, g, b, a = constant if constant else paint(ux, uy)
                a *= coverage * opacity
                dst = self.pixels[py * self.width + px]
                keep = 1.0 - a
                dst[0] = r * a + dst[0] * keep
                dst[1] = g * a + dst[1] * keep
                dst[2] = b * a + dst[2] * keep
                dst[3] = a + dst[3] * keep

    def rgba_rows(self):
        rows = []
        for py in range(self.height):
            row = bytearray()
            for px in range(self.width):
                r, g, b, a = self.pixels[py * self.width + px]
                if a <= 0.0:
                    row += b"\0\0\0\0"
                    continue
                row += bytes(
                    [
                        min(255, int(r / a + 0.5)),
                        min(255, int(g / a + 0.5)),
                        min(255, int(b / a + 0.5)),
                        min(255, int(a * 255 + 0.5)),
                    ]
                )
            rows.append(bytes(row))
        return rows


def greyed(rows):
    """The disabled look of a picture: light, flat grey that keeps the drawing's shape."""
    out = []
    for row in rows:
        grey = bytearray(row)
        for i in range(0, len(row), 4):
            lum = 0.299 * row[i] + 0.587 * row[i + 1] + 0.114 * row[i + 2]
            v = int(120 + lum * 0.45 + 0.5)
            grey[i : i + 3] = bytes([v, v, v])
            grey[i + 3] = int(row[i + 3] * 0.8 + 0.5)
        out.append(bytes(grey))
    return out


# ---------------------------------------------------------------------------------------------
# PNG and WAVE writers.


def png_bytes(rows):
    width, height = len(rows[0]) // 4, len(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def png_pixels(data):
    """The raw scanlines of a PNG written by png_bytes (filter 0), for comparing."""
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind = data[pos + 4 : pos + 8]
        body = data[pos + 8 : pos + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    return header, zlib.decompress(idat)


def wave_bytes(samples, rate):
    """8-bit unsigned mono PCM in a RIFF container; an odd data chunk gets its pad byte."""
    data = bytes(samples)
    pad = b"\0" if len(data) % 2 else b""
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate, 1, 8)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data + pad
    return b"RIFF" + struct.pack("<I", len(body)) + body


# ---------------------------------------------------------------------------------------------
# The drawings.

BLUE = rgb("#2f6fb5")
BLUE_DARK = rgb("#1f4f86")
RED = rgb("#d64541")
OUTLINE = rgb("#4a5a6e")


def outlined(canvas, shape, fill, line, width, bounds=None):
    canvas.fill(shape, line, bounds=bounds)
    canvas.fill(inset(shape, width), fill, bounds=bounds)


def card(canvas, x0, y0, x1, y1, tab_x, paper, detail, bounds):
    """An index card with a tab on its top edge, a red header rule and blue ruling."""
    tab = round_rect(tab_x, y0 - 3.2, tab_x + 8, y0 + 2, 1.4)
    body = union(round_rect(x0, y0, x1, y1, 1.6), tab)
    outlined(canvas, body, paper, OUTLINE, 0.7, bounds)
    canvas.fill(round_rect(x0 + 1.5, y0 + 3.6, x1 - 1.5, y0 + 4.4, 0.4), RED, bounds=bounds)
    if detail:
        for i in range(1, 4):
            y = y0 + 4 + i * 3.2
            if y + 1 < y1:
                canvas.fill(round_rect(x0 + 2, y - 0.3, x1 - 2, y + 0.3, 0.3), rgb("#9db8da"), bounds=bounds)


def card_box(canvas, detail):
    """The program's emblem on a 32-unit grid: a card-file box with cards standing in it."""
    b = (0, 0, 32, 32)
    canvas.fill(round_rect(3.5, 27.5, 30.5, 31.2, 1.8), rgb("#000000", 0.35), softness=2.5, bounds=b)
    card(canvas, 6.5, 5.5, 27.5, 22, 17.5, rgb("#e7f1d8"), detail, b)
    card(canvas, 4.5, 9.5, 25.5, 22, 6.5, rgb("#fff6d5"), detail, b)
    card(canvas, 5.5, 13.5, 28, 22, 15, rgb("#ffffff"), detail, b)
    # Front panel of the box with the finger notch at the top.
    front = subtract(round_rect(2.5, 16.5, 29.5, 29.5, 2.2), circle(16, 16.2, 3.4))
    paint = vertical_gradient(16.5, BLUE, 29.5, BLUE_DARK)
    canvas.fill(front, rgb("#173c66"), bounds=b)
    canvas.fill(inset(front, 0.7), paint, bounds=b)
    canvas.fill(
        intersect(inset(front, 0.7), round_rect(2, 16, 30, 18.6, 0.5)), rgb("#ffffff", 0.18), bounds=b
    )
    if detail:
        # The label plate with a "K".
        canvas.fill(round_rect(11.5, 21.2, 20.5, 27.6, 0.9), rgb("#173c66"), bounds=b)
        canvas.fill(round_rect(11.9, 21.6, 20.1, 27.2, 0.6), rgb("#f4f7fb"), bounds=b)
        k = union(stroke([(14.6, 22.6), (14.6, 26.2)], 1.1), stroke([(17.6, 22.6), (15.0, 24.5), (17.6, 26.2)], 1.1))
        canvas.fill(k, BLUE_DARK, bounds=b)


def program_icon(size):
    canvas = Canvas(size, size, size / 32)
    card_box(canvas, detail=size >= 48)
    return canvas.rgba_rows()


def logo():
    # 90 x 100; the main window shows only its top-left 89 x 97, so the emblem sits inside that.
    canvas = Canvas(90, 100, 86 / 32, origin=(1.5, 8.0))
    card_box(canvas, detail=True)
    return canvas.rgba_rows()


def letter():
    canvas = Canvas(20, 20, 1.0)
    envelope = round_rect(1.5, 4.5, 18.5, 15.5, 1.2)
    canvas.fill(round_rect(2.5, 6, 19.5, 17, 1.2), rgb("#000000", 0.25), softness=1.6)
    outlined(canvas, envelope, vertical_gradient(4.5, rgb("#ffffff"), 15.5, rgb("#e9eef6")), BLUE_DARK, 1.0)
    canvas.fill(intersect(stroke([(2.2, 14.8), (8.2, 9.6)], 0.9), envelope), rgb("#8fa9c9"))
    canvas.fill(intersect(stroke([(17.8, 14.8), (11.8, 9.6)], 0.9), envelope), rgb("#8fa9c9"))
    flap = polygon([(2, 5.2), (18, 5.2), (10, 11.6)])
    canvas.fill(intersect(flap, envelope), rgb("#dbe6f4"))
    canvas.fill(intersect(stroke([(2.2, 5.3), (10, 11.4), (17.8, 5.3)], 1.1), envelope), BLUE)
    return canvas.rgba_rows()


def computer(canvas, x, y):
    """A small monitor on a stand, its screen's top-left corner at (x, y), 8.5 x 6.5 units."""
    canvas.fill(round_rect(x, y, x + 8.5, y + 6.5, 0.9), rgb("#3d4654"))
    canvas.fill(round_rect(x + 1, y + 1, x + 7.5, y + 5.5, 0.3), vertical_gradient(y, rgb("#8cc4f5"), y + 6, BLUE))
    canvas.fill(polygon([(x + 1.2, y + 1.2), (x + 4.6, y + 1.2), (x + 1.2, y + 3.6)]), rgb("#ffffff", 0.35))
    canvas.fill(round_rect(x + 3.6, y + 6.4, x + 4.9, y + 7.7, 0.2), rgb("#5b6575"))
    canvas.fill(round_rect(x + 1.9, y + 7.5, x + 6.6, y + 8.5, 0.5), rgb("#3d4654"))


def computers():
    canvas = Canvas(20, 20, 1.0)
    cable = stroke([(4.7, 10.8), (4.7, 16.2), (12.0, 16.2)], 1.3)
    canvas.fill(cable, rgb("#1e7b45"))
    canvas.fill(inset(cable, 0.3), rgb("#35b26a"))
    computer(canvas, 0.5, 1.5)
    computer(canvas, 11.0, 9.0)
    return canvas.rgba_rows()


def check():
    canvas = Canvas(18, 18, 1.0)
    mark = stroke([(3.2, 9.6), (7.2, 13.6), (14.8, 4.2)], 3.4)
    canvas.fill(mark, rgb("#1d6b30"))
    canvas.fill(inset(mark, 0.7), vertical_gradient(4, rgb("#5cd071"), 14, rgb("#2c9a45")))
    return canvas.rgba_rows()


def cancel():
    canvas = Canvas(18, 18, 1.0)
    cross = union(stroke([(4.2, 4.2), (13.8, 13.8)], 3.2), stroke([(13.8, 4.2), (4.2, 13.8)], 3.2))
    canvas.fill(cross, rgb("#8e1b1f"))
    canvas.fill(inset(cross, 0.7), vertical_gradient(4, rgb("#f06a6e"), 14, rgb("#c9252c")))
    return canvas.rgba_rows()


def printer():
    canvas = Canvas(32, 32, 1.0)
    canvas.fill(round_rect(3, 27, 29, 30.5, 1.5), rgb("#000000", 0.3), softness=2.0)
    # Paper waiting at the back.
    outlined(canvas, round_rect(8.5, 2.5, 23.5, 14, 0.6), rgb("#ffffff"), OUTLINE, 0.9)
    for y in (5.8, 8.3):
        canvas.fill(round_rect(11, y - 0.4, 21, y + 0.4, 0.3), rgb("#9db8da"))
    # The body.
    body = round_rect(2.5, 11.5, 29.5, 24.5, 2.4)
    outlined(canvas, body, vertical_gradient(11.5, rgb("#f2f4f7"), 24.5, rgb("#a7b0bd")), rgb("#3d4654"), 0.9)
    canvas.fill(round_rect(6, 19.2, 26, 21.2, 0.8), rgb("#3d4654"))
    canvas.fill(circle(25.3, 15.2, 1.2), rgb("#1e7b45"))
    canvas.fill(circle(25.3, 15.2, 0.8), rgb("#4be07e"))
    # The printed sheet coming out at the front.
    outlined(canvas, round_rect(8.5, 20.2, 23.5, 29.5, 0.6), rgb("#ffffff"), OUTLINE, 0.9)
    canvas.fill(round_rect(11, 23.1, 21, 23.9, 0.3), RED)
    canvas.fill(round_rect(11, 25.6, 18, 26.4, 0.3), rgb("#9db8da"))
    return canvas.rgba_rows()


def click_samples():
    """A short, soft tick: a decaying pair of tones with a little noise in the attack."""
    rate, count = 22050, 247
    seed = 12345
    samples = []
    for n in range(count):
        t = n / rate
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        noise = (seed / 0x7FFFFFFF) * 2 - 1
        attack = min(1.0, n / 4)
        decay = math.exp(-t / 0.0022)
        release = 0.5 - 0.5 * math.cos(math.pi * min(1.0, (count - 1 - n) / 40))
        tone = 0.65 * math.sin(2 * math.pi * 1650 * t) + 0.35 * math.sin(2 * math.pi * 3900 * t + 0.6)
        grit = noise * math.exp(-t / 0.0006) * 0.35
        value = 0.85 * attack * decay * release * (tone + grit)
        samples.append(max(0, min(255, int(round(128 + 127 * value)))))
    return samples, rate


def build():
    """All files as {relative path: bytes}."""
    files = {}
    for size in (16, 32, 48, 256):
        files["images/kartolino%d.png" % size] = png_bytes(program_icon(size))
    files["images/logo.png"] = png_bytes(logo())
    for name, draw in (("letter", letter), ("computers", computers)):
        rows = draw()
        files["images/%s.png" % name] = png_bytes(rows)
        files["images/%s_disabled.png" % name] = png_bytes(greyed(rows))
    files["images/check.png"] = png_bytes(check())
    files["images/cancel.png"] = png_bytes(cancel())
    files["images/printer.png"] = png_bytes(printer())
    samples, rate = click_samples()
    files["sounds/click.wav"] = wave_bytes(samples, rate)
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    files = build()
    differing = []
    for rel, data in sorted(files.items()):
        path = os.path.join(args.out, rel)
        if args.check:
            try:
                with open(path, "rb") as f:
                    stored = f.read()
            except OSError:
                differing.append(rel + " (missing)")
                continue
            same = stored == data or (rel.endswith(".png") and png_pixels(stored) == png_pixels(data))
            if not same:
                differing.append(rel)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
    if differing:
        print("not what make_resources.py draws: " + ", ".join(differing), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

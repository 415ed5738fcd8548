#!/usr/bin/python3
"""Reference images of a window of views drawn by the view layer, computed from the drawing rules
independently of the C++ code (plain Python and numpy; no code shared).

The scene (300 x 200 units) is drawn at pixel scales 1 and 2 and written as 8-bit RGB PNGs:
  view-scene-1.png, view-scene-2.png
Views, in drawing order (rectangles in units: x, y, width, height):
  root      colour fill (40, 60, 80) over the window
  fill      colour fill (200, 50, 50) at (10, 10, 80, 60)
  half      colour fill (20, 200, 90) at (60, 40, 100, 70), opacity 0.5
  fade      cross-fade at w = 0.5 from a red fill to a blue fill at (170, 20, 110, 60)
  rgb       gradient, RGB mode, 0x102030 / 0xF0E0D0 / 0x405060 at (10, 100, 90, 80)
  mult      gradient, multiplier mode 0.6 / 1.5 / 0.8, draw opacity 0.7, at (110, 100, 90, 80)
  spot      spotlight, white, brightness 0.8, centre 50 % / 50 % plus (10, -5) units, radius 60
            units, at (150, 90, 140, 100)
  disabled  colour fill, disabled, drawn in the palette's fallback grey (69, 69, 69), at
            (210, 120, 70, 40)
  debug     colour fill (230, 230, 40) with the debug overlay (XOR 255, 255, 255, 64) at
            (120, 150, 60, 30)
The C++ test (Tests/UI/Views/GoldenSceneTest.cpp) paints the same scene tile by tile and compares pixel
for pixel. Usage: view_scene.py OUT_FOLDER
"""
import math
import os
import struct
import sys
import zlib

import numpy as np


def blend_byte(s, d, a):
    """The rounding blend of one byte: d + ((s - d)*a + 16384) >> 15 (arithmetic shift)."""
    return d + (((s - d) * a + 16384) >> 15)


def alpha_of(opacity):
    x = opacity * 32768.0
    return int(math.floor(x + 0.5)) if x >= 0 else -int(math.floor(0.5 - x))


def blend_rect(dst, src, rect, opacity):
    """Mixes dst toward src in rect: nothing below alpha 129, a copy from 32640 on."""
    a = alpha_of(opacity)
    if a < 129:
        return
    x, y, w, h = rect
    if a >= 32640:
        dst[y:y + h, x:x + w] = src[y:y + h, x:x + w]
        return
    d = dst[y:y + h, x:x + w]
    s = src[y:y + h, x:x + w]
    dst[y:y + h, x:x + w] = d + (((s - d) * a + 16384) >> 15)


def fill(px, rect, rgb):
    x, y, w, h = rect
    px[y:y + h, x:x + w] = list(rgb) + [255]


def gradient_rgb(px, rect, top, center, bottom):
    x, y, w, h = rect
    for r in range(y, y + h):
        t = (r - y) / h
        g = 2.0 * t
        row = []
        for k in range(3):
            if t < 0.5:
                v = top[k] * (1.0 - g) + center[k] * g
            else:
                v = center[k] * (2.0 - g) + bottom[k] * (g - 1.0)
            row.append(int(math.floor(v + 0.5)))
        px[r, x:x + w] = row + [255]


def gradient_mult(px, rect, mt, mc, mb, a):
    x, y, w, h = rect
    for r in range(y, y + h):
        t = (r - y) / h
        g = 2.0 * t
        m = mt + g * (mc - mt) if t < 0.5 else mc * (2.0 - g) + mb * (g - 1.0)
        f = (m - 1.0) * a * 65536.0 + 65536.0
        factor = int(f) if f > 0 else 0
        seg = px[r, x:x + w, 0:3]
        px[r, x:x + w, 0:3] = np.minimum(255, (seg * factor) >> 16)


def spotlight(px, rect, scale, light, brightness, cx_pct, cy_pct, off_x, off_y, radius_units):
    x, y, w, h = rect
    strength = 1.0 * 32768.0 * brightness
    table = []
    for i in range(100):
        xx = 0.07 * i
        table.append(strength * (11.768513091756 - xx) /
                     (0.7445819484211781 * i + 11.768513091756 + xx * xx * (xx * xx + 5.82967906616499)))
    table.append(strength * 0.0017196962734455372)
    center_x = cx_pct * 0.01 * w
    center_y = cy_pct * 0.01 * h
    center_x += off_x * scale
    center_y += off_y * scale
    radius = radius_units * scale
    k = (1.5 / radius) * (1.5 / radius) * 14.285714285714285
    cx = x + center_x
    cy = y + center_y
    for r in range(y, y + h):
        dy = r - cy
        for c in range(x, x + w):
            dx = c - cx
            s = (dx * dx + dy * dy) * k
            if not s < 100.0:
                wt = table[100]
            else:
                i = int(s)
                wt = table[100] if i > 99 else table[i] + (table[i + 1] - table[i]) * (s - i)
            W = int(wt)
            for q in range(3):
                b = int(px[r, c, q])
                px[r, c, q] = (b + (((light[q] - b) * W) >> 15)) & 0xFF


def scene(scale):
    W, H = 300 * scale, 200 * scale

    def R(x, y, w, h):
        return (x * scale, y * scale, w * scale, h * scale)

    px = np.zeros((H, W, 4), dtype=np.int64)
    fill(px, (0, 0, W, H), (40, 60, 80))
    fill(px, R(10, 10, 80, 60), (200, 50, 50))
    # Opacity 0.5: drawn into a copy of what lies below, blended back.
    copy = px.copy()
    fill(copy, R(60, 40, 100, 70), (20, 200, 90))
    blend_rect(px, copy, R(60, 40, 100, 70), 0.5)
    # Cross-fade at w = 0.5: the from look blended at 1 - w, then the to look at w.
    r = R(170, 20, 110, 60)
    copy = px.copy()
    fill(copy, r, (255, 0, 0))
    blend_rect(px, copy, r, 0.5)
    copy = px.copy()
    fill(copy, r, (0, 0, 255))
    blend_rect(px, copy, r, 0.5)
    gradient_rgb(px, R(10, 100, 90, 80), (0x10, 0x20, 0x30), (0xF0, 0xE0, 0xD0), (0x40, 0x50, 0x60))
    gradient_mult(px, R(110, 100, 90, 80), 0.6, 1.5, 0.8, 0.7)
    spotlight(px, R(150, 90, 140, 100), scale, (255, 255, 255), 0.8, 50.0, 50.0, 10.0, -5.0, 60.0)
    fill(px, R(210, 120, 70, 40), (69, 69, 69))
    d = R(120, 150, 60, 30)
    fill(px, d, (230, 230, 40))
    x, y, w, h = d
    px[y:y + h, x:x + w] ^= np.array([255, 255, 255, 64], dtype=np.int64)
    return px


def write_png(path, px):
    h, w = px.shape[0], px.shape[1]
    rgb = px[:, :, 0:3].astype(np.uint8)
    raw = b"".join(b"\x00" + rgb[y].tobytes() for y in range(h))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                + chunk(b"IEND", b""))


def main():
    out = sys.argv[1]
    for scale in (1, 2):
        write_png(os.path.join(out, "view-scene-%d.png" % scale), scene(scale))


if __name__ == "__main__":
    main()

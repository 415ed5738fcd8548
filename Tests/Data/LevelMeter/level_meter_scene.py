#!/usr/bin/python3
"""Reference pictures of the output level meter, computed independently of the C++ code from the
meter's rules: the grey lamp image, the zone colours of the cells, the fully lit bar image, the
runs of each bar drawn as clipped pieces of that image at their opacity, and the peak marker
(raster rules from Tests/Data/Raster/golden_sheet.py).

The scene: the product's meter, 44 x 200 units at (10, 10) of a window on the background
(40, 60, 80), lamps of 4 units, range -60 .. +6 dB, yellow from -12 dB, red from 0 dB, vertical,
peaks shown; two channels at the same level (rms and peak), as linear colour ramps:
LevelMeter (90, 90, 90), Peak (200, 210, 220), PeakRed (250, 40, 30), Zone1 (40, 200, 90),
Zone2 (230, 200, 50), Zone3 (235, 60, 45). Normal mode: one block per channel. Density mode:
12 blocks per channel at the times 1.0 + 0.05 k, peak time 1 s. Only the meter's rectangle is
written, for the levels -30, -8 and +2 dB at scales 1 and 2:
    level-meter-<normal|density>-<level>-<scale>.png
Usage: level_meter_scene.py OUT_FOLDER
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Raster"))

import golden_sheet as raster  # noqa: E402

BACKGROUND = (40, 60, 80, 255)
METER = (90, 90, 90)
PEAK = (200, 210, 220)
PEAK_RED = (250, 40, 30)
ZONES = [(40, 200, 90), (230, 200, 50), (235, 60, 45)]
RANGE_MIN, RANGE_MAX = -60.0, 6.0
ZONE_YELLOW, ZONE_RED = -12.0, 0.0
AREA = (10, 10)
WIDTH, HEIGHT = 44, 200
LEVELS = (-30, -8, 2)
DENSITY_BLOCKS = 12
EPS = 2.2204461e-16

nint = raster.round_half_away


def lamp_greys(t, h):
    """Grey of every pixel (row-major, t columns, h rows) of a vertical lamp, edge first."""
    fill = 240 if (t == 1 or h == 1) else 160
    g = [[fill] * t for _ in range(h)]
    edge = h - 1 if h < 3 else 0
    g[edge] = [100] * t
    if h - 1 >= 1:
        m = int(math.ceil((h - 2) * 0.99))
        if m < 1:
            m = 2
        d = 2147483647 // m
        s = 0
        for r in range(h - 1):
            row = 1 + r
            if row >= h:
                break
            for col in range(1, t - 1):
                g[row][col] = max(0, min(255, 255 - (s >> 25)))
            s += d if r < m else -d
    return g


def zone_weight(p, red, yellow):
    """The zone weight of a cell, for red above yellow (the product's zones)."""
    approx = abs(yellow - red) <= (abs(yellow) + abs(red)) * EPS
    if p >= yellow and not approx:
        t, o = 0.5, (1.0 if p >= red else (p - yellow) / (red - yellow))
    else:
        t, o = 0.0, (p / yellow if abs(yellow) > abs(yellow) * EPS else 0.0)
    return o * o / 2 + t


def zone_colour(u, k):
    z1, z2, z3 = (ZONES[0][k] / 255.0, ZONES[1][k] / 255.0, ZONES[2][k] / 255.0)
    return z2 + (z3 - z2) * (2 * u - 1) if u >= 0.5 else z1 + (z2 - z1) * 2 * u


def fraction(level):
    return (level - RANGE_MIN) / (RANGE_MAX - RANGE_MIN)


def to_db(x):
    return 20.0 * math.log10(abs(x) + 1e-15)


def cell_of(level, length, lamp):
    """A level in lamp units: the ruler spans the lamps (pixels 0 .. L - 1), inverted for a bar
    that grows upwards, centred on the lamps."""
    span = (length - 1) - 0.0
    f = 1.0 - fraction(level)
    pos = span * (1.0 - f)
    return pos / lamp - 0.5


def cells_between(a, b):
    lo, hi = min(a, b), max(a, b)
    return int(math.floor(lo)), 1.0 - (lo - math.floor(lo)), int(math.floor(hi)) + 1, hi - math.floor(hi)


def scene(level, density, scale):
    L = nint(HEIGHT * scale)
    C = nint(WIDTH * scale)
    a = nint(4 * scale)
    w = C // 2  # two bars of equal width
    n = -(-L // a)
    ax, ay = nint(AREA[0] * scale), nint(AREA[1] * scale)
    greys = lamp_greys(w, a)
    red = fraction(ZONE_RED)
    yellow = fraction(ZONE_YELLOW)

    # The lit bar: cell i (from the bottom) at rows L - a (i + 1) .. L - a i - 1, its lamp drawn
    # through a linear ramp of the cell's zone colour; black stays transparent.
    bar = [[None] * w for _ in range(L)]
    for i in range(n):
        u = zone_weight(i / (n - 1), red, yellow)
        colour = tuple(nint(zone_colour(u, k) * 255.0) for k in range(3))
        top = L - a * (i + 1)
        for r in range(a):
            y = top + r
            if y < 0 or y >= L:
                continue
            for x in range(w):
                px = raster.linear_ramp_entry(colour, greys[r][x])
                bar[y][x] = px[0:3] if any(px[0:3]) else None

    canvas = raster.Canvas(C, L, BACKGROUND)

    def run(k, i, j, x):
        if j < i:
            return
        top = L - a * (j + 1)
        bottom = top + (j - i + 1) * a
        opacity = min(1.0, max(0.0, 0.9 * x + 0.1))
        alpha = nint(opacity * 32768)
        for y in range(max(0, top), min(L, bottom)):
            for xx in range(w):
                px = bar[y][xx]
                if px is None:
                    continue
                cx = k * w + xx
                if alpha >= 32640:
                    canvas.store_pixel(cx, y, px + (255,))
                else:
                    canvas.blend_pixel(cx, y, px + (255,), alpha)

    def peak(k, p):
        f = fraction(p)
        pos = 0.0 + (L - 1 - 0.0) * (1.0 - f)
        along = ay + nint(nint(pos * 128) / 128) - a // 2
        along = max(along, nint(nint(ay * 128) / 128))
        colour = PEAK_RED if f >= red else PEAK
        for r in range(a):
            y = along - ay + r
            if y < 0 or y >= L:
                continue
            for xx in range(w):
                canvas.store_pixel(k * w + xx, y, raster.linear_ramp_entry(colour, greys[r][xx]))

    value = to_db(10.0 ** (level / 20.0))
    c = cell_of(value, L, a)
    if not density:
        first, wf, last, wl = cells_between(c, cell_of(RANGE_MIN, L, a))
        runs = [(0, first - 1, 0.0), (first, first, wf), (first + 1, last - 1, 1.0), (last, last, wl),
                (last + 1, n - 1, 0.0)]
    else:
        cells = [0.0] * n
        delta, when = 0.0, None
        for b in range(DENSITY_BLOCKS):
            t = 1.0 + 0.05 * b
            decay = 2.0 ** (-3.321928094887362 * delta / 1.0)
            cells = [v * decay for v in cells]
            first, wf, last, wl = cells_between(c, c)
            for i in range(first, last + 1):
                if 0 <= i < n:
                    weight = wf if i == first else (wl if i == last else 1.0)
                    cells[i] += delta * 9.0 * weight / math.sqrt(1.0)
            if when is None:
                when = t
            elif abs(t - when) > (abs(t) + abs(when)) * EPS:
                delta, when = t - when, t
        runs = []
        start, current = -1, 0.0
        for i in range(n + 1):
            v = min(1.0, max(0.0, cells[i] if i < n else 0.0))
            if abs(v - current) > (abs(current) + abs(v)) * 0.001:
                runs.append((start, i - 1, current))
                start, current = i, v
        runs.append((start, n, current))
    for k in range(2):
        for (i, j, x) in runs:
            run(k, i, j, x)
        peak(k, value)
    return canvas


def main():
    out = sys.argv[1]
    for density in (False, True):
        for level in LEVELS:
            for scale in (1, 2):
                name = "level-meter-%s-%d-%d.png" % ("density" if density else "normal", level, scale)
                raster.write_png(os.path.join(out, name), scene(level, density, scale))


if __name__ == "__main__":
    main()

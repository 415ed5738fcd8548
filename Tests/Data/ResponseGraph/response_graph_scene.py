#!/usr/bin/python3
"""Reference pictures of the response graph, computed independently of the C++ code.

The curves: every band's magnitude evaluated here with numpy from the stage coefficients the
product's generators emit for the scene's bands (response_graph_stages.txt beside this script; each
stage b0 + b1 z^-1 + ... over 1 + a1 z^-1 + ...), at the graph's grid of one point per pixel column,
logarithmic from 20 Hz to 50 kHz and only below half the processing rate (96 kHz: a 48 kHz host
at 2X), the point nearest to a band's own frequency evaluated exactly there; each stage's power held
to [1e-200, 1e200]. A band's curve is the sum of its stages' dB, the
summed curve the sum of the bands', the dynamic curve of a band at envelope gain g
20 log10(|H| g + 1 - g). Values map to rows on the -12 .. 12 dB axis.

The drawing: under the curves the grid (one-pixel lines in GRID: a vertical line at every 1 .. 9
times a power of ten from 1 Hz to 90 kHz and a horizontal one every 3 dB, rounded to whole pixels
on the axis of w - 1 and h - 1 pixels, the lines on the border left out) and the two sample-rate
marks (one-pixel lines in MARK at half the host and half the processing rate). Then the
raster's graph-fill and stroke rules of Tests/Data/Raster/golden_sheet.py. The
scene is a 400 x 200 unit window on the background (40, 60, 80); every band is shown (half opacity,
the current one full), band 4 is current with its dynamic curve, and the control surface's
colourised mode gives each band the hue of its frequency position (ln(f/20)/ln(1000)),
luminance-normalised; the current band's dynamic curve and its curve are filled down to the 0 dB
line at 0.5 with an opacity ramp from 1 at the edges to 0.25 at the 0 dB line. Lines: the summed
curve at 1.8 units, band curves at 1.5, white for the sum. Order: fills, then the sum, the dynamic
curve, bands 0 .. 4, the sum again.
Writes response-graph-1.png and response-graph-2.png. Usage: response_graph_scene.py OUT_FOLDER
"""
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Raster"))

import golden_sheet as raster  # noqa: E402

WHITE = (255, 255, 255)
BACKGROUND = (40, 60, 80, 255)
GRID = (255, 0, 0)
MARK = (0, 255, 0)
FMIN, FMAX = 20.0, 50000.0
HOST_RATE = 48000.0
GAIN_STEP = 3.0
GMIN, GMAX = -12.0, 12.0
CURRENT = 4
DYNAMIC_GAIN = 0.5


def read_scene():
    rate = None
    bands = {}
    with open(os.path.join(HERE, "response_graph_stages.txt")) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[0] == "rate":
                rate = float(w[1])
            elif w[0] == "band":
                bands[int(w[1])] = {"type": int(w[2]), "freq": float(w[3]), "gain": float(w[4]),
                                    "bw": float(w[5]), "stages": []}
            elif w[0] == "stage":
                k = w.index("den")
                num = [float(v) for v in w[3:k]]
                den = [float(v) for v in w[k + 1:]]
                bands[int(w[1])]["stages"].append((num, den))
    return rate, [bands[i] for i in sorted(bands)]


def stage_power(num, den, omega):
    """|B(e^jw)|^2 / |A(e^jw)|^2 with A = 1 + a1 z^-1 + ..., held to [1e-200, 1e200]."""
    z = np.exp(-1j * np.asarray(omega, dtype=np.complex128))
    b = np.zeros_like(z)
    for k, c in enumerate(num):
        b = b + c * z ** k
    a = np.ones_like(z)
    for k, c in enumerate(den):
        a = a + c * z ** (k + 1)
    p = np.abs(b) ** 2 / np.abs(a) ** 2
    return np.clip(p, 1e-200, 1e200)


def band_curves(band, rate, n):
    """(dB, magnitude squared) at the n grid points."""
    omega0 = 2 * math.pi * FMIN / rate
    step = math.log(FMAX / FMIN) / (n - 1)
    ratio = math.exp(step)
    omega = np.empty(n)
    w = omega0
    for i in range(n):
        omega[i] = w
        w *= ratio
    # The points below the Nyquist frequency only.
    t = min(n, max(0, math.ceil(math.log(math.pi / omega0) / step)))
    omega = omega[:t]
    power = np.ones(t)
    db = np.zeros(t)
    exact_power, exact_db = 1.0, 0.0
    we = 2 * math.pi * band["freq"] / rate
    for num, den in band["stages"]:
        p = stage_power(num, den, omega)
        power *= p
        db += 10 * np.log10(p)
        pe = float(stage_power(num, den, [we])[0])
        exact_power *= pe
        exact_db += 10 * math.log10(pe)
    if band["stages"]:
        pos = (n - 1) * math.log(band["freq"] / FMIN) / math.log(FMAX / FMIN)
        index = raster.round_half_away(pos)
        if 0 <= index < t:
            power[index] = exact_power
            db[index] = exact_db
    return db, power


def whole_pixel(p):
    """Rounded to 1/128 pixel, then to a whole pixel, half away from zero in both steps."""
    return raster.round_half_away(raster.round_half_away(p * 128.0) / 128.0)


def fraction(v):
    return math.log(v / FMIN) / math.log(FMAX / FMIN)


def grid_lines(w, h):
    """(vertical x positions, horizontal y positions) of the grid, borders left out."""
    vertical = [0.0, w - 1.0]
    for e in range(5):
        for d in range(1, 10):
            g = fraction(d * 10.0 ** e)
            if abs(g) <= 2.2204461e-16 or abs(g - 1) <= 2.2204461e-16 * 2:
                continue
            vertical.append(g * (w - 1))
    n = raster.round_half_away((GMAX - GMIN) / GAIN_STEP)
    horizontal = [j * (h - 1) / n for j in range(n + 1)]

    def placed(positions, extent):
        out, last = [], None
        for p in positions:
            at = whole_pixel(p)
            if abs(at) < 1.1 or abs(at - (extent - 1)) < 1.1 or at == last:
                continue
            last = at
            out.append(at)
        return out

    return placed(vertical, w), placed(horizontal, h)


def draw_grid_and_marks(canvas, rate):
    w, h = canvas.w, canvas.h
    xs, ys = grid_lines(w, h)
    for x in xs:
        if 0 <= x < w:
            canvas.px[:, x, :3] = GRID
    for y in ys:
        if 0 <= y < h:
            canvas.px[y, :, :3] = GRID
    for hz in (rate / 2, HOST_RATE / 2):
        if FMIN <= hz <= FMAX:
            canvas.px[:, whole_pixel((w - 1) * fraction(hz)), :3] = MARK


def points_of(values, scale):
    h = 200 * scale
    return [(float(i), h * (1.0 - (v - GMIN) / (GMAX - GMIN))) for i, v in enumerate(values)]


def hue_to_rgb(hue):
    h = min(max(hue, 0.0), 1.0)
    x = 6 * h
    i = int(math.floor(x)) % 6
    f = x - math.floor(x)
    return [(1, f, 0), (1 - f, 1, 0), (0, 1, f), (0, 1 - f, 1), (f, 0, 1), (1, 0, 1 - f)][i]


def band_colour(freq):
    """The band's hue, its luminance (gamma 2.2, weights .299/.587/.114) normalised to 1."""
    rgb = hue_to_rgb(math.log(freq / 20.0) / math.log(1000.0))
    y = 0.299 * rgb[0] ** 2.2 + 0.587 * rgb[1] ** 2.2 + 0.114 * rgb[2] ** 2.2
    lum = y ** (1 / 2.2)
    return tuple(raster.round_half_away(255 * min(max(c / lum, 0.0), 1.0)) for c in rgb)


def scene(scale):
    rate, bands = read_scene()
    w, h = 400 * scale, 200 * scale
    n = w
    canvas = raster.Canvas(w, h, BACKGROUND)
    clip = (0, 0, w, h)
    curves = [band_curves(b, rate, n) for b in bands]
    t = min(len(db) for db, _ in curves)
    total = np.zeros(t)
    for db, _ in curves:
        total += db[:t]
    draw_grid_and_marks(canvas, rate)
    cur_power = curves[CURRENT][1]
    g = DYNAMIC_GAIN
    dynamic = 20 * np.log10(np.sqrt(cur_power) * g + (1 - g))
    colours = [band_colour(b["freq"]) for b in bands]

    sum_pts = points_of(total, scale)
    dyn_pts = points_of(dynamic, scale)
    band_pts = [points_of(db, scale) for db, _ in curves]
    # Fills: the current band's dynamic curve, then its curve, down to the 0 dB line (the middle).
    for pts in (dyn_pts, band_pts[CURRENT]):
        raster.fill_graph(canvas, pts, colours[CURRENT], 255, 0.5, clip, h, 0, 1.0, 0.25, 0.5, True, False)
    # Lines: a band whose curve is 0 dB everywhere is not drawn.
    sum_brush = raster.Brush(1.8 * scale)
    band_brush = raster.Brush(1.5 * scale)
    raster.stroke(canvas, sum_pts, sum_brush, WHITE, 255, 1.0, 1.0, clip)
    raster.stroke(canvas, dyn_pts, band_brush, colours[CURRENT], 255, 1.0, 1.0, clip)
    for k, pts in enumerate(band_pts):
        if not np.any(curves[k][0] != 0.0):
            continue
        raster.stroke(canvas, pts, band_brush, colours[k], 255, 1.0 if k == CURRENT else 0.5, 1.0, clip)
    raster.stroke(canvas, sum_pts, sum_brush, WHITE, 255, 1.0, 1.0, clip)
    return canvas


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    for scale in (1, 2):
        raster.write_png(os.path.join(out, "response-graph-%d.png" % scale), scene(scale))


if __name__ == "__main__":
    main()

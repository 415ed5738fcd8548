#!/usr/bin/python3
"""Reference picture of the spectrum container, computed independently of the C++ code: the curve
points from the display-curve reference beside this script, drawn with the raster's graph-line
rule of Tests/Data/Raster/golden_sheet.py.

The scene: a window of 200 x 100 units at scale 1 on the background (40, 60, 80); over the whole of
it a spectrum container over 20 Hz .. 20 kHz (log) and -72 .. -18 dB, no slope, no smoothing, its
curves drawn as lines in their swatch colours, in the container's order: the imported spectrum
first (it lies below the others), then the underlay, the live spectrum and two static slots.
- imported: the reference's synthetic formula 1 (N = 2048, 48 kHz), swatch colour 0, white;
- underlay: formula 3 (N = 2048, 48 kHz), swatch colour 0, white;
- live: formula 0 (N = 2048, 48 kHz), swatch colour 0, white;
- static slot 0: "Pink Noise (-3dB/oct)", swatch colour 8, magenta;
- static slot 1: "A-weighting", swatch colour 9, red.
A static shape is stored as the container stores it: 2,049 values of an N = 4096 analysis at
44.1 kHz in dB, point 0 a copy of point 1, kept as 12-bit codes over -300 .. 20 dB and read back as
linear magnitudes.
Usage: container_scene.py OUT_FOLDER  (writes spectrum-container-1.png)
"""
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Raster"))
sys.path.insert(0, HERE)

import golden_sheet as raster  # noqa: E402
import spectrum_curve_reference as ref  # noqa: E402

BACKGROUND = (40, 60, 80, 255)
WHITE, MAGENTA, RED = (255, 255, 255), (255, 0, 255), (255, 0, 0)
W, H = 200, 100


def shape_db(index, f):
    octaves = math.log(f / 1000.0) / math.log(2.0)
    f2 = f * f
    if index == 1:
        return -3.0 * octaves - 45.0
    # A-weighting
    ra = 12200.0 ** 2 * f2 * f2 / ((f2 + 20.6 ** 2) * math.sqrt((f2 + 107.7 ** 2) * (f2 + 737.9 ** 2)) *
                                   (f2 + 12200.0 ** 2))
    return 20.0 * math.log10(ra) - 43.0


def stored_shape(index):
    lo, hi, top = -300.0, 20.0, 4095
    db = [0.0] * 2049
    for i in range(1, 2049):
        db[i] = shape_db(index, i * 44100.0 / 4096.0)
    db[0] = db[1]
    mags = np.zeros(2049)
    for i, level in enumerate(db):
        code = math.floor((level - lo) * (top / (hi - lo)) + 0.5)
        code = min(max(code, 0), top)
        mags[i] = math.pow(10.0, (code * ((hi - lo) / top) + lo) / 20.0)
    return (1, 44100, 4096, 0, mags)


def points(channel):
    c = ref.case("container", [channel + ((0, 1.0, len(channel[4])),)], slope=0.0, points=W, xOrigin=0.0,
                 topRow=0.0, bottomRow=H - 1.0, gainShift=0.0)
    pts, _ = ref.curve(c)
    return [(p[0], p[1]) for p in pts]


def synthetic(formula):
    shown, fs, n, kind, mags, spec = ref.ch(48000, 2048, 0, formula)
    return (shown, fs, n, kind, mags)


def scene():
    canvas = raster.Canvas(W, H, BACKGROUND)
    clip = (0, 0, W, H)
    for channel, colour in ((synthetic(1), WHITE), (synthetic(3), WHITE), (synthetic(0), WHITE),
                            (stored_shape(1), MAGENTA), (stored_shape(4), RED)):
        raster.graph_line(canvas, points(channel), colour, 255, 1.0, clip)
    return canvas


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    raster.write_png(os.path.join(out, "spectrum-container-1.png"), scene())


if __name__ == "__main__":
    main()

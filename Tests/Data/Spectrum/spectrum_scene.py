#!/usr/bin/python3
"""Reference pictures of spectrum views, computed independently of the C++ code: the curve points
from the display-curve reference beside this script, drawn with the raster's graph-fill,
graph-line and stroke rules of Tests/Data/Raster/golden_sheet.py.

The scene: a window of 200 x 100 units on the background (40, 60, 80); over the whole of it a
filled primary spectrum view and a secondary spectrum view (line only, its level shifted by
-12 dB), both white (an editor without a palette) on one record of 1,025 bins (N = 2048, 48 kHz,
the reference's synthetic formula 0), over 20 Hz .. 20 kHz (log) and -72 .. -18 dB, no slope, no
smoothing. The fill is at opacity 0.45, the primary line at 1.0, the secondary line at 0.55;
with anti-aliasing the lines are stroked with the 1.5-pixel brush (times the scale) and the fill
has an edge ramp. Written for scales 1 and 2, anti-aliasing off and on:
    spectrum-scene-<aa|plain>-<scale>.png
Usage: spectrum_scene.py OUT_FOLDER
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Raster"))
sys.path.insert(0, HERE)

import golden_sheet as raster  # noqa: E402
import spectrum_curve_reference as ref  # noqa: E402

WHITE = (255, 255, 255)
BACKGROUND = (40, 60, 80, 255)


def view_points(scale, gain_shift):
    w, h = 200 * scale, 100 * scale
    c = ref.case("scene", [ref.ch(48000, 2048, 0, 0)], slope=0.0, points=w, xOrigin=0.0, topRow=0.0,
                 bottomRow=h - 1.0, gainShift=gain_shift)
    pts, _ = ref.curve(c)
    return [(p[0], p[1]) for p in pts]


def scene(scale, antialiased):
    w, h = 200 * scale, 100 * scale
    canvas = raster.Canvas(w, h, BACKGROUND)
    clip = (0, 0, w, h)
    brush = raster.Brush(1.5 * scale) if antialiased else None
    # The primary view: the fill, then the line.
    primary = view_points(scale, 0.0)
    raster.fill_graph(canvas, primary, WHITE, 255, 0.45, clip, h, 0, 1.0, 1.0, 1.0, False, antialiased)
    if brush:
        raster.stroke(canvas, primary, brush, WHITE, 255, 1.0, 1.0, clip)
    else:
        raster.graph_line(canvas, primary, WHITE, 255, 1.0, clip)
    # The secondary view: its line only.
    secondary = view_points(scale, -12.0)
    if brush:
        raster.stroke(canvas, secondary, brush, WHITE, 255, 0.55, 1.0, clip)
    else:
        raster.graph_line(canvas, secondary, WHITE, 255, 0.55, clip)
    return canvas


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    for antialiased in (False, True):
        for scale in (1, 2):
            name = "spectrum-scene-%s-%d.png" % ("aa" if antialiased else "plain", scale)
            raster.write_png(os.path.join(out, name), scene(scale, antialiased))


if __name__ == "__main__":
    main()

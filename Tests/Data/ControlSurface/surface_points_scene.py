#!/usr/bin/python3
"""Reference pictures of the control surface's points, composed from the control-surface image
set's raw layers (`halmira-tool imageset show csurface.is --raw`) with editor_scene.py's scaled
copy and blit_reference.py's span rules (plain Python and numpy; no code shared with the C++ side).

The window is 300 x 150 units with a colour fill (40, 60, 80); the surface covers it. POINTS lists
the layer's points (x, y as display fractions with y upwards, the swatch colour). With the plot
W x H pixels, a point's centre is px = clamp(x) (W - 1), py = (1 - clamp(y)) H, each rounded to
1/128 pixel, then to a whole pixel (halves away from zero). Every point is drawn with frame 0
centred on its centre ("centred on (a, b)" puts an image of extent (w, h) at (a - R(w / 2),
b - R(h / 2))) in its swatch colour, at opacity 1, or 0.5 when its stored position lies outside the
plot; then the selection lines in "CSSelectLine": frame 10 at opacity 0.5 for the selected point,
frame 20 at opacity 1 for the current point.
Writes surface-points-1.png and surface-points-2.png.
Usage: surface_points_scene.py LAYERS_DIR OUT_FOLDER (LAYERS_DIR: csurface.bin, csurface.ranges)
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Raster"))
from blit_reference import draw as draw_layer  # noqa: E402
from editor_scene import extent, intersect, linear_ramp, read_layer_sets, round_half_away, scaled_copy, tile_grid  # noqa: E402,E501
from view_scene import fill, write_png  # noqa: E402

SIZE = (300, 150)
# Swatch colours 0 .. 4, then the selection line.
COLOURS = ((224, 164, 88), (111, 176, 127), (91, 155, 213), (198, 120, 221), (224, 108, 117))
SELECT_LINE = (127, 178, 229)
# x, y, colour
POINTS = ((0.1, 0.3, 0), (0.3, 0.7, 1), (0.5, 0.45, 2), (0.72, 0.2, 3), (1.2, 0.6, 4))
SELECTED = 1
CURRENT = 2


def R(x):
    return round_half_away(x)


def sub_pixel(v):
    return R(v * 128.0) / 128.0


def draw_centred(px, layers, cx, cy, clip, ramp, scale, tiles, opacity):
    if not layers:
        return
    w, h = extent(layers[0], False, scale), extent(layers[0], True, scale)
    x, y = cx - R(w / 2.0), cy - R(h / 2.0)
    alpha = R(opacity * 32768)
    for tile in tiles:
        c = intersect(clip, tile)
        if c is None:
            continue
        for layer in layers:
            raw, ox, oy = scaled_copy(layer, scale)
            if raw.shape[0] and raw.shape[1]:
                draw_layer(layer['bpp'], alpha < 32768, alpha, raw, ramp, px, x + ox, y + oy, c)


def scene(images, scale):
    W, H = R(SIZE[0] * scale), R(SIZE[1] * scale)
    px = np.zeros((H, W, 4), dtype=np.int64)
    fill(px, (0, 0, W, H), (40, 60, 80))
    tiles = tile_grid(scale, W, H)
    view = (0, 0, W, H)
    centres = []
    for x, y, colour in POINTS:
        cx = R(sub_pixel(min(max(x, 0.0), 1.0) * (W - 1)))
        cy = R(sub_pixel((1 - min(max(y, 0.0), 1.0)) * H))
        centres.append((cx, cy))
        inside = -0.00001 < x < 1.00001 and -0.00001 < y < 1.00001
        draw_centred(px, images.get(0, []), cx, cy, view, linear_ramp(COLOURS[colour]), scale, tiles,
                     1.0 if inside else 0.5)
    line = linear_ramp(SELECT_LINE)
    for k, (cx, cy) in enumerate(centres):
        if k == CURRENT:
            draw_centred(px, images.get(20, []), cx, cy, view, line, scale, tiles, 1.0)
        elif k == SELECTED:
            draw_centred(px, images.get(10, []), cx, cy, view, line, scale, tiles, 0.5)
    return px


def main():
    sets, _ = read_layer_sets(sys.argv[1])
    for scale in (1, 2):
        write_png(os.path.join(sys.argv[2], 'surface-points-%d.png' % scale), scene(sets['csurface'], float(scale)))


if __name__ == '__main__':
    main()

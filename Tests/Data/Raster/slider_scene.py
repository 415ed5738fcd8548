#!/usr/bin/python3
"""Reference images of simple sliders drawn from the "HSlider" range of the "csurface" set,
composed from the set's raw layers (`halmira-tool imageset show csurface.is --raw`) with
resample_reference.py's resampler (through editor_scene.py's scaled copy) and blit_reference.py's
span rules (plain Python and numpy; no code shared with the C++ side).

The window is 612 x 84 units with a colour fill (40, 60, 80). SLIDERS lists horizontal sliders:
the view's rectangle in units (16 units high, the thumb's height) and the value v. With the view's
whole-pixel rectangle (x, y, w, h), its length L and thickness t in pixels (unrounded), and the
frames' extents at the window scale (thumb tw x th; pit pieces p2, p3, p4 long):
  the base point is (x, y + R(t / 2));
  the pit's start piece (frame 2) covers [0, p2) of the slider, its middle (frame 3) [p2, L - p4),
  its end (frame 4) [L - p4, L), each the whole thickness (whole-pixel rectangles placed at the
  view's whole-pixel origin); each piece is drawn centred on a point of its own rectangle: the
  start on x + R(p2 / 2), the middle on x + R(p2 + (L - p2 - p4) / 2), the end on x + R(L - p4 / 2),
  all at the base point's height, and clipped to its rectangle;
  the thumb's point is (x + R(tw / 2 + v (L - tw)), the base point's height); the shadow (frame 5)
  and then the thumb (frame 0) are drawn centred on it, clipped to the view;
where "centred on (a, b)" puts an image of extent (w, h) at (a - R(w / 2), b - R(h / 2)) and R
rounds halves away from zero. Colours: the pit "CSSliderBarPit", the shadow "Shadow", the thumb
"CSSliderBar" (COLOURS). The last slider is longer than the pit's middle piece is wide around
any point of it but its centre.
Writes slider-scene-1.png and slider-scene-2.png.
Usage: slider_scene.py LAYERS_DIR OUT_FOLDER (LAYERS_DIR: csurface.bin, csurface.ranges)
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from blit_reference import draw as draw_layer  # noqa: E402
from editor_scene import (extent, intersect, linear_ramp, read_layer_sets, round_half_away,  # noqa: E402
                          scaled_copy, tile_grid, whole_edge, whole_rect)
from view_scene import fill, write_png  # noqa: E402

SIZE = (612, 84)
# Pit, shadow, thumb.
COLOURS = ((30, 36, 48), (0, 0, 0), (200, 210, 230))
# (x, y, w, v)
SLIDERS = (
    (4, 4, 120, 0.0),
    (132, 4, 120, 0.5),
    (260, 4, 120, 1.0),
    (4, 28, 200, 0.25),
    (4, 52, 600, 0.75),
)


def R(x):
    return round_half_away(x)


def draw_centred(px, layers, cx, cy, clip, ramp, scale, tiles):
    if not layers:
        return
    w, h = extent(layers[0], False, scale), extent(layers[0], True, scale)
    x, y = cx - R(w / 2.0), cy - R(h / 2.0)
    for tile in tiles:
        c = intersect(clip, tile)
        if c is None:
            continue
        for layer in layers:
            raw, ox, oy = scaled_copy(layer, scale)
            if raw.shape[0] and raw.shape[1]:
                draw_layer(layer['bpp'], False, 32768, raw, ramp, px, x + ox, y + oy, c)


def draw_slider(px, images, first, x_units, y_units, w_units, v, scale, ramps, tiles):
    view = whole_rect(x_units * scale, y_units * scale, w_units * scale, 16 * scale)
    base = (whole_edge(x_units * scale), whole_edge(y_units * scale))
    L, t = w_units * scale, 16 * scale
    frame = {f: images.get(first + f, []) for f in range(6)}
    tw = extent(frame[0][0], False, scale)
    by = view[1] + R(t / 2.0)
    p2, p4 = extent(frame[2][0], False, scale), extent(frame[4][0], False, scale)
    pieces = ((2, 0.0, p2, R(p2 / 2.0)), (3, p2, L - p2 - p4, R(p2 + (L - p2 - p4) / 2.0)),
              (4, L - p4, p4, R(L - p4 / 2.0)))
    for f, start, length, centre in pieces:
        local = whole_rect(start, 0.0, max(length, 0.0), t)
        own = (local[0] + base[0], local[1] + base[1], local[2], local[3])
        clip = intersect(own, view) if own[2] > 0 and own[3] > 0 else None
        if clip is not None:
            draw_centred(px, frame[f], view[0] + centre, by, clip, ramps[0], scale, tiles)
    tx = view[0] + R(tw / 2.0 + v * (L - tw))
    draw_centred(px, frame[5], tx, by, view, ramps[1], scale, tiles)
    draw_centred(px, frame[0], tx, by, view, ramps[2], scale, tiles)


def slider_scene(sets, ranges, scale):
    W, H = round_half_away(SIZE[0] * scale), round_half_away(SIZE[1] * scale)
    px = np.zeros((H, W, 4), dtype=np.int64)
    fill(px, (0, 0, W, H), (40, 60, 80))
    tiles = tile_grid(scale, W, H)
    ramps = [linear_ramp(c) for c in COLOURS]
    for x, y, w, v in SLIDERS:
        draw_slider(px, sets['csurface'], ranges['csurface']['HSlider'], x, y, w, v, scale, ramps, tiles)
    return px


def main():
    sets, ranges = read_layer_sets(sys.argv[1])
    for scale in (1, 2):
        write_png(os.path.join(sys.argv[2], 'slider-scene-%d.png' % scale), slider_scene(sets, ranges, float(scale)))


if __name__ == '__main__':
    main()

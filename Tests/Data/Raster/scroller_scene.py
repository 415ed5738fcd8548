#!/usr/bin/python3
"""Reference images of scroll bars drawn from the "scroller" set, composed from the set's raw
layers (`halmira-tool imageset show scroller.is --raw`) with resample_reference.py's resampler
(through editor_scene.py's scaled copy) and blit_reference.py's span rules, tile by tile of the
paint (plain Python and numpy; no code shared with the C++ side).

The window is 372 x 132 units with a colour fill (40, 60, 80). BARS lists resizeable bars: the
range, the bar's rectangle in units, and the ratio each was set to from the whole content, keeping
the window's centre (offset (1 - ratio) / 2). Along the bar's axis of length L pixels the minimum
thumb fraction is T = min(L, 40 s) / L; a thumb of a ratio below T is T long and centred on the
window (thumbPos = offset + (ratio - T) / 2), else it is the window. Frame lengths are the frames'
extents at the window scale. With r(x) = x rounded to 1/128 and then to a pixel (halves away):
  start cap (frame 2) at r(thumbStart), its own length;
  end cap (frame 1) at r(thumbEnd - len1), its own length;
  body (frame 0) from r(r(thumbStart) + len2), R(end cap - (r(thumbStart) + len2)) long, tiled;
  end handle (frame 3) at thumbEnd - len3, its image aligned to the rectangle's end;
  start handle (frame 4) at thumbStart;
across the axis each covers the bar, its image centred. A rectangle is the whole-pixel rectangle
of its place in the bar plus the bar's whole-pixel origin, clipped to the bar.
The pan button (PAN, its rectangle in units) is the "Pan" picture centred in its whole-pixel
rectangle (R((w - extent) / 2) in each axis), in the glyph colour (its layer's colour slot 1).
Writes scroller-scene-1.png and scroller-scene-2.png.
Usage: scroller_scene.py LAYERS_DIR OUT_FOLDER (LAYERS_DIR: scroller.bin, scroller.ranges)
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from editor_scene import (blit_image, extent, intersect, linear_ramp, read_layer_sets, round_half_away,  # noqa: E402
                          scaled_copy, tile_grid, whole_edge, whole_rect)
from view_scene import fill, write_png  # noqa: E402

SIZE = (372, 132)
BAR_COLOUR = (170, 180, 200)
# (range, x, y, w, h, ratio)
BARS = (
    ('HBar', 4, 4, 300, 22, 0.05),
    ('HBar', 4, 34, 300, 22, 0.5),
    ('VBar', 316, 4, 22, 120, 0.05),
    ('VBar', 344, 4, 22, 120, 0.5),
)
PAN = (4, 64, 26, 26)
GLYPH_COLOUR = (90, 200, 255)


def twice(v):
    return round_half_away(round_half_away(v * 128.0) / 128.0)


def draw_bar(px, images, first, rect_units, vertical, ratio, scale, ramp, tiles, offset=None, frames=5):
    """offset: the window's start (None: centred); frames: 5 with the handles of a resizeable bar,
    3 (body and caps) for a bar that is not resizeable."""
    ux, uy, uw, uh = rect_units
    view = whole_rect(ux * scale, uy * scale, uw * scale, uh * scale)
    base = (whole_edge(ux * scale), whole_edge(uy * scale))
    L = (uh if vertical else uw) * scale
    thickness = (uw if vertical else uh) * scale
    T = min(L, 40 * scale) / L
    if offset is None:
        offset = (1 - ratio) / 2
    if ratio >= T:
        pos, size = offset, ratio
    else:
        pos, size = min(max(offset + (ratio - T) / 2, 0.0), 1 - T), T
    frame = {f: images.get(first + f, []) for f in range(5)}
    length = [extent(frame[f][0], vertical, scale) if frame[f] else 0 for f in range(5)]
    start, end = pos * L, pos * L + size * L
    start_cap = twice(start)
    end_cap = twice(end - length[1])
    body_raw = start_cap + length[2]
    places = {0: (twice(body_raw), round_half_away(end_cap - body_raw)), 1: (end_cap, length[1]),
              2: (start_cap, length[2]), 3: (end - length[3], length[3]), 4: (start, length[4])}
    for f in range(frames):
        if not frame[f]:
            continue
        a, n = places[f]
        local = whole_rect(0.0, a, thickness, n) if vertical else whole_rect(a, 0.0, n, thickness)
        own = (local[0] + base[0], local[1] + base[1], local[2], local[3])
        if own[2] <= 0 or own[3] <= 0:
            continue
        clip = intersect(own, view)
        if clip is None:
            continue
        ew, eh = extent(frame[f][0], False, scale), extent(frame[f][0], True, scale)
        along_end = f == 3
        if vertical:
            x = own[0] + round_half_away((own[2] - ew) * 0.5)
            y = own[1] + (own[3] - eh if along_end else 0)
        else:
            x = own[0] + (own[2] - ew if along_end else 0)
            y = own[1] + round_half_away((own[3] - eh) * 0.5)
        copies = [scaled_copy(layer, scale) for layer in frame[f]]
        blit_image(px, frame[f], copies, x, y, clip, ramp, tiles, tile_h=f == 0 and not vertical,
                   tile_v=f == 0 and vertical, width=ew, height=eh)


def scroller_scene(sets, ranges, scale):
    W, H = round_half_away(SIZE[0] * scale), round_half_away(SIZE[1] * scale)
    px = np.zeros((H, W, 4), dtype=np.int64)
    fill(px, (0, 0, W, H), (40, 60, 80))
    tiles = tile_grid(scale, W, H)
    ramp = linear_ramp(BAR_COLOUR)
    for rng, x, y, w, h, ratio in BARS:
        draw_bar(px, sets['scroller'], ranges['scroller'][rng], (x, y, w, h), rng == 'VBar', ratio, scale, ramp,
                 tiles)
    view = whole_rect(PAN[0] * scale, PAN[1] * scale, PAN[2] * scale, PAN[3] * scale)
    layers = sets['scroller'].get(ranges['scroller']['Pan'], [])
    ex, ey = extent(layers[0], False, scale), extent(layers[0], True, scale)
    copies = [scaled_copy(layer, scale) for layer in layers]
    blit_image(px, layers, copies, view[0] + round_half_away((view[2] - ex) * 0.5),
               view[1] + round_half_away((view[3] - ey) * 0.5), view, linear_ramp(GLYPH_COLOUR), tiles)
    return px


def main():
    sets, ranges = read_layer_sets(sys.argv[1])
    for scale in (1, 2):
        write_png(os.path.join(sys.argv[2], 'scroller-scene-%d.png' % scale),
                  scroller_scene(sets, ranges, float(scale)))


if __name__ == '__main__':
    main()

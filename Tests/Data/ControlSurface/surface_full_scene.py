#!/usr/bin/python3
"""Reference pictures of the equaliser curve: the control surface's points, selection lines, rubber
band and point numbers over the response graph (plain Python and numpy; no code shared with the
C++ side).

The graph is response_graph_scene.py's picture (400 x 200 units; its five bands, grid and marks).
The surface covers the window; its frequency axis is the graph's (logarithmic, 20 Hz ... 50 kHz)
and its gain axis -12 ... +12 dB, linear. BANDS are the graph's five bands and a sixth one that is
switched off (filter type 0). With the plot W x H pixels, a band's point has its centre at
px = x (W - 1), py = (1 - y) H (x and y the axes' shares), rounded to 1/128 pixel and then to a
whole pixel; the points are drawn in order of frequency with surface_points_scene.py's rule
(frame 0 centred, opacity 1) in the swatch's colour 1 ("Custom2"), an "Off" band in colour 0
("Custom1"). Then, in "CSSelectLine", the selection lines of the highlighted points in the same
order: frame 20 at opacity 1 for the current band, frame 10 at opacity 0.5 for the selected band and
for every band whose unrounded centre lies in the rubber band grown by 7 pixels on each side (left
and top edges inclusive). The rubber band (RUBBER, window units times the scale) is filled in
"CSSelectBG" under the points and framed after the lines: frame 50 tiled to the right from its
rounded top-left corner along its top edge and from (left, bottom - height of frame 50) along its
bottom edge, frame 60 tiled downwards from the top-left corner and from (right - width of frame 60,
top), each clipped to its edge's strip (the frame's height or width at the band's edge).
The numbers: "1" ... "5" for the first five bands (the sixth gets none), each in a caption of
14 x 14 units whose top-left corner is the point's centre, text centred both ways (text_scene.py's
caption rule) in "PanelText" with the product's "micro" font (its raw glyphs read with
keyboard_scene.py's reader).
Colours are linear ramps of COLOURS. Writes surface-full-1.png and surface-full-2.png.
Usage: surface_full_scene.py LAYERS_DIR OUT_FOLDER (LAYERS_DIR: csurface.bin, csurface.ranges,
micro.bin, micro.glyphs)
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Raster"))
sys.path.insert(0, os.path.join(HERE, "..", "ResponseGraph"))
from editor_scene import blit_image, extent, linear_ramp, read_layers, scaled_copy, tile_grid, whole_rect  # noqa: E402,E501
from keyboard_scene import KeyboardCanvas, read_font  # noqa: E402
from text_scene import draw_caption  # noqa: E402
from view_scene import fill, write_png  # noqa: E402

import response_graph_scene as graph  # noqa: E402
from surface_points_scene import R, draw_centred, sub_pixel  # noqa: E402

SIZE = (400, 200)
FMIN, FMAX = 20.0, 50000.0
GMIN, GMAX = -12.0, 12.0
COLOURS = {
    'Custom1': (150, 150, 150),
    'Custom2': (224, 164, 88),
    'CSSelectLine': (127, 178, 229),
    'CSSelectBG': (24, 36, 48),
    'PanelText': (230, 230, 210),
}
# The sixth band: switched off, its frequency and gain kept.
OFF_BAND = (15000.0, 6.0)
SELECTED = 1
CURRENT = 4
RUBBER = (225.0, 75.0, 40.0, 50.0)
NUMBERED = 5
LABEL_SIZE = 14


def bands():
    """(band index, x share, y share, off) of every band, in order of frequency."""
    _, graph_bands = graph.read_scene()
    out = [(i, b['freq'], b['gain'], False) for i, b in enumerate(graph_bands)]
    out.append((len(out), OFF_BAND[0], OFF_BAND[1], True))
    out.sort(key=lambda b: b[1])
    return [(i, math.log(f / FMIN) / math.log(FMAX / FMIN), (g - GMIN) / (GMAX - GMIN), off)
            for i, f, g, off in out]


def in_rubber(x, y, r):
    rx, ry, w, h = r
    if w >= 1e-5 and h >= 1e-5:
        rx, ry, w, h = rx - 7, ry - 7, w + 14, h + 14
    return rx <= x < rx + w and ry <= y < ry + h


def scene(images, font, scale):
    W, H = R(SIZE[0] * scale), R(SIZE[1] * scale)
    px = graph.scene(int(scale)).px
    tiles = tile_grid(scale, W, H)
    view = (0, 0, W, H)
    ramps = {name: linear_ramp(rgb) for name, rgb in COLOURS.items()}
    rubber = tuple(v * scale for v in RUBBER)
    band_rect = whole_rect(*rubber)
    fill(px, band_rect, COLOURS['CSSelectBG'])

    placed = []
    for index, x, y, off in bands():
        fx, fy = x * (W - 1), (1 - y) * H
        cx, cy = R(sub_pixel(fx)), R(sub_pixel(fy))
        placed.append((index, fx, fy, cx, cy))
        draw_centred(px, images.get(0, []), cx, cy, view, ramps['Custom1' if off else 'Custom2'], scale, tiles, 1.0)
    for index, fx, fy, cx, cy in placed:
        if index == CURRENT:
            draw_centred(px, images.get(20, []), cx, cy, view, ramps['CSSelectLine'], scale, tiles, 1.0)
        elif index == SELECTED or in_rubber(fx, fy, rubber):
            draw_centred(px, images.get(10, []), cx, cy, view, ramps['CSSelectLine'], scale, tiles, 0.5)

    # The rubber band's edges.
    x0, y0, w, h = rubber
    left, top, right, bottom = R(x0), R(y0), R(x0 + w), R(y0 + h)
    top_frame, side_frame = images.get(50, []), images.get(60, [])
    fw, fh = extent(top_frame[0], False, scale), extent(top_frame[0], True, scale)
    gw, gh = extent(side_frame[0], False, scale), extent(side_frame[0], True, scale)
    edges = ((top_frame, left, top, (x0, y0, w, fh), True),
             (top_frame, left, bottom - fh, (x0, y0 + h - fh, w, fh), True),
             (side_frame, left, top, (x0, y0, gw, h), False),
             (side_frame, right - gw, top, (x0 + w - gw, y0, gw, h), False))
    for layers, ex, ey, strip, horizontal in edges:
        copies = [scaled_copy(layer, scale) for layer in layers]
        blit_image(px, layers, copies, ex, ey, whole_rect(*strip), ramps['CSSelectLine'], tiles,
                   tile_h=horizontal, tile_v=not horizontal, width=fw if horizontal else gw,
                   height=fh if horizontal else gh)

    # The numbers, in captions whose corner is the point's centre.
    cv = KeyboardCanvas(scale, SIZE[0], SIZE[1], {'PanelText': ramps['PanelText']})
    cv.inner.px[:, :, :] = px
    for index, fx, fy, cx, cy in placed:
        if index < NUMBERED:
            box = whole_rect(cx, cy, LABEL_SIZE * scale, LABEL_SIZE * scale)
            draw_caption(cv, box, str(index + 1), {'regular': font}, 'PanelText', None)
    return cv.px


def main():
    images = read_layers(os.path.join(sys.argv[1], 'csurface.bin'))
    font = read_font(os.path.join(sys.argv[1], 'micro.bin'), os.path.join(sys.argv[1], 'micro.glyphs'))
    for scale in (1, 2):
        write_png(os.path.join(sys.argv[2], 'surface-full-%d.png' % scale), scene(images, font, float(scale)))


if __name__ == '__main__':
    main()

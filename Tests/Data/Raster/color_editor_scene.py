#!/usr/bin/python3
"""Reference of the colour area of the "UI Color Editor" window as `halmira-host editor --headless
--open-window ui.main-window:ui:win-color-editor --png F` writes it (F-popup-1.png): the
saturation/value square over its fill and the ring, and the hue strip under its marker, for the
colour the window starts on, composed from the window template's layout rules, the picker's
rules, the raw layers of the "colorpicker" set (`halmira-tool imageset show colorpicker.is --raw`)
with resample_reference.py's resampler (through editor_scene.py's scaled copy), blit_reference.py's
span rules and ramp_reference.py's L*a*b* ramp (plain Python and numpy; no code shared with the
C++ side).

Layout, in units. The window is 740 x 340; its picker lies at (10, 30), 720 x 300. The colour list
takes the left 180 units; of the rest, the square's frame is placed left with an outer border of 8
left and top, 256 x 256, centred in the 300-unit height with its borders: top 30 + 8 + (300 - 264)
/ 2 = 56, left 10 + 180 + 8 = 198; the strip's frame follows it the same way at left 198 + 256 +
8 = 462, 32 x 256. A view's rectangle in pixels is editor_scene.py's whole_rect of its units times
the scale s.

The colour is the palette's first colour, "Background", tone TONE; with (h, sat, v) its HSV:
  fill    the square's rectangle in entry 255 of ramp_reference.py's ramp of the rounded bytes
          255 x hueToRGB(h) (sector rule: x = 6 h, sector floor(x) mod 6, f = x - floor(x); 0 (1, f,
          0), 1 (1 - f, 1, 0), 2 (0, 1, f), 3 (0, 1 - f, 1), 4 (f, 0, 1), 5 (1, 0, 1 - f)), gamma
          0.5, offset 0
  square  every layer of the set's "square" frame at the square's corner, clipped to it
  ring    the "selector" frame at the corner of the ring's view: 30 x 30 units at (sat x 256 - 15,
          (1 - v) x 256 - 15) units from the square's corner, clipped to the view and the square
  strip   the "hue" frame at the strip's corner, clipped to it
  marker  the "marker" frame at the corner of the marker strip's view: 32 x 512 units at -256 h
          units from the strip's top, clipped to the strip
Four-byte layers carry their own colours. Writes color-editor-colour-N.png (the window's size,
black outside the two areas) and color-editor-colour-N.txt (the two areas in pixels, "x y w h"
a line) for N = 1 and 2.
Usage: color_editor_scene.py LAYERS_DIR OUT_FOLDER (LAYERS_DIR: colorpicker.bin and .ranges)
"""
import colorsys
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from blit_reference import draw as draw_layer  # noqa: E402
from editor_scene import linear_ramp, read_layers, round_half_away, scaled_copy, whole_rect  # noqa: E402
from knob_scene import read_ranges  # noqa: E402
from ramp_reference import ramp as lab_ramp  # noqa: E402
from text_scene import intersect  # noqa: E402
from view_scene import alpha_of, fill, write_png  # noqa: E402

TONE = 0x1d2025
SIZE = (740, 340)
SQUARE = (198, 56, 256, 256)
STRIP = (462, 56, 32, 256)


def hue_to_rgb(h):
    h = min(1.0, max(0.0, h))
    x = 6.0 * h
    s = int(math.floor(x)) % 6
    f = x - math.floor(x)
    return [(1, f, 0), (1 - f, 1, 0), (0, 1, f), (0, 1 - f, 1), (f, 0, 1), (1, 0, 1 - f)][s]


def blit_frame(px, layers, x, y, clip, s):
    white = linear_ramp((255, 255, 255))
    for layer in layers:
        raw, ox, oy = scaled_copy(layer, s)
        if raw.shape[0] == 0 or raw.shape[1] == 0:
            continue
        draw_layer(layer['bpp'], False, alpha_of(1.0), raw, white, px, x + ox, y + oy, clip)


def colour_scene(images, ranges, s):
    W, H = round_half_away(SIZE[0] * s), round_half_away(SIZE[1] * s)
    px = np.zeros((H, W, 4), dtype=np.int64)
    px[:, :, 3] = 255
    rgb = [((TONE >> 16) & 255) / 255.0, ((TONE >> 8) & 255) / 255.0, (TONE & 255) / 255.0]
    h, sat, v = colorsys.rgb_to_hsv(*rgb)
    square = whole_rect(*(c * s for c in SQUARE))
    strip = whole_rect(*(c * s for c in STRIP))
    hue = hue_to_rgb(h)
    entry = lab_ramp(tuple(round_half_away(255.0 * c) for c in hue), 0.5, 0.0)[255]
    fill(px, square, tuple(int(c) for c in entry[:3]))
    blit_frame(px, images[ranges['square'][0]], square[0], square[1], square, s)
    ring = whole_rect((SQUARE[0] + sat * 256 - 15) * s, (SQUARE[1] + (1 - v) * 256 - 15) * s, 30 * s, 30 * s)
    blit_frame(px, images[ranges['selector'][0]], ring[0], ring[1], intersect(ring, square), s)
    blit_frame(px, images[ranges['hue'][0]], strip[0], strip[1], strip, s)
    marker = whole_rect(STRIP[0] * s, STRIP[1] * s - 256 * h * s, 32 * s, 512 * s)
    blit_frame(px, images[ranges['marker'][0]], marker[0], marker[1], intersect(marker, strip), s)
    return px, (square, strip)


def main():
    images = read_layers(os.path.join(sys.argv[1], 'colorpicker.bin'))
    ranges = read_ranges(os.path.join(sys.argv[1], 'colorpicker.ranges'))
    for scale in (1, 2):
        px, areas = colour_scene(images, ranges, float(scale))
        write_png(os.path.join(sys.argv[2], 'color-editor-colour-%d.png' % scale), px)
        with open(os.path.join(sys.argv[2], 'color-editor-colour-%d.txt' % scale), 'w') as out:
            out.write(''.join('%d %d %d %d\n' % a for a in areas))


if __name__ == '__main__':
    main()

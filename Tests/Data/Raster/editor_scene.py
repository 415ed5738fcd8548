#!/usr/bin/python3
"""Reference images of the harness's golden editor (Tests/Data/Editor/golden-editor.xml) as
`halmira-host editor --headless --png` must write them, computed from the drawing rules with the
helpers of view_scene.py (plain Python and numpy; no code shared with the C++ side).

The window is 300 x 200 units, drawn at pixel scales 1 and 2. Views, in drawing order (rectangles
in units: x, y, width, height):
  main-window  gradient, RGB mode, all three stops 0x283C50 (40, 60, 80), over the window
  fill         colour fill without a ramp: white, at (10, 10, 80, 60)
  half         white fill at opacity 0.5, at (60, 40, 100, 70)
  rgb          gradient, RGB mode, 0x102030 / 0xF0E0D0 / 0x405060, at (10, 100, 90, 80)
  mult         gradient, multiplier mode 0.6 / 1.5 / 0.8, draw opacity 0.7, at (110, 100, 90, 80)
  spot         spotlight in the palette colour "Light", brightness 0.8, centre 50 % / 50 % plus
               (10, -5) units, radius 60 units, at (150, 90, 140, 100); the editor has no palette
               parameter, so the palette's data is never applied and every colour it hands out is
               its placeholder grey (64, 64, 64)
  hover        white fill at opacity 0.25, 0.75 once its "hover" state has run its course, at
               (200, 20, 60, 40)
Writes editor-scene-1.png, editor-scene-2.png (at rest) and editor-scene-hover-1.png,
editor-scene-hover-2.png (the pointer resting on "hover"). Usage: editor_scene.py OUT_FOLDER

With --frames, the frame scene instead: image-set frames drawn by views through scaled copies,
the copies made with resample_reference.py's resampler and drawn with blit_reference.py's span
rules, from the raw layers in LAYERS (Tests/Data/Raster/frame-layers.bin holds those of the
generated test set, Gfx/Imagesets/test.isd). The window is 200 x 52 units with a colour fill
(40, 60, 80) under views of 16 x 16 units at x = 2 + 23 i units (i = 0..7), each drawing image
1, 2, 3, 4, 5, 6, 7 and 9 of the set with the frame's top-left corner at its own, its layers in
order, clipped to the view: the row at y = 4 opaque, the row at y = 30 at draw opacity 0.6. A
layer takes the linear ramp of its colour slot: 0 (240, 200, 40), 1 (60, 220, 120),
2 (90, 140, 255), 3 (250, 90, 200). Writes frame-scene-1.png, frame-scene-1.5.png and
frame-scene-2.png. Usage: editor_scene.py --frames LAYERS OUT_FOLDER

LAYERS holds, per layer of the set in image and layer order, little-endian: int32 image number,
colour slot, bytes per pixel, width, height, offset x, offset y, align; double scale; then the
raw pixels (width x height x bytes per pixel; four-byte pixels blue, green, red, alpha).
"""
import math
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from blit_reference import draw as draw_layer  # noqa: E402
from resample_reference import matrix  # noqa: E402
from view_scene import alpha_of, blend_rect, fill, gradient_mult, gradient_rgb, spotlight, write_png  # noqa: E402


def translucent_white(px, rect, opacity):
    copy = px.copy()
    fill(copy, rect, (255, 255, 255))
    blend_rect(px, copy, rect, opacity)


def scene(scale, hover_opacity):
    W, H = 300 * scale, 200 * scale

    def R(x, y, w, h):
        return (x * scale, y * scale, w * scale, h * scale)

    px = np.zeros((H, W, 4), dtype=np.int64)
    gradient_rgb(px, (0, 0, W, H), (40, 60, 80), (40, 60, 80), (40, 60, 80))
    fill(px, R(10, 10, 80, 60), (255, 255, 255))
    translucent_white(px, R(60, 40, 100, 70), 0.5)
    gradient_rgb(px, R(10, 100, 90, 80), (0x10, 0x20, 0x30), (0xF0, 0xE0, 0xD0), (0x40, 0x50, 0x60))
    gradient_mult(px, R(110, 100, 90, 80), 0.6, 1.5, 0.8, 0.7)
    spotlight(px, R(150, 90, 140, 100), scale, (64, 64, 64), 0.8, 50.0, 50.0, 10.0, -5.0, 60.0)
    translucent_white(px, R(200, 20, 60, 40), hover_opacity)
    return px


# ---- The frame scene ---------------------------------------------------------------------------

FRAME_IMAGES = (1, 2, 3, 4, 5, 6, 7, 9)
FRAME_ROWS = ((4, 1.0), (30, 0.6))
SLOT_COLOURS = ((240, 200, 40), (60, 220, 120), (90, 140, 255), (250, 90, 200))


def round_half_away(x):
    return int(math.floor(x + 0.5)) if x >= 0 else -int(math.floor(0.5 - x))


def whole_edge(v):
    """A view edge in pixels: first to 1/128, then to a whole pixel."""
    return round_half_away(round_half_away(v * 128.0) / 128.0)


def linear_ramp(rgb):
    """256 entries of i/255 of each channel, rounded, with byte 3 = 255."""
    return np.array([[round_half_away(i / 255.0 * c) for c in rgb] + [255] for i in range(256)], dtype=np.uint8)


def read_layers(path):
    data = open(path, 'rb').read()
    pos = 0
    images = {}
    while pos < len(data):
        number, slot, bpp, w, h, ox, oy, align = struct.unpack_from('<8i', data, pos)
        (scale,) = struct.unpack_from('<d', data, pos + 32)
        pos += 40
        raw = np.frombuffer(data, dtype=np.uint8, count=w * h * bpp, offset=pos).reshape(h, w, bpp)
        pos += w * h * bpp
        images.setdefault(number, []).append(dict(slot=slot, bpp=bpp, w=w, h=h, ox=ox, oy=oy, align=align,
                                                  scale=scale, raw=raw))
    return images


def scaled_axis(n, o, r, step, bits):
    """Copy size, offset and first sampling position on one axis (the alignment bits 2 move the
    content by the uncovered part e of the last pixel, bits 1 by half of it)."""
    new_o = math.floor(o * r)
    shift = new_o * step - o
    span = n - shift
    size = math.ceil(math.trunc(span * 128 * r) / 128)
    start = shift + step / 2 - 0.5
    e = size - span * r
    if bits == 2:
        start += e * step
    elif bits == 1:
        start += e * step / 2
    return size, new_o, start


def scaled_copy(layer, scale):
    """(raw pixels, offset x, offset y) of the layer's copy for a window scale."""
    if scale == layer['scale']:
        return layer['raw'], layer['ox'], layer['oy']
    r = scale * (1.0 / layer['scale'])
    step = 1.0 / r
    w, ox, sx = scaled_axis(layer['w'], layer['ox'], r, step, layer['align'] & 3)
    h, oy, sy = scaled_axis(layer['h'], layer['oy'], r, step, (layer['align'] >> 2) & 3)
    src = layer['raw'].astype(np.float64)
    res = np.einsum('yh,hwc->ywc', matrix(h, sy, step, layer['h']), src)
    res = np.einsum('xw,ywc->yxc', matrix(w, sx, step, layer['w']), res)
    return np.clip(np.floor(res + 0.5), 0, 255).astype(np.uint8), ox, oy


def frame_scene(images, scale):
    W, H = round_half_away(200 * scale), round_half_away(52 * scale)
    px = np.zeros((H, W, 4), dtype=np.int64)
    fill(px, (0, 0, W, H), (40, 60, 80))
    ramps = [linear_ramp(c) for c in SLOT_COLOURS]
    for y_units, opacity in FRAME_ROWS:
        alpha = alpha_of(opacity)
        for i, number in enumerate(FRAME_IMAGES):
            x0, y0 = whole_edge((2 + 23 * i) * scale), whole_edge(y_units * scale)
            x1, y1 = whole_edge((2 + 23 * i + 16) * scale), whole_edge((y_units + 16) * scale)
            clip = (x0, y0, x1 - x0, y1 - y0)
            for layer in images.get(number, []):
                raw, ox, oy = scaled_copy(layer, scale)
                if raw.shape[0] == 0 or raw.shape[1] == 0:
                    continue
                draw_layer(layer['bpp'], alpha < 32640, alpha, raw, ramps[layer['slot'] % 4], px, x0 + ox, y0 + oy,
                           clip)
    return px


def main():
    if len(sys.argv) == 4 and sys.argv[1] == '--frames':
        images = read_layers(sys.argv[2])
        for scale, name in ((1.0, '1'), (1.5, '1.5'), (2.0, '2')):
            write_png(os.path.join(sys.argv[3], 'frame-scene-%s.png' % name), frame_scene(images, scale))
        return
    out = sys.argv[1]
    for scale in (1, 2):
        write_png(os.path.join(out, "editor-scene-%d.png" % scale), scene(scale, 0.25))
        write_png(os.path.join(out, "editor-scene-hover-%d.png" % scale), scene(scale, 0.75))


if __name__ == "__main__":
    main()

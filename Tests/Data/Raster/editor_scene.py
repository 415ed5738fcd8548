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
colour slot, bytes per pixel, width, height, offset x, offset y, align, level; double scale; then the
raw pixels (width x height x bytes per pixel; four-byte pixels blue, green, red, alpha).

With --controls, the controls scene instead: the product's frame sets, buttons, check box, A/B
button and pictures as the frame, button and picture views draw them, composed here from the raw
layers of each set (LAYERS_DIR/NAME.bin, written by `halmira-tool imageset show NAME.is --raw`,
and its ranges, LAYERS_DIR/NAME.ranges, the command's output: a line "NAME FIRST LAST" each;
Tests/Data/Raster/controls-layers holds those of Gfx/Imagesets). The window is 400 x 150 units
with a colour fill (40, 60, 80); CONTROLS below lists the views. A framed view lays its nine pieces
out from the corner extents (truncated pixels at the window scale): left L = max(bottom-left,
top-left width), right R, top T and bottom B likewise, an overflow taken half from each side; the
middle column is left-aligned and tiled across, the middle row tiled down, the right column
right-aligned, the bottom row bottom-aligned; the centre is filled with the ramp entry of the
bottom-right corner's level. Tiles repeat at the piece's extent from the piece's own position,
the first copy in each paint tile (240 x 144 pixels, 240 x 150 at scale 1.5) being the last one at
or before the tile's edge, so a copy wider than its extent (the uncovered last column of a
resampled piece) overlaps the next. Pictures sit at the top left of their view. Each view's
layers take the linear ramp of its colour (COLOURS). Writes controls-scene-1.png,
controls-scene-1.5.png and controls-scene-2.png. Usage: editor_scene.py --controls LAYERS_DIR OUT_FOLDER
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
        number, slot, bpp, w, h, ox, oy, align, level = struct.unpack_from('<9i', data, pos)
        (scale,) = struct.unpack_from('<d', data, pos + 36)
        pos += 44
        raw = np.frombuffer(data, dtype=np.uint8, count=w * h * bpp, offset=pos).reshape(h, w, bpp)
        pos += w * h * bpp
        images.setdefault(number, []).append(dict(slot=slot, bpp=bpp, w=w, h=h, ox=ox, oy=oy, align=align,
                                                  scale=scale, level=level, raw=raw))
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


# ---- The controls scene ------------------------------------------------------------------------

# The ramps of the scene's colours: panels, buttons, the accent of lit buttons, the shadows.
COLOURS = ((120, 132, 152), (150, 162, 184), (96, 178, 238), (60, 60, 72))
# (kind, set, range, x, y, width, height, colour): "frame" a framed view with a centre fill,
# "picture" one image of the range at the view's top left. The same list as the C++ test's.
CONTROLS = (
    ('frame', 'framex1', '', 4, 6, 40, 40, 0),
    ('frame', 'framex2', '', 48, 6, 40, 40, 0),
    ('frame', 'framedecor', '', 92, 6, 40, 40, 0),
    ('frame', 'popup', '', 136, 6, 40, 40, 0),
    ('frame', 'popup2', '', 180, 6, 40, 40, 0),
    ('frame', 'editbox', '', 224, 6, 40, 22, 0),
    ('frame', 'statusbar', '', 268, 6, 40, 14, 0),
    ('frame', 'groupcaption', '', 312, 6, 40, 16, 0),
    ('frame', 'instancename', '', 356, 6, 40, 20, 0),
    ('frame', 'framex1', '', 224, 32, 8, 14, 0),
    ('frame', 'shadow', '', 4, 52, 64, 40, 3),
    ('frame', 'button', '', 12, 60, 48, 24, 1),
    ('frame', 'shadowhard', '', 72, 52, 64, 40, 3),
    ('frame', 'button', 'Active', 80, 60, 48, 24, 2),
    ('frame', 'button', 'Pushed', 140, 60, 48, 24, 1),
    ('frame', 'button', 'B', 196, 60, 48, 24, 1),
    ('frame', 'buttonab', 'B', 252, 60, 36, 24, 1),
    ('frame', 'button', '', 296, 60, 70, 24, 1),
    ('picture', 'button', 'ArrowSm', 354, 70, 8, 6, 0),
    ('picture', 'checkbox', '', 12, 104, 10, 10, 1),
    ('picture', 'checkbox', 'Active', 28, 104, 10, 10, 2),
    ('picture', 'button', 'IconRMB', 46, 102, 10, 14, 0),
    ('picture', 'button', 'Color', 62, 104, 12, 12, 2),
    ('frame', 'framedecor', '', 84, 100, 305, 44, 0),
)
CONTROLS_SIZE = (400, 150)
# The frame of each piece, column by column (left, middle, right), top to bottom.
PIECES = ((0, 0, 6), (0, 1, 1), (0, 2, 4), (1, 0, 3), (1, 2, 0), (2, 0, 7), (2, 1, 2), (2, 2, 5))


def read_layer_sets(folder):
    sets, ranges = {}, {}
    for name in sorted(os.listdir(folder)):
        if name.endswith('.bin'):
            sets[name[:-4]] = read_layers(os.path.join(folder, name))
            ranges[name[:-4]] = {}
            for line in open(os.path.join(folder, name[:-4] + '.ranges')).read().split('\n'):
                if line.strip():
                    rng, first, _last = line.rsplit(' ', 2)
                    ranges[name[:-4]][rng] = int(first)
    return sets, ranges


def extent(layer, vertical, scale):
    size = layer['oy'] + layer['h'] if vertical else layer['ox'] + layer['w']
    return int(size * (1.0 / layer['scale']) * scale)


def tile_grid(scale, W, H):
    s = round_half_away(scale * 100.0)
    step = s // 100 if s % 100 == 0 else (s // 10 if s % 10 == 0 else s)
    tw = (240 + step - 1) // step * step
    th = (144 + step - 1) // step * step
    return [(x, y, tw, th) for y in range(0, H, th) for x in range(0, W, tw)]


def intersect(a, b):
    x0, y0 = max(a[0], b[0]), max(a[1], b[1])
    x1, y1 = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    return (x0, y0, x1 - x0, y1 - y0) if x1 > x0 and y1 > y0 else None


def whole_rect(x, y, w, h):
    x0, y0 = whole_edge(x), whole_edge(y)
    return (x0, y0, whole_edge(x + w) - x0, whole_edge(y + h) - y0)


def first_copy(origin, edge, step):
    d = edge - origin
    k = abs(d) // step * (1 if d >= 0 else -1)
    if d < 0 and d % step != 0:
        k -= 1
    return origin + k * step


def blit_image(px, layers, copies, x, y, clip, ramp, tiles, tile_h=False, tile_v=False, width=0, height=0):
    """Every layer of an image at (x, y), clipped, tiled as asked, tile by tile of the paint."""
    for tile in tiles:
        c = intersect(clip, tile)
        if c is None:
            continue
        tx, ty, tw, th = tile
        xs = [x]
        ys = [y]
        if tile_h:
            xs = list(range(first_copy(x, tx, width), tx + tw, width))
        if tile_v:
            ys = list(range(first_copy(y, ty, height), ty + th, height))
        for py in ys:
            for qx in xs:
                for layer, (raw, ox, oy) in zip(layers, copies):
                    if raw.shape[0] and raw.shape[1]:
                        draw_layer(layer['bpp'], False, 32768, raw, ramp, px, qx + ox, py + oy, c)


def draw_frame(px, images, first, rect_units, scale, ramp, tiles, has_center=True):
    ux, uy, uw, uh = rect_units
    tx, ty, W, H = ux * scale, uy * scale, uw * scale, uh * scale
    view = whole_rect(tx, ty, W, H)
    base = (whole_edge(tx), whole_edge(ty))
    frame = {f: images.get(first + f, []) for f in range(9)}

    def ext(f, vertical):
        return extent(frame[f][0], vertical, scale) if frame[f] else 0

    L = max(ext(6, False), ext(4, False))
    R = max(ext(5, False), ext(7, False))
    T = max(ext(6, True), ext(7, True))
    B = max(ext(5, True), ext(4, True))
    if L + R > W:
        e = (L + R - W) / 2.0
        L, R = L - e, R - e
    if T + B > H:
        e = (T + B - H) / 2.0
        T, B = T - e, B - e
    widths, xs = (L, W - L - R, R), (0.0, L, W - R)
    heights, ys = (T, H - T - B, B), (0.0, T, H - B)

    def piece_rect(col, row):
        if widths[col] <= 0.1 or heights[row] <= 0.1:
            return None
        r = whole_rect(xs[col], ys[row], widths[col], heights[row])
        r = (r[0] + base[0], r[1] + base[1], r[2], r[3])
        return intersect(r, view) if r[2] > 0 and r[3] > 0 else None

    if piece_rect(0, 0) is None:
        return
    centre = piece_rect(1, 1)
    if has_center and centre is not None and frame[5]:
        level = frame[5][0]['level']
        fill(px, centre, tuple(int(v) for v in ramp[level][:3]))
    for col, row, f in PIECES:
        r = piece_rect(col, row)
        if r is None or not frame[f]:
            continue
        # The piece's own rectangle (before clipping to the view) places the image.
        own = whole_rect(xs[col], ys[row], widths[col], heights[row])
        own = (own[0] + base[0], own[1] + base[1], own[2], own[3])
        x = own[0] + (own[2] - ext(f, False) if col == 2 else 0)
        y = own[1] + (own[3] - ext(f, True) if row == 2 else 0)
        copies = [scaled_copy(layer, scale) for layer in frame[f]]
        blit_image(px, frame[f], copies, x, y, r, ramp, tiles, tile_h=col == 1, tile_v=row == 1,
                   width=ext(f, False), height=ext(f, True))


def draw_picture(px, images, first, rect_units, scale, ramp, tiles):
    ux, uy, uw, uh = rect_units
    view = whole_rect(ux * scale, uy * scale, uw * scale, uh * scale)
    layers = images.get(first, [])
    copies = [scaled_copy(layer, scale) for layer in layers]
    blit_image(px, layers, copies, view[0], view[1], view, ramp, tiles)


def controls_scene(sets, ranges, scale):
    W, H = round_half_away(CONTROLS_SIZE[0] * scale), round_half_away(CONTROLS_SIZE[1] * scale)
    px = np.zeros((H, W, 4), dtype=np.int64)
    fill(px, (0, 0, W, H), (40, 60, 80))
    tiles = tile_grid(scale, W, H)
    ramps = [linear_ramp(c) for c in COLOURS]
    for kind, name, rng, x, y, w, h, colour in CONTROLS:
        first = ranges[name][rng]
        if kind == 'frame':
            draw_frame(px, sets[name], first, (x, y, w, h), scale, ramps[colour], tiles)
        else:
            draw_picture(px, sets[name], first, (x, y, w, h), scale, ramps[colour], tiles)
    return px


def main():
    if len(sys.argv) == 4 and sys.argv[1] == '--frames':
        images = read_layers(sys.argv[2])
        for scale, name in ((1.0, '1'), (1.5, '1.5'), (2.0, '2')):
            write_png(os.path.join(sys.argv[3], 'frame-scene-%s.png' % name), frame_scene(images, scale))
        return
    if len(sys.argv) == 4 and sys.argv[1] == '--controls':
        sets, ranges = read_layer_sets(sys.argv[2])
        for scale, name in ((1.0, '1'), (1.5, '1.5'), (2.0, '2')):
            write_png(os.path.join(sys.argv[3], 'controls-scene-%s.png' % name), controls_scene(sets, ranges, scale))
        return
    out = sys.argv[1]
    for scale in (1, 2):
        write_png(os.path.join(out, "editor-scene-%d.png" % scale), scene(scale, 0.25))
        write_png(os.path.join(out, "editor-scene-hover-%d.png" % scale), scene(scale, 0.75))


if __name__ == "__main__":
    main()

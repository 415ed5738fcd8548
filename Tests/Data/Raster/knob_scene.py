#!/usr/bin/python3
"""Reference images of knobs drawn from the product's knob sets, composed from the sets' raw
layers (`halmira-tool imageset show NAME.is --raw`) with resample_reference.py's resampler (through
editor_scene.py's scaled copy) and blit_reference.py's span rules (plain Python and numpy; no code
shared with the C++ side).

The window is 372 x 174 units with a colour fill (40, 60, 80). KNOBS lists the knobs: the set, the
view's rectangle in units, the shown value v and the glow level. Each knob's frames are drawn at
its image position, where the first frame of its current range is centred in the view, in this
order, a frame's first layer in
the linear ramp of its colour slot (SLOTS), clipped to the view:
  style 4 ("knob4": "KnobPointer" (Pa, Pb), "KnobTeeth" (Ta, Tb), ...): "KnobStatic" first frame;
          teeth Ta + (R(v (Pb - Pa)) mod (Tb - Ta + 1)); pointer R(Pa + (Pb - Pa) v); "KnobStaticColor"
          first frame; light R(La + (Lb - La) v)
  style 2 ("knob3", frames relative to the current range's start, 0 here): "Hairlines" first
          frame; frame 0; with a glow, "ColorHover" at opacity glow x the glow colour's opacity (1);
          deg = R(270 v), "Base" at clamp(((deg + 45) mod 10) / 9); p = deg / 270, "LED" at p;
          "Color" first frame; "Indicator" at p
where R rounds halves away from zero and "at p" is the frame R(a + (b - a) p) of a range (a, b).
Writes knob-scene-1.png and knob-scene-2.png.

With --zero, the zero-mark scene instead: a window of 96 x 96 units, the same fill, one "knob3"
knob at (4, 4) bound to a parameter of -24 .. +12 at 0 (v = 2/3), so the display value 0 lies at
z = 2/3: the mark sits at theta = 225 - 270 z = 45 degrees, R(cos theta x r) right of and
R(sin theta x r) above the image position, r the outer radius 0.38 x the knob's width in pixels;
its "HairlineZero" frame is drawn there right after "Hairlines" (clipped to the knob). Writes
knob-zero-scene-1.png and knob-zero-scene-2.png.
With --labels, the labels scene instead: a window of 118 x 118 units, the same fill, one "knob4"
knob at (22, 22) bound to the same parameter (v = 2/3) and hovered, with its value labels shown
(opacity 1): the labels view of 110 x 110 units centred on the knob (its left the knob's left plus
R((74 - 110) / 2) in pixels, likewise the top) draws "LabelBG" of "knoblabels" centred on the
knob in the linear ramp of PANEL (the labels' colour "Panel"), clipped to the labels view; then the seven
captions, the short texts of -24 + 36 i / 6 (one decimal when R(10 |x|) < 100, else a whole
number), each as wide and high
as its measured text (text_scene.py's caption_measure with the font "micro", compact) and placed
around the rotation centre c = (R(0.5 x 74 s + 18 s), R(0.4527027027027027 x 74 s + 18 s)) of
the labels view: theta = 2 pi (0.15 + 0.7 i / 6) - pi / 2, left = c.x - R(cos theta x 38.5 s +
w / 2), top = c.y - R(sin theta x 38.5 s + h / 2) (R after a rounding to 1/128), drawn with
text_scene.py's caption rule in "RulerLabelText" (slot 3). LAYERS_DIR holds knoblabels.bin and
.ranges and the font's raw glyphs micro.bin and micro.glyphs (`halmira-tool font show micro.fnt
--raw micro.bin`). Writes knob-labels-scene-1.png and knob-labels-scene-2.png.
Usage: knob_scene.py [--zero | --labels] LAYERS_DIR OUT_FOLDER (LAYERS_DIR: knob3.bin, knob3.ranges,
knob4.bin, knob4.ranges)
"""
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from blit_reference import draw as draw_layer  # noqa: E402
from editor_scene import linear_ramp, read_layers, round_half_away, scaled_copy, whole_rect  # noqa: E402
from view_scene import alpha_of, fill, write_png  # noqa: E402

SIZE = (372, 174)
# Colour slots: 0 the knob's own colour, 1 "Indicator", 2 the swatch's pointer colour,
# 3 "RulerLabelText", 4 "KnobHoverGlow".
SLOTS = ((150, 160, 176), (250, 180, 60), (90, 200, 255), (220, 220, 220), (255, 255, 255))
# The colour of the knob labels' disc.
PANEL = (30, 34, 40)
# (set, x, y, size, v, glow)
KNOBS = (
    ('knob4', 4, 4, 74, 0.0, 0.0),
    ('knob4', 82, 4, 74, 0.5, 0.0),
    ('knob4', 160, 4, 74, 1.0, 0.0),
    ('knob4', 238, 4, 74, 0.5, 0.4),
    ('knob3', 4, 82, 88, 0.0, 0.0),
    ('knob3', 96, 82, 88, 0.5, 0.0),
    ('knob3', 188, 82, 88, 1.0, 0.0),
    ('knob3', 280, 82, 88, 0.5, 0.4),
)


def R(x):
    return round_half_away(x)


def clamp(x):
    return min(1.0, max(0.0, x))


def at(rng, p):
    a, b = rng
    return R(a + (b - a) * p)


def read_ranges(path):
    out = {}
    for line in open(path).read().split('\n'):
        if line.strip():
            name, first, last = line.rsplit(' ', 2)
            out[name] = (int(first), int(last))
    return out


def plan(ranges, v, glow, zero=False):
    """(frame, opacity, at the zero mark) of every layer, in drawing order."""
    if 'KnobTeeth' in ranges:
        pa, pb = ranges['KnobPointer']
        ta, tb = ranges['KnobTeeth']
        return [(ranges['KnobStatic'][0], 1.0, False), (ta + R(v * (pb - pa)) % (tb - ta + 1), 1.0, False),
                (at(ranges['KnobPointer'], clamp(v)), 1.0, False), (ranges['KnobStaticColor'][0], 1.0, False),
                (at(ranges['KnobLight'], clamp(v)), 1.0, False)]
    out = [(ranges['Hairlines'][0], 1.0, False)]
    if zero:
        out.append((ranges['HairlineZero'][0], 1.0, True))
    out.append((0, 1.0, False))
    if glow != 0.0:
        out.append((ranges['ColorHover'][0], glow, False))
    deg = R(v * 270)
    out.append((at(ranges['Base'], clamp(math.fmod(deg + 45, 10) / 9)), 1.0, False))
    p = deg / 270.0
    out.append((at(ranges['LED'], clamp(p)), 1.0, False))
    out.append((ranges['Color'][0], 1.0, False))
    out.append((at(ranges['Indicator'], clamp(p)), 1.0, False))
    return out


def knob_scene(sets, ranges, scale, knobs=None, size_units=SIZE, zero=None):
    W, H = round_half_away(size_units[0] * scale), round_half_away(size_units[1] * scale)
    px = np.zeros((H, W, 4), dtype=np.int64)
    fill(px, (0, 0, W, H), (40, 60, 80))
    ramps = [linear_ramp(c) for c in SLOTS]
    for name, x, y, size, v, glow in (knobs or KNOBS):
        view = whole_rect(x * scale, y * scale, size * scale, size * scale)
        dx = dy = 0
        if zero is not None:
            theta = math.radians(225.0 - 270.0 * zero)
            r = 0.38 * view[2]
            dx, dy = R(math.cos(theta) * r), -R(math.sin(theta) * r)
        # The image position: the current range's first frame (frame 0 here: "knob4"'s range ""
        # starts there, "knob3" has none) centred in the view, at its extent at the window scale.
        first = sets[name][0][0]
        fw = (first['ox'] + first['w']) / first['scale'] * scale
        fh = (first['oy'] + first['h']) / first['scale'] * scale
        for frame, opacity, at_zero in plan(ranges[name], v, glow, zero is not None):
            layers = sets[name].get(frame, [])
            if not layers:
                continue
            layer = layers[0]
            raw, ox, oy = scaled_copy(layer, scale)
            if raw.shape[0] == 0 or raw.shape[1] == 0:
                continue
            ix = view[0] + R((view[2] - fw) / 2.0)
            iy = view[1] + R((view[3] - fh) / 2.0)
            alpha = alpha_of(opacity)
            if at_zero:
                ix, iy = ix + dx, iy + dy
            draw_layer(layer['bpp'], alpha < 32640, alpha, raw, ramps[layer['slot'] % 5], px, ix + ox, iy + oy, view)
    return px


def whole128(x):
    return R(R(x * 128.0) / 128.0)


def labels_scene(sets, ranges, font, scale):
    from keyboard_scene import KeyboardCanvas
    from text_scene import caption_items, caption_measure, draw_caption
    s = scale
    v = 24.0 / 36.0
    px = knob_scene(sets, ranges, s, (('knob4', 22, 22, 74, v, 0.0),), (118, 118))
    cv = KeyboardCanvas(s, 118, 118, {'RulerLabelText': linear_ramp(SLOTS[3])})
    cv.inner.px[:, :, :] = px
    knob = whole_rect(22 * s, 22 * s, 74 * s, 74 * s)
    view = (knob[0] + R((knob[2] - 110 * s) / 2.0), knob[1] + R((knob[3] - 110 * s) / 2.0),
            R(110 * s), R(110 * s))
    bg = sets['knoblabels'][ranges['knoblabels']['LabelBG'][0]][0]
    raw, ox, oy = scaled_copy(bg, s)
    fw = (bg['ox'] + bg['w']) / bg['scale'] * s
    fh = (bg['oy'] + bg['h']) / bg['scale'] * s
    ix = knob[0] + R((knob[2] - fw) / 2.0)
    iy = knob[1] + R((knob[3] - fh) / 2.0)
    draw_layer(bg['bpp'], False, alpha_of(1.0), raw, linear_ramp(PANEL), cv.px, ix + ox, iy + oy, view)
    cx = whole128(knob[2] * 0.5 + (knob[0] - view[0]))
    cy = whole128(knob[3] * 0.4527027027027027 + (knob[1] - view[1]))
    fonts = {'regular': font}
    for i in range(7):
        x = -24.0 + 36.0 * i / 6.0
        text = '%.1f' % x if R(abs(x) * 10) < 100 else '%d' % R(x)
        w, h = caption_measure(caption_items(text, font), font, s)
        theta = 2.0 * math.pi * (0.15 + 0.7 * i / 6.0) - math.pi / 2.0
        left = cx - whole128(math.cos(theta) * 38.5 * s + w / 2.0)
        top = cy - whole128(math.sin(theta) * 38.5 * s + h / 2.0)
        box = whole_rect(view[0] + left, view[1] + top, w, h)
        draw_caption(cv, box, text, fonts, 'RulerLabelText', None)
    return cv.px


def main():
    zero = sys.argv[1] == '--zero'
    labels = sys.argv[1] == '--labels'
    args = sys.argv[2:] if zero or labels else sys.argv[1:]
    sets, ranges = {}, {}
    for name in ('knob3', 'knob4') + (('knoblabels',) if labels else ()):
        sets[name] = read_layers(os.path.join(args[0], name + '.bin'))
        ranges[name] = read_ranges(os.path.join(args[0], name + '.ranges'))
    if labels:
        from keyboard_scene import read_font
        font = read_font(os.path.join(args[0], 'micro.bin'), os.path.join(args[0], 'micro.glyphs'))
    for scale in (1, 2):
        if labels:
            write_png(os.path.join(args[1], 'knob-labels-scene-%d.png' % scale),
                      labels_scene(sets, ranges, font, float(scale)))
        elif zero:
            px = knob_scene(sets, ranges, float(scale), (('knob3', 4, 4, 88, 24.0 / 36.0, 0.0),), (96, 96),
                            24.0 / 36.0)
            write_png(os.path.join(args[1], 'knob-zero-scene-%d.png' % scale), px)
        else:
            write_png(os.path.join(args[1], 'knob-scene-%d.png' % scale), knob_scene(sets, ranges, float(scale)))


if __name__ == '__main__':
    main()

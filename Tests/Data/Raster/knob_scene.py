#!/usr/bin/python3
"""Reference images of knobs drawn from the product's knob sets, composed from the sets' raw
layers (`halmira-tool imageset show NAME.is --raw`) with resample_reference.py's resampler (through
editor_scene.py's scaled copy) and blit_reference.py's span rules (plain Python and numpy; no code
shared with the C++ side).

The window is 372 x 174 units with a colour fill (40, 60, 80). KNOBS lists the knobs: the set, the
view's rectangle in units, the shown value v and the glow level. Each knob's frames are centred in
its view (the frames are as large as the views) and drawn in this order, a frame's first layer in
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
Usage: knob_scene.py LAYERS_DIR OUT_FOLDER (LAYERS_DIR: knob3.bin, knob3.ranges, knob4.bin, knob4.ranges)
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


def plan(ranges, v, glow):
    """(frame, opacity) of every layer, in drawing order."""
    if 'KnobTeeth' in ranges:
        pa, pb = ranges['KnobPointer']
        ta, tb = ranges['KnobTeeth']
        return [(ranges['KnobStatic'][0], 1.0), (ta + R(v * (pb - pa)) % (tb - ta + 1), 1.0),
                (at(ranges['KnobPointer'], clamp(v)), 1.0), (ranges['KnobStaticColor'][0], 1.0),
                (at(ranges['KnobLight'], clamp(v)), 1.0)]
    out = [(ranges['Hairlines'][0], 1.0), (0, 1.0)]
    if glow != 0.0:
        out.append((ranges['ColorHover'][0], glow))
    deg = R(v * 270)
    out.append((at(ranges['Base'], clamp(math.fmod(deg + 45, 10) / 9)), 1.0))
    p = deg / 270.0
    out.append((at(ranges['LED'], clamp(p)), 1.0))
    out.append((ranges['Color'][0], 1.0))
    out.append((at(ranges['Indicator'], clamp(p)), 1.0))
    return out


def knob_scene(sets, ranges, scale):
    W, H = round_half_away(SIZE[0] * scale), round_half_away(SIZE[1] * scale)
    px = np.zeros((H, W, 4), dtype=np.int64)
    fill(px, (0, 0, W, H), (40, 60, 80))
    ramps = [linear_ramp(c) for c in SLOTS]
    for name, x, y, size, v, glow in KNOBS:
        view = whole_rect(x * scale, y * scale, size * scale, size * scale)
        for frame, opacity in plan(ranges[name], v, glow):
            layers = sets[name].get(frame, [])
            if not layers:
                continue
            layer = layers[0]
            raw, ox, oy = scaled_copy(layer, scale)
            if raw.shape[0] == 0 or raw.shape[1] == 0:
                continue
            # Centred in the view: the frame's extent at the window scale.
            fw = (layer['ox'] + layer['w']) / layer['scale'] * scale
            fh = (layer['oy'] + layer['h']) / layer['scale'] * scale
            ix = view[0] + R((view[2] - fw) / 2.0)
            iy = view[1] + R((view[3] - fh) / 2.0)
            alpha = alpha_of(opacity)
            draw_layer(layer['bpp'], alpha < 32640, alpha, raw, ramps[layer['slot'] % 5], px, ix + ox, iy + oy, view)
    return px


def main():
    sets, ranges = {}, {}
    for name in ('knob3', 'knob4'):
        sets[name] = read_layers(os.path.join(sys.argv[1], name + '.bin'))
        ranges[name] = read_ranges(os.path.join(sys.argv[1], name + '.ranges'))
    for scale in (1, 2):
        write_png(os.path.join(sys.argv[2], 'knob-scene-%d.png' % scale), knob_scene(sets, ranges, float(scale)))


if __name__ == '__main__':
    main()

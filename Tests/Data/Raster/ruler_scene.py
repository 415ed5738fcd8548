#!/usr/bin/python3
"""Reference images of two rulers beside a view, their tick lines placed from the independent
scale-engine reference (Tests/Data/Ruler/ruler_reference.py) and drawn by the ruler's line rule
(plain Python and numpy; no code shared with the C++ side).

The window is 300 x 260 units with a colour fill (40, 60, 80); the ruled view lies at (40, 30),
200 x 200 units, F its rectangle in whole pixels at scale s. Two rulers rule it:
  dB        on its left: -12 .. +12, linear, label size 10, steppings 0.5/1/3 1/3/6 3/6/12, the
            engine's positions from 0 (top) to F.h - 1
  frequency below it: 20 .. 20,000 Hz, logarithmic, label size 24, the same steppings, positions
            from F.w - 1 (left) to 0
A tick at engine position p lies at the whole pixel W(p + F.y) (vertical) or W(p + F.x)
(horizontal), W rounding to 1/128 and then to a whole pixel, halves away from zero; ticks outside
the view are dropped. With g = R(3 s), l_k = R(L_k s) for the lengths L = (4, 5, 6, 8) of levels 0
to 3 and d = l_3 - l_k (lines end on the outer edge of the end marks), a tick of level k draws
  left:   the row y from x = W(F.x) - l_k - g - d to W(F.x) - g - 1 - d
  bottom: the column x from y = W(F.y + F.h) + g + d to W(F.y + F.h) + l_k + g - 1 + d
opaque, in entry 255 (the full level) of the linear ramp of TICK (entry i = i/255 of each channel).
Writes ruler-scene-1.png and ruler-scene-2.png.

With --labels, the same scene with the rulers' labels and the dB ruler hovered, drawn in z order:
the window's children by their order of creation (each 100,000 above the one before), a child of
a view right after the view (1,000 above it, its own children in their order). So the dB ruler's
tick lines come first, then its label area's captions, then its two end-readout frames, and only
then the frequency ruler's tick lines and its captions, which may cover the dB ruler's.
  labels   the reference's labels of each ruler (text, position), each moved onto the nearest tick
           (all levels in level order, the first nearest; none when there are no ticks); with
           p = position + F.y (vertical) or + F.x (horizontal), a label outside the view's extent
           along the axis is dropped. Its box, in pixels, with ws the scale: along the axis from
           p - floor(label size x 0.5 x ws), label size long; across it, ruler size long, with its
           left edge at F.x - (shift + ruler size) ws (dB, on the left) or its top edge at
           F.y + F.h + ws shift (frequency, below); every side rounded half away from zero.
           dB: label size 10, ruler size 40, shift 10, texts aligned right with a right margin of
           2 ws, centred vertically; frequency: label size 24, ruler size 30, shift 5, texts
           centred horizontally, at the top of the box.
  captions text_scene.py's caption rule on the font's raw glyphs ("micro"), the text's width the
           sum of the advances x ws (whole pixels but the last, which is rounded), its height
           (ascent + descent) ws; X = box x + box w - width - 2 ws (right), box x +
           max(0, (box w - width) / 2) (centre); Y = box y + (box h - height) / 2 (centred) or box
           y (top); in the linear ramp of LABEL, clipped to the label area: the union of the
           ruler's boxes (and to the window)
  end readouts of the dB ruler, shown because it is hovered: the frame "readout-max" at the box of
           the label on the scale's start position (the maximum), "readout-min" at the one on its
           end position, each the box's width and 14 units high, drawing the first frame of the
           "ruler" set's "LabelBG" at its top-left in the linear ramp of PLATE, clipped to the frame
           and the window
LAYERS_DIR holds ruler.bin and ruler.ranges (`halmira-tool imageset show ruler.is --raw`) and the
font's raw glyphs micro.bin and micro.glyphs (`halmira-tool font show micro.fnt --raw micro.bin`).
Writes ruler-labels-scene-1.png and ruler-labels-scene-2.png.
Usage: ruler_scene.py OUT_FOLDER
       ruler_scene.py --labels LAYERS_DIR OUT_FOLDER
"""
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', 'Ruler'))
from blit_reference import draw as draw_layer  # noqa: E402
from editor_scene import linear_ramp, read_layers, round_half_away, scaled_copy, whole_edge, whole_rect  # noqa: E402
from ruler_reference import Ruler  # noqa: E402
from view_scene import alpha_of, fill, write_png  # noqa: E402

TICK = (200, 180, 90)
LABEL = (230, 220, 200)
PLATE = (30, 34, 40)
STEPPING = [(0.5, 1.0, 3.0), (1.0, 3.0, 6.0), (3.0, 6.0, 12.0)]
LENGTHS = (4, 5, 6, 8)


def scene_rulers(F, s):
    db = Ruler(start=0.0, end=F[3] - 1.0, lo_val=-12.0, hi_val=12.0, label_size=10.0, scale=s, fmt='%.0f',
               steppings=STEPPING, vertical=True)
    freq = Ruler(start=F[2] - 1.0, end=0.0, lo_val=20.0, hi_val=20000.0, log=True, label_size=24.0, scale=s,
                 fmt='%.0f', steppings=STEPPING, vertical=False)
    db.build()
    freq.build()
    return db, freq


def draw_ticks(px, ruler, vertical, F, s):
    ink = np.array(list(linear_ramp(TICK)[255][:3]) + [255], dtype=np.int64)
    g = round_half_away(3 * s)
    lengths = [round_half_away(v * s) for v in LENGTHS]
    ax, ay = whole_edge(F[0]), whole_edge(F[1] + F[3])
    start = F[1] if vertical else F[0]
    extent = F[3] if vertical else F[2]
    eps = 2.2204461e-16
    for level in range(4):
        d = lengths[3] - lengths[level]
        for p, _minor in ruler.ticks[level]:
            q = p + start
            if q < start - eps * abs(start) or q > start + extent + eps * abs(start + extent):
                continue
            w = whole_edge(q)
            if vertical:
                px[w, ax - lengths[level] - g - d:ax - g - d] = ink
            else:
                px[ay + g + d:ay + lengths[level] + g + d, w] = ink


def ruler_scene(scale):
    s = scale
    W, H = round_half_away(300 * s), round_half_away(260 * s)
    px = np.zeros((H, W, 4), dtype=np.int64)
    fill(px, (0, 0, W, H), (40, 60, 80))
    F = whole_rect(40 * s, 30 * s, 200 * s, 200 * s)
    db, freq = scene_rulers(F, s)
    draw_ticks(px, db, True, F, s)
    draw_ticks(px, freq, False, F, s)
    return px


def label_boxes(ruler, vertical, F, s, label_size, ruler_size, shift):
    """(text, box, position) of every shown label, box (x, y, w, h) in whole pixels."""
    ticks = [p for level in range(4) for p, _ in ruler.ticks[level]]
    out = []
    for position, text in ruler.labels:
        best, nearest = position, 999999.0
        for p in ticks:
            if abs(p - position) < nearest:
                nearest, best = abs(p - position), p
        start = F[1] if vertical else F[0]
        extent = F[3] if vertical else F[2]
        p = best + start
        if p < start or p > start + extent:
            continue
        along = p - math.floor(label_size * 0.5 * s)
        if vertical:
            box = (F[0] - (shift + ruler_size) * s, along, s * ruler_size, s * label_size)
        else:
            box = (along, F[1] + F[3] + s * shift, s * label_size, s * ruler_size)
        out.append((text, tuple(round_half_away(v) for v in box), best))
    return out


def union(boxes):
    x0 = min(b[0] for b in boxes)
    y0 = min(b[1] for b in boxes)
    x1 = max(b[0] + b[2] for b in boxes)
    y1 = max(b[1] + b[3] for b in boxes)
    return (x0, y0, x1 - x0, y1 - y0)


def draw_captions(cv, labels, font, align_right, centre_v):
    from text_scene import caption_items, caption_measure, intersect
    s = cv.scale
    H, W = cv.px.shape[0], cv.px.shape[1]
    clip = intersect(union([b for _, b, _ in labels]), (0, 0, W, H))
    asc, desc = font['ascent'], font['descent']
    for text, (x, y, w, h), _ in labels:
        items = caption_items(text, font)
        tw, th = caption_measure(items, font, s)
        X = x + w - tw - 2.0 * s if align_right else x + max(0.0, (w - tw) * 0.5)
        Y = y + (h - th) * 0.5 if centre_v else float(y)
        gy = round_half_away(round_half_away((Y + asc * s + (th - asc * s - desc * s) * 0.5) * 128.0) / 128.0)
        pen = X
        for _kind, layer, _colour, last in items:
            a = s * layer['adv'] / layer['scale']
            cv.blit(layer, 'Label', whole_edge(pen), gy, clip)
            pen += round_half_away(a) if last else math.floor(a)


def labels_scene(sets, ranges, font, scale):
    from keyboard_scene import KeyboardCanvas
    from text_scene import intersect
    s = scale
    cv = KeyboardCanvas(s, 300, 260, {'Label': linear_ramp(LABEL)})
    fill(cv.px, (0, 0, cv.px.shape[1], cv.px.shape[0]), (40, 60, 80))
    F = whole_rect(40 * s, 30 * s, 200 * s, 200 * s)
    db, freq = scene_rulers(F, s)
    # The dB ruler, its captions, its end readouts.
    draw_ticks(cv.px, db, True, F, s)
    db_labels = label_boxes(db, True, F, s, 10.0, 40.0, 10.0)
    draw_captions(cv, db_labels, font, True, True)
    plate = sets['ruler'][ranges['LabelBG'][0]][0]
    raw, ox, oy = scaled_copy(plate, s)
    for end in (db.start, db.end):
        for _text, (x, y, w, _h), position in db_labels:
            if abs(position - end) <= (abs(position) + abs(end)) * 2.2204461e-16:
                frame = whole_rect(x, y, w, 14 * s)
                clip = intersect(frame, (0, 0, cv.px.shape[1], cv.px.shape[0]))
                draw_layer(plate['bpp'], False, alpha_of(1.0), raw, linear_ramp(PLATE), cv.px, frame[0] + ox,
                           frame[1] + oy, clip)
                break
    # The frequency ruler and its captions.
    draw_ticks(cv.px, freq, False, F, s)
    draw_captions(cv, label_boxes(freq, False, F, s, 24.0, 30.0, 5.0), font, False, False)
    return cv.px


def main():
    if sys.argv[1] == '--labels':
        from knob_scene import read_ranges
        from keyboard_scene import read_font
        sets = {'ruler': read_layers(os.path.join(sys.argv[2], 'ruler.bin'))}
        ranges = read_ranges(os.path.join(sys.argv[2], 'ruler.ranges'))
        font = read_font(os.path.join(sys.argv[2], 'micro.bin'), os.path.join(sys.argv[2], 'micro.glyphs'))
        for scale in (1, 2):
            write_png(os.path.join(sys.argv[3], 'ruler-labels-scene-%d.png' % scale),
                      labels_scene(sets, ranges, font, float(scale)))
        return
    for scale in (1, 2):
        write_png(os.path.join(sys.argv[1], 'ruler-scene-%d.png' % scale), ruler_scene(float(scale)))


if __name__ == '__main__':
    main()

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
Usage: ruler_scene.py OUT_FOLDER
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', 'Ruler'))
from editor_scene import linear_ramp, round_half_away, whole_edge, whole_rect  # noqa: E402
from ruler_reference import Ruler  # noqa: E402
from view_scene import fill, write_png  # noqa: E402

TICK = (200, 180, 90)
STEPPING = [(0.5, 1.0, 3.0), (1.0, 3.0, 6.0), (3.0, 6.0, 12.0)]
LENGTHS = (4, 5, 6, 8)


def ruler_scene(scale):
    s = scale
    W, H = round_half_away(300 * s), round_half_away(260 * s)
    px = np.zeros((H, W, 4), dtype=np.int64)
    fill(px, (0, 0, W, H), (40, 60, 80))
    ink = np.array(list(linear_ramp(TICK)[255][:3]) + [255], dtype=np.int64)
    F = whole_rect(40 * s, 30 * s, 200 * s, 200 * s)
    g = round_half_away(3 * s)
    lengths = [round_half_away(v * s) for v in LENGTHS]
    db = Ruler(start=0.0, end=F[3] - 1.0, lo_val=-12.0, hi_val=12.0, label_size=10.0, scale=s, fmt='%.0f',
               steppings=STEPPING, vertical=True)
    freq = Ruler(start=F[2] - 1.0, end=0.0, lo_val=20.0, hi_val=20000.0, log=True, label_size=24.0, scale=s,
                 fmt='%.0f', steppings=STEPPING, vertical=False)
    ax, ay = whole_edge(F[0]), whole_edge(F[1] + F[3])
    for ruler, vertical in ((db, True), (freq, False)):
        ruler.build()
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
    return px


def main():
    for scale in (1, 2):
        write_png(os.path.join(sys.argv[1], 'ruler-scene-%d.png' % scale), ruler_scene(float(scale)))


if __name__ == '__main__':
    main()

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
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from view_scene import blend_rect, fill, gradient_mult, gradient_rgb, spotlight, write_png  # noqa: E402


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


def main():
    out = sys.argv[1]
    for scale in (1, 2):
        write_png(os.path.join(out, "editor-scene-%d.png" % scale), scene(scale, 0.25))
        write_png(os.path.join(out, "editor-scene-hover-%d.png" % scale), scene(scale, 0.75))


if __name__ == "__main__":
    main()

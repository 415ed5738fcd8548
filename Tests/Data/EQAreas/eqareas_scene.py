#!/usr/bin/python3
"""Reference pictures of the EQ areas behind the response graph, computed independently of the
C++ code.

The graph is response_graph_scene.py's (imported, not copied): the 400 x 200 unit window on its
background, the grid lines, the two sample-rate marks and the five bands' curves on the
20 Hz .. 50 kHz logarithmic axis. Under the grid lie the areas of AREAS and their captions.

An area's rectangle, in pixels of the W x H view: fl, fh = ln(f / 20) / ln(2500) of its low and
high frequency; x = min(fl, fh) W, y = (1 - height / 12 - position / 12) H, width = |fh - fl| W,
height = height / 12 H; its edges go to whole pixels (to 1/128, then to the pixel, halves away
from zero). An enabled area is filled with entry 200 of its colour's linear ramp (entry i = i/255
of each channel, rounded); a disabled one draws nothing and its caption is hidden.

A caption is a one-line, left- and top-aligned read-only text view of the product's "base" font
in the area's colour, as wide and as tall as its text (tw x th, text_scene.py's layout); its left
edge is x when tw exceeds the area's width, else x + width / 2 - tw / 2; its top edge is y - th.
Glyphs are drawn with text_scene.py's text-view rule from the font's raw layers
(keyboard_scene.py's reader of `halmira-tool font show base.fnt --raw`, the files kept in
Tests/Data/Raster/keyboard-font).

Drawing order (the views' z-order in the scene: the areas' view is the window's first child, its
captions its own children, the grid, marks and graph later children of the window): area fills,
captions, then the graph picture of response_graph_scene.py.
Writes eqareas-graph-1.png and eqareas-graph-2.png. Usage: eqareas_scene.py OUT_FOLDER
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RASTER = os.path.join(HERE, "..", "Raster")
sys.path.insert(0, os.path.join(HERE, "..", "ResponseGraph"))
sys.path.insert(0, RASTER)

import golden_sheet as raster  # noqa: E402
import response_graph_scene as graph  # noqa: E402
from editor_scene import linear_ramp, whole_edge  # noqa: E402
from keyboard_scene import read_font  # noqa: E402
from text_scene import Canvas as TextCanvas, Layout, draw_text_view  # noqa: E402
from view_scene import fill  # noqa: E402

FONT_DIR = os.path.join(RASTER, "keyboard-font")

# The swatch's colours 0 .. 2.
COLOURS = ((230, 150, 70), (90, 200, 160), (170, 110, 230))
# title, colour, low Hz, high Hz, height and position in twelfths, enabled
AREAS = (
    ("Low end", 0, 40.0, 160.0, 3, 1, True),
    ("Presence and air", 1, 3000.0, 3600.0, 2, 7, True),
    ("Mud", 2, 200.0, 500.0, 4, 0, False),
)


def fraction(f):
    return math.log(f / graph.FMIN) / math.log(graph.FMAX / graph.FMIN)


def area_rect(area, w, h):
    """(x, y, width, height) in pixels, doubles, relative to the view."""
    _, _, low, high, height, position, _ = area
    fl, fh = fraction(low), fraction(high)
    return (min(fl, fh) * w, (1 - height / 12.0 - position / 12.0) * h, abs(fh - fl) * w, height / 12.0 * h)


def whole_rect(x, y, w, h):
    x0, y0 = whole_edge(x), whole_edge(y)
    return (x0, y0, whole_edge(x + w) - x0, whole_edge(y + h) - y0)


def clipped(rect, w, h):
    x0, y0 = max(rect[0], 0), max(rect[1], 0)
    x1, y1 = min(rect[0] + rect[2], w), min(rect[1] + rect[3], h)
    return (x0, y0, max(0, x1 - x0), max(0, y1 - y0))


def draw_areas(canvas, scale, font):
    w, h = canvas.w, canvas.h
    for area in AREAS:
        if area[6]:
            r = clipped(whole_rect(*area_rect(area, w, h)), w, h)
            fill(canvas.px, r, tuple(int(v) for v in linear_ramp(COLOURS[area[1]])[200][:3]))
    # The captions' text on the same pixels, with the areas' colours as text colours.
    cv = TextCanvas(scale, w / scale, h / scale)
    cv.px = canvas.px
    cv.ramps = {"Area%d" % k: linear_ramp(rgb) for k, rgb in enumerate(COLOURS)}
    fonts = {"regular": font}
    for area in AREAS:
        if not area[6]:
            continue
        x, y, width, _ = area_rect(area, w, h)
        layout = Layout(fonts, scale, 0.0, 0.0, align=1, align_v=1, wrapped=False)
        paragraphs, th = layout.layout([area[0]])
        tw = max(line["width"] for p in paragraphs for line in p["lines"])
        left = x if tw > width else x + width / 2.0 - tw / 2.0
        layout = Layout(fonts, scale, tw, th, align=1, align_v=1, wrapped=False)
        paragraphs, _ = layout.layout([area[0]])
        draw_text_view(cv, (left, y - th, tw, th), paragraphs, {"text": ("Area%d" % area[1],) * 3})


def scene(scale, font):
    original = graph.draw_grid_and_marks

    def under_the_grid(canvas, rate):
        draw_areas(canvas, scale, font)
        original(canvas, rate)

    # The graph's own scene, with the areas drawn just before its grid.
    graph.draw_grid_and_marks = under_the_grid
    try:
        return graph.scene(scale)
    finally:
        graph.draw_grid_and_marks = original


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    font = read_font(os.path.join(FONT_DIR, "base.bin"), os.path.join(FONT_DIR, "base.glyphs"))
    for scale in (1, 2):
        raster.write_png(os.path.join(out, "eqareas-graph-%d.png" % scale), scene(scale, font))


if __name__ == "__main__":
    main()

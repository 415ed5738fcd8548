#!/usr/bin/python3
"""Reference images of the on-screen keyboard "ui:virtual-keyboard" as
`halmira-host editor --headless --open-window VIEW:ui:virtual-keyboard --png F` writes its popup
(F-popup-1.png), composed from the layout rules of the template, the raw layers of the product's
sets and font, the palette's ramp rule and the blit, resampling and caption rules of the other
references here (plain Python and numpy; no code shared with the C++ side).

Layout, in units. The popup is compact around its view "main" (inner border 1), which holds the
groups "alpha", "digits" and "special" side by side, each compact around rows of 24-unit keys
with an inner border of 5 left and right and 3 top and bottom; a row is centred in its group's
inner width (rows of equal width fill it). Key widths: 26, the space bar 140, the special keys 75.
The caps key is an overlay of "alpha" at (5, 75), as wide as its caption (the keys' inner border
"LR5 LR0" leaves no side border; the caption's compact width is its text measured at the window
scale, in units), in its set's "Active" look (the key starts active).

Drawing, in order: the popup frame without borders fills the window with the colour "Border" at
the level of its set's bottom-right corner ("popup"); each group fills its rectangle likewise in
"Panel" ("framex1") and its decorative frame "framex2" draws its borders in "Panel" over it,
without a centre; then each key draws the nine pieces of "button" with a centre fill in "Button"
(editor_scene.py's frame rule); then each key's caption is drawn centred both ways in
"ButtonText" with the font "base". (Views are drawn by z-index: a child lies 1,000 above its
parent, so keys lie above their group's sibling frame and captions above every key.) The palette's colours are its one-entry ramps: tone, contrast 0.5,
brightness 0 and opacity 1 (ramp_reference.py's rule).

Inputs: LAYERS_DIR as editor_scene.py's --controls reads it (NAME.bin and NAME.ranges of the sets
popup, framex1, framex2 and button), FONT.bin (`halmira-tool font show base.fnt --raw FONT.bin`,
the glyph layers) and FONT.glyphs (that command's output: line metrics and advances).
Writes keyboard-popup-1.png and keyboard-popup-2.png.
Usage: keyboard_scene.py LAYERS_DIR FONT.bin FONT.glyphs OUT_FOLDER
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from editor_scene import draw_frame, read_layer_sets, read_layers, round_half_away, tile_grid, whole_rect  # noqa: E402
from ramp_reference import ramp as lab_ramp  # noqa: E402
from text_scene import caption_items, caption_measure, draw_caption  # noqa: E402
from view_scene import fill, write_png  # noqa: E402

# The palette's tones of the colours the keyboard uses.
TONES = {'Border': 0x121417, 'Panel': 0x2c3139, 'Button': 0x3a414b, 'ButtonText': 0xd5dbe2}

KEY_H = 24
GROUPS = (
    ('alpha', ('QWERTYUIOP', 'ASDFGHJKL', 'ZXCVBNM', (' ',)), 26, {' ': 140}),
    ('digits', ('789', '456', '123', '.0-'), 26, {}),
    ('special', (('Bkspace',), ('Tab',), ('OK',), ('Cancel',)), 75, {}),
)


def palette_ramp(tone):
    rgb = ((tone >> 16) & 255, (tone >> 8) & 255, tone & 255)
    entries = lab_ramp(rgb, 0.5, 0.0)
    return np.array([list(e) + [255] for e in entries], dtype=np.uint8)


def read_font(raw_path, glyphs_path):
    layers = read_layers(raw_path)
    font = dict(glyphs={})
    for line in open(glyphs_path):
        parts = line.split()
        if parts and parts[0] == 'metrics':
            font['ascent'], font['descent'], font['extra'], font['height'] = (float(v) for v in parts[1:5])
        elif parts and parts[0] == 'glyph':
            code, advance = int(parts[1]), float(parts[2])
            layer = dict(layers[code][0])
            layer['adv'] = advance
            font['glyphs'][code] = layer
    font['count'] = max(font['glyphs']) + 1 if font['glyphs'] else 0
    return font


class KeyboardCanvas:
    """The window's pixels for text_scene.py's caption drawing, with the palette's ramps."""

    def __init__(self, scale, w_units, h_units, ramps):
        from text_scene import Canvas
        self.inner = Canvas(scale, w_units, h_units)
        self.inner.ramps = ramps
        self.scale = scale
        self.px = self.inner.px

    def blit(self, layer, colour, x, y, clip, opacity=1.0):
        self.inner.blit(layer, colour, x, y, clip, opacity)


def keyboard_layout(font, scale):
    """(width, height, groups): groups as (rect, keys), keys as (label, rect, range), in units."""
    groups = []
    x = 1
    for name, rows, width, special in GROUPS:
        row_widths = [sum(special.get(k, width) for k in row) for row in rows]
        inner_w = max(row_widths)
        gw, gh = inner_w + 10, len(rows) * KEY_H + 6
        keys = []
        for r, row in enumerate(rows):
            kx = x + 5 + (inner_w - row_widths[r]) / 2.0
            for label in row:
                w = special.get(label, width)
                keys.append((label, (kx, 1 + 3 + r * KEY_H, w, KEY_H), ''))
                kx += w
        if name == 'alpha':
            # The caps key, an overlay drawn after the third row's keys, before the space bar.
            # Its caption's compact width: the text measured at the window scale, in units.
            caps_w = caption_measure(caption_items('CAPS', font), font, scale)[0] / scale
            keys.insert(len(keys) - 1, ('CAPS', (x + 5, 1 + 75, caps_w, KEY_H), 'Active'))
        groups.append(((x, 1, gw, gh), keys))
        x += gw
    return x + 1, max(g[0][3] for g in groups) + 2, groups


def fill_frame(px, images, first, rect_units, scale, ramp):
    level = images[first + 5][0]['level']
    r = whole_rect(*(v * scale for v in rect_units))
    fill(px, r, tuple(int(v) for v in ramp[level][:3]))


def keyboard_scene(sets, ranges, font, scale):
    ramps = {name: palette_ramp(tone) for name, tone in TONES.items()}
    W, H, groups = keyboard_layout(font, scale)
    cv = KeyboardCanvas(scale, W, H, ramps)
    px = cv.px
    tiles = tile_grid(scale, px.shape[1], px.shape[0])
    fill_frame(px, sets['popup'], ranges['popup'][''], (0, 0, W, H), scale, ramps['Border'])
    fonts = {'regular': font}
    # Views are drawn by z-index, and a child lies 1,000 above its parent: the groups and their
    # decorative frames (siblings) first, then every key, then every caption.
    for rect, keys in groups:
        fill_frame(px, sets['framex1'], ranges['framex1'][''], rect, scale, ramps['Panel'])
        draw_frame(px, sets['framex2'], ranges['framex2'][''], rect, scale, ramps['Panel'], tiles,
                   has_center=False)
    for rect, keys in groups:
        for label, key, rng in keys:
            draw_frame(px, sets['button'], ranges['button'][rng], key, scale, ramps['Button'], tiles)
    for rect, keys in groups:
        for label, key, rng in keys:
            draw_caption(cv, whole_rect(*(v * scale for v in key)), label, fonts, 'ButtonText', None)
    return px


def main():
    sets, ranges = read_layer_sets(sys.argv[1])
    font = read_font(sys.argv[2], sys.argv[3])
    for scale in (1, 2):
        write_png(os.path.join(sys.argv[4], 'keyboard-popup-%d.png' % scale),
                  keyboard_scene(sets, ranges, font, float(scale)))


if __name__ == '__main__':
    main()

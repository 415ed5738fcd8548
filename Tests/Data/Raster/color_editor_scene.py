#!/usr/bin/python3
"""Reference of the "UI Color Editor" window as `halmira-host editor --headless --open-window
ui.main-window:ui:win-color-editor --png F` writes it (F-popup-1.png), on the colour it starts on,
composed from the window template's layout rules, the picker's rules, the palette's colour-list
rule, the raw layers of the product's sets and fonts, the palette's ramp rule and the frame,
caption, paragraph, slider, blit and ramp rules of the other references here (plain Python and
numpy; no code shared with the C++ side). Every layer is scaled with resample_single.py, which
follows the editor's single-precision resampler: the picker's square is art whose pixels come in
equal pairs, so at scale 1 its copies sit on exact halves that only that arithmetic decides.

Layout, in units. The window is 740 x 340. Its picker lies at (10, 30), 720 x 300. The colour list
takes the picker's left 180 units; of the rest, the square's frame is placed left with an outer
border of 8 left and top, 256 x 256, centred in the 300-unit height with its borders: top 30 + 8 +
(300 - 264) / 2 = 56, left 10 + 180 + 8 = 198; the strip's frame follows it the same way at left
198 + 256 + 8 = 462, 32 x 256; the colour frame fills the rest with an outer border of 8 left and
top: (502, 38, 228, 292). Its rows are 22 high from its top: "Web Color" (the caption 70 wide, then
the hex box 70 wide), "Contrast", "Opacity", "Brightness" (the caption, then the slider, 140 x 16,
centred in the row's height) and "Enable" (hidden for a colour that is not a switch).

The colour is the palette's first colour, "Background" (features "tcob", tone TONE, the palette's
brightness 0 in -60..60, contrast 0.5, opacity 1); with (h, sat, v) the HSV of its tone, drawing in
order:
  frame   the "popup" set's nine pieces over the window with a centre fill, in "Popup"
  title   the caption "UI Color Editor" at (10, 6, 300, 18) in the font "title", left aligned and
          centred in its height, in "Title" (under the window's colour prefix "Popup": "PopupTitle")
  close   the close button at (716, 6, 18, 18): the "button" set's nine pieces (its range "") with
          a centre fill in "Button", and over it the caption "x" in the font "base", centred both
          ways, in "Text" under the button's prefix: "ButtonText"
  list    the text view over the picker's left 180 units: the palette's colour list (below), one
          paragraph a line, left aligned after an inner border of 4 units, top aligned, not wrapped,
          no spacing, in the font "base" with its bold face; paragraph 1 selected (its row filled
          with entry 255 of "Selection", its text in "SelectionText"), the others in "PanelText";
          headings unavailable, drawn at opacity 0.33. Over the list's right 22 units its vertical
          scroll bar (not resizeable: body and caps, scroller_scene.py's rule) between the two
          22-unit arrow areas, in "CSSliderBar", at offset 0 and ratio the list's height over its
          text's height rounded to a pixel (1 when above 0.99)
  square  the fill of the colour's hue (entry 255 of ramp_reference.py's ramp of the rounded bytes
          255 x hueToRGB(h), gamma 0.5, offset 0), every layer of the "colorpicker" set's "square"
          frame, and the "selector" ring 30 x 30 units at (sat x 256 - 15, (1 - v) x 256 - 15)
          units from the square's corner, clipped to the square
  strip   the "hue" frame, and the "marker" frame at the corner of the marker strip's view: 32 x
          512 units at -256 h units from the strip's top, clipped to the strip
  rows    the captions in "PanelText" (font "base", left and top aligned); the hex box, an edit
          well of the "editbox" set's nine pieces with a centre fill in "Panel" (editor_scene.py's
          frame rule), and over it its text, the tone in lower-case hex, centred and top aligned in
          "PanelText"; the sliders of the "csurface" set's "HSlider" range (slider_scene.py's rule)
          at contrast 1 - 0.5, opacity 1 and brightness (0 + 60) / 120, pit "CSSliderBarPit",
          shadow "Shadow", thumb "CSSliderBar"
The colour list (the palette's rule): per direct child of the palette in order, an editable colour
gives "[IMG=is.button#Color:NAME] TITLE", a "core:object" with a title the unavailable heading
"[IMG=is.button#Color:Invisible] [B]TITLE[/B][IMG=is.button#IconCMD:Invisible]" ("Invisible" has
opacity 0: its images draw nothing). The image of "is.button#NAME" is the first layer of the range
NAME of the product's "button" set, drawn in the colour after the colon.
The palette's colours are their one-entry ramps: tone, contrast 0.5, brightness 0 and opacity 1
(ramp_reference.py's rule); colours are read from the product's UserInterface.xml.

Writes color-editor-N.png (the window) and color-editor-N.txt (its regions in pixels, "NAME x y w
h" a line: frame, title, close, list, square, strip, rows, whole) for N = 1 and 2.
Inputs: LAYERS_DIR with NAME.bin and NAME.ranges of the sets colorpicker, popup, button, editbox,
csurface and scroller (`halmira-tool imageset show NAME.is --raw NAME.bin > NAME.ranges`) and FONT.bin and
FONT.glyphs of the fonts base, base_b and title (`halmira-tool font show FONT.fnt --raw FONT.bin >
FONT.glyphs`).
Usage: color_editor_scene.py LAYERS_DIR USER_INTERFACE_XML OUT_FOLDER
"""
import colorsys
import math
import os
import re
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import blit_reference  # noqa: E402
import editor_scene  # noqa: E402
import scroller_scene  # noqa: E402
import slider_scene  # noqa: E402
import text_scene  # noqa: E402
from editor_scene import draw_frame, round_half_away, tile_grid, whole_rect  # noqa: E402
from keyboard_scene import KeyboardCanvas, palette_ramp, read_font  # noqa: E402
from ramp_reference import ramp as lab_ramp  # noqa: E402
from resample_single import scaled_copy  # noqa: E402
from text_scene import Layout, caption_items, caption_measure, round128, run_positions, view_rect  # noqa: E402
from view_scene import fill, write_png  # noqa: E402

TONE = 0x1d2025
SIZE = (740, 340)
TITLE = (10, 6, 300, 18)
CLOSE = (716, 6, 18, 18)
LIST = (10, 30, 180, 300)
LIST_INSET = 4
BAR_WIDTH = 22
SQUARE = (198, 56, 256, 256)
STRIP = (462, 56, 32, 256)
ROWS = (502, 38, 228, 88)
CAPTIONS = (('Web Color', 38), ('Contrast', 60), ('Opacity', 82), ('Brightness', 104))
HEX_BOX = (572, 38, 70, 22)
# (row top, value)
SLIDERS = ((60, 0.5), (82, 1.0), (104, 0.5))
SELECTED = 1
HEADING_OPACITY = 0.33


def blit_opaque(fmt, translucent, alpha, raw, ramp, dst, ox, oy, clip):
    """blit_reference.draw for layers drawn at full opacity, a whole layer at a time: then the
    runs' kinds do not matter (an opaque run draws each pixel's own colour whether it is uniform or
    not), only each pixel's class by its alpha. Translucent draws go to the span-by-span rules."""
    if translucent:
        blit_reference.draw(fmt, translucent, alpha, raw, ramp, dst, ox, oy, clip)
        return
    h, w = raw.shape[0], raw.shape[1]
    cx, cy, cw, ch = clip
    x0, y0 = max(ox, cx), max(oy, cy)
    x1, y1 = min(ox + w, cx + cw), min(oy + h, cy + ch)
    if x1 <= x0 or y1 <= y0:
        return
    p = raw[y0 - oy:y1 - oy, x0 - ox:x1 - ox].astype(np.int64)
    d = dst[y0:y1, x0:x1]
    if fmt == 1:
        c = p[:, :, 0]
        v = np.broadcast_to(np.array(ramp[255], dtype=np.int64), d.shape)
    elif fmt == 2:
        c = p[:, :, 1]
        v = np.array(ramp, dtype=np.int64)[p[:, :, 0]]
    else:
        c = p[:, :, 3]
        v = np.stack([p[:, :, 2], p[:, :, 1], p[:, :, 0], np.full_like(c, 255)], axis=2)
    part = (c >= 4) & (c <= 253)
    whole = c >= 254
    out = d.copy()
    if fmt == 4:
        vt = v.copy()
        vt[:, :, 3] = c
        blended = d + (((vt - d) * (c * 128)[:, :, None] + 16384) >> 15)
    else:
        blended = d.copy()
        blended[:, :, :3] = d[:, :, :3] + (((v[:, :, :3] - d[:, :, :3]) * c[:, :, None]) >> 8)
    out[part] = blended[part]
    out[whole] = v[whole]
    dst[y0:y1, x0:x1] = out


# Every reference module here draws through the single-precision copies and the whole-layer blit.
for module in (editor_scene, scroller_scene, slider_scene, text_scene):
    module.scaled_copy = scaled_copy
    module.draw_layer = blit_opaque


def parse_palette(xml_path):
    """(items, tones, hidden): the colour list's item texts, the tones of every palette colour and
    the names of those of opacity 0."""
    text = open(xml_path, encoding='utf-8').read()
    start = text.index('<ui:dynamic-palette name="palette"')
    end = text.index('</ui:dynamic-palette>', start)
    body = text[text.index('>', start) + 1:end]
    items, tones, hidden, depth = [], {}, set(), 0
    for m in re.finditer(r'<(/?)([\w:-]+)((?:\s+[\w:-]+="[^"]*")*)\s*(/?)>|<!--.*?-->', body, re.S):
        if m.group(0).startswith('<!--'):
            continue
        closing, tag, attrs, empty = m.group(1), m.group(2), m.group(3) or '', m.group(4)
        if closing:
            depth -= 1
            continue
        a = dict(re.findall(r'([\w:-]+)="([^"]*)"', attrs))
        if tag == 'ui:dynamic-color' and 'tone' in a:
            tones[a['name']] = int(a['tone'], 16)
            if a.get('opacity') == '0':
                hidden.add(a['name'])
        if depth == 0:
            if tag == 'ui:dynamic-color' and a.get('editable-features'):
                items.append('[IMG=is.button#Color:%s] %s' % (a['name'], a.get('title', '')))
            elif tag == 'core:object' and a.get('title'):
                items.append('[N/A][IMG=is.button#Color:Invisible] [B]%s[/B][IMG=is.button#IconCMD:Invisible]'
                             % a['title'])
        if not empty:
            depth += 1
    return items, tones, hidden


def hue_to_rgb(h):
    h = min(1.0, max(0.0, h))
    x = 6.0 * h
    s = int(math.floor(x)) % 6
    f = x - math.floor(x)
    return [(1, f, 0), (1 - f, 1, 0), (0, 1, f), (0, 1 - f, 1), (f, 0, 1), (1, 0, 1 - f)][s]


class EditorCanvas(KeyboardCanvas):
    """The window's pixels with the palette's ramps; fills in entry 255 of a colour's ramp, as the
    text view fills its rows; a colour of opacity 0 draws nothing."""

    def __init__(self, scale, ramps, hidden):
        KeyboardCanvas.__init__(self, scale, SIZE[0], SIZE[1], ramps)
        self.inner.fill = self.fill
        self.hidden = hidden

    def fill(self, rect, colour):
        fill(self.px, rect, tuple(int(v) for v in self.inner.ramps[colour][255][:3]))

    def blit(self, layer, colour, x, y, clip, opacity=1.0):
        if colour in self.hidden:
            return
        self.inner.blit(layer, colour, x, y, clip, opacity)


def draw_caption_aligned(cv, box, text, font, colour, centre_v):
    """A caption's one line, left aligned, top aligned or centred in its height (the caption rule
    of text_scene.draw_caption with the left and top alignments)."""
    s = cv.scale
    x, y, W, H = box
    items = caption_items(text, font)
    tw, th = caption_measure(items, font, s)
    Y = y + ((H - th) * 0.5 if centre_v else 0.0)
    asc, desc = font['ascent'] * s, font['descent'] * s
    b = round_half_away((Y + asc + (th - asc - desc) * 0.5) * 128.0) / 128.0
    gy = round_half_away(b)
    pen = float(x)
    for kind, layer, _, last in items:
        q = 1.0 / layer['scale']
        a = s * layer['adv'] * q
        cv.blit(layer, colour, round128(pen), gy, box)
        pen += round_half_away(a) if last else math.floor(a)


def draw_list(cv, items, fonts):
    s = cv.scale
    area = tuple(v * s for v in LIST)
    ax, ay, aw, ah = area
    texts = [t[5:] if t.startswith('[N/A]') else t for t in items]
    unavailable = [t.startswith('[N/A]') for t in items]
    layout = Layout(fonts, s, aw, ah, align=1, align_v=1, wrapped=False, insets=(LIST_INSET * s, 0.0))
    paragraphs, total = layout.layout(texts)
    view = view_rect(area, 0, 0, aw, ah)
    sel = paragraphs[SELECTED]
    cv.fill(view_rect(area, 0, sel['top'], aw, sel['height']), 'Selection')
    ayp = round_half_away(ay)
    for index, p in enumerate(paragraphs):
        opacity = HEADING_OPACITY if unavailable[index] else 1.0
        for line in p['lines']:
            xs, _ = run_positions(line)
            for run, rx in zip(line['runs'], xs):
                px, py = round128(ax + rx), round128(run['offset'] + line['top'] + ayp + line['shift'])
                for k, layer in enumerate(run['layers'][:8]):
                    if run['colour_name'] is not None and not run['char']:
                        colour = run['colour_name'] + ('[%d]' % k if k else '')
                    elif index == SELECTED:
                        colour = 'SelectionText'
                    else:
                        colour = 'PanelText'
                    cv.blit(layer, colour, px, py, view, opacity)
    content = math.ceil(total) if total > 0 else 0
    ratio = min(1.0, max(0.0, ah / content)) if content > 1 else 1.0
    return 1.0 if ratio > 0.99 else ratio


def draw_hex_box(cv, text, fonts):
    s = cv.scale
    area = tuple(v * s for v in HEX_BOX)
    ax, ay, aw, ah = area
    layout = Layout(fonts, s, aw, ah, align=0, align_v=1, wrapped=False)
    paragraphs, _ = layout.layout([text])
    view = view_rect(area, 0, 0, aw, ah)
    ayp = round_half_away(ay)
    for line in paragraphs[0]['lines']:
        xs, _ = run_positions(line)
        for run, rx in zip(line['runs'], xs):
            for layer in run['layers']:
                cv.blit(layer, 'PanelText', round128(ax + rx),
                        round128(run['offset'] + line['top'] + ayp + line['shift']), view)


def colour_editor_scene(sets, ranges, fonts, items, tones, hidden, s):
    names = ['Popup', 'PopupTitle', 'Panel', 'PanelText', 'Selection', 'SelectionText', 'CSSliderBarPit', 'Shadow',
             'CSSliderBar', 'Button', 'ButtonText'] + [name for name in tones]
    ramps = {name: palette_ramp(tones[name]) for name in names}
    ramps['Title'] = ramps['PopupTitle']
    cv = EditorCanvas(s, ramps, hidden)
    px = cv.px
    px[:, :, 3] = 255
    W, H = px.shape[1], px.shape[0]
    tiles = tile_grid(s, W, H)
    regions = []

    def region(name, units):
        regions.append((name,) + whole_rect(*(v * s for v in units)))

    draw_frame(px, sets['popup'], ranges['popup'][''], (0, 0) + SIZE, s, ramps['Popup'], tiles)
    region('frame', (0, 0) + SIZE)
    draw_caption_aligned(cv, whole_rect(*(v * s for v in TITLE)), 'UI Color Editor', fonts['title'], 'Title', True)
    region('title', TITLE)
    draw_frame(px, sets['button'], ranges['button'][''], CLOSE, s, ramps['Button'], tiles)
    text_scene.draw_caption(cv, tuple(v * s for v in CLOSE), 'x', {'regular': fonts['base']}, 'ButtonText', None)
    region('close', CLOSE)

    base = {'regular': fonts['base'], 'bold': fonts['base_b']}
    text_scene.SETS = {'is.button': [(name, sets['button'][first]) for name, first in ranges['button'].items()
                                     if name]}
    ratio = draw_list(cv, items, base)
    if ratio < 1.0:
        bar = (LIST[0] + LIST[2] - BAR_WIDTH, LIST[1] + BAR_WIDTH, BAR_WIDTH, LIST[3] - 2 * BAR_WIDTH)
        slider_scene_bar(px, sets['scroller'], ranges['scroller']['VBar'], bar, ratio, s, ramps['CSSliderBar'], tiles)
    region('list', LIST)

    rgb = [((TONE >> 16) & 255) / 255.0, ((TONE >> 8) & 255) / 255.0, (TONE & 255) / 255.0]
    h, sat, v = colorsys.rgb_to_hsv(*rgb)
    white = editor_scene.linear_ramp((255, 255, 255))
    square = whole_rect(*(c * s for c in SQUARE))
    strip = whole_rect(*(c * s for c in STRIP))
    entry = lab_ramp(tuple(round_half_away(255.0 * c) for c in hue_to_rgb(h)), 0.5, 0.0)[255]
    fill(px, square, tuple(int(c) for c in entry[:3]))

    def picture(image, x, y, clip):
        for layer in sets['colorpicker'][ranges['colorpicker'][image]]:
            raw, ox, oy = scaled_copy(layer, s)
            if raw.shape[0] and raw.shape[1]:
                blit_opaque(layer['bpp'], False, 32768, raw, white, px, x + ox, y + oy, clip)

    picture('square', square[0], square[1], square)
    ring = whole_rect((SQUARE[0] + sat * 256 - 15) * s, (SQUARE[1] + (1 - v) * 256 - 15) * s, 30 * s, 30 * s)
    picture('selector', ring[0], ring[1], editor_scene.intersect(ring, square))
    region('square', SQUARE)
    picture('hue', strip[0], strip[1], strip)
    marker = whole_rect(STRIP[0] * s, STRIP[1] * s - 256 * h * s, 32 * s, 512 * s)
    picture('marker', marker[0], marker[1], editor_scene.intersect(marker, strip))
    region('strip', STRIP)

    for title, top in CAPTIONS:
        draw_caption_aligned(cv, whole_rect(*(c * s for c in (ROWS[0], top, 70, 22))), title, fonts['base'],
                             'PanelText', False)
    draw_frame(px, sets['editbox'], ranges['editbox'][''], HEX_BOX, s, ramps['Panel'], tiles)
    draw_hex_box(cv, '%06x' % TONE, base)
    slider_ramps = [ramps['CSSliderBarPit'], ramps['Shadow'], ramps['CSSliderBar']]
    for top, value in SLIDERS:
        slider_scene.draw_slider(px, sets['csurface'], ranges['csurface']['HSlider'], ROWS[0] + 70, top + 3, 140,
                                 value, s, slider_ramps, tiles)
    region('rows', ROWS)
    regions.append(('whole', 0, 0, W, H))
    return px, regions


def slider_scene_bar(px, images, first, rect_units, ratio, scale, ramp, tiles):
    """The list's bar: scroller_scene.py's bar, not resizeable, at offset 0."""
    scroller_scene.draw_bar(px, images, first, rect_units, True, ratio, scale, ramp, tiles, offset=0.0, frames=3)


def main():
    sets, ranges = read_layer_sets_named(sys.argv[1],
                                         ('colorpicker', 'popup', 'button', 'editbox', 'csurface', 'scroller'))
    fonts = {name: read_font(os.path.join(sys.argv[1], name + '.bin'), os.path.join(sys.argv[1], name + '.glyphs'))
             for name in ('base', 'base_b', 'title')}
    items, tones, hidden = parse_palette(sys.argv[2])
    for scale in (1, 2):
        px, regions = colour_editor_scene(sets, ranges, fonts, items, tones, hidden, float(scale))
        write_png(os.path.join(sys.argv[3], 'color-editor-%d.png' % scale), px)
        with open(os.path.join(sys.argv[3], 'color-editor-%d.txt' % scale), 'w') as out:
            out.write(''.join('%s %d %d %d %d\n' % r for r in regions))


def read_layer_sets_named(folder, names):
    sets, ranges = {}, {}
    for name in names:
        sets[name] = editor_scene.read_layers(os.path.join(folder, name + '.bin'))
        ranges[name] = {}
        for line in open(os.path.join(folder, name + '.ranges')).read().split('\n'):
            if line.strip():
                rng, first, _last = line.rsplit(' ', 2)
                ranges[name][rng] = int(first)
    return sets, ranges


if __name__ == '__main__':
    main()

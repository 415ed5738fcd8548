#!/usr/bin/python3
"""Reference images of the selectors of the product's templates as `halmira-host editor --headless`
draws them, composed from the templates' layout rules, the raw layers of the product's sets and
fonts, the palette's ramp rule and the frame, caption and paragraph rules of the other references
here (keyboard_scene.py, editor_scene.py, text_scene.py; plain Python and numpy, no code shared
with the C++ side).

The editor is the product's definition with a panel of 300 x 100 units at the main window's
top-left corner (a flat fill of 0x283C50), written by --definition below:
  groups    two rows of channel-group buttons ("ui:button-groupsel": 46 x 22, base font) at
            (10, 10) and (10, 40), items "1;1" ... "4;4"; the first row names the second as its
            opposite. The editor's group 0 makes button 0 of both rows active ("ButtonActive");
            a right press held on the first row's button 2 temp-pushes the second row's button 2
            ("Selection").
  fps       the frame-rate row of "ui:selector-fps-row" at (10, 72): condensed buttons 18 high,
            each as wide as its caption (the micro font's text measured at the window scale, in
            units) and 4 units each side, side by side; 40 frames per second (the default) makes
            button 2 active.
  scale     the window-scale selector of "ui:selector-scale" at (220, 10): its 64 x 22 button
            titled "100%".
Buttons draw the nine pieces of the set "button" with a centre fill in their colour, their caption
centred both ways in "ButtonText" (keyboard_scene.py's rules). Colours are the palette's one-entry
ramps of the TONES below (ramp_reference.py's rule).

The drop-down ("ui:window-app-popup-list" opened by a press on the scale button): a window as wide
as its list plus 6 units each side and as high as the list, each rounded up to whole units; the popup frame "popup" without borders
fills it in "Popup" (keyboard_scene.py's fill rule); the list, centred in the inner width, is the seven percentages laid out by
text_scene.py's paragraph rule (base font, left and top aligned, spacing 10, not wrapped), its
width the widest line, in "PanelText"; item 2, the current scale, is selected: its paragraph's
rectangle filled with entry 255 of "Selection" and its text in "SelectionText".

Inputs: LAYERS_DIR (button and popup .bin/.ranges as editor_scene.py reads them), BASE.bin,
BASE.glyphs, MICRO.bin, MICRO.glyphs (`halmira-tool font show FONT --raw FILE.bin > FILE.glyphs`).
Writes selector-rows-N.png (the panel) and selector-popup-N.png for N = 1 and 2.
Usage: selector_scene.py LAYERS_DIR BASE.bin BASE.glyphs MICRO.bin MICRO.glyphs OUT_FOLDER
       selector_scene.py --definition PRODUCT_UserInterface.xml OUT.xml
"""
import math
import os
import re
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from editor_scene import draw_frame, read_layer_sets, tile_grid, whole_rect  # noqa: E402
from keyboard_scene import KeyboardCanvas, fill_frame, palette_ramp, read_font  # noqa: E402
from text_scene import Layout, caption_items, caption_measure, draw_caption, draw_text_view  # noqa: E402
from view_scene import fill, write_png  # noqa: E402

TONES = {'Button': 0x3a414b, 'ButtonActive': 0x4d7ea8, 'Selection': 0x6f9fd0, 'ButtonText': 0xd5dbe2,
         'Popup': 0x262a31, 'PanelText': 0xc9cfd6, 'SelectionText': 0x10141a}
PANEL = (300, 100)
PANEL_RGB = (0x28, 0x3c, 0x50)
GROUP_ROWS = ((10, 10, 0, -1), (10, 40, 0, 2))  # x, y, active, temp-pushed
FPS = (10, 72, ('20', '30', '40', '50', '60', '72'), 2)
SCALE_BUTTON = (220, 10, 64, 22, '100%')
SCALE_ITEMS = ('80%', '90%', '100%', '110%', '125%', '150%', '175%')
SCALE_SELECTED = 2


class SceneCanvas(KeyboardCanvas):
    """Fills in entry 255 of a palette colour's ramp, as the text view fills its rows."""

    def __init__(self, scale, w_units, h_units, ramps):
        KeyboardCanvas.__init__(self, scale, w_units, h_units, ramps)
        self.inner.fill = self.fill

    def fill(self, rect, colour):
        fill(self.px, rect, tuple(int(v) for v in self.inner.ramps[colour][255][:3]))


def button(cv, sets, ranges, rect, colour, label, caption_rect, font):
    draw_frame(cv.px, sets['button'], ranges['button'][''], rect, cv.scale, cv.inner.ramps[colour], cv.tiles)
    draw_caption(cv, whole_rect(*(v * cv.scale for v in caption_rect)), label, {'regular': font}, 'ButtonText',
                 None)


def rows_scene(sets, ranges, base, micro, scale):
    ramps = {name: palette_ramp(tone) for name, tone in TONES.items()}
    cv = SceneCanvas(scale, PANEL[0], PANEL[1], ramps)
    cv.tiles = tile_grid(scale, cv.px.shape[1], cv.px.shape[0])
    fill(cv.px, (0, 0, cv.px.shape[1], cv.px.shape[0]), PANEL_RGB)
    # Every frame lies below every caption (a child is drawn 1,000 z-steps above its parent).
    captions = []
    for x, y, active, pushed in GROUP_ROWS:
        for i in range(4):
            rect = (x + 46 * i, y, 46, 22)
            colour = 'ButtonActive' if i == active else 'Selection' if i == pushed else 'Button'
            draw_frame(cv.px, sets['button'], ranges['button'][''], rect, scale, ramps[colour], cv.tiles)
            captions.append((rect, str(i + 1), base))
    x, y, titles, active = FPS
    for i, title in enumerate(titles):
        w = caption_measure(caption_items(title, micro), micro, scale)[0] / scale
        draw_frame(cv.px, sets['button'], ranges['button'][''], (x, y, w + 8, 18), scale,
                   ramps['ButtonActive' if i == active else 'Button'], cv.tiles)
        captions.append(((x + 4, y, w, 18), title, micro))
        x += w + 8
    bx, by, bw, bh, title = SCALE_BUTTON
    draw_frame(cv.px, sets['button'], ranges['button'][''], (bx, by, bw, bh), scale, ramps['Button'], cv.tiles)
    captions.append(((bx, by, bw, bh), title, base))
    for rect, label, font in captions:
        draw_caption(cv, whole_rect(*(v * scale for v in rect)), label, {'regular': font}, 'ButtonText', None)
    return cv.px


def popup_scene(sets, ranges, base, scale):
    ramps = {name: palette_ramp(tone) for name, tone in TONES.items()}
    fonts = {'regular': base}
    probe = Layout(fonts, scale, 1e9, 1e9, align=1, align_v=1, wrapped=False, spacing=10)
    paragraphs, total = probe.layout(SCALE_ITEMS)
    widest = max(line['width'] for p in paragraphs for line in p['lines'])
    # A window is a whole number of points: the list's window is rounded up to one.
    W, H = math.ceil(12 + widest / scale), math.ceil(total / scale)
    cv = SceneCanvas(scale, W, H, ramps)
    fill_frame(cv.px, sets['popup'], ranges['popup'][''], (0, 0, W, H), scale, ramps['Popup'])
    # The list is an inline row of one, centred in the window's inner width.
    area = (6 * scale + (W - 12 - widest / scale) * 0.5 * scale, 0.0, widest, total)
    layout = Layout(fonts, scale, area[2], area[3], align=1, align_v=1, wrapped=False, spacing=10)
    paragraphs, _ = layout.layout(SCALE_ITEMS)
    colours = {'select': 'Selection', 'select-text': 'SelectionText', 'text': ('PanelText',) * 3}
    draw_text_view(cv, area, paragraphs, colours, selected=SCALE_SELECTED)
    return cv.px


# ---- The editor definition ---------------------------------------------------------------------

# Run-time templates the panel's rows make their buttons from while the definition loads: moved
# before the editor's objects, so that they are known by then.
EARLY_TEMPLATES = ('ui:run-event-params', 'ui:param', 'ui:view-command', 'ui:button-groupsel',
                   'ui:button-selector-condensed', 'ui:dynlist-value-list', 'ui:value-list-manual')


def template_body(src, name, new_name):
    a = src.index('<', src.index('<template name="%s">' % name) + 5)
    inner = src[a:src.index('</template>', a)].strip()
    space = inner.index(' ')
    return inner[:space] + ' name="%s"' % new_name + inner[space:]


def group_row(name, y, opposite):
    items = ''.join('<ui:textview-p content="%d;%d"/>' % (k, k) for k in range(1, 5))
    return ('<ui:view name="%s-box" placement="overlay" alignment-h="left" alignment-v="top" outer-border="L10 T%d" '
            'width="compact" height="compact"><ui:selector-group name="%s" placement="inline" '
            'run-event-params-tag="ui:run-event-params" param-data-tag="ui:param" view-command-tag="ui:view-command" '
            'active-button="-1" button-count="0" button-width="46" is-right-click-allowed="true" separator-char=";" '
            'button-tag="ui:button-groupsel" button-title-list=".groups" group-selector="ui.groupsel" '
            'group-selector-opposite="%s" width="compact" height="compact"><ui:value-list-manual name="groups">%s'
            '</ui:value-list-manual></ui:selector-group></ui:view>') % (name, y, name, opposite, items)



def main_window_end(src):
    """The offset of the main window's closing tag in a definition's text: what is written there
    goes last into the main window, above everything else in it."""
    i = src.index('name="main-window"')
    begin = src.rindex('<', 0, i)
    tag = src[begin + 1:i].split()[0]
    depth = 0
    for m in re.finditer(r'<(/?)%s\b[^>]*?(/?)>' % re.escape(tag), src[begin:]):
        depth += -1 if m.group(1) else (0 if m.group(2) else 1)
        if depth == 0:
            return begin + m.start()
    return -1


def write_definition(product, out):
    src = open(product, encoding='utf-8').read()
    moved = ''
    for name in EARLY_TEMPLATES:
        a = src.index('<template name="%s">' % name)
        b = src.index('</template>', a) + len('</template>')
        moved += src[a:b]
        src = src[:a] + src[b:]
    start = src.index('>', src.index('<definitions')) + 1
    src = src[:start] + moved + src[start:]
    # The panel goes last into the main window, above everything else there.
    end = main_window_end(src)
    panel = ('<ui:gradient-base name="selector-scene" placement="overlay" alignment-h="left" alignment-v="top" '
             'width="%d" height="%d" is-rgb-mode="true" color-top="2636880" color-center="2636880" '
             'color-bottom="2636880">' % PANEL +
             group_row('groups', 10, 'ui.main-window.selector-scene.opposite-box.opposite') +
             group_row('opposite', 40, '') +
             '<ui:view name="fps-box" placement="overlay" alignment-h="left" alignment-v="top" outer-border="L10 T72" '
             'width="compact" height="compact">' + template_body(src, 'ui:selector-fps-row', 'fps') + '</ui:view>'
             '<ui:view name="scale-box" placement="overlay" alignment-h="left" alignment-v="top" '
             'outer-border="L220 T10" width="compact" height="compact">' +
             template_body(src, 'ui:selector-scale', 'scale') + '</ui:view></ui:gradient-base>')
    open(out, 'w', encoding='utf-8').write(src[:end] + panel + src[end:])


def main():
    if sys.argv[1] == '--definition':
        write_definition(sys.argv[2], sys.argv[3])
        return
    sets, ranges = read_layer_sets(sys.argv[1])
    base = read_font(sys.argv[2], sys.argv[3])
    micro = read_font(sys.argv[4], sys.argv[5])
    for scale in (1, 2):
        write_png(os.path.join(sys.argv[6], 'selector-rows-%d.png' % scale),
                  rows_scene(sets, ranges, base, micro, float(scale)))
        write_png(os.path.join(sys.argv[6], 'selector-popup-%d.png' % scale),
                  popup_scene(sets, ranges, base, float(scale)))


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""Reference pictures of the equaliser curve captured in the middle of a gesture, as halmira-host
draws it with a scripted pointer (plain Python and numpy; no code shared with the C++ side).

The editor is the product's definition with a panel of 400 x 200 units at the main window's
top-left corner (written by --definition): a flat fill (40, 60, 80), a control surface bound to
the product's band parameters on the product's axes (20 Hz ... 20 kHz logarithmic, -12 ... +12 dB
linear) with the crosshair shown, and a readout box at (8, 6) units: a row of three captions (the
frequency with 6 units after it, the note with 4 after it, the cents), then the gain, each as
wide and as high as its text (text_scene.py's caption measure with the product's "base" font,
the height rounded up to a whole pixel; each row centred in the widest) and drawn with
text_scene.py's caption rule in "PanelText".

The instance holds the product's default bands: five at 31, 125, 500, 2000 and 8000 Hz, 0 dB,
all switched off. Points, numbers and selection lines follow surface_full_scene.py's rules; the
crosshair is two one-pixel lines of "CrosshairLine" (entry 255 of its ramp) through
((W - 1) x, (1 - y) (H - 1)) of the readout's position, drawn first.
  drag      band 4 (2000 Hz) pressed and moved 40 units right and 30 up: its x grows by
            40 / 400, its y by 30 / 200; dragged, it is switched on (a peak where it stands),
            selected and current, and drawn in its hover colour (the ramp of its tone at the
            palette's hover brightness, 6), as the pointer took it; the readout follows it: the frequency with the product's
            converter rule (below 1000 Hz rounded to a whole Hz, below 10 kHz in kHz with two
            decimals and "k"), the note name and cents against A4 = 440 Hz, the gain with one
            decimal.
  rubber    a rubber band drawn from (60, 30) to (180, 150) units (its far corner one pixel past
            the pointer): its fill (entry 255 of
            "CSSelectBG") under the points, the bands inside it highlighted, its dashed edges;
            the readout and the crosshair at the pointer.
Colours are the palette's ramps of the product's tones (keyboard_scene.py's palette_ramp); a
hovered colour is the ramp of its tone at the palette's hover brightness.
  zoom      the same rectangle drawn with Alt held: a zoom rectangle, which highlights no band and
            shows the "Zoom in" caption (compact, the "base" font) 4 pixels right of its left edge
            and 1 pixel below its top, times the scale.
Writes surface-drag-N.png, surface-rubber-N.png and surface-zoom-N.png for N = 1 and 2.
Usage: surface_gesture_scene.py LAYERS_DIR OUT_FOLDER (LAYERS_DIR: csurface.bin, csurface.ranges,
micro.bin, micro.glyphs, base.bin, base.glyphs)
       surface_gesture_scene.py --definition PRODUCT_UserInterface.xml OUT.xml
"""
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Raster"))
from editor_scene import blit_image, extent, read_layers, scaled_copy, tile_grid, whole_rect  # noqa: E402,E501
from keyboard_scene import KeyboardCanvas, palette_ramp, read_font  # noqa: E402
from ramp_reference import ramp as lab_ramp  # noqa: E402
from selector_scene import main_window_end  # noqa: E402
from text_scene import caption_items, caption_measure, draw_caption  # noqa: E402
from view_scene import fill, write_png  # noqa: E402

from surface_points_scene import R, draw_centred, sub_pixel  # noqa: E402

SIZE = (400, 200)
FMIN, FMAX = 20.0, 20000.0
GMIN, GMAX = -12.0, 12.0
TONES = {'Custom1': 0xe0a458, 'Custom2': 0x6fb07f, 'CSSelectLine': 0x7fb2e5, 'CSSelectBG': 0x3b5a7a,
         'CrosshairLine': 0xc9cfd6, 'PanelText': 0xc9cfd6}
BANDS = (31.0, 125.0, 500.0, 2000.0, 8000.0)
DRAGGED = 3
DRAG = (40.0, -30.0)
RUBBER = ((60.0, 30.0), (180.0, 150.0))
READOUT_AT = (8.0, 6.0)
ZOOM_LABEL = 'Zoom in'
NUMBERED = 5
LABEL_SIZE = 14
# The palette's brightness step of a hovered colour.
HOVER_BRIGHTNESS = 6.0


def hover_ramp(tone):
    rgb = ((tone >> 16) & 255, (tone >> 8) & 255, tone & 255)
    return np.array([list(e) + [255] for e in lab_ramp(rgb, 0.5, HOVER_BRIGHTNESS)], dtype=np.uint8)


def share(f):
    return math.log(f / FMIN) / math.log(FMAX / FMIN)


def fix(v, decimals):
    return '%.*f' % (decimals, v)


def freq_text(f):
    if R(10 * f) <= 999:
        return fix(f, 1)
    if R(f) <= 999:
        return '%d' % R(f)
    if R(f / 10) <= 999:
        return fix(f / 1000, 2) + 'k'
    return fix(f / 1000, 1) + 'k'


def note_of(f):
    """(name, cents) against A4 = 440 Hz, the nearest semitone."""
    names = ('C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B')
    m = 69 + 12 * math.log2(f / 440.0)
    n = R(m)
    return '%s%d' % (names[n % 12], n // 12 - 1), R((m - n) * 100)


def gesture(kind):
    """The points (index, x, y, on, selected, current, hovered), the rubber band (view units or
    None) and the readout position (x, y shares) of a scene."""
    points = []
    for i, f in enumerate(BANDS):
        points.append([i, share(f), 0.5, False, False, False, False])
    if kind == 'drag':
        p = points[DRAGGED]
        p[1] += DRAG[0] / SIZE[0]
        p[2] -= DRAG[1] / SIZE[1]
        p[3] = p[4] = p[5] = p[6] = True
        return points, None, (p[1], p[2])
    return points, RUBBER, None


def scene(images, base, micro, kind, scale):
    W, H = R(SIZE[0] * scale), R(SIZE[1] * scale)
    cv = KeyboardCanvas(scale, SIZE[0], SIZE[1], {'PanelText': palette_ramp(TONES['PanelText'])})
    px = cv.px
    fill(px, (0, 0, W, H), (40, 60, 80))
    tiles = tile_grid(scale, W, H)
    view = (0, 0, W, H)
    ramps = {name: palette_ramp(tone) for name, tone in TONES.items()}
    points, band, readout = gesture(kind)

    # The crosshair through the readout's position.
    if kind == 'drag':
        rx, ry = readout
        line_x, line_y = (W - 1) * rx, (1 - ry) * (H - 1)
    else:
        line_x, line_y = (W - 1) * min(max(RUBBER[1][0] * scale / (W - 1), 0.0), 1.0), RUBBER[1][1] * scale
    cross = tuple(int(v) for v in ramps['CrosshairLine'][255][:3])
    fill(px, whole_rect(line_x, 0, 1, H), cross)
    fill(px, whole_rect(0, line_y, W, 1), cross)

    rubber = None
    if band:
        # In pixels; the far corner is one pixel past the pointer going right or down.
        (x0, y0), (x1, y1) = band
        rubber = (x0 * scale, y0 * scale, x1 * scale + 1.0 - x0 * scale, y1 * scale + 1.0 - y0 * scale)
    if rubber:
        fill(px, whole_rect(*rubber), tuple(int(v) for v in ramps['CSSelectBG'][255][:3]))

    placed = []
    for index, x, y, on, selected, current, hovered in points:
        fx, fy = x * (W - 1), (1 - y) * H
        cx, cy = R(sub_pixel(fx)), R(sub_pixel(fy))
        inside = False
        if rubber:
            bx, by, bw, bh = rubber
            inside = bx - 7 <= fx < bx + bw + 7 and by - 7 <= fy < by + bh + 7
        placed.append((index, cx, cy, current, selected or inside))
        name = 'Custom2' if on else 'Custom1'
        ramp = hover_ramp(TONES[name]) if hovered else ramps[name]
        draw_centred(px, images.get(0, []), cx, cy, view, ramp, scale, tiles, 1.0)
    for index, cx, cy, current, highlighted in placed:
        highlighted = highlighted and kind != 'zoom'
        if current:
            draw_centred(px, images.get(20, []), cx, cy, view, ramps['CSSelectLine'], scale, tiles, 1.0)
        elif highlighted:
            draw_centred(px, images.get(10, []), cx, cy, view, ramps['CSSelectLine'], scale, tiles, 0.5)
    if rubber:
        x0, y0, w, h = rubber
        left, top, right, bottom = R(x0), R(y0), R(x0 + w), R(y0 + h)
        top_frame, side_frame = images.get(50, []), images.get(60, [])
        fw, fh = extent(top_frame[0], False, scale), extent(top_frame[0], True, scale)
        gw, gh = extent(side_frame[0], False, scale), extent(side_frame[0], True, scale)
        for layers, ex, ey, strip, horizontal in ((top_frame, left, top, (x0, y0, w, fh), True),
                                                  (top_frame, left, bottom - fh, (x0, y0 + h - fh, w, fh), True),
                                                  (side_frame, left, top, (x0, y0, gw, h), False),
                                                  (side_frame, right - gw, top, (x0 + w - gw, y0, gw, h), False)):
            copies = [scaled_copy(layer, scale) for layer in layers]
            blit_image(px, layers, copies, ex, ey, whole_rect(*strip), ramps['CSSelectLine'], tiles,
                       tile_h=horizontal, tile_v=not horizontal, width=fw if horizontal else gw,
                       height=fh if horizontal else gh)

    # The numbers.
    for index, cx, cy, _, _ in placed:
        if index < NUMBERED:
            draw_caption(cv, whole_rect(cx, cy, LABEL_SIZE * scale, LABEL_SIZE * scale), str(index + 1),
                         {'regular': micro}, 'PanelText', None)

    # The readout box: the frequency row, then the gain.
    if kind == 'drag':
        f = FMIN * (FMAX / FMIN) ** readout[0]
        gain = GMIN + (GMAX - GMIN) * readout[1]
    else:
        f = FMIN * (FMAX / FMIN) ** min(max(RUBBER[1][0] * scale / (W - 1), 0.0), 1.0)
        gain = GMIN + (GMAX - GMIN) * min(max(1 - RUBBER[1][1] * scale / (H - 1), 0.0), 1.0)
    note, cents = note_of(f)
    rows = (((freq_text(f), 6.0), (note, 4.0), ('%d' % cents, 0.0)), ((fix(gain, 1), 0.0),))

    def row_width(row):
        return sum(caption_measure(caption_items(text, base), base, scale)[0] / scale + after for text, after in row)

    # The rows stacked, each centred in the widest.
    widest = max(row_width(row) for row in rows)
    y = READOUT_AT[1]
    for row in rows:
        x = READOUT_AT[0] + (widest - row_width(row)) * 0.5
        height = 0.0
        for text, after in row:
            tw, th = caption_measure(caption_items(text, base), base, scale)
            box = whole_rect(x * scale, y * scale, tw, math.ceil(th))
            draw_caption(cv, box, text, {'regular': base}, 'PanelText', None)
            x += tw / scale + after
            height = max(height, math.ceil(th) / scale)
        y += height

    # A zoom rectangle's label, 4 pixels (times the scale) right of its left edge and one below
    # its top.
    if kind == 'zoom':
        tw, th = caption_measure(caption_items(ZOOM_LABEL, base), base, scale)
        x0, y0 = rubber[0] + 4.0 * scale, rubber[1] + scale
        draw_caption(cv, whole_rect(x0, y0, tw, math.ceil(th)), ZOOM_LABEL, {'regular': base}, 'PanelText', None)
    return px


def write_definition(product, out):
    src = open(product, encoding='utf-8').read()
    end = main_window_end(src)
    cs = 'ui.main-window.surface-scene.cs'
    params = ''.join('<ui:ui-param name="ui-param-%s" bridge="ui.eq-%s-bridge" group-selector="ui.groupsel"/>' % p
                     for p in (('x', 'freq'), ('y', 'gain'), ('sel', 'band-sel'), ('count', 'band-count'),
                               ('filter-mode', 'mode'), ('prev-filter-mode', 'prev-mode')))

    def caption(name, attr, border):
        return ('<ui:caption name="%s" placement="inline" font-name="shared::font.base" text-color="/PanelText" width="compact" '
                'height="compact"%s title="{*/%s %s}" is-click-through="true"/>'
                % (name, ' inner-border="R%d"' % border if border else '', cs, attr))

    panel = ('<ui:gradient-base name="surface-scene" placement="overlay" alignment-h="left" alignment-v="top" '
             'width="%d" height="%d" is-rgb-mode="true" color-top="2636880" color-center="2636880" '
             'color-bottom="2636880">' % SIZE +
             '<ui:control-surface name="cs" placement="overlay" width="100%" height="100%" '
             'interface-client="ui.interface-client" color-swatch="ui.color-swatch" image-set="shared::is.csurface" '
             'is-crosshair-shown="true" is-gain-shown="true" is-snap-add-band="false" is-export-x="true" is-export-y="true" '
             'is-selection-area-enabled="true" timer-tag="ui:update-timer" update-fps="40" '
             'add-band-auto-types="0,100,5,  100,7000,1,  7000,96000,6" is-zooming-enabled="true" '
             'zoom-in-label="^zoom-in-label" '
             'max-point-number-shown="5" max-point-number-shown-groups="2" '
             'point-num-tag="ui:control-surface-point-num">'
             '<ui:control-surface-layer name="group-main" base-point-num="1" color="1" is-editable="true" '
             'is-vertical="true" kind="point" min-distance="-1" point-count="0" min-max-x="ui.min-max-freq" '
             'min-max-y="ui.min-max-gain">' + params + '</ui:control-surface-layer></ui:control-surface>'
             '<ui:view name="readout" placement="overlay" alignment-h="left" alignment-v="top" width="compact" '
             'height="compact" outer-border="L%d T%d" is-inline-vertical="true" is-click-through="true">'
             % READOUT_AT +
             '<ui:view name="freq" placement="inline" width="compact" height="compact" is-click-through="true">' +
             caption('x', 'curpos-x', 6) + caption('note', 'curpos-note', 4) + caption('detune', 'curpos-detune', 0) +
             '</ui:view>' + caption('y', 'curpos-y', 0) + '</ui:view>'
             '<ui:caption name="zoom-in-label" placement="overlay" alignment-h="left" alignment-v="top" '
             'width="compact" height="compact" font-name="shared::font.base" title="Zoom in" text-color="/PanelText" '
             'is-hidden="true" is-click-through="true"/></ui:gradient-base>')
    open(out, 'w', encoding='utf-8').write(src[:end] + panel + src[end:])


def main():
    if sys.argv[1] == '--definition':
        write_definition(sys.argv[2], sys.argv[3])
        return
    folder = sys.argv[1]
    images = read_layers(os.path.join(folder, 'csurface.bin'))
    micro = read_font(os.path.join(folder, 'micro.bin'), os.path.join(folder, 'micro.glyphs'))
    base = read_font(os.path.join(folder, 'base.bin'), os.path.join(folder, 'base.glyphs'))
    for kind in ('drag', 'rubber', 'zoom'):
        for scale in (1, 2):
            write_png(os.path.join(sys.argv[2], 'surface-%s-%d.png' % (kind, scale)),
                      scene(images, base, micro, kind, float(scale)))


if __name__ == '__main__':
    main()

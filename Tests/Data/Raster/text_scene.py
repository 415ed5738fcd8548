#!/usr/bin/python3
"""Reference images of text drawn by the text layer: a caption and a wrapped, selectable text view,
laid out and composed from the text rules alone (plain Python and numpy; no code shared with the
C++ side, and no font file of ours is read).

The glyphs come straight from the synthetic font's table (Tests/Data/Text/synthetic-font.txt: per
glyph advance, offsets, size and the coverage formula ((3 x + 5 y + seed) mod 4) * 85, layers at
scale 2); the image set "is.button" is the test set of Tests/Support/SyntheticFont.h, described
again below. Layers are scaled with resample_reference.py (through editor_scene.py's scaled copy)
and drawn with blit_reference.py's span rules; fills and the rest with view_scene.py's helpers.

Text scene: a window of 300 x 170 units with a colour fill (40, 60, 80), drawn at scales 1 and 2
(tiles of 240 x 144 pixels split both), holding in drawing order:
  caption  at (90, 6, 180, 24): TEXT_CAPTION centred both ways, text colour Ink, outline and shadow
           in Shade (four outline passes, round(scale) shadow passes, then the text)
  text     at (8, 40, 284, 125): a read-only wrapped text view, left and top aligned, paragraph
           spacing 6, the three TEXT_PARAGRAPHS, paragraph 0 selected (fill Sel, text SelText);
           text colours Ink, Accent, Cool for plain text and the two colour tags
List scene: the same window and background with
  list     at (100, 10, 170, 150): a read-only list of LIST_ITEMS (item 1 unavailable, drawn at
           opacity 0.4; item 2 the separator), left and top aligned, paragraph spacing 4, item 0
           selected, the pointer over item 3 (fill Hover, the remove glyph "Arrow" at its right
           in Ink on a cleared row), item 4 with a child list (the arrow at the right edge)
  field    at (10, 130, 120, 24): an editable one-line field, left aligned and centred in its
           height, characters 1 to 3 selected and the caret after them (both inverted)
Readout scene: the same window and background with four readouts at (10 + 72 i, 60, 64, 24),
           one-line editable views with the text centred both ways: plain, hovered, focused with
           the caret at the end, and focused by Tab with the whole text selected
Auto-scroll scene: the same window and background with an auto-scrolling view part way along its
           text, both arrows shown (see autoscroll_scene; the arrows' raw layers are those of the
           product's set, controls-layers/autoscroll.bin and .ranges, written by
           `halmira-tool imageset show autoscroll.is --raw`)
Alternative readout scene: the same window and background with a self-drawn readout whose text
           overflows, not focused: its end with the ellipsis (see readout_alt_scene)
Colours are linear ramps of the COLOURS below (ramp entry i = i/255 of each channel, rounded).
Writes text-scene-N.png, list-scene-N.png, readout-scene-N.png, autoscroll-scene-N.png and
readout-alt-scene-N.png for N = 1 and 2.
Usage (the checked-in images): /usr/bin/python3 Tests/Data/Raster/text_scene.py Tests/Data/Raster
"""
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from blit_reference import draw as draw_layer  # noqa: E402
from editor_scene import linear_ramp, read_layers, round_half_away, scaled_copy, whole_edge  # noqa: E402
from view_scene import alpha_of, fill, write_png  # noqa: E402

FONT_TABLE = os.path.join(HERE, '..', 'Text', 'synthetic-font.txt')

COLOURS = {
    'Ink': (230, 230, 210),
    'Accent': (250, 170, 40),
    'Cool': (90, 200, 255),
    'Sel': (70, 90, 160),
    'SelText': (255, 255, 255),
    'Shade': (10, 10, 20),
    'Hover': (40, 110, 60),
    'Action': (200, 60, 60),
}
BACKGROUND = (40, 60, 80)

TEXT_CAPTION = 'Gain [IMG=is.button#Arrow:Accent] 10 dB [IMG=is.button#Color]Q'
TEXT_PARAGRAPHS = (
    'Low [B]shelf[/B] boost of 3 dB at the 2[SUP]nd[/SUP] band, wrapped over lines of the view',
    '[C1]Band[SUP]2[/SUP] one[/C1] and [C2]band two[/C2] are tinted, [IMG=is.button#Arrow:Accent] marks one',
    'Above the rule[BR][IMG=is.button#HR][BR]below it [B]bold[/B] words and [C1]more[/C1] at its end',
)


def round128(v):
    """The 1/128 snap and then the whole pixel, half away from zero each time."""
    return round_half_away(round_half_away(v * 128.0) / 128.0)


# ---- Glyphs and images -------------------------------------------------------------------------

def coverage_layer(slot, w, h, ox, oy, advance, seed):
    ys, xs = np.mgrid[0:h, 0:w]
    raw = (((3 * xs + 5 * ys + seed) % 4) * 85).astype(np.uint8).reshape(h, w, 1)
    return dict(slot=slot, bpp=1, w=w, h=h, ox=ox, oy=oy, align=0, scale=2.0, raw=raw, adv=float(advance))


def read_fonts():
    fonts = {}
    for line in open(FONT_TABLE):
        parts = line.split()
        if not parts or parts[0].startswith('#'):
            continue
        f = fonts.setdefault(parts[1], dict(glyphs={}))
        if parts[0] == 'font':
            f['ascent'], f['descent'], f['extra'], f['height'] = (float(v) for v in parts[2:6])
        else:
            code, adv, ox, oy, w, h, seed = (int(v) for v in parts[2:9])
            f['glyphs'][code] = coverage_layer(0, w, h, ox, oy, adv, seed)
    for f in fonts.values():
        f['count'] = max(f['glyphs']) + 1 if f['glyphs'] else 0
    return fonts


def colour_image():
    raw = np.zeros((12, 12, 4), dtype=np.uint8)
    for i in range(144):
        raw[i // 12, i % 12] = (20 * (i % 12), 20 * (i // 12), 200, 255)  # blue, green, red, alpha
    return dict(slot=0, bpp=4, w=12, h=12, ox=0, oy=0, align=0, scale=2.0, raw=raw, adv=0.0)


# The test image set "is.button", in image order (the first is what a missing name gives).
IMAGE_SET = [
    ('Arrow', [coverage_layer(0, 10, 16, 0, 0, 0, 1)]),
    ('HR', [coverage_layer(0, 40, 2, 0, 0, 0, 2)]),
    ('Color', [colour_image()]),
    ('Layers', [coverage_layer(0, 14, 14, 0, 0, 0, 0), coverage_layer(1, 10, 10, 2, 2, 0, 1),
                coverage_layer(2, 6, 6, 4, 4, 0, 2)]),
    ('Tall', [coverage_layer(0, 8, 60, 0, 0, 0, 3)]),
]
SETS = {'is.button': IMAGE_SET}


def find_image(set_name, image_name):
    """(name, layers) of the image, the set's first image for a missing name; None without set."""
    images = SETS.get(set_name)
    if not images:
        return None
    for name, layers in images:
        if name == image_name:
            return name, layers
    return images[0]


def glyph_of(font, code):
    g = font['glyphs'].get(code) if 0 <= code < font['count'] else None
    if g is None and font['count'] >= 165:
        g = font['glyphs'].get(164)
    return g


class Canvas:
    """The window's pixels and the colours' ramps."""

    def __init__(self, scale, w_units, h_units):
        self.scale = scale
        self.px = np.zeros((round_half_away(h_units * scale), round_half_away(w_units * scale), 4), dtype=np.int64)
        self.ramps = {name: linear_ramp(rgb) for name, rgb in COLOURS.items()}
        self.copies = {}

    def rect(self, x, y, w, h):
        """A view's rectangle in whole pixels (x, y, w, h) from units."""
        s = self.scale
        x0, y0 = whole_edge(x * s), whole_edge(y * s)
        return (x0, y0, whole_edge((x + w) * s) - x0, whole_edge((y + h) * s) - y0)

    def blit(self, layer, colour, x, y, clip, opacity=1.0):
        if layer['w'] == 0 or layer['h'] == 0:
            return
        key = (id(layer), self.scale)
        if key not in self.copies:
            self.copies[key] = scaled_copy(layer, self.scale)
        raw, ox, oy = self.copies[key]
        if raw.shape[0] == 0 or raw.shape[1] == 0:
            return
        alpha = alpha_of(opacity)
        if alpha < 1:
            return
        ramp = self.ramps[colour] if colour else linear_ramp((255, 255, 255))
        draw_layer(layer['bpp'], alpha < 32640, alpha, raw, ramp, self.px, x + ox, y + oy, clip)

    def fill(self, rect, colour):
        fill(self.px, rect, COLOURS[colour])


def intersect(a, b):
    x0, y0 = max(a[0], b[0]), max(a[1], b[1])
    x1, y1 = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    return (x0, y0, max(0, x1 - x0), max(0, y1 - y0))


# ---- Caption -----------------------------------------------------------------------------------

def caption_items(text, font):
    """(kind, layer, colour name, is last character) of every item of a caption text."""
    items = []
    p = 0
    while p < len(text):
        c = text[p]
        if c != '[':
            g = glyph_of(font, ord(c))
            if g is not None:
                items.append(('glyph', g, '', p == len(text) - 1))
            p += 1
            continue
        end = text.find(']', p)
        if text[p + 1:p + 5] == 'IMG=' and end > 0 and '#' in text[p + 5:end]:
            tag = text[p + 5:end]
            path, rest = tag.split('#', 1)
            name, colour = (rest.split(':', 1) + ['Text'])[:2] if ':' in rest else (rest, 'Text')
            found = find_image(path, name)
            if found:
                items.append(('image', found[1][0], colour, False))
            p = end + 1
            continue
        p = end + 1 if end >= 0 else len(text)
    return items


def caption_measure(items, font, s):
    width = 0.0
    height = (font['descent'] + font['ascent']) * s
    for kind, layer, _, last in items:
        q = 1.0 / layer['scale']
        if kind == 'image':
            width += round_half_away((layer['w'] + layer['ox']) * s * q)
            height = max(height, (layer['h'] + layer['oy']) * s * q)
        else:
            a = s * layer['adv'] * q
            width += round_half_away(a) if last else math.floor(a)
    return width, height


def draw_caption(cv, box, text, fonts, text_colour, outline):
    font = fonts['regular']
    s = cv.scale
    x, y, W, H = box  # pixels of the view's area
    clip = box
    items = caption_items(text, font)
    tw, th = caption_measure(items, font, s)
    passes = []
    if outline:
        passes += [(outline, -1, 0), (outline, 0, -1), (outline, 1, 0), (outline, 0, 1)]
        n = round_half_away(s)
        passes += [(outline, s * 0.75 * e / n, s * 0.75 * e / n) for e in range(1, n + 1)]
    passes.append((None, 0, 0))
    asc, desc = font['ascent'], font['descent']
    for pass_colour, dx, dy in passes:
        X = x + max(0.0, (W - tw) * 0.5)
        Y = y + (H - th) * 0.5
        b = round_half_away((Y + dy + asc * s + (th - asc * s - desc * s) * 0.5) * 128.0) / 128.0
        gy = round_half_away(b)
        pen = X + dx
        for kind, layer, colour_name, last in items:
            q = 1.0 / layer['scale']
            rx = round128(pen)
            if kind == 'glyph':
                ry = gy
                a = s * layer['adv'] * q
                adv = round_half_away(a) if last else math.floor(a)
                colour = pass_colour or text_colour
            else:
                ry = round128(H * 0.5 + y - (layer['h'] + layer['oy']) * s * q * 0.5)
                adv = round_half_away((layer['w'] + layer['ox']) * s * q)
                colour = pass_colour or (text_colour if colour_name == 'Text' else colour_name)
            cv.blit(layer, colour, rx, ry, clip)
            pen += adv


# ---- Paragraph layout --------------------------------------------------------------------------

VARIANT_STYLES = ('bold', 'bold-italic', 'italic', 'regular', 'superscript')
SEPARATOR = '[IMG=is.button#HR:Action]'
FORMAT_TAGS = {'B': ('b', True), '/B': ('b', False), 'I': ('i', True), '/I': ('i', False),
               'C1': ('c1', True), '/C1': ('c1', False), 'C2': ('c2', True), '/C2': ('c2', False),
               'SUP': ('sup', True), '/SUP': ('sup', False)}


class Layout:
    """The layout of a text model's paragraphs at a scale: lines of runs, tops and heights."""

    def __init__(self, fonts, s, available_width, available_height, align=1, align_v=1, wrapped=True,
                 modifier=0.0, spacing=0.0, insets=(0.0, 0.0)):
        reg = fonts['regular']
        self.fonts = fonts
        self.s = s
        self.asc = reg['ascent'] * s * 0.9998
        self.desc = reg['descent'] * s
        self.fh = reg['height'] * s
        self.r = round_half_away(modifier * 0.5 * s)
        self.aw, self.ah = available_width, available_height
        self.align, self.align_v, self.wrapped = align, align_v, wrapped
        self.spacing = spacing
        self.left, self.right = insets

    def variant(self, st):
        if st['sup']:
            name = 'superscript'
        elif st['b'] and st['i']:
            name = 'bold-italic'
        elif st['b']:
            name = 'bold'
        elif st['i']:
            name = 'italic'
        else:
            name = 'regular'
        return self.fonts.get(name) or self.fonts['regular']

    def glyph_offset(self, sup):
        return self.r + (math.ceil(self.asc + self.desc) - math.ceil(self.desc)) + (-0.5 * self.fh if sup else 0.0)

    def line_x(self, width, has_rule):
        if has_rule:
            return 0.0
        if self.align == 0:
            return (self.aw - width) * 0.5
        if self.align == 2:
            return self.aw - width - 2 * self.s - self.right
        return self.left

    def paragraph(self, text):
        """Lines of one paragraph: dict(runs, natural, shift, width, x, extra)."""
        s = self.s
        max_width = self.aw - self.left - self.right
        lines = []
        if self.wrapped and max_width < 1.0:
            return lines
        separator = text == SEPARATOR
        if text == '':
            lines.append(dict(runs=[], natural=self.asc + self.desc, shift=0.0, width=0.0,
                              x=self.line_x(0.0, False), extra=0.0))
            return lines
        st = dict(b=False, i=False, c1=False, c2=False, sup=False)
        pending, x = [], 0.0
        H = 0.0 if separator else self.asc + self.desc
        S, rule, spaces = 0.0, False, 0
        save = None
        prev_run = False
        n = len(text)
        i = 0

        def end_line(width, broken):
            has_rule = rule
            line = dict(runs=list(pending), natural=H, shift=S, width=width, x=self.line_x(width, has_rule),
                        extra=0.0)
            if self.align == 3 and not has_rule:
                line['x'] = self.left
                if broken and spaces > 0:
                    line['extra'] = (max_width - width) / spaces
            lines.append(line)

        while i <= n:
            c = '\n' if i == n else text[i]
            if c == ' ':
                spaces += 1
                save = dict(index=i, x=x + (1 if prev_run else 0), H=H, S=S, st=dict(st))
            run = None
            a = 0.0
            next_i = i + 1
            ends = False
            if c == '[':
                close = text.find(']', i + 1)
                tag = text[i + 1:close] if close >= 0 else None
                if tag is not None and tag in FORMAT_TAGS:
                    key, on = FORMAT_TAGS[tag]
                    st[key] = on
                    i = close + 1
                    prev_run = False
                    continue
                if tag == 'BR':
                    ends = True
                    next_i = close + 1
                elif tag is not None and tag.startswith('IMG='):
                    pieces = [p for p in tag[4:].split(':') if p]
                    path = [p for p in pieces[0].split('#') if p] if pieces else []
                    found = find_image(path[0], path[1] if len(path) > 1 else '') if path else None
                    if found:
                        name, layers = found
                        next_i = close + 1
                        if not layers:
                            i = next_i
                            prev_run = False
                            continue
                        layer = layers[0]
                        q = 1.0 / layer['scale']
                        is_rule = path[0] == 'is.button' and name == 'HR'
                        h = (layer['h'] + layer['oy']) * s * q
                        if h > H:
                            S = self.fh * 0.5 + h * 0.5 - self.asc
                            H = h
                        if is_rule:
                            S = 0.0
                            rule = True
                        a = 0.0 if is_rule else float(math.trunc((layer['w'] + layer['ox']) * s * q))
                        offset = self.r if is_rule else self.r + (self.asc + self.desc) * 0.5 - h * 0.5
                        run = dict(layers=layers, adv=a, offset=offset, space=False, char=False,
                                   colour_name=pieces[1] if len(pieces) > 1 else None, rule=is_rule,
                                   selector=2 if st['c2'] else (1 if st['c1'] else 0))
            if c == '\n':
                ends = True
            if run is None and not ends:
                code = ord(c)
                if code >= 32:
                    g = glyph_of(self.variant(st), code)
                    if g is not None:
                        q = 1.0 / g['scale']
                        a = g['adv'] * s * q
                        after = text[i + 1] if i + 1 < n else '\n'
                        a = float(round_half_away(a)) if after == '\n' else float(math.floor(a))
                        run = dict(layers=[g], adv=a, offset=self.glyph_offset(st['sup']), space=c == ' ',
                                   char=True, colour_name=None, rule=False,
                                   selector=2 if st['c2'] else (1 if st['c1'] else 0))
            if ends:
                end_line(x, False)
                pending, x = [], 0.0
                H, S, rule, spaces = self.asc + self.desc, 0.0, False, 0
                save = None
                prev_run = False
                if i >= n:
                    break
                i = next_i
                continue
            if self.wrapped and x + a > max_width and save is not None:
                broken = False
                if c == ' ':
                    broken = True
                else:
                    for k in range(len(pending) - 1, 0, -1):
                        if pending[k]['space']:
                            del pending[k:]
                            broken = True
                            break
                if broken:
                    x, H, S = save['x'], save['H'], save['S']
                    st = dict(save['st'])
                    spaces -= 1
                    end_line(x, True)
                    i = save['index'] + 1
                    pending, x = [], 0.0
                    H, S, rule, spaces = self.asc + self.desc, 0.0, False, 0
                    save = None
                    prev_run = False
                    continue
            if run is not None:
                pending.append(run)
                x += a
            prev_run = run is not None
            i = next_i
        return lines

    def layout(self, texts):
        paragraphs = []
        y = 0.0
        any_line = False
        for p, text in enumerate(texts):
            lines = self.paragraph(text)
            top = y
            if p > 0:
                y += self.spacing * self.s
            height = 0.0
            for line in lines:
                h = 2 * self.r + line['natural']
                line['height'] = math.ceil(h)
                line['top'] = y + (line['height'] - h) * 0.5
                y += line['height']
                height += line['height']
                any_line = True
            # The row a highlight fills: the paragraph's lines and the gap after them (the gap
            # above belongs to the row before), so the text sits in the middle of its row.
            gap = self.spacing * self.s
            paragraphs.append(dict(top=top, height=height, lines=lines,
                                   row_top=top + (gap if p > 0 else 0.0), row_height=height + gap))
        total = y if any_line else self.asc + self.desc
        if self.align_v == 0 and paragraphs:
            d = (self.ah - total) * 0.5
            for par in paragraphs:
                par['top'] += d
                par['row_top'] += d
                for line in par['lines']:
                    line['top'] += d
        return paragraphs, total


# ---- Text view ---------------------------------------------------------------------------------

def draw_text_view(cv, area, paragraphs, colours, selected=-1, hovered=-1):
    """Fills and runs of a text view whose area is (x, y, w, h) in pixels (doubles)."""
    ax, ay, aw, ah = area
    view = (whole_edge(ax), whole_edge(ay), whole_edge(ax + aw) - whole_edge(ax), whole_edge(ay + ah) - whole_edge(ay))
    bx, by = whole_edge(ax), whole_edge(ay)

    def row_rect(p):
        x0, y0 = whole_edge(0.0), whole_edge(p['row_top'])
        x1, y1 = whole_edge(aw), whole_edge(p['row_top'] + p['row_height'])
        return intersect((x0 + bx, y0 + by, x1 - x0, y1 - y0), view)

    if selected >= 0 and colours.get('select'):
        cv.fill(row_rect(paragraphs[selected]), colours['select'])
    if hovered >= 0 and hovered != selected and colours.get('hover'):
        cv.fill(row_rect(paragraphs[hovered]), colours['hover'])
    ayp = round_half_away(ay)
    for index, p in enumerate(paragraphs):
        for line in p['lines']:
            x = ax + line['x']
            for run in line['runs']:
                px, py = round128(x), round128(run['offset'] + line['top'] + ayp + line['shift'])
                for k, layer in enumerate(run['layers'][:8]):
                    if index == selected and (run['colour_name'] is None or run['char']) and colours.get('select-text'):
                        colour = colours['select-text']
                    elif run['colour_name'] is not None:
                        colour = run['colour_name'] + ('[%d]' % k if k else '')
                    else:
                        colour = colours['text'][run['selector']]
                    cv.blit(layer, colour, px, py, view)
                x += run['adv'] + (line['extra'] if run['space'] else 0.0)


def xor_rect(px, rect):
    """The inverting of marks: XOR (255, 255, 255, 64) over the rectangle."""
    x, y, w, h = rect
    if w > 0 and h > 0:
        px[y:y + h, x:x + w] ^= np.array([255, 255, 255, 64], dtype=np.int64)


def view_rect(area, x, y, w, h):
    """A draw rectangle given in view coordinates: whole pixels, moved by the area's whole-pixel
    corner and cut to the view."""
    ax, ay, aw, ah = area
    bx, by = whole_edge(ax), whole_edge(ay)
    view = (bx, by, whole_edge(ax + aw) - bx, whole_edge(ay + ah) - by)
    x0, y0 = whole_edge(x), whole_edge(y)
    r = (x0 + bx, y0 + by, whole_edge(x + w) - x0, whole_edge(y + h) - y0)
    if r[2] <= 0 or r[3] <= 0:
        return (0, 0, 0, 0)
    return intersect(r, view)


def run_positions(line):
    """The x of every run of a line relative to the view (line x, advances, justify extra)."""
    xs, x = [], line['x']
    for run in line['runs']:
        xs.append(x)
        x += run['adv'] + (line['extra'] if run['space'] else 0.0)
    return xs, x


def text_scene(fonts, scale):
    cv = Canvas(scale, 300, 170)
    fill(cv.px, (0, 0, cv.px.shape[1], cv.px.shape[0]), BACKGROUND)
    draw_caption(cv, cv.rect(90, 6, 180, 24), TEXT_CAPTION, fonts, 'Ink', 'Shade')
    area = (8 * scale, 40 * scale, 284 * scale, 125 * scale)
    layout = Layout(fonts, scale, area[2], area[3], align=1, align_v=1, wrapped=True, spacing=6)
    paragraphs, _ = layout.layout(TEXT_PARAGRAPHS)
    colours = {'select': 'Sel', 'select-text': 'SelText', 'text': ('Ink', 'Accent', 'Cool')}
    draw_text_view(cv, area, paragraphs, colours, selected=0)
    return cv.px


# ---- List scene --------------------------------------------------------------------------------

LIST_ITEMS = ('Alpha', '[N/A]Beta', SEPARATOR, 'Gamma [C1]one[/C1] with a tail under the glyph', 'Delta', 'Epsilon')
LIST_SELECTED, LIST_HOVERED, LIST_CHILD = 0, 3, 4
FIELD_TEXT = 'edit me'


def list_scene(fonts, scale):
    """A list view (hovered, selected, unavailable and separator items, a child-list arrow and the
    remove glyph) and an editable field with a selection and the caret."""
    s = scale
    cv = Canvas(scale, 300, 170)
    fill(cv.px, (0, 0, cv.px.shape[1], cv.px.shape[0]), BACKGROUND)

    # The list: read-only, not wrapped, left and top aligned, paragraph spacing 4, unavailable
    # items at opacity 0.4.
    area = (100 * s, 10 * s, 170 * s, 150 * s)
    ax, ay, aw, ah = area
    texts = [t[5:] if t.startswith('[N/A]') else t for t in LIST_ITEMS]
    unavailable = [t.startswith('[N/A]') for t in LIST_ITEMS]
    layout = Layout(fonts, s, aw, ah, align=1, align_v=1, wrapped=False, spacing=4)
    paragraphs, _ = layout.layout(texts)
    view = view_rect(area, 0, 0, aw, ah)
    sel, hov = paragraphs[LIST_SELECTED], paragraphs[LIST_HOVERED]
    cv.fill(view_rect(area, 0, sel['row_top'], aw, sel['row_height']), 'Sel')
    cv.fill(view_rect(area, 0, hov['row_top'], aw, hov['row_height']), 'Hover')
    # The remove glyph (the set's Arrow, first layer) in the middle of the hovered row, 4 units
    # from its right.
    glyph = find_image('is.button', 'Arrow')[1][0]
    q = 1.0 / glyph['scale']
    gw = math.trunc((glyph['w'] + glyph['ox']) * s * q)
    gh = math.trunc((glyph['h'] + glyph['oy']) * s * q)
    row = view_rect(area, 0, hov['row_top'], aw, hov['row_height'])
    gx = row[0] + row[2] - gw - math.trunc(4 * s)
    gy = round128((math.trunc(hov['row_height']) - gh) * 0.5 + math.trunc(hov['row_top'] + round_half_away(ay)))
    # The child-list arrow (a missing name in the set: its first image).
    arrow = find_image('is.button', 'DynListArrow')[1][0]
    ayp = round_half_away(ay)
    for index, p in enumerate(paragraphs):
        opacity = 0.4 if unavailable[index] else 1.0
        for line in p['lines']:
            xs, _ = run_positions(line)
            line_colour = None
            for run, rx in zip(line['runs'], xs):
                px, py = round128(ax + rx), round128(run['offset'] + line['top'] + ayp + line['shift'])
                colours = []
                for k in range(min(len(run['layers']), 8)):
                    if index == LIST_SELECTED and (run['colour_name'] is None or run['char']):
                        colour = line_colour = 'SelText'
                    elif run['colour_name'] is not None:
                        colour = run['colour_name'] + ('[%d]' % k if k else '')
                    else:
                        colour = ('Ink', 'Accent', 'Cool')[run['selector']]
                        if run['selector'] == 0:
                            line_colour = colour
                    colours.append(colour)
                # Runs on the glyph's rows near it are left out: the glyph sits on a clear row.
                if gy < py < gy + gh and px > gx - 16 * s:
                    continue
                for layer, colour in zip(run['layers'], colours):
                    cv.blit(layer, colour, px, py, view, opacity)
            if index == LIST_CHILD:
                aq = 1.0 / arrow['scale']
                x = round_half_away(ax + aw - math.trunc((arrow['w'] + arrow['ox']) * s * aq))
                y = round_half_away((line['height'] - math.trunc((arrow['h'] + arrow['oy']) * s * aq)) * 0.5
                                    + line['top'] + ayp + line['shift'])
                cv.blit(arrow, line_colour or 'Hover', x, y, view)
    cv.blit(glyph, 'Ink', gx, gy, view)

    # The field: editable, one line centred in its height; the caret pressed to the start,
    # one step right, then three steps right with Shift select three characters and leave the
    # caret at their end.
    area = (10 * s, 130 * s, 120 * s, 24 * s)
    ax, ay, aw, ah = area
    layout = Layout(fonts, s, aw, ah, align=1, align_v=0, wrapped=False)
    paragraphs, _ = layout.layout([FIELD_TEXT])
    line = paragraphs[0]['lines'][0]
    view = view_rect(area, 0, 0, aw, ah)
    ayp = round_half_away(ay)
    xs, _ = run_positions(line)
    for run, rx in zip(line['runs'], xs):
        for layer in run['layers']:
            cv.blit(layer, 'Ink', round128(ax + rx), round128(run['offset'] + line['top'] + ayp + line['shift']),
                    view)
    start, end = xs[1], xs[4]
    xor_rect(cv.px, view_rect(area, start, line['top'], end - start + 1, line['height']))
    xor_rect(cv.px, view_rect(area, end, line['top'], 2, line['height']))
    return cv.px


# ---- Readout scene -----------------------------------------------------------------------------

READOUT_TEXTS = ('12.5 dB', '-3.0 dB', '440 Hz', '1.25 kHz')


def readout_scene(fonts, scale):
    """A row of readouts, each a one-line editable text view with its text centred both ways:
    plain; under the pointer (the paragraph's row filled with Hover before the text); focused with
    the caret pressed to the end; focused by Tab, so the whole text is selected and the caret
    stands at its end (the selection (start, top, end - start + 1, height) and then the caret
    (end, top, 2, height) inverted over the text)."""
    s = scale
    cv = Canvas(scale, 300, 170)
    fill(cv.px, (0, 0, cv.px.shape[1], cv.px.shape[0]), BACKGROUND)
    for i, text in enumerate(READOUT_TEXTS):
        area = ((10 + 72 * i) * s, 60 * s, 64 * s, 24 * s)
        ax, ay, aw, ah = area
        layout = Layout(fonts, s, aw, ah, align=0, align_v=0, wrapped=False)
        paragraphs, _ = layout.layout([text])
        line = paragraphs[0]['lines'][0]
        ayp = round_half_away(ay)
        view = view_rect(area, 0, 0, aw, ah)
        if i == 1:
            p = paragraphs[0]
            cv.fill(view_rect(area, 0, p['top'], aw, p['height']), 'Hover')
        xs, end = run_positions(line)
        for run, rx in zip(line['runs'], xs):
            for layer in run['layers']:
                cv.blit(layer, 'Ink', round128(ax + rx), round128(run['offset'] + line['top'] + ayp + line['shift']),
                        view)
        if i == 3:
            start = line['x']
            xor_rect(cv.px, view_rect(area, start, line['top'], end - start + 1, line['height']))
        if i >= 2:
            xor_rect(cv.px, view_rect(area, end, line['top'], 2, line['height']))
    return cv.px


# ---- Auto-scroll scene -------------------------------------------------------------------------

AUTO_SCROLL_TEXT = 'A rather long spectrum name that slides under the pointer'
AUTO_SCROLL_TICKS = 12
LAYERS_DIR = os.path.join(HERE, 'controls-layers')


def autoscroll_scene(fonts, scale):
    """A read-only one-line view of 150 x 14 units at (20, 100), text left aligned and centred in
    its height, wider than the view by the overflow o (text width - view width, pixels). The pointer
    rests at the middle (target 0.5) and the scroll clock ticks AUTO_SCROLL_TICKS times from
    position 0, each tick p = 0.9 p + 0.1 target; the text then stands shifted by
    -clamp(1.6 p - 0.3, 0, 1) o. With 0.3 < p < 0.7 both arrows show: the pictures of the set
    "autoscroll" (ranges Left and Right, their raw layers in controls-layers/) in Ink at the top
    left of their strips, 10 units wide at the view's left and right edges, over the text, which
    is clipped to (11, 0, width - 11 - 12, height) in window pixels (not scaled)."""
    s = scale
    cv = Canvas(scale, 300, 170)
    fill(cv.px, (0, 0, cv.px.shape[1], cv.px.shape[0]), BACKGROUND)
    area = (20 * s, 100 * s, 150 * s, 14 * s)
    ax, ay, aw, ah = area
    layout = Layout(fonts, s, aw, ah, align=1, align_v=0, wrapped=False)
    paragraphs, _ = layout.layout([AUTO_SCROLL_TEXT])
    line = paragraphs[0]['lines'][0]
    overflow = line['width'] - aw
    assert overflow > 1
    p = 0.0
    for _ in range(AUTO_SCROLL_TICKS):
        p = 0.9 * p + 0.1 * 0.5
    assert 0.3 < p < 0.7
    offset = -min(1.0, max(0.0, 1.6 * p - 0.3)) * overflow
    clip = view_rect(area, 11, 0, aw - 11 - 12, ah)
    ayp = round_half_away(ay)
    xs, _ = run_positions(line)
    for run, rx in zip(line['runs'], xs):
        for layer in run['layers']:
            cv.blit(layer, 'Ink', round128(ax + rx + offset),
                    round128(run['offset'] + line['top'] + ayp + line['shift']), clip)
    sets, ranges = read_layer_sets_of(LAYERS_DIR, 'autoscroll')
    for name, x_units in (('Left', 0), ('Right', 140)):
        strip = cv.rect(20 + x_units, 100, 10, 14)
        for layer in sets[ranges[name]]:
            cv.blit(layer, 'Ink', strip[0], strip[1], strip)
    return cv.px


# ---- Alternative readout scene -----------------------------------------------------------------

READOUT_ALT_TEXT = 'Static spectrum of the left channel'


def readout_alt_scene(fonts, scale):
    """A self-drawn one-line readout of 90 x 20 units at (30, 120), inner border 3 units, text
    left aligned and centred in its height, not focused. Glyph i of the text sits at the running
    width p[i] (advances s x advance / layer scale, rounded down but the last, rounded half away);
    the text is wider than the inner width w, so the left clip L is the left border l and the text
    is right-aligned with room for a caret: origin O = l + w - text width - 2 s. Characters whose x
    lies below L + 3 d (d = floor(s x the advance of '.' / its layer scale)) are skipped, the others
    drawn at (area x + O + p[j], area y + baseline), baseline = top border + (inner height - (ascent
    + descent) s) / 2 + ascent s, each coordinate to 1/128 and then to a whole pixel; three '.'
    glyphs follow at first x - k d (k = 1, 2, 3), first x being the first drawn character that is
    not a space. Everything is clipped to the inner rectangle."""
    s = scale
    cv = Canvas(scale, 300, 170)
    fill(cv.px, (0, 0, cv.px.shape[1], cv.px.shape[0]), BACKGROUND)
    font = fonts['regular']
    x0, y0 = whole_edge(30 * s), whole_edge(120 * s)
    aw, ah = whole_edge(120 * s) - x0, whole_edge(140 * s) - y0
    border = whole_edge(3 * s)
    l = t = border
    w, h = aw - 2 * border, ah - 2 * border
    offsets = [0.0]
    glyphs = []
    for k, c in enumerate(READOUT_ALT_TEXT):
        g = font['glyphs'].get(ord(c))
        a = s * g['adv'] * (1.0 / g['scale'])
        a = float(round_half_away(a)) if k == len(READOUT_ALT_TEXT) - 1 else float(math.floor(a))
        glyphs.append(g)
        offsets.append(offsets[-1] + a)
    text_width = offsets[-1]
    assert text_width > w
    left_clip = l
    origin = l + w - text_width - 2 * s
    text_height = (font['ascent'] + font['descent']) * s
    baseline = t + (h - text_height) * 0.5 + font['ascent'] * s
    dot = font['glyphs'][46]
    d = math.floor(s * dot['adv'] * (1.0 / dot['scale']))
    limit = left_clip + 3 * d
    clip = (x0 + l, y0 + t, w, h)
    first = None
    y = round128(y0 + baseline)
    for j, (c, g) in enumerate(zip(READOUT_ALT_TEXT, glyphs)):
        x = origin + offsets[j]
        if x < limit:
            continue
        cv.blit(g, 'Ink', round128(x0 + x), y, clip)
        if first is None and c != ' ':
            first = x
    for k in (1, 2, 3):
        cv.blit(dot, 'Ink', round128(x0 + first - k * d), y, clip)
    return cv.px


def read_layer_sets_of(folder, name):
    images = read_layers(os.path.join(folder, name + '.bin'))
    ranges = {}
    for line in open(os.path.join(folder, name + '.ranges')):
        if line.strip():
            rng, first, _last = line.rsplit(' ', 2)
            ranges[rng] = int(first)
    return images, ranges


def main():
    out = sys.argv[1]
    fonts = read_fonts()
    for scale in (1, 2):
        write_png(os.path.join(out, 'text-scene-%d.png' % scale), text_scene(fonts, scale))
        write_png(os.path.join(out, 'list-scene-%d.png' % scale), list_scene(fonts, scale))
        write_png(os.path.join(out, 'readout-scene-%d.png' % scale), readout_scene(fonts, scale))
        write_png(os.path.join(out, 'autoscroll-scene-%d.png' % scale), autoscroll_scene(fonts, scale))
        write_png(os.path.join(out, 'readout-alt-scene-%d.png' % scale), readout_alt_scene(fonts, scale))


if __name__ == '__main__':
    main()

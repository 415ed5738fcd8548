#!/usr/bin/python3
"""Reference sheets of the software raster's curve drawing, computed from its integer rules
independently of the C++ code (plain Python and numpy; no code shared).

Draws two sheets and writes them as 8-bit RGB PNGs:
  strokes.png  brush strokes of widths 1, 1.5, 3 and 15 at scales 1 and 2
  curves.png   thin polylines, a graph line and graph fills (colour and opacity gradients,
               knee, lower curve, edge ramp)
The C++ test draws the same scenes (Tests/Other/GoldenSheetTest.cpp) and compares pixel for
pixel. Usage: golden_sheet.py OUT_FOLDER
"""
import math
import os
import struct
import sys
import zlib

import numpy as np

FIX = 1048576.0  # 2^20


def round_half_away(x):
    return int(math.floor(x + 0.5)) if x >= 0 else -int(math.floor(0.5 - x))


def blend(s, d, a):
    """The rounding blend of one byte: d + ((s - d)*a + 16384) >> 15 (arithmetic shift)."""
    return d + (((s - d) * a + 16384) >> 15)


class Canvas:
    def __init__(self, w, h, background):
        self.w, self.h = w, h
        self.px = np.zeros((h, w, 4), dtype=np.int64)
        self.px[:, :] = background

    def blend_pixel(self, x, y, colour, a):
        p = self.px[y, x]
        for k in range(4):
            p[k] = blend(colour[k], int(p[k]), a)

    def store_pixel(self, x, y, colour):
        self.px[y, x] = colour


def linear_ramp_entry(rgb, index):
    """Entry of a linear ramp: i/255 of each channel, rounded; white outside 0..255."""
    if index < 0 or index > 255:
        return (255, 255, 255, 255)
    f = index / 255.0
    return tuple(round_half_away(f * c) for c in rgb) + (255,)


# ---- Brushes --------------------------------------------------------------------------------

def disc_mask(n, diameter, cx, cy):
    """Coverage of a disc over an n x n grid from 40 sample lines per row, to 0..255. Every line of
    every row at once; a row's lines are summed in order (add.accumulate adds one at a time), so
    each sum rounds as the sum of a loop over the lines does."""
    r = diameter / 2
    r2 = r * r
    xs = np.arange(n, dtype=np.float64)
    ys = np.arange(n, dtype=np.float64)[None, :, None]
    ks = np.arange(40, dtype=np.float64)[:, None, None]
    dy = ys + 0.0125 + 0.025 * ks - cy
    inside = dy * dy < r2
    h = np.sqrt(np.where(inside, r2 - dy * dy, 0.0))
    lo = np.maximum(xs - cx, -h)
    hi = np.minimum(xs - cx + 1, h)
    acc = np.add.accumulate(np.where(inside & (hi > lo), hi - lo, 0.0), axis=0)[-1]
    # round_half_away, then clamped to a byte.
    v = acc * 6.375
    rounded = np.where(v >= 0, np.floor(v + 0.5), -np.floor(0.5 - v))
    return np.clip(rounded, 0, 255).astype(np.int64)


class Brush:
    def __init__(self, width, shift=4):
        self.width = width
        self.shift = shift
        b = math.ceil(1 + width)
        self.size = min(b, 16)
        r = 7.5 if b > 16 else width / 2
        self.radius = r - 0.5
        n = 1 << shift
        self.masks = {}
        for jy in range(n):
            for jx in range(n):
                self.masks[(jx, jy)] = disc_mask(self.size, 2 * r, r + jx / n, r + jy / n)


# ---- Strokes --------------------------------------------------------------------------------

def outcode(x, y, left, top, right, bottom):
    c = 0
    if x < left:
        c |= 8
    elif x > right:
        c |= 4
    if y < top:
        c |= 2
    elif y > bottom:
        c |= 1
    return c


def clip_segment(left, top, right, bottom, x0, y0, x1, y1):
    """Outcode clipping; returns None when the segment lies outside, else the clipped ends."""
    c0 = outcode(x0, y0, left, top, right, bottom)
    c1 = outcode(x1, y1, left, top, right, bottom)
    while True:
        if c0 == 0 and c1 == 0:
            return x0, y0, x1, y1
        if c0 & c1:
            return None
        first = c0 != 0
        x, y, c = (x0, y0, c0) if first else (x1, y1, c1)
        dx, dy = x1 - x0, y1 - y0
        if c & 8:
            y += (left - x) * (dy / dx)
            x = left
        elif c & 4:
            y += (right - x) * (dy / dx)
            x = right
        elif c & 2:
            x += dx * (top - y) / dy
            y = top
        else:
            x += dx * (bottom - y) / dy
            y = bottom
        full = outcode(x, y, left, top, right, bottom)
        c = (full & 3) if (c & 12) else (full & 12)
        if first:
            x0, y0, c0 = x, y, c
        else:
            x1, y1, c1 = x, y, c


def stroke(canvas, points, brush, colour_rgb, ramp_index, opacity, colour_opacity, clip, dx=0, dy=0):
    """Stamps the brush along the polyline into a coverage buffer by maximum, then composites."""
    w, h = canvas.w, canvas.h
    cov = np.zeros((h + 32, w + 32), dtype=np.int64)
    s = brush.shift
    o = 16 - brush.radius
    ox, oy = dx + o, dy + o
    left, top = 0.00001, 0.00001
    right = w - brush.size + 32 - 0.00001
    bottom = h - brush.size + 32 - 0.00001

    def dabs(X, Y, sx, sy, n):
        L = brush.size
        for _ in range(n):
            cx, cy = X >> 20, Y >> 20
            # Dabs of a segment's ends beyond the buffer are skipped.
            if 0 <= X and 0 <= Y and cx <= w + 32 - L and cy <= h + 32 - L:
                jx = (X >> (20 - s)) & ((1 << s) - 1)
                jy = (Y >> (20 - s)) & ((1 << s) - 1)
                m = brush.masks[(jx, jy)]
                region = cov[cy:cy + L, cx:cx + L]
                np.maximum(region, m, out=region)
            X += sx
            Y += sy

    last_kept = False
    end = None
    for i in range(len(points) - 1):
        (ax, ay), (bx, by) = points[i], points[i + 1]
        raw = (ax + ox, ay + oy, bx + ox, by + oy)
        seg = clip_segment(left, top, right, bottom, *raw)
        last_kept = seg is not None
        if not last_kept:
            continue
        # The dabs are spaced along the whole segment and only those of its clipped part run, so
        # the clip bounds never move a dab (beyond 1e9 pixels the clipped part is spaced instead).
        far = not all(abs(v) < 1e9 for v in raw)
        whole = seg if far else raw
        ddx, ddy = whole[2] - whole[0], whole[3] - whole[1]
        length = math.sqrt(ddx * ddx + ddy * ddy)
        n = min(max(int(math.floor(length * 3.7 / brush.width)), 1), 10000000)
        step = FIX / n
        first, last = 0, n - 1
        if not far:
            along_x = abs(ddx) >= abs(ddy)
            d = ddx if along_x else ddy
            if d != 0.0:
                a = 0 if along_x else 1
                t0 = (seg[a] - raw[a]) / d
                t1 = (seg[a + 2] - raw[a]) / d
                first = max(int(math.floor(t0 * n)) - 1, 0)
                last = min(int(math.ceil(t1 * n)) + 1, n - 1)
        sx, sy = round_half_away(ddx * step), round_half_away(ddy * step)
        if last >= first:
            dabs(int(math.floor(whole[0] * FIX)) + first * sx, int(math.floor(whole[1] * FIX)) + first * sy,
                 sx, sy, last - first + 1)
        end = (seg[2], seg[3])
    if last_kept:
        dabs(int(math.floor(end[0] * FIX)), int(math.floor(end[1] * FIX)), 0, 0, 1)

    colour = linear_ramp_entry(colour_rgb, ramp_index)
    o8 = min(max(round_half_away(opacity * 128 * colour_opacity), 0), 128)
    cx0, cy0, cw, ch = clip
    for y in range(cy0, cy0 + ch):
        for x in range(cx0, cx0 + cw):
            c = int(cov[y + 16, x + 16])
            if c >= 3:
                canvas.blend_pixel(x, y, colour, c * o8)


# ---- Thin polylines -------------------------------------------------------------------------

def polyline(canvas, points, colour_rgb, ramp_index, opacity, clip, dx=0, dy=0):
    cx, cy, cw, ch = clip
    left, top = cx + 0.00001, cy + 0.00001
    right, bottom = cx + cw - 0.00001, cy + ch - 0.00001
    a = round_half_away(opacity * 32768)
    colour = linear_ramp_entry(colour_rgb, ramp_index)
    solid = a >= 32640

    def plot(x, y):
        if solid:
            canvas.px[y, x] = (colour[0], colour[1], colour[2], 255)
        else:
            p = canvas.px[y, x]
            for k in range(3):
                p[k] = int(p[k]) + (((colour[k] - int(p[k])) * a) >> 15)

    def line(x0, y0, x1, y1):
        adx, ady = abs(x1 - x0), abs(y1 - y0)
        x_major = adx > ady
        major, minor = (adx, ady) if x_major else (ady, adx)
        sx = -1 if x1 < x0 else 1
        sy = -1 if y1 < y0 else 1
        if major == 0:
            plot(x0, y0)
            return True
        x, y, err = x0, y0, 2 * minor - major
        for _ in range(major):
            plot(x, y)
            stepped = err >= 0
            if stepped:
                if x_major:
                    y += sy
                else:
                    x += sx
            err += 2 * minor - (2 * major if stepped else 0)
            if x_major:
                x += sx
            else:
                y += sy
        end_major = x1 if x_major else y1
        last = (canvas.w if x_major else canvas.h) - 1
        if end_major == 0 or end_major == last:
            plot(x1, y1)
            return True
        return False

    visible = False
    drew_end = False
    ex = ey = 0
    for i in range(len(points) - 1):
        (ax, ay), (bx, by) = points[i], points[i + 1]
        seg = clip_segment(left, top, right, bottom, ax + dx, ay + dy, bx + dx, by + dy)
        visible = seg is not None
        if not visible:
            continue
        x0, y0, x1, y1 = (int(math.floor(v)) for v in seg)
        drew_end = line(x0, y0, x1, y1)
        ex, ey = x1, y1
    if visible:
        if solid:
            canvas.px[ey, ex, 0:3] = colour[0:3]
        elif not drew_end:
            # A blended end pixel is drawn once: the line routine may have drawn it already.
            plot(ex, ey)


# ---- Graphs ---------------------------------------------------------------------------------

def graph_walk(points, dx, clip):
    x0 = int(math.floor(points[0][0]))
    limit = clip[0] + clip[2] - dx + 1
    if x0 >= limit:
        return None
    skip = max(clip[0] - dx - 1 - x0, 0)
    n = min(len(points) - skip, limit - x0 - skip)
    if n < 2:
        return None
    return x0, skip, n


def point_row(points, k, dy):
    return int(math.trunc(points[k][1] + 0.5)) + dy


def runs(points, skip, n, dy):
    """(start, length, own row) of each column's run."""
    out = []
    hand = None
    for i in range(n):
        yk = point_row(points, skip + i, dy)
        yn = point_row(points, skip + i + 1, dy) if i + 1 < n else yk
        if i == 0:
            hand = (yk, yk)
        d = yn - yk
        h = (abs(d) + 1) >> 1
        if d == 0:
            own, nxt = (yk, yk), (yk, yk)
        elif d > 0:
            own, nxt = (yk, yk + h - 1), (yk + h, yn)
        else:
            own, nxt = (yk - h + 1, yk), (yn, yk - h)
        start = min(own[0], hand[0])
        end = max(own[1], hand[1])
        out.append((start, end - start + 1, yk))
        hand = nxt
    return out


def graph_line(canvas, points, colour_rgb, ramp_index, opacity, clip, dx=0, dy=0):
    walk = graph_walk(points, dx, clip)
    if walk is None:
        return
    x0, skip, n = walk
    a = round_half_away(opacity * 32768)
    colour = linear_ramp_entry(colour_rgb, ramp_index)
    cx, cy, cw, ch = clip
    for i, (start, length, _) in enumerate(runs(points, skip, n, dy)):
        x = x0 + dx + skip + i
        if x >= cx + cw:
            break
        if x < cx:
            continue
        for y in range(max(start, cy), min(start + length, cy + ch)):
            if a >= 32640:
                canvas.store_pixel(x, y, colour)
            else:
                canvas.blend_pixel(x, y, colour, a)


def fill_graph(canvas, points, colour_rgb, ramp_index, opacity, clip, gradient_height, gradient_start,
               top_factor, knee_factor, knee_position, alpha_gradient, edge_ramp, lower=None, dx=0, dy=0):
    walk = graph_walk(points, dx, clip)
    if walk is None:
        return
    x0, skip, n = walk
    cx, cy, cw, ch = clip
    colour = linear_ramp_entry(colour_rgb, ramp_index)
    A = min(max(round_half_away(opacity * 32768), 0), 32767)
    H, k = gradient_height, knee_position
    slope1 = 0.0 if k <= 0 else (knee_factor - top_factor) / (H * k)
    slope2 = 0.0 if k >= 1 else (top_factor - knee_factor) / ((1 - k) * H)
    kr = round_half_away(dy - cy + gradient_start + H * k)
    knee_rows = 0 if kr < 0 else min(kr, ch)
    factor = knee_factor - kr * (slope2 if kr < 0 else slope1)
    table = []
    for r in range(ch):
        if alpha_gradient:
            table.append(min(max(round_half_away(factor * opacity * 32768), 0), 32767))
        else:
            table.append(tuple(min(max(round_half_away(colour[j] * factor), 0), 255) for j in range(3)) + (255,))
        factor += slope1 if r < knee_rows else slope2
    E = 32767 if alpha_gradient else A
    K = cy + knee_rows
    B = cy + ch

    def rows_in(y0, y1):
        return range(max(y0, cy), min(y1, B))

    def alpha_ramp(x, y0, y1, w, step):
        if y0 < cy:
            w += step * (cy - y0)
        for y in rows_in(y0, y1):
            canvas.blend_pixel(x, y, colour, (table[y - cy] * w) >> 15)
            w += step

    def colour_ramp(x, y0, y1, w, step):
        if y0 < cy:
            w += step * (cy - y0)
        for y in rows_in(y0, y1):
            canvas.blend_pixel(x, y, table[y - cy], w)
            w += step

    def alpha_lerp(x, y0, y1, a0, a1):
        if y1 <= y0:
            return
        rows = y1 - y0
        diff = a1 - a0
        div = rows - 1 if rows > 1 else 1
        step = int(diff / div)  # integer division truncating toward zero, as in C
        a = a0
        if y0 < cy:
            a += step * (cy - y0)
        for y in rows_in(y0, y1):
            canvas.blend_pixel(x, y, colour, a)
            a += step

    def alpha_table(x, y0, y1):
        for y in rows_in(y0, y1):
            canvas.blend_pixel(x, y, colour, table[y - cy])

    def colour_table(x, y0, y1, a):
        for y in rows_in(y0, y1):
            if a >= 32640:
                canvas.store_pixel(x, y, table[y - cy])
            else:
                canvas.blend_pixel(x, y, table[y - cy], a)

    upper_runs = runs(points, skip, n, dy)
    lower_runs = runs(lower, skip, n, dy) if lower is not None else None
    for i in range(n):
        P, Q, y = upper_runs[i]
        L, M = (lower_runs[i][0], lower_runs[i][1]) if lower_runs else (0, 0)
        x = x0 + dx + skip + i
        if x >= cx + cw:
            break
        if x < cx:
            continue
        if edge_ramp:
            Q += 1
            if y < K:
                P -= 1
            if P < B and P + Q >= cy:
                V = int(E / Q)
                if P >= K:
                    V = -V
                W = 0 if P < K else E
                if alpha_gradient:
                    alpha_ramp(x, P, min(P + Q, B), W, V)
                else:
                    colour_ramp(x, P, min(P + Q, B), W, V)
        if alpha_gradient and lower is None:
            if y < K:
                alpha_table(x, max(P + Q, cy), K)
            else:
                alpha_table(x, K, min(P + 1, B))
        elif alpha_gradient:
            if P > L:
                s, e, fs, fe = L + 1, P + Q, top_factor, knee_factor
            else:
                s, e, fs, fe = P + 1, L + M, knee_factor, top_factor
            slope = (fe - fs) / max(e - s - 1, 1)
            lo, hi = max(s, cy), min(e, B) - 1
            if hi >= lo:
                a0 = min(max(round_half_away(((lo - s) * slope + fs) * A), 0), 32767)
                a1 = min(max(round_half_away(((hi + 1 - s) * slope + fs) * A), 0), 32767)
                alpha_lerp(x, lo, hi + 1, a0, a1)
        elif lower is None:
            colour_table(x, max(P + Q, cy), B, A)
        elif P > L:
            colour_table(x, L + 1, P + Q, A)
        else:
            colour_table(x, P + 1, L + M, A)


# ---- The scenes (the C++ test draws the same) -----------------------------------------------

def stroke_points(k, y0):
    return (4 + k * 9.7, y0 + 12 + ((k * 7) % 5 - 2) * 2.3 + 0.37)


def strokes_sheet():
    canvas = Canvas(256, 200, (16, 20, 24, 255))
    colours = [(255, 255, 255), (255, 128, 0), (60, 200, 120), (90, 140, 255)]
    i = 0
    for scale in (1, 2):
        for wi, width in enumerate((1, 1.5, 3, 15)):
            y0 = 4 + i * 24
            points = [stroke_points(k, y0) for k in range(26)]
            # The first point starts left of the canvas, the last reaches past the right edge.
            points[0] = (-6.5, y0 + 10.25)
            points[-1] = (262.75, y0 + 14.5)
            opacity = 1.0 if i % 2 == 0 else 0.7
            ramp_index = 255 if i % 3 else 200
            stroke(canvas, points, Brush(width * scale), colours[wi], ramp_index, opacity, 1.0,
                   (0, y0, 256, 24))
            i += 1
    return canvas


def curve_points(k):
    return (k + 0.4, 60 + ((k * 13) % 17) - 8 + 0.3)


def curves_sheet():
    canvas = Canvas(200, 170, (10, 12, 30, 255))
    polyline(canvas, [(3.5, 3.5), (60.2, 20.7), (30.1, 40.9), (199.9, 10.2)], (255, 255, 255), 255, 1.0,
             (0, 0, 200, 45))
    polyline(canvas, [(-10.0, 30.0), (20.5, 5.5), (80.25, 44.0), (120.0, 2.0), (150.5, 30.5), (150.5, 30.5),
                      (210.0, 40.0)], (255, 128, 0), 255, 0.6, (5, 0, 190, 45))
    graph_line(canvas, [curve_points(k) for k in range(200)], (120, 255, 120), 255, 1.0, (0, 46, 200, 30))
    graph_line(canvas, [(k - 20.6, 70 - (k % 9) * 1.5) for k in range(240)], (255, 80, 80), 230, 0.5,
               (10, 46, 180, 30), dx=3, dy=-2)
    fill_graph(canvas, [(k + 0.1, 100 + ((k * k) % 23) * 0.9) for k in range(100)], (60, 120, 220), 200, 0.9,
               (0, 90, 100, 40), 30, 95, 1.35, 0.85, 1.0, False, True)
    fill_graph(canvas, [(k + 100.7, 95 + ((k * 7) % 30)) for k in range(100)], (255, 220, 90), 255, 0.8,
               (100, 90, 100, 40), 20, 100, 1.0, 0.2, 0.5, True, True)
    upper = [(k - 0.2, 138 + (k % 9)) for k in range(100)]
    lower = [(k - 0.2, 150 - (k % 5) * 3) for k in range(100)]
    fill_graph(canvas, upper, (200, 90, 255), 255, 0.75, (0, 132, 100, 30), 25, 130, 1.0, 0.3, 0.6, True, False,
               lower=lower)
    upper2 = [(k + 100.0, 140 + (k % 13)) for k in range(100)]
    lower2 = [(k + 100.0, 146 - (k % 7)) for k in range(100)]
    fill_graph(canvas, upper2, (90, 255, 200), 255, 0.6, (100, 132, 100, 30), 25, 130, 1.2, 0.6, 0.4, False,
               True, lower=lower2)
    return canvas


def write_png(path, canvas):
    rgb = canvas.px[:, :, 0:3].astype(np.uint8)
    raw = b"".join(b"\x00" + rgb[y].tobytes() for y in range(canvas.h))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                + chunk(b"IEND", b""))


def main():
    out = sys.argv[1]
    write_png(os.path.join(out, "strokes.png"), strokes_sheet())
    write_png(os.path.join(out, "curves.png"), curves_sheet())


if __name__ == "__main__":
    main()

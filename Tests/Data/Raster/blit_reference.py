#!/usr/bin/python3
"""Reference composite of image layers drawn with the run-length blits, computed from the raw
pixels and the span table alone (plain Python and numpy; no code shared with the C++ side).

The runs are found again from the encoder's rules (class by alpha: <= 3 transparent, 4..253
translucent, >= 254 opaque; a run ends at a class change, after 8191 pixels or at the row end; an
opaque run is uniform when every pixel's colour bytes equal the first pixel's), and every pixel
inside the clip gets the formula of its (format, run kind, opaque or translucent record) cell.

Input file: cases, each 13 little-endian int32
  format translucent alpha width height x y clipx clipy clipw cliph dstw dsth
followed by width*height*format raw pixel bytes (format 4: blue, green, red, alpha), the 1,024-byte
ramp (red, green, blue, 255 per entry) and dstw*dsth*4 destination bytes.
Output file: the destinations after drawing, concatenated.
Usage: blit_reference.py IN OUT
"""
import struct
import sys

import numpy as np


def blend(v, d, a):
    """Rounding blend on all four bytes."""
    return [d[k] + (((int(v[k]) - d[k]) * a + 16384) >> 15) for k in range(4)]


def floor_blend(v, d, m, shift):
    """d + floor((v - d) * m / 2^shift) on bytes 0..2, byte 3 kept."""
    return [d[k] + (((int(v[k]) - d[k]) * m) >> shift) for k in range(3)] + [d[3]]


def runs_of_row(row, fmt):
    """(start, length, class, uniform) of every run of a row of raw pixels, where the class by
    alpha is 0 (<= 3), 1 (4..253) or 2 (>= 254)."""
    row = np.asarray(row)
    alpha = row[:, {1: 0, 2: 1, 4: 3}[fmt]].astype(np.int32)
    classes = np.where(alpha <= 3, 0, np.where(alpha <= 253, 1, 2))
    changes = (np.flatnonzero(classes[1:] != classes[:-1]) + 1).tolist()
    colour = [] if fmt == 1 else ([0] if fmt == 2 else [0, 1, 2])
    out = []
    for begin, end in zip([0] + changes, changes + [len(row)]):
        for start in range(begin, end, 8191):
            stop = min(start + 8191, end)
            uniform = bool(np.all(row[start:stop, colour] == row[start, colour])) if colour else True
            out.append((start, stop - start, int(classes[start]), uniform))
    return out


def draw(fmt, translucent, alpha, raw, ramp, dst, ox, oy, clip):
    h, w = raw.shape[0], raw.shape[1]
    cx, cy, cw, ch = clip
    R = ramp[255]
    for r in range(h):
        y = oy + r
        if y < cy or y >= cy + ch:
            continue
        row = raw[r]
        for start, length, cls, uniform in runs_of_row(row, fmt):
            kind = 0 if cls == 0 else (1 if cls == 1 else (3 if uniform else 2))
            if kind == 0:
                continue
            for i in range(start, start + length):
                x = ox + i
                if x < cx or x >= cx + cw:
                    continue
                d = [int(v) for v in dst[y, x]]
                p = row[i]
                if fmt == 1:
                    c = int(p[0])
                    if kind == 1:
                        n = floor_blend(R, d, c, 8) if not translucent else floor_blend(R, d, c * alpha, 23)
                    else:
                        n = list(R) if not translucent else floor_blend(R, d, alpha, 15)
                elif fmt == 2:
                    level, c = int(p[0]), int(p[1])
                    v = ramp[level]
                    if kind == 1:
                        n = floor_blend(v, d, c, 8) if not translucent else blend(v, d, c * (alpha >> 8))
                    elif kind == 2:
                        n = list(v) if not translucent else blend(v, d, alpha)
                    else:
                        first = ramp[int(row[start][0])]
                        n = list(first) if not translucent else floor_blend(first, d, alpha, 15)
                else:
                    c = int(p[3])
                    if kind == 1:
                        v = [p[2], p[1], p[0], c]
                        n = blend(v, d, c * 128) if not translucent else blend(v, d, c * (alpha >> 8))
                    else:
                        v = [p[2], p[1], p[0], 255]
                        n = list(v) if not translucent else blend(v, d, alpha)
                dst[y, x] = n


def main():
    data = open(sys.argv[1], 'rb').read()
    pos = 0
    out = bytearray()
    while pos < len(data):
        fmt, tr, alpha, w, h, x, y, cx, cy, cw, ch, dw, dh = struct.unpack_from('<13i', data, pos)
        pos += 52
        raw = np.frombuffer(data, dtype=np.uint8, count=w * h * fmt, offset=pos).reshape(h, w, fmt)
        pos += w * h * fmt
        ramp = np.frombuffer(data, dtype=np.uint8, count=1024, offset=pos).reshape(256, 4)
        pos += 1024
        dst = np.frombuffer(data, dtype=np.uint8, count=dw * dh * 4, offset=pos).reshape(dh, dw, 4).astype(np.int64)
        pos += dw * dh * 4
        draw(fmt, tr != 0, alpha, raw, ramp, dst, x, y, (cx, cy, cw, ch))
        out += dst.astype(np.uint8).tobytes()
    open(sys.argv[2], 'wb').write(bytes(out))


if __name__ == '__main__':
    main()

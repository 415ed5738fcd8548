#!/usr/bin/python3
"""The image resampler in single precision, as the editor computes its scaled layer copies (numpy
float32; no code shared with the C++ side).

resample_reference.py computes the windowed sinc in double precision and rounds halves up, which
is within +-1 of the editor. That is not enough where an image's pixels come in equal pairs (art
drawn at scale 1 and stored at scale 2): downscaled by 2 every target pixel lies half-way between
two source pixels, the exact result is a half, and which way it rounds decides whether a pixel of
alpha 3 or 4, 253 or 254, is skipped, blended or drawn opaque - a difference of up to 4 levels on
screen. So this reference follows the resampler's arithmetic as well as its maths:
  kernel   for the phase index q = trunc(phase x 1000 + 0.5) and x = 1 - q / 1000, tap j of 2n at
           distance t = j - n + x weighs sin(pi f t) sin(pi f t / 3) / t^2 (pi f * pi f / 3 at
           t = 0; the first tap 0 when t < -3/f, the last 0 when t > 3/f), each weight rounded to
           single precision, summed in double, and each divided by the sum and rounded to single
           precision again
  vertical for each destination row, the taps in order, acc = acc + w x sample, every product and
           sum rounded to single precision (taps of weight 0 skipped); rows above and below the
           source replicate its first and last row
  horizontal for each destination pixel, the taps in order over the row (columns beyond the
           source replicate its first and last column), sum = sum + w x value in single precision
  result   clamped to 0..255 and rounded to the nearest integer, halves to even (the processor's
           nearest-value conversion)
"""
import math

import numpy as np


def kernel(phase, step):
    """(first tap offset n, single-precision weights) of one sampling phase."""
    f = 1.0 if step <= 1 else 1.0 / step
    freq_a = math.pi * f
    freq_b = math.pi * f / 3.0
    half = 3.0 / f
    n = int(math.ceil(half))
    q = min(max(int(phase * 1000 + 0.5), 0), 1000)
    x = 1.0 - q / 1000.0
    raw = []
    for j in range(2 * n):
        t = j - n + x
        if abs(t) < 2.3e-13:
            w = freq_a * freq_b
        else:
            w = math.sin(freq_a * t) * math.sin(freq_b * t) / (t * t)
        if (j == 0 and t < -half) or (j == 2 * n - 1 and t > half):
            w = 0.0
        raw.append(float(np.float32(w)))
    total = 0.0
    for w in raw:
        total += w
    return n, [np.float32(w / total) for w in raw]


def taps(count, start, step, length):
    """Per destination position: source indices (replicated at the edges) and weights."""
    index, weight = [], []
    for i in range(count):
        t = start + i * step
        fl = math.floor(t)
        n, w = kernel(t - fl, step)
        index.append([min(max(int(fl) - n + 1 + j, 0), length - 1) for j in range(2 * n)])
        weight.append(w)
    return np.array(index), np.array(weight, dtype=np.float32)


def resize(src, dst_w, dst_h, start_x, start_y, step):
    """src: (h, w, channels) bytes; the destination (dst_h, dst_w, channels) bytes."""
    h, w = src.shape[0], src.shape[1]
    values = src.astype(np.float32)
    rows, row_w = taps(dst_h, start_y, step, h)
    acc = np.zeros((dst_h, w, src.shape[2]), dtype=np.float32)
    for j in range(rows.shape[1]):
        wj = row_w[:, j][:, None, None]
        product = (wj * values[rows[:, j]]).astype(np.float32)
        acc = np.where(wj != 0, (acc + product).astype(np.float32), acc)
    cols, col_w = taps(dst_w, start_x, step, w)
    out = np.zeros((dst_h, dst_w, src.shape[2]), dtype=np.float32)
    for j in range(cols.shape[1]):
        wj = col_w[:, j][None, :, None]
        out = (out + (wj * acc[:, cols[:, j]]).astype(np.float32)).astype(np.float32)
    return np.rint(np.clip(out, 0.0, 255.0)).astype(np.uint8)


def scaled_copy(layer, scale):
    """(raw pixels, offset x, offset y) of a layer's copy for a window scale (the copy geometry of
    editor_scene.py), resampled in single precision."""
    from editor_scene import scaled_axis
    if scale == layer['scale']:
        return layer['raw'], layer['ox'], layer['oy']
    r = scale * (1.0 / layer['scale'])
    step = 1.0 / r
    w, ox, sx = scaled_axis(layer['w'], layer['ox'], r, step, layer['align'] & 3)
    h, oy, sy = scaled_axis(layer['h'], layer['oy'], r, step, (layer['align'] >> 2) & 3)
    return resize(layer['raw'], w, h, sx, sy, step), ox, oy

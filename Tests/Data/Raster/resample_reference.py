#!/usr/bin/python3
"""Reference of the image resampler, in double precision with numpy (no code shared with C++).

Separable windowed sinc of radius 3: with f = min(1, 1/step), a sampling position T reads the
source pixels floor(T) - n + 1 .. floor(T) + n (n = ceil(3/f)), replicating the edge pixels, with
weights w(t) = sin(pi f t) sin(pi f t / 3) / t^2 (pi^2 f^2 / 3 at t = 0) of the distance t from T,
the phase T - floor(T) quantised to 1/1000; taps beyond the half width 3/f are 0 and the weights
are normalised to sum 1. Vertical pass first, then horizontal; each result is clamped to 0..255
and rounded.

Input file: cases, each 5 little-endian int32 (width, height, channels, dst width, dst height), 3
doubles (start x, start y, step), then width*height*channels bytes. Output: the destinations.
Usage: resample_reference.py IN OUT
"""
import math
import struct
import sys

import numpy as np


def weights(T, step, length):
    f = 1.0 if step <= 1 else 1.0 / step
    half = 3.0 / f
    n = int(math.ceil(half))
    fl = math.floor(T)
    q = int((T - fl) * 1000 + 0.5)
    x = 1.0 - q / 1000.0
    idx, w = [], []
    for j in range(2 * n):
        t = j - n + x
        if abs(t) < 1e-12:
            v = math.pi * f * math.pi * f / 3.0
        else:
            v = math.sin(math.pi * f * t) * math.sin(math.pi * f * t / 3.0) / (t * t)
        if (j == 0 and t < -half) or (j == 2 * n - 1 and t > half):
            v = 0.0
        w.append(v)
        idx.append(min(max(int(fl) - n + 1 + j, 0), length - 1))
    s = sum(w)
    return idx, [v / s for v in w]


def matrix(count, start, step, length):
    m = np.zeros((count, length))
    for i in range(count):
        idx, w = weights(start + i * step, step, length)
        for k, v in zip(idx, w):
            m[i, k] += v
    return m


def main():
    data = open(sys.argv[1], 'rb').read()
    pos = 0
    out = bytearray()
    while pos < len(data):
        w, h, ch, dw, dh = struct.unpack_from('<5i', data, pos)
        sx, sy, step = struct.unpack_from('<3d', data, pos + 20)
        pos += 44
        src = np.frombuffer(data, dtype=np.uint8, count=w * h * ch, offset=pos).reshape(h, w, ch).astype(np.float64)
        pos += w * h * ch
        my = matrix(dh, sy, step, h)
        mx = matrix(dw, sx, step, w)
        res = np.einsum('yh,hwc->ywc', my, src)
        res = np.einsum('xw,ywc->yxc', mx, res)
        res = np.clip(np.floor(res + 0.5), 0, 255).astype(np.uint8)
        out += res.tobytes()
    open(sys.argv[2], 'wb').write(bytes(out))


if __name__ == '__main__':
    main()

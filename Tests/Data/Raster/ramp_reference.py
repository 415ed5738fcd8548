#!/usr/bin/python3
"""Colour ramps through CIE L*a*b*, computed independently of the C++ code with numpy.

Writes one line per (colour, gamma, offset) case: the case, then 256 entries as r,g,b.
Usage: ramp_reference.py OUT.txt
"""
import sys

import numpy as np

COLOURS = [(69, 69, 69), (255, 128, 0), (0, 0, 0), (255, 255, 255), (12, 200, 90), (30, 60, 250),
           (250, 10, 10), (128, 0, 128)]
GAMMAS = [0.0, 0.25, 0.5, 0.8, 1.0]
OFFSETS = [0.0, 80.0, -30.0]


def srgb_to_linear(c):
    v = np.asarray(c, dtype=np.float64) / 255.0
    return np.where(v > 0.04045, ((v + 0.055) / 1.055) ** 2.4, v / 12.92)


def lab_f(t):
    return np.where(t > 0.008856, np.cbrt(t), 7.787 * t + 16.0 / 116.0)


def rgb_to_lab(rgb):
    r, g, b = srgb_to_linear(rgb)
    x = 41.24 * r + 35.76 * g + 18.05 * b
    y = 21.26 * r + 71.52 * g + 7.22 * b
    z = 1.93 * r + 11.92 * g + 95.05 * b
    fx, fy, fz = lab_f(x / 95.047), lab_f(y / 100.0), lab_f(z / 108.883)
    return 116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)


def lab_to_rgb(L, a, b):
    fy = (L + 16.0) / 116.0
    fx = fy + a / 500.0
    fz = fy - b / 200.0
    xr = np.where(fx ** 3 > 0.008856, fx ** 3, (fx - 16.0 / 116.0) / 7.787)
    zr = np.where(fz ** 3 > 0.008856, fz ** 3, (fz - 16.0 / 116.0) / 7.787)
    yr = np.where(fy ** 3 > 0.008856, fy ** 3, L / 903.292)
    X, Y, Z = 0.95047 * xr, yr, 1.08883 * zr
    lin = np.stack([3.2406 * X - 1.5372 * Y - 0.4986 * Z,
                    -0.9689 * X + 1.8758 * Y + 0.0415 * Z,
                    0.0557 * X - 0.2040 * Y + 1.0570 * Z])
    with np.errstate(invalid="ignore"):
        out = np.where(lin > 0.0031308, 1.055 * np.abs(lin) ** (1 / 2.4) - 0.055, 12.92 * lin)
    return out * 255.0


def to_byte(v):
    u = v / 255.0
    u = np.where(u >= 0, u, 0.0)  # NaN and negatives become 0
    u = np.minimum(u, 1.0)
    return np.floor(u * 255.0 + 0.5).astype(int)


def ramp(rgb, gamma, offset):
    e = (2.0 - 2.0 * gamma) ** 2
    L, a, b = rgb_to_lab(rgb)
    L = L + offset
    k = np.maximum(np.arange(256), 8)
    factor = (k / 255.0) ** e
    return to_byte(lab_to_rgb(L * factor, a, b)).T


def main():
    lines = []
    for rgb in COLOURS:
        for gamma in GAMMAS:
            for offset in OFFSETS:
                entries = ramp(rgb, gamma, offset)
                body = " ".join("%d,%d,%d" % tuple(e) for e in entries)
                lines.append("%d %d %d %r %r : %s" % (rgb + (gamma, offset, body)))
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

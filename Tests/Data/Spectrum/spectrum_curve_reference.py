#!/usr/bin/python3
# Independent reference of the spectrum display curve: channel merge, fractional-octave smoothing
# onto a kernel grid, tilt around 1 kHz, mapping of levels to rows and the offset modes, written
# in plain numpy/float arithmetic (cosines evaluated directly, no recurrences).
#
# Value k of a spectrum of n values stands for k * fs / (2 * (n - 1)): the true spacing of the
# n = N/2 + 1 bins of an N-point analysis. Spectra of fewer than eight bins repeat their last
# magnitude past the end instead of extrapolating.
#
# Regenerate with:
#   /usr/bin/python3 Tests/Data/Spectrum/spectrum_curve_reference.py > Tests/Data/Spectrum/spectrum_curve_reference.txt
import math

import numpy as np

SMOOTHING = {  # row: (octave width, upper-edge factor)
    1: (1 / 6, 1.0), 2: (1 / 5, 1.0), 3: (1 / 4, 1.0), 4: (1 / 3, 1.01), 5: (1 / 2, 1.04),
    6: (2 / 3, 1.06), 7: (3 / 4, 1.09), 8: (1.0, 1.13), 9: (1.5, 1.19), 10: (2.0, 1.22),
    11: (2.5, 1.27), 12: (1 / 9, 1.0), 13: (1 / 12, 1.0), 14: (1 / 24, 1.0), 15: (1 / 48, 1.0),
}


def synth(formula, count, gain):
    """Linear magnitudes of the synthetic spectra the C++ test builds with the same formulas."""
    k = np.arange(count, dtype=np.float64)
    if formula == 0:
        db = -30.0 - 25.0 * np.sin(0.013 * k) - 10.0 * np.log10(1.0 + k / 10.0)
    elif formula == 1:
        db = -50.0 + 15.0 * np.sin(0.37 * k) * np.cos(0.011 * k)
    elif formula == 2:
        return np.zeros(count)
    else:
        db = -20.0 - 3.0 * k
    return gain * np.power(10.0, db / 20.0)


def cubic(v, x):
    n = len(v)
    i = int(math.floor(x))
    f = x - i

    def at(j):
        return v[min(max(j, 0), n - 1)]

    ym, y0, y1, y2 = at(i - 1), at(i), at(i + 1), at(i + 2)
    d = y1 - y0

    def sg(a):
        return -1.0 if a < 0 else 1.0

    m0 = (sg(y0 - ym) + sg(d)) * min(abs(y0 - ym), abs(d), abs(y1 - ym) / 4)
    m1 = (sg(y2 - y1) + sg(d)) * min(abs(y2 - y1), abs(d), abs(y2 - y0) / 4)
    t0 = m0 / 2 + (d + 0.6 * (y0 - ym)) / 4
    t1 = m1 / 2 + (d + 0.6 * (y2 - y1)) / 4
    return y0 + t0 * f + (3 * d - 2 * t0 - t1) * f * f + (t0 + t1 - 2 * d) * f * f * f


def merge(channels):
    """channels: list of (shown, fs, N, type, values). Returns (fs, bins, N, dB, magnitudes)."""
    first = next((c for c in channels if c[0]), None)
    if first is None:
        return 0.0, 0, 0, None, None
    fs, bins, n_block, kind = first[1], len(first[4]), first[2], first[3]
    if bins <= 1:
        return fs, bins, n_block, None, None
    acc = None
    added = 0
    use_max = (kind & ~2) == 1
    for shown, cfs, _, _, vals in channels:
        if not shown or len(vals) != bins or cfs != fs:
            continue
        if acc is None:
            acc = np.array(vals, dtype=np.float64)
            added = 1
        elif use_max:
            acc = np.maximum(acc, vals)
        else:
            acc = acc + vals
            added += 1
    mags = acc / added
    return fs, bins, n_block, 20 * np.log10(np.abs(mags) + 1e-15), mags


def smooth(db, mags, bins, fs, low, high, row):
    s, G = SMOOTHING[row]
    c = math.log(high / low)
    K = math.ceil(c * (16 / math.log(2)) / math.sqrt(s) + 1)
    q = (K - 1) / (c / math.log(2))
    b = math.exp(math.log(2) / q)
    J = 2.0 ** (-1.5 * s)
    p0 = low * 2 * (bins - 1) / fs
    out = np.zeros(K)
    for j in range(K):
        g = p0 * b ** j
        m = g * J
        lo = math.ceil(m)
        if lo >= bins:
            out[j] = -300.0
            continue
        L = g + (g - m) * G
        B = math.floor(L)
        hi = lo if B < lo else (B if B < bins else bins - 1)
        t = L - m
        vw = vd = 0.0
        if t > 5:
            idx = np.arange(lo, hi + 1, dtype=np.float64)
            w = 0.5 - 0.5 * np.cos(2 * math.pi * (idx - m) / t)
            S = float(np.sum(w * mags[lo:hi + 1]))
            W = 1e-300 + float(np.sum(w))
            if hi < B:
                if bins >= 8:
                    M = (2 * np.sum(mags[hi - 3:hi + 1]) - np.sum(mags[hi - 7:hi - 3])) / 4
                else:
                    M = mags[hi]
                idx2 = np.arange(hi + 1, B + 1, dtype=np.float64)
                w2 = 0.5 - 0.5 * np.cos(2 * math.pi * (idx2 - m) / t)
                S += float(np.sum(w2)) * M
                W += float(np.sum(w2))
            vw = 20 * math.log10(abs(S / W) + 1e-15)
        if t < 10:
            x = m
            k = 0
            acc = 0.0
            tot = 1e-300
            while x < L:
                if math.floor(x) >= bins:
                    break
                u = 0.5 - 0.5 * math.cos(k * math.pi / 6)
                acc += u * cubic(db, x)
                tot += u
                x += t / 12
                k += 1
            vd = acc / tot
        if t >= 10:
            out[j] = vw
        elif t <= 5:
            out[j] = vd
        else:
            out[j] = vw * (t / 5 - 1) + vd * (2 - t / 5)
    return out, K, b


def curve(case):
    fs, bins, n_block, db, mags = merge(case["channels"])
    low, high, count = case["low"], case["high"], case["points"]
    if 2 * low > fs or not low > 0 or not low < high or count < 2 or bins <= 1:
        return [], None
    c = math.log(high / low)
    r = math.exp(c / (count - 1))
    if case["align"]:
        offset = 3.01
    else:
        offset = 10 * math.log10(n_block / 2048) if n_block > 0 else 0.0
    tilt = [case["slope"] * math.log(low * r ** i / 1000) / math.log(2) + offset for i in range(count)]
    smoothed = None
    if case["smoothing"] == 0:
        src, src_mag = db, mags
        pos = low * 2 * (bins - 1) / fs
        h = None
        e = pos / math.sqrt(r)
        limit = bins
    else:
        smoothed, K, b = smooth(db, mags, bins, fs, low, high, case["smoothing"])
        src = smoothed
        src_mag = np.power(10.0, smoothed / 20)
        h = (K - 1) / (count - 1)
        pos = 0.0
        e = -0.5 * h
        limit = math.log(fs / (2 * low)) / math.log(b)
    top, bottom = case["rangeTop"], case["rangeBottom"]
    D = top - bottom
    Gp = 1 / D if D != 0 else 1.0
    H = case["bottomRow"] - case["topRow"]
    scale = -Gp * H
    off = (bottom * Gp + 1) * H + case["topRow"]
    pts = []
    ranged = False
    n = len(src)
    for i in range(count):
        if h is None:
            pos_i = (low * 2 * (bins - 1) / fs) * r ** i
            e0 = (low * 2 * (bins - 1) / fs) / math.sqrt(r) * r ** i
            e1 = e0 * r
        else:
            pos_i = i * h
            e0 = (i - 0.5) * h
            e1 = e0 + h
        if pos_i >= limit:
            break
        if not ranged and e1 - e0 >= 1:
            ranged = True
        if not ranged:
            level = cubic(src, pos_i)
        else:
            first = min(max(int(e0 + 0.5), 0), n - 1)
            end = min(int(e1 + 0.5), n)
            stop = max(end, first + 1)
            if case["max"]:
                level = float(np.max(src[first:stop]))
            else:
                level = 20 * math.log10(abs(float(np.sum(src_mag[first:stop]))) / max(end - first, 1) + 1e-15)
        y = level
        if case["mapped"]:
            y = (level + tilt[i]) * scale + off
        pts.append([case["xOrigin"] + i, y])
    if case["mapped"] and pts:
        shift = scale * case["gainShift"]
        ys = [p[1] for p in pts]
        if case["offsetMode"] == 1:
            shift += case["topRow"] - min(ys)
        elif case["offsetMode"] == 2:
            shift += H / 2 + case["topRow"] - sum(ys) / len(ys)
        if shift != 0:
            for p in pts:
                p[1] += shift
    return pts, smoothed


def ch(fs, n_block, kind, formula, gain=1.0, count=None, shown=1):
    bins = n_block // 2 + 1 if count is None else count
    return (shown, fs, n_block, kind, synth(formula, bins, gain), (formula, gain, bins))


def case(name, channels, **kw):
    c = dict(name=name, channels=[x[:5] for x in channels], specs=channels, max=1, mapped=1, smoothing=0,
             slope=4.5, offsetMode=0, align=0, low=20.0, high=20000.0, points=800, rangeBottom=-72.0,
             rangeTop=-18.0, gainShift=0.0, xOrigin=0.0, topRow=0.0, bottomRow=399.0)
    c.update(kw)
    return c


CASES = [
    case("plain", [ch(48000, 2048, 0, 0)]),
    case("third", [ch(48000, 2048, 0, 0)], smoothing=4),
    case("twoandhalf", [ch(48000, 2048, 0, 0)], smoothing=11),
    case("sixth", [ch(44100, 8192, 0, 1)], smoothing=1, points=1600),
    case("fortyeighth", [ch(48000, 16384, 0, 1)], smoothing=15, points=1200),
    case("oneoct", [ch(96000, 4096, 0, 0)], smoothing=8, align=1, slope=-3.0),
    case("matching", [ch(48000, 2048, 0, 0), ch(48000, 2048, 0, 1)], max=0, mapped=0, slope=0.0),
    case("maxmerge", [ch(48000, 2048, 1, 0), ch(48000, 2048, 1, 1), ch(44100, 2048, 1, 1)], smoothing=4),
    case("avgmerge", [ch(48000, 2048, 0, 0), ch(48000, 4096, 0, 1), ch(48000, 2048, 0, 1, 0.5)], offsetMode=2),
    case("loudtop", [ch(48000, 2048, 0, 1)], offsetMode=1, gainShift=-6.0, topRow=10.0, bottomRow=300.0),
    case("shifted", [ch(48000, 2048, 0, 0)], gainShift=6.0, xOrigin=-40.0, offsetMode=3),
    case("abovenyquist", [ch(44100, 1024, 0, 0)], high=30000.0, points=600, smoothing=5),
    case("abovenyquistplain", [ch(44100, 1024, 0, 0)], high=30000.0, points=600),
    case("flatrange", [ch(48000, 2048, 0, 0)], rangeBottom=-40.0, rangeTop=-40.0),
    case("fivebins", [ch(48000, 8, 0, 3, count=5)], smoothing=11, low=1000.0, high=40000.0, points=200),
    case("fivebinsplain", [ch(48000, 8, 0, 3, count=5)], low=1000.0, high=40000.0, points=200),
    case("fivebinsfine", [ch(48000, 8, 0, 3, count=5)], smoothing=15, low=1000.0, high=40000.0, points=200),
    case("small", [ch(64000, 64, 0, 0)], smoothing=2, points=400),
]


def main():
    print("# cases: name, settings, channels, then points (x y) and smoothed values")
    for c in CASES:
        pts, smoothed = curve(c)
        print("case", c["name"])
        print("settings", c["max"], c["mapped"], c["smoothing"], repr(c["slope"]), c["offsetMode"], c["align"],
              repr(c["low"]), repr(c["high"]), c["points"], repr(c["rangeBottom"]), repr(c["rangeTop"]),
              repr(c["gainShift"]), repr(c["xOrigin"]), repr(c["topRow"]), repr(c["bottomRow"]))
        print("channels", len(c["specs"]))
        for shown, fs, n_block, kind, _, (formula, gain, bins) in c["specs"]:
            print("channel", shown, fs, n_block, kind, formula, repr(gain), bins)
        print("points", len(pts))
        for x, y in pts:
            print(repr(float(x)), repr(float(y)))
        sm = [] if smoothed is None else list(smoothed)
        print("smoothed", len(sm))
        for v in sm:
            print(repr(float(v)))
    print("end")


if __name__ == "__main__":
    main()

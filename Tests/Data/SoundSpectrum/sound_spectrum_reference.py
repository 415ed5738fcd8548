#!/usr/bin/env python3
"""Reference magnitude spectrum of a whole sound file, written independently with numpy.

Input (little-endian): int32 N, H, mode (1 max, 2 mean), channels, int64 frames, then the
frames as interleaved float64. Output: N/2 + 1 float64 values.

The stream seen by the analyser is the file followed by zero blocks of 16384 frames. Frame j is
due once (j + 1) * H stream frames were consumed and holds the N stream values before that point
(values before the start are zeros), weighted by a periodic Hann window scaled to sum to sqrt(2).
Every frame due within the file is analysed, then the first one due within the first zero block;
when none was analysed by then, the first frame of all (which needs more zero blocks).
"""
import struct
import sys

import numpy as np

BLOCK = 16384

data = open(sys.argv[1], "rb").read()
n, h, mode, channels, frames = struct.unpack_from("<iiiiq", data, 0)
x = np.frombuffer(data, dtype="<f8", offset=24).reshape(frames, channels) if frames else np.zeros((0, channels))

due = []
j = 0
while (j + 1) * h <= frames:
    due.append((j + 1) * h)
    j += 1
if (j + 1) * h <= frames + BLOCK:
    due.append((j + 1) * h)
if not due:
    due.append(h)

i = np.arange(n)
w = 0.5 - 0.5 * np.cos(2 * np.pi * i / n)
w *= np.sqrt(2) / w.sum()

longest = max(due)
padded = np.zeros((n + longest, channels))
padded[n : n + frames] = x
acc = np.zeros(n // 2 + 1)
count = 0
for p in due:
    seg = padded[p : p + n]  # stream values p - n .. p - 1, shifted by the n zeros in front
    for c in range(channels):
        mag = np.abs(np.fft.rfft(seg[:, c] * w))
        if mode == 1:
            acc = np.maximum(acc, mag)
        else:
            acc += mag
            count += 1
if mode == 2 and count:
    acc /= count
sys.stdout.buffer.write(acc.astype("<f8").tobytes()) if sys.argv[2] == "-" else open(sys.argv[2], "wb").write(
    acc.astype("<f8").tobytes()
)

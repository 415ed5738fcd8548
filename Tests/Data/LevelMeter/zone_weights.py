#!/usr/bin/python3
# Reference of the level meter's zone weights, written independently of the C++ code from the
# zone rules: prints the table that Tests/UI/Meters/LevelMeterGeometryTest.cpp holds (p, red, yellow,
# zero base, weight). Run: /usr/bin/python3 Tests/Data/LevelMeter/zone_weights.py
import math

E = 2.2204461e-16


def approx(x, y):
    return abs(x - y) <= (abs(x) + abs(y)) * E


def nonzero(x):
    return abs(x) > abs(x) * E


def weight(p, red, yellow, zero_base):
    if red > yellow:
        if p >= yellow and not approx(yellow, red):
            t, o = 0.5, (1.0 if p >= red else (p - yellow) / (red - yellow))
        else:
            t, o = 0.0, (p / yellow if nonzero(yellow) else 0.0)
    elif zero_base:
        if p >= red and not approx(yellow, red):
            t = 0.0
            if p >= yellow:
                o = 0.0
            else:
                v = math.sqrt((red - p) / (yellow - red) + 1)
                o = (math.sqrt(v) + v) / 2
        else:
            t, o = 0.5, (1 - p / red if nonzero(red) else 1.0)
    else:
        if p < red or approx(yellow, red):
            t, o = 0.5, 1.0
        elif p < yellow:
            t, o = 0.5, (red - p) / (yellow - red) + 1
        else:
            t = 0.0
            o = 1.0 if abs(yellow - 1) <= abs(yellow) * E + E else (yellow - p) / (1 - yellow) + 1
    return o * o / 2 + t


for red, yellow in [(60 / 66, 48 / 66), (0.5, 0.5), (0.3, 0.6), (0.0, 0.0), (0.2, 1.0)]:
    for zero_base in (False, True):
        for p in (0.0, 0.25, 0.5, 0.75, 48 / 66, 60 / 66, 1.0):
            print("{%.17g, %.17g, %.17g, %s, %.17g}," % (p, red, yellow, "true" if zero_base else "false",
                                                        weight(p, red, yellow, zero_base)))

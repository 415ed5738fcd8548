#!/usr/bin/python3
# Writes knob3.isd and knob4.isd beside this script: the two knob sets have a frame per pointer
# step, which the description language draws one image at a time. Run it after changing the
# drawing; the .isd files it writes are the sources the build draws.
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def polar(cx, cy, r, degrees):
    t = math.radians(degrees)
    return cx + r * math.cos(t), cy - r * math.sin(t)


def q(x):
    # Lengths are drawn at scale 2: multiples of 0.5 units keep the edges where they are meant.
    return "%g" % (round(x * 2) / 2)


def f(x):
    return "%.3f" % x


def sweep(i, n):
    # The 270-degree sweep from the lower left (225 degrees) clockwise to the lower right.
    return 225.0 - 270.0 * i / (n - 1)


def knob4():
    size, cx, cy = 74, 37.0, 33.5
    out = ["// The 74 x 74 knob (style 4): a dark body with a ring of teeth turning with the value,",
           "// a pointer line in the knob's colour (slot 2), a light dot on the scale arc (slot 0),",
           "// the body (slot 0) and its coloured rim (slot 2). Written by knob_isd.py."]
    for i in range(126):  # KnobPointer 0..125
        a = sweep(i, 126)
        x0, y0 = polar(cx, cy, 6, a)
        x1, y1 = polar(cx, cy, 14, a)
        out += ["image %d" % i, "layer 2 2 %d %d level=200" % (size, size),
                "line 2 230 255 %s %s %s %s" % (f(x0), f(y0), f(x1), f(y1))]
    for i in range(126):  # KnobLight 126..251
        a = sweep(i, 126)
        x, y = polar(cx, cy, 25.5, a)
        out += ["image %d" % (126 + i), "layer 2 0 %d %d level=220" % (size, size),
                "disc %s %s 1.5 255 230" % (f(x), f(y))]
    for k in range(6):  # KnobTeeth 252..257: 24 teeth, a sixth of a tooth pitch per frame
        out += ["image %d" % (252 + k), "layer 2 0 %d %d level=90" % (size, size)]
        for t in range(24):
            a = 90.0 - 15.0 * t - 15.0 * k / 6.0
            x0, y0 = polar(cx, cy, 16.5, a)
            x1, y1 = polar(cx, cy, 19, a)
            out.append("line 1.5 90 255 %s %s %s %s" % (f(x0), f(y0), f(x1), f(y1)))
    out += ["image 258", "layer 2 0 %d %d level=48" % (size, size),
            "disc %s %s 20 24 120" % (q(cx), q(cy + 1)), "disc %s %s 17 48 255" % (q(cx), q(cy)),
            "ring %s %s 17 1 80 255" % (q(cx), q(cy))]
    out += ["image 259", "layer 2 2 %d %d level=160" % (size, size), "ring %s %s 21 1 160 200" % (q(cx), q(cy))]
    out += ['range "" 0 259', "range KnobPointer 0 125", "range KnobLight 126 251", "range KnobTeeth 252 257",
            "range KnobStatic 258 258", "range KnobStaticColor 259 259"]
    return out


def knob3():
    size, cx, cy = 88, 44.0, 35.0
    out = ["// The 88 x 88 knob (style 2): background, a base of four turning steps, the hover colour",
           "// (slot 0, faded by the glow), the coloured cap (slot 2), the hairlines of the scale, the",
           "// zero mark (a dot at the rotation centre, moved onto the arc by the knob), 121 LED",
           "// frames lighting the arc up to the value and 121 indicator frames (slot 1).",
           "// Written by knob_isd.py."]
    out += ["image 0", "layer 2 0 %d %d level=40" % (size, size), "disc %s %s 30 32 90" % (q(cx), q(cy + 1))]
    for k in range(4):  # Base 1..4
        out += ["image %d" % (1 + k), "layer 2 0 %d %d level=64" % (size, size),
                "disc %s %s 24 64 255" % (q(cx), q(cy))]
        for t in range(10):
            a = 90 - 36 * t - 9 * k
            x0, y0 = polar(cx, cy, 20, a)
            x1, y1 = polar(cx, cy, 23, a)
            out.append("line 1 96 255 %s %s %s %s" % (f(x0), f(y0), f(x1), f(y1)))
    out += ["image 5", "layer 2 0 %d %d level=255" % (size, size), "ring %s %s 26 2 255 160" % (q(cx), q(cy))]
    out += ["image 6", "layer 2 2 %d %d level=200" % (size, size), "disc %s %s 15 200 255" % (q(cx), q(cy))]
    out += ["image 7", "layer 2 0 %d %d level=120" % (size, size)]
    for t in range(11):
        a = sweep(t, 11)
        x0, y0 = polar(cx, cy, 30, a)
        x1, y1 = polar(cx, cy, 33, a)
        out.append("line 1 120 255 %s %s %s %s" % (f(x0), f(y0), f(x1), f(y1)))
    # The zero mark: the knob draws this frame with its top-left corner at the image position
    # moved by the mark's offset from the rotation centre, so the dot sits at the centre of a
    # frame-sized layer and lands on the scale's arc.
    out += ["image 8", "layer 2 0 %d %d level=200" % (size, size), "disc %s %s 1.5 200 255" % (q(cx), q(cy))]
    for i in range(121):  # LED 127..247
        out += ["image %d" % (127 + i), "layer 2 2 %d %d level=220" % (size, size)]
        steps = max(1, i)
        pts = []
        for s in range(steps + 1):
            x, y = polar(cx, cy, 28, sweep(0, 2) - 270.0 * i / 120 * s / steps)
            pts += [f(x), f(y)]
        if i > 0:
            out.append("line 1.5 230 255 " + " ".join(pts))
    for i in range(121):  # Indicator 248..368
        a = sweep(i, 121)
        x0, y0 = polar(cx, cy, 5, a)
        x1, y1 = polar(cx, cy, 13, a)
        out += ["image %d" % (248 + i), "layer 2 1 %d %d level=240" % (size, size),
                "line 2 240 255 %s %s %s %s" % (f(x0), f(y0), f(x1), f(y1))]
    out += ["range BG 0 0", "range Base 1 4", "range ColorHover 5 5", "range Color 6 6",
            "range Hairlines 7 7", "range HairlineZero 8 8", "range LED 127 247", "range Indicator 248 368"]
    return out


for name, lines in (("knob4", knob4()), ("knob3", knob3())):
    with open(os.path.join(HERE, name + ".isd"), "w") as fh:
        fh.write("\n".join(lines) + "\n")

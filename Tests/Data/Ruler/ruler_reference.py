#!/usr/bin/python3
"""Independent reference of the ruler scale engine: the ticks, labels and label values a build
makes for a few rulers the product shows, written out as golden lists for RulerScaleTest.

    /usr/bin/python3 Tests/Data/Ruler/ruler_reference.py > Tests/Data/Ruler/ruler_golden.txt

Written from the description of the engine (fractions, end marks, entry choice, the three
stepped passes, the decade enumeration, label merging), sharing no code with the C++ engine.
Output: one block per case, "case NAME", then "tick LEVEL MINOR POSITION" in level order,
"label POSITION TEXT" in list order, "value V" in order; numbers printed with repr.
"""

import math

EPS = 2.2204461e-16


def same(a, b):
    return abs(a - b) <= (abs(a) + abs(b)) * EPS


class Ruler:
    def __init__(self, **kw):
        self.start = 0.0
        self.end = 0.0
        self.lo_val = 0.0
        self.hi_val = 1.0
        self.log = False
        self.power = 1.0
        self.label_size = 0.0
        self.scale = 1.0
        self.fmt = ""
        self.steppings = []  # [(minor, medium, major)]
        self.hide = False
        self.vertical = False
        self.__dict__.update(kw)

    # --- the maths of a position -----------------------------------------------------------
    def frac(self, v):
        mn, mx = self.lo_val, self.hi_val
        if self.log:
            if mn > 0 and mx > 0:
                return math.log(v / mn) / math.log(mx / mn)
            return 0.0
        if abs(mx - mn) <= EPS * abs(mx - mn):
            return 0.0
        return (v - mn) / (mx - mn)

    def curve(self, f):
        if abs(self.power - 1) > EPS * abs(self.power) + EPS:
            if not f >= 0:
                return 0.0
            return f ** self.power
        return f

    def rel(self, f):
        if self.end > self.start:
            return self.span * (1 - f)
        return -self.span * f

    # --- texts -------------------------------------------------------------------------------
    def text(self, v):
        suffix = ""
        if self.log and v > 999.9:
            v = v * 0.001
            suffix = "k"
        t = self.fmt % v
        if t == "-0":
            return "0"
        return t + suffix

    # --- the build -----------------------------------------------------------------------------
    def build(self):
        self.ticks = {0: [], 1: [], 2: [], 3: []}
        self.labels = []
        self.values = []
        self.span = self.end - self.start
        self.lower = self.start if self.span > 0 else self.end
        mn, mx = self.lo_val, self.hi_val
        if mn == 0 and mx == 0:
            return
        if self.span == 0:
            self.labels.append((self.start, self.text(mx)))
            return
        end_level = 1 if self.log else 3
        # end marks
        self.ticks[end_level].append((self.start, 0))
        self.values.append(mx)
        self.labels.append((self.start, self.text(mx)))
        self.ticks[end_level].append((self.start + self.span, 0))
        self.values.append(mn)
        self.labels.append((self.start + self.span, self.text(mn)))
        has_zero = min(mn, mx) <= 0 <= max(mn, mx)
        if not self.log and has_zero:
            f0 = 0.0 if mx == mn else -mn / (mx - mn)
            p0 = self.rel(self.curve(f0))
            self.ticks[3].append((self.lower + p0, 0))
            # Zero keeps its label unless it lies within half a label size of an end.
            room = 0.5 * self.label_size * self.scale
            if abs(p0 - self.rel(self.curve(self.frac(mn)))) > room and \
               abs(p0 - self.rel(self.curve(self.frac(mx)))) > room:
                self.values.append(0.0)
                self.labels.append((self.lower + p0, self.text(0.0)))
        n_end = len(self.labels)
        if not self.steppings:
            return
        # entry choice
        pmx = self.rel(self.curve(self.frac(mx)))
        chosen = self.steppings[-1]
        for e in self.steppings:
            if abs(pmx - self.rel(self.curve(self.frac(mx - e[1])))) > 1.6 * self.label_size * self.scale:
                chosen = e
                break
        for name, step, level, minor in (("major", chosen[2], 2, 0), ("medium", chosen[1], 1, 0),
                                         ("minor", chosen[0], 0, 1)):
            self.stepped(name, step, 1 if self.log else level, minor)
        if "." not in self.fmt or (self.fmt.endswith(".0f")):
            self.merge(n_end)

    def stepped(self, name, step, level, minor):
        mn, mx = self.lo_val, self.hi_val
        lo, hi = min(mn, mx), max(mn, mx)
        undefined = (not (mn > 0 and mx > 0)) if self.log else mx == mn
        pmin = self.rel(self.curve(0.0))
        pmax = self.rel(self.curve(0.0 if undefined else 1.0))
        if min(mn, mx) <= 0 <= max(mn, mx):
            pzero = self.rel(self.curve(0.0 if self.log or mx == mn else -mn / (mx - mn)))
        else:
            pzero = -1e20
        u = self.label_size * self.scale
        state = {"L": 2 * self.span, "E": 2 * self.span}

        def use(v):
            if same(v, mn) or same(v, mx) or same(v, 0.0) or not (lo <= v <= hi):
                return
            P = self.rel(self.curve(self.frac(v)))
            p = self.lower + P
            if abs(state["L"] - P) > 2 and abs(pzero - P) > 3 and abs(pmin - P) > 3 and abs(pmax - P) > 3:
                blocked = self.hide and name != "major" and any(-3 < q - p < 1 for q, _ in self.ticks[2])
                if self.vertical and p > self.start + self.span:
                    blocked = True
                if not blocked:
                    self.ticks[level].append((p, minor))
                    state["L"] = P
            if name == "minor":
                return
            if abs(state["E"] - P) > u and abs(pmin - P) > u and abs(pmax - P) > u and abs(pzero - P) > u:
                if name == "medium" and self.hide and any(abs(x - p) < u for x, _ in self.labels):
                    return
                self.values.append(v)
                self.labels.append((p, self.text(v)))
                state["E"] = P

        if self.log:
            cands = []
            n, J = 100, 10000.0
            while True:
                c = n * J
                if n > 1:
                    n -= 1
                else:
                    J = J * 0.1
                    n = 9
                    if J < 0.9:
                        break
                cands.append(c)
            above = False
            first_below_done = False
            for c in cands:
                if c > mx:
                    above = True
                elif above and not first_below_done:
                    first_below_done = True
                    if abs(self.rel(self.curve(self.frac(c))) - pmax) <= u:
                        continue
                use(c)
            return
        if mx < mn:
            step = -step
        k = math.floor(abs(mx / step) + 0.5) * (1 if mx / step >= 0 else -1)
        G = (k + 2) * step
        beyond_min = (lambda g: g > mn) if mx < mn else (lambda g: g < mn)
        beyond_max = (lambda g: g < mx) if mx < mn else (lambda g: g > mx)
        while True:
            if same(G, mn) or beyond_min(G):
                break
            G -= step
            while beyond_max(G):
                G -= step
            use(G)

    def merge(self, n_end):
        labels = [list(l) for l in self.labels]
        out = [tuple(l) for l in labels[:n_end]]
        end_texts = [l[1] for l in labels[:n_end]]
        for i in range(n_end, len(labels)):
            t = labels[i][1]
            if t == "":
                continue
            try:
                x = float(t)
            except ValueError:
                x = -999.0
            if t in end_texts:
                continue
            best, bestd = i, 999.0
            for k in range(len(labels)):
                if labels[k][1] == t and k < len(self.values):
                    d = abs(self.values[k] - x)
                    if d < bestd:
                        best, bestd = k, d
            out.append(tuple(labels[best]))
            for k in range(len(labels)):
                if labels[k][1] == t:
                    labels[k][1] = ""
        self.labels = out


def emit(name, r):
    r.build()
    print("case", name)
    for level in range(4):
        for p, minor in r.ticks[level]:
            print("tick", level, minor, repr(float(p)))
    for p, t in r.labels:
        print("label", repr(float(p)), t)
    for v in r.values:
        print("value", repr(float(v)))


STEPPING = [(0.5, 1.0, 3.0), (1.0, 3.0, 6.0), (3.0, 6.0, 12.0)]
METER_STEPPING = STEPPING + [(6.0, 12.0, 24.0)]

def main():
    for scale in (1.0, 1.5, 2.0):
        for height in (200, 100, 40):
            emit("db-%d-%g" % (height, scale),
                 Ruler(start=0.0, end=height - 1.0, lo_val=-12.0, hi_val=12.0, label_size=5.0, scale=scale,
                       fmt="%.0f", steppings=STEPPING, vertical=True))
        emit("freq-800-%g" % scale,
             Ruler(start=799.0, end=0.0, lo_val=20.0, hi_val=20000.0, log=True, label_size=24.0, scale=scale,
                   fmt="%.0f", steppings=STEPPING, vertical=False))

    # The output meter's level scale: -60 .. +6 dB over 104 pixels with labels 14 long; zero lies
    # 9.36 pixels below the top, more than half a label from the maximum: it keeps its 0 dB mark.
    emit("meter-104-1", Ruler(start=0.0, end=103.0, lo_val=-60.0, hi_val=6.0, label_size=14.0, scale=1.0,
                              fmt="%.0f", steppings=METER_STEPPING, vertical=True, hide=True))

    # Overlap checks on: medium and minor ticks next to major ones and medium labels near others go.
    emit("db-hide-200-1", Ruler(start=0.0, end=199.0, lo_val=-12.0, hi_val=12.0, label_size=9.0, scale=1.0,
                                fmt="%.0f", steppings=STEPPING, vertical=True, hide=True))


if __name__ == '__main__':
    main()

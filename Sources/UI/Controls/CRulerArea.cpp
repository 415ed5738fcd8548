/*
 * Works out where the ticks and labels of a scale fall and what the labels say, reading and
 * writing only the CRulerScale it is given. buildTicks is the entry: it empties the old results,
 * derives span and lowerPosition, which the helpers rely on, and then takes one path, by line
 * count, by titles, or by end marks and stepped passes. On the stepped path labels and labelValues
 * grow side by side, so that mergeLabels can match a text with its value. Positions stay relative
 * to the scale's own origin; the caller moves them into the window.
 */
#include "UI/Controls/CRulerArea.h"

#include "Core/Base/CNumberFormat.h"
#include "Core/Base/KelMath.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CValueList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace kel {

namespace {

// Position of zero when the range does not contain it: far from every real position.
constexpr double kNoZero = -1e20;

// The tolerance grows with the operands, so against 0 only an exact 0 matches. A multiple that
// misses zero by rounding is caught in buildSteppedTicks by its pixel distance from the zero mark.
bool nearlyEqual(double a, double b) {
    return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * kDoubleEpsilon;
}

// A power of 1 within rounding counts as linear, which skips std::pow and leaves the fraction
// untouched.
bool isPowerCurve(double power) {
    return std::fabs(power - 1.0) > kDoubleEpsilon * std::fabs(power) + kDoubleEpsilon;
}

double powerCurve(const CRulerScale& s, double f) {
    if (!isPowerCurve(s.power)) return f;
    // std::pow of a negative base with a fractional exponent is not a number; such values are put
    // at the minimum's end instead.
    if (!(f >= 0.0)) return 0.0; // negative or not-a-number
    return std::pow(f, s.power);
}

// The distance of a fraction's pixel from the lower position.
double relativePos(const CRulerScale& s, double f) {
    // Fraction 1 is the maximum at startPosition. From 0 to 199, a fraction of 0.25 lies 149.25
    // from the start; from 199 down to 0 the span is -199 and the same fraction lies 49.75 from
    // the end.
    return s.endPosition > s.startPosition ? s.span * (1.0 - f) : -s.span * f;
}

double linearZeroFraction(const CRulerScale& s) {
    const double d = s.maximum - s.minimum;
    // The test holds only for a difference of exactly 0 and avoids the division. For -60 to 6 the
    // result is 60 / 66, about 0.909.
    return std::fabs(d) <= kDoubleEpsilon * std::fabs(d) ? 0.0 : -s.minimum / d;
}

bool containsZero(const CRulerScale& s) {
    // Takes the ends in either order, and a range that starts or stops at 0 contains it.
    return std::fmin(s.minimum, s.maximum) <= 0.0 && std::fmax(s.minimum, s.maximum) >= 0.0;
}

void addTick(CRulerScale& s, int level, double position, bool isMinor) {
    CRulerTick t;
    t.position = position;
    t.isMinor = isMinor ? 1 : 0;
    s.ticks[level].add(t);
}

} // namespace

// Gives 0 at the minimum and 1 at the maximum without clamping, so values outside the range fall
// below 0 or above 1. It also works when the maximum is the smaller number: from 10 to 0, the
// value 2.5 gives 0.75.
double CRulerArea::valueFraction(const CRulerScale& s, double value, bool applyPower) {
    double f = 0.0;
    if (s.isLog) {
        // A logarithm needs both ends above 0; otherwise every value gets fraction 0. From 20 to
        // 20000 the value 200 gives ln 10 / ln 1000, a third of the way.
        if (s.minimum > 0.0 && s.maximum > 0.0)
            f = std::log(value / s.minimum) / std::log(s.maximum / s.minimum);
    } else {
        const double d = s.maximum - s.minimum;
        if (!(std::fabs(d) <= kDoubleEpsilon * std::fabs(d))) f = (value - s.minimum) / d;
    }
    return applyPower ? powerCurve(s, f) : f;
}

double CRulerArea::valueToPos(const CRulerScale& s, bool isInverted, bool isAbsolute, double value) {
    double f = valueFraction(s, value, true);
    if (isInverted) f = 1.0 - f;
    // Computed from the two positions, not taken from s.span, so the call does not depend on an
    // earlier buildTicks.
    double span = s.endPosition - s.startPosition;
    if (s.isWaveform) span *= 0.5;
    if (isAbsolute) return s.startPosition + span * (1.0 - f);
    return s.endPosition > s.startPosition ? span * (1.0 - f) : -span * f;
}

void CRulerArea::addLabel(CRulerScale& s, const CRulerLabel& label) {
    // Adds the label only. Code whose labels may go through mergeLabels has to add the matching
    // entry to labelValues itself.
    s.labels.push_back(label);
}

CString CRulerArea::formatNumber(bool isLog, const CString& format, const CValueList* list, double v,
                                 double minimum, double maximum) {
    // With a list the value only selects an item by its place in the range: of 5 items, 0.6 in 0
    // to 1 gives 4 × 0.6 = 2.4 and so item 2. The format is not used.
    if (list) {
        const double d = maximum - minimum;
        double f = std::fabs(d) <= kDoubleEpsilon * std::fabs(d) ? 0.0 : (v - minimum) / d;
        if (!(f > 0.0)) f = 0.0; // below the range or not-a-number
        if (f > 1.0) f = 1.0;
        const int32_t count = list->items().count();
        const double index = std::round(double(count - 1) * f);
        // An empty list has a count of 0, so whatever the index came to, it is caught here.
        if (index < 0.0 || index >= double(count)) return CString();
        return list->items()[int32_t(index)];
    }
    if (format.isEmpty()) return CString();
    bool isThousands = false;
    // Only logarithmic scales shorten: 2500 with "%g" becomes "2.5k". The limit lies just under
    // 1000 so that 999.95 with "%.0f" prints "1k" and not "1000".
    if (isLog && v > 999.9) {
        v *= 0.001;
        isThousands = true;
    }
    // The formatting call takes narrow characters, so a wide format is copied first. The copy must
    // live until the call returns.
    const CString narrow = format.isWide() ? CString::initNarrowCopy(format) : format;
    char text[64];
    formatDoubleC(text, int32_t(sizeof(text)), narrow.narrowData(), v);
    // "%.0f" prints -0.3 as "-0", which would look like a second kind of zero.
    if (std::strcmp(text, "-0") == 0) return CString("0");
    CString out(text);
    if (isThousands) out.append("k");
    return out;
}

CString CRulerArea::formatValue(const CRulerScale& s, double value) {
    // Titles win over the scale parameter, and the parameter over the plain value.
    if (s.titles) return formatNumber(s.isLog, s.labelFormat, s.titles, value, s.minimum, s.maximum);
    if (s.scaleParam) {
        // The power only bends positions, so the parameter gets the fraction without it. The 0 and
        // 1 passed next matter only for a title list, which is absent here.
        const double d = s.scaleParam->normToDisplay(0, valueFraction(s, value, false));
        return formatNumber(s.isLog, s.labelFormat, nullptr, d, 0.0, 1.0);
    }
    return formatNumber(s.isLog, s.labelFormat, nullptr, value, s.minimum, s.maximum);
}

int32_t CRulerArea::addEndMarks(CRulerScale& s) {
    // The end marks sit on level 1 of a logarithmic scale and on level 3 of a linear one.
    const int level = s.isLog ? 1 : 3;
    addTick(s, level, s.startPosition, false);
    s.labelValues.add(s.maximum);
    addLabel(s, {s.startPosition, formatValue(s, s.maximum)});
    // A waveform scale has its maximum at both outer ends and its minimum in the middle: from 0 to
    // 199 the maximum is marked at 0 and 199 and the minimum at 99.5.
    if (s.isWaveform) {
        addTick(s, level, s.endPosition, false);
        s.labelValues.add(s.maximum);
        addLabel(s, {s.endPosition, formatValue(s, s.maximum)});
    }
    addTick(s, level, s.startPosition + s.span, false);
    s.labelValues.add(s.minimum);
    addLabel(s, {s.startPosition + s.span, formatValue(s, s.minimum)});

    if (!s.isLog && containsZero(s)) {
        const double p0 = relativePos(s, powerCurve(s, linearZeroFraction(s)));
        addTick(s, 3, s.lowerPosition + p0, false);
        const double pMin = relativePos(s, valueFraction(s, s.minimum, true));
        const double pMax = relativePos(s, valueFraction(s, s.maximum, true));
        // Half a label size of room: a level meter's scale (-60 .. +6 dB) keeps its 0 dB mark
        // just under the maximum's label; only a zero nearer than that gives way to the end.
        const double room = 0.5 * s.labelSize * s.windowScale;
        if (std::fabs(p0 - pMin) > room && std::fabs(p0 - pMax) > room) {
            s.labelValues.add(0.0);
            addLabel(s, {s.lowerPosition + p0, formatValue(s, 0.0)});
        }
        if (s.isWaveform) addTick(s, 3, s.startPosition + s.endPosition - (s.lowerPosition + p0), false);
    }
    // The number of labels made so far. mergeLabels and the mirroring in buildTicks treat those
    // below it as fixed.
    return int32_t(s.labels.size());
}

void CRulerArea::buildSteppedTicks(CRulerScale& s, bool isVertical, const CRulerStepping& entry, int pass) {
    const bool isMajor = pass == CRulerStepping::kMajor;
    const bool isMinor = pass == CRulerStepping::kMinor;
    const int level = s.isLog ? 1 : pass;
    const double lo = std::fmin(s.minimum, s.maximum);
    const double hi = std::fmax(s.minimum, s.maximum);
    const bool isInverted = s.maximum < s.minimum;

    const double pMin = relativePos(s, powerCurve(s, 0.0));
    // Mirrors the cases in which valueFraction answers 0 for every value, so the maximum's mark is
    // then taken to lie where the minimum's does.
    const bool isUndefined = s.isLog ? !(s.minimum > 0.0 && s.maximum > 0.0) : s.maximum - s.minimum == 0.0;
    const double pMax = relativePos(s, powerCurve(s, isUndefined ? 0.0 : 1.0));
    // Without a zero in the range the sentinel makes every distance test against the zero mark
    // pass.
    double pZero = kNoZero;
    if (containsZero(s)) pZero = relativePos(s, powerCurve(s, s.isLog ? 0.0 : linearZeroFraction(s)));
    const double u = s.labelSize * s.windowScale;
    // Twice the span lies at least a whole span away from any real position, so the first
    // candidate is not measured against a previous one that does not exist.
    double lastTick = 2.0 * s.span;
    double lastLabel = 2.0 * s.span;

    // The overlap checks look up sorted copies, so a pass stays near n log n however many ticks
    // and labels the bound lets through.
    std::vector<double> majorTicks;
    std::multiset<double> labelPositions;
    if (s.isHideOverlapping && !isMajor) {
        for (const CRulerTick& t : s.ticks[2]) majorTicks.push_back(t.position);
        std::sort(majorTicks.begin(), majorTicks.end());
        if (pass == CRulerStepping::kMedium)
            for (const CRulerLabel& l : s.labels) labelPositions.insert(l.position);
    }

    // One candidate value: checks and adds its tick and label.
    auto offer = [&](double v) {
        // The two ends and zero already have their marks from addEndMarks.
        if (nearlyEqual(v, s.minimum) || nearlyEqual(v, s.maximum) || nearlyEqual(v, 0.0)) return;
        // Written as a negated condition so that a value that is not a number is refused as well.
        if (!(v >= lo && v <= hi)) return;
        const double rel = relativePos(s, valueFraction(s, v, true));
        const double p = s.lowerPosition + rel;
        // A tick must be more than 2 pixels from the last one placed in this pass and more than 3
        // from both ends and zero. lastTick moves only when a tick is really added, so a run of
        // rejected ones cannot drift.
        if (std::fabs(lastTick - rel) > 2.0 && std::fabs(pZero - rel) > 3.0 && std::fabs(pMin - rel) > 3.0 &&
            std::fabs(pMax - rel) > 3.0) {
            bool isHidden = false;
            if (s.isHideOverlapping && !isMajor) {
                // Any level-2 tick q with -3 < q - p < 1.
                auto q = std::upper_bound(majorTicks.begin(), majorTicks.end(), p - 3.0);
                if (q != majorTicks.end() && *q - p < 1.0) isHidden = true;
            }
            if (isVertical && p > s.startPosition + s.span) isHidden = true;
            if (!isHidden) {
                addTick(s, level, p, isMinor);
                lastTick = rel;
                if (s.isWaveform) addTick(s, level, s.startPosition + s.endPosition - p, isMinor);
            }
        }
        // Minor values get a tick but no label. For the others the label is judged separately, so
        // a value can be labelled even where its tick was hidden.
        if (isMinor) return;
        if (std::fabs(lastLabel - rel) > u && std::fabs(pMin - rel) > u && std::fabs(pMax - rel) > u &&
            std::fabs(pZero - rel) > u) {
            if (pass == CRulerStepping::kMedium && s.isHideOverlapping) {
                // Any label closer than u to p.
                auto l = labelPositions.upper_bound(p - u);
                if (l != labelPositions.end() && *l - p < u) return;
                labelPositions.insert(p);
            }
            // The value goes in together with its label, which keeps both at the same index.
            s.labelValues.add(v);
            addLabel(s, {p, formatValue(s, v)});
            lastLabel = rel;
        }
    };

    // Counts every value visited, placed or not, so that the bound limits the running time and not
    // just the output.
    int32_t candidates = 0;
    if (s.isLog) {
        // Decades from 1,000,000 down to 2: n × J with n counting down and J falling by tens.
        double n = 100.0;
        double j = 10000.0;
        bool wasAbove = false;
        bool isFirstBelowSeen = false;
        while (candidates < CRulerScale::kMaxPassCandidates) {
            // Taken before n and j move on, so the continue further down cannot stall the
            // countdown.
            const double v = n * j;
            ++candidates;
            if (n > 1.0) {
                n -= 1.0;
            } else {
                j *= 0.1;
                n = 9.0;
                // By now j is about 0.1; comparing with 0.9 leaves room for the error of the
                // repeated multiplication. The last v, about 1, is not offered.
                if (j < 0.9) break;
            }
            if (v > s.maximum) {
                wasAbove = true;
            } else if (wasAbove && !isFirstBelowSeen) {
                isFirstBelowSeen = true;
                // The first value under the maximum is dropped entirely, tick included, when it is
                // within a label size of the maximum's mark. offer alone would hold back only the
                // label.
                if (std::fabs(relativePos(s, valueFraction(s, v, true)) - pMax) <= u) continue;
            }
            offer(v);
        }
    } else {
        double step = entry.absStep[pass];
        // A step of 0, below 0 or not finite would never reach the minimum; one under a pixel
        // would only stack ticks on one another. Such a pass makes nothing.
        const double range = std::fabs(s.maximum - s.minimum);
        if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(s.minimum) || !std::isfinite(s.maximum))
            return;
        // A range of 66 over 199 pixels turns a step of 6 into about 18 pixels, while 0.3 comes to
        // about 0.9 and the pass is skipped.
        if (!(step / range * std::fabs(s.span) >= 1.0)) return;
        // With the sign turned, subtracting the step always walks from the maximum to the minimum.
        if (isInverted) step = -step;
        auto isBeyondMin = [&](double g) { return isInverted ? g > s.minimum : g < s.minimum; };
        auto isBeyondMax = [&](double g) { return isInverted ? g < s.maximum : g > s.maximum; };
        // Starts on a multiple of the step beyond the maximum, so marks fall on round values and
        // not at offsets from the maximum. A maximum of 6 and a step of 5 start at 15, pass over
        // 10 and offer 5 first.
        double g = (std::round(s.maximum / step) + 2.0) * step;
        while (candidates < CRulerScale::kMaxPassCandidates) {
            if (nearlyEqual(g, s.minimum) || isBeyondMin(g)) break;
            // Each subtraction counts, so a step lost in the rounding of a huge value still ends.
            double next = g - step;
            ++candidates;
            while (isBeyondMax(next) && candidates < CRulerScale::kMaxPassCandidates) {
                next -= step;
                ++candidates;
            }
            // The value is so large that the step vanishes in rounding, and every further round
            // would repeat it.
            if (next == g) break;
            g = next;
            offer(g);
        }
    }
    if (candidates > s.passCandidates) s.passCandidates = candidates;
}

void CRulerArea::mergeLabels(CRulerScale& s, int32_t endLabelCount) {
    // Labels are grouped by text once, so the merge stays n log n however many labels there are.
    // Per text: the number it reads as, the label whose value lies nearest that number (first on
    // ties; none when no value is within 999), and whether the text was already placed.
    struct Group {
        // A text that is no number keeps -999, so values of 0 or more are at least 999 away and
        // none becomes the best; the first label with that text is then used.
        double x = -999.0;
        int32_t best = -1;
        double bestDistance = 999.0;
        bool isEnd = false;
        bool isDone = false;
    };
    auto less = [](const CString& a, const CString& b) { return CString::compare(a, b) < 0; };
    std::map<CString, Group, decltype(less)> groups(less);
    const int32_t count = int32_t(s.labels.size());
    for (int32_t k = 0; k < count; ++k) {
        const CString& text = s.labels[size_t(k)].text;
        auto [it, isNew] = groups.try_emplace(text);
        Group& g = it->second;
        if (isNew) {
            bool ok = false;
            const double x = parseReal(text, &ok);
            if (ok) g.x = x;
        }
        // A text that already stands at an end mark is not repeated anywhere in between.
        if (k < endLabelCount) g.isEnd = true;
        if (k < s.labelValues.count()) {
            // With "%.0f" the values 1.4, 1.2 and 1 all read "1"; the label at 1 wins because its
            // distance is 0, so the text stands where it is true.
            const double d = std::fabs(s.labelValues[k] - g.x);
            if (d < g.bestDistance) {
                g.bestDistance = d;
                g.best = k;
            }
        }
    }
    std::vector<CRulerLabel> merged;
    merged.reserve(s.labels.size());
    // The end labels go first and unchanged, so endLabelCount still marks the same border after
    // the merge.
    for (int32_t i = 0; i < count && i < endLabelCount; ++i) merged.push_back(s.labels[size_t(i)]);
    for (int32_t i = endLabelCount; i < count; ++i) {
        const CString& text = s.labels[size_t(i)].text;
        if (text.isEmpty()) continue;
        Group& g = groups.find(text)->second;
        if (g.isEnd || g.isDone) continue;
        g.isDone = true;
        // The winner takes the turn of the first label with its text, though its position may come
        // from a later one.
        merged.push_back(s.labels[size_t(g.best >= 0 ? g.best : i)]);
    }
    // labelValues is left as it was, so its indices no longer match the labels from here on.
    s.labels.swap(merged);
}

void CRulerArea::buildLineCountTicks(CRulerScale& s, bool isFirstPass, double from, double step) {
    // More lines than one pass may visit could never be told apart; and after 64 halvings the
    // step is below what a double resolves inside 0..1, so later passes could add nothing new.
    const int32_t lineCount =
        s.lineCount < CRulerScale::kMaxPassCandidates ? s.lineCount : CRulerScale::kMaxPassCandidates;
    constexpr int32_t kMaxPasses = 64;
    CParamBridge* bridge = s.lineCountParam ? s.lineCountParam->bridge() : nullptr;
    const int32_t component = bridge && s.lineCountParam->getElementSize() == 2 ? 1 : 0;
    std::vector<CRulerLabel> pass;
    // Each later pass halves the step, so more passes than lines can add nothing that fits.
    for (int32_t passIndex = 0; passIndex < lineCount && passIndex < kMaxPasses; ++passIndex) {
        // Later passes stop once their lines would be less than a pixel apart.
        if (!isFirstPass && !(step * std::fabs(s.span) >= 1.0)) return;
        pass.clear();
        int32_t candidates = 0;
        // The bound just above 1 keeps the last line when the added steps overshoot 1 by rounding.
        for (double x = from; x < 1.0001 && candidates < CRulerScale::kMaxPassCandidates; x += step) {
            ++candidates;
            const double position = (1.0 - x) * s.span + s.startPosition;
            // Only lines in the visible part count towards the limit, so a zoomed view has room
            // for finer passes. The 0.1 keeps lines lying on the edge.
            if (position < s.visibleLow - 0.1 || position > s.visibleHigh + 0.1) continue;
            CRulerLabel label;
            label.position = position;
            if (bridge) bridge->normToText(label.text, component, -1, x);
            pass.push_back(label);
            // A pass that would exceed the limit is discarded whole, because its lines are added
            // only after the loop; adding part of it would leave one stretch denser than the rest.
            if (int64_t(s.labels.size()) + int64_t(pass.size()) > lineCount) {
                if (candidates > s.passCandidates) s.passCandidates = candidates;
                return;
            }
        }
        if (candidates > s.passCandidates) s.passCandidates = candidates;
        for (const CRulerLabel& label : pass) {
            addLabel(s, label);
            addTick(s, isFirstPass ? 1 : 0, label.position, false);
        }
        if (int64_t(s.labels.size()) >= lineCount) return;
        // The second pass keeps the step and starts half a step in, which fills the midpoints: 0,
        // 0.25, 0.5 is followed by 0.125, 0.375. After that both are halved, giving 0.0625, 0.1875
        // and so on, so no line is visited twice.
        if (isFirstPass) {
            from = step * 0.5;
        } else {
            from *= 0.5;
            step *= 0.5;
        }
        isFirstPass = false;
    }
}

void CRulerArea::buildTitleLabels(CRulerScale& s) {
    if (!s.titles) return;
    const int32_t n = s.titles->items().count();
    if (n == 0) return;
    // A single title goes in the middle; the general case below would divide by n - 1 = 0.
    if (n == 1) {
        addLabel(s, {s.startPosition + s.span * 0.5, formatValue(s, s.minimum)});
        return;
    }
    const double u = s.labelSize * s.windowScale;
    double previous = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        // The value passed to formatValue lies at the same fraction of the range, so the list
        // lookup returns item i again: of 5 titles, i = 2 gives 0.5 and index 2.
        const double f = double(i) / double(n - 1);
        const double position = s.startPosition + s.span * f;
        // The first and last titles are always placed. One in between is left out when it is
        // closer than a label size to the last one placed or to either end.
        if (s.isHideOverlapping && i > 0 && i < n - 1) {
            if (std::fabs(position - previous) < u || std::fabs(s.span * f) < u ||
                std::fabs(s.span - s.span * f) < u)
                continue;
        }
        addLabel(s, {position, formatValue(s, s.minimum + (s.maximum - s.minimum) * f)});
        previous = position;
    }
}

void CRulerArea::buildTicks(CRulerScale& s, bool isVertical) {
    for (CArray<CRulerTick>& level : s.ticks) level.clear();
    s.labels.clear();
    s.labelValues.clear();
    s.passCandidates = 0;

    // The sign gives the direction: positive when the maximum has the smaller coordinate. A
    // waveform works on half the distance because its other half is a mirror image.
    s.span = s.endPosition - s.startPosition;
    if (s.isWaveform) s.span *= 0.5;
    s.lowerPosition = s.span > 0.0 ? s.startPosition : s.endPosition;

    // A range with both ends at 0 counts as no range and leaves all lists empty.
    if (s.minimum == 0.0 && s.maximum == 0.0) return;
    // Both ends fall on one point, so only the maximum's label is made and nothing is divided by
    // the span.
    if (s.span == 0.0) {
        addLabel(s, {s.startPosition, formatValue(s, s.maximum)});
        return;
    }
    // A line count takes precedence over titles and steppings. It needs at least 2, since the step
    // is 1 / (count - 1).
    if (s.lineCount >= 2) {
        buildLineCountTicks(s, true, 0.0, 1.0 / double(s.lineCount - 1));
        return;
    }
    if (s.isTitleLabels) {
        buildTitleLabels(s);
        return;
    }

    const int32_t endLabelCount = addEndMarks(s);
    if (s.steppings.empty()) return;
    // Relative steps follow the range of this build; the written entries stay as they are.
    const double range = std::fabs(s.maximum - s.minimum);
    for (CRulerStepping& entry : s.steppings)
        for (int k = 0; k < 3; ++k)
            entry.absStep[k] = entry.isRelative[k] ? entry.step[k] * range : entry.step[k];

    // The first entry whose medium step is wide enough wins, and the last one is used when none
    // is, so the list has to run from fine to coarse. With a threshold of 32 at scale 1 and 66
    // units over 199 pixels, a step of 6 is about 18 pixels and fails, while 12 is about 36 and is
    // taken.
    const CRulerStepping* chosen = &s.steppings.back();
    const double pMaxRel = relativePos(s, valueFraction(s, s.maximum, true));
    for (const CRulerStepping& entry : s.steppings) {
        const double v = s.maximum - entry.absStep[CRulerStepping::kMedium];
        const double d = std::fabs(pMaxRel - relativePos(s, valueFraction(s, v, true)));
        if (d > s.steppingThreshold * s.windowScale) {
            chosen = &entry;
            break;
        }
    }
    const CRulerStepping entry = *chosen;
    // The major pass goes first because the two after it may hide their ticks beside major ones,
    // and the medium pass also checks the labels already placed.
    buildSteppedTicks(s, isVertical, entry, CRulerStepping::kMajor);
    buildSteppedTicks(s, isVertical, entry, CRulerStepping::kMedium);
    buildSteppedTicks(s, isVertical, entry, CRulerStepping::kMinor);

    // Formats without a point or ending in ".0f" can print neighbouring values as the same text,
    // which the merge reduces to one.
    const bool isMerged = s.labelFormat.find(".") < 0 || CString::matchesWildcard(s.labelFormat, "*.0f");
    if (isMerged) mergeLabels(s, endLabelCount);

    // Done after the merge, which would otherwise drop the copies for repeating a text.
    // addEndMarks has already marked both outer ends, so copying starts behind its labels; the
    // count is fixed beforehand because the loop itself lengthens the list.
    if (s.isWaveform) {
        const size_t count = s.labels.size();
        for (size_t i = size_t(endLabelCount); i < count; ++i) {
            const CRulerLabel copy{s.startPosition + s.endPosition - s.labels[i].position, s.labels[i].text};
            addLabel(s, copy);
        }
    }
}

} // namespace kel

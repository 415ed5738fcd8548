// halmira-tool ui ruler --min A --max B [--log] [--power P] [--length PX] [--vertical]
//                       [--stepping S] [--format F] [--scale S] [--label-size L]
//   builds one ruler's ticks and labels with the editor's scale engine and prints them, for
//   checking tick lists by hand: one line per tick (level, position, hairline flag) in level
//   order, then one per label (text, value, position). PX is the ruler's length in pixels (default
//   200): a vertical ruler runs from 0 (maximum) to PX - 1, a horizontal one from PX - 1 (maximum)
//   to 0. S is a stepping text as in "ruler-stepping" (default none), F a label format (default
//   "%g"; a format that does not print one number is replaced by "%g", as rulers do), S after
//   --scale the window scale (default 1), L the label size in layout units (default 0).
//   Bad arguments give status 2.
#include "ToolCommand.h"

#include "Core/Base/CNumberFormat.h"
#include "Core/Base/CString.h"
#include "UI/Controls/CRulerArea.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kel::tool {

namespace {

const char* const kUsage = "ui ruler --min A --max B [--log] [--power P] [--length PX] [--vertical] "
                           "[--stepping S] [--format F] [--scale S] [--label-size L]";

bool rulerNumber(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == 0 && std::isfinite(out);
}

const char* parseRuler(int argc, char** argv, CRulerScale& s, bool& vertical) {
    bool hasMin = false, hasMax = false;
    double length = 200;
    std::string stepping, format = "%g";
    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        const bool hasValue = i + 1 < argc;
        if (opt == "--log") {
            s.isLog = true;
        } else if (opt == "--vertical") {
            vertical = true;
        } else if (!hasValue) {
            return "an option is missing or lacks its value";
        } else if (opt == "--min") {
            if (!rulerNumber(argv[++i], s.minimum)) return "--min needs a number";
            hasMin = true;
        } else if (opt == "--max") {
            if (!rulerNumber(argv[++i], s.maximum)) return "--max needs a number";
            hasMax = true;
        } else if (opt == "--power") {
            if (!rulerNumber(argv[++i], s.power)) return "--power needs a number";
        } else if (opt == "--length") {
            if (!rulerNumber(argv[++i], length) || length < 1 || length > 1e6)
                return "--length needs 1 to 1e6";
        } else if (opt == "--scale") {
            if (!rulerNumber(argv[++i], s.windowScale) || s.windowScale <= 0)
                return "--scale needs a positive number";
        } else if (opt == "--label-size") {
            if (!rulerNumber(argv[++i], s.labelSize)) return "--label-size needs a number";
        } else if (opt == "--stepping") {
            stepping = argv[++i];
        } else if (opt == "--format") {
            format = argv[++i];
        } else {
            return "unknown option";
        }
    }
    if (!hasMin || !hasMax) return "--min and --max are required";
    if (!CRulerArea::parseStepping(CString(stepping.c_str()), s.steppings))
        return "Invalid ruler-stepping format.";
    s.labelFormat = checkDoubleFormat(CString(format.c_str()), CString("ui ruler"));
    s.steppingThreshold = 1.6 * s.labelSize;
    s.startPosition = vertical ? 0.0 : length - 1.0;
    s.endPosition = vertical ? length - 1.0 : 0.0;
    s.visibleLow = 0.0;
    s.visibleHigh = length;
    return nullptr;
}

int runRuler(int argc, char** argv) {
    CRulerScale s;
    bool vertical = false;
    if (const char* problem = parseRuler(argc, argv, s, vertical)) {
        std::fprintf(stderr, "ui ruler: %s\nusage: halmira-tool %s\n", problem, kUsage);
        return 2;
    }
    CRulerArea::buildTicks(s, vertical);
    for (int level = 0; level < CRulerScale::kLevelCount; ++level)
        for (const CRulerTick& t : s.ticks[level])
            std::printf("tick %d %.17g %s\n", level, t.position, t.isMinor ? "minor" : "hairline");
    for (size_t i = 0; i < s.labels.size(); ++i) {
        // Label values run beside the labels until a merge drops some labels; then "-".
        const bool hasValue = s.labelValues.count() == int32_t(s.labels.size());
        char value[32] = "-";
        if (hasValue) std::snprintf(value, sizeof value, "%.17g", s.labelValues[int32_t(i)]);
        std::printf("label \"%s\" %s %.17g\n", s.labels[i].text.narrowData(), value, s.labels[i].position);
    }
    return 0;
}

const CToolCommand s_ruler("ui", "ruler", kUsage, runRuler);

} // namespace

} // namespace kel::tool

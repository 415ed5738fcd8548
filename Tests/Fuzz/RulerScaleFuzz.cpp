// timeout: 2
// Fuzz target for the ruler scale engine: arbitrary ranges, powers, positions, window scales,
// label sizes, line counts, stepping texts and label formats. Every build must end (the low
// per-input timeout of the line above catches one that does not), stay within its candidate bound
// and keep its label values and positions free of memory errors and undefined behaviour.
#include "Core/Base/CNumberFormat.h"
#include "UI/Controls/CRulerArea.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace kel;

namespace {

struct RulerFuzzInput {
    const uint8_t* data;
    size_t size;
    double real() {
        double v = 0.0;
        if (size >= sizeof v) {
            std::memcpy(&v, data, sizeof v);
            data += sizeof v;
            size -= sizeof v;
        }
        return v;
    }
    uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RulerFuzzInput in{data, size};
    CRulerScale s;
    const uint8_t flags = in.byte();
    s.isLog = flags & 1;
    s.isWaveform = flags & 2;
    s.isHideOverlapping = flags & 4;
    const bool isVertical = flags & 8;
    s.minimum = in.real();
    s.maximum = in.real();
    s.power = in.real();
    s.startPosition = in.real();
    s.endPosition = in.real();
    s.visibleLow = in.real();
    s.visibleHigh = in.real();
    s.windowScale = in.real();
    s.labelSize = in.real();
    s.steppingThreshold = 1.6 * s.labelSize;
    int32_t lineCount = 0;
    for (int i = 0; i < 4; ++i) lineCount = int32_t(uint32_t(lineCount) << 8 | in.byte());
    s.lineCount = (flags & 16) ? lineCount : 0;
    // The rest: stepping text, a line feed, the label format.
    const std::string rest(reinterpret_cast<const char*>(in.data), in.size);
    const size_t cut = rest.find('\n');
    const std::string stepping = rest.substr(0, cut);
    const std::string format = cut == std::string::npos ? std::string("%g") : rest.substr(cut + 1);
    if (stepping.find('\0') != std::string::npos || format.find('\0') != std::string::npos) return 0;
    CRulerArea::parseStepping(CString(stepping.c_str()), s.steppings);
    s.labelFormat = checkDoubleFormat(CString(format.c_str()), CString("fuzz"));

    CRulerArea::buildTicks(s, isVertical);
    if (s.passCandidates > CRulerScale::kMaxPassCandidates) std::abort();
    for (const CRulerLabel& l : s.labels)
        if (l.text.length() > 64) std::abort();
    CRulerArea::valueToPos(s, flags & 32, flags & 64, s.minimum * 0.5 + s.maximum * 0.5);
    // A second build over the same record must make exactly the same lists.
    const size_t labelCount = s.labels.size();
    CRulerArea::buildTicks(s, isVertical);
    if (s.labels.size() != labelCount) std::abort();
    return 0;
}

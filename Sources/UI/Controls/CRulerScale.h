// The scale record every ruler owns: the value range it shows, the two pixel positions between
// which that range is laid out, and the ticks and labels the last build made for it. Graphs and
// meters drawn against a ruler read it to place their drawing (CRulerArea::valueToPos), so that
// their curves fall exactly on the ruler's ticks. A plain record. [main thread]
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CString.h"

#include <cstdint>
#include <vector>

namespace kel {

class CUIParam;
class CValueList;

// One tick: its position along the axis, in pixels of the ruler's frame, and whether it came from
// the minor pass (minor ticks are drawn but are no hairlines).
struct CRulerTick {
    double position = 0.0;
    uint8_t isMinor = 0;
};

// One label: the centre of its text along the axis and the text.
struct CRulerLabel {
    double position = 0.0;
    CString text;
};

// One entry of a stepping list: minor, medium and major steps. A relative step is written as a
// fraction of the value range; every build works out its absolute step again from the current
// range (absStep), so that a zoom changes the steps with the range.
struct CRulerStepping {
    static constexpr int kMinor = 0;
    static constexpr int kMedium = 1;
    static constexpr int kMajor = 2;

    double step[3] = {0.0, 0.0, 0.0};
    bool isRelative[3] = {false, false, false};
    double absStep[3] = {0.0, 0.0, 0.0};
};

struct CRulerScale {
    // Tick levels: 0 minor, 1 medium (and every logarithmic tick), 2 major, 3 end marks.
    static constexpr int kLevelCount = 4;
    // A pass of the stepped or line-count enumeration visits at most this many candidates.
    static constexpr int32_t kMaxPassCandidates = 10000;

    double startPosition = 0.0; // position of the maximum
    double endPosition = 0.0;   // the other end of the scale
    CArray<CRulerTick> ticks[kLevelCount];
    bool isHideOverlapping = false;
    bool isTitleLabels = false;
    bool isLog = false;
    bool isWaveform = false;
    CString labelFormat; // one double conversion; the ruler checks it when it is set
    double labelSize = 0.0;
    std::vector<CRulerLabel> labels;
    int32_t lineCount = 0;
    CUIParam* lineCountParam = nullptr; // not owned
    CUIParam* scaleParam = nullptr;     // not owned
    std::vector<CRulerStepping> steppings;
    double steppingThreshold = 0.0;
    double power = 1.0;
    const CValueList* titles = nullptr; // not owned; the ruler resolves it before each build
    double minimum = 0.0;
    double maximum = 1.0;
    double visibleLow = 0.0;
    double visibleHigh = 0.0;
    double windowScale = 1.0;
    double lowerPosition = 0.0;
    CArray<double> labelValues;
    double span = 0.0;
    // The largest number of candidates one enumeration pass of the last build visited (at most
    // kMaxPassCandidates); shows that a build ended because of the bound and not by luck.
    int32_t passCandidates = 0;
};

} // namespace kel

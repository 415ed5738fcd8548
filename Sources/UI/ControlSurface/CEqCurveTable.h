// The rows of an EQ curve table that a load applies, read from a CSV table with the reasons for
// every row it refuses. Users write these tables in spreadsheets, so anything may be in them:
// the reader keeps what names a point the layer can hold, in ascending frequency, at most as many
// rows as the layer has room for (the lowest frequencies win), and says why each other row went.
// Two layouts exist: 1, frequency and gain text per point of a curve from 20 Hz to 20 kHz whose
// ends are completed at 0 dB; 2, frequency, gain, bandwidth, dynamics and filter type per band.
// Plain data; any thread but the render thread, one table at a time.
#pragma once

#include "Core/Base/CString.h"

#include <cstdint>
#include <vector>

namespace kel {

class CCSVTable;

// One accepted row.
struct CSVCurveRow {
    double frequency = 0.0;
    CString gainText;       // layout 1: parsed later by the gain's converter
    double gain = 0.0;      // layout 2, display units
    double bandwidth = 0.0; // layout 2, display units
    double dynamics = 0.0;  // layout 2, display units
    CString filterType;     // layout 2: parsed later by the filter type's converter
    int32_t row = 0;        // 1-based row of the table; 0 for a completed end point
};

// One refused row and why.
struct CSVCurveRefusal {
    int32_t row = 0; // 1-based row of the table
    CString reason;
};

class CEqCurveTable {
public:
    enum : int32_t { kFormatPoints = 1, kFormatBands = 2 };

    // The frequency ranges of the layouts, Hz.
    static constexpr double kLowEnd = 20.0;
    static constexpr double kHighEnd = 20000.0;
    static constexpr double kBandsHighest = 96000.0;
    // Layout 1: a frequency this close to an end is that end, and rows this close to each other
    // are one point (the later row wins).
    static constexpr double kSnapDistance = 0.1;

    struct COptions {
        // Layout 2: the dynamics of a row of three cells (the parameter's default).
        double defaultDynamics = 0.0;
        // The most rows the layer holds; negative for no limit.
        int32_t maxRows = -1;
    };

    struct CResult {
        std::vector<CSVCurveRow> rows; // accepted, ascending frequency
        std::vector<CSVCurveRefusal> refused;
        int32_t droppedBeyondMaximum = 0; // valid rows left out by maxRows (also in refused)
        bool addedLowEnd = false;         // layout 1 completed its ends
        bool addedHighEnd = false;
    };

    // Reads table in layout format (1 or 2; anything else accepts nothing) into result, which is
    // cleared first. [any thread, not audio]
    static void read(const CCSVTable& table, int32_t format, const COptions& options, CResult& result);
};

} // namespace kel

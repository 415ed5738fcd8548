// The CSV form of a set of EQ areas: a header line, then one line per area with its switch,
// caption, colour number, low and high frequency, height and vertical position. Users edit these
// tables in spreadsheets, so reading refuses each row that does not hold a whole area (with the
// reason, for the command-line check) and takes at most as many areas as the plug-in keeps.
// Pure functions over a CCSVTable; one thread at a time, normally the main thread.
#pragma once

#include "Core/Base/CString.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kel {

class CCSVTable;

class CEQAreaTable {
public:
    static constexpr int32_t kColumnCount = 7;
    // The header's cells, in column order.
    static const char* const kHeader[kColumnCount];
    // Frequencies are taken strictly between these two limits (in Hz).
    static constexpr double kFreqAbove = 0.99;
    static constexpr double kFreqBelow = 96000.01;

    // One area as the parameters hold it: height 1 to heightMax, vertical position 0 to vertPosMax.
    struct CArea {
        bool enabled = false;
        CString title;
        int32_t color = 0;
        double lowFreq = 20.0;
        double highFreq = 20.0;
        int32_t height = 1;
        int32_t vertPos = 0;
    };

    // What a table is read against.
    struct CLimits {
        int32_t heightMax = 11;  // the rounded maximum of the height parameter
        int32_t vertPosMax = 11; // the rounded maximum of the vertical-position parameter
        int32_t maxAreas = 64;   // the rounded maximum of the count parameter
        // The longest title in characters: what the title parameter keeps of a text
        // (CAudioParamData::kMaxTextLength), so that no title is cut without a word.
        int32_t titleMax = 4096;
        // Whether the colour swatch knows a number; every number when empty.
        std::function<bool(int32_t)> isColorKnown;
    };

    // A row that gave no area: its index in the table and why.
    struct CRefusal {
        int32_t row = 0;
        CString reason;
    };

    struct CResult {
        std::vector<CArea> areas;      // at most maxAreas, in file order
        std::vector<CRefusal> refused; // rows that are no area
        int32_t headerRow = -1;        // the first row with a cell, whatever it holds (-1: none)
        int32_t ignoredBeyondMax = 0;  // valid rows after the first maxAreas
    };

    // Reads the areas of a loaded table: the first row with a cell is the header; each later row
    // with a cell is an area when column 1 is the integer 0 or 1, column 3 an integer the swatch
    // knows, columns 4 and 5 real numbers strictly between 0.99 and 96,000.01 Hz (stored the
    // smaller first), column 6 an integer h with 0 <= h < heightMax (height h + 1) and column 7
    // an integer v with 0 <= v <= vertPosMax and a title of at most titleMax characters; a
    // missing title cell is an empty title. Valid rows
    // beyond maxAreas are counted, not taken. [any thread, not audio]
    static void read(const CCSVTable& table, const CLimits& limits, CResult& out);

    // Appends the header line. [any thread, not audio]
    static void addHeader(CCSVTable& table);
    // Appends one area's line: switch 1 or 0, the title, the colour, the frequencies with one
    // decimal (tenths of a hertz rounded half away from zero), height - 1 and the position.
    // [any thread, not audio]
    static void addArea(CCSVTable& table, const CArea& area);
    // The frequency cell of a value in hertz: "20.0", "1234.6". [any thread, not audio]
    static CString formatFrequency(double hz);
};

} // namespace kel

/*
 * Turns the rows of a parsed CSV table into area records and writes such records back as rows.
 * Reading puts each row after the header through one chain of checks, and the first check that
 * fails supplies the row's refusal reason. Writing uses the same column order and undoes the
 * height shift made on reading. Nothing is kept between calls; results go into the caller's
 * objects.
 */
#include "Other/CEQAreaTable.h"

#include "Core/Base/CStringArray.h"
#include "Core/Base/KelMath.h"
#include "Other/CCSVTable.h"

#include <cmath>

namespace kel {

const char* const CEQAreaTable::kHeader[kColumnCount] = {"Enabled",  "Title",  "Color",  "FreqLow",
                                                         "FreqHigh", "Height", "VertPos"};

namespace {

// A row shorter than the header behaves as if its missing cells were empty. The fallback is static
// because a reference to it is returned and must outlive the call.
const CString& cellOf(const CStringArray& row, int32_t column) {
    static const CString empty;
    return column < row.count() ? row[column] : empty;
}

// `out` is overwritten even when the conversion fails, so the return value decides whether it may
// be used.
bool readInt(const CStringArray& row, int32_t column, int32_t& out) {
    bool ok = false;
    out = cellOf(row, column).toInt(0, &ok);
    return ok;
}

// Both limits are exclusive, and a NaN fails the comparisons, so it is refused as well.
bool readFrequency(const CStringArray& row, int32_t column, double& out) {
    bool ok = false;
    out = parseReal(cellOf(row, column), &ok);
    return ok && out > CEQAreaTable::kFreqAbove && out < CEQAreaTable::kFreqBelow;
}

CString reason(const char* text) {
    return CString(text);
}

} // namespace

void CEQAreaTable::read(const CCSVTable& table, const CLimits& limits, CResult& out) {
    out = CResult();
    // A negative maximum counts as 0: every valid row is then only counted as ignored.
    const int32_t maxAreas = limits.maxAreas < 0 ? 0 : limits.maxAreas;
    for (int32_t r = 0; r < table.rowCount(); ++r) {
        const CStringArray& row = table.row(r);
        if (row.count() == 0) continue;
        if (out.headerRow < 0) {
            out.headerRow = r;
            continue;
        }
        CArea area;
        int32_t enabled = 0, height = 0, vertPos = 0;
        double f1 = 0.0, f2 = 0.0;
        CString why;
        if (!readInt(row, 0, enabled) || (enabled != 0 && enabled != 1)) {
            why = reason("Enabled is not 0 or 1");
        } else if (!readInt(row, 2, area.color) ||
                   (limits.isColorKnown && !limits.isColorKnown(area.color))) {
            why = reason("Color is not a known colour number");
        } else if (!readFrequency(row, 3, f1)) {
            why = reason("FreqLow is not a frequency above 0.99 and below 96000.01 Hz");
        } else if (!readFrequency(row, 4, f2)) {
            why = reason("FreqHigh is not a frequency above 0.99 and below 96000.01 Hz");
        } else if (!readInt(row, 5, height) || height < 0 || height >= limits.heightMax) {
            // The cell holds the height minus one: 0 is the lowest area, and a negative cell
            // would give a height below the parameter's minimum of 1.
            why = CString::concatStr(CString("Height is not a whole number from 0 to "),
                                     CString::fromInt(limits.heightMax - 1));
        } else if (!readInt(row, 6, vertPos) || vertPos < 0 || vertPos > limits.vertPosMax) {
            why = CString::concatStr(CString("VertPos is not a whole number from 0 to "),
                                     CString::fromInt(limits.vertPosMax));
        } else if (cellOf(row, 1).length() > limits.titleMax) {
            why = CString::concatStr(CString("Title is longer than "), CString::fromInt(limits.titleMax));
            why.append(" characters");
        }
        // An empty `why` means the row passed, so each failing branch above has to set some text.
        if (!why.isEmpty()) {
            out.refused.push_back(CRefusal{r, why});
            continue;
        }
        // Checked after validation, so refused rows use up no place. With maxAreas 2, the rows
        // valid, bad, valid, valid give 2 areas, 1 refusal and 1 ignored.
        if (int32_t(out.areas.size()) >= maxAreas) {
            ++out.ignoredBeyondMax;
            continue;
        }
        area.enabled = enabled == 1;
        area.title = cellOf(row, 1);
        // Swapped cells are accepted: 5000 and 200 become 200 to 5000.
        area.lowFreq = std::fmin(f1, f2);
        area.highFreq = std::fmax(f1, f2);
        area.height = height + 1;
        area.vertPos = vertPos;
        out.areas.push_back(area);
    }
}

void CEQAreaTable::addHeader(CCSVTable& table) {
    CStringArray& row = table.addRow();
    for (const char* cell : kHeader) row.addCStr(cell);
}

CString CEQAreaTable::formatFrequency(double hz) {
    // Scales to whole tenths before rounding: 1234.56 becomes 12346, printed as "1234.6".
    return CString::fromFixedPoint(roundHalfAway64(hz * 10.0), 1);
}

// The order of the cells must match kHeader and the column numbers used in read().
void CEQAreaTable::addArea(CCSVTable& table, const CArea& area) {
    CStringArray& row = table.addRow();
    row.add(CString(area.enabled ? "1" : "0"));
    row.add(area.title);
    row.add(CString::fromInt(area.color));
    row.add(formatFrequency(area.lowFreq));
    row.add(formatFrequency(area.highFreq));
    row.add(CString::fromInt(area.height - 1));
    row.add(CString::fromInt(area.vertPos));
}

} // namespace kel

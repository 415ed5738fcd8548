/*
 * Turns a parsed CSV table into curve rows of ascending frequency, either as points with a gain
 * text or as bands with gain, bandwidth, dynamics and filter type. A first pass drops rows without
 * a usable frequency and sorts the rest; the reader for the requested format then checks them in
 * that order. The sorting has to come first, because merging near points looks only at the last
 * row kept and the cut to the maximum takes rows from the end. File rows that are turned down are
 * listed with a reason, finally in file order.
 */
#include "UI/ControlSurface/CEqCurveTable.h"

#include "Core/Base/CStringArray.h"
#include "Other/CCSVTable.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

struct CCandidate {
    int32_t index = 0; // row index in the table
    double frequency = 0.0;
};

bool readNumber(const CString& cell, double& value) {
    bool ok = false;
    value = parseReal(cell, &ok);
    // Infinities and NaN count as unreadable; a NaN frequency would also leave the sort without a
    // valid order. The value is overwritten even on failure, so callers must not use it then.
    return ok && std::isfinite(value);
}

// Takes the zero-based table index and stores the one-based row number, so callers holding a
// result row pass its number minus one.
void refuse(CEqCurveTable::CResult& result, int32_t index, const CString& reason) {
    result.refused.push_back(CSVCurveRefusal{index + 1, reason});
}

// The rows that have a frequency, in ascending frequency; rows of equal frequency keep their order,
// so the later of two near rows is the later in the file. The others are refused here.
std::vector<CCandidate> candidatesOf(const CCSVTable& table, CEqCurveTable::CResult& result) {
    std::vector<CCandidate> out;
    for (int32_t i = 0; i < table.rowCount(); ++i) {
        const CStringArray& row = table.row(i);
        if (row.count() == 0 || (row.count() == 1 && row[0].isEmpty())) {
            refuse(result, i, CString("empty or comment line"));
            continue;
        }
        if (row.count() < 2) {
            refuse(result, i, CString("only one cell"));
            continue;
        }
        double f = 0.0;
        if (!readNumber(row[0], f)) {
            refuse(result, i, CString("the frequency is not a number"));
            continue;
        }
        out.push_back(CCandidate{i, f});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const CCandidate& a, const CCandidate& b) { return a.frequency < b.frequency; });
    return out;
}

void readPoints(const CCSVTable& table, const std::vector<CCandidate>& candidates,
                CEqCurveTable::CResult& result) {
    using T = CEqCurveTable;
    std::vector<CSVCurveRow>& rows = result.rows;
    for (const CCandidate& c : candidates) {
        double f = c.frequency;
        // The ends are found after this, so a user's row near 20 Hz keeps its gain there.
        if (std::fabs(f - T::kLowEnd) < T::kSnapDistance)
            f = T::kLowEnd;
        else if (std::fabs(f - T::kHighEnd) < T::kSnapDistance)
            f = T::kHighEnd;
        // Tested after the snap, so 19.95 has become 20 and passes, while 19.5 is refused.
        if (f < T::kLowEnd) {
            refuse(result, c.index, CString("the frequency is below 20 Hz"));
            continue;
        }
        if (f > T::kHighEnd) {
            refuse(result, c.index, CString("the frequency is above 20000 Hz"));
            continue;
        }
        // The later row wins, and each is compared with the last one kept: of 100.00, 100.06 and
        // 100.12 only 100.12 remains, although the outer two are more than 0.1 apart.
        while (!rows.empty() && std::fabs(f - rows.back().frequency) < T::kSnapDistance) {
            CString reason("replaced by row ");
            reason.append(CString::fromInt(c.index + 1));
            reason.append(" less than 0.1 Hz away");
            refuse(result, rows.back().row - 1, reason);
            rows.pop_back();
        }
        CSVCurveRow row;
        row.frequency = f;
        // The gain stays text and is not checked here, so a cell that is no number does not refuse
        // the row.
        row.gainText = table.row(c.index)[1];
        row.row = c.index + 1;
        rows.push_back(row);
    }
    // Exact comparison works because the snap assigned the constant itself. After this block there
    // is at least one row, which the back() below needs.
    if (rows.empty() || rows.front().frequency != T::kLowEnd) {
        CSVCurveRow end;
        end.frequency = T::kLowEnd;
        end.gainText = CString("0.0");
        rows.insert(rows.begin(), end);
        result.addedLowEnd = true;
    }
    if (rows.back().frequency != T::kHighEnd) {
        CSVCurveRow end;
        end.frequency = T::kHighEnd;
        end.gainText = CString("0.0");
        rows.push_back(end);
        result.addedHighEnd = true;
    }
}

// Unlike points, bands are neither snapped nor merged, and no ends are added; rows of equal
// frequency all stay.
void readBands(const CCSVTable& table, const std::vector<CCandidate>& candidates,
               const CEqCurveTable::COptions& options, CEqCurveTable::CResult& result) {
    using T = CEqCurveTable;
    for (const CCandidate& c : candidates) {
        const CStringArray& cells = table.row(c.index);
        if (c.frequency < T::kLowEnd) {
            refuse(result, c.index, CString("the frequency is below 20 Hz"));
            continue;
        }
        if (c.frequency > T::kBandsHighest) {
            refuse(result, c.index, CString("the frequency is above 96000 Hz"));
            continue;
        }
        if (cells.count() < 3) {
            refuse(result, c.index, CString("fewer than three cells"));
            continue;
        }
        CSVCurveRow row;
        row.frequency = c.frequency;
        row.row = c.index + 1;
        if (!readNumber(cells[1], row.gain)) {
            refuse(result, c.index, CString("the gain is not a number"));
            continue;
        }
        if (!readNumber(cells[2], row.bandwidth)) {
            refuse(result, c.index, CString("the bandwidth is not a number"));
            continue;
        }
        if (cells.count() >= 4) {
            // An unreadable fourth cell gives 0 and keeps the row; only a missing one takes the
            // default from the options.
            if (!readNumber(cells[3], row.dynamics)) row.dynamics = 0.0;
        } else {
            row.dynamics = options.defaultDynamics;
        }
        row.filterType = cells.count() >= 5 ? cells[4] : CString("Peaking");
        result.rows.push_back(row);
    }
}

} // namespace

void CEqCurveTable::read(const CCSVTable& table, int32_t format, const COptions& options, CResult& result) {
    result = CResult();
    const std::vector<CCandidate> candidates = candidatesOf(table, result);
    if (format == kFormatPoints)
        readPoints(table, candidates, result);
    else if (format == kFormatBands)
        readBands(table, candidates, options, result);
    else
        return;
    // The layer holds no more: the rows of the highest frequencies go.
    if (options.maxRows >= 0 && int32_t(result.rows.size()) > options.maxRows) {
        CString reason("beyond the ");
        reason.append(CString::fromInt(options.maxRows));
        reason.append(" bands");
        for (size_t i = size_t(options.maxRows); i < result.rows.size(); ++i) {
            // Rows from the file are numbered from 1; an added end gets no number, so it counts as
            // dropped but is not listed as refused.
            if (result.rows[i].row > 0) refuse(result, result.rows[i].row - 1, reason);
            ++result.droppedBeyondMaximum;
        }
        result.rows.resize(size_t(options.maxRows));
    }
    // Refusals were collected by pass and by frequency, so they are put back into file order.
    std::stable_sort(result.refused.begin(), result.refused.end(),
                     [](const CSVCurveRefusal& a, const CSVCurveRefusal& b) { return a.row < b.row; });
}

} // namespace kel

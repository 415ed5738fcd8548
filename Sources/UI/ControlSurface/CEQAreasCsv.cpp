// The EQ areas' CSV files: the dialogs, a load that replaces the areas as one undo step, and a
// save that leaves the previous file in place when anything fails.
#include "UI/ControlSurface/CEQAreas.h"

#include "Audio/Params/CAudioParamData.h"
#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CFileWriter.h"
#include "Other/CCSVTable.h"
#include "Other/CEQAreaTable.h"
#include "UI/Binding/CColorSwatch.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Dialogs/CFileDialog.h"

#include <cmath>

#define KEL_SOURCE "UI/Controls/CEQAreas"

namespace kel {

namespace {

// A table read from outside costs at most this many lines, however long the file; 64 areas
// leave room for any number of comments and refused rows a user keeps around them.
constexpr int32_t kMaxTableLines = 65536;

CString pathOf(CAttrMap& parameters) {
    CString file;
    for (const char* key : {"path", "filename"}) {
        CAttrMap::CNode* node = parameters.findCStr(key);
        if (const CString* text = node ? node->value.readText() : nullptr) file.append(*text);
    }
    return file;
}

CFileDialogRequest csvRequest(int32_t mode, const char* eventName) {
    CFileDialogRequest request;
    request.mode = mode;
    request.folder = CString(".");
    request.fileTypes.findOrInsert(CString("csv"))->value = CString("Comma-separated values file");
    request.eventName = CString(eventName);
    return request;
}

int32_t roundedMax(CUIParam* p) {
    const double m = p ? p->getMaxValue(0) : 0.0;
    return std::isfinite(m) ? int32_t(std::lround(m)) : 0;
}

CUIValue plain(double v) {
    CUIValue value;
    value.v[0] = v;
    return value;
}

CString number(int64_t v) {
    return CString::fromInt64(v);
}

// Whether the table is what a save of no areas writes: the header alone.
bool isHeaderOnly(const CCSVTable& table, const CEQAreaTable::CResult& result) {
    if (result.headerRow < 0 || !result.refused.empty()) return false;
    const CStringArray& header = table.row(result.headerRow);
    if (header.count() != CEQAreaTable::kColumnCount) return false;
    for (int32_t i = 0; i < CEQAreaTable::kColumnCount; ++i)
        if (!header[i].equals(CEQAreaTable::kHeader[i])) return false;
    return true;
}

// The log's line of a load refused with a reason, naming the file.
void logRefusal(const CString& path, const CString& reason) {
    CError* notice = chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), path, reason);
    CError::log(notice);
    CError::destroy(notice);
}

// Why a table that gave no area is no table of areas, in words for the user.
CString noAreaReason(const CEQAreaTable::CResult& result) {
    if (result.headerRow < 0) return CString("The file holds no EQ areas: it holds no table.");
    if (result.refused.empty())
        return CString(
            "The file holds no EQ areas: it holds one row, and that is not the header of EQ areas.");
    const CEQAreaTable::CRefusal& first = result.refused.front();
    CString text("The file holds no EQ areas: none of its ");
    text.append(number(int64_t(result.refused.size())));
    text.append(result.refused.size() == 1 ? " row after the header is one (row "
                                           : " rows after the header is one (row ");
    text.append(number(first.row + 1));
    text.append(": ");
    text.append(first.reason);
    text.append(").");
    return text;
}
} // namespace

CError* CEQAreas::onCsvLoad() {
    if (CError* error = CFileDialog::open(this, csvRequest(CFileDialogRequest::kModeOpen, "on-csv-load")))
        return chainError(error, KEL_LOC(KEL_SOURCE, 291), getFullName());
    return nullptr;
}

CError* CEQAreas::onCsvSave() {
    if (CError* error = CFileDialog::open(this, csvRequest(CFileDialogRequest::kModeSave, "on-csv-save")))
        return chainError(error, KEL_LOC(KEL_SOURCE, 306), getFullName());
    return nullptr;
}

CError* CEQAreas::onPerformCsvLoad(CAttrMap& parameters) {
    const CString path = pathOf(parameters);
    // A pipe, a device or a file far larger than any table is refused before anything opens it.
    const CString refused = CFileReader::refusal(path, CCSVTable::kMaxFileBytes);
    if (!refused.isEmpty()) {
        logRefusal(path, refused);
        return runErrorCommand("error-csv-load", 368, refused);
    }
    CCSVTable table;
    bool truncated = false;
    if (CError* error = table.load(path, kMaxTableLines, &truncated, CCSVTable::kMaxFileBytes)) {
        CError::log(error);
        CError::destroy(error);
        return runErrorCommand("error-csv-load", 368);
    }
    CUIParam* count = uiParam(kCount);
    if (!count) return nullptr;
    CEQAreaTable::CLimits limits;
    limits.heightMax = roundedMax(uiParam(kHeight));
    limits.vertPosMax = roundedMax(uiParam(kVertPos));
    limits.maxAreas = roundedMax(count);
    limits.titleMax = CAudioParamData::kMaxTextLength;
    CColorSwatch* swatch = m_colorSwatch.resolve();
    limits.isColorKnown = [swatch](int32_t index) { return swatch && !swatch->colorName(index).isEmpty(); };
    CEQAreaTable::CResult result;
    CEQAreaTable::read(table, limits, result);
    // A file without one area is no table of areas (a spectrum, an empty or a binary file):
    // replacing the user's areas by none would lose them for nothing.
    if (result.areas.empty() && !isHeaderOnly(table, result)) {
        const CString reason = noAreaReason(result);
        logRefusal(path, reason);
        return runErrorCommand("error-csv-load", 368, reason);
    }

    addAllToUndo();
    // The count is the number of areas taken, never more than the parameter holds, and it is set
    // before the areas so that each written area is already one the view shows.
    const int32_t n = int32_t(result.areas.size());
    count->setValue(0, -1, plain(n));
    for (int32_t i = 0; i < n; ++i) {
        const CEQAreaTable::CArea& a = result.areas[size_t(i)];
        if (CUIParam* p = uiParam(kEnable)) p->setValue(i, -1, plain(a.enabled ? 1.0 : 0.0));
        if (CUIParam* p = uiParam(kTitle)) p->setValueText(i, a.title);
        if (CUIParam* p = uiParam(kColor)) p->setValue(i, -1, plain(a.color));
        if (CUIParam* p = uiParam(kLowFreq)) p->setValue(i, -1, plain(a.lowFreq));
        if (CUIParam* p = uiParam(kHighFreq)) p->setValue(i, -1, plain(a.highFreq));
        if (CUIParam* p = uiParam(kHeight)) p->setValue(i, -1, plain(a.height));
        if (CUIParam* p = uiParam(kVertPos)) p->setValue(i, -1, plain(a.vertPos));
    }
    count->setValue(0, -1, plain(n));
    m_undoGroup.commit(CString("CSV file load"));
    if (result.ignoredBeyondMax > 0) {
        CString text("The file holds ");
        text.append(number(int64_t(n) + result.ignoredBeyondMax));
        text.append(" EQ areas; the first ");
        text.append(number(n));
        text.append(" were loaded, the most there can be, and the other ");
        text.append(number(result.ignoredBeyondMax));
        text.append(result.ignoredBeyondMax == 1 ? " was left out." : " were left out.");
        return runErrorCommand("error-csv-load", 368, text);
    }
    return nullptr;
}

CError* CEQAreas::onPerformCsvSave(CAttrMap& parameters) {
    CCSVTable table;
    CEQAreaTable::addHeader(table);
    CUIParam* count = uiParam(kCount);
    const double c = count ? count->getValue(0).v[0] : 0.0;
    const int32_t n = std::isfinite(c) ? int32_t(std::lround(c)) : 0;
    for (int32_t i = 0; i < n; ++i) {
        CEQAreaTable::CArea a;
        auto value = [&](Param role) {
            CUIParam* p = uiParam(role);
            return p ? p->getValue(i).v[0] : 0.0;
        };
        a.enabled = value(kEnable) > 0.5;
        if (CUIParam* p = uiParam(kTitle)) p->getValueText(i, a.title, 0);
        a.color = int32_t(std::lround(value(kColor)));
        a.lowFreq = value(kLowFreq);
        a.highFreq = value(kHighFreq);
        a.height = int32_t(std::lround(value(kHeight)));
        a.vertPos = int32_t(std::lround(value(kVertPos)));
        CEQAreaTable::addArea(table, a);
    }
    // Written beside the target and put in its place only when every write succeeded, so a
    // failed save leaves the previous file as it was.
    CFileWriter writer;
    CError* error = writer.open(pathOf(parameters), false);
    if (!error) error = table.save(writer);
    if (!error) {
        error = writer.close();
    } else {
        CError::destroy(writer.discard());
    }
    if (error) {
        CError::log(error);
        CError::destroy(error);
        return runErrorCommand("error-csv-save", 561);
    }
    return nullptr;
}

} // namespace kel

/*
 * Prints how the rows of an EQ area table file are taken. The file is loaded with a cap of 65536
 * lines, CEQAreaTable::read sorts the rows into header, refusals and areas, and these are printed
 * in that order, followed by what was left out. A load error goes to the same stream as the
 * results.
 */
#include "EqCsvAreaCheck.h"

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Other/CCSVTable.h"
#include "Other/CEQAreaTable.h"

#include <string>

namespace kel::tool {

namespace {

// Leaves out the buffer's last byte, so 4 bytes give 3 characters; one byte or none gives an empty
// string.
std::string utf8Of(const CString& text) {
    const CByteBuffer bytes = CByteBuffer::initUtf8(text);
    return bytes.size() > 1
               ? std::string(reinterpret_cast<const char*>(bytes.data()), size_t(bytes.size() - 1))
               : std::string();
}

} // namespace

int checkEQAreaTable(const char* path, std::FILE* out) {
    CCSVTable table;
    bool truncated = false;
    if (CError* error = table.load(CString(path), 65536, &truncated)) {
        std::fprintf(out, "%s: %s\n", path, utf8Of(CError::getText(error)).c_str());
        CError::destroy(error);
        return 1;
    }
    CEQAreaTable::CLimits limits;
    // Only the colour test is set here; the other limits keep their defaults.
    limits.isColorKnown = [](int32_t index) { return index >= 0 && index <= 15; };
    CEQAreaTable::CResult result;
    CEQAreaTable::read(table, limits, result);
    // Rows count from 0 inside and from 1 in print. A negative headerRow prints no header line.
    if (result.headerRow >= 0) std::fprintf(out, "header: row %d\n", result.headerRow + 1);
    // The refused rows in file order, then the areas taken.
    for (const CEQAreaTable::CRefusal& refusal : result.refused)
        std::fprintf(out, "refused: row %d: %s\n", refusal.row + 1, utf8Of(refusal.reason).c_str());
    int32_t area = 0;
    for (const CEQAreaTable::CArea& a : result.areas) {
        std::fprintf(out, "area %d: %s \"%s\" colour %d, %s to %s Hz, height %d, position %d\n", ++area,
                     a.enabled ? "on" : "off", utf8Of(a.title).c_str(), a.color,
                     utf8Of(CEQAreaTable::formatFrequency(a.lowFreq)).c_str(),
                     utf8Of(CEQAreaTable::formatFrequency(a.highFreq)).c_str(), a.height, a.vertPos);
    }
    if (result.ignoredBeyondMax > 0)
        std::fprintf(out, "ignored: %d rows beyond the %d areas\n", result.ignoredBeyondMax, limits.maxAreas);
    if (truncated) std::fprintf(out, "ignored: the lines after line 65536\n");
    return 0;
}

} // namespace kel::tool

// The built ramps of one named palette colour: its gradient entries, its hover variant and the
// seven values they were built from, so that building again with the same values costs nothing.
// The palette owns every record and keeps them in its ramp cache between editors; the stored form
// is that cache's unit. Built, read and written on the main thread; the paint stages only read
// the ramps of the colours it holds.
#pragma once

#include "Core/Base/CString.h"
#include "Other/CColor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kel {

class CError;
class CInputStream;
class COutputStream;

class CDynamicColorData {
public:
    // Most entries a stored record may name: a gradient never needs more shades than a ramp has.
    static constexpr int32_t kMaxEntries = 256;
    // Bytes of the stored form before the entries, and of the hover flag after them.
    static constexpr int32_t kHeadBytes = 48;

    // n colours (opacity 1, no ramp) and a hover colour when hoverable; brightness, contrast and
    // opacity -1, hover brightness 0, every tone -1, so that the first update builds. n below 0
    // counts as 0. [main thread]
    CDynamicColorData(int32_t entryCount, bool hoverable);
    ~CDynamicColorData(); // [main thread]
    CDynamicColorData(const CDynamicColorData&) = delete;
    CDynamicColorData& operator=(const CDynamicColorData&) = delete;

    // Builds every entry and the hover colour from the values, unless all seven equal those of
    // the last build (doubles within a relative 2.2204461e-16, tones exactly); true when it
    // built. Two stops fade tone -> tone2, three stops tone -> tone2 -> tone3; a stop of -1
    // reads as white. The hover colour is the first tone at brightness + hover brightness.
    // [main thread]
    bool update(int32_t tone, int32_t tone2, int32_t tone3, double brightness, double contrast,
                double opacity, double hoverBrightness);

    // Replaces the whole record by its stored form. The entry count must lie in 1..kMaxEntries
    // and fit in the bytes the stream has left (when it can tell), so a damaged count never
    // allocates beyond the input. On any error the record is left exactly as it was.
    // [main thread]
    CError* read(CInputStream& stream);
    // Writes the stored form: 49 + 776 n bytes, 776 more with a hover colour. [main thread]
    CError* write(COutputStream& stream) const;

    int32_t entryCount() const { return int32_t(m_entries.size()); }              // [main thread]
    CColor* entry(int32_t index) const { return m_entries[size_t(index)].get(); } // [main thread]
    CColor* hover() const { return m_hover.get(); }                               // [main thread]
    bool isHoverable() const { return m_hover != nullptr; }                       // [main thread]
    // Swaps every field with another record (the colours move, their addresses stay valid).
    // [main thread]
    void swap(CDynamicColorData& other);

    // Ramps built by update in this process, for tests and benchmarks that count builds.
    // [main thread]
    static int64_t buildCount();

    double brightness = -1.0;
    double contrast = -1.0;
    double hoverBrightness = 0.0;
    double opacity = -1.0;
    int32_t tone = -1;
    int32_t tone2 = -1;
    int32_t tone3 = -1;

private:
    std::vector<std::unique_ptr<CColor>> m_entries;
    std::unique_ptr<CColor> m_hover;
};

// "b3ad8f" -> 0xb3ad8f: hexadecimal digits only; -1 for the empty text, a prefix, a blank or any
// other character. [any thread, not audio]
int32_t parseTone(const CString& text);
// -1 -> the empty text; otherwise the six lower-case digits of the red, green and blue bytes.
// [any thread, not audio]
CString toneToText(int32_t tone);

} // namespace kel

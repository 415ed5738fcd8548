/*
 * Keeps the colour ramps of one palette colour beside the seven values they were built from, and
 * moves both to and from a byte stream. An update compares the new values with the kept ones and,
 * when one differs, blends the tone stops into a colour for each entry and has CColor build its
 * ramp. Reading fills a scratch record and swaps it in, so the values arrive with their ramps and
 * a later update with equal values builds nothing. Tones travel as text outside the record, and
 * parseTone and toneToText convert them.
 */
#include "UI/Colors/CDynamicColorData.h"

#include "Core/Base/CError.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CPosStream.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#define KEL_SOURCE "UI/CDynamicColorData"

namespace kel {

namespace {

constexpr const char* kDynamicColorDataStream = "Core/CInputStream";

// Goes up by one for an update that builds, however many entries it has; there is no lock, so it
// relies on the main-thread rule.
int64_t s_buildCount = 0;

// The tolerance scales with the operands, so 0 equals only 0. A NaN fails the comparison even
// against itself, which makes update build again.
bool sameDouble(double a, double b) {
    return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 2.2204461e-16;
}

// A stop's channel; "none" reads as full scale, so an empty second tone fades to white.
int32_t channel(int32_t tone, int32_t shift) {
    return tone == -1 ? 255 : (tone >> shift) & 0xff;
}

// Halves go away from zero: 127.5 gives 128 and -0.5 gives -1.
int32_t roundChannel(double c) {
    return int32_t(c >= 0 ? std::floor(c + 0.5) : -std::floor(0.5 - c));
}

// Sets out only when the read succeeds. The bytes are copied as they stand, so the stored form has
// the byte order of the machine that wrote it. An error gets the stream's location first, then the
// caller's line.
CError* readDouble(CInputStream& stream, double& out, int32_t line) {
    uint8_t bytes[8];
    if (CError* e = stream.read(bytes, 8))
        return chainError(chainError(e, KEL_LOC(kDynamicColorDataStream, 348)), KEL_LOC(KEL_SOURCE, line));
    std::memcpy(&out, bytes, 8);
    return nullptr;
}

CError* readInt(CInputStream& stream, int32_t& out, int32_t line) {
    uint8_t bytes[4];
    if (CError* e = stream.read(bytes, 4))
        return chainError(chainError(e, KEL_LOC(kDynamicColorDataStream, 348)), KEL_LOC(KEL_SOURCE, line));
    std::memcpy(&out, bytes, 4);
    return nullptr;
}

// The bytes the stream has left, or -1 when it cannot tell.
int64_t bytesLeft(CInputStream& stream) {
    auto* positioned = dynamic_cast<CPosStream*>(&stream);
    if (!positioned) return -1;
    int64_t position = 0, size = 0;
    CError* e = positioned->getPosition(position);
    if (!e) e = positioned->getSize(size);
    // The error is consumed here: not knowing the length is no failure, and -1 merely makes read
    // skip its size test.
    if (e) {
        CError::destroy(e);
        return -1;
    }
    return size - position;
}

} // namespace

CDynamicColorData::CDynamicColorData(int32_t entryCount, bool hoverable) {
    const int32_t n = entryCount > 0 ? entryCount : 0;
    m_entries.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) m_entries.push_back(std::make_unique<CColor>());
    if (hoverable) m_hover = std::make_unique<CColor>();
}

CDynamicColorData::~CDynamicColorData() {
    m_hover.reset();
    while (!m_entries.empty()) m_entries.pop_back();
}

int64_t CDynamicColorData::buildCount() {
    return s_buildCount;
}

void CDynamicColorData::swap(CDynamicColorData& other) {
    std::swap(brightness, other.brightness);
    std::swap(contrast, other.contrast);
    std::swap(hoverBrightness, other.hoverBrightness);
    std::swap(opacity, other.opacity);
    std::swap(tone, other.tone);
    std::swap(tone2, other.tone2);
    std::swap(tone3, other.tone3);
    m_entries.swap(other.m_entries);
    m_hover.swap(other.m_hover);
}

bool CDynamicColorData::update(int32_t newTone, int32_t newTone2, int32_t newTone3, double newBrightness,
                               double newContrast, double newOpacity, double newHoverBrightness) {
    if (sameDouble(newBrightness, brightness) && sameDouble(newContrast, contrast) &&
        sameDouble(newHoverBrightness, hoverBrightness) && sameDouble(newOpacity, opacity) &&
        newTone == tone && newTone2 == tone2 && newTone3 == tone3)
        return false;
    brightness = newBrightness;
    contrast = newContrast;
    hoverBrightness = newHoverBrightness;
    opacity = newOpacity;
    tone = newTone;
    tone2 = newTone2;
    tone3 = newTone3;
    ++s_buildCount;

    const int32_t r0 = channel(tone, 16), g0 = channel(tone, 8), b0 = channel(tone, 0);
    const int32_t n = entryCount();
    // A single entry takes the first tone alone, and handling it apart avoids dividing by n - 1 =
    // 0 below.
    if (n == 1) {
        m_entries[0]->buildLabRamp(r0, g0, b0, contrast, opacity, brightness);
    } else if (n >= 2) {
        const double step = 1.0 / (n - 1);
        for (int32_t i = 0; i < n; ++i) {
            const double v = i * step;
            int32_t from = tone, to = tone2;
            double w = v;
            // With three stops each half of the range is stretched to 0..1. For five entries v
            // runs 0, 0.25, 0.5, 0.75, 1: 0.25 lies halfway from tone to tone2, 0.5 is exactly
            // tone2, and 0.75 lies halfway from tone2 to tone3.
            if (tone3 != -1) {
                if (v < 0.5) {
                    w = 2.0 * v;
                } else {
                    from = tone2;
                    to = tone3;
                    w = (v - 0.5) * 2.0;
                }
            }
            int32_t rgb[3];
            for (int32_t c = 0; c < 3; ++c) {
                const int32_t shift = 16 - 8 * c;
                const double a = channel(from, shift), b = channel(to, shift);
                // From 179 to 255 at w = 0.5 this gives 217. Rounding also absorbs a last w that
                // falls just short of 1 because step is inexact.
                rgb[c] = roundChannel(a + (b - a) * w);
            }
            m_entries[size_t(i)]->buildLabRamp(rgb[0], rgb[1], rgb[2], contrast, opacity, brightness);
        }
    }
    if (m_hover) m_hover->buildLabRamp(r0, g0, b0, contrast, opacity, brightness + hoverBrightness);
    return true;
}

CError* CDynamicColorData::read(CInputStream& stream) {
    // Everything goes into a scratch record first, so a damaged or cut record changes nothing.
    CDynamicColorData scratch(0, false);
    if (CError* e = readDouble(stream, scratch.brightness, 166)) return e;
    if (CError* e = readDouble(stream, scratch.contrast, 167)) return e;
    if (CError* e = readDouble(stream, scratch.hoverBrightness, 168)) return e;
    if (CError* e = readDouble(stream, scratch.opacity, 169)) return e;
    if (CError* e = readInt(stream, scratch.tone, 170)) return e;
    if (CError* e = readInt(stream, scratch.tone2, 171)) return e;
    if (CError* e = readInt(stream, scratch.tone3, 172)) return e;
    int32_t n = 0;
    if (CError* e = readInt(stream, n, 176)) return e;
    const int64_t left = bytesLeft(stream);
    // Two entries need at least 2 * 776 + 1 = 1553 remaining bytes, the 1 being the hover flag. A
    // hover colour is not counted, as its presence is not known yet.
    if (n < 1 || n > kMaxEntries || (left >= 0 && int64_t(n) * CColor::kStoredBytes + 1 > left))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          CString("@kelstr_CDynamicColorData_read_BadEntryCount Invalid entry count %1."),
                          CString::fromInt(n));
    scratch.m_entries.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        auto color = std::make_unique<CColor>();
        if (CError* e = color->read(stream)) return chainError(e, KEL_LOC(KEL_SOURCE, 188));
        scratch.m_entries.push_back(std::move(color));
    }
    uint8_t hasHover = 0;
    if (CError* e = stream.read(&hasHover, 1))
        return chainError(chainError(e, KEL_LOC(kDynamicColorDataStream, 219)), KEL_LOC(KEL_SOURCE, 193));
    if (hasHover != 0) {
        scratch.m_hover = std::make_unique<CColor>();
        if (CError* e = scratch.m_hover->read(stream)) return chainError(e, KEL_LOC(KEL_SOURCE, 199));
    }
    // The old colours leave with scratch, so pointers taken earlier from entry() or hover() are
    // dead after a successful read. Entry count and hover colour now follow the stream, whatever
    // the constructor was given.
    swap(scratch);
    return nullptr;
}

// Order and sizes must match read field for field: 4 * 8 + 3 * 4 + 4 = 48 bytes of head, then the
// entries, the flag and the optional hover colour.
CError* CDynamicColorData::write(COutputStream& stream) const {
    const int32_t n = entryCount();
    const uint8_t hasHover = m_hover ? 1 : 0;
    if (CError* e = stream.write(&brightness, 8)) return chainError(e, KEL_LOC(KEL_SOURCE, 213));
    if (CError* e = stream.write(&contrast, 8)) return chainError(e, KEL_LOC(KEL_SOURCE, 214));
    if (CError* e = stream.write(&hoverBrightness, 8)) return chainError(e, KEL_LOC(KEL_SOURCE, 215));
    if (CError* e = stream.write(&opacity, 8)) return chainError(e, KEL_LOC(KEL_SOURCE, 216));
    if (CError* e = stream.write(&tone, 4)) return chainError(e, KEL_LOC(KEL_SOURCE, 217));
    if (CError* e = stream.write(&tone2, 4)) return chainError(e, KEL_LOC(KEL_SOURCE, 218));
    if (CError* e = stream.write(&tone3, 4)) return chainError(e, KEL_LOC(KEL_SOURCE, 219));
    if (CError* e = stream.write(&n, 4)) return chainError(e, KEL_LOC(KEL_SOURCE, 220));
    for (const auto& color : m_entries)
        if (CError* e = color->write(stream)) return chainError(e, KEL_LOC(KEL_SOURCE, 226));
    if (CError* e = stream.write(&hasHover, 1)) return chainError(e, KEL_LOC(KEL_SOURCE, 229));
    if (m_hover)
        if (CError* e = m_hover->write(stream)) return chainError(e, KEL_LOC(KEL_SOURCE, 233));
    return nullptr;
}

int32_t parseTone(const CString& text) {
    if (text.isEmpty()) return -1;
    // The $ prefix makes toInt read the digits as hexadecimal; text it cannot parse becomes -1,
    // the same value as no tone.
    return CString::initPrefixed("$", text).toInt(-1);
}

CString toneToText(int32_t tone) {
    if (tone == -1) return CString();
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", (tone >> 16) & 0xff, (tone >> 8) & 0xff, tone & 0xff);
    return CString(text);
}

} // namespace kel

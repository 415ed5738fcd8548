// Fixtures shared by the stream tests: recording and failing streams, a plain input stream that
// exposes no memory and knows no position, and a few byte helpers.
#pragma once

#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

#include "Support/KelTestSupport.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace streamtest {

using Bytes = std::vector<uint8_t>;

using kel::test::takeLines;
using kel::test::text;

inline Bytes le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

inline void append(Bytes& to, const Bytes& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// Adler-32 written out from its definition (RFC 1950, section 8.2), independent of zlib.
inline uint32_t referenceAdler32(const uint8_t* p, size_t n) {
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < n; ++i) {
        a = (a + p[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

inline uint32_t tag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}

// Collects what is written and the size of every write call; optionally fails the call with the
// given index (0-based) and every later one.
class CRecordingStream : public kel::COutputStream {
public:
    kel::CError* write(const void* src, int32_t count) override {
        if (failFrom >= 0 && int32_t(writes.size()) >= failFrom) {
            writes.push_back(-count);
            return kel::chainError(nullptr, KEL_LOC("Tests/Recording", 1), kel::CString::emptyString,
                                   "@kelstr_Test_write Refused.");
        }
        writes.push_back(count);
        if (count > 0)
            bytes.insert(bytes.end(), static_cast<const uint8_t*>(src),
                         static_cast<const uint8_t*>(src) + count);
        return nullptr;
    }
    Bytes bytes;
    std::vector<int32_t> writes; // a refused write is recorded as its negated count
    int32_t failFrom = -1;
};

// An input stream over bytes that exposes no memory and has no position, like a socket or an
// inflater: the default skip and in/out read of CInputStream apply. Records every read size.
class CPlainInput : public kel::CInputStream {
public:
    explicit CPlainInput(Bytes data) : m_data(std::move(data)) {}
    using kel::CInputStream::read;
    kel::CError* read(void* dst, int32_t count) override {
        reads.push_back(count);
        if (count < 0 || m_pos + size_t(count) > m_data.size())
            return kel::chainError(nullptr, KEL_LOC("Tests/PlainInput", 1), kel::CString::emptyString,
                                   "@kelstr_Test_read End of test data.");
        if (count > 0) std::memcpy(dst, m_data.data() + m_pos, size_t(count));
        m_pos += size_t(count);
        return nullptr;
    }
    // With clamp set, the in/out read gives what is left instead of failing, as files do.
    kel::CError* read(void* dst, int32_t* count) override {
        if (!clamp) return kel::CInputStream::read(dst, count);
        if (*count > int32_t(m_data.size() - m_pos)) *count = int32_t(m_data.size() - m_pos);
        return read(dst, *count);
    }
    size_t position() const { return m_pos; }
    std::vector<int32_t> reads;
    bool clamp = false;

private:
    Bytes m_data;
    size_t m_pos = 0;
};

} // namespace streamtest

// Test-side builders of sound-file bytes (RIFF, RF64, Wave64, AIFF, AIFF-C), written from the
// container layouts and independent of the reader and the writer, plus small helpers for
// errors and raw files.
#pragma once

#include "Core/Base/CError.h"
#include "Core/Base/CString.h"

#include "Support/KelTestSupport.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace soundtest {

using Bytes = std::vector<uint8_t>;

// --- Byte assembly -------------------------------------------------------------------------------

class ByteWriter {
public:
    ByteWriter& u8(uint32_t v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    ByteWriter& le16(uint32_t v) { return u8(v).u8(v >> 8); }
    ByteWriter& le32(uint32_t v) { return le16(v).le16(v >> 16); }
    ByteWriter& le64(uint64_t v) { return le32(uint32_t(v)).le32(uint32_t(v >> 32)); }
    ByteWriter& be16(uint32_t v) { return u8(v >> 8).u8(v); }
    ByteWriter& be32(uint32_t v) { return be16(v >> 16).be16(v); }
    ByteWriter& code(const char* c) {
        for (int i = 0; i < 4; ++i) u8(uint8_t(c[i]));
        return *this;
    }
    ByteWriter& raw(const Bytes& bytes) {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    ByteWriter& text(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    ByteWriter& zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    Bytes b;
};

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An IEEE float or double as stored in a file of either byte order (NaN and infinities included).
inline Bytes floatBytes(float f, bool little) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    ByteWriter w;
    little ? w.le32(u) : w.be32(u);
    return w.b;
}
inline Bytes doubleBytes(double d, bool little) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    ByteWriter w;
    little ? w.le64(u) : w.be32(uint32_t(u >> 32)).be32(uint32_t(u));
    return w.b;
}

// --- RIFF / RF64 ---------------------------------------------------------------------------------

// A chunk: code, little-endian size, content, and a zero alignment byte after odd contents.
inline Bytes chunk(const char* code, const Bytes& content, uint32_t sizeField) {
    ByteWriter w;
    w.code(code).le32(sizeField).raw(content);
    if (content.size() & 1) w.u8(0);
    return w.b;
}
inline Bytes chunk(const char* code, const Bytes& content) {
    return chunk(code, content, uint32_t(content.size()));
}

// A plain format chunk (tag 1 or 3) with the fields as given.
inline Bytes fmtPlain(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t blockAlign, uint32_t bits) {
    ByteWriter w;
    w.le16(tag).le16(channels).le32(rate).le32(rate * blockAlign).le16(blockAlign).le16(bits);
    return chunk("fmt ", w.b);
}
inline Bytes fmtPcm(uint32_t channels, uint32_t rate, uint32_t bits) {
    return fmtPlain(1, channels, rate, channels * ((bits + 7) / 8), bits);
}

inline const Bytes kPcmGuid = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                               0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
inline const Bytes kFloatGuid = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

inline Bytes fmtExtensible(uint32_t channels, uint32_t rate, uint32_t blockAlign, uint32_t bits,
                           uint32_t validBits, uint32_t mask, const Bytes& guid, uint32_t extension = 22) {
    ByteWriter w;
    w.le16(0xFFFE).le16(channels).le32(rate).le32(rate * blockAlign).le16(blockAlign).le16(bits);
    w.le16(extension).le16(validBits).le32(mask).raw(guid);
    return chunk("fmt ", w.b);
}

// "RIFF" or "RF64", the size (the byte count after the size field unless given), "WAVE", chunks.
inline Bytes riff(const Bytes& chunks, const char* tag = "RIFF", int64_t sizeField = -1,
                  const char* form = "WAVE") {
    ByteWriter w;
    w.code(tag)
        .le32(sizeField >= 0 ? uint32_t(sizeField) : uint32_t(chunks.size() + 4))
        .code(form)
        .raw(chunks);
    return w.b;
}

inline Bytes ds64(uint64_t riffSize, uint64_t dataSize, uint64_t frames) {
    ByteWriter w;
    w.le64(riffSize).le64(dataSize).le64(frames).le32(0);
    return chunk("ds64", w.b);
}

inline Bytes cuePoint(uint32_t id, uint32_t position, const char* code, uint32_t blockStart,
                      uint32_t sampleOffset) {
    ByteWriter w;
    w.le32(id).le32(position).code(code).le32(0).le32(blockStart).le32(sampleOffset);
    return w.b;
}
inline Bytes cueChunk(const std::vector<Bytes>& points) {
    ByteWriter w;
    w.le32(uint32_t(points.size()));
    for (const Bytes& p : points) w.raw(p);
    return chunk("cue ", w.b);
}

inline Bytes listChunk(const char* type, const Bytes& subChunks) {
    ByteWriter w;
    w.code(type).raw(subChunks);
    return chunk("LIST", w.b);
}

// An "adtl" label: the cue point's identifier and the text with its zero byte.
inline Bytes labl(uint32_t id, const std::string& label) {
    ByteWriter w;
    w.le32(id).text(label).u8(0);
    return chunk("labl", w.b);
}

// The content of a "bext" chunk: the description, originator "Halmira", an empty originator
// reference, date 2024-05-06, time 12:34:56, time reference 0x189ABCDEF, version 2, UMID bytes 1 to
// 64, the reserved zeros and the coding history; cut or padded with zeros to total bytes when given.
inline Bytes bextContent(const std::string& description, const std::string& history, size_t total = 0) {
    ByteWriter w;
    Bytes d(256, 0);
    std::memcpy(d.data(), description.data(), description.size() < 256 ? description.size() : 256);
    w.raw(d);
    Bytes originator(32, 0);
    std::memcpy(originator.data(), "Halmira", 7);
    w.raw(originator).zeros(32).text("2024-05-06").text("12:34:56");
    w.le32(0x89ABCDEF).le32(0x1).le16(2);
    for (int i = 0; i < 64; ++i) w.u8(uint8_t(i + 1));
    w.zeros(190).text(history);
    if (total) w.b.resize(total);
    return w.b;
}

// --- Wave64 --------------------------------------------------------------------------------------

inline Bytes guidBytes(uint32_t d1, uint16_t d2, uint16_t d3, std::initializer_list<uint8_t> d4) {
    ByteWriter w;
    w.le32(d1).le16(d2).le16(d3);
    for (uint8_t x : d4) w.u8(x);
    return w.b;
}
inline const Bytes kW64Riff =
    guidBytes(0x66666972, 0x912E, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00});
inline const Bytes kW64Wave =
    guidBytes(0x65766177, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A});
inline const Bytes kW64Fmt =
    guidBytes(0x20746D66, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A});
inline const Bytes kW64Data =
    guidBytes(0x61746164, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A});
inline const Bytes kW64Bext =
    guidBytes(0x74786562, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A});
inline const Bytes kW64Marker =
    guidBytes(0xABF76256, 0x392D, 0x11D2, {0x86, 0xC7, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A});
inline const Bytes kW64Summary =
    guidBytes(0x925F94BC, 0x525A, 0x11D2, {0x86, 0xDC, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A});

// A Wave64 chunk: GUID, 64-bit size counting the 24-byte header, content, alignment to 8 bytes.
inline Bytes w64Chunk(const Bytes& guid, const Bytes& content,
                      std::optional<uint64_t> sizeField = std::nullopt) {
    ByteWriter w;
    w.raw(guid).le64(sizeField ? *sizeField : uint64_t(content.size() + 24)).raw(content);
    w.zeros((8 - content.size() % 8) % 8);
    return w.b;
}
// The "fmt " content of a WAVE file without its chunk header (Wave64 wraps it differently).
inline Bytes fmtContent(const Bytes& riffFmtChunk) {
    const uint32_t size =
        riffFmtChunk[4] | riffFmtChunk[5] << 8 | riffFmtChunk[6] << 16 | riffFmtChunk[7] << 24;
    return Bytes(riffFmtChunk.begin() + 8, riffFmtChunk.begin() + 8 + size);
}
inline Bytes w64(const Bytes& chunks, const Bytes& riffGuid = kW64Riff, const Bytes& waveGuid = kW64Wave,
                 int64_t sizeField = -1) {
    ByteWriter w;
    w.raw(riffGuid)
        .le64(sizeField >= 0 ? uint64_t(sizeField) : uint64_t(chunks.size() + 40))
        .raw(waveGuid)
        .raw(chunks);
    return w.b;
}
inline Bytes utf16(std::initializer_list<uint16_t> units) {
    ByteWriter w;
    for (uint16_t u : units) w.le16(u);
    return w.b;
}

// --- AIFF / AIFF-C -------------------------------------------------------------------------------

inline Bytes aiffChunk(const char* code, const Bytes& content, int64_t sizeField = -1) {
    ByteWriter w;
    w.code(code).be32(sizeField >= 0 ? uint32_t(sizeField) : uint32_t(content.size())).raw(content);
    if (content.size() & 1) w.u8(0);
    return w.b;
}

// The 80-bit extended form of a positive whole number (exponent and explicit-integer mantissa).
inline Bytes extended80(double value) {
    Bytes b(10, 0);
    if (value == 0) return b;
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent); // value = mantissa * 2^exponent, 0.5 <= m < 1
    const int e = exponent - 1 + 16383;
    b[0] = uint8_t(e >> 8);
    b[1] = uint8_t(e);
    const uint64_t bits = uint64_t(std::ldexp(mantissa, 64));
    for (int i = 0; i < 8; ++i) b[2 + i] = uint8_t(bits >> (56 - 8 * i));
    return b;
}

inline Bytes commChunk(uint32_t channels, uint32_t frames, uint32_t bits, const Bytes& rate80,
                       const char* compression = nullptr) {
    ByteWriter w;
    w.be16(channels).be32(frames).be16(bits).raw(rate80);
    if (compression) w.code(compression).u8(0).u8(0); // an empty Pascal name, padded to even
    return aiffChunk("COMM", w.b);
}
inline Bytes ssndChunk(const Bytes& frames, uint32_t offset = 0) {
    ByteWriter w;
    w.be32(offset).be32(0).zeros(offset).raw(frames);
    return aiffChunk("SSND", w.b);
}
inline Bytes form(const char* type, const Bytes& chunks, int64_t sizeField = -1) {
    ByteWriter w;
    w.code("FORM")
        .be32(sizeField >= 0 ? uint32_t(sizeField) : uint32_t(chunks.size() + 4))
        .code(type)
        .raw(chunks);
    return w.b;
}

// --- Errors and texts ----------------------------------------------------------------------------

inline Bytes textBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Kept under the name the sound tests use; file names and texts keep their Latin-1 characters.
inline std::string text(const kel::CString& s) {
    return kel::test::text(s, kel::test::CHighChars::Latin1);
}

// The message line of an error (empty for success); the error is destroyed.
inline std::string takeMessage(kel::CError* error) {
    return kel::test::takeMessage(error, kel::test::CHighChars::Latin1);
}

// --- Files ---------------------------------------------------------------------------------------

using TempFolder = kel::test::CTempFolder;

inline bool writeFile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // An empty vector's data() may be null, which fwrite must not be given even for no bytes.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline Bytes readFile(const std::string& path) {
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return out;
}

// How many entries a folder holds (hidden ones, such as a writer's temporary file, included).
inline size_t entriesIn(const std::string& folder) {
    size_t n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
        closedir(d);
    }
    return n;
}

inline uint32_t le32At(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline std::string codeAt(const Bytes& b, size_t at) {
    return std::string(b.begin() + long(at), b.begin() + long(at) + 4);
}

} // namespace soundtest

// Bank blocks as a file would hold them, made here with zlib itself rather than with the product's
// writer: the tag 'abnk', the declared record size, the Adler-32 of those four size bytes, then a
// zlib stream of the record. The record (bank name, preset count, the presets) is deflated as it
// is produced, so that a bank of a hundred thousand copies of one preset never exists whole in
// the test's memory. Test code only.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kel::test {

// Little-endian int32s, stream strings and byte blocks, as the records store them.
inline void putLE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
}
inline void putStreamString(std::vector<uint8_t>& out, const std::string& s) {
    putLE32(out, uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// A preset record: name, item count, then each key and byte block (keys given in ascending order).
inline std::vector<uint8_t>
presetRecordBytes(const std::string& name,
                  const std::vector<std::pair<std::string, std::vector<uint8_t>>>& items) {
    std::vector<uint8_t> out;
    putStreamString(out, name);
    putLE32(out, uint32_t(items.size()));
    for (const auto& [key, bytes] : items) {
        putStreamString(out, key);
        putLE32(out, uint32_t(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

struct BankBlockSpec {
    std::string name = "Bank";
    int32_t storedCount = 0;     // the preset count the record states
    std::vector<uint8_t> preset; // one preset record ...
    int64_t copies = 0;          // ... written this many times
    int64_t declaredSize = -1;   // the size the header declares; -1: the record's true size
};

// The bank block of spec; empty when zlib fails (the caller's assertion then says so).
inline std::vector<uint8_t> bankBlock(const BankBlockSpec& spec) {
    std::vector<uint8_t> head;
    putStreamString(head, spec.name);
    putLE32(head, uint32_t(spec.storedCount));
    const int64_t recordSize = int64_t(head.size()) + int64_t(spec.preset.size()) * spec.copies;
    const uint32_t declared = uint32_t(spec.declaredSize >= 0 ? spec.declaredSize : recordSize);

    std::vector<uint8_t> out = {'a', 'b', 'n', 'k'};
    putLE32(out, declared);
    const uint32_t check = uint32_t(adler32(1L, out.data() + 4, 4));
    putLE32(out, check);

    // The fastest level: a reader takes any zlib stream, and large test banks stay quick to make.
    z_stream z = {};
    if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) return {};
    std::vector<uint8_t> chunk(1 << 16);
    bool failed = false;
    auto feed = [&](const std::vector<uint8_t>& bytes, int flush) {
        z.next_in = const_cast<Bytef*>(bytes.data());
        z.avail_in = uInt(bytes.size());
        for (;;) {
            z.next_out = chunk.data();
            z.avail_out = uInt(chunk.size());
            const int result = deflate(&z, flush);
            if (result == Z_STREAM_ERROR) failed = true;
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
            if (failed || (flush == Z_FINISH ? result == Z_STREAM_END : z.avail_out != 0)) break;
        }
    };
    feed(head, Z_NO_FLUSH);
    for (int64_t i = 0; i < spec.copies && !failed; ++i) feed(spec.preset, Z_NO_FLUSH);
    feed({}, Z_FINISH);
    deflateEnd(&z);
    return failed ? std::vector<uint8_t>() : out;
}

} // namespace kel::test

#include "Core/Streams/CQPAC.h"

#include "Core/Base/ByteOrder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>

namespace kel {

namespace {

// ---------------------------------------------------------------------------------------------
// Shared helpers

inline void copy16(uint8_t* to, const uint8_t* from) {
    std::memcpy(to, from, 16);
}
inline void copy8(uint8_t* to, const uint8_t* from) {
    std::memcpy(to, from, 8);
}

bool overlaps(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize) {
    const uintptr_t a0 = reinterpret_cast<uintptr_t>(a), b0 = reinterpret_cast<uintptr_t>(b);
    return a0 < b0 + bSize && b0 < a0 + aSize;
}

// Copies a literal block whose bounds the caller has checked. Short blocks move as one 16-byte group
// when both sides have room for it; a successful decode overwrites the bytes written past the block,
// since every output byte up to the expected size is produced.
inline void copyLiteral(uint8_t* op, const uint8_t* ip, size_t count, const uint8_t* iend,
                        const uint8_t* oend) {
    if (count <= 16 && iend - ip >= 16 && oend - op >= 16)
        copy16(op, ip);
    else
        std::memcpy(op, ip, count);
}

// Forward copy of len bytes from d bytes back, with the result of a byte-by-byte copy even when the
// reference overlaps its own output (d < len). Groups of 16 or 8 bytes are used only when the
// distance is at least the group size, so every byte a group reads was written before the group
// started, and only when the output has room for the rounded-up length.
inline void copyReference(uint8_t* op, size_t d, size_t len, const uint8_t* oend) {
    const uint8_t* from = op - d;
    const size_t room = size_t(oend - op);
    if (d >= 16 && room >= ((len + 15) & ~size_t(15))) {
        for (size_t i = 0; i < len; i += 16) copy16(op + i, from + i);
    } else if (d >= 8 && room >= ((len + 7) & ~size_t(7))) {
        for (size_t i = 0; i < len; i += 8) copy8(op + i, from + i);
    } else if (d >= len) {
        std::memcpy(op, from, len);
    } else {
        for (size_t i = 0; i < len; ++i) op[i] = from[i];
    }
}

// ---------------------------------------------------------------------------------------------
// Format 2 decoder

int32_t decodeFormat2(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t dstSize) {
    if (srcSize < 8) return CQPAC::kInputOverrun;
    const uint32_t minLength = src[0] & 15;
    const uint8_t* ip = src + 1;
    const uint8_t* const iend = src + srcSize;
    // A token read before this limit has at least 6 bytes after it: enough for its offset and
    // length bytes (at most 5) or a literal length number (at most 5), so only literal bytes
    // need a bounds check. The first token sits at src + 1 <= iend - 7 because srcSize >= 8.
    const uint8_t* const ilimit = iend - 6;
    uint8_t* op = dst;
    uint8_t* const oend = dst + dstSize;
    uint32_t carry = 0;
    uint32_t shift = 0;
    bool afterLiteral = false;
    do {
        const uint32_t token = *ip++;
        const uint32_t kind = (token >> 4) & 3;
        const uint32_t field = token & 15;
        if (kind == 0) {
            // A valid stream never has two literal blocks in a row; refusing them also keeps the
            // carried distance bits within 5.
            if (afterLiteral) return CQPAC::kBadDistance;
            uint64_t count = field;
            if (field == 0) {
                uint64_t number = 0;
                for (int i = 0; i < 5; ++i) {
                    const uint32_t b = *ip++;
                    number |= uint64_t(b & 0x7F) << (7 * i);
                    if (!(b & 0x80)) break;
                }
                count = 16 + (number & 0x7FFFFFFF);
            }
            if (count > uint64_t(iend - ip)) return CQPAC::kInputOverrun;
            if (count > uint64_t(oend - op)) return CQPAC::kOutputOverrun;
            copyLiteral(op, ip, size_t(count), iend, oend);
            ip += count;
            op += count;
            carry |= (token >> 6) << shift;
            shift += 2;
            if (ip == iend) break;
            afterLiteral = true;
        } else {
            uint32_t f = ip[0];
            if (kind >= 2) f |= uint32_t(ip[1]) << 8;
            if (kind == 3) f |= uint32_t(ip[2]) << 16;
            ip += kind;
            uint32_t length;
            if (field != 0) {
                length = field + minLength - 1;
            } else {
                const uint32_t b1 = *ip++;
                length = minLength + 15 + b1;
                if (b1 == 255) length += *ip++;
            }
            const uint32_t d = ((((f << 2) | (token >> 6)) & 0x7FFFFF) << shift) | carry;
            if (kind == 3) {
                carry = f >> 21;
                shift = 3;
            } else {
                carry = 0;
                shift = 0;
            }
            if (length > size_t(oend - op)) return CQPAC::kOutputOverrun;
            if (d > size_t(op - dst) || d < length) return CQPAC::kBadDistance;
            copyReference(op, d, length, oend);
            op += length;
            afterLiteral = false;
        }
    } while (ip < ilimit);
    return size_t(op - dst) == dstSize ? int32_t(dstSize) : CQPAC::kSizeMismatch;
}

// ---------------------------------------------------------------------------------------------
// Format 1 decoder (older streams; read only)

int32_t decodeFormat1(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t dstSize) {
    if (srcSize < 7) return CQPAC::kInputOverrun;
    const uint32_t minLength = src[0] & 15;
    const uint8_t* ip = src + 1;
    const uint8_t* const iend = src + srcSize;
    // A token read before this limit has at least 5 bytes after it, the most a token needs
    // (3 offset bytes and a length byte, or 2 literal count bytes).
    const uint8_t* const ilimit = iend - 5;
    uint8_t* op = dst;
    uint8_t* const oend = dst + dstSize;
    uint32_t carry = 0;
    uint32_t shift = 0;
    do {
        const uint32_t token = *ip++;
        const uint32_t kind = (token >> 4) & 3;
        const uint32_t field = token & 15;
        if (kind == 0) {
            size_t count = field;
            if (field == 0) {
                const uint32_t b1 = *ip++;
                count = 16 + b1;
                if (b1 == 255) count += *ip++;
            }
            if (count > size_t(iend - ip)) return CQPAC::kInputOverrun;
            if (count > size_t(oend - op)) return CQPAC::kOutputOverrun;
            copyLiteral(op, ip, count, iend, oend);
            ip += count;
            op += count;
            carry = token >> 6;
            shift = 2;
            if (ip == iend) break;
        } else {
            uint32_t d;
            if (kind == 1) {
                d = (((uint32_t(ip[0]) << 2) | (token >> 6)) << shift) | carry;
            } else if (kind == 2) {
                const uint32_t u = uint32_t(ip[0]) | uint32_t(ip[1]) << 8;
                d = (((u << 2) | (token >> 6)) << shift) | carry;
            } else {
                const uint32_t u = uint32_t(ip[0]) | uint32_t(ip[1]) << 8 | uint32_t(ip[2]) << 16;
                d = (u << shift) | carry;
            }
            ip += kind;
            const uint32_t length = field != 0 ? field + minLength - 1 : minLength + 15 + *ip++;
            if (kind == 3) {
                carry = token >> 6;
                shift = 2;
            } else {
                carry = 0;
                shift = 0;
            }
            if (length > size_t(oend - op)) return CQPAC::kOutputOverrun;
            // Distance 0 would copy the unwritten byte under the cursor onto itself, exposing
            // whatever the destination held before.
            if (d > size_t(op - dst) || (d == 0 && length > 0)) return CQPAC::kBadDistance;
            copyReference(op, d, length, oend);
            op += length;
        }
    } while (ip < ilimit);
    return size_t(op - dst) == dstSize ? int32_t(dstSize) : CQPAC::kSizeMismatch;
}

// ---------------------------------------------------------------------------------------------
// Encoder

constexpr uint32_t kMinTableBytes = 8192;
constexpr uint32_t kMaxTableBytes = 8388608;
constexpr uint32_t kBucketSlots = 16; // 64 bytes: 7 entries {word, position}, a spare slot, the newest index
constexpr uint32_t kNewestSlot = 15;
constexpr uint32_t kMaxLength = 529;
constexpr uint32_t kMaxDistance = 8388607;

// Number of equal bytes at a and b, at most limit.
inline uint32_t matchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
    if constexpr (std::endian::native == std::endian::little) {
        while (n + 8 <= limit) {
            uint64_t x, y;
            std::memcpy(&x, a + n, 8);
            std::memcpy(&y, b + n, 8);
            if (x != y) return n + uint32_t(std::countr_zero(x ^ y) >> 3);
            n += 8;
        }
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

class CEncoder {
public:
    CEncoder(const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t* table, uint32_t tableBytes)
        : m_src(src), m_n(n), m_out(dst), m_table(table), m_bucketMask((tableBytes - 1) & ~uint32_t(63)) {}

    uint32_t run();

private:
    uint32_t* bucketOf(uint32_t p) const {
        const uint32_t h = (loadLE32(m_src + p) ^ 0x243F6A88u) * (uint32_t(m_src[p + 4]) ^ 0x85A308D3u);
        return m_table + (((h >> 8) & m_bucketMask) >> 2);
    }

    void insert(uint32_t p) {
        uint32_t* bucket = bucketOf(p);
        const uint32_t newest = bucket[kNewestSlot];
        const uint32_t slot = newest == 0 ? 12 : newest - 2;
        bucket[slot] = loadLE32(m_src + p);
        bucket[slot + 1] = p;
        bucket[kNewestSlot] = slot;
    }

    // Cost in bytes of a reference at distance d after c literals, with the current carry.
    uint64_t cost(uint32_t c, uint32_t d) const {
        uint32_t dd = d >> m_shift;
        if (c > 0) dd >>= 2;
        return uint64_t(c) + (c > 0) + (c >= 16) + 2 + (dd >= 1024) + (dd >= 262144);
    }

    void putLengthNumber(uint32_t value) {
        while (value >= 0x80) {
            *m_op++ = uint8_t(value | 0x80);
            value >>= 7;
        }
        *m_op++ = uint8_t(value);
    }

    void emitLiterals(uint32_t start, uint32_t count, uint32_t distanceBits) {
        const uint8_t high = uint8_t(distanceBits << 6);
        if (count < 16) {
            *m_op++ = uint8_t(high | count);
        } else {
            *m_op++ = high;
            putLengthNumber(count - 16);
        }
        std::memcpy(m_op, m_src + start, count);
        m_op += count;
    }

    // Writes the literals from the anchor up to start, then the reference (distance, length).
    void emitMatch(uint32_t start, uint32_t length, uint32_t distance);

    const uint8_t* m_src;
    uint32_t m_n;
    uint8_t* m_out;
    uint8_t* m_op = nullptr;
    uint32_t* m_table;
    uint32_t m_bucketMask;
    uint32_t m_anchor = 0;
    uint32_t m_shift = 0;           // low distance bits the carry byte takes: 0 or 3
    uint8_t* m_carryByte = nullptr; // last offset byte of the last kind-3 reference
};

void CEncoder::emitMatch(uint32_t start, uint32_t length, uint32_t distance) {
    uint32_t d = distance;
    if (m_shift > 0) {
        *m_carryByte |= uint8_t((d & ((1u << m_shift) - 1)) << (8 - m_shift));
        d >>= m_shift;
    }
    const uint32_t count = start - m_anchor;
    if (count > 0) {
        emitLiterals(m_anchor, count, d & 3);
        d >>= 2;
    }
    const uint32_t kind = 1 + (d >= 1024) + (d >= 262144);
    uint8_t token = uint8_t(kind << 4 | (d & 3) << 6);
    if (length <= 19) token |= uint8_t(length - 4);
    *m_op++ = token;
    const uint32_t f = d >> 2;
    for (uint32_t i = 0; i < kind; ++i) *m_op++ = uint8_t(f >> (8 * i));
    if (length >= 20) {
        if (length <= 274) {
            *m_op++ = uint8_t(length - 20);
        } else {
            *m_op++ = 255;
            *m_op++ = uint8_t(length - 275);
        }
    }
    if (kind == 3) {
        m_shift = 3;
        m_carryByte = m_op - (length >= 275 ? 3 : length >= 20 ? 2 : 1);
    } else {
        m_shift = 0;
        m_carryByte = nullptr;
    }
    m_anchor = start + length;
}

uint32_t CEncoder::run() {
    const uint8_t* const src = m_src;
    const uint32_t n = m_n;
    m_op = m_out;
    *m_op++ = CQPAC::kPrefix;

    // Every entry starts as {first word, position 0}; every newest index as 0.
    const uint32_t word0 = loadLE32(src);
    const uint32_t slots = (m_bucketMask + 64) / 4;
    for (uint32_t i = 0; i < slots; i += kBucketSlots) {
        uint32_t* bucket = m_table + i;
        for (uint32_t e = 0; e < 14; e += 2) {
            bucket[e] = word0;
            bucket[e + 1] = 0;
        }
        bucket[14] = 0;
        bucket[kNewestSlot] = 0;
    }

    uint32_t pendStart = 0, pendLength = 0, pendDistance = 0;
    uint32_t p = 0;
    while (p < n - 15) {
        const uint32_t cap = std::min(n - 6 - p, kMaxLength);
        const uint32_t word = loadLE32(src + p);
        uint32_t best = 1, bestDistance = 0;
        const uint32_t* bucket = bucketOf(p);
        uint32_t slot = bucket[kNewestSlot];
        for (int e = 0; e < 7; ++e) {
            if (bucket[slot] == word) {
                const uint32_t pos = bucket[slot + 1];
                const uint32_t d = p - pos;
                const uint32_t len = matchLength(src + p, src + pos, std::min(cap, d));
                if (len > best) {
                    best = len;
                    bestDistance = d;
                }
            }
            slot = slot == 12 ? 0 : slot + 2;
        }
        if (bestDistance != best) insert(p);
        if (bestDistance < 8 || bestDistance > kMaxDistance || best < (bestDistance >= 262144 ? 6u : 5u)) {
            ++p;
            continue;
        }

        // Grow the match backwards over literals that repeat the bytes before its source.
        uint32_t start = p, length = best;
        const uint32_t literals = p - m_anchor;
        if (literals > 0) {
            const uint32_t most =
                std::min({std::min(cap, bestDistance) - length, literals, p - bestDistance});
            uint32_t k = 0;
            while (k < most && src[p - 1 - k] == src[p - bestDistance - 1 - k]) ++k;
            start -= k;
            length += k;
        }
        ++p;

        if (pendLength == 0) {
            pendStart = start;
            pendLength = length;
            pendDistance = bestDistance;
            continue;
        }
        const uint64_t costNew = cost(start - m_anchor, bestDistance);
        const uint64_t costPending = cost(pendStart - m_anchor, pendDistance);
        if (costNew * pendLength > costPending * length) {
            emitMatch(pendStart, pendLength, pendDistance);
            if (m_anchor <= start) {
                pendStart = start;
                pendLength = length;
                pendDistance = bestDistance;
            } else {
                pendLength = 0;
                p = std::max(p, m_anchor);
            }
        } else {
            emitMatch(start, length, bestDistance);
            insert(start + 4);
            p = m_anchor;
            pendLength = 0;
        }
    }
    if (pendLength != 0) emitMatch(pendStart, pendLength, pendDistance);

    // The final literal block (at least 6 bytes, since no match reaches into the last 6) carries
    // no distance bits.
    emitLiterals(m_anchor, n - m_anchor, 0);
    return uint32_t(m_op - m_out);
}

} // namespace

int32_t CQPAC::compressBound(int32_t n) {
    if (n <= 0) return 16;
    if (n > kMaxSourceSize) return kInvalidArgs;
    const int64_t m = n;
    return int32_t(m + 2 * ((m - 5 * (m / 21) + 15) / 16) - m / 21 + 16);
}

int32_t CQPAC::encode(const uint8_t* src, int32_t n, uint8_t* dst, int32_t room) {
    if (n < 0 || n > kMaxSourceSize) return kInvalidArgs;
    if (n == 0) return 0;
    if (!src || !dst || room < compressBound(n) || overlaps(src, size_t(n), dst, size_t(room)))
        return kInvalidArgs;

    if (n < 16) {
        // Too short to search: one literal block, padded to at least 6 bytes so that the
        // stream reaches the decoder's minimum of 8 bytes.
        dst[0] = kPrefix;
        dst[1] = uint8_t(n);
        std::memcpy(dst + 2, src, size_t(n));
        if (n >= 6) return n + 2;
        std::memset(dst + 2 + n, 0, size_t(6 - n));
        return 8;
    }

    uint32_t tableBytes = kMinTableBytes;
    while (tableBytes != kMaxTableBytes && tableBytes / 4 < uint32_t(n)) tableBytes *= 2;
    uint32_t* table = new (std::nothrow) uint32_t[tableBytes / 4];
    if (!table) return kNoMemory;
    CEncoder encoder(src, uint32_t(n), dst, table, tableBytes);
    const uint32_t length = encoder.run();
    delete[] table;
    return int32_t(length);
}

int32_t CQPAC::decode(const uint8_t* src, int32_t srcSize, uint8_t* dst, int32_t dstSize) {
    if (srcSize < 0 || dstSize < 0) return kInvalidArgs;
    if (srcSize == 0) return dstSize == 0 ? 0 : kInvalidArgs;
    if (!src || !dst || dstSize == 0 || overlaps(src, size_t(srcSize), dst, size_t(dstSize)))
        return kInvalidArgs;
    switch (src[0] >> 4) {
    case 1:
        return decodeFormat1(src, size_t(srcSize), dst, size_t(dstSize));
    case 2:
        return decodeFormat2(src, size_t(srcSize), dst, size_t(dstSize));
    default:
        return kUnknownFormat;
    }
}

} // namespace kel

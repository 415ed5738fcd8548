// seeds: fuzz/qpac
// Fuzz target for the QPAC decoders (formats 1 and 2) and the encoder's round trip.
//
// Input: a 3-byte little-endian output size (20 bits used) followed by a packed stream. The stream is
// decoded as given and again with its format nibble set to 1 and to 2, so that both decoders see
// every input; each result is compared with a plain byte-at-a-time decoder written below from the
// stream definition, which is slow but has no fast paths. Each stream is decoded twice: with the
// size from the input (mostly error paths) and with the size the stream actually produces, so that
// successful decodes are common too. The whole input is also packed and unpacked again. Buffers
// are exactly sized heap blocks so that the sanitizers see any stray access.
#include "Core/Streams/CQPAC.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

using kel::CQPAC;

namespace {

constexpr size_t kMaxOutput = 1 << 20;

// Byte-at-a-time decoder: the same results and error codes as CQPAC::decode for src[0] >> 4 in
// {1, 2}, without group copies. *produced receives the output size reached.
int32_t referenceDecode(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t dstSize,
                        size_t* produced = nullptr) {
    size_t o = 0;
    const int32_t r = [&]() -> int32_t {
        const int format = src[0] >> 4;
        if (srcSize < (format == 2 ? 8u : 7u)) return CQPAC::kInputOverrun;
        const uint64_t minLength = src[0] & 15;
        size_t i = 1;
        const size_t limit = srcSize - (format == 2 ? 6 : 5);
        uint64_t v = 0, s = 0;
        int previousKind = -1;
        do {
            const uint64_t token = src[i++];
            const int kind = int(token >> 4) & 3;
            const uint64_t c = token & 15;
            const uint64_t top = token >> 6;
            if (kind == 0) {
                if (format == 2 && previousKind == 0) return CQPAC::kBadDistance;
                uint64_t count = c;
                if (c == 0) {
                    if (format == 2) {
                        uint64_t number = 0;
                        for (int b = 0; b < 5; ++b) {
                            const uint64_t byte = src[i++];
                            number += (byte & 0x7F) << (7 * b);
                            if (byte < 0x80) break;
                        }
                        count = 16 + number % (uint64_t(1) << 31);
                    } else {
                        const uint64_t b1 = src[i++];
                        count = 16 + b1 + (b1 == 255 ? src[i++] : 0);
                    }
                }
                if (i + count > srcSize) return CQPAC::kInputOverrun;
                if (o + count > dstSize) return CQPAC::kOutputOverrun;
                for (uint64_t k = 0; k < count; ++k) dst[o++] = src[i++];
                if (format == 2) {
                    v |= top << s;
                    s += 2;
                } else {
                    v = top;
                    s = 2;
                }
                previousKind = 0;
                if (i == srcSize) break;
            } else {
                uint64_t u = 0;
                for (int b = 0; b < kind; ++b) u |= uint64_t(src[i++]) << (8 * b);
                uint64_t length;
                if (c != 0) {
                    length = c + minLength - 1;
                } else {
                    const uint64_t b1 = src[i++];
                    length = minLength + 15 + b1;
                    if (format == 2 && b1 == 255) length += src[i++];
                }
                uint64_t d;
                if (format == 2) {
                    d = ((((u << 2) | top) % (uint64_t(1) << 23)) << s) | v;
                    v = kind == 3 ? u >> 21 : 0;
                    s = kind == 3 ? 3 : 0;
                } else {
                    d = kind == 3 ? (u << s) | v : (((u << 2) | top) << s) | v;
                    v = kind == 3 ? top : 0;
                    s = kind == 3 ? 2 : 0;
                }
                if (o + length > dstSize) return CQPAC::kOutputOverrun;
                if (d > o) return CQPAC::kBadDistance;
                if (format == 2 ? d < length : (d == 0 && length > 0)) return CQPAC::kBadDistance;
                for (uint64_t k = 0; k < length; ++k, ++o) dst[o] = dst[o - d];
                previousKind = kind;
            }
        } while (i < limit);
        return o == dstSize ? int32_t(dstSize) : CQPAC::kSizeMismatch;
    }();
    if (produced) *produced = o;
    return r;
}

std::unique_ptr<uint8_t[]> block(size_t n) {
    return std::unique_ptr<uint8_t[]>(new uint8_t[n]);
}

void check(bool condition) {
    if (!condition) std::abort();
}

void decodeAndCompare(const uint8_t* stream, size_t streamSize, size_t outSize) {
    auto in = block(streamSize);
    std::memcpy(in.get(), stream, streamSize);
    auto out = block(outSize);
    const int32_t r = CQPAC::decode(in.get(), int32_t(streamSize), out.get(), int32_t(outSize));
    const int format = in[0] >> 4;
    if (format != 1 && format != 2) {
        check(r == CQPAC::kUnknownFormat);
        return;
    }
    auto expected = block(outSize);
    const int32_t re = referenceDecode(in.get(), streamSize, expected.get(), outSize);
    check(r == re);
    if (r >= 0) check(size_t(r) == outSize && std::memcmp(out.get(), expected.get(), outSize) == 0);
}

void roundTrip(const uint8_t* data, size_t size) {
    const int32_t n = int32_t(size);
    const int32_t bound = CQPAC::compressBound(n);
    auto packed = block(size_t(bound));
    const int32_t m = CQPAC::encode(data, n, packed.get(), bound);
    if (n == 0) {
        check(m == 0);
        return;
    }
    check(m >= 8 && m <= bound);
    auto back = block(size);
    check(CQPAC::decode(packed.get(), m, back.get(), n) == n);
    check(std::memcmp(back.get(), data, size) == 0);
}

// Decodes the stream with the given size and with the size it really produces.
void decodeBothSizes(const uint8_t* stream, size_t streamSize, size_t givenSize) {
    if (givenSize == 0) {
        check(CQPAC::decode(stream, int32_t(streamSize), nullptr, 0) == CQPAC::kInvalidArgs);
    } else {
        decodeAndCompare(stream, streamSize, givenSize);
    }
    const int format = stream[0] >> 4;
    if (format != 1 && format != 2) return;
    static uint8_t scratch[kMaxOutput];
    size_t produced = 0;
    referenceDecode(stream, streamSize, scratch, kMaxOutput, &produced);
    if (produced > 0 && produced != givenSize) decodeAndCompare(stream, streamSize, produced);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    roundTrip(data, size);
    if (size < 4) return 0;
    const size_t givenSize =
        (size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16) & (kMaxOutput - 1);
    const uint8_t* stream = data + 3;
    const size_t streamSize = size - 3;
    decodeBothSizes(stream, streamSize, givenSize);
    auto copy = block(streamSize);
    std::memcpy(copy.get(), stream, streamSize);
    for (uint8_t format : {uint8_t(0x10), uint8_t(0x20)}) {
        copy[0] = uint8_t(format | (stream[0] & 0x0F));
        if (copy[0] != stream[0]) decodeBothSizes(copy.get(), streamSize, givenSize);
    }
    return 0;
}

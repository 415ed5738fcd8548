#include "Core/Streams/CQPAC.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

// The encoder takes its hash table with the nothrow array form of new. Replacing that form lets a
// test make exactly that allocation fail; it behaves as the standard one unless the flag is set.
namespace {
thread_local bool t_failNothrowArrayNew = false;
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (t_failNothrowArrayNew) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace qpactest {

using kel::CQPAC;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = uint8_t(rng() >> 24);
    return out;
}

void append(Bytes& to, const Bytes& from) {
    to.insert(to.end(), from.begin(), from.end());
}

void appendLE32(Bytes& to, uint32_t v) {
    for (int i = 0; i < 4; ++i) to.push_back(uint8_t(v >> (8 * i)));
}

// Records shaped like stored presets: a tag, an index, a value from a short list of typical
// settings (now and then an arbitrary one) and a name from a small vocabulary.
Bytes presetLike(size_t n, uint32_t seed) {
    static const char* const kNames[] = {"Band 1 Gain", "Band 2 Gain", "Band 3 Freq", "Band 4 Q",
                                         "Threshold",   "Ratio",       "Attack",      "Release",
                                         "Output",      "Mix",         "Bypass",      "Analyser"};
    static const double kValues[] = {0.0, 0.5, 1.0, 0.25, 0.75, 440.0, 1000.0, -6.0, 2.0};
    std::mt19937 rng(seed);
    Bytes out;
    uint32_t index = 0;
    while (out.size() < n) {
        out.insert(out.end(), {'p', 'r', 'm', uint8_t('0' + index % 4)});
        appendLE32(out, index++ % 96);
        double value = kValues[rng() % 9];
        if (rng() % 8 == 0) value = double(rng()) / 1000.0;
        uint8_t raw[8];
        std::memcpy(raw, &value, 8);
        out.insert(out.end(), raw, raw + 8);
        const std::string name = kNames[rng() % 12];
        appendLE32(out, uint32_t(name.size()));
        append(out, bytesOf(name));
    }
    out.resize(n);
    return out;
}

// Long-range structure: a random block repeated at a distance of more than 262,144 bytes with a
// byte changed every 2,000, a run of a 600-byte pattern (matches of the greatest length) and a
// 200-byte literal stretch.
Bytes farRepeats() {
    Bytes out = noise(200, 1);
    const Bytes pattern = noise(600, 2);
    for (int i = 0; i < 4; ++i) append(out, pattern);
    const Bytes block = noise(320000, 3);
    append(out, block);
    append(out, noise(1000, 4));
    Bytes changed = block;
    for (size_t i = 1000; i < changed.size(); i += 2000) changed[i] ^= 0x5A;
    append(out, changed);
    append(out, presetLike(100000, 5));
    return out;
}

Bytes encodeAll(const Bytes& in) {
    Bytes out(size_t(CQPAC::compressBound(int32_t(in.size()))));
    const int32_t m = CQPAC::encode(in.data(), int32_t(in.size()), out.data(), int32_t(out.size()));
    EXPECT_GE(m, 0);
    out.resize(size_t(m > 0 ? m : 0));
    return out;
}

struct Decoded {
    int32_t result;
    Bytes out;
};

// Decodes from a copy of the stream in a block of exactly its size into a block of exactly n
// bytes, so that a sanitizer build sees any access past either end.
Decoded decodeCopied(const Bytes& stream, size_t n) {
    auto in = std::make_unique<uint8_t[]>(stream.size() + (stream.empty() ? 1 : 0));
    if (!stream.empty()) std::memcpy(in.get(), stream.data(), stream.size());
    auto out = std::make_unique<uint8_t[]>(n + (n == 0 ? 1 : 0));
    const int32_t r = CQPAC::decode(in.get(), int32_t(stream.size()), out.get(), int32_t(n));
    return {r, Bytes(out.get(), out.get() + n)};
}

// Decodes the stream where it lies inside a larger block (a header before it, other data after
// it) into the middle of a larger buffer, and checks that nothing around the target changed.
Decoded decodeInPlace(const Bytes& stream, size_t n) {
    Bytes memory = noise(16, 7);
    append(memory, stream);
    // What follows would decode as more tokens if it were read.
    for (int i = 0; i < 64; ++i) memory.insert(memory.end(), {0x01, 0x25, 0x10, 0x00});
    const size_t guard = 80;
    Bytes target(guard + n + guard, 0xEE);
    const int32_t r =
        CQPAC::decode(memory.data() + 16, int32_t(stream.size()), target.data() + guard, int32_t(n));
    for (size_t i = 0; i < guard; ++i) {
        EXPECT_EQ(target[i], 0xEE) << "byte written before the target at " << i;
        EXPECT_EQ(target[guard + n + i], 0xEE) << "byte written after the target at " << i;
    }
    return {r, Bytes(target.begin() + long(guard), target.begin() + long(guard + n))};
}

Bytes hex(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(uint8_t(v));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Hand-assembled streams. Each token is worked out in the comments from the stream definition.

// Format 2: kinds 3, 1, 3 and 2, a distance carried over a kind-3 reference into the next one, and
// one carried over a kind-3 reference and a literal block together.
const Bytes kFormat2Carries = [] {
    Bytes s = hex({0x25});
    // Literal "ABCDEFGH"; bits 6-7 = 0 give carry v = 0, s = 2.
    s.push_back(0x08);
    append(s, bytesOf("ABCDEFGH"));
    // Kind 3, bits 6-7 = 2, c = 1 (length 5). F = 0xA00000: its low 21 bits are 0, so the distance
    // is ((0 << 2 | 2) << 2) | 0 = 8; its top three bits 101 become the carry (v = 5, s = 3).
    append(s, hex({0xB1, 0x00, 0x00, 0xA0}));
    // Kind 1, bits 6-7 = 1, c = 2 (length 6), F = 0: distance ((0 << 2 | 1) << 3) | 5 = 13.
    append(s, hex({0x52, 0x00}));
    // Kind 3, bits 6-7 = 3, c = 1 (length 5), F = 0x600004: distance (4 << 2 | 3) = 19;
    // carry v = 3 (top bits 011), s = 3.
    append(s, hex({0xF1, 0x04, 0x00, 0x60}));
    // Literal "XY" with bits 6-7 = 2: v = 3 | 2 << 3 = 19, s = 5.
    s.push_back(0x82);
    append(s, bytesOf("XY"));
    // Kind 2, bits 6-7 = 0, c = 3 (length 7), F = 0: distance (0 << 5) | 19 = 19.
    append(s, hex({0x23, 0x00, 0x00}));
    // Final literal of 6 bytes, ending exactly at the end of the stream.
    s.push_back(0x06);
    append(s, bytesOf("tail!!"));
    return s;
}();

// Output of kFormat2Carries, built by copying the referenced ranges.
const Bytes kFormat2CarriesOut = [] {
    Bytes o = bytesOf("ABCDEFGH");
    Bytes part(o.begin(), o.begin() + 5);
    append(o, part); // distance 8, length 5
    part.assign(o.begin(), o.begin() + 6);
    append(o, part); // distance 13 at 13
    part.assign(o.begin(), o.begin() + 5);
    append(o, part); // distance 19 at 19
    append(o, bytesOf("XY"));
    part.assign(o.begin() + 7, o.begin() + 14);
    append(o, part); // distance 19 at 26
    append(o, bytesOf("tail!!"));
    return o;
}();

// Format 2: a 300-byte literal block (length number 284 in two bytes: 9C 02), a kind-2 reference
// with the length bytes FF 0F (length 5 + 15 + 255 + 15 = 290) and a kind-1 reference with the
// length byte FE (length 274).
const Bytes kLongLiteral = noise(300, 11);
const Bytes kFormat2Long = [] {
    Bytes s = hex({0x25, 0x00, 0x9C, 0x02});
    append(s, kLongLiteral);
    // Distance 300 = 0b1'0010'1100: literal bits 6-7 = 0 (v = 0, s = 2); then 300 >> 2 = 75 gives
    // bits 6-7 = 3 and F = 18.
    append(s, hex({0xE0, 0x12, 0x00, 0xFF, 0x0F}));
    // Distance 590: bits 6-7 = 2, F = 147 = 0x93.
    append(s, hex({0x90, 0x93, 0xFE}));
    s.push_back(0x06);
    append(s, bytesOf("ending"));
    return s;
}();

const Bytes kFormat2LongOut = [] {
    Bytes o = kLongLiteral;
    Bytes part(o.begin(), o.begin() + 290);
    append(o, part);
    part.assign(o.begin(), o.begin() + 274);
    append(o, part);
    append(o, bytesOf("ending"));
    return o;
}();

// Format 1 (R = 4): overlapping copies, the kind-3 distance form and a literal count of 16 + 255 + b2.
const Bytes kLongLiteral1 = noise(274, 12);
const Bytes kFormat1 = [] {
    Bytes s = hex({0x14});
    // Literal "abc" with bits 6-7 = 1: v = 1, s = 2.
    s.push_back(0x43);
    append(s, bytesOf("abc"));
    // Kind 1, c = 7 (length 10), b = 0, bits 6-7 = 0: distance ((0 << 2 | 0) << 2) | 1 = 1.
    append(s, hex({0x17, 0x00}));
    // Kind 3, c = 0, u = 13: distance 13; length byte 1 (length 4 + 15 + 1 = 20, more than the
    // distance); bits 6-7 = 2 become the carry (v = 2, s = 2).
    append(s, hex({0xB0, 0x0D, 0x00, 0x00, 0x01}));
    // Kind 2, c = 2 (length 5), u = 0, bits 6-7 = 1: distance ((0 << 2 | 1) << 2) | 2 = 6.
    append(s, hex({0x62, 0x00, 0x00}));
    // Literal of 16 + 255 + 3 = 274 bytes, ending exactly at the end of the stream.
    append(s, hex({0x00, 0xFF, 0x03}));
    append(s, kLongLiteral1);
    return s;
}();

const Bytes kFormat1Out = [] {
    Bytes o = bytesOf("abc");
    for (int i = 0; i < 10; ++i) o.push_back(o[o.size() - 1]);  // distance 1
    for (int i = 0; i < 20; ++i) o.push_back(o[o.size() - 13]); // distance 13, overlapping
    for (int i = 0; i < 5; ++i) o.push_back(o[o.size() - 6]);
    append(o, kLongLiteral1);
    return o;
}();

// ---------------------------------------------------------------------------------------------
// Reads the token structure of a format-2 stream, to show which forms a stream contains.
struct TokenCensus {
    int kinds[4] = {0, 0, 0, 0};
    int longLengthBytes = 0;     // references with the length bytes 255, b2
    int multiByteNumbers = 0;    // literal length numbers of two or more bytes
    int afterKind3 = 0;          // references directly after a kind-3 reference
    int kind3LiteralCarries = 0; // references after a kind-3 reference and one literal block
};

TokenCensus census(const Bytes& s) {
    TokenCensus t;
    size_t i = 1;
    int previous = -1, beforePrevious = -1;
    while (i + 6 < s.size()) {
        const uint8_t token = s[i++];
        const int kind = (token >> 4) & 3;
        if (kind == 0) {
            size_t count = token & 15;
            if (count == 0) {
                size_t number = 0, bytes = 0;
                do number |= size_t(s[i] & 0x7F) << (7 * bytes++);
                while (s[i++] & 0x80);
                if (bytes >= 2) ++t.multiByteNumbers;
                count = 16 + number;
            }
            i += count;
        } else {
            i += size_t(kind);
            if ((token & 15) == 0 && s[i++] == 255) {
                ++t.longLengthBytes;
                ++i;
            }
            if (previous == 3) ++t.afterKind3;
            if (previous == 0 && beforePrevious == 3) ++t.kind3LiteralCarries;
        }
        ++t.kinds[kind];
        beforePrevious = previous;
        previous = kind;
    }
    return t;
}

// ---------------------------------------------------------------------------------------------
// Encoder

struct EncodeCase {
    const char* name;
    Bytes input;
    Bytes expected;
};

TEST(Qpac, EncoderReproducesKnownStreams) {
    Bytes hundredA = hex({0x25, 0x49});
    hundredA.insert(hundredA.end(), 9, 0x61);
    append(hundredA, hex({0x95, 0x00, 0x9E, 0x04, 0x10, 0x09, 0x10, 0xD0, 0x0E, 0x02, 0x06}));
    hundredA.insert(hundredA.end(), 6, 0x61);
    Bytes sixteenZeros = hex({0x25, 0x00, 0x00});
    sixteenZeros.insert(sixteenZeros.end(), 16, 0x00);
    // "aaaaaaaa b aaaaaa b aaaaaaaaaa" (26 bytes), traced by hand: at 9 the best candidate is
    // (distance 8, length 6) and becomes pending; at 10 it is (9, 5), grown back by one byte to
    // (9, 6) starting at 9 as well. Both cost 9 + 1 + 2 = 12 bytes for 6, a tie, so the new match is
    // emitted: literal block of 9 carrying distance bits 01 (token 49), reference 92 00 (kind 1,
    // bits 10, length 6: distance 2 << 2 | 1 = 9), final literal block of 11. Keeping the pending
    // match instead would give token 09 (distance 8).
    const Bytes tieInput = bytesOf("aaaaaaaabaaaaaabaaaaaaaaaa");
    Bytes tie = hex({0x25, 0x49});
    append(tie, bytesOf("aaaaaaaab"));
    append(tie, hex({0x92, 0x00, 0x0B}));
    append(tie, bytesOf("baaaaaaaaaa"));

    const EncodeCase cases[] = {
        {"abc", bytesOf("abc"), hex({0x25, 0x03, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00})},
        {"abcdef", bytesOf("abcdef"), hex({0x25, 0x06, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66})},
        {"one byte", hex({0x7F}), hex({0x25, 0x01, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00})},
        {"16 zeros", Bytes(16, 0), sixteenZeros},
        {"100 x a", Bytes(100, 0x61), hundredA},
        {"equal costs", tieInput, tie},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeAll(c.input), c.expected);
    }
    ASSERT_EQ(hundredA.size(), 28u);
}

TEST(Qpac, CompressBound) {
    const struct {
        int32_t n, bound;
    } cases[] = {{-5, 16}, {0, 16}, {1, 19}, {100, 122}, {1000, 1065}, {65536, 68674}};
    for (const auto& c : cases) EXPECT_EQ(CQPAC::compressBound(c.n), c.bound) << "n = " << c.n;
    // The room for the largest accepted source still fits an int32; beyond it there is none.
    EXPECT_GT(CQPAC::compressBound(CQPAC::kMaxSourceSize), CQPAC::kMaxSourceSize);
    EXPECT_EQ(CQPAC::compressBound(CQPAC::kMaxSourceSize + 1), CQPAC::kInvalidArgs);
    EXPECT_EQ(CQPAC::compressBound(INT32_MAX), CQPAC::kInvalidArgs);
}

TEST(Qpac, EmptySourceIsAnEmptyStream) {
    uint8_t dst[16] = {};
    EXPECT_EQ(CQPAC::encode(nullptr, 0, dst, 16), 0);
    EXPECT_EQ(dst[0], 0) << "nothing is written for an empty source";
    EXPECT_EQ(CQPAC::decode(nullptr, 0, nullptr, 0), 0);
}

TEST(Qpac, EncoderFailuresAreNegative) {
    const Bytes src = presetLike(5000, 1);
    const int32_t n = int32_t(src.size());
    const int32_t bound = CQPAC::compressBound(n);
    Bytes dst(size_t(bound) + 64, 0xCC);

    EXPECT_EQ(CQPAC::encode(src.data(), -1, dst.data(), bound), CQPAC::kInvalidArgs);
    EXPECT_EQ(CQPAC::encode(nullptr, n, dst.data(), bound), CQPAC::kInvalidArgs);
    EXPECT_EQ(CQPAC::encode(src.data(), n, nullptr, bound), CQPAC::kInvalidArgs);
    EXPECT_EQ(CQPAC::encode(src.data(), n, dst.data(), bound - 1), CQPAC::kInvalidArgs);
    EXPECT_EQ(CQPAC::encode(src.data(), CQPAC::kMaxSourceSize + 1, dst.data(), INT32_MAX),
              CQPAC::kInvalidArgs);
    EXPECT_EQ(dst, Bytes(dst.size(), 0xCC)) << "a refused call writes nothing";

    // Source and destination in the same memory, or overlapping by one byte.
    Bytes shared(size_t(bound) + size_t(n));
    std::memcpy(shared.data(), src.data(), src.size());
    EXPECT_EQ(CQPAC::encode(shared.data(), n, shared.data(), bound), CQPAC::kInvalidArgs);
    EXPECT_EQ(CQPAC::encode(shared.data(), n, shared.data() + n - 1, bound), CQPAC::kInvalidArgs);
    EXPECT_GT(CQPAC::encode(shared.data(), n, shared.data() + n, bound), 0);

    // No memory for the hash table: a failure, not an empty result.
    t_failNothrowArrayNew = true;
    const int32_t r = CQPAC::encode(src.data(), n, dst.data(), bound);
    t_failNothrowArrayNew = false;
    EXPECT_EQ(r, CQPAC::kNoMemory);
    // Short sources need no table.
    t_failNothrowArrayNew = true;
    const int32_t shortResult = CQPAC::encode(src.data(), 15, dst.data(), bound);
    t_failNothrowArrayNew = false;
    EXPECT_EQ(shortResult, 17);
}

TEST(Qpac, EncoderIsDeterministicAndCompresses) {
    const Bytes preset = presetLike(1 << 20, 3);
    const Bytes a = encodeAll(preset);
    EXPECT_EQ(a, encodeAll(preset));
    EXPECT_LT(a.size(), preset.size() / 3) << "structured data should pack well";
    const Bytes n = noise(1 << 20, 4);
    const Bytes b = encodeAll(n);
    EXPECT_LE(b.size(), size_t(CQPAC::compressBound(int32_t(n.size()))));
    EXPECT_GT(b.size(), n.size()) << "noise cannot shrink";
}

// The stream of a long-range input holds every token form the format has, and still decodes.
TEST(Qpac, EncoderUsesEveryTokenForm) {
    const Bytes in = farRepeats();
    const Bytes s = encodeAll(in);
    const TokenCensus t = census(s);
    EXPECT_GT(t.kinds[0], 0);
    EXPECT_GT(t.kinds[1], 0);
    EXPECT_GT(t.kinds[2], 0);
    EXPECT_GT(t.kinds[3], 0);
    EXPECT_GT(t.longLengthBytes, 0);
    EXPECT_GT(t.multiByteNumbers, 0);
    EXPECT_GT(t.afterKind3, 0);
    EXPECT_GT(t.kind3LiteralCarries, 0);
    const Decoded d = decodeCopied(s, in.size());
    EXPECT_EQ(d.result, int32_t(in.size()));
    EXPECT_TRUE(d.out == in);
}

// ---------------------------------------------------------------------------------------------
// Round trips, decoding both from a copy and where the packed bytes lie.

struct RoundTripCase {
    std::string name;
    Bytes input;
};

std::vector<RoundTripCase> roundTripCases() {
    std::vector<RoundTripCase> cases;
    for (size_t n : {1, 5, 6, 7, 15, 16, 17, 21, 22, 31, 64, 100, 1000, 4097, 65536})
        cases.push_back({"noise " + std::to_string(n), noise(n, uint32_t(n))});
    for (size_t n : {16, 17, 40, 529, 530, 5000, 300000})
        cases.push_back({"zeros " + std::to_string(n), Bytes(n, 0)});
    for (size_t period : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 1000}) {
        const Bytes unit = noise(period, uint32_t(period) + 100);
        Bytes in;
        while (in.size() < 20000 + period) append(in, unit);
        cases.push_back({"period " + std::to_string(period), in});
    }
    cases.push_back({"preset-like 1 MB", presetLike(1 << 20, 9)});
    cases.push_back({"preset-like odd size", presetLike(777777, 10)});
    cases.push_back({"noise 3 MB", noise(3 << 20, 11)});
    cases.push_back({"far repeats", farRepeats()});
    Bytes mixed;
    for (int i = 0; mixed.size() < (5u << 20); ++i) {
        append(mixed, presetLike(50000 + size_t(i) * 1000, uint32_t(i)));
        append(mixed, noise(30000, uint32_t(i) + 1000));
        mixed.insert(mixed.end(), size_t(i) * 500, uint8_t(i));
    }
    cases.push_back({"mixed 5 MB", mixed});
    return cases;
}

TEST(Qpac, RoundTrips) {
    for (const auto& c : roundTripCases()) {
        SCOPED_TRACE(c.name);
        const Bytes s = encodeAll(c.input);
        ASSERT_GE(s.size(), 8u);
        ASSERT_LE(s.size(), size_t(CQPAC::compressBound(int32_t(c.input.size()))));
        EXPECT_EQ(s[0], 0x25);
        const Decoded copied = decodeCopied(s, c.input.size());
        EXPECT_EQ(copied.result, int32_t(c.input.size()));
        EXPECT_TRUE(copied.out == c.input);
        const Decoded inPlace = decodeInPlace(s, c.input.size());
        EXPECT_EQ(inPlace.result, int32_t(c.input.size()));
        EXPECT_TRUE(inPlace.out == c.input);
    }
}

// Every length from 1 to 300 and every cut of a compressible source: the short-stream padding and
// the last tokens before the decoder's loop limit are where exact and group copies meet.
TEST(Qpac, RoundTripsEverySmallSize) {
    const Bytes base = presetLike(300, 21);
    for (size_t n = 1; n <= 300; ++n) {
        const Bytes in(base.begin(), base.begin() + long(n));
        const Bytes s = encodeAll(in);
        const Decoded d = decodeCopied(s, n);
        ASSERT_EQ(d.result, int32_t(n)) << "n = " << n;
        ASSERT_TRUE(d.out == in) << "n = " << n;
    }
}

// ---------------------------------------------------------------------------------------------
// Decoder on hand-assembled streams

TEST(Qpac, DecodesHandAssembledStreams) {
    const struct {
        const char* name;
        const Bytes& stream;
        const Bytes& expected;
    } cases[] = {
        {"format 2 carries", kFormat2Carries, kFormat2CarriesOut},
        {"format 2 long lengths", kFormat2Long, kFormat2LongOut},
        {"format 1", kFormat1, kFormat1Out},
    };
    ASSERT_EQ(kFormat2CarriesOut, bytesOf("ABCDEFGHABCDEABCDEFABCDEXYHABCDEAtail!!"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded copied = decodeCopied(c.stream, c.expected.size());
        EXPECT_EQ(copied.result, int32_t(c.expected.size()));
        EXPECT_EQ(copied.out, c.expected);
        const Decoded inPlace = decodeInPlace(c.stream, c.expected.size());
        EXPECT_EQ(inPlace.result, int32_t(c.expected.size()));
        EXPECT_EQ(inPlace.out, c.expected);
    }
}

TEST(Qpac, DecodesTheStreamPaddingOfShortSources) {
    // A literal block of 3 followed by three padding bytes the decoder does not read.
    const Decoded d = decodeCopied(hex({0x25, 0x03, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00}), 3);
    EXPECT_EQ(d.result, 3);
    EXPECT_EQ(d.out, bytesOf("abc"));
}

// Error results, each where the stream first goes wrong.
TEST(Qpac, DecoderErrors) {
    const Bytes abcdef = hex({0x25, 0x06, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66});
    Bytes literal8 = hex({0x25, 0x08});
    append(literal8, bytesOf("ABCDEFGH"));
    const auto with = [](Bytes s, std::initializer_list<int> tail) {
        append(s, hex(tail));
        return s;
    };

    const struct {
        const char* name;
        Bytes stream;
        size_t expectedSize;
        int32_t result;
    } cases[] = {
        // Too short, or a literal block past the end of the input.
        {"format 2 below 8 bytes", hex({0x25, 0x01, 0x41, 0x00, 0x00, 0x00, 0x00}), 1, CQPAC::kInputOverrun},
        {"format 1 below 7 bytes", hex({0x14, 0x01, 0x41, 0x00, 0x00, 0x00}), 1, CQPAC::kInputOverrun},
        {"format 1 at 7 bytes", hex({0x14, 0x01, 0x41, 0x00, 0x00, 0x00, 0x00}), 1, 1},
        {"literal past the end", hex({0x25, 0x07, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66}), 7,
         CQPAC::kInputOverrun},
        // 16 + (2^31 - 1) bytes: the count must not wrap in 32-bit arithmetic.
        {"huge literal length number", hex({0x25, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x41, 0x41}), 2,
         CQPAC::kInputOverrun},
        {"format 1 long literal past the end", hex({0x14, 0x00, 0xFF, 0xFF, 0x41, 0x41, 0x41, 0x41}), 4,
         CQPAC::kInputOverrun},
        // Output beyond the expected size.
        {"literal beyond the output", abcdef, 5, CQPAC::kOutputOverrun},
        {"reference beyond the output", with(literal8, {0x91, 0x00, 0x06, 0, 0, 0, 0, 0, 0}), 12,
         CQPAC::kOutputOverrun},
        {"format 1 reference beyond the output", kFormat1, 20, CQPAC::kOutputOverrun},
        // Distances.
        {"reference before the start", with(literal8, {0xD1, 0x00, 0x06, 0, 0, 0, 0, 0, 0}), 19,
         CQPAC::kBadDistance},
        {"reference into its own output", with(literal8, {0x95, 0x00, 0x06, 0, 0, 0, 0, 0, 0}), 23,
         CQPAC::kBadDistance},
        {"format 1 reference before the start", hex({0x14, 0x03, 0x61, 0x62, 0x63, 0x11, 0x01, 0, 0, 0, 0}),
         7, CQPAC::kBadDistance},
        {"format 1 distance 0", hex({0x14, 0x03, 0x61, 0x62, 0x63, 0x31, 0x00, 0x00, 0x00, 0, 0, 0}), 7,
         CQPAC::kBadDistance},
        {"two literal blocks in a row", with(literal8, {0x02, 0x61, 0x62, 0, 0, 0, 0, 0}), 10,
         CQPAC::kBadDistance},
        // Input used up with the output size off by one either way.
        {"one byte short", abcdef, 7, CQPAC::kSizeMismatch},
        {"padding one byte short", hex({0x25, 0x03, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00}), 4,
         CQPAC::kSizeMismatch},
        {"long stream one byte short", kFormat2Long, kFormat2LongOut.size() + 1, CQPAC::kSizeMismatch},
        {"format 1 one byte short", kFormat1, kFormat1Out.size() + 1, CQPAC::kSizeMismatch},
        // Unknown formats.
        {"format 3", hex({0x35, 0x06, 1, 2, 3, 4, 5, 6}), 6, CQPAC::kUnknownFormat},
        {"format 0", hex({0x05, 0x06, 1, 2, 3, 4, 5, 6}), 6, CQPAC::kUnknownFormat},
        {"format 15", hex({0xF5, 0x06, 1, 2, 3, 4, 5, 6}), 6, CQPAC::kUnknownFormat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeCopied(c.stream, c.expectedSize).result, c.result);
        EXPECT_EQ(decodeInPlace(c.stream, c.expectedSize).result, c.result);
    }
}

TEST(Qpac, DecoderRefusesBadArguments) {
    const Bytes s = encodeAll(presetLike(1000, 2));
    Bytes out(1000);
    const int32_t m = int32_t(s.size());
    EXPECT_EQ(CQPAC::decode(s.data(), -1, out.data(), 1000), CQPAC::kInvalidArgs);
    EXPECT_EQ(CQPAC::decode(s.data(), m, out.data(), -1), CQPAC::kInvalidArgs);
    EXPECT_EQ(CQPAC::decode(nullptr, m, out.data(), 1000), CQPAC::kInvalidArgs);
    EXPECT_EQ(CQPAC::decode(s.data(), m, nullptr, 1000), CQPAC::kInvalidArgs);
    EXPECT_EQ(CQPAC::decode(s.data(), m, out.data(), 0), CQPAC::kInvalidArgs);
    EXPECT_EQ(CQPAC::decode(s.data(), 0, out.data(), 1000), CQPAC::kInvalidArgs);
    // Packed bytes inside the target, at its start or overlapping its end.
    Bytes shared(2000);
    std::memcpy(shared.data(), s.data(), s.size());
    EXPECT_EQ(CQPAC::decode(shared.data(), m, shared.data(), 1000), CQPAC::kInvalidArgs);
    std::memcpy(shared.data() + 999, s.data(), s.size());
    EXPECT_EQ(CQPAC::decode(shared.data() + 999, m, shared.data(), 1000), CQPAC::kInvalidArgs);
    std::memcpy(shared.data() + 1000, s.data(), s.size());
    EXPECT_EQ(CQPAC::decode(shared.data() + 1000, m, shared.data(), 1000), 1000);
    EXPECT_EQ(CQPAC::decode(s.data(), m, out.data(), 1000), 1000);
}

// Every prefix of a valid stream and every single-byte change of it fails cleanly or decodes to
// exactly the expected size, and never touches memory outside the two blocks.
TEST(Qpac, DamagedStreamsFailCleanly) {
    const Bytes in = farRepeats();
    const Bytes small(in.begin() + 199, in.begin() + 199 + 3000);
    const Bytes s = encodeAll(small);
    for (size_t cut = 0; cut < s.size(); ++cut) {
        const Bytes part(s.begin(), s.begin() + long(cut));
        const int32_t r = decodeCopied(part, small.size()).result;
        ASSERT_LT(r, 0) << "cut at " << cut;
        ASSERT_GE(r, CQPAC::kUnknownFormat) << "cut at " << cut;
    }
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; ++i) {
        Bytes damaged = s;
        damaged[rng() % damaged.size()] ^= uint8_t(1 + rng() % 255);
        const Decoded d = decodeCopied(damaged, small.size());
        ASSERT_TRUE(d.result == int32_t(small.size()) || (d.result < 0 && d.result >= CQPAC::kUnknownFormat))
            << d.result;
    }
}

// ---------------------------------------------------------------------------------------------
// Fuzzing seeds: a 3-byte little-endian output size followed by a stream. Set
// HALMIRA_WRITE_QPAC_SEEDS=1 to (re)write them into the source tree.

struct Seed {
    const char* file;
    Bytes input;  // what the stream decodes to
    Bytes stream; // empty: the encoder's stream of input
};

std::vector<Seed> seeds() {
    return {
        {"f2-abc.bin", bytesOf("abc"), {}},
        {"f2-hundred-a.bin", Bytes(100, 0x61), {}},
        {"f2-preset.bin", presetLike(2000, 31), {}},
        {"f2-periods.bin",
         [] {
             Bytes b = noise(40, 32);
             for (int i = 0; i < 20; ++i) append(b, Bytes(b.begin() + i, b.begin() + i + 37));
             append(b, Bytes(600, 0x20));
             return b;
         }(),
         {}},
        {"f2-carries.bin", kFormat2CarriesOut, kFormat2Carries},
        {"f2-long.bin", kFormat2LongOut, kFormat2Long},
        {"f1-mixed.bin", kFormat1Out, kFormat1},
    };
}

TEST(Qpac, FuzzSeedsDecodeToTheirInputs) {
    const std::filesystem::path dir = std::filesystem::path(HALMIRA_TEST_DATA) / "fuzz" / "qpac";
    const char* write = std::getenv("HALMIRA_WRITE_QPAC_SEEDS");
    if (write && std::string(write) == "1") std::filesystem::create_directories(dir);
    for (const auto& seed : seeds()) {
        SCOPED_TRACE(seed.file);
        const Bytes stream = seed.stream.empty() ? encodeAll(seed.input) : seed.stream;
        Bytes content;
        for (int i = 0; i < 3; ++i) content.push_back(uint8_t(seed.input.size() >> (8 * i)));
        append(content, stream);
        if (write && std::string(write) == "1") {
            std::ofstream(dir / seed.file, std::ios::binary)
                .write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
        }
        std::ifstream file(dir / seed.file, std::ios::binary);
        ASSERT_TRUE(file.good()) << "missing seed file";
        const Bytes stored{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        ASSERT_GE(stored.size(), 3u);
        const size_t size = size_t(stored[0]) | size_t(stored[1]) << 8 | size_t(stored[2]) << 16;
        const Decoded d = decodeCopied(Bytes(stored.begin() + 3, stored.end()), size);
        EXPECT_EQ(d.result, int32_t(seed.input.size()));
        EXPECT_TRUE(d.out == seed.input);
    }
}

} // namespace

} // namespace qpactest

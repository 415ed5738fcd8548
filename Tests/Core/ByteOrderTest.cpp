// The byte-order helper against values laid out by hand: every reader and writer of stored bytes
// goes through it, so a slip here would corrupt every format at once.
#include "Core/App/CAppData.h"
#include "Core/Base/ByteOrder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace kel::byteordertest {
namespace {

using Bytes = std::vector<uint8_t>;

// The eight bytes every case starts from and what each width reads from their start, worked out
// by hand: little-endian takes the first byte as the lowest, big-endian as the highest. The second
// row has the top bit set in every byte, so a sign extension anywhere would show.
struct Layout {
    uint8_t bytes[8];
    uint16_t le16, be16;
    uint32_t le32, be32;
    uint64_t le64, be64;
};
constexpr Layout kLayouts[] = {
    {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
     0x0201,
     0x0102,
     0x04030201u,
     0x01020304u,
     0x0807060504030201ull,
     0x0102030405060708ull},
    {{0xFE, 0xDC, 0xBA, 0x98, 0x87, 0xA5, 0xC3, 0xF1},
     0xDCFE,
     0xFEDC,
     0x98BADCFEu,
     0xFEDCBA98u,
     0xF1C3A58798BADCFEull,
     0xFEDCBA9887A5C3F1ull},
};

TEST(ByteOrder, LoadsHandLaidValuesInBothOrdersAtEveryAlignment) {
    for (const Layout& l : kLayouts) {
        // The same bytes at every offset of a buffer: no read may rely on alignment.
        for (size_t offset = 0; offset < 8; ++offset) {
            uint8_t buffer[24] = {};
            std::memcpy(buffer + offset, l.bytes, 8);
            const uint8_t* p = buffer + offset;
            EXPECT_EQ(loadLE16(p), l.le16) << offset;
            EXPECT_EQ(loadBE16(p), l.be16) << offset;
            EXPECT_EQ(loadLE32(p), l.le32) << offset;
            EXPECT_EQ(loadBE32(p), l.be32) << offset;
            EXPECT_EQ(loadLE64(p), l.le64) << offset;
            EXPECT_EQ(loadBE64(p), l.be64) << offset;
            EXPECT_EQ(load16(p, true), l.le16);
            EXPECT_EQ(load16(p, false), l.be16);
            EXPECT_EQ(load32(p, true), l.le32);
            EXPECT_EQ(load32(p, false), l.be32);
            EXPECT_EQ(load64(p, true), l.le64);
            EXPECT_EQ(load64(p, false), l.be64);
        }
    }
}

TEST(ByteOrder, StoresLayBytesOutInTheNamedOrderAndTouchNothingElse) {
    constexpr uint8_t kFill = 0x5A;
    for (const Layout& l : kLayouts) {
        for (size_t offset = 1; offset < 8; offset += 3) { // odd and even misalignments
            struct Store {
                const char* what;
                size_t width;
                bool little;
            };
            const Store stores[] = {{"LE16", 2, true},  {"BE16", 2, false}, {"LE32", 4, true},
                                    {"BE32", 4, false}, {"LE64", 8, true},  {"BE64", 8, false}};
            for (const Store& s : stores) {
                Bytes buffer(24, kFill);
                uint8_t* p = buffer.data() + offset;
                switch (s.width) {
                case 2:
                    if (s.little)
                        storeLE16(p, l.le16);
                    else
                        storeBE16(p, l.be16);
                    break;
                case 4:
                    if (s.little)
                        storeLE32(p, l.le32);
                    else
                        storeBE32(p, l.be32);
                    break;
                default:
                    if (s.little)
                        storeLE64(p, l.le64);
                    else
                        storeBE64(p, l.be64);
                    break;
                }
                // Each value was read from the start of the hand-laid bytes, so storing it in the
                // same order gives those bytes back.
                Bytes expected(24, kFill);
                std::memcpy(expected.data() + offset, l.bytes, s.width);
                EXPECT_EQ(buffer, expected) << s.what << " at offset " << offset;
            }
        }
    }
}

TEST(ByteOrder, FlaggedStoresMatchTheNamedOnes) {
    uint8_t a[8], b[8];
    store16(a, 0xBEEF, false);
    storeBE16(b, 0xBEEF);
    EXPECT_EQ(std::memcmp(a, b, 2), 0);
    store32(a, 0xDEADBEEFu, true);
    storeLE32(b, 0xDEADBEEFu);
    EXPECT_EQ(std::memcmp(a, b, 4), 0);
    store64(a, 0x0123456789ABCDEFull, false);
    storeBE64(b, 0x0123456789ABCDEFull);
    EXPECT_EQ(std::memcmp(a, b, 8), 0);
}

// IEEE 754 binary64: sign, 11 exponent bits biased by 1023, 52 fraction bits.
//   1.0  = exponent 1023 (0x3FF), fraction 0           -> 3F F0 00 00 00 00 00 00
//  -2.5  = -1.25 * 2^1: exponent 1024 (0x400), fraction .25 (0x4 in the top nibble) -> C0 04 00 ..
//   0.75 = 1.5 * 2^-1: exponent 1022 (0x3FE), fraction .5 (0x8 in the top nibble)   -> 3F E8 00 ..
//  -0.0  = the sign alone                                -> 80 00 00 00 00 00 00 00
TEST(ByteOrder, DoublesTravelAsTheirBitPattern) {
    struct Case {
        double value;
        uint8_t big[8];
    };
    const Case cases[] = {
        {1.0, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {-2.5, {0xC0, 0x04, 0, 0, 0, 0, 0, 0}},
        {0.75, {0x3F, 0xE8, 0, 0, 0, 0, 0, 0}},
        {-0.0, {0x80, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t little[8];
        for (int i = 0; i < 8; ++i) little[i] = c.big[7 - i];
        for (size_t offset : {0u, 3u}) {
            uint8_t buffer[16] = {};
            std::memcpy(buffer + offset, c.big, 8);
            const double fromBig = loadBEDouble(buffer + offset);
            EXPECT_EQ(fromBig, c.value);
            EXPECT_EQ(std::signbit(fromBig), std::signbit(c.value));
            EXPECT_EQ(loadDouble(buffer + offset, false), c.value);
            std::memcpy(buffer + offset, little, 8);
            EXPECT_EQ(loadLEDouble(buffer + offset), c.value);
            EXPECT_EQ(loadDouble(buffer + offset, true), c.value);

            uint8_t out[16] = {};
            storeBEDouble(out + offset, c.value);
            EXPECT_EQ(std::memcmp(out + offset, c.big, 8), 0) << c.value;
            storeLEDouble(out + offset, c.value);
            EXPECT_EQ(std::memcmp(out + offset, little, 8), 0) << c.value;
            storeDouble(out + offset, c.value, false);
            EXPECT_EQ(std::memcmp(out + offset, c.big, 8), 0) << c.value;
        }
    }
}

TEST(ByteOrder, NaNPayloadSurvivesARoundTrip) {
    // A quiet NaN with a payload: a conversion through floating point could lose the low bits.
    const uint8_t big[8] = {0x7F, 0xF8, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78};
    const double nan = loadBEDouble(big);
    EXPECT_TRUE(std::isnan(nan));
    uint8_t out[8];
    storeBEDouble(out, nan);
    EXPECT_EQ(std::memcmp(out, big, 8), 0);
}

// fourCC puts the first character in the lowest byte, so it is what loadLE32 reads from the four
// characters as they stand in a file.
static_assert(fourCC("RIFF") == 0x46464952u);
static_assert(fourCC("aprs") == 0x73727061u);

TEST(ByteOrder, FourCCEqualsLoadLE32OfTheSameBytes) {
    const char* tags[] = {"RIFF", "WAVE", "fmt ", "data", "FORM", "AIFC", "dstr", "adat", "alst", "aprs"};
    for (const char* t : tags) {
        char text[5];
        std::memcpy(text, t, 5);
        EXPECT_EQ(fourCC(text), loadLE32(t)) << t;
        uint8_t stored[4];
        storeLE32(stored, fourCC(text));
        EXPECT_EQ(std::memcmp(stored, t, 4), 0) << t;
    }
    // Characters above 127 are taken as bytes, not sign-extended into the higher ones.
    constexpr char high[5] = {'\xFF', '\x80', 'a', '\xC3', 0};
    EXPECT_EQ(fourCC(high), 0xC36180FFu);
    EXPECT_EQ(fourCC(high), loadLE32(high));
}

TEST(ByteOrder, ApplicationDataTagsKeepTheirStoredValues) {
    // The letters of each tag in file order, first byte lowest.
    EXPECT_EQ(CAppData::kTagString, 0x72747364u); // 'd' 's' 't' 'r'
    EXPECT_EQ(CAppData::kTagData, 0x74616461u);   // 'a' 'd' 'a' 't'
    EXPECT_EQ(CAppData::kTagList, 0x74736C61u);   // 'a' 'l' 's' 't'
    EXPECT_EQ(CAppData::kTagPreset, 0x73727061u); // 'a' 'p' 'r' 's'
}

} // namespace
} // namespace kel::byteordertest

// Colour ramps: the worked examples, whole ramps against an independent numpy computation of the
// same formulas (Tests/Data/Raster/ramp_reference.py, output checked in beside it), the hue
// conversion and the 776-byte stored form.
#include "Core/Base/CError.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Other/CColor.h"
#include "Support/KelTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace colorramptest {

using namespace kel;

namespace {

// Entries lie four bytes apart in the ramp block, so entry 128 starts at byte 512. The bytes are
// widened to int so that a failed comparison prints numbers rather than characters.
std::array<int, 4> entry(const CColor& c, int i) {
    return {c.ramp[4 * i], c.ramp[4 * i + 1], c.ramp[4 * i + 2], c.ramp[4 * i + 3]};
}

// The fourth byte is fixed at 255, so every comparison against this also checks the fourth byte of
// the ramp entry, not just the three colour channels.
std::array<int, 4> rgb(int r, int g, int b) {
    return {r, g, b, 255};
}

// With a zero offset, entry 255 must give back the base colour exactly. The low end need not be
// black: the grey stays at 3 through entry 8 and first steps up at 9, while orange keeps 72 of red
// at entry 0 after its green has dropped to 0.
TEST(ColorRamp, LabRampWorkedExamples) {
    CColor grey;
    grey.buildLabRamp(69, 69, 69, 0.5, 1, 0);
    EXPECT_EQ(entry(grey, 255), rgb(69, 69, 69));
    EXPECT_EQ(entry(grey, 128), rgb(37, 37, 37));
    for (int i = 0; i <= 8; ++i) EXPECT_EQ(entry(grey, i), rgb(3, 3, 3)) << i;
    EXPECT_EQ(entry(grey, 9), rgb(4, 4, 4));

    CColor orange;
    orange.buildLabRamp(255, 128, 0, 0.5, 1, 0);
    EXPECT_EQ(entry(orange, 255), rgb(255, 128, 0));
    EXPECT_EQ(entry(orange, 128), rgb(149, 41, 0));
    EXPECT_EQ(entry(orange, 0), rgb(72, 0, 0));

    // A lightness offset past full scale saturates instead of wrapping.
    CColor bright;
    bright.buildLabRamp(69, 69, 69, 0.5, 1, 80);
    EXPECT_EQ(entry(bright, 255), rgb(255, 255, 255));
    // The same entry is 37 without the offset, so the offset of 80 lifts the middle of the ramp
    // too, here without reaching saturation.
    EXPECT_EQ(entry(bright, 128), rgb(131, 131, 131));
}

// Comparing with entry 255 shows the ramp is flat, and the check after the loop pins which colour
// it is flat at. The fifth argument of the build is stored as the opacity.
TEST(ColorRamp, GammaOneMakesEveryEntryTheBaseColour) {
    CColor c;
    c.buildLabRamp(12, 200, 90, 1.0, 0.7, 0);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(entry(c, i), entry(c, 255)) << i;
    EXPECT_EQ(entry(c, 255), rgb(12, 200, 90));
    EXPECT_DOUBLE_EQ(c.opacity, 0.7);
}

// Linear and Lab builds share one version counter: a new colour starts at 0 and each build adds
// one.
TEST(ColorRamp, LinearRampAndVersion) {
    CColor c;
    EXPECT_EQ(c.version, 0);
    c.buildLinearRamp(255, 128, 0);
    EXPECT_EQ(c.version, 1);
    EXPECT_EQ(entry(c, 0), rgb(0, 0, 0));
    EXPECT_EQ(entry(c, 128), rgb(128, 64, 0)); // 128/255*128 = 64.25
    EXPECT_EQ(entry(c, 255), rgb(255, 128, 0));
    const uint8_t* block = c.ramp;
    c.buildLabRamp(1, 2, 3, 0.5, 0.25, 0);
    EXPECT_EQ(c.version, 2);
    EXPECT_EQ(c.ramp, block) << "later builds reuse the ramp block";
}

// Every entry of a table of colours x gammas x offsets equals the numpy reference.
TEST(ColorRamp, WholeRampsEqualTheIndependentReference) {
    std::ifstream in(std::string(HALMIRA_TEST_DATA) + "/Raster/ramps.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        int r, g, b;
        double gamma, offset;
        std::string colon;
        // A line holds r, g, b, gamma and offset, then a separate separator word, then 256 triples
        // such as 69,69,69. The separator is read only to step past it.
        s >> r >> g >> b >> gamma >> offset >> colon;
        CColor c;
        c.buildLabRamp(r, g, b, gamma, 1, offset);
        for (int i = 0; i < 256; ++i) {
            std::string e;
            s >> e;
            int er, eg, eb;
            // On a line with too few triples the string stays empty and the scan does not return
            // 3, so the test stops here before it can compare unset numbers.
            ASSERT_EQ(std::sscanf(e.c_str(), "%d,%d,%d", &er, &eg, &eb), 3);
            ASSERT_EQ(entry(c, i), rgb(er, eg, eb)) << line.substr(0, 30) << " entry " << i;
        }
        ++cases;
    }
    // An empty reference file would otherwise pass without checking a single ramp.
    EXPECT_GT(cases, 0);
}

// floor(x + 0.5) as defined, also where the addition itself rounds: the largest double below 0.5
// plus 0.5 is 1.0 in doubles, so it gives 1 (the reference scripts compute it the same way).
TEST(ColorRamp, RoundingIsHalfAwayFromZeroAndSaturates) {
    struct Case {
        double x;
        int32_t expected;
    };
    // Negative values mirror positive ones: floor(-2.5 + 0.5) would be -2, but -3 is expected.
    // Values beyond the int32 range stop at its ends, and NaN gives 0.
    const Case cases[] = {{0.5, 1},
                          {-0.5, -1},
                          {2.5, 3},
                          {-2.5, -3},
                          {0.49999999999999994, 1},
                          {1e300, 2147483647},
                          {-1e300, -2147483647 - 1},
                          {std::nan(""), 0}};
    for (const Case& c : cases) EXPECT_EQ(roundHalfAway(c.x), c.expected) << c.x;
}

TEST(ColorRamp, HueToRgb) {
    struct Case {
        double hue, r, g, b;
    };
    // Hues outside 0 to 1 clamp to red; wrapping would turn both -0.5 and 1.5 into 0.5, which is
    // cyan. For 0.75, six sectors give 4.5, halfway from blue to magenta, hence red 0.5.
    const Case cases[] = {{-0.5, 1, 0, 0}, {0, 1, 0, 0},       {0.5, 0, 1, 1},   {1.0, 1, 0, 0},
                          {1.5, 1, 0, 0},  {1.0 / 6, 1, 1, 0}, {0.75, 0.5, 0, 1}};
    for (const Case& c : cases) {
        double r, g, b;
        hueToRGB(c.hue, r, g, b);
        EXPECT_DOUBLE_EQ(r, c.r) << c.hue;
        EXPECT_DOUBLE_EQ(g, c.g) << c.hue;
        EXPECT_DOUBLE_EQ(b, c.b) << c.hue;
    }
}

// A failed write is reported with EXPECT because the ASSERT macros cannot be used in a function
// that returns a value.
std::vector<uint8_t> written(const CColor& c) {
    CWriteSeqBuffer out;
    EXPECT_EQ(c.write(out), nullptr);
    std::vector<uint8_t> bytes(out.getSize());
    out.copyTo(bytes.data());
    return bytes;
}

// The size is 8 bytes of opacity plus three planes of 256 bytes, so red starts at 8, green at 264
// and blue at 520. The fourth byte of an entry is not stored, so reading has to supply it again
// for the ramps to match.
TEST(ColorRamp, StoredFormRoundTripsWithPlanesInOrder) {
    CColor c;
    c.buildLabRamp(255, 128, 0, 0.3, 0.625, 0);
    const std::vector<uint8_t> bytes = written(c);
    ASSERT_EQ(bytes.size(), 776u);
    double opacity;
    std::memcpy(&opacity, bytes.data(), 8);
    EXPECT_EQ(opacity, 0.625);
    EXPECT_EQ(bytes[8 + 255], 255);   // red of entry 255
    EXPECT_EQ(bytes[264 + 255], 128); // green
    EXPECT_EQ(bytes[520 + 255], 0);   // blue

    CColor back;
    // Seven differs from both the 0 of a new colour and the 1 of the written one, so a reset or a
    // copied version would show.
    back.version = 7;
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(back.read(reader), nullptr);
    EXPECT_EQ(back.opacity, 0.625);
    EXPECT_EQ(back.version, 7) << "reading keeps the colour's own version";
    EXPECT_EQ(std::memcmp(back.ramp, c.ramp, CColor::kRampBytes), 0);
}

TEST(ColorRamp, ColourWithoutRampWritesWhiteAndReadsBackWhite) {
    CColor none;
    none.opacity = 0.5;
    const std::vector<uint8_t> bytes = written(none);
    ASSERT_EQ(bytes.size(), 776u);
    // The first 8 bytes are the opacity; the three planes after them must be all 255.
    for (size_t i = 8; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 255) << i;
    CColor back;
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(back.read(reader), nullptr);
    EXPECT_EQ(back.entryOrWhite(0), none.entryOrWhite(0)); // draws as the unbuilt colour did
    EXPECT_EQ(back.entryOrWhite(255), 0xFFFFFFFFu);
}

TEST(ColorRamp, ShortReadsReportTheirPlaceAndKeepTheRamp) {
    CColor c;
    c.buildLinearRamp(10, 20, 30);
    const std::vector<uint8_t> bytes = written(c);
    std::vector<uint8_t> other = bytes;
    // The written colour has the default opacity of 1.0, the same as the target's, so a different
    // value is stored to show whether the opacity was taken over.
    double newOpacity = 0.125;
    std::memcpy(other.data(), &newOpacity, 8);

    struct Case {
        int32_t size;
        const char* line;
        double opacityAfter;
    };
    // Four bytes end inside the opacity, which therefore keeps its 1.0. A hundred bytes cover the
    // opacity but only 92 of the 256 red bytes, so the new opacity is already set when the read
    // fails.
    const Case cases[] = {{4, "Other/CColor( 147 )", 1.0}, {100, "Other/CColor( 150 )", 0.125}};
    for (const Case& k : cases) {
        CColor target;
        target.buildLinearRamp(10, 20, 30);
        CMemoryReader reader(other.data(), k.size);
        CError* e = target.read(reader);
        ASSERT_NE(e, nullptr);
        const std::string all = test::text(CError::getText(e));
        EXPECT_NE(all.find(k.line), std::string::npos) << all;
        // The caller owns the returned error, and its text has to be taken before it is destroyed.
        CError::destroy(e);
        EXPECT_EQ(target.opacity, k.opacityAfter);
        EXPECT_EQ(std::memcmp(target.ramp, c.ramp, CColor::kRampBytes), 0);
    }
}

} // namespace

} // namespace colorramptest

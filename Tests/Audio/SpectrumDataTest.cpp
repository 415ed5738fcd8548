// The stored spectrum record: the 12-bit level codes worked out from the level range by hand, the
// packing of two codes into three bytes, whole records laid out byte by byte, older records, the
// flat default record of unknown versions, and stored counts and ranges that cannot be true.
#include "AudioTestSupport.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/CSpectrumData.h"
#include "Core/Base/CByteBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace spectrumdatatest {

namespace {

using namespace kel;
using namespace audiotest;

// The dB level that code c stands for on -300..20 dB (320 dB over 4,095 steps).
double levelOfCode(int c) {
    // Code 0 gives -300 dB and code 4095 gives 20 dB, with about 0.078 dB between neighbours. The
    // result can be a hair off in floating point, so a code comes back from encode only because
    // encode rounds to the nearest step.
    return c * 320.0 / 4095.0 - 300.0;
}

// The metadata is fixed whatever the number of values, and its numbers differ from one another, so
// two swapped fields would show up in the record bytes. blockSize stays 4 even for an empty or
// single-value spectrum: the stored count comes from values, not from it.
CAudioVizDataSpectrum block(const std::vector<double>& values) {
    CAudioVizDataSpectrum b;
    for (double v : values) b.values.add(v);
    b.sampleRate = 48000.0;
    b.blockSize = 4;
    b.spectrumType = 2;
    b.averagingTime = 0.25;
    b.window = 3;
    return b;
}

// The check on the returned lines is not fatal: if write reports something, the test is marked
// failed but still gets the bytes produced so far.
std::vector<uint8_t> written(CSpectrumData& data) {
    CWriteSeqBuffer out;
    EXPECT_EQ(takeLines(data.write(out)), std::vector<std::string>{});
    return contents(out);
}

// Returns the messages that read produced; an empty list means the record was accepted.
std::vector<std::string> readFrom(CSpectrumData& data, const std::vector<uint8_t>& bytes) {
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    return takeLines(data.read(reader));
}

// Linear values are turned into dB first, 20 × log10(value), while dB values are used as they are;
// both are then held to the range. For 0.5 the rounding matters: 3761.98 must become 3762, where
// cutting off the fraction would give 3761.
TEST(SpectrumData, CodesOfLinearAndDecibelValues) {
    struct Case {
        double value;
        bool linear;
        int code;
    };
    // 0 dB: 300 × 4095 / 320 = 3839.06; -6.0206 dB: 293.979 × 12.796875 = 3761.98;
    // 20 dB: 320 × 12.796875 = 4095.
    const Case cases[] = {
        {1.0, true, 3839},        {0.5, true, 3762},
        {10.0, true, 4095},       {1e6, true, 4095},
        {0.0, true, 0},           {-2.0, true, 0},
        {-400.0, false, 0},       {20.0, false, 4095},
        {0.0, false, 3839},       {std::nan(""), true, 0},
        {std::nan(""), false, 0}, {std::numeric_limits<double>::infinity(), true, 4095},
    };
    // Zero and negative linear values have no logarithm and NaN has no order, so these must end at
    // code 0 explicitly, before any conversion to an integer. Positive infinity ends at the top
    // code like any other value above 20 dB.
    for (const Case& k : cases)
        EXPECT_EQ(CSpectrumData::encodeValue(k.value, k.linear, -300.0, 20.0), k.code)
            << k.value << (k.linear ? " linear" : " dB");
}

TEST(SpectrumData, DecodedValuesAreTheLevelsOfTheirCodes) {
    CSpectrumData data;
    const CAudioVizDataSpectrum in = block({1.0, 10.0, 0.0});
    data.encode(in, CString("Main"), CString("L+R"), true);
    CAudioVizDataSpectrum out;
    // These four fields are not stored in the record. They are preset to values other than the
    // expected ones, so the checks below hold only if decode resets them instead of leaving what
    // the caller had.
    out.channel = 5;
    out.group = 2;
    out.sourceSlot = 7;
    out.displayTime = 3.0;
    CString group, channels;
    data.decode(out, group, channels);
    ASSERT_EQ(out.values.count(), 3);
    // Decoding yields linear magnitudes even if dB went in. 1.0 is stored as code 3839, which
    // stands for 3839 × 320 / 4095 - 300 = -0.00488 dB, so it reads back slightly below 1.
    EXPECT_NEAR(out.values[0], 0.99944, 1e-5); // -0.00488 dB
    EXPECT_NEAR(20.0 * std::log10(out.values[0]), levelOfCode(3839), 1e-9);
    EXPECT_NEAR(out.values[1], 10.0, 1e-12);
    // Silence does not read back as exactly 0: code 0 stands for -300 dB, which is a magnitude of
    // 10^-15.
    EXPECT_NEAR(out.values[2], 1e-15, 1e-27);
    EXPECT_EQ(str(group), "Main");
    EXPECT_EQ(str(channels), "L+R");
    EXPECT_EQ(out.channel, 0);
    EXPECT_EQ(out.group, 0);
    EXPECT_EQ(out.sourceSlot, -1);
    EXPECT_EQ(out.displayTime, 0.0);
    EXPECT_EQ(out.sampleRate, 48000.0);
    EXPECT_EQ(out.blockSize, 4);
    EXPECT_EQ(out.spectrumType, 2);
    EXPECT_EQ(out.averagingTime, 0.25);
    EXPECT_EQ(out.window, 3);
}

// Codes from dB values that stand exactly for them.
std::vector<uint8_t> packedCodes(const std::vector<int>& codes) {
    std::vector<double> levels;
    for (int c : codes) levels.push_back(levelOfCode(c));
    CSpectrumData data;
    // The false flag marks the values as dB, so no logarithm disturbs the chosen codes.
    data.encode(block(levels), CString(), CString(), false);
    return std::vector<uint8_t>(data.codes.data(), data.codes.data() + data.codes.size());
}

TEST(SpectrumData, TwoCodesPackIntoThreeBytesAndAnOddOneIntoTwo) {
    // The first byte holds the low 8 bits of the first code, 0x23. The middle byte holds its top 4
    // bits, 0x1, in the low half and the low 4 bits of the second code, 0xC, in the high half. The
    // third byte is the rest of the second code, 0xAB.
    EXPECT_EQ(packedCodes({0x123, 0xABC}), (std::vector<uint8_t>{0x23, 0xC1, 0xAB}));
    // An unpaired last code takes two bytes, with the upper half of the second left at zero: 0xFFF
    // becomes 0xFF, 0x0F.
    EXPECT_EQ(packedCodes({0x123, 0xABC, 0xFFF}), (std::vector<uint8_t>{0x23, 0xC1, 0xAB, 0xFF, 0x0F}));
    EXPECT_EQ(packedCodes({0x801}), (std::vector<uint8_t>{0x01, 0x08}));
    EXPECT_EQ(packedCodes({}), std::vector<uint8_t>{});
}

TEST(SpectrumData, RecordIsWrittenFieldByField) {
    CSpectrumData data;
    data.encode(block({levelOfCode(0x123), levelOfCode(0xABC), levelOfCode(0x456)}), CString("Main"),
                CString("L+R"), false);
    // The "`" before the group name tells the reader that the window and the level range follow
    // the codes. It belongs to the stored form only, so groupName reads back without it.
    const std::vector<uint8_t> expected = Bytes()
                                              .i32(1)
                                              .f64(48000.0)
                                              .i32(4)
                                              .i32(2)
                                              .f64(0.25)
                                              .str("`Main")
                                              .str("L+R")
                                              .i32(3)
                                              .raw({0x23, 0xC1, 0xAB, 0x56, 0x04})
                                              .i32(3)
                                              .f64(-300.0)
                                              .f64(20.0)
                                              .get();
    const std::vector<uint8_t> bytes = written(data);
    EXPECT_EQ(bytes, expected);
    CSpectrumData back;
    ASSERT_EQ(readFrom(back, bytes), std::vector<std::string>{});
    EXPECT_EQ(str(back.groupName), "Main");
    EXPECT_EQ(back.count, 3);
    EXPECT_EQ(back.code(0), 0x123);
    EXPECT_EQ(back.code(1), 0xABC);
    EXPECT_EQ(back.code(2), 0x456);
    EXPECT_EQ(back.analysisExtra, 3);
    // Writing what was read must give the same bytes, so the mark is neither lost nor doubled on
    // the way.
    EXPECT_EQ(written(back), expected);
}

TEST(SpectrumData, OlderRecordSpansMinus180To20Decibels) {
    // No leading "`": the record ends after the codes. Codes 0 and 4095.
    const std::vector<uint8_t> older = Bytes()
                                           .i32(1)
                                           .f64(44100.0)
                                           .i32(2)
                                           .i32(0)
                                           .f64(1.0)
                                           .str("Main")
                                           .str("L")
                                           .i32(2)
                                           .raw({0x00, 0xF0, 0xFF})
                                           .get();
    CSpectrumData data;
    // The packed bytes 00 F0 FF split into 0x000 and 0xFFF, the two ends of the range. With no
    // range in the record, read has to supply -180 and 20 itself; using -300 would shift the
    // lowest level by 120 dB.
    ASSERT_EQ(readFrom(data, older), std::vector<std::string>{});
    EXPECT_EQ(data.minLevel, -180.0);
    EXPECT_EQ(data.maxLevel, 20.0);
    EXPECT_EQ(data.analysisExtra, 0);
    CAudioVizDataSpectrum out;
    CString group, channels;
    data.decode(out, group, channels);
    ASSERT_EQ(out.values.count(), 2);
    EXPECT_NEAR(out.values[0], 1e-9, 1e-21); // -180 dB
    EXPECT_NEAR(out.values[1], 10.0, 1e-12);
    EXPECT_EQ(str(group), "Main");
}

TEST(SpectrumData, UnknownVersionReadsAsTheFlatDefaultAndIsLogged) {
    for (int32_t version : {0, 2}) {
        kel::test::CLogCapture log;
        CSpectrumData data;
        // The record is filled first, so the defaults checked below must come from read replacing
        // its contents.
        data.encode(block({1.0}), CString("X"), CString("Y"), true);
        const std::vector<uint8_t> bytes = Bytes().i32(version).f64(1.0).get();
        // An unknown version is no read error: the returned list stays empty and the message goes
        // to the log. The 1.0 after the version is not taken as the sample rate, which becomes
        // 44100.
        ASSERT_EQ(readFrom(data, bytes), std::vector<std::string>{}) << version;
        // 2048 / 2 + 1 bins, matching the fftSize below.
        EXPECT_EQ(data.count, 1025);
        EXPECT_EQ(data.sampleRate, 44100.0);
        EXPECT_EQ(data.fftSize, 2048);
        EXPECT_EQ(data.analysisValue, 0.5);
        EXPECT_EQ(str(data.groupName), "Stereo");
        EXPECT_EQ(str(data.channelNames), "L+R");
        for (int32_t i = 0; i < data.count; ++i) ASSERT_EQ(data.code(i), 0);
        const std::vector<std::string> lines = log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find("unknown version " + std::to_string(version)), std::string::npos) << lines[0];
    }
}

TEST(SpectrumData, DefaultRecordTakes1608Bytes) {
    // 4 + 8 + 4 + 4 + 8, "`Stereo" 4 + 7, "L+R" 4 + 3, 4, 1,025 codes in 1,537 + 1 bytes, 4 + 8 + 8.
    CSpectrumData data;
    // A newly constructed object already holds the default record, so it can be written without
    // encode.
    const std::vector<uint8_t> bytes = written(data);
    EXPECT_EQ(bytes.size(), 1608u);
    CSpectrumData back;
    back.encode(block({1.0}), CString("X"), CString("Y"), true);
    ASSERT_EQ(readFrom(back, bytes), std::vector<std::string>{});
    EXPECT_EQ(back.count, 1025);
    EXPECT_EQ(written(back), bytes);
}

TEST(SpectrumData, GroupNameStartingWithTheMarkSurvives) {
    CSpectrumData data;
    data.encode(block({1.0}), CString("`odd"), CString("C"), true);
    const std::vector<uint8_t> bytes = written(data);
    // The fields before the name take 4 + 8 + 4 + 4 + 8 = 28 bytes and its length another 4, so
    // its characters start at byte 32.
    const std::string field(bytes.begin() + 32, bytes.begin() + 37);
    // Writing adds a mark even if the name already begins with one, and reading removes just one;
    // otherwise "`odd" would come back as "odd".
    EXPECT_EQ(field, "``odd");
    CSpectrumData back;
    ASSERT_EQ(readFrom(back, bytes), std::vector<std::string>{});
    EXPECT_EQ(str(back.groupName), "`odd");
}

TEST(SpectrumData, RecordsThatCannotBeTrueAreRefusedAndChangeNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    // The count and the number of code bytes are set separately, so a record can claim more codes
    // than it carries.
    auto record = [](double rate, int32_t n, size_t codeBytes, double lo, double hi) {
        return Bytes()
            .i32(1)
            .f64(rate)
            .i32(2048)
            .i32(0)
            .f64(0.5)
            .str("`G")
            .str("C")
            .i32(n)
            .raw(std::vector<uint8_t>(codeBytes, 0))
            .i32(0)
            .f64(lo)
            .f64(hi)
            .get();
    };
    std::vector<uint8_t> shortened = record(44100.0, 2, 3, -300.0, 20.0);
    // Removes half of the final 8-byte maximum level, so the failure comes only after all other
    // fields have been read.
    shortened.resize(shortened.size() - 4);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // Order 16 means 65,536 points and so at most 32,769 bins. The record with 32,770 carries all
    // 49,155 code bytes it needs, which leaves the count limit as the reason for refusal. The one
    // with 1,000 would need 1,500 bytes. An empty message matches any text, so the cut record only
    // has to report something.
    const Case cases[] = {
        {"negative count", record(44100.0, -1, 0, -300.0, 20.0), "Invalid value count -1"},
        {"count beyond order 16", record(44100.0, 32770, 49155, -300.0, 20.0), "Invalid value count 32770"},
        {"count beyond the bytes", record(44100.0, 1000, 10, -300.0, 20.0), "code bytes"},
        {"inverted range", record(44100.0, 1, 2, 20.0, -300.0), "Invalid level range"},
        {"empty range", record(44100.0, 1, 2, 20.0, 20.0), "Invalid level range"},
        {"infinite level", record(44100.0, 1, 2, -inf, 20.0), "Invalid level range"},
        {"level not a number", record(44100.0, 1, 2, -300.0, nan), "Invalid level range"},
        // Finite, but its levels decode to infinite magnitudes.
        {"levels beyond any magnitude", record(44100.0, 1, 2, -300.0, 1e300), "Invalid level range"},
        {"levels below any magnitude", record(44100.0, 1, 2, -1e300, 20.0), "Invalid level range"},
        {"rate not a number", record(nan, 1, 2, -300.0, 20.0), "Invalid sample rate"},
        {"infinite rate", record(inf, 1, 2, -300.0, 20.0), "Invalid sample rate"},
        {"cut short", shortened, ""},
    };
    for (const Case& k : cases) {
        CSpectrumData data;
        data.encode(block({1.0, 0.5}), CString("Keep"), CString("K"), true);
        const std::vector<uint8_t> before = written(data);
        const std::vector<std::string> lines = readFrom(data, k.bytes);
        ASSERT_FALSE(lines.empty()) << k.what;
        EXPECT_NE(lines[0].find(k.message), std::string::npos) << k.what << ": " << lines[0];
        // A refused record must leave the previous contents whole, so read may not store fields
        // until everything has been checked. Comparing the written bytes covers every stored field
        // at once.
        EXPECT_EQ(written(data), before) << k.what;
    }
}

} // namespace

} // namespace spectrumdatatest

// Spectrum files: the ".csf" block worked out byte by byte for a six-value record (check value by
// hand, payload confirmed with zlib), CSV round trips up to the largest record, and a fixture for
// each way an outside file can be wrong.
#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/CSpectrumData.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Support/FileBytes.h"
#include "Support/HostileFiles.h"
#include "Support/KelTestSupport.h"
#include "UI/Spectrum/CSpectrumCurve.h"
#include "UI/Spectrum/CSpectrumFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace spectrumfilestest {

using namespace kel;

namespace {

using SpecBytes = std::vector<uint8_t>;

// The serialised sixteen-value record, field by field: version 1, 48,000 Hz, block 10, "Max",
// 0.5 s, group "`G", channel "L", sixteen codes (six set, ten at the floor), window 2, range
// -300 .. 20 dB.
const SpecBytes kSixValuePayload = {
    0x01, 0x00, 0x00, 0x00,                         // version
    0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0xE7, 0x40, // 48000.0
    0x0A, 0x00, 0x00, 0x00,                         // block size 10
    0x01, 0x00, 0x00, 0x00,                         // analysis type 1
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F, // 0.5 s
    0x02, 0x00, 0x00, 0x00, 0x60, 0x47,             // "`G"
    0x01, 0x00, 0x00, 0x00, 0x4C,                   // "L"
    0x10, 0x00, 0x00, 0x00,                         // sixteen values
    // codes 0, 4095 | 2048, 3071 | 1024, 3839, the first of each pair in the low 12 bits
    0x00, 0xF0, 0xFF, 0x00, 0xF8, 0xBF, 0x00, 0xF4, 0xEF,
    // then ten codes 0: five pairs of three bytes
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
    0x00, 0x00,                                     // window 2
    0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x72, 0xC0, // -300.0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x40, // 20.0
};
// Tag "aspc", length 87, Adler-32 of the length bytes 57 00 00 00: a = 1 + 87 = 88 after each
// byte, b = 4 * 88 = 352 = 0x160, so 0x01600058.
const SpecBytes kSixValueHeader = {0x61, 0x73, 0x70, 0x63, 0x57, 0x00, 0x00, 0x00, 0x58, 0x00, 0x60, 0x01};
// The levels that give those codes: code = round((dB + 300) * 4095 / 320); the rest -300 dB.
const double kSixValueLevels[] = {-300.0, 20.0,   -140.0, -60.0,  -220.0, 0.0,    -300.0, -300.0,
                                  -300.0, -300.0, -300.0, -300.0, -300.0, -300.0, -300.0, -300.0};
// Sixteen is also the least number of levels the readers and writers take, so the hand-made record
// sits exactly on that limit.
constexpr int32_t kHandValues = 16;

// Each test gets its own fresh directory, so the fixed names such as "in.csv" or "bad.csf" can't
// meet files of another test or of a run in parallel. The static helpers build input files and
// read results without going through the code under test, so a mistake shared by a reader and its
// writer still shows.
class SpectrumFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/spectrum-files-XXXXXX";
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an
        // empty m_dir and writes its files at the root.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    // The removal is recursive because the tests leave their input and output files, pipes and
    // links behind in the directory.
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    std::string path(const char* name) const { return m_dir + "/" + name; }

    // Opening the stream truncates, so the table-driven tests can write every row to the same name
    // without bytes of a longer earlier row staying at the end.
    static void writeBytes(const std::string& file, const SpecBytes& bytes) {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The string is written by its length, not up to a zero byte. The row with a zero character
    // inside the channel name depends on that.
    static void writeText(const std::string& file, const std::string& text) {
        std::ofstream out(file, std::ios::binary);
        out << text;
    }
    // A file that was never created has to come back as an empty vector here: the test of the
    // refused one-level table uses that to see that nothing was written.
    static SpecBytes readBytes(const std::string& file) { return kel::test::readWholeFile<SpecBytes>(file); }

    // A ".csf" made with zlib around the given payload, with the header worked out here.
    static SpecBytes csfAround(const SpecBytes& payload, uint32_t tag = CSpectrumData::kTypeTag) {
        // compressBound gives the largest size the stream can take. compress2 then sets size to
        // the bytes really used, and the resize after it drops the rest, which would otherwise
        // trail the stream in the file.
        uLongf size = compressBound(uLong(payload.size()));
        SpecBytes deflated(size);
        // This is EXPECT and not ASSERT because the fatal form returns without a value, which
        // doesn't compile in a function that returns one.
        EXPECT_EQ(compress2(deflated.data(), &size, payload.data(), uLong(payload.size()), 5), Z_OK);
        deflated.resize(size);
        SpecBytes file;
        // Lowest byte first, whatever the byte order of the machine: 0x01600058 goes out as 58 00
        // 60 01, the last four bytes of kSixValueHeader.
        auto le32 = [&file](uint32_t v) {
            for (int i = 0; i < 4; ++i) file.push_back(uint8_t(v >> (8 * i)));
        };
        le32(tag);
        // The check value covers these four length bytes and not the payload. They are spelled out
        // lowest byte first so that they match what le32 puts into the file.
        const uint8_t length[4] = {uint8_t(payload.size()), uint8_t(payload.size() >> 8),
                                   uint8_t(payload.size() >> 16), uint8_t(payload.size() >> 24)};
        // This is the size before compression. For the hand-made payload it is 87 (0x57), however
        // short the deflated stream turns out.
        le32(uint32_t(payload.size()));
        le32(uint32_t(adler32(1, length, 4)));
        file.insert(file.end(), deflated.begin(), deflated.end());
        return file;
    }

    // Takes the error over together with its text, so a caller must not use or destroy it
    // afterwards; isNoData, for example, has to be asked first. Trailing newlines and zero bytes
    // are trimmed, but nothing here cuts at a newline further in, so the comparisons see
    // everything takeText handed out.
    static std::string firstLine(CError* error) {
        CString text;
        CError::takeText(error, text);
        const CByteBuffer utf8 = CByteBuffer::initUtf8(text);
        // The size is passed along because the bytes are counted, not ended by a zero; zeros at
        // the end are stripped by the loop below.
        std::string s(reinterpret_cast<const char*>(utf8.data()), size_t(utf8.size()));
        while (!s.empty() && (s.back() == '\n' || s.back() == '\0')) s.pop_back();
        return s;
    }

    // A record whose fields differ from the default one everywhere, to see that a failed read
    // leaves it alone.
    static CSpectrumData marker() {
        CSpectrumData r;
        r.sampleRate = 12345.0;
        r.channelNames = "marker";
        return r;
    }

    std::string m_dir;
};

// Builds a spectrum of linear amplitudes from levels in dB: -20 dB becomes 10^(-20/20) = 0.1.
// Records made from it are therefore encoded with true as the last argument. Type, averaging time
// and window keep their defaults unless the caller sets them.
CAudioVizDataSpectrum spectrumOfLevels(const double* levels, int32_t n, double rate, int32_t block) {
    CAudioVizDataSpectrum s;
    s.values.setCount(n);
    for (int32_t i = 0; i < n; ++i) s.values[i] = std::pow(10.0, levels[i] / 20.0);
    s.sampleRate = rate;
    s.blockSize = block;
    return s;
}

} // namespace

// Checks the two directions apart from each other: first the writer against bytes worked out by
// hand, then the reader against a file the writer had no part in. A round trip alone would pass if
// both had the same wrong layout.
TEST_F(SpectrumFilesTest, SixteenValueRecordWritesTheBytesWorkedOutByHand) {
    CAudioVizDataSpectrum s;
    s.values.setCount(kHandValues);
    // These values are already in dB, which is why encode gets false below. With true they would
    // be taken as linear amplitudes and give other codes.
    for (int32_t i = 0; i < kHandValues; ++i) s.values[i] = kSixValueLevels[i];
    s.sampleRate = 48000.0;
    s.blockSize = 10;
    s.spectrumType = 1;
    s.averagingTime = 0.5;
    s.window = 2;
    CSpectrumData record;
    // The group goes in as "G" but is stored as "`G", with a mark in front that takes one byte.
    // Reading back has to remove it again, as the groupName check further down requires.
    record.encode(s, CString("G"), CString("L"), false);
    const std::string file = path("six.csf");
    ASSERT_EQ(CSpectrumFiles::writeCSF(CString(file.c_str()), record), nullptr);
    const SpecBytes bytes = readBytes(file);
    // Guards the slices below: taking twelve header bytes from a shorter file would run past the
    // end of the vector.
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(SpecBytes(bytes.begin(), bytes.begin() + 12), kSixValueHeader);
    // Room to spare over the 87 bytes expected, so a payload that came out somewhat too long shows
    // up in the comparison instead of as a zlib buffer error.
    SpecBytes inflated(200);
    uLongf size = uLongf(inflated.size());
    // The payload is compared after inflating, since the deflated bytes may differ between zlib
    // builds and compression levels while the content stays the same.
    ASSERT_EQ(uncompress(inflated.data(), &size, bytes.data() + 12, uLong(bytes.size() - 12)), Z_OK);
    inflated.resize(size);
    EXPECT_EQ(inflated, kSixValuePayload);

    // And a file made by zlib from the hand-written bytes reads back to the same fields.
    writeBytes(path("hand.csf"), csfAround(kSixValuePayload));
    CSpectrumData back;
    ASSERT_EQ(CSpectrumFiles::readCSF(CString(path("hand.csf").c_str()), back), nullptr);
    EXPECT_EQ(back.sampleRate, 48000.0);
    EXPECT_EQ(back.fftSize, 10);
    EXPECT_EQ(back.analysisMode, 1);
    EXPECT_EQ(back.analysisValue, 0.5);
    EXPECT_EQ(back.analysisExtra, 2);
    EXPECT_TRUE(back.groupName == "G");
    EXPECT_TRUE(back.channelNames == "L");
    ASSERT_EQ(back.count, kHandValues);
    // For example -140 dB gives (160 * 4095) / 320 = 2047.5, rounded up to 2048, and -60 dB gives
    // 3071.25, rounded down to 3071. The pair packs to the bytes 00 F8 BF. Codes 0 and 4095 are
    // the two ends of the range, -300 and 20 dB.
    const int32_t codes[] = {0, 4095, 2048, 3071, 1024, 3839};
    for (int32_t i = 0; i < kHandValues; ++i) EXPECT_EQ(back.code(i), i < 6 ? codes[i] : 0) << i;
}

// The damaged files all start from one good file or payload with a single thing changed. Faults
// inside the payload go through csfAround again, so their header and deflate stream are right and
// the reader gets as far as the fault in question.
TEST_F(SpectrumFilesTest, DamagedOrHostileCsfFilesFailAndChangeNothing) {
    const SpecBytes good = csfAround(kSixValuePayload);
    // The twelve header bytes stay whole; what is missing is the end of the zlib stream, including
    // its own closing checksum.
    SpecBytes truncated(good.begin(), good.end() - 10);
    SpecBytes badCheck = good;
    // Byte 8 is the lowest byte of the stored check value, after four bytes of tag and four of
    // length.
    badCheck[8] ^= 0x01;
    SpecBytes hugeLength = good;
    // The check value no longer fits this length either, yet the expected message speaks of the
    // length. Whoever reorders the checks in the reader will see this row fail.
    hugeLength[4] = hugeLength[5] = hugeLength[6] = hugeLength[7] = 0xFF;
    // An honest check value on a length the block cannot hold.
    SpecBytes overCap = good;
    {
        // Lowest byte first this is 0x00200000 = 2,097,152. Because the check value below is made
        // to match, the limit on the length is all that can stop this header.
        const uint8_t length[4] = {0x00, 0x00, 0x20, 0x00};
        const uint32_t check = uint32_t(adler32(1, length, 4));
        for (int i = 0; i < 4; ++i) overCap[4 + i] = length[i], overCap[8 + i] = uint8_t(check >> (8 * i));
    }
    SpecBytes version2 = kSixValuePayload;
    version2[0] = 2;
    SpecBytes countPastEnd = kSixValuePayload;
    // Byte 39 is the low byte of the value count: 4 + 8 + 4 + 4 + 8 bytes of numbers, 6 of group
    // and 5 of channel come before it. Codes for 64 values would take 96 bytes, and 44 bytes
    // follow the count.
    countPastEnd[39] = 0x40; // 64 values announced, 6 stored
    SpecBytes inverted = kSixValuePayload;
    // The last eight bytes are the upper end of the range as a little-endian double, so its sign
    // and exponent are in the final two. Bytes 79 and C0 at the end make 0xC079000000000000, which
    // is -1.5625 * 256 = -400.
    inverted[inverted.size() - 2] = 0x79; // the ceiling becomes -400 dB, below the floor
    inverted[inverted.size() - 1] = 0xC0;
    const struct {
        const char* name;
        SpecBytes bytes;
        const char* message; // the first line, or null to only require a failure
    } rows[] = {
        {"truncated deflate", truncated, nullptr},
        {"bad check value", badCheck, nullptr},
        {"length 0xFFFFFFFF", hugeLength,
         "The spectrum file announces 4294967295 bytes of data, more than it can hold."},
        {"length 2 MiB", overCap,
         "The spectrum file announces 2097152 bytes of data, more than it can hold."},
        {"other tag", csfAround(kSixValuePayload, 0x6C707361), nullptr},
        {"version 2", csfAround(version2), "The spectrum file has the unsupported version 2."},
        {"count past the end", csfAround(countPastEnd), nullptr},
        {"inverted range", csfAround(inverted), nullptr},
        {"empty file", SpecBytes(), nullptr},
        {"3 MiB file", SpecBytes(3 << 20, 0x61),
         "The file is 3145728 bytes long, more than the 2 MB a file of this kind may have."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        writeBytes(path("bad.csf"), r.bytes);
        // A new marker for each row, so a row that did change the record can't spoil the check of
        // the next one.
        CSpectrumData record = marker();
        CError* error = CSpectrumFiles::readCSF(CString(path("bad.csf").c_str()), record);
        // This has to be fatal: firstLine below needs a real error to take the text from.
        ASSERT_NE(error, nullptr);
        const std::string line = firstLine(error);
        if (r.message) {
            EXPECT_EQ(line, r.message);
        }
        EXPECT_EQ(record.sampleRate, 12345.0);
        EXPECT_TRUE(record.channelNames == "marker");
    }
}

// The counts are block / 2 + 1, from the least allowed, 16, up to the largest record, 32,769. At
// that size and 44,100 Hz the frequencies stand 22050 / 32768 = 0.673 Hz apart but are written
// with two decimals, so the reader's test for even spacing has to bear the rounding.
TEST_F(SpectrumFilesTest, CsvRoundTrips) {
    const struct {
        int32_t count;
        double rate;
        int32_t block;
    } rows[] = {{16, 48000.0, 30}, {1025, 44100.0, 2048}, {32769, 44100.0, 65536}, {32769, 48000.0, 65536}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.count);
        SCOPED_TRACE(r.rate);
        CAudioVizDataSpectrum s;
        s.values.setCount(r.count);
        for (int32_t i = 0; i < r.count; ++i)
            s.values[i] = std::pow(10.0, (-40.0 + 30.0 * std::sin(i * 0.01)) / 20);
        // A zero amplitude has no logarithm; the writer must turn it into the floor level instead
        // of writing an infinity.
        s.values[0] = 0.0; // silence: -300 dB
        s.sampleRate = r.rate;
        s.blockSize = r.block;
        s.spectrumType = 3;
        s.averagingTime = 1.25;
        s.window = 1;
        const std::string file = path("round.csv");
        // The channel name holds the separator and quotes on purpose. It is the last header field
        // and has to come back whole, not cut at its semicolon.
        ASSERT_EQ(CSpectrumFiles::writeCSV(CString(file.c_str()), s, CString("L;R \"x\"")), nullptr);
        CSpectrumData back;
        CError* error = CSpectrumFiles::readCSV(CString(file.c_str()), back);
        // The streamed message is evaluated when the assertion fails and not otherwise, so
        // firstLine isn't called with a null error on success.
        ASSERT_EQ(error, nullptr) << firstLine(error);
        EXPECT_EQ(back.sampleRate, r.rate);
        EXPECT_EQ(back.fftSize, r.block);
        EXPECT_EQ(back.analysisMode, 3);
        EXPECT_EQ(back.analysisValue, 1.25);
        EXPECT_EQ(back.analysisExtra, 1);
        EXPECT_TRUE(back.channelNames == "L;R \"x\"");
        // writeCSV is given no group name, so a record read from a table has none.
        EXPECT_TRUE(back.groupName.isEmpty());
        ASSERT_EQ(back.count, r.count);
        const double codeStep = 320.0 / 4095;
        for (int32_t i = 0; i < r.count; ++i) {
            const double level = back.code(i) * codeStep - 300.0;
            // The tiny addend maps silence to 20 * log10(1e-15) = -300 dB, the floor of the code
            // range, and is far too small to move the other levels.
            const double expected = 20 * std::log10(s.values[i] + 1e-15);
            // The tolerance adds up the two roundings: 0.005 dB for two decimals in the table and
            // half a code step, about 0.039 dB, for the 12-bit code. ASSERT stops at the first bad
            // value instead of reporting up to 32,769 of them.
            ASSERT_NEAR(level, expected, 0.005 + codeStep / 2 + 1e-9) << i;
        }
    }
}

// Fixes the table's text exactly: a header row with two column titles, then rate, block, type,
// averaging time, window and channel, semicolons between cells, and a carriage return with each
// line feed. Type and window are 0 here because the spectrum leaves them at their defaults.
TEST_F(SpectrumFilesTest, CsvWriterTextAndTooFewValues) {
    // Sixteen values at 48,000 Hz stand 1,600 Hz apart (24,000 / 15).
    double levels[16];
    // The level goes through a power and a logarithm on its way to the file. Two decimals hide the
    // tiny error of that, so the text can be compared exactly.
    for (int32_t i = 0; i < 16; ++i) levels[i] = -3.0;
    levels[15] = 6.0;
    CAudioVizDataSpectrum s = spectrumOfLevels(levels, 16, 48000.0, 30);
    s.values[1] = 0.0; // silence is written as -300 dB
    s.averagingTime = 0.5;
    ASSERT_EQ(CSpectrumFiles::writeCSV(CString(path("sixteen.csv").c_str()), s, CString("L+R")), nullptr);
    std::string expected = "Frequency (Hz);Power (dB);48000.0000;30;0;0.5000;0;L+R\r\n";
    for (int32_t i = 0; i < 16; ++i)
        expected += std::to_string(i * 1600) + ".00;" +
                    (i == 1    ? "-300.00"
                     : i == 15 ? "6.00"
                               : "-3.00") +
                    "\r\n";
    const SpecBytes bytes = readBytes(path("sixteen.csv"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);

    // Fewer values would write a file that no reader takes: refused, and nothing written.
    CAudioVizDataSpectrum one = spectrumOfLevels(levels, 1, 44100.0, 2048);
    // With a single value there would not even be a frequency step to work out, as the spacing
    // divides by the count less one.
    CError* error = CSpectrumFiles::writeCSV(CString(path("one.csv").c_str()), one, CString("L+R"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(firstLine(error), "The spectrum holds too few levels (1) to show: at least 16 are needed.");
    EXPECT_TRUE(readBytes(path("one.csv")).empty());
}

// Covers what the reader works out for itself when a table says little: without a header the block
// is 2048, and without frequencies the rate is 48,000 Hz. With frequencies the rate is twice the
// last one.
TEST_F(SpectrumFilesTest, CsvReaderCases) {
    std::string sixteen, uneven;
    for (int i = 0; i < 16; ++i) {
        sixteen += std::to_string(-10 - i) + "\n";
        // Each frequency is about one and a half times the one before (20, 30, 45, 67, 101 ...),
        // as in a table with logarithmic spacing.
        uneven += std::to_string(int(20 * std::pow(1.5, i))) + ";-20\n";
    }
    std::string exact; // frequencies i * 1470, the last 22050
    // The last row is 15 * 1470 = 22050, so the derived rate is 44,100 Hz and can be told from the
    // 48,000 Hz used when there are no frequencies.
    for (int i = 0; i < 16; ++i) exact += std::to_string(i * 1470) + ";-20\n";
    // A row with error text expects exactly that text; a rate of -1 expects some failure that
    // mentions the uneven spacing. Any other row must load with the given rate, block and count.
    // In the overflow row twice 1e308 is past the largest double, about 1.8e308, so the derived
    // rate is infinite.
    const struct {
        const char* name;
        std::string text;
        const char* error;
        double rate;
        int32_t block;
        int32_t count;
    } rows[] = {
        {"one column", sixteen, nullptr, 48000.0, 2048, 16},
        {"last frequency 22050", exact, nullptr, 44100.0, 2048, 16},
        {"header rate 0 is derived", "f;p;0;1024;1;0.5;2;ch\n" + exact, nullptr, 44100.0, 1024, 16},
        {"header rate text is derived", "f;p;abc;1024;1;0.5;2;ch\n" + exact, nullptr, 44100.0, 1024, 16},
        {"header rate given", "f;p;96000;4096;1;0.5;2;ch\n" + sixteen, nullptr, 96000.0, 4096, 16},
        {"short header row ignored", "1;2;3;4\n" + sixteen, nullptr, 48000.0, 2048, 16},
        {"5-cell header from the first cell", "88200;512;1;0.5;2\n" + sixteen, nullptr, 88200.0, 512, 16},
        {"level not a number dropped", "1;x\n" + sixteen, nullptr, 48000.0, 2048, 16},
        {"comment and blank lines", "# exported\n\n" + sixteen, nullptr, 48000.0, 2048, 16},
        {"fifteen levels", sixteen.substr(sixteen.find('\n') + 1), "The CSV file is too short.", 0, 0, 0},
        {"log-spaced frequencies", uneven, nullptr, -1, 0, 0},
        {"frequency overflowing the rate", sixteen + "1e308;-20\n",
         "The CSV file gives no valid sample rate.", 0, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        writeText(path("in.csv"), r.text);
        CSpectrumData record = marker();
        CError* error = CSpectrumFiles::readCSV(CString(path("in.csv").c_str()), record);
        // Both kinds of failing row come through here and end in continue, so the zeros or the -1
        // in their number columns are never compared with a record.
        if (r.error || r.rate < 0) {
            ASSERT_NE(error, nullptr);
            const std::string line = firstLine(error);
            if (r.error) {
                EXPECT_EQ(line, r.error);
            } else {
                EXPECT_NE(line.find("not evenly spaced"), std::string::npos) << line;
            }
            // The marker's rate is still there, so the failing read wrote nothing into the
            // caller's record.
            EXPECT_EQ(record.sampleRate, 12345.0);
            continue;
        }
        ASSERT_EQ(error, nullptr) << firstLine(error);
        EXPECT_EQ(record.sampleRate, r.rate);
        EXPECT_EQ(record.fftSize, r.block);
        EXPECT_EQ(record.count, r.count);
    }
}

TEST_F(SpectrumFilesTest, CsvOfMoreThanTheLargestRecordIsRefused) {
    std::string text;
    // Four characters a line: "-20" and the newline. The same figure is used below to cut the text
    // to an exact number of rows.
    text.reserve(40000 * 4);
    for (int i = 0; i < 40000; ++i) text += "-20\n";
    writeText(path("long.csv"), text);
    CSpectrumData record = marker();
    // The record still holds the marker after this, so the next read, which also has to fail, can
    // use it again.
    CError* error = CSpectrumFiles::readCSV(CString(path("long.csv").c_str()), record);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(firstLine(error), "The CSV file holds more than 32769 levels.");
    EXPECT_EQ(record.sampleRate, 12345.0);
    // A file far larger than any spectrum is refused before it is read.
    {
        std::ofstream big(path("big.csv"), std::ios::binary);
        // Seeking past the end and writing one byte gives a file of 17 * 1,048,576 = 17,825,792
        // bytes without writing them all; the gap reads as zeros. That is just over the 16 MB
        // limit.
        big.seekp((17 << 20) - 1);
        big.put('\n');
    }
    error = CSpectrumFiles::readCSV(CString(path("big.csv").c_str()), record);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(firstLine(error),
              "The file is 17825792 bytes long, more than the 16 MB a file of this kind may have.");
    // 32,769 exactly is the largest record and loads.
    text.resize(32769 * 4);
    // Cutting at a multiple of four leaves whole lines, so the last level isn't a half-written
    // number.
    writeText(path("max.csv"), text);
    ASSERT_EQ(CSpectrumFiles::readCSV(CString(path("max.csv").c_str()), record), nullptr);
    EXPECT_EQ(record.count, 32769);
}

// A file-size limit stands in for a full disk; the old file must survive.
TEST_F(SpectrumFilesTest, FailedSaveLeavesTheOldFile) {
    const std::string csv = path("keep.csv"), csf = path("keep.csf");
    writeText(csv, "old csv");
    writeText(csf, "old csf");
    // The limit is set in a child process because a lowered hard limit can't normally be raised
    // again and would cripple the tests that run after this one.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write fail with an error code, the way a full disk does, so the writer's own
        // error path runs.
        signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both 1,000 bytes, far below either file: the table has 32,769
        // rows, and the packed codes alone take 49,154 bytes before compression.
        rlimit limit{1000, 1000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
        CAudioVizDataSpectrum s;
        s.values.setCount(32769);
        uint32_t noise = 12345;
        for (int32_t i = 0; i < 32769; ++i) {
            // Pseudo-random values keep the codes from compressing well; a smooth curve might
            // deflate to less than the limit and be saved after all. The product wraps at 32 bits,
            // which is well defined for unsigned numbers.
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits give amplitudes from 0.000001 to about 1.68, or -120 to 4.5 dB, so
            // the levels spread widely inside the code range and none is silence.
            s.values[i] = 1e-6 + (noise >> 8) * 1e-7;
        }
        s.sampleRate = 48000.0;
        s.blockSize = 65536;
        CError* error = CSpectrumFiles::writeCSV(CString(csv.c_str()), s, CString("x"));
        // Each step has its own exit code, as the child can't report through GoogleTest to the
        // parent: 10 for the limit, 11 for the table and 12 for the block that was saved when it
        // should have failed.
        if (!error) _exit(11);
        CError::destroy(error);
        CSpectrumData record;
        record.encode(s, CString("g"), CString("c"), true);
        error = CSpectrumFiles::writeCSF(CString(csf.c_str()), record);
        if (!error) _exit(12);
        CError::destroy(error);
        // _exit ends the child on the spot. Returning instead would run TearDown here too and
        // delete the directory while the parent still needs it.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // An exit code exists only if the child ended by itself, so a crash or a signal has to be
    // ruled out before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const SpecBytes a = readBytes(csv), b = readBytes(csf);
    EXPECT_EQ(std::string(a.begin(), a.end()), "old csv");
    EXPECT_EQ(std::string(b.begin(), b.end()), "old csf");
}

// Follows a record through the curve and back: decodeIntoCurve fills slot 0, compute merges and
// draws, encodeCurve stores the merged result. The order counts, as a curve that hasn't been
// computed has nothing to encode.
TEST_F(SpectrumFilesTest, CurveDataInAndOut) {
    // A curve that never merged anything has no data: "no data", not success.
    CSpectrumCurve empty;
    CByteBuffer bytes;
    CError* error = CSpectrumFiles::encodeCurve(empty, CString("g"), CString("c"), bytes);
    ASSERT_NE(error, nullptr);
    // This is asked before the error is destroyed. A caller can use it to tell "nothing to save"
    // from a real failure, such as the one with three bins below.
    EXPECT_TRUE(CSpectrumFiles::isNoData(error));
    CError::destroy(error);
    EXPECT_EQ(bytes.size(), 0);

    // A three-bin record from a file comes into slot 0 and draws smoothed without reading
    // outside its bins.
    CSpectrumCurve curve;
    const double levels[] = {-20.0, -30.0, -40.0};
    const CAudioVizDataSpectrum three = spectrumOfLevels(levels, 3, 48000.0, 4);
    CSpectrumData record;
    record.encode(three, CString("grp"), CString("ch"), true);
    CByteBuffer stored;
    // saveToBuffer takes three levels although the file writers demand sixteen, and
    // decodeIntoCurve takes them as well. The minimum is applied when a file is written or read
    // and when a curve is encoded.
    ASSERT_EQ(record.saveToBuffer(stored), nullptr);
    CString group, channel;
    ASSERT_EQ(CSpectrumFiles::decodeIntoCurve(&stored, curve, group, channel), nullptr);
    EXPECT_TRUE(group == "grp");
    EXPECT_TRUE(channel == "ch");
    ASSERT_EQ(curve.channels.count(), 1);
    EXPECT_EQ(curve.channelFlags[0], 1);
    // Three bins at 48,000 Hz lie at 0, 12,000 and 24,000 Hz, so this range starts and ends
    // between bins. With 100 points and a smoothing of 11, both larger than the bin count, an
    // index running off either end is likely to show.
    curve.lowFrequency = 1000.0;
    curve.highFrequency = 23000.0;
    curve.pointCount = 100;
    curve.smoothing = 11;
    curve.compute(true, false);
    ASSERT_GT(curve.points.count(), 0);
    // A level read from outside the bins, or the logarithm of nothing, would tend to appear as an
    // infinity or as not a number.
    for (const auto& p : curve.points) EXPECT_TRUE(std::isfinite(p.y));

    // Three bins are too few to store: no reader would take them back.
    error = CSpectrumFiles::encodeCurve(curve, CString("grp"), CString("ch"), bytes);
    ASSERT_NE(error, nullptr);
    // Asked before firstLine, which takes the error away.
    EXPECT_FALSE(CSpectrumFiles::isNoData(error));
    EXPECT_EQ(firstLine(error), "The spectrum holds too few levels (3) to show: at least 16 are needed.");
    // The refused call must leave the output buffer empty, so a caller who stores it anyway
    // doesn't store half a record.
    EXPECT_EQ(bytes.size(), 0);

    // The merged record of sixteen bins stores as dB, and reads back to the same levels within
    // the code step.
    double sixteenLevels[16];
    for (int32_t i = 0; i < 16; ++i) sixteenLevels[i] = -20.0 - 2.0 * i;
    CSpectrumData sixteen;
    sixteen.encode(spectrumOfLevels(sixteenLevels, 16, 48000.0, 30), CString("grp"), CString("ch"), true);
    ASSERT_EQ(sixteen.saveToBuffer(stored), nullptr);
    ASSERT_EQ(CSpectrumFiles::decodeIntoCurve(&stored, curve, group, channel), nullptr);
    // The curve still holds the merge of the three-bin record, so it is computed anew before it is
    // encoded.
    curve.compute(true, false);
    ASSERT_EQ(CSpectrumFiles::encodeCurve(curve, CString("grp"), CString("ch"), bytes), nullptr);
    CSpectrumData again;
    ASSERT_EQ(again.loadFromBuffer(bytes), nullptr);
    ASSERT_EQ(again.count, 16);
    // The levels are turned into codes twice, by the first encode and again by encodeCurve. Each
    // rounding may be off by half a step of 0.078 dB, which together stays just under 0.08.
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_NEAR(again.code(i) * 320.0 / 4095 - 300.0, sixteenLevels[i], 0.08);

    // An empty item clears slot 0; a bad one is an error that leaves the slot as it was.
    ASSERT_EQ(CSpectrumFiles::decodeIntoCurve(nullptr, curve, group, channel), nullptr);
    EXPECT_EQ(curve.channelFlags[0], 0);
    // Set back by hand, as the call before has cleared it. Otherwise a failing call that wrongly
    // clears the slot couldn't be told from one that leaves it alone.
    curve.channelFlags[0] = 1;
    CByteBuffer broken;
    // Three bytes don't even hold the four-byte version at the start, so loading fails before the
    // content of the buffer matters.
    broken.allocate(3);
    error = CSpectrumFiles::decodeIntoCurve(&broken, curve, group, channel);
    ASSERT_NE(error, nullptr);
    CError::destroy(error);
    EXPECT_EQ(curve.channelFlags[0], 1);
    // The name dates from the sixteen-bin record: neither the empty item nor the broken one may
    // touch it.
    EXPECT_TRUE(group == "grp");
}

namespace {

// A ".csf" of a record that is fine but for what change does to it, written around the record's
// own serialisation, as a file from elsewhere would be: the writers refuse such records.
SpecBytes csfOf(const std::function<void(CSpectrumData&)>& change,
                SpecBytes (*around)(const SpecBytes&, uint32_t)) {
    // Thirty-two levels from -30 to -61 dB, well inside the code range and above the minimum of
    // sixteen, so the unchanged record loads.
    double levels[32];
    for (int32_t i = 0; i < 32; ++i) levels[i] = -30.0 - i;
    CSpectrumData record;
    record.encode(spectrumOfLevels(levels, 32, 48000.0, 64), CString("Main"), CString("L+R"), true);
    record.analysisMode = 2;
    record.analysisValue = 10.0;
    // The change runs last, after every field has a good value, so it can override any of them and
    // is the one thing wrong with the record.
    change(record);
    CByteBuffer bytes;
    EXPECT_EQ(record.saveToBuffer(bytes), nullptr);
    // The wrapper comes in as a function pointer because csfAround is a protected member of the
    // fixture, which a free function can't name. Default arguments don't carry over to a pointer,
    // so the tag has to be given here.
    return around(SpecBytes(bytes.data(), bytes.data() + bytes.size()), CSpectrumData::kTypeTag);
}

} // namespace

// One check for both readers: what loads is a spectrum the view draws and that saves again as
// either file; what does not changes nothing and says why. The limits pass exactly.
TEST_F(SpectrumFilesTest, BothReadersCheckARecordAlikeAndWhatLoadsSaves) {
    using Change = std::function<void(CSpectrumData&)>;
    // Changes the count and the packed codes together. With the count alone the payload would no
    // longer fit its own layout, and the reader might stop there instead of at the check for too
    // few levels. n is captured by value, since the change runs long after this call has returned.
    auto levels = [](int32_t n) {
        return Change([n](CSpectrumData& r) {
            r.count = n;
            r.codes.resize(CSpectrumData::codeBytes(n));
        });
    };
    const std::string rate = "The spectrum's sample rate of ";
    const std::string rateEnd = " Hz is not from 1 Hz to 10,000,000,000 Hz.";
    // The rows come in pairs around each limit: 0.999 and 1 Hz, types 4 and 5, 15 and 16 levels.
    // When a limit changes, both sides and the numbers in the messages have to follow.
    const struct {
        const char* name;
        Change change;
        std::string message; // empty: loads
    } rows[] = {
        {"as it is", [](CSpectrumData&) {}, ""},
        {"rate 0", [](CSpectrumData& r) { r.sampleRate = 0.0; }, rate + "0" + rateEnd},
        {"rate -48000", [](CSpectrumData& r) { r.sampleRate = -48000.0; }, rate + "-48000" + rateEnd},
        {"rate 5e-324", [](CSpectrumData& r) { r.sampleRate = 5e-324; }, rate + "4.940656458e-324" + rateEnd},
        {"rate 1e-300", [](CSpectrumData& r) { r.sampleRate = 1e-300; }, rate + "1e-300" + rateEnd},
        {"rate 1e300", [](CSpectrumData& r) { r.sampleRate = 1e300; }, rate + "1e+300" + rateEnd},
        {"rate 0.999", [](CSpectrumData& r) { r.sampleRate = 0.999; }, rate + "0.999" + rateEnd},
        {"rate 1", [](CSpectrumData& r) { r.sampleRate = 1.0; }, ""},
        {"rate 1e10", [](CSpectrumData& r) { r.sampleRate = 1e10; }, ""},
        {"block 0", [](CSpectrumData& r) { r.fftSize = 0; },
         "The spectrum's block size of 0 is not a positive number."},
        {"block -1", [](CSpectrumData& r) { r.fftSize = -1; },
         "The spectrum's block size of -1 is not a positive number."},
        {"block 1", [](CSpectrumData& r) { r.fftSize = 1; }, ""},
        {"type 99", [](CSpectrumData& r) { r.analysisMode = 99; },
         "The spectrum's analysis type 99 is none of the five known types (0 to 4)."},
        {"type -1", [](CSpectrumData& r) { r.analysisMode = -1; },
         "The spectrum's analysis type -1 is none of the five known types (0 to 4)."},
        {"type 5", [](CSpectrumData& r) { r.analysisMode = 5; },
         "The spectrum's analysis type 5 is none of the five known types (0 to 4)."},
        {"type 4", [](CSpectrumData& r) { r.analysisMode = 4; }, ""},
        {"1 level", levels(1), "The spectrum holds too few levels (1) to show: at least 16 are needed."},
        {"15 levels", levels(15), "The spectrum holds too few levels (15) to show: at least 16 are needed."},
        {"16 levels", levels(16), ""},
        {"averaging 1e18 s", [](CSpectrumData& r) { r.analysisValue = 1e18; },
         "The spectrum's averaging time of 1e+18 s is not from 0 s to 1,000,000,000 s."},
        {"averaging -1 s", [](CSpectrumData& r) { r.analysisValue = -1.0; },
         "The spectrum's averaging time of -1 s is not from 0 s to 1,000,000,000 s."},
        {"averaging not a number", [](CSpectrumData& r) { r.analysisValue = std::nan(""); },
         "The spectrum's averaging time of nan s is not from 0 s to 1,000,000,000 s."},
        {"averaging 1e9 s", [](CSpectrumData& r) { r.analysisValue = 1e9; }, ""},
        {"window 7 is shown as it is", [](CSpectrumData& r) { r.analysisExtra = 7; }, ""},
        // 61,440 bytes is the longest stored name: the group's mark takes one of them.
        {"group of 61439 bytes",
         [](CSpectrumData& r) { r.groupName = CString(std::string(61439, 'g').c_str()); }, ""},
        {"channel of 61440 bytes",
         [](CSpectrumData& r) { r.channelNames = CString(std::string(61440, 'c').c_str()); }, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The pointer can be taken here because the test's class derives from the fixture.
        writeBytes(path("in.csf"), csfOf(r.change, &SpectrumFilesTest::csfAround));
        CSpectrumData record = marker();
        CString reason;
        CError* error = CSpectrumFiles::readCSF(CString(path("in.csf").c_str()), record, &reason);
        if (!r.message.empty()) {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(firstLine(error), r.message);
            // The optional third argument receives the same text as the error, and must stay empty
            // when the read succeeds.
            EXPECT_EQ(kel::test::text(reason), r.message);
            EXPECT_EQ(record.sampleRate, 12345.0);
            continue;
        }
        ASSERT_EQ(error, nullptr) << firstLine(error);
        EXPECT_TRUE(reason.isEmpty());
        // It saves as a ".csf" and reads back the same...
        ASSERT_EQ(CSpectrumFiles::writeCSF(CString(path("out.csf").c_str()), record), nullptr);
        CSpectrumData back;
        ASSERT_EQ(CSpectrumFiles::readCSF(CString(path("out.csf").c_str()), back), nullptr);
        EXPECT_EQ(back.sampleRate, record.sampleRate);
        EXPECT_EQ(back.count, record.count);
        EXPECT_TRUE(back.channelNames == record.channelNames);
        // ...and as a CSV table, which reads back with the channel name.
        CAudioVizDataSpectrum spectrum;
        CString group, channel;
        record.decode(spectrum, group, channel);
        // At a rate of 1 Hz the 32 frequencies span half a hertz, about 0.016 Hz apart, and are
        // written in steps of 0.01. Such a table must still pass the reader's test for even
        // spacing.
        CError* written = CSpectrumFiles::writeCSV(CString(path("out.csv").c_str()), spectrum, channel);
        ASSERT_EQ(written, nullptr) << firstLine(written);
        CError* read = CSpectrumFiles::readCSV(CString(path("out.csv").c_str()), back);
        ASSERT_EQ(read, nullptr) << firstLine(read);
        // The group is left out of the comparison, as a table doesn't carry it.
        EXPECT_EQ(back.count, record.count);
        EXPECT_EQ(back.fftSize, record.fftSize);
        EXPECT_TRUE(back.channelNames == channel);
    }
    // The writers refuse what no reader would take back, and leave the old file.
    writeText(path("keep.csf"), "old");
    CSpectrumData bad;
    bad.sampleRate = 0.0;
    CError* error = CSpectrumFiles::writeCSF(CString(path("keep.csf").c_str()), bad);
    // The old text below is worth checking only once the writer has really refused.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(firstLine(error), rate + "0" + rateEnd);
    const SpecBytes kept = readBytes(path("keep.csf"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old");
}

// The CSV reader's header fields and channel name meet the same check: a name longer than a
// stored record can hold loaded once "with success" into a record that did not read back.
TEST_F(SpectrumFilesTest, CsvHeadersAndNamesThatNoRecordHoldsAreRefused) {
    // Sixteen plain levels without frequencies, enough for the table to load, so the header is the
    // only thing that can make a row fail.
    std::string points;
    for (int i = 0; i < 16; ++i) points += std::to_string(-10 - i) + "\n";
    // One byte over the limit; the last row drops its first character to land exactly on 61,440.
    const std::string longName(61441, 'n');
    // Two bytes each in the stored form: 30,721 of them pass the limit in bytes, not in characters.
    std::string accented;
    // Each pair of bytes is one accented letter in UTF-8, so 30,721 letters take 61,442 bytes. A
    // check that counted characters would let this name through.
    for (int i = 0; i < 30721; ++i) accented += "\xC3\xA9";
    // The headers have the writer's order: two titles, then rate, block, type, averaging time,
    // window and channel. The zero character is added as a string of length one because a literal
    // joined to a string ends at its first zero.
    const struct {
        const char* name;
        std::string header;
        const char* message; // null: loads
    } rows[] = {
        {"rate 1e-300", "f;p;1e-300;2048;0;1;0;ch\n",
         "The spectrum's sample rate of 1e-300 Hz is not from 1 Hz to 10,000,000,000 Hz."},
        {"rate 1e300", "f;p;1e300;2048;0;1;0;ch\n",
         "The spectrum's sample rate of 1e+300 Hz is not from 1 Hz to 10,000,000,000 Hz."},
        {"averaging 1e18", "f;p;48000;2048;0;1e18;0;ch\n",
         "The spectrum's averaging time of 1e+18 s is not from 0 s to 1,000,000,000 s."},
        {"block -1", "f;p;48000;-1;0;1;0;ch\n", "The spectrum's block size of -1 is not a positive number."},
        {"type 99", "f;p;48000;2048;99;1;0;ch\n",
         "The spectrum's analysis type 99 is none of the five known types (0 to 4)."},
        {"channel of 61441 bytes", "f;p;48000;2048;0;1;0;" + longName + "\n",
         "The spectrum's channel name takes 61441 bytes, more than the 61440 a spectrum file can store."},
        {"channel of 30721 two-byte characters", "f;p;48000;2048;0;1;0;" + accented + "\n",
         "The spectrum's channel name takes 61442 bytes, more than the 61440 a spectrum file can store."},
        {"channel with a zero character", "f;p;48000;2048;0;1;0;a" + std::string(1, '\0') + "b\n",
         "The spectrum's channel name holds characters a spectrum file cannot store (such as a zero "
         "character)."},
        {"channel of 61440 bytes", "f;p;48000;2048;0;1;0;" + longName.substr(1) + "\n", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        writeText(path("in.csv"), r.header + points);
        CSpectrumData record = marker();
        CString reason;
        CError* error = CSpectrumFiles::readCSV(CString(path("in.csv").c_str()), record, &reason);
        if (r.message) {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(firstLine(error), r.message);
            EXPECT_EQ(kel::test::text(reason), r.message);
            EXPECT_EQ(record.sampleRate, 12345.0);
            continue;
        }
        ASSERT_EQ(error, nullptr) << firstLine(error);
        // The longest name stores and reads back whole.
        ASSERT_EQ(CSpectrumFiles::writeCSF(CString(path("out.csf").c_str()), record), nullptr);
        CSpectrumData back;
        ASSERT_EQ(CSpectrumFiles::readCSF(CString(path("out.csf").c_str()), back), nullptr);
        // The name is plain ASCII, so its length in characters equals its 61,440 stored bytes. The
        // fixed number works because the other rows have all left the loop by continue.
        EXPECT_EQ(back.channelNames.length(), 61440);
    }
}

// A pipe or a device handed over as a spectrum file is refused at once, with the reason.
TEST_F(SpectrumFilesTest, PipesAndDevicesAreNoSpectrumFiles) {
    // Opening a pipe for reading normally waits until somebody opens it for writing, and nobody
    // does here. A reader that opened it like a plain file could hang.
    kel::test::CGuardedFifo csv(path("pipe.csv")), csf(path("pipe.csf"));
    ASSERT_TRUE(csv.made() && csf.made());
    // /dev/zero never ends, so reading to the end of it would never finish. It is reached through
    // a link, which means that the reader has to judge the target and not the link.
    ASSERT_TRUE(kel::test::linkToDevZero(path("zero.csv")));
    ASSERT_TRUE(kel::test::linkToDevZero(path("zero.csf")));
    const char* const device = "This is a device or a pipe, not a file: it is not read.";
    for (const char* name : {"pipe.csv", "pipe.csf", "zero.csv", "zero.csf"}) {
        SCOPED_TRACE(name);
        const bool isCsv = std::string(name).find(".csv") != std::string::npos;
        // A steady clock, so that a change of the system time during the test can't fake a delay
        // or hide one.
        const auto start = std::chrono::steady_clock::now();
        CSpectrumData record = marker();
        CString reason;
        CError* error = isCsv ? CSpectrumFiles::readCSV(CString(path(name).c_str()), record, &reason)
                              : CSpectrumFiles::readCSF(CString(path(name).c_str()), record, &reason);
        // Two seconds is generous for a refusal that needs no reading, yet short enough to catch a
        // reader that waits for data.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(firstLine(error), device);
        EXPECT_EQ(kel::test::text(reason), device);
        EXPECT_EQ(record.sampleRate, 12345.0);
    }
    // Asked once all reads are done, in addition to the time limit: neither pipe may have had to
    // free a reader.
    EXPECT_FALSE(csv.freedAReader());
    EXPECT_FALSE(csf.freedAReader());
}

} // namespace spectrumfilestest

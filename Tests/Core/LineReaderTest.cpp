// The line readers: line splitting, the four encodings, refills that cut a character, lines far
// longer than the buffer, zero characters, and errors. A reference decoder written from the
// encodings' rules checks random inputs read through small buffers.
#include "Core/Streams/CTextReaderLine.h"

#include "Core/TextTestSupport.h"
#include "Support/LineReference.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace linereadertest {

using namespace kel;
using namespace texttest;
using kel::test::CLine;

namespace {

// Fixture for the line reader tests. Most of them go through readAll, which writes the bytes to a
// file, reads them back to the end and returns text and terminator pairs. Tests that need a reader
// to outlive the end of input, a failed open or a reopen drive CTextReaderLine themselves.
class LineReaderTest : public CTempFolderTest {
protected:
    // Every line up to and including the first one ended by the end of the input.
    std::vector<CLine> readAll(const Bytes& content, int32_t encoding, int32_t bufferSize = 16384,
                               bool keepCarriageReturns = false) {
        const std::string file = path("text");
        writeFile(file, content);
        CTextReaderLine reader;
        reader.setKeepCarriageReturns(keepCarriageReturns);
        // Success shows up as an empty list of error lines. ASSERT_EQ cannot be used in a function
        // that returns a value, so a failed open is recorded here and the loop below still runs.
        EXPECT_EQ(takeLines(reader.open(CString(file.c_str()), encoding, bufferSize)),
                  std::vector<std::string>{});
        std::vector<CLine> lines;
        // The same string goes into each readLine call, so text left from the previous line, or
        // this first filler, shows up in the result if the reader appends instead of replacing.
        CString line("stale content that must go");
        // The bound keeps a reader that reports line feeds forever from hanging the test run.
        for (int guard = 0; guard < 1000000; ++guard) {
            // Reset on each pass, so a readLine that leaves the terminator untouched is stored as
            // -1 and ends the loop instead of passing with the previous line's 10.
            int32_t terminator = -1;
            EXPECT_EQ(takeLines(reader.readLine(line, terminator)), std::vector<std::string>{});
            // A line is 8-bit exactly while every character is below 256.
            bool anyWide = false;
            for (char32_t c : chars(line)) anyWide |= c > 255;
            EXPECT_EQ(line.isWide(), anyWide);
            lines.push_back({chars(line), terminator});
            // The line is stored before this check, so input ending in a line feed yields one
            // more, empty line: "one\n" gives {"one", 10} and {"", 0}.
            if (terminator != 10) break;
        }
        return lines;
    }
};

std::vector<CLine> referenceLines(const Bytes& in, int32_t encoding, bool keepCarriageReturns) {
    return test::referenceLines(in.data(), in.size(), encoding, keepCarriageReturns);
}

// Writes each unit low byte first, whatever the byte order of the host: 0xFEFF becomes FF FE.
Bytes le16(std::initializer_list<uint16_t> units) {
    Bytes out;
    for (uint16_t u : units) {
        out.push_back(uint8_t(u));
        out.push_back(uint8_t(u >> 8));
    }
    return out;
}

// The 32-bit counterpart of le16: 0x1F600 becomes 00 F6 01 00.
Bytes le32(std::initializer_list<uint32_t> units) {
    Bytes out;
    for (uint32_t u : units)
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(u >> (8 * k)));
    return out;
}

} // namespace

// Runs each row through readAll with the default buffer and carriage returns dropped. Codes 0, 1
// and 2 select UTF-8, single bytes and 16-bit units; 3 and the unlisted 7 both read 32-bit units.
TEST_F(LineReaderTest, EdgeCasesOfTheFourEncodings) {
    struct Case {
        const char* what;
        int32_t encoding;
        Bytes content;
        std::vector<CLine> expected;
    };
    const Case cases[] = {
        {"no final line feed", 1, bytesOf("one\ntwo"), {{U"one", 10}, {U"two", 0}}},
        {"final line feed", 1, bytesOf("one\n"), {{U"one", 10}, {U"", 0}}},
        {"CR LF line ends", 1, bytesOf("a\r\nb\r\n"), {{U"a", 10}, {U"b", 10}, {U"", 0}}},
        {"a lone CR ends no line", 1, bytesOf("a\rb"), {{U"ab", 0}}},
        {"empty file", 1, {}, {{U"", 0}}},
        {"empty file, UTF-8", 0, {}, {{U"", 0}}},
        {"UTF-8 two bytes", 0, {0xC3, 0xA9}, {{U"\u00E9", 0}}},
        {"UTF-8 three bytes", 0, {0xE2, 0x82, 0xAC}, {{U"\u20AC", 0}}},
        {"UTF-8 four bytes", 0, {0xF0, 0x9F, 0x98, 0x80}, {{U"\U0001F600", 0}}},
        {"UTF-8 byte-order mark kept", 0, {0xEF, 0xBB, 0xBF, 'x'}, {{U"\uFEFFx", 0}}},
        {"UTF-8 stray bytes dropped", 0, {'a', 0x80, 'b', 0xFF, 'c'}, {{U"abc", 0}}},
        // Continuation bytes are not examined, and overlong forms decode to their value.
        {"UTF-8 lenient continuation", 0, {0xC3, 'A', 'z'}, {{std::u32string(1, char32_t(0xC1)) + U"z", 0}}},
        {"UTF-8 values up to 0x1FFFFF",
         0,
         {0xF7, 0xBF, 0xBF, 0xBF},
         {{std::u32string(1, char32_t(0x1FFFFF)), 0}}},
        {"UTF-8 sequence cut by the end", 0, {'a', 0xE2, 0x82}, {{U"a", 0}}},
        {"one byte per character", 1, {0xC3, 0xA9, '\n'}, {{U"\u00C3\u00A9", 10}, {U"", 0}}},
        // A zero byte is text like any other: it neither ends the line nor is skipped (the
        // reader once reported it as the end of the input, or dropped a single one in UTF-8).
        {"zero byte, one byte per character",
         1,
         {'a', 0, 'b', '\n', 'c'},
         {{std::u32string(U"a") + char32_t(0) + U"b", 10}, {U"c", 0}}},
        {"one zero byte, UTF-8", 0, {'a', 0, 'b'}, {{std::u32string(U"a") + char32_t(0) + U"b", 0}}},
        {"two zero bytes, UTF-8",
         0,
         {'a', 0, 0, 'b'},
         {{std::u32string(U"a") + char32_t(0) + char32_t(0) + U"b", 0}}},
        {"16-bit byte-order mark unit", 2, le16({0xFEFF, 'a'}), {{U"\uFEFFa", 0}}},
        {"16-bit odd trailing byte ignored",
         2,
         [] {
             // Three whole units and one more byte, seven bytes in all. The leftover byte must
             // produce neither a character nor an error.
             Bytes b = le16({'a', '\n', 'b'});
             b.push_back('c');
             return b;
         }(),
         {{U"a", 10}, {U"b", 0}}},
        // Surrogate halves are units of their own.
        {"16-bit surrogates stay units", 2, le16({0xD83D, 0xDE00}), {{U"\xD83D\xDE00", 0}}},
        {"16-bit zero unit", 2, le16({'x', 0, 'y'}), {{std::u32string(U"x") + char32_t(0) + U"y", 0}}},
        {"32-bit units",
         3,
         le32({0x1F600, '\r', '\n', 'q', 0x7FFFFFFF}),
         {{U"\U0001F600", 10}, {std::u32string(U"q") + char32_t(0x7FFFFFFF), 0}}},
        {"32-bit trailing bytes ignored",
         3,
         [] {
             // Seven bytes: one whole unit, then three bytes that fall one short of a second.
             Bytes b = le32({'z'});
             b.insert(b.end(), {1, 2, 3});
             return b;
         }(),
         {{U"z", 0}}},
        {"any other code reads 32-bit units", 7, le32({'k'}), {{U"k", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compares terminators as well as text, so a line cut at the wrong place fails even if its
        // characters are right.
        EXPECT_EQ(readAll(c.content, c.encoding), c.expected);
    }
}

// With the option on, a carriage return stays in the text both before a line feed and on its own.
// The buffer size is passed only to reach the last parameter.
TEST_F(LineReaderTest, CarriageReturnsCanBeKept) {
    EXPECT_EQ(readAll(bytesOf("a\r\nb\rc"), 1, 16384, true),
              (std::vector<CLine>{{U"a\r", 10}, {U"b\rc", 0}}));
}

TEST_F(LineReaderTest, Utf8SequenceSplitAcrossA16KiBRefill) {
    // 16,383 bytes, then a two-byte sequence whose lead byte is the last byte of the full buffer.
    Bytes content(16383, 'a');
    for (uint8_t b : std::initializer_list<uint8_t>{0xC3, 0xA9, '\n', 0xE2, 0x82, 0xAC}) content.push_back(b);
    // Relies on readAll's default buffer of 16384 bytes: 16383 letters plus 0xC3 fill it exactly,
    // and 0xA9 arrives with the next fill. With another default the sequence would no longer be
    // cut here.
    const std::vector<CLine> lines = readAll(content, 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, std::u32string(16383, U'a') + U"\u00E9");
    EXPECT_EQ(lines[0].terminator, 10);
    EXPECT_EQ(lines[1], (CLine{U"\u20AC", 0}));
}

TEST_F(LineReaderTest, FourByteSequenceCutAtEveryPlaceOfASmallBuffer) {
    // With fills of five bytes, prefixes 2, 3 and 4 leave three, two and one bytes of the sequence
    // in the first fill. Prefixes 0 and 1 fit it whole, and 5 starts it in the second fill.
    for (int32_t prefix = 0; prefix < 8; ++prefix) {
        SCOPED_TRACE(prefix);
        Bytes content(size_t(prefix), 'p');
        for (uint8_t b : std::initializer_list<uint8_t>{0xF0, 0x9F, 0x8E, 0xB5, 'q'}) content.push_back(b);
        EXPECT_EQ(readAll(content, 0, 5),
                  (std::vector<CLine>{{std::u32string(size_t(prefix), U'p') + U"\U0001F3B5q", 0}}));
    }
}

TEST_F(LineReaderTest, StrayBytesFillingWholeBuffersDoNotEndTheInput) {
    // A decoder that refilled only once per character would take a buffer of nothing but
    // skipped bytes for the end of the file.
    Bytes content(100, 0x80);
    for (uint8_t b : std::initializer_list<uint8_t>{'o', 'k'}) content.push_back(b);
    // With 16-byte fills the first six hold nothing but skipped bytes, and "ok" comes only after
    // four more in the seventh.
    EXPECT_EQ(readAll(content, 0, 16), (std::vector<CLine>{{U"ok", 0}}));
}

TEST_F(LineReaderTest, LinesLongerThanTheRoomAndTheBuffer) {
    std::u32string longLine;
    for (int i = 0; i < 100000; ++i) longLine += char32_t('a' + i % 26);
    // The character above 255 comes after 200 that fit in 8 bits, so the line has to turn wide
    // midway without losing what was already collected.
    std::u32string wideLine = std::u32string(200, U'x') + U"\u0101" + std::u32string(300, U'y');
    const std::u32string text = longLine + U"\n" + std::u32string(81, U'b') + U"\n" + wideLine;
    const Bytes content = bytesOf(utf8(text));
    // Even the largest buffer needs seven fills for the 100,000 letters, so the long line is
    // pieced together at each of these sizes.
    for (int32_t bufferSize : {7, 64, 16384}) {
        SCOPED_TRACE(bufferSize);
        const std::vector<CLine> lines = readAll(content, 0, bufferSize);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], (CLine{longLine, 10}));
        EXPECT_EQ(lines[1], (CLine{std::u32string(81, U'b'), 10}));
        EXPECT_EQ(lines[2], (CLine{wideLine, 0}));
    }
}

// readAll stops at the first end of input, so this test keeps calling readLine past it. Both
// outputs are spoiled before each call to prove that the reader sets them again.
TEST_F(LineReaderTest, AfterTheEndEveryLineIsEmpty) {
    const std::string file = path("end");
    writeFile(file, "x");
    CTextReaderLine reader;
    ASSERT_EQ(reader.open(CString(file.c_str()), 1, 16384), nullptr);
    CString line;
    int32_t terminator = -1;
    ASSERT_EQ(reader.readLine(line, terminator), nullptr);
    EXPECT_EQ(ascii(line), "x");
    for (int i = 0; i < 3; ++i) {
        line = "junk";
        terminator = -1;
        ASSERT_EQ(reader.readLine(line, terminator), nullptr);
        EXPECT_TRUE(line.isEmpty());
        EXPECT_EQ(terminator, 0);
    }
}

TEST_F(LineReaderTest, OpenFailureAndReopening) {
    const std::string good = path("good");
    writeFile(good, "first\nsecond\n");
    const std::string missing = path("missing");

    CTextReaderLine reader;
    EXPECT_EQ(reader.encoding(), -1);
    // With four-byte fills, "se" of the second line is already buffered once "first" has been
    // read. That leftover is what the failed open below must discard.
    ASSERT_EQ(reader.open(CString(good.c_str()), 0, 4), nullptr);
    CString line;
    int32_t terminator = -1;
    ASSERT_EQ(reader.readLine(line, terminator), nullptr);
    EXPECT_EQ(ascii(line), "first");

    const std::vector<std::string> lines = takeLines(reader.open(CString(missing.c_str()), 0, 4));
    ASSERT_GE(lines.size(), 3u);
    // Error 2 is the system's code for a file that does not exist. The message comes first, and
    // the lines after it trace the calls it passed through.
    EXPECT_EQ(lines[0], "Unable to open file '" + missing + "' for reading (error 2).");
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(lines.back().rfind("Core/CTextReaderLine( ", 0), 0u) << lines.back();
    // Nothing of the earlier file is handed out after the failed open.
    ASSERT_EQ(reader.readLine(line, terminator), nullptr);
    EXPECT_TRUE(line.isEmpty());
    EXPECT_EQ(terminator, 0);

    // The same encoding keeps its line reader, another one replaces it; both read from the start.
    ASSERT_EQ(reader.open(CString(good.c_str()), 0, 16384), nullptr);
    ASSERT_EQ(reader.readLine(line, terminator), nullptr);
    EXPECT_EQ(ascii(line), "first");
    ASSERT_EQ(reader.open(CString(good.c_str()), 1, 3), nullptr);
    // The file is plain ASCII and reads the same in both encodings, so only this check shows that
    // the new one is in effect.
    EXPECT_EQ(reader.encoding(), 1);
    ASSERT_EQ(reader.readLine(line, terminator), nullptr);
    EXPECT_EQ(ascii(line), "first");
    ASSERT_EQ(reader.readLine(line, terminator), nullptr);
    EXPECT_EQ(ascii(line), "second");
}

TEST_F(LineReaderTest, ReadErrorsComeBackWithTheirPath) {
    // A folder opens for reading but cannot be read.
    CTextReaderLine reader;
    // Opening the folder succeeds, so the failure can only surface at the first readLine. This
    // depends on a system that allows such an open and reports error 21, EISDIR, on the read.
    ASSERT_EQ(reader.open(CString(m_dir.c_str()), 1, 16384), nullptr);
    CString line;
    int32_t terminator = -1;
    const std::vector<std::string> lines = takeLines(reader.readLine(line, terminator));
    // One message line plus the three path lines counted below.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Error reading from file '" + m_dir + "', required 16384 bytes (error 21).");
    int fromLineReader = 0;
    for (const std::string& l : lines) fromLineReader += l.rfind("Core/CTextReaderLine( ", 0) == 0;
    EXPECT_EQ(fromLineReader, 3); // fill, readLine of the line reader, readLine of the object
}

TEST_F(LineReaderTest, RandomInputsMatchTheReferenceDecoder) {
    // The fixed seed makes each run produce the same inputs. The rounds share one generator, so a
    // failing round can be repeated only by running those before it as well.
    std::mt19937 random(20240611);
    // Line ends, zero, and lead, continuation and invalid UTF-8 bytes. Evenly random bytes would
    // seldom line up into the sequences and line breaks that matter here.
    const uint8_t interesting[] = {'\n', '\r', 0,    'a',  0x80, 0xBF, 0xC3, 0xA9, 0xE2,
                                   0x82, 0xAC, 0xF0, 0x9F, 0xF7, 0xF8, 0xFF, 0xFE, ' '};
    for (int round = 0; round < 400; ++round) {
        // Lengths run from 0 to 299, so empty input can occur too. About a third of the bytes are
        // then fully random and the rest come from the list above.
        Bytes content(random() % 300);
        for (uint8_t& b : content)
            b = random() % 3 == 0 ? uint8_t(random()) : interesting[random() % sizeof(interesting)];
        const int32_t encoding = int32_t(random() % 4);
        // Sizes from 1 to 40 include buffers smaller than a single 32-bit unit or a four-byte
        // UTF-8 sequence, which then has to be gathered over several fills.
        const int32_t bufferSize = int32_t(1 + random() % 40);
        const bool keep = random() % 4 == 0;
        SCOPED_TRACE(::testing::Message() << "round " << round << " encoding " << encoding << " buffer "
                                          << bufferSize << " keep CR " << keep);
        // Stops at the first mismatch, and the trace above names the settings that led to it.
        ASSERT_EQ(readAll(content, encoding, bufferSize, keep), referenceLines(content, encoding, keep));
    }
}

} // namespace linereadertest

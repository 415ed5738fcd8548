// The serial primitives: byte layouts, the string limit, the UTF-8 staging of the text writers,
// the default skip and the 32-bit position accessors.
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CPosStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include "Core/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

namespace streamstest {

using namespace kel;
using namespace streamtest;

namespace {

// Runs one write call against a fresh recording stream and returns the bytes that arrived. A null
// error gives an empty list of lines, so comparing with an empty vector checks for success and
// prints the error text when the call fails. It uses EXPECT because gtest's ASSERT macros need a
// function returning void.
Bytes writtenBy(const std::function<CError*(COutputStream&)>& write) {
    CRecordingStream out;
    EXPECT_EQ(takeLines(write(out)), std::vector<std::string>{});
    return out.bytes;
}

} // namespace

// Pins the stored form byte by byte. The expected bytes are literals rather than the result of a
// read, so a layout mistake shared by writer and reader would still show here.
TEST(SerialPrimitives, ByteLayouts) {
    struct Case {
        const char* what;
        std::function<CError*(COutputStream&)> write;
        Bytes expected;
    };
    // write() takes an address, so the numbers need named variables. The lambdas capture them by
    // reference, which holds because the table and the loop live in this same scope.
    const double one = 1.0, minusTwo = -2.0;
    const int32_t minusOne = -1, big = 0x12345678;
    // Stored low byte first, 0x73727061 becomes 61 70 72 73, which are the letters 'a', 'p', 'r',
    // 's' in reading order.
    const uint32_t aprs = 0x73727061;
    CByteBuffer block;
    ASSERT_TRUE(block.allocate(3));
    std::memcpy(block.data(), "\x01\x02\x03", 3);
    const Case cases[] = {
        {"int32 0x12345678", [&](COutputStream& s) { return s.write(&big, 4); }, {0x78, 0x56, 0x34, 0x12}},
        {"int32 -1", [&](COutputStream& s) { return s.write(&minusOne, 4); }, {0xFF, 0xFF, 0xFF, 0xFF}},
        // IEEE 754 binary64: 1.0 = 0x3FF0000000000000, -2.0 = 0xC000000000000000, little-endian.
        {"double 1.0", [&](COutputStream& s) { return s.write(&one, 8); }, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"double -2.0", [&](COutputStream& s) { return s.write(&minusTwo, 8); }, {0, 0, 0, 0, 0, 0, 0, 0xC0}},
        {"tag aprs", [&](COutputStream& s) { return s.write(&aprs, 4); }, {'a', 'p', 'r', 's'}},
        {"empty string", [](COutputStream& s) { return s.writeString(CString()); }, {0, 0, 0, 0}},
        {"string abc",
         [](COutputStream& s) { return s.writeString(CString("abc")); },
         {3, 0, 0, 0, 'a', 'b', 'c'}},
        // The count is the UTF-8 byte count, not the character count.
        {"string with e-acute",
         [](COutputStream& s) { return s.writeString(CString("caf\xE9")); },
         {5, 0, 0, 0, 'c', 'a', 'f', 0xC3, 0xA9}},
        {"wide string U+20AC",
         [](COutputStream& s) { return s.writeString(CString(U"\u20AC1")); },
         {4, 0, 0, 0, 0xE2, 0x82, 0xAC, '1'}},
        {"byte block", [&](COutputStream& s) { return s.writeByteBuffer(block); }, {3, 0, 0, 0, 1, 2, 3}},
        {"empty byte block", [](COutputStream& s) { return s.writeByteBuffer(CByteBuffer()); }, {0, 0, 0, 0}},
        {"cstr terminated",
         [](COutputStream& s) { return s.writeCStr("A\xE9", true); },
         {'A', 0xC3, 0xA9, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(writtenBy(c.write), c.expected) << c.what;
}

// Writes one value of each kind into a single stream and reads them back. Nothing in the bytes
// tells the kinds apart, so the reads must follow the order of the writes exactly.
TEST(SerialPrimitives, ReadBackPrimitives) {
    CRecordingStream out;
    const int32_t i = -123456;
    const double d = 3.25;
    CByteBuffer block;
    ASSERT_TRUE(block.allocate(100));
    // The values wrap at 256 (k = 37 gives 259, stored as 3), but all 100 stay different because 7
    // and 256 share no factor, so a shifted block cannot compare equal.
    for (int k = 0; k < 100; ++k) block.data()[k] = uint8_t(k * 7);
    ASSERT_EQ(out.write(&i, 4), nullptr);
    ASSERT_EQ(out.write(&d, 8), nullptr);
    ASSERT_EQ(out.writeString(CString("hello")), nullptr);
    ASSERT_EQ(out.writeString(CString(U"\U0001F600x")), nullptr);
    ASSERT_EQ(out.writeByteBuffer(block), nullptr);

    CMemoryReader in(out.bytes.data(), int32_t(out.bytes.size()));
    int32_t i2 = 0;
    double d2 = 0;
    CString s1, s2;
    CByteBuffer b2;
    ASSERT_EQ(in.read(&i2, 4), nullptr);
    ASSERT_EQ(in.read(&d2, 8), nullptr);
    ASSERT_EQ(in.readString(s1), nullptr);
    ASSERT_EQ(in.readString(s2), nullptr);
    ASSERT_EQ(in.readByteBuffer(b2), nullptr);
    EXPECT_EQ(i2, i);
    EXPECT_EQ(d2, d);
    EXPECT_TRUE(s1.equals("hello"));
    // Text that fits 8-bit characters comes back narrow, while U+1F600 forces the wide form. The
    // length then counts characters: the 5 stored bytes of the second string are 2 characters.
    EXPECT_FALSE(s1.isWide());
    ASSERT_TRUE(s2.isWide());
    ASSERT_EQ(s2.length(), 2);
    EXPECT_EQ(s2.charAt(0), U'\U0001F600');
    ASSERT_EQ(b2.size(), 100);
    EXPECT_EQ(std::memcmp(b2.data(), block.data(), 100), 0);
    // The reader must end exactly at the end: 4 + 8 + (4 + 5) + (4 + 5) + (4 + 100) = 134 bytes.
    EXPECT_EQ(in.position(), in.size());
}

// Pins how readString treats its stored count: where the limit lies, what a zero or negative count
// means, and how far the reader moves when it refuses.
TEST(SerialPrimitives, ReadStringCounts) {
    // A stored count, then as many 'x' bytes as are available (at most the count), then a marker.
    struct Case {
        int32_t count;
        int32_t bytesPresent;
        bool ok;
        int32_t length;   // of the string read
        int32_t consumed; // bytes the reader moved over
    };
    // A zero or negative count is a valid empty string and takes only the 4 count bytes. 61440 is
    // the last accepted count; 61441 is refused before any text is read, so the position stays at
    // 4. With 10 announced and 9 present the text read fails as a whole, again leaving the
    // position at 4.
    const Case cases[] = {
        {0, 0, true, 0, 4},
        {-1, 0, true, 0, 4},
        {INT32_MIN, 0, true, 0, 4},
        {1, 1, true, 1, 5},
        {64, 64, true, 64, 68},
        {65, 65, true, 65, 69},
        {61440, 61440, true, 61440, 61444},
        {61441, 61441, false, 0, 4},
        {INT32_MAX, 8, false, 0, 4},
        {10, 9, false, 0, 4},
    };
    for (const Case& c : cases) {
        // The cast keeps the bit pattern, so -1 is stored as FF FF FF FF and INT32_MIN as 00 00 00
        // 80.
        Bytes data = le32(uint32_t(c.count));
        data.insert(data.end(), size_t(c.bytesPresent), 'x');
        CMemoryReader in(data.data(), int32_t(data.size()));
        // Starting from a filled string shows that the old text goes away in every row, including
        // those that fail.
        CString s("previous");
        const auto lines = takeLines(in.readString(s));
        EXPECT_EQ(lines.empty(), c.ok) << c.count;
        EXPECT_EQ(s.length(), c.length) << c.count;
        EXPECT_EQ(in.position(), c.consumed) << c.count;
    }
}

// Only the count is present, with no text behind it. The length message must therefore come from
// the limit check and not from a failed read of the text.
TEST(SerialPrimitives, ReadStringTooLongMessage) {
    Bytes data = le32(61441);
    CMemoryReader in(data.data(), 4);
    CString s;
    EXPECT_EQ(takeLines(in.readString(s)),
              (std::vector<std::string>{"String length 61441 too long in readString().",
                                        "Core/CInputStream( 44 )"}));
}

// A failed read inside readString gives three lines: the memory reader's message, the reader's own
// location, and the location readString adds. The added number tells the two reads apart, 38 for
// the count and 51 for the text, so those numbers are part of what is tested.
TEST(SerialPrimitives, ReadStringErrorsCarryLocations) {
    Bytes shortCount = {1, 2};
    CMemoryReader a(shortCount.data(), 2);
    CString s;
    auto lines = takeLines(a.readString(s));
    // The size is asserted first because the lines below index into the vector.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Premature end of memory resource while reading (pos 0, count 4, size 2).");
    EXPECT_EQ(lines[2], "Core/CInputStream( 38 )");

    // The count says 5 but one letter follows, so the data is 4 + 1 = 5 bytes and the failing read
    // starts at position 4.
    Bytes shortText = le32(5);
    shortText.push_back('a');
    CMemoryReader b(shortText.data(), int32_t(shortText.size()));
    lines = takeLines(b.readString(s));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Premature end of memory resource while reading (pos 4, count 5, size 5).");
    EXPECT_EQ(lines[2], "Core/CInputStream( 51 )");
    EXPECT_TRUE(s.isEmpty());
}

// The writer takes exactly what the reader takes back: the limit counts bytes of UTF-8, so a text
// of 2- or 4-byte characters reaches it with a half or a quarter as many characters. A refused
// text leaves the destination untouched (no count, no bytes, no write call).
TEST(SerialPrimitives, WriteStringTakesWhatReadStringTakes) {
    // Builds n copies of c, plus tail unless it is 0. The text is handed over as a zero-terminated
    // string, so c itself must not be 0.
    auto repeated = [](char32_t c, int32_t n, char32_t tail = 0) {
        std::u32string t(size_t(n), c);
        if (tail) t.push_back(tail);
        return CString(t.c_str());
    };
    struct Case {
        const char* what;
        CString text;
        int32_t utf8Bytes; // worked out from the encoding: 1, 2, 3 or 4 bytes per character
    };
    // The rows meet the limit from each encoded length: 30720 * 2, 20480 * 3 and 15360 * 4 are all
    // 61440. One ASCII letter more gives 61441, and one emoji more gives 15361 * 4 = 61444. The
    // narrow e-acute rows matter because each character is one byte in memory but two when stored.
    const Case cases[] = {
        {"61440 ASCII", CString(std::string(61440, 'q').c_str()), 61440},
        {"61441 ASCII", CString(std::string(61441, 'q').c_str()), 61441},
        {"30720 narrow e-acute", CString(std::string(30720, '\xE9').c_str()), 61440},
        {"30720 narrow e-acute and one ASCII", CString((std::string(30720, '\xE9') + "q").c_str()), 61441},
        {"20480 euro signs", repeated(U'\u20AC', 20480), 61440},
        {"15360 emoji", repeated(U'\U0001F600', 15360), 61440},
        {"15360 emoji and one ASCII", repeated(U'\U0001F600', 15360, U'q'), 61441},
        {"15361 emoji", repeated(U'\U0001F600', 15361), 61444},
    };
    for (const Case& c : cases) {
        CRecordingStream out;
        const auto lines = takeLines(out.writeString(c.text));
        // The reader's own constant decides which rows the writer must accept, which ties the two
        // limits together.
        if (c.utf8Bytes <= CInputStream::kMaxStringBytes) {
            ASSERT_EQ(lines, std::vector<std::string>{}) << c.what;
            // Asserted before the next line takes the first 4 bytes, which would run past the end
            // of a shorter result.
            ASSERT_EQ(out.bytes.size(), size_t(4 + c.utf8Bytes)) << c.what;
            EXPECT_EQ(Bytes(out.bytes.begin(), out.bytes.begin() + 4), le32(uint32_t(c.utf8Bytes))) << c.what;
            CMemoryReader in(out.bytes.data(), int32_t(out.bytes.size()));
            CString back;
            ASSERT_EQ(takeLines(in.readString(back)), std::vector<std::string>{}) << c.what;
            EXPECT_TRUE(back.equals(c.text)) << c.what;
        } else {
            ASSERT_EQ(lines.size(), 2u) << c.what;
            EXPECT_EQ(lines[0], "String length " + std::to_string(c.utf8Bytes) +
                                    " too long in writeString(): a stored text can hold at most 61440 "
                                    "bytes of UTF-8.")
                << c.what;
            // rfind() with start position 0 matches only at the beginning, so this is a prefix
            // test that leaves the location number open.
            EXPECT_EQ(lines[1].rfind("Core/COutputStream( ", 0), 0u) << c.what;
            EXPECT_TRUE(out.bytes.empty()) << c.what;
            // The recording stream also notes refused and empty calls, so an empty list proves
            // that the encoded length was known before the first write call.
            EXPECT_TRUE(out.writes.empty()) << c.what;
        }
    }
}

// The write buffer that records, messages and files are built in gets nothing from a refused
// text, so what was written before it is still a whole record.
TEST(SerialPrimitives, RefusedStringLeavesTheWriteBufferAsItWas) {
    CWriteSeqBuffer buffer;
    ASSERT_EQ(buffer.writeString(CString("kept")), nullptr);
    EXPECT_FALSE(takeLines(buffer.writeString(CString(std::string(61441, 'x').c_str()))).empty());
    // 4 bytes of count and the 4 letters of "kept"; the refused text must not have left even its
    // own count behind.
    ASSERT_EQ(buffer.getSize(), 8);
    Bytes bytes(8);
    buffer.copyTo(bytes.data());
    CMemoryReader in(bytes.data(), 8);
    CString back;
    ASSERT_EQ(in.readString(back), nullptr);
    EXPECT_TRUE(back.equals("kept"));
}

// Four stored bytes become three characters, since C3 A9 is the single character U+00E9. That
// still fits 8 bits, so decoding alone must not turn the string wide.
TEST(SerialPrimitives, ReadStringDecodesUtf8AndStaysNarrow) {
    Bytes data = le32(4);
    append(data, {'A', 0xC3, 0xA9, 'B'});
    CMemoryReader in(data.data(), int32_t(data.size()));
    CString s;
    ASSERT_EQ(in.readString(s), nullptr);
    EXPECT_FALSE(s.isWide());
    ASSERT_EQ(s.length(), 3);
    EXPECT_EQ(s.charAt(1), char32_t(0xE9));
}

// Reads a field of fixed size: the text ends at the first zero or at the end of the field, but the
// reader moves over the whole field either way.
TEST(SerialPrimitives, ReadFixedCStr) {
    struct Case {
        Bytes data;
        int32_t len;
        bool ok;
        std::string expected;
        int32_t consumed;
    };
    // In the first row the text is "ab", yet 5 bytes are consumed and only the 'z' remains. A
    // field without a zero is taken in full. Length 0 reads nothing but still empties the string,
    // and a field longer than the data fails with an empty string and an unmoved position.
    const Case cases[] = {
        {{'a', 'b', 0, 'c', 'd', 'z'}, 5, true, "ab", 5},
        {{'a', 'b', 'c', 'd', 'e', 'z'}, 5, true, "abcde", 5},
        {{0, 'b', 'c'}, 3, true, "", 3},
        {{'a', 'b'}, 0, true, "", 0},
        {{'a', 'b'}, 3, false, "", 0},
    };
    for (const Case& c : cases) {
        CMemoryReader in(c.data.data(), int32_t(c.data.size()));
        CString s("old");
        EXPECT_EQ(takeLines(in.readFixedCStr(c.len, s)).empty(), c.ok);
        EXPECT_EQ(text(s), c.expected);
        EXPECT_FALSE(s.isWide());
        EXPECT_EQ(in.position(), c.consumed);
    }
    // 8-bit characters are taken as they are, without UTF-8 decoding.
    Bytes latin = {0xC3, 0xA9};
    CMemoryReader in(latin.data(), 2);
    CString s;
    ASSERT_EQ(in.readFixedCStr(2, s), nullptr);
    ASSERT_EQ(s.length(), 2);
    EXPECT_EQ(s.charAt(0), char32_t(0xC3));
}

TEST(SerialPrimitives, ReadByteBufferSizes) {
    // A negative size is refused; a size larger than the data fails with the reader's error.
    Bytes negative = le32(uint32_t(-5));
    append(negative, {1, 2, 3, 4, 5});
    CMemoryReader a(negative.data(), int32_t(negative.size()));
    CByteBuffer b;
    auto lines = takeLines(a.readByteBuffer(b));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Invalid byte block size -5 in readByteBuffer().");
    // The size itself has been consumed, but none of the five bytes behind it.
    EXPECT_EQ(a.position(), 4);

    // The size says 10 and 4 bytes follow, so the data is 8 bytes long and the failing read starts
    // at position 4.
    Bytes truncated = le32(10);
    append(truncated, {1, 2, 3, 4});
    CMemoryReader c(truncated.data(), int32_t(truncated.size()));
    lines = takeLines(c.readByteBuffer(b));
    // The read's error comes back without a further location line.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Premature end of memory resource while reading (pos 4, count 10, size 8).",
                         "Core/CMemoryReader( 87 )"}));

    Bytes zero = le32(0);
    CMemoryReader d(zero.data(), 4);
    ASSERT_EQ(d.readByteBuffer(b), nullptr);
    EXPECT_EQ(b.size(), 0);
}

TEST(SerialPrimitives, ForgedByteBufferSizeAllocatesOnlyWhatIsThere) {
    // A size of nearly 2 GB in front of 16 bytes: the reader fails at the end of the data without
    // ever holding a block much larger than the data it really read.
    Bytes data = le32(0x7FFFFFF0);
    data.insert(data.end(), 16, 0xAB);
    // This stream exposes no memory, so the remaining length cannot be looked up in advance and
    // the reader has to find the end by asking for bytes.
    CPlainInput in(data);
    CByteBuffer b;
    EXPECT_FALSE(takeLines(in.readByteBuffer(b)).empty());
    EXPECT_LE(b.size(), 1 << 20);
    // No single request may exceed 1 MB, so the stored size never reaches the stream as one huge
    // read.
    for (int32_t r : in.reads) EXPECT_LE(r, 1 << 20);
}

TEST(SerialPrimitives, LargeByteBufferReadsInGrowingPieces) {
    // 3145745 bytes: above the 1 MB bound that the test before sets for a single read, and 17
    // bytes past a round size so that the end falls inside a piece.
    const int32_t n = 3 * (1 << 20) + 17;
    Bytes data = le32(uint32_t(n));
    // i * 31 alone would repeat every 256 bytes; the shifted term stretches the period to 131072
    // bytes, so pieces displaced by less than that do not compare equal.
    for (int32_t i = 0; i < n; ++i) data.push_back(uint8_t(i * 31 + (i >> 9)));
    CMemoryReader in(data.data(), int32_t(data.size()));
    CByteBuffer b;
    ASSERT_EQ(in.readByteBuffer(b), nullptr);
    ASSERT_EQ(b.size(), n);
    EXPECT_EQ(std::memcmp(b.data(), data.data() + 4, size_t(n)), 0);
}

// Each char counts as the character with that code, not as UTF-8 already. For 0xE9 the top two
// bits give C0 + 3 = C3 and the low six give 80 + 29 = A9. 0x7F is the last value that stays one
// byte.
TEST(SerialPrimitives, WriteCStrEncoding) {
    EXPECT_EQ(writtenBy([](COutputStream& s) { return s.writeCStr("\xE9", false); }), (Bytes{0xC3, 0xA9}));
    EXPECT_EQ(writtenBy([](COutputStream& s) { return s.writeCStr("\x7F\x80\xFF", false); }),
              (Bytes{0x7F, 0xC2, 0x80, 0xC3, 0xBF}));
}

TEST(SerialPrimitives, WriteWideStrEncoding) {
    struct Case {
        char32_t c;
        Bytes expected;
    };
    // The rows sit on both sides of each change in encoded length: 7F/80, 7FF/800 and FFFF/10000.
    // Surrogates (D800 to DFFF) and values above 10FFFF give no bytes at all and no error either,
    // since writtenBy also expects success.
    const Case cases[] = {
        {U'A', {0x41}},
        {0x7F, {0x7F}},
        {0x80, {0xC2, 0x80}},
        {0xE9, {0xC3, 0xA9}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0xD7FF, {0xED, 0x9F, 0xBF}},
        {0xD800, {}},
        {0xDFFF, {}},
        {0xE000, {0xEE, 0x80, 0x80}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}},
        {0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
        {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
        {0x110000, {}},
        {char32_t(0x7FFFFFFF), {}},
    };
    for (const Case& c : cases) {
        const char32_t text[2] = {c.c, 0};
        EXPECT_EQ(writtenBy([&](COutputStream& s) { return s.writeWideStr(text, false); }), c.expected)
            << std::hex << uint32_t(c.c);
    }
}

TEST(SerialPrimitives, WriteCStrStagingPieces) {
    // Sizes of the write calls for texts of ASCII bytes (a) and two-byte characters (e).
    struct Case {
        std::string text;
        bool terminate;
        std::vector<int32_t> writes;
    };
    // Text goes out in pieces of at most 512 bytes. 600 letters make 512 + 88, and a terminator
    // joins the last piece as byte 89. A text that ends exactly on a full piece causes no empty
    // write after it, and an empty text without terminator causes no write at all.
    const Case cases[] = {
        {"", false, {}},
        {"", true, {1}},
        {std::string(600, 'a'), false, {512, 88}},
        {std::string(600, 'a'), true, {512, 89}},
        {std::string(512, 'a'), false, {512}},
        {std::string(1024, 'a'), false, {512, 512}},
        // At 511 buffered bytes a two-byte character no longer fits: 511 go out first.
        {std::string(511, 'a') + "\xE9", false, {511, 2}},
        {std::string(510, 'a') + "\xE9", false, {512}},
    };
    for (const Case& c : cases) {
        CRecordingStream out;
        ASSERT_EQ(out.writeCStr(c.text.c_str(), c.terminate), nullptr);
        EXPECT_EQ(out.writes, c.writes) << c.text.size() << (c.terminate ? " terminated" : "");
    }
}

TEST(SerialPrimitives, WriteWideStrStagingPieces) {
    struct Case {
        std::u32string text;
        std::vector<int32_t> writes;
    };
    // Here room for the longest character, 4 bytes, is what counts: 508 + 4 fills the piece
    // exactly, while at 509 the piece goes out first. The dropped surrogate in the last row leaves
    // nothing to write, so no second call follows.
    const Case cases[] = {
        {std::u32string(600, U'a'), {512, 88}},
        // More than 508 buffered bytes: a longer character goes into a fresh piece.
        {std::u32string(509, U'a') + U"\U0001F600", {509, 4}},
        {std::u32string(508, U'a') + U"\U0001F600", {512}},
        {std::u32string(509, U'a') + U"\xD800", {509}},
    };
    for (const Case& c : cases) {
        CRecordingStream out;
        ASSERT_EQ(out.writeWideStr(c.text.c_str(), false), nullptr);
        EXPECT_EQ(out.writes, c.writes) << c.text.size();
    }
}

// Each write call inside the text writers adds its own location to a failure, except the final one
// of writeCStr. Choosing the text and the index of the refused call steers the failure to one
// particular place.
TEST(SerialPrimitives, TextWriterFailuresCarryLocations) {
    struct Case {
        std::function<CError*(COutputStream&)> write;
        int32_t failFrom;
        std::string location; // empty: the final write's error comes back unchanged
    };
    const std::string ascii(600, 'a');
    const std::string latin = std::string(511, 'a') + "\xE9";
    const std::u32string wideAscii(600, U'a');
    // The euro sign needs 3 bytes and 509 + 3 would fit into 512. The 509 letters still go out
    // first, because the check only asks whether more than 508 bytes are buffered; this is why a
    // location is expected for this text.
    const std::u32string wideLong = std::u32string(509, U'a') + U"\x20AC";
    // With failFrom 0 the full 512-byte piece of the ASCII text is refused, with 1 the closing 88
    // bytes. For writeString call 0 is the count and call 1 the text, whose error carries a
    // CWriteSeqBuffer location. An empty byte block still writes its count, so it can fail too.
    const Case cases[] = {
        {[&](COutputStream& s) { return s.writeCStr(ascii.c_str(), false); }, 0, "Core/COutputStream( 90 )"},
        {[&](COutputStream& s) { return s.writeCStr(latin.c_str(), false); }, 0, "Core/COutputStream( 112 )"},
        {[&](COutputStream& s) { return s.writeCStr(ascii.c_str(), false); }, 1, ""},
        {[&](COutputStream& s) { return s.writeWideStr(wideAscii.c_str(), false); }, 0,
         "Core/COutputStream( 152 )"},
        {[&](COutputStream& s) { return s.writeWideStr(wideLong.c_str(), false); }, 0,
         "Core/COutputStream( 174 )"},
        {[&](COutputStream& s) { return s.writeString(CString("abc")); }, 0, "Core/COutputStream( 16 )"},
        {[&](COutputStream& s) { return s.writeString(CString("abc")); }, 1, "Core/CWriteSeqBuffer( 152 )"},
        {[&](COutputStream& s) { return s.writeByteBuffer(CByteBuffer()); }, 0, "Core/COutputStream( 47 )"},
    };
    for (const Case& c : cases) {
        CRecordingStream out;
        out.failFrom = c.failFrom;
        const auto lines = takeLines(c.write(out));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Refused.");
        if (c.location.empty()) {
            // Just the message and the recording stream's own location, with nothing added by the
            // writer.
            EXPECT_EQ(lines.size(), 2u);
        } else {
            EXPECT_EQ(lines.back(), c.location);
        }
    }
}

TEST(SerialPrimitives, DefaultSkip) {
    struct Case {
        int32_t count;
        size_t dataSize;
        bool ok;
        std::vector<int32_t> reads;
    };
    // The default skip reads and discards in pieces of at most 32768 bytes: 100000 is 3 * 32768 =
    // 98304 plus 1696. Zero and negative counts succeed without a read. In the last row the first
    // piece already exceeds the 100 bytes present, and no further read is tried.
    const Case cases[] = {
        {0, 10, true, {}},
        {-5, 10, true, {}},
        {10, 10, true, {10}},
        {100000, 100000, true, {32768, 32768, 32768, 1696}},
        {40000, 100, false, {32768}},
    };
    for (const Case& c : cases) {
        CPlainInput in(Bytes(c.dataSize, 1));
        const auto lines = takeLines(in.skip(c.count));
        EXPECT_EQ(lines.empty(), c.ok) << c.count;
        if (!c.ok) {
            EXPECT_EQ(lines.back(), "Core/CInputStream( 21 )");
        }
        EXPECT_EQ(in.reads, c.reads) << c.count;
    }
}

TEST(SerialPrimitives, SkipDoesNotAllocateForSmallCounts) {
    CPlainInput in(Bytes(64, 1));
    // Taken after the stream and its data exist, so only the skip lies between the two readings of
    // the counter.
    const uint64_t before = CMemoryPool::threadAllocCount();
    ASSERT_EQ(in.skip(64), nullptr);
    EXPECT_EQ(CMemoryPool::threadAllocCount(), before);
}

namespace {

// Reports one chosen value as both size and position, so that sizes beyond 2 GB can be tested
// without a file of that size.
class CFakePosStream : public CPosStream {
public:
    explicit CFakePosStream(int64_t value) : m_value(value) {}
    CError* getPosition(int64_t& position) override {
        position = m_value;
        return nullptr;
    }
    CError* setPosition(int64_t) override { return nullptr; }
    CError* getSize(int64_t& size) override {
        size = m_value;
        return nullptr;
    }

private:
    int64_t m_value;
};

} // namespace

TEST(SerialPrimitives, IntAccessorsRefuse2GB) {
    struct Case {
        int64_t value;
        bool ok;
    };
    // 2147483647 is the largest value an int32_t holds. 4294967297 is 2^32 + 1, which plain
    // truncation would turn into a believable 1. Negative values are refused with the same
    // message.
    const Case cases[] = {
        {0, true}, {2147483647LL, true}, {2147483648LL, false}, {4294967297LL, false}, {-1, false}};
    for (const Case& c : cases) {
        CFakePosStream s(c.value);
        // -7 is no valid answer in any row, so finding it afterwards proves that a refused call
        // left the output alone.
        int32_t size = -7, position = -7;
        auto sizeLines = takeLines(s.getSizeInt(size));
        auto posLines = takeLines(s.getPositionInt(position));
        if (c.ok) {
            EXPECT_TRUE(sizeLines.empty());
            EXPECT_TRUE(posLines.empty());
            EXPECT_EQ(size, c.value);
            EXPECT_EQ(position, c.value);
        } else {
            EXPECT_EQ(sizeLines, (std::vector<std::string>{"The size of the stream is above allowed 2 GB.",
                                                           "Core/CPosStream( 37 )"}));
            EXPECT_EQ(posLines, (std::vector<std::string>{"The size of the stream is above allowed 2 GB.",
                                                          "Core/CPosStream( 18 )"}));
            EXPECT_EQ(size, -7);
            EXPECT_EQ(position, -7);
        }
    }
}

} // namespace streamstest

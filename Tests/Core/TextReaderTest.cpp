// The text reader: line handling with positions, the line-feed modes, comments, escapes, the
// token readers with their messages, the encodings and pushing back.
#include "Core/Streams/CTextReader.h"

#include "Core/Streams/CFileReader.h"

#include "Core/TextTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace textreadertest {

using namespace kel;
using namespace texttest;

namespace {

// Runs a text reader over small files written to a temporary folder and compares the characters,
// positions and error messages it yields. The fixture's open writes the bytes, opens a new file
// reader on them and attaches the one text reader kept for the whole test, so every reference it
// returns names the same object and a later open replaces the text behind earlier ones. Expected
// messages contain the file's name, which open stores, so they can only be built once open has
// run. The helpers drain the text either raw or with comments and escapes resolved, and the tests
// then call the token readers directly.
class TextReaderTest : public CTempFolderTest {
protected:
    // Opens a reader on the bytes; both line-feed flags are cleared unless asked otherwise.
    CTextReader& open(const Bytes& content, int32_t encoding = CTextReader::kEncodingUTF8,
                      bool lineFeeds = true, bool commentsOff = false) {
        m_name = path("text.cfg");
        writeFile(m_name, content);
        m_file = std::make_unique<CFileReader>();
        EXPECT_EQ(m_file->open(CString(m_name.c_str())), nullptr);
        // The reader survives repeated calls, so the second and later opens in a test also check
        // that line, column and pushed-back state start afresh.
        if (!m_reader) m_reader = std::make_unique<CTextReader>();
        EXPECT_EQ(takeLines(m_reader->open(*m_file, commentsOff, encoding)), std::vector<std::string>{});
        // This has to follow the reader's open, which turns both flags on again even if an earlier
        // call cleared them.
        if (lineFeeds) {
            m_reader->setSkipNextLineFeed(false);
            m_reader->setLineFeedsSkipped(false);
        }
        return *m_reader;
    }
    CTextReader& open(const std::string& content, bool lineFeeds = true) {
        return open(bytesOf(content), CTextReader::kEncodingUTF8, lineFeeds);
    }

    // Works below comments and escapes, so slashes and backslashes come out as they stand. Zero
    // can serve as the end mark because zero characters in the data are skipped by the reader.
    static std::u32string rawChars(CTextReader& reader) {
        std::u32string out;
        for (char32_t c = reader.readRawChar(); c != 0; c = reader.readRawChar()) out += c;
        return out;
    }
    // readChar until the end of the text; an error is returned as its message line.
    static std::u32string readChars(CTextReader& reader, std::string* error = nullptr) {
        std::u32string out;
        for (;;) {
            char32_t c = 0;
            // The caller owns a returned error, so it is either turned into text or destroyed
            // here. The characters read before the error are still returned, which lets a case
            // check both.
            if (CError* e = reader.readChar(c)) {
                if (error)
                    *error = message(e);
                else
                    CError::destroy(e);
                return out;
            }
            // A zero ends the text only if it was not written as an escape; without the second
            // test an escaped zero would cut the result short.
            if (c == 0 && !reader.isLastEscaped()) return out;
            out += c;
        }
    }

    // "(file 'NAME', line L, pos P)."
    std::string at(int line, int column) const {
        return "(file '" + m_name + "', line " + std::to_string(line) + ", pos " + std::to_string(column) +
               ").";
    }

    std::string m_name;
    // Declared before the reader that draws on it, so it is destroyed after it.
    std::unique_ptr<CFileReader> m_file;
    std::unique_ptr<CTextReader> m_reader;
};

} // namespace

TEST_F(TextReaderTest, LineStartsPositionsAndCarriageReturns) {
    // Blanks and tabs at the start of a line are not delivered but do count: two blanks put 'a' at
    // column 3, and the tab fills columns 1 to 4, so 'c' is at 5. A carriage return is dropped as
    // well yet takes a column, which puts the line feed after 'c' at 7 and 'e' at 4. A line feed
    // still belongs to the line it ends.
    CTextReader& reader = open("  ab\n\tc\r\n d\re\n");
    struct Expected {
        char32_t c;
        uint32_t line, column;
        bool first;
    };
    const Expected expected[] = {
        {'a', 1, 3, true}, {'b', 1, 4, false}, {10, 1, 5, false},  {'c', 2, 5, true},
        {10, 2, 7, false}, {'d', 3, 2, true},  {'e', 3, 4, false}, {10, 3, 5, false},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(::testing::Message() << "char " << uint32_t(e.c) << " line " << e.line);
        EXPECT_EQ(reader.readRawChar(), e.c);
        EXPECT_EQ(reader.line(), e.line);
        EXPECT_EQ(reader.column(), e.column);
        EXPECT_EQ(reader.isFirstOnLine(), e.first);
    }
    // Reading past the end is allowed and keeps giving zero.
    EXPECT_EQ(reader.readRawChar(), 0u);
    EXPECT_EQ(reader.readRawChar(), 0u);
}

TEST_F(TextReaderTest, LineFeedModes) {
    EXPECT_EQ(rawChars(open("a\nb\nc")), U"a\nb\nc");
    // A freshly opened reader swallows every line feed.
    EXPECT_EQ(rawChars(open("a\nb\nc", false)), U"abc");
    // Only the flag for the next line feed is cleared, so the first one is delivered; after it the
    // general mode applies again and the later ones are swallowed.
    CTextReader& once = open("a\nb\nc\n", false);
    once.setSkipNextLineFeed(false);
    EXPECT_EQ(rawChars(once), U"a\nbc");
    // The reverse mix: one line feed is skipped, then the cleared general mode lets the following
    // one through.
    CTextReader& skipOne = open("a\nb\nc");
    skipOne.setSkipNextLineFeed(true);
    EXPECT_EQ(rawChars(skipOne), U"ab\nc");
}

TEST_F(TextReaderTest, Comments) {
    struct Case {
        const char* text;
        std::u32string expected;
    };
    // Line feeds are kept here, yet the one that ends a line comment goes with the comment, as
    // does the blank after a block comment. A slash followed by neither a slash nor a star, or by
    // the end of the text, stays a character. The plain reader passes over a directive like a
    // comment.
    const Case cases[] = {
        {"x//c\ny", U"xy"}, {"x/*c*/ y", U"xy"}, {"x/**c\n**/y", U"xy"}, {"a/b", U"a/b"},
        {"a/", U"a/"},      {"x//\ny", U"xy"},   {"x// end", U"x"},      {"x//$directive\ny", U"xy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readChars(open(c.text)), c.expected);
    }
    // With comments off a slash is an ordinary character.
    EXPECT_EQ(readChars(open(bytesOf("x//c"), CTextReader::kEncodingUTF8, true, true)), U"x//c");

    // The slash handed out keeps its own position.
    CTextReader& reader = open("ab/c");
    char32_t c = 0;
    ASSERT_EQ(reader.readChar(c), nullptr);
    ASSERT_EQ(reader.readChar(c), nullptr);
    // To tell a slash from a comment the reader must look at the 'c' behind it, so the column has
    // to be that of the slash, 3, and not 4.
    ASSERT_EQ(reader.readChar(c), nullptr);
    EXPECT_EQ(c, U'/');
    EXPECT_EQ(reader.column(), 3u);
    ASSERT_EQ(reader.readChar(c), nullptr);
    EXPECT_EQ(c, U'c');
    EXPECT_EQ(reader.column(), 4u);

    std::string error;
    readChars(open("ab\n  /* never closed\n"), &error);
    EXPECT_EQ(error, "Unfinished comment " + at(2, 3));
}

TEST_F(TextReaderTest, DirectivesReachTheOverride) {
    class CDirectiveReader : public CTextReader {
    public:
        // Called with the two slashes and the dollar sign already consumed, so the collected text
        // starts at "set". The loop also takes the line feed, which is why the main text reads
        // "ab" without one.
        CError* readDirective() override {
            for (char32_t c = readRawChar(); c != 0 && c != 10; c = readRawChar()) directive += c;
            return nullptr;
        }
        std::u32string directive;
    };
    const std::string file = path("directive.cfg");
    writeFile(file, "a//$set x\nb");
    CFileReader input;
    ASSERT_EQ(input.open(CString(file.c_str())), nullptr);
    CDirectiveReader reader;
    ASSERT_EQ(reader.open(input, false, CTextReader::kEncodingUTF8), nullptr);
    reader.setSkipNextLineFeed(false);
    reader.setLineFeedsSkipped(false);
    EXPECT_EQ(readChars(reader), U"ab");
    EXPECT_EQ(reader.directive, U"set x");
}

TEST_F(TextReaderTest, Escapes) {
    struct Case {
        const char* text;
        std::u32string expected;
        std::string error; // message, empty for none
    };
    const Case cases[] = {
        {"\\n\\t\\r\\b", U"\n\t\r\b", ""},
        {"\\x41g", U"Ag", ""},
        {"\\u0041", U"A", ""},
        {"\\U0001F600!", U"\U0001F600!", ""},
        {"\\\"\\\\\\/", U"\"\\/", ""},
        {"a\\\nb", U"ab", ""},
        {"\\u004 ", U"", "Invalid hexadecimal value (file '%', line 1, pos 1)."},
        {"x\\xg", U"x", "Empty hexadecimal value (file '%', line 1, pos 2)."},
        {"ab\\", U"ab", "Premature end of file (file '%', line 1, pos 3)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_EQ(readChars(open(c.text), &error), c.expected);
        std::string expectedError = c.error;
        if (const size_t p = expectedError.find('%'); p != std::string::npos)
            expectedError.replace(p, 1, m_name);
        EXPECT_EQ(error, expectedError);
    }
    // The value of \x wraps at 32 bits.
    CTextReader& reader = open("\\x1000000041 ");
    char32_t c = 0;
    ASSERT_EQ(reader.readChar(c), nullptr);
    EXPECT_EQ(c, char32_t(0x41));
    EXPECT_TRUE(reader.isLastEscaped());
    // A backslash before the line feed joins the lines and swallows the next line's line feed.
    EXPECT_EQ(readChars(open("a\\\nb\nc\nd")), U"abc\nd");
}

TEST_F(TextReaderTest, Identifiers) {
    CTextReader& reader = open("  my-name.x = 1");
    CString text;
    CTextReader::CTextPos start;
    // The last two arguments are extra characters accepted inside the name, here the dash and the
    // dot; zero means none. Leading blanks are skipped before the start position is taken, so it
    // is column 3.
    ASSERT_EQ(reader.parseId(text, &start, '-', '.'), nullptr);
    EXPECT_EQ(ascii(text), "my-name.x");
    EXPECT_EQ(start.line, 1u);
    EXPECT_EQ(start.column, 3u);
    EXPECT_EQ(ascii(start.name), m_name);
    EXPECT_EQ(reader.readRawChar(), U' '); // the blank after it was given back

    // The message shows the character as its decimal code: 57 is '9', which may not begin an
    // identifier.
    EXPECT_EQ(message(open("9abc").parseId(text, nullptr, '-', '.')),
              "Invalid character '57' encountered " + at(1, 1));
    EXPECT_EQ(message(open("=x").parseId(text, nullptr, '-', '.')), "Premature end of file " + at(1, 1));
    // At the end of the text the position is that of the last character read.
    EXPECT_EQ(message(open("   ").parseId(text, nullptr, 0, 0)), "Premature end of file " + at(1, 3));

    // Digits after the first character; wide characters are not identifier characters.
    CTextReader& digits = open("_a9\xC3\xA9");
    ASSERT_EQ(digits.parseId(text, nullptr, 0, 0), nullptr);
    EXPECT_EQ(ascii(text), "_a9");
    EXPECT_EQ(digits.readRawChar(), U'\u00E9');

    // The line feed that ends an identifier is dropped in the swallowing mode.
    CTextReader& lines = open("ab\ncd", false);
    ASSERT_EQ(lines.parseId(text, nullptr, 0, 0), nullptr);
    EXPECT_EQ(ascii(text), "ab");
    EXPECT_EQ(lines.readRawChar(), U'c');
}

TEST_F(TextReaderTest, Strings) {
    CString text;
    CTextReader::CTextPos start;
    CTextReader& pieces = open("x = \"ab\" /* between */ \"cd\";");
    char32_t c = 0;
    ASSERT_EQ(pieces.readChar(c), nullptr); // x
    ASSERT_EQ(pieces.readChar(c), nullptr); // blank
    ASSERT_EQ(pieces.readChar(c), nullptr); // =
    // Neighbouring pieces in the same kind of quote are joined across blanks and comments. The
    // start is the first opening quote, column 5, and the semicolon found while looking for
    // another piece is given back.
    ASSERT_EQ(pieces.parseStr(text, &start, false), nullptr);
    EXPECT_EQ(ascii(text), "abcd");
    EXPECT_EQ(start.column, 5u);
    EXPECT_EQ(pieces.readRawChar(), U';');

    // A piece in the other kind of quote is not joined: its quote is given back, while the blank
    // before it is used up.
    CTextReader& mixed = open("'ab' \"cd\"");
    ASSERT_EQ(mixed.parseStr(text, nullptr, false), nullptr);
    EXPECT_EQ(ascii(text), "ab");
    EXPECT_EQ(mixed.readRawChar(), U'"');

    ASSERT_EQ(open("\"a\\\"b // not a comment\"").parseStr(text, nullptr, false), nullptr);
    EXPECT_EQ(ascii(text), "a\"b // not a comment");

    // Pieces on following lines join only in the swallowing mode.
    ASSERT_EQ(open("\"ab\"\n\"cd\"", false).parseStr(text, nullptr, false), nullptr);
    EXPECT_EQ(ascii(text), "abcd");
    ASSERT_EQ(open("\"ab\"\n\"cd\"").parseStr(text, nullptr, false), nullptr);
    EXPECT_EQ(ascii(text), "ab");

    // The line feed itself is the position reported, column 4 after the quote and two letters; at
    // the end of the text, in the next case, it is the last character read, column 3.
    EXPECT_EQ(message(open("\"ab\ncd\"").parseStr(text, nullptr, false)),
              "Unfinished line when reading string " + at(1, 4));
    EXPECT_EQ(message(open("\"ab").parseStr(text, nullptr, false)),
              "Premature end of file when reading string " + at(1, 3));
    EXPECT_EQ(message(open("  word").parseStr(text, nullptr, false)),
              "String's starting quote expected " + at(1, 3));

    // The last argument set to true also accepts a bare word without quotes, which ends at the
    // blank.
    CTextReader& word = open("  plain-word_1 rest");
    ASSERT_EQ(word.parseStr(text, nullptr, true), nullptr);
    EXPECT_EQ(ascii(text), "plain-word_1");
    EXPECT_EQ(word.readRawChar(), U' ');

    CTextReader& wide = open("\"\xE2\x82\xAC\\u0101\"");
    ASSERT_EQ(wide.parseStr(text, nullptr, false), nullptr);
    EXPECT_EQ(chars(text), U"\u20AC\u0101");
}

TEST_F(TextReaderTest, Words) {
    CString text;
    CTextReader& reader = open("ab-1_c!x");
    ASSERT_EQ(reader.parseWord(text, nullptr), nullptr);
    EXPECT_EQ(ascii(text), "ab-1_c");
    EXPECT_EQ(reader.readRawChar(), U'!');
    // A word may be empty: no error results, and the text left from the previous call is cleared.
    CTextReader& empty = open("!");
    ASSERT_EQ(empty.parseWord(text, nullptr), nullptr);
    EXPECT_TRUE(text.isEmpty());
    CTextReader& line = open("ab\ncd");
    ASSERT_EQ(line.parseWord(text, nullptr), nullptr);
    EXPECT_EQ(ascii(text), "ab");
    EXPECT_EQ(line.readRawChar(), U'c'); // the line feed ending the word was consumed
}

TEST_F(TextReaderTest, Encodings) {
    // C3 A9 decodes to E9 and E2 82 AC to 20AC. The lone continuation byte 80 and the sequence cut
    // off by the end of the file yield nothing.
    EXPECT_EQ(rawChars(open(Bytes{'a', 0xC3, 0xA9, 0x80, 0xE2, 0x82, 0xAC, 0xF0, 0x9F},
                            CTextReader::kEncodingUTF8)),
              U"a\u00E9\u20AC");
    EXPECT_EQ(rawChars(open(Bytes{'a', 0xC3, 0xA9}, CTextReader::kEncodingByte)), U"a\u00C3\u00A9");
    // Units are stored low byte first, so 'a', 0 is 0x0061; a last unit with bytes missing is
    // dropped, here the 'z' and below the 7.
    EXPECT_EQ(rawChars(open(Bytes{'a', 0, 0x01, 0x01, 'z'}, CTextReader::kEncoding16)), U"a\u0101");
    EXPECT_EQ(rawChars(open(Bytes{'a', 0, 0, 0, 0x00, 0xF6, 0x01, 0, 7}, CTextReader::kEncoding32)),
              U"a\U0001F600");
    EXPECT_EQ(rawChars(open(Bytes{'q', 0}, 9)), U"q"); // any other code reads 16-bit units
    // A zero byte is skipped: it would otherwise read as the end and hide the rest of the text.
    EXPECT_EQ(rawChars(open(Bytes{'a', 0, 'b'}, CTextReader::kEncodingByte)), U"ab");
    EXPECT_EQ(rawChars(open(Bytes{'a', 0, 'b'}, CTextReader::kEncodingUTF8)), U"ab");
    EXPECT_EQ(rawChars(open(Bytes{'a', 0, 0, 0, 'b', 0}, CTextReader::kEncoding16)), U"ab");
}

TEST_F(TextReaderTest, PushedBackCharactersComeBackLastFirstWithTheirPositions) {
    CTextReader& reader = open("abcdef");
    for (int i = 0; i < 6; ++i) reader.readRawChar();
    EXPECT_EQ(reader.column(), 6u);
    // The characters pushed need not be those that were read. Each push steps the position back
    // and each read restores it, so the column is 6 again at the end.
    for (char32_t c : std::u32string(U"vwxyz")) reader.pushBack(c); // beyond the inline room
    EXPECT_EQ(rawChars(reader), U"zyxwv");
    EXPECT_EQ(reader.column(), 6u);

    CTextReader& second = open("ab\ncd");
    EXPECT_EQ(second.readRawChar(), U'a');
    second.pushBack(U'a');
    EXPECT_EQ(second.readRawChar(), U'a');
    EXPECT_EQ(second.column(), 1u);
    EXPECT_EQ(second.readRawChar(), U'b');
    second.pushBack(U'b');
    EXPECT_EQ(second.readRawChar(), U'b');
    EXPECT_EQ(second.column(), 2u);
    EXPECT_EQ(second.line(), 1u);
}

TEST_F(TextReaderTest, OpenNeedsAnOpenFile) {
    CFileReader closed;
    CTextReader reader;
    const std::vector<std::string> lines = takeLines(reader.open(closed, false, 0));
    // The error is a chain of lines, at least one of them ahead of the reader's own, which comes
    // last and is checked by its prefix only.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back().rfind("Core/CTextReader( ", 0), 0u) << lines.back();
}

} // namespace textreadertest

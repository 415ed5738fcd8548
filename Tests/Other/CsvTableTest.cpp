// CSV tables: the dialect's reading rules, what spreadsheets write, saving with quoting, the
// first write error, stable sorting, cell access, and round trips of random tables through a file.
#include "Other/CCSVTable.h"

#include "Core/Base/CError.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include "Core/TextTestSupport.h"
#include "Support/HostileFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace csvtabletest {

using namespace kel;
using namespace texttest;

namespace {

using Rows = std::vector<std::vector<std::u32string>>;

Rows rowsOf(const CCSVTable& table) {
    Rows rows;
    for (int32_t r = 0; r < table.rowCount(); ++r) {
        std::vector<std::u32string> cells;
        for (const CString& cell : table.row(r)) cells.push_back(chars(cell));
        rows.push_back(cells);
    }
    return rows;
}

void fill(CCSVTable& table, const Rows& rows) {
    for (const auto& cells : rows) {
        CStringArray& row = table.addRow();
        for (const std::u32string& cell : cells) row.add(makeString(cell));
    }
}

std::string savedBytes(const CCSVTable& table) {
    CWriteSeqBuffer buffer;
    EXPECT_EQ(takeLines(table.save(buffer)), std::vector<std::string>{});
    std::string bytes(size_t(buffer.getSize()), '\0');
    if (!bytes.empty()) buffer.copyTo(bytes.data());
    return bytes;
}

// Collects what is written; refuses the write call with the given index (0-based) and every
// later one.
class CFailingStream : public COutputStream {
public:
    explicit CFailingStream(int32_t failFrom) : m_failFrom(failFrom) {}
    CError* write(const void* src, int32_t count) override {
        if (m_calls++ >= m_failFrom)
            return chainError(nullptr, KEL_LOC("Tests/FailingStream", 1), CString::emptyString,
                              "@kelstr_Test_write Disk full.");
        bytes.append(static_cast<const char*>(src), size_t(count));
        return nullptr;
    }
    std::string bytes;

private:
    int32_t m_failFrom;
    int32_t m_calls = 0;
};

class CsvTableTest : public CTempFolderTest {
protected:
    Rows load(const std::string& content) {
        const std::string file = path("table.csv");
        writeFile(file, content);
        CCSVTable table;
        EXPECT_EQ(takeLines(table.load(CString(file.c_str()))), std::vector<std::string>{});
        return rowsOf(table);
    }
    // Saves to a file and loads it into a fresh table.
    Rows roundTrip(const CCSVTable& table) {
        const std::string bytes = savedBytes(table);
        return load(bytes);
    }
};

} // namespace

TEST_F(CsvTableTest, ReadingRules) {
    struct Case {
        const char* what;
        std::string content;
        Rows expected;
    };
    const std::string nul(1, '\0');
    const Case cases[] = {
        {"semicolons", "1;2;3\n", {{U"1", U"2", U"3"}}},
        {"a comma always separates", "1,5;2\n", {{U"1", U"5", U"2"}}},
        {"mixed separators", "a,b;c\n", {{U"a", U"b", U"c"}}},
        {"blanks around cells", " a, b \n", {{U"a", U"b"}}},
        {"tabs around cells", "\ta\t;\tb\n", {{U"a", U"b"}}},
        {"empty cells count", "a;;b;\n", {{U"a", U"", U"b", U""}}},
        {"quoted separators and comment mark", "\"x;y#z\";w\n", {{U"x;y#z", U"w"}}},
        {"doubled quote inside quotes", "\"a\"\"b\"\n", {{U"a\"b"}}},
        {"four quote marks", "\"\"\"\"\n", {{U"\""}}},
        {"quotes inside unquoted text are dropped", "a\"b\"c\n", {{U"abc"}}},
        {"comment line", "#note\n", {{U""}}},
        {"comment after cells", "1;2#3;4\n", {{U"1", U"2"}}},
        // An empty line is a row without cells, so that such a row survives a save and a load.
        {"empty line", "\n1\n", {{}, {U"1"}}},
        {"CR LF line ends", "1;2\r\n3;4\r\n", {{U"1", U"2"}, {U"3", U"4"}}},
        // The last line counts without a final line feed (it used to be dropped).
        {"no final line feed", "1;2\n3;4", {{U"1", U"2"}, {U"3", U"4"}}},
        {"single line without line feed", "x", {{U"x"}}},
        {"empty file", "", {}},
        // Lines ended by CR alone, as some spreadsheets write them, are lines of their own (they
        // used to run together into one row, or with no line feed at all into nothing).
        {"CR line ends", "a;1\rb;2\r", {{U"a", U"1"}, {U"b", U"2"}}},
        {"CR line ends with a blank line", "a\r\rb\r", {{U"a"}, {}, {U"b"}}},
        {"CR CR LF line ends", "a\r\r\nb\r\r\n", {{U"a"}, {U"b"}}},
        {"comment ends at a CR line end", "#x;y\r1;2\r", {{U""}, {U"1", U"2"}}},
        // A zero byte is an ordinary character (it used to end the whole load silently).
        {"zero byte", "a" + nul + "b;c\nd\n", {{std::u32string(U"a") + char32_t(0) + U"b", U"c"}, {U"d"}}},
        // Quoted text is kept as it stood, blanks included; blanks outside the quotes go.
        {"quoted edge blanks kept", " \"  a \" ;\" \"\n", {{U"  a ", U" "}}},
        {"quoted empty cell", "\"\"\n", {{U""}}},
        // A quote that opens a cell runs over line ends; one in the middle of text ends with its
        // line.
        {"quoted line feed", "\"a\nb\";c\n", {{U"a\nb", U"c"}}},
        {"quoted CR LF", "\"a\r\nb\"\r\n", {{U"a\r\nb"}}},
        {"quoted CR alone", "\"a\rb\";c\r", {{U"a\rb", U"c"}}},
        {"mid-text quote ends with its line", "a\"b;c\nd\n", {{U"ab;c"}, {U"d"}}},
        // A quote still open at the end of the input ends with its line (see StrayQuote... below).
        {"unterminated quote at the end", "\"abc\n", {{U"abc"}}},
        {"utf-8 decoded", "caf\xC3\xA9;\xE2\x82\xAC\n", {{U"caf\u00E9", U"\u20AC"}}},
        {"byte-order mark dropped",
         "\xEF\xBB\xBF"
         "20;1\n",
         {{U"20", U"1"}}},
        // A line that is not UTF-8 is read as Latin-1, byte by byte, rather than mangled.
        {"latin-1 line", "caf\xE9;5\nna\xC3\xAFve\n", {{U"caf\u00E9", U"5"}, {U"na\u00EFve"}}},
        {"overlong form is not UTF-8", "\xC0\xAF\n", {{U"\u00C0\u00AF"}}},
        {"surrogate is not UTF-8", "\xED\xA0\x80\n", {{U"\u00ED\u00A0\u0080"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load(c.content), c.expected);
    }
}

// A stray opening quote used to swallow every later line into one cell, and the load still
// succeeded. A quote that opens a cell and is never closed now ends with its own line, wherever
// that line stands, and every other line reads as if the quote were not there.
TEST_F(CsvTableTest, StrayQuoteEndsWithItsLine) {
    struct Case {
        const char* what;
        std::string content;
        Rows expected;
    };
    const Case cases[] = {
        {"first line", "\"abc;1\n2;3\n4;5\n", {{U"abc;1"}, {U"2", U"3"}, {U"4", U"5"}}},
        {"middle line", "1;2\n3;\"abc\n4;5\n6\n", {{U"1", U"2"}, {U"3", U"abc"}, {U"4", U"5"}, {U"6"}}},
        {"last line", "1;2\n3;4\n\"abc;5\n", {{U"1", U"2"}, {U"3", U"4"}, {U"abc;5"}}},
        {"last line without line feed", "1;2\n\"abc;5", {{U"1", U"2"}, {U"abc;5"}}},
        {"CR LF line ends", "\"abc;1\r\n2;3\r\n", {{U"abc;1"}, {U"2", U"3"}}},
        {"CR alone line ends", "x\r\"abc;1\r2\r", {{U"x"}, {U"abc;1"}, {U"2"}}},
        // A doubled quote inside the stray cell still stands for itself.
        {"doubled quote inside", "\"ab\"\"cd;1\n2\n", {{U"ab\"cd;1"}, {U"2"}}},
        // Cells of the same record that closed their quotes over line ends keep them.
        {"after a closed multi-line cell", "\"a\nb\";\"c\nd;e\n", {{U"a\nb", U"c"}, {U"d", U"e"}}},
        {"after a closed multi-line record",
         "\"x\ny\";1\n2;\"z\n3\n",
         {{U"x\ny", U"1"}, {U"2", U"z"}, {U"3"}}},
        // Two stray quotes: the second one closes the first, as quotes pair; the cell they make
        // spans lines and the rest reads normally.
        {"paired quotes are no stray", "\"a\nb\"\n1\n", {{U"a\nb"}, {U"1"}}},
        // Three: the first two pair, the third is the stray one.
        {"odd quote after a pair", "\"a\nb\"\n\"c;1\n2\n", {{U"a\nb"}, {U"c;1"}, {U"2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load(c.content), c.expected);
    }
}

// What the stray quote left standing saves and loads back the same.
TEST_F(CsvTableTest, TableAfterAStrayQuoteRoundTrips) {
    const std::string file = path("stray.csv");
    writeFile(file, "1;2\n\"abc;3\n4;5\n");
    CCSVTable table;
    ASSERT_EQ(takeLines(table.load(CString(file.c_str()))), std::vector<std::string>{});
    const Rows rows = rowsOf(table);
    EXPECT_EQ(rows, (Rows{{U"1", U"2"}, {U"abc;3"}, {U"4", U"5"}}));
    EXPECT_EQ(roundTrip(table), rows);
}

TEST_F(CsvTableTest, ReadsWhatSpreadsheetsWrite) {
    // UTF-8 with a byte-order mark, CR LF record ends, quoted cells with commas, doubled quotes
    // and a line break inside a cell.
    const std::string file = "\xEF\xBB\xBF"
                             "Frequency,Gain,Label\r\n"
                             "20,-3.5,\"Low, shelf\"\r\n"
                             "1000,0,\"Say \"\"hi\"\"\"\r\n"
                             "16000,2.25,\"two\nlines\"\r\n"
                             ",,\r\n";
    EXPECT_EQ(load(file), (Rows{{U"Frequency", U"Gain", U"Label"},
                                {U"20", U"-3.5", U"Low, shelf"},
                                {U"1000", U"0", U"Say \"hi\""},
                                {U"16000", U"2.25", U"two\nlines"},
                                {U"", U"", U""}}));
}

TEST_F(CsvTableTest, LoadAppendsAndFailsWithTheOpenError) {
    const std::string file = path("a.csv");
    writeFile(file, "1\n2\n");
    CCSVTable table;
    table.setCell(0, 1, CString("kept"));
    ASSERT_EQ(table.load(CString(file.c_str())), nullptr);
    EXPECT_EQ(rowsOf(table), (Rows{{U"", U"kept"}, {U"1"}, {U"2"}}));

    const std::string missing = path("missing.csv");
    const std::vector<std::string> lines = takeLines(table.load(CString(missing.c_str())));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Unable to open file '" + missing + "' for reading (error 2).");
    EXPECT_EQ(lines.back().rfind("Other/CCSVTable( ", 0), 0u) << lines.back();
    EXPECT_EQ(rowsOf(table).size(), 3u);

    // A folder is refused before it is read (it gave a read error), with the table's location too.
    const std::vector<std::string> readError = takeLines(table.load(CString(m_dir.c_str())));
    ASSERT_GE(readError.size(), 2u);
    EXPECT_EQ(readError[0], "This is a folder, not a file.");
    EXPECT_EQ(readError.back().rfind("Other/CCSVTable( ", 0), 0u);
    EXPECT_EQ(rowsOf(table).size(), 3u);
}

TEST_F(CsvTableTest, LoadStopsAtTheRowLimit) {
    const std::string file = path("limit.csv");
    writeFile(file, "1\n\"two\nlines\"\n3\n4\n");
    const struct {
        int32_t limit;
        bool truncated;
        Rows rows;
    } cases[] = {
        {2, true, {{U"0"}, {U"1"}, {U"two\nlines"}}},
        {3, true, {{U"0"}, {U"1"}, {U"two\nlines"}, {U"3"}}},
        {4, false, {{U"0"}, {U"1"}, {U"two\nlines"}, {U"3"}, {U"4"}}},
        {100, false, {{U"0"}, {U"1"}, {U"two\nlines"}, {U"3"}, {U"4"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        CCSVTable table;
        table.setCell(0, 0, CString("0")); // rows held before count for nothing
        bool truncated = !c.truncated;
        ASSERT_EQ(table.load(CString(file.c_str()), c.limit, &truncated), nullptr);
        EXPECT_EQ(truncated, c.truncated);
        EXPECT_EQ(rowsOf(table), c.rows);
    }
}

TEST_F(CsvTableTest, SavingQuotesWhatWouldNotReadBack) {
    struct Case {
        const char* what;
        Rows rows;
        std::string expected;
    };
    const Case cases[] = {
        {"plain cells", {{U"1", U"2.5", U"x"}}, "1;2.5;x\r\n"},
        {"separator", {{U"a;b", U"5"}}, "\"a;b\";5\r\n"},
        {"comma", {{U"1,5"}}, "\"1,5\"\r\n"},
        {"comment mark", {{U"#1"}}, "\"#1\"\r\n"},
        {"quote doubled", {{U"say \"hi\""}}, "\"say \"\"hi\"\"\"\r\n"},
        {"line feed", {{U"a\nb", U"c"}}, "\"a\nb\";c\r\n"},
        {"carriage return", {{U"a\rb"}}, "\"a\rb\"\r\n"},
        {"edge blanks", {{U" a", U"b\t", U"c d"}}, "\" a\";\"b\t\";c d\r\n"},
        {"empty cells between", {{U"a", U"", U"b", U""}}, "a;;b;\r\n"},
        {"row without cells", {{}}, "\r\n"},
        {"row of one empty cell", {{U""}}, "\"\"\r\n"},
        {"byte-order mark at the start of a cell", {{U"\uFEFFx"}}, "\"\xEF\xBB\xBFx\"\r\n"},
        // Characters are written as UTF-8, the 8-bit ones included.
        {"latin-1 and wide characters",
         {{U"caf\u00E9", U"\u20AC\U0001F600"}},
         "caf\xC3\xA9;\xE2\x82\xAC\xF0\x9F\x98\x80\r\n"},
        {"no rows", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCSVTable table;
        fill(table, c.rows);
        EXPECT_EQ(savedBytes(table), c.expected);
    }
}

TEST_F(CsvTableTest, SaveReturnsTheFirstWriteError) {
    CCSVTable table;
    fill(table, {{U"1"}, {U"2"}, {U"3"}});
    CFailingStream stream(1);
    const std::vector<std::string> lines = takeLines(table.save(stream));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Disk full.");
    EXPECT_EQ(lines[2].rfind("Other/CCSVTable( ", 0), 0u);
    // The line before the failure was written; nothing after it was tried.
    EXPECT_EQ(stream.bytes, "1\r\n");
}

TEST_F(CsvTableTest, EAcuteSurvivesRepeatedRoundTrips) {
    CCSVTable table;
    fill(table, {{U"caf\u00E9", U"\u00E9t\u00E9"}});
    const std::string file = path("e.csv");
    for (int round = 0; round < 5; ++round) {
        const std::string bytes = savedBytes(table);
        EXPECT_EQ(bytes, "caf\xC3\xA9;\xC3\xA9t\xC3\xA9\r\n");
        writeFile(file, bytes);
        CCSVTable next;
        ASSERT_EQ(next.load(CString(file.c_str())), nullptr);
        EXPECT_EQ(rowsOf(next), rowsOf(table));
        table = next;
    }
}

TEST_F(CsvTableTest, RandomTablesComeBackIdentical) {
    std::mt19937 random(77031);
    // Characters that matter to the dialect, then any character of each range.
    const char32_t special[] = {'"', ',', ';', '#', '\r', '\n', ' ', '\t', 0, 0xFEFF, '0', '.', '-', 'e'};
    auto randomChar = [&]() -> char32_t {
        switch (random() % 6) {
        case 0:
        case 1:
            return special[random() % (sizeof(special) / sizeof(special[0]))];
        case 2:
            return char32_t(random() % 128);
        case 3:
            return char32_t(128 + random() % 128);
        case 4: {
            char32_t c = char32_t(0x100 + random() % (0x10000 - 0x100));
            return c >= 0xD800 && c <= 0xDFFF ? c + 0x800 : c; // no surrogate halves: not text
        }
        default:
            return char32_t(0x10000 + random() % (0x110000 - 0x10000));
        }
    };
    for (int round = 0; round < 300; ++round) {
        Rows rows(random() % 6);
        for (auto& cells : rows) {
            cells.resize(random() % 5);
            for (auto& cell : cells) {
                const size_t length = random() % 3 == 0 ? 0 : random() % 12;
                for (size_t k = 0; k < length; ++k) cell += randomChar();
            }
        }
        SCOPED_TRACE(round);
        CCSVTable table;
        fill(table, rows);
        const Rows once = roundTrip(table);
        ASSERT_EQ(once, rows);
        CCSVTable again;
        fill(again, once);
        ASSERT_EQ(roundTrip(again), rows);
    }
}

TEST_F(CsvTableTest, SortingIsStableAndUsesTheColumnsNumbers) {
    // Keys 3, 0 (not a number), 1 and 0 (no such cell): the two zero keys keep their order.
    CCSVTable table;
    fill(table, {{U"3", U"a"}, {U"x", U"b"}, {U"1", U"c"}, {}});
    table.sortByColumn(0, true);
    EXPECT_EQ(rowsOf(table), (Rows{{U"x", U"b"}, {}, {U"1", U"c"}, {U"3", U"a"}}));

    // Many equal keys in both directions; the second column tells the original order.
    CCSVTable many;
    Rows rows;
    for (int i = 0; i < 60; ++i) {
        const std::string key = std::to_string(i % 3) + (i % 2 ? ".0" : "");
        rows.push_back({std::u32string(key.begin(), key.end()), std::u32string(1, char32_t(0x100 + i))});
    }
    fill(many, rows);
    many.sortByColumn(0, false);
    const Rows sorted = rowsOf(many);
    ASSERT_EQ(sorted.size(), 60u);
    for (size_t i = 1; i < sorted.size(); ++i) {
        const double a = std::stod(std::string(sorted[i - 1][0].begin(), sorted[i - 1][0].end()));
        const double b = std::stod(std::string(sorted[i][0].begin(), sorted[i][0].end()));
        EXPECT_GE(a, b);
        if (a == b) {
            EXPECT_LT(sorted[i - 1][1], sorted[i][1]) << "rows with equal keys changed order at " << i;
        }
    }

    // Real-number texts: exponent, comma as decimal mark, sign; a column beyond every row.
    CCSVTable numbers;
    fill(numbers, {{U"1e3"}, {U"-2"}, {U"0,5"}, {U"+7.25"}});
    numbers.sortByColumn(0, true);
    EXPECT_EQ(rowsOf(numbers), (Rows{{U"-2"}, {U"0,5"}, {U"+7.25"}, {U"1e3"}}));
    numbers.sortByColumn(9, false);
    EXPECT_EQ(rowsOf(numbers), (Rows{{U"-2"}, {U"0,5"}, {U"+7.25"}, {U"1e3"}}));

    CCSVTable empty;
    empty.sortByColumn(0, true);
    EXPECT_EQ(empty.rowCount(), 0);
}

TEST_F(CsvTableTest, CellAccess) {
    CCSVTable table;
    EXPECT_TRUE(table.getCell(0, 0).isEmpty());
    table.setCell(2, 1, CString("x"));
    EXPECT_EQ(rowsOf(table), (Rows{{}, {}, {U"", U"x"}}));
    EXPECT_EQ(ascii(table.getCell(2, 1)), "x");
    EXPECT_TRUE(table.getCell(2, 2).isEmpty());
    EXPECT_TRUE(table.getCell(3, 0).isEmpty());
    EXPECT_TRUE(table.getCell(-1, 0).isEmpty());
    EXPECT_TRUE(table.getCell(2, -1).isEmpty());
    table.setCell(2, 1, CString("y"));
    table.setCell(-1, 0, CString("ignored"));
    EXPECT_EQ(ascii(table.getCell(2, 1)), "y");

    CStringArray source;
    source.addCStr("p");
    source.addCStr("q");
    CStringArray& copy = table.addRowCopy(source);
    source[0] = "changed";
    EXPECT_EQ(ascii(copy[0]), "p");
    EXPECT_EQ(table.rowCount(), 4);
    CStringArray& added = table.addRow();
    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(table.rowCount(), 5);
}

// A table is a file: a pipe, a device or a file past the limit is refused with the reason, at
// once and without rows. A long line in a file within the limit reads whole.
TEST_F(CsvTableTest, OnlyRegularFilesWithinTheLimitAreRead) {
    kel::test::CGuardedFifo fifo(path("pipe.csv"));
    ASSERT_TRUE(fifo.made());
    ASSERT_TRUE(kel::test::linkToDevZero(path("zero.csv")));
    const std::string line(5000, 'x');
    writeFile(path("long.csv"), line + "\n");
    const struct {
        std::string file;
        int64_t limit;
        const char* message; // null: reads
    } rows[] = {
        {fifo.path(), CCSVTable::kMaxFileBytes, "This is a device or a pipe, not a file: it is not read."},
        {path("zero.csv"), CCSVTable::kMaxFileBytes,
         "This is a device or a pipe, not a file: it is not read."},
        {path("long.csv"), 5000,
         "The file is 5001 bytes long, more than the 5000 bytes a file of this kind may have."},
        {path("long.csv"), 5001, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        const auto start = std::chrono::steady_clock::now();
        CCSVTable table;
        bool truncated = true;
        const std::string message =
            kel::test::takeMessage(table.load(CString(r.file.c_str()), 100, &truncated, r.limit));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        if (!r.message) {
            EXPECT_EQ(message, "");
            ASSERT_EQ(table.rowCount(), 1);
            EXPECT_EQ(table.row(0)[0].length(), 5000);
            continue;
        }
        EXPECT_EQ(message, r.message);
        EXPECT_EQ(table.rowCount(), 0);
    }
    EXPECT_FALSE(fifo.freedAReader());
    // The plain load has the limit of every table.
    ASSERT_EQ(::truncate(path("long.csv").c_str(), CCSVTable::kMaxFileBytes + 1), 0);
    CCSVTable table;
    EXPECT_EQ(kel::test::takeMessage(table.load(CString(path("long.csv").c_str()))),
              "The file is 16777217 bytes long, more than the 16 MB a file of this kind may have.");
}

} // namespace csvtabletest

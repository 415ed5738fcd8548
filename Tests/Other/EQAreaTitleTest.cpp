// An EQ area's title comes from a table a user edits in a spreadsheet: a title longer than the
// title parameter keeps is refused with the row and the reason, not cut without a word.
#include "Other/CEQAreaTable.h"

#include "Core/Base/CError.h"
#include "Other/CCSVTable.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace eqareatitletest {

using namespace kel;

namespace {

CEQAreaTable::CResult readAreas(const std::string& bytes) {
    test::CTempFolder folder("eqareatitle");
    const std::string file = folder.path() + "/areas.csv";
    std::ofstream(file, std::ios::binary) << bytes;
    CCSVTable table;
    EXPECT_EQ(test::takeMessage(table.load(CString(file.c_str()))), "");
    CEQAreaTable::CResult result;
    CEQAreaTable::CLimits limits;
    limits.isColorKnown = [](int32_t c) { return c >= 0 && c <= 15; };
    CEQAreaTable::read(table, limits, result);
    return result;
}

// n times the UTF-8 bytes of U+1F600, a character of four bytes.
std::string wide(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "\xF0\x9F\x98\x80";
    return s;
}

} // namespace

TEST(EQAreaTitle, TitlesUpToTheBoundAreTakenWholeAndLongerOnesRefusedWithTheReason) {
    struct Case {
        const char* what;
        std::string title;
        bool taken;
    };
    const Case cases[] = {
        {"4096 ASCII", std::string(4096, 't'), true},
        {"4096 four-byte characters", wide(4096), true},
        {"4097 ASCII", std::string(4097, 't'), false},
        {"4097 four-byte characters", wide(4097), false},
    };
    for (const Case& c : cases) {
        const CEQAreaTable::CResult result = readAreas(
            "Enabled;Title;Color;FreqLow;FreqHigh;Height;VertPos\n1;" + c.title + ";3;200;5000;1;2\n");
        if (c.taken) {
            ASSERT_EQ(result.areas.size(), 1u) << c.what;
            EXPECT_TRUE(result.refused.empty()) << c.what;
            EXPECT_EQ(result.areas[0].title.length(), 4096) << c.what;
            EXPECT_EQ(test::text(result.areas[0].title, test::CHighChars::Utf8), c.title) << c.what;
        } else {
            EXPECT_TRUE(result.areas.empty()) << c.what;
            ASSERT_EQ(result.refused.size(), 1u) << c.what;
            EXPECT_EQ(result.refused[0].row, 1) << c.what;
            EXPECT_EQ(test::text(result.refused[0].reason), "Title is longer than 4096 characters") << c.what;
        }
    }
}

} // namespace eqareatitletest

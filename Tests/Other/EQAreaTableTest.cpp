// EQ area tables as users write them: which rows are areas and which are refused (with the
// limits of the frequencies, the height and the position), the header rule, the swapped
// frequencies, the cap on the number of areas, and the written form read back.
#include "Other/CEQAreaTable.h"

#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Other/CCSVTable.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace eqareatabletest {

using namespace kel;

namespace {

std::string textOf(const CString& s) {
    return kel::test::text(s, kel::test::CHighChars::Utf8);
}

// The table a file of these bytes loads into.
CCSVTable areaTableOf(const std::string& bytes) {
    static int serial = 0;
    test::CTempFolder folder("eqarea");
    const std::string file = folder.path() + "/t" + std::to_string(serial++) + ".csv";
    std::ofstream(file, std::ios::binary) << bytes;
    CCSVTable table;
    CError* error = table.load(CString(file.c_str()));
    EXPECT_EQ(error, nullptr);
    CError::destroy(error);
    return table;
}

CEQAreaTable::CLimits productLimits() {
    CEQAreaTable::CLimits limits; // heights 1..11, positions 0..11, 64 areas
    limits.isColorKnown = [](int32_t c) { return c >= 0 && c <= 15; };
    return limits;
}

CEQAreaTable::CResult readAreas(const std::string& bytes,
                                const CEQAreaTable::CLimits& limits = productLimits()) {
    CEQAreaTable::CResult result;
    CEQAreaTable::read(areaTableOf(bytes), limits, result);
    return result;
}

const char* const kAreaHeader = "Enabled;Title;Color;FreqLow;FreqHigh;Height;VertPos\r\n";

} // namespace

// One row after the header: taken as an area (with what it holds) or refused with the reason.
TEST(EQAreaTable, EachRowIsAnAreaOrRefusedForItsFirstBadCell) {
    struct Case {
        const char* row;
        bool taken;
        double low, high;
        int32_t height, vertPos;
        const char* reasonStart;
    };
    const Case cases[] = {
        {"1;Vocals;3;200.0;5000.0;2;4", true, 200, 5000, 3, 4, ""},
        // The lower frequency first, whichever column holds it.
        {"0;Air;0;16000;8000;0;0", true, 8000, 16000, 1, 0, ""},
        // Just inside the frequency limits; decimal commas inside quotes; hexadecimal integers.
        {"1;x;15;0.991;96000.009;10;11", true, 0.991, 96000.009, 11, 11, ""},
        // ("#" would start a comment unquoted.)
        {"1;x;0;\"100,5\";1e3;$0;\"#B\"", true, 100.5, 1000, 1, 11, ""},
        // ',' separates like ';'.
        {"1, spaced ,2,50,60,1,1", true, 50, 60, 2, 1, ""},
        {"2;x;0;100;200;0;0", false, 0, 0, 0, 0, "Enabled"},
        {"yes;x;0;100;200;0;0", false, 0, 0, 0, 0, "Enabled"},
        {"1;x;16;100;200;0;0", false, 0, 0, 0, 0, "Color"},
        {"1;x;-1;100;200;0;0", false, 0, 0, 0, 0, "Color"},
        {"1;x;0;0.99;200;0;0", false, 0, 0, 0, 0, "FreqLow"},
        {"1;x;0;100;96000.01;0;0", false, 0, 0, 0, 0, "FreqHigh"},
        {"1;x;0;100;abc;0;0", false, 0, 0, 0, 0, "FreqHigh"},
        // Height cells hold the height minus one: -1 would store a height below the minimum.
        {"1;x;0;100;200;-1;0", false, 0, 0, 0, 0, "Height"},
        {"1;x;0;100;200;11;0", false, 0, 0, 0, 0, "Height"},
        {"1;x;0;100;200;0;12", false, 0, 0, 0, 0, "VertPos"},
        {"1;x;0;100;200;0;-1", false, 0, 0, 0, 0, "VertPos"},
        {"1;x;0;100;200;0", false, 0, 0, 0, 0, "VertPos"},
        {"# a comment only", false, 0, 0, 0, 0, "Enabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const CEQAreaTable::CResult r = readAreas(std::string(kAreaHeader) + c.row + "\r\n");
        EXPECT_EQ(r.headerRow, 0);
        if (c.taken) {
            ASSERT_EQ(r.areas.size(), 1u);
            EXPECT_TRUE(r.refused.empty());
            EXPECT_DOUBLE_EQ(r.areas[0].lowFreq, c.low);
            EXPECT_DOUBLE_EQ(r.areas[0].highFreq, c.high);
            EXPECT_EQ(r.areas[0].height, c.height);
            EXPECT_EQ(r.areas[0].vertPos, c.vertPos);
        } else {
            EXPECT_TRUE(r.areas.empty());
            ASSERT_EQ(r.refused.size(), 1u);
            EXPECT_EQ(r.refused[0].row, 1);
            EXPECT_EQ(textOf(r.refused[0].reason).rfind(c.reasonStart, 0), 0u) << textOf(r.refused[0].reason);
        }
    }
}

TEST(EQAreaTable, TheFirstRowWithACellIsTheHeaderWhateverItHolds) {
    // An empty first line has no cell; the area-like second line is the header.
    const CEQAreaTable::CResult r = readAreas("\r\n1;A;0;100;200;0;0\r\n1;B;1;300;400;1;1\r\n");
    EXPECT_EQ(r.headerRow, 1);
    ASSERT_EQ(r.areas.size(), 1u);
    EXPECT_EQ(textOf(r.areas[0].title), "B");
    EXPECT_EQ(r.areas[0].color, 1);
    // A missing title cell is an empty title only when the row still has the later cells; an
    // empty file and a lone header give no areas.
    EXPECT_TRUE(readAreas("").areas.empty());
    EXPECT_EQ(readAreas("").headerRow, -1);
    EXPECT_TRUE(readAreas(kAreaHeader).areas.empty());
}

TEST(EQAreaTable, AtMostTheMaximumCountOfAreasIsTaken) {
    std::string text = kAreaHeader;
    for (int i = 0; i < 70; ++i) {
        text += "1;A" + std::to_string(i) + ";0;100;200;0;0\r\n";
        if (i == 10) text += "bad row\r\n";
    }
    const CEQAreaTable::CResult r = readAreas(text);
    ASSERT_EQ(r.areas.size(), 64u);
    EXPECT_EQ(textOf(r.areas[63].title), "A63");
    EXPECT_EQ(r.ignoredBeyondMax, 6);
    EXPECT_EQ(r.refused.size(), 1u);
    // A smaller maximum is kept too, and no colour check without a swatch.
    CEQAreaTable::CLimits small;
    small.maxAreas = 2;
    const CEQAreaTable::CResult s = readAreas(
        std::string(kAreaHeader) + "1;a;99;100;200;0;0\r\n1;b;0;1;2;0;0\r\n1;c;0;1;2;0;0\r\n", small);
    ASSERT_EQ(s.areas.size(), 2u);
    EXPECT_EQ(s.areas[0].color, 99);
    EXPECT_EQ(s.ignoredBeyondMax, 1);
}

TEST(EQAreaTable, WrittenTablesHaveTheHeaderOneDecimalAndHeightMinusOne) {
    CCSVTable table;
    CEQAreaTable::addHeader(table);
    CEQAreaTable::CArea a;
    a.enabled = true;
    a.title = CString("Kick; sub \"low\"");
    a.color = 7;
    a.lowFreq = 40.04999;
    a.highFreq = 123.45;
    a.height = 11;
    a.vertPos = 11;
    CEQAreaTable::addArea(table, a);
    CWriteSeqBuffer buffer;
    ASSERT_EQ(table.save(buffer), nullptr);
    std::string bytes(size_t(buffer.getSize()), '\0');
    buffer.copyTo(bytes.data());
    // 123.45 Hz is 1234.5 tenths (123.45 * 10 is exactly 1234.5 in doubles), rounded half away
    // from zero.
    EXPECT_EQ(bytes, std::string(kAreaHeader) + "1;\"Kick; sub \"\"low\"\"\";7;40.0;123.5;10;11\r\n");
    EXPECT_EQ(textOf(CEQAreaTable::formatFrequency(20.0)), "20.0");
    EXPECT_EQ(textOf(CEQAreaTable::formatFrequency(96000.0)), "96000.0");
    EXPECT_EQ(textOf(CEQAreaTable::formatFrequency(999.95)), "1000.0");
    // And read back: the same area, frequencies to 0.1 Hz.
    const CEQAreaTable::CResult r = readAreas(bytes);
    ASSERT_EQ(r.areas.size(), 1u);
    EXPECT_EQ(textOf(r.areas[0].title), "Kick; sub \"low\"");
    EXPECT_EQ(r.areas[0].color, 7);
    EXPECT_NEAR(r.areas[0].lowFreq, 40.0, 1e-9);
    EXPECT_EQ(r.areas[0].height, 11);
    EXPECT_EQ(r.areas[0].vertPos, 11);
}

} // namespace eqareatabletest

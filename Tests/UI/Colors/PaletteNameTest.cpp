// The palette writes only colour names that palette data can hold (kMaxPaletteNameBytes of UTF-8):
// the longest name is written, passes the check every reader of palette data makes and applies
// back; a longer one is refused with the error when the data is written.
#include "UI/Support/PaletteTestSupport.h"

#include "Core/Streams/CWriteSeqBuffer.h"
#include "Other/PaletteData.h"

#include <gtest/gtest.h>

#include <string>

namespace palettetest::palettenametest {
namespace {

CString repeated(char32_t c, int32_t n, const std::u32string& tail = {}) {
    std::u32string t(size_t(n), c);
    t += tail;
    return CString(t.c_str());
}

class PaletteName : public PaletteWorld {};

TEST_F(PaletteName, TheLongestColourNameIsWrittenForEveryReaderALongerOneRefused) {
    HeadlessEditor& e = openPalette();
    struct Case {
        const char* what;
        CString name;
        int64_t bytes;    // of UTF-8, from the characters' widths
        std::string utf8; // the name's UTF-8 bytes, written out by hand
    };
    auto wide = [](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += "\xF0\x9F\x98\x80";
        return s;
    };
    const Case cases[] = {
        {"4096 ASCII", repeated(U'n', 4096), 4096, std::string(4096, 'n')},
        {"1024 four-byte characters", repeated(U'\U0001F600', 1024), 4096, wide(1024)},
        {"4097 ASCII", repeated(U'n', 4097), 4097, std::string(4097, 'n')},
        {"1024 four-byte characters and one more", repeated(U'\U0001F600', 1024, U"n"), 4097,
         wide(1024) + "n"},
    };
    int serial = 0;
    for (const Case& c : cases) {
        CDynamicPalette* bare = nullptr;
        const CString objectName(("bare" + std::to_string(serial++)).c_str());
        ASSERT_EQ(
            takeMessage(e.ui->createChild(bare, CString("test-bare-palette"), objectName, true, nullptr)),
            "");
        auto* solo = dynamic_cast<CDynamicColor*>(bare->findChild(CString("Solo")));
        ASSERT_NE(solo, nullptr);
        // The colour under a second name, the long one.
        bare->registerColor(solo, c.name, CString());
        CWriteSeqBuffer out;
        const std::vector<std::string> lines = takeLines(bare->writePaletteData(out));
        if (c.bytes <= int64_t(kMaxPaletteNameBytes)) {
            ASSERT_EQ(lines, std::vector<std::string>{}) << c.what;
            CByteBuffer data;
            out.moveTo(data);
            EXPECT_TRUE(isWellFormedPaletteData(data.data(), data.size())) << c.what;
            // The name's record: its byte count, then its UTF-8 bytes.
            std::string record(4, '\0');
            for (int i = 0; i < 4; ++i) record[size_t(i)] = char(uint32_t(c.bytes) >> (8 * i));
            record += c.utf8;
            const std::string written(reinterpret_cast<const char*>(data.data()), size_t(data.size()));
            EXPECT_NE(written.find(record), std::string::npos) << c.what;
        } else {
            ASSERT_FALSE(lines.empty()) << c.what;
            EXPECT_EQ(lines[0], "A colour name of " + std::to_string(c.bytes) +
                                    " bytes is longer than the 4096 bytes a palette stores.")
                << c.what;
        }
    }
}

// The ramp cache is written record by record, each a name and its ramps: a name that cannot be
// stored must not leave its ramps behind in place of a name, shifting every later record.
TEST_F(PaletteName, ARampRecordWhoseNameCannotBeStoredLeavesThePreviousCache) {
    HeadlessEditor& first = openPalette();
    setData(first, paletteData(1, definitionRecords()));
    closeHeadless(first);
    const std::vector<uint8_t> before = cacheItem();
    ASSERT_FALSE(before.empty());

    HeadlessEditor& e = openPalette();
    CDynamicPalette* p = palette(e);
    p->getColorData(repeated(U'r', 61441), 1, false); // 61,441 bytes: no reader takes it back
    ASSERT_EQ(takeMessage(color(e, "Border")->setAttr(CString("tone"), CString("0a1b2c"), true)), "");
    ASSERT_TRUE(p->isCacheDirty());
    kel::test::CLogCapture log;
    p->saveCache();
    EXPECT_EQ(cacheItem(), before);
    bool told = false;
    for (const std::string& line : log.lines())
        told = told || line.find("too long in writeString()") != std::string::npos;
    EXPECT_TRUE(told);
}

} // namespace
} // namespace palettetest::palettenametest

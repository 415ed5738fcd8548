// The palette's ramp cache: an editor opened a second time builds no ramp, and a cache that
// cannot be read (cut short by a crash, a damaged count, another tag) costs one log line and a
// rebuild, never the editor; a cache that fails half-way leaves none of its records behind.
#include "UI/Support/PaletteTestSupport.h"

#include "Core/Streams/CMemoryReader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace palettetest::palettecachetest {
namespace {

using kel::CMemoryReader;
using kel::test::CLogCapture;

// Colours with a record of their own in the test palette (aliases have none).
constexpr int64_t kRecords = 8;

std::vector<std::string> cacheLines(CLogCapture& log) {
    std::vector<std::string> out;
    for (const std::string& line : log.lines())
        if (line.rfind("Dynamic palette cache ignored:", 0) == 0) out.push_back(line);
    return out;
}

class PaletteCache : public PaletteWorld {
public:
    // Puts the definition values into the parameter from a first editor, whose take-down writes
    // a complete cache; returns that cache.
    std::vector<uint8_t> seed() {
        HeadlessEditor& first = openPalette();
        setData(first, paletteData(1, definitionRecords()));
        closeHeadless(first);
        return cacheItem();
    }
    // Opens an editor and returns the ramps its opening built.
    int64_t openCounting(HeadlessEditor*& out) {
        const int64_t before = CDynamicColorData::buildCount();
        out = &openPalette();
        return CDynamicColorData::buildCount() - before;
    }
    // The cache as written: version 2, then count records of a name and a stored record each.
    static void expectCompleteCache(const std::vector<uint8_t>& bytes, int32_t count) {
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        int32_t version = 0, n = 0;
        ASSERT_EQ(takeMessage(reader.read(&version, 4)), "");
        ASSERT_EQ(takeMessage(reader.read(&n, 4)), "");
        EXPECT_EQ(version, 2);
        EXPECT_EQ(n, count);
        for (int32_t i = 0; i < n; ++i) {
            CString name;
            ASSERT_EQ(takeMessage(reader.readString(name)), "") << i;
            CDynamicColorData record(0, false);
            ASSERT_EQ(takeMessage(record.read(reader)), "") << str(name);
        }
        EXPECT_EQ(reader.position(), int32_t(bytes.size()));
    }
};

TEST_F(PaletteCache, TheFirstOpenBuildsEachColourOnceAndTheSecondNone) {
    seed();
    writeCacheItem({}); // no cache: an empty item
    HeadlessEditor* e = nullptr;
    EXPECT_EQ(openCounting(e), kRecords);
    EXPECT_TRUE(color(*e, "Panel")->isReady);
    const std::vector<uint8_t> panelRamp(color(*e, "Panel")->colorData->entry(0)->ramp,
                                         color(*e, "Panel")->colorData->entry(0)->ramp + 1024);
    closeHeadless(*e);
    expectCompleteCache(cacheItem(), int32_t(kRecords));

    EXPECT_EQ(openCounting(e), 0);
    EXPECT_TRUE(color(*e, "Panel")->isReady);
    CDynamicPalette* p = palette(*e);
    const kel::CColor* panel = p->getColor(CString("Panel"), 0.0);
    EXPECT_EQ(std::vector<uint8_t>(panel->ramp, panel->ramp + 1024), panelRamp);
    EXPECT_FALSE(p->isCacheDirty());
    // Nothing built: nothing to write at take-down, the cache stays as it was.
    const std::vector<uint8_t> before = cacheItem();
    closeHeadless(*e);
    EXPECT_EQ(cacheItem(), before);
}

TEST_F(PaletteCache, AnOldOrEmptyCacheIsIgnoredQuietlyAndVersionTwoIsWritten) {
    seed();
    for (const std::vector<uint8_t>& old : {Bytes().i32(1).i32(0).get(), std::vector<uint8_t>{}}) {
        writeCacheItem(old);
        CLogCapture log;
        HeadlessEditor* e = nullptr;
        EXPECT_EQ(openCounting(e), kRecords);
        EXPECT_TRUE(cacheLines(log).empty());
        closeHeadless(*e);
        expectCompleteCache(cacheItem(), int32_t(kRecords));
    }
}

TEST_F(PaletteCache, AnUnreadableCacheCostsOneLogLineAndIsWrittenAnew) {
    const std::vector<uint8_t> good = seed();
    ASSERT_GT(good.size(), 1000u);
    auto withCount = [&](int32_t n) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + 4, &n, 4);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"only the version", std::vector<uint8_t>(good.begin(), good.begin() + 4)},
        {"cut in the count", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
        {"cut in the first name", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
        {"cut in the first record", std::vector<uint8_t>(good.begin(), good.begin() + 400)},
        {"cut in the last record", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"count -1", withCount(-1)},
        {"count 1,000,000,000", withCount(1000000000)},
        {"one record more than written", withCount(int32_t(kRecords) + 1)},
    };
    for (const Case& c : cases) {
        writeCacheItem(c.bytes);
        CLogCapture log;
        HeadlessEditor* e = nullptr;
        EXPECT_EQ(openCounting(e), kRecords) << c.what;
        EXPECT_EQ(e->buildError, "") << c.what;
        EXPECT_EQ(cacheLines(log).size(), 1u) << c.what;
        EXPECT_TRUE(color(*e, "Border")->isReady) << c.what;
        closeHeadless(*e);
        expectCompleteCache(cacheItem(), int32_t(kRecords));
    }
}

TEST_F(PaletteCache, ACacheOfAnotherItemTagIsNoCache) {
    const std::vector<uint8_t> good = seed();
    writeCacheItem(good, kel::CAppData::kTagString);
    CLogCapture log;
    HeadlessEditor* e = nullptr;
    EXPECT_EQ(openCounting(e), kRecords);
    // The settings store names the item it could not read, once; the palette then sees no cache.
    size_t damaged = 0;
    for (const std::string& line : log.lines())
        if (line.find("The settings item 'ui-palette-cache' cannot be read") != std::string::npos) ++damaged;
    EXPECT_EQ(damaged, 1u);
    EXPECT_TRUE(cacheLines(log).empty());
    closeHeadless(*e);
    expectCompleteCache(cacheItem(), int32_t(kRecords));
}

TEST_F(PaletteCache, ACacheThatFailsHalfWayLeavesNoRecordBehind) {
    seed();
    // Version, three records: a name no colour has, a complete Panel record, then a cut one.
    CDynamicColorData ghost(1, false), panel(1, true);
    ghost.update(0x010101, -1, -1, 0, 0.5, 1, 0);
    panel.update(0x3a3f47, -1, -1, 2, 0.5, 1, 6);
    kel::CWriteSeqBuffer out;
    const int32_t version = 2, count = 3;
    CError::destroy(out.write(&version, 4));
    CError::destroy(out.write(&count, 4));
    CError::destroy(out.writeString(CString("Ghost")));
    CError::destroy(ghost.write(out));
    CError::destroy(out.writeString(CString("Panel")));
    CError::destroy(panel.write(out));
    CError::destroy(out.writeString(CString("Border")));
    std::vector<uint8_t> bytes = contents(out);
    bytes.resize(bytes.size() + 30, 0); // the third record cut short
    writeCacheItem(bytes);

    CLogCapture log;
    HeadlessEditor* e = nullptr;
    EXPECT_EQ(openCounting(e), kRecords); // Panel too: its cached record was not taken over
    EXPECT_EQ(cacheLines(log).size(), 1u);
    EXPECT_EQ(palette(*e)->colorDataMap().find(CString("Ghost")), nullptr);
    closeHeadless(*e);
    expectCompleteCache(cacheItem(), int32_t(kRecords));

    // The same records read completely are taken over, the unknown name included.
    std::vector<uint8_t> complete = contents(out);
    const int32_t two = 2;
    std::memcpy(complete.data() + 4, &two, 4);
    complete.resize(complete.size() - 10); // drop the third record's name
    writeCacheItem(complete);
    EXPECT_LT(openCounting(e), kRecords);
    EXPECT_NE(palette(*e)->colorDataMap().find(CString("Ghost")), nullptr);
}

} // namespace
} // namespace palettetest::palettecachetest

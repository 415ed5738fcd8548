// Brushes: masks byte for byte for the worked widths, the shared 15-pixel disc, the stored form
// read in place from memory, and the process-wide cache under concurrent first requests.
#include "Core/Base/CError.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryReaderStatic.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Other/CBrush.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace brushtest {

using namespace kel;

namespace {

std::vector<int> maskOf(const CBrush& b) {
    return std::vector<int>(b.maskBytes(), b.maskBytes() + b.maskByteCount());
}

TEST(Brush, MasksOfTheWorkedWidths) {
    struct Case {
        int shift;
        double width;
        int size;
        double radius;
        std::vector<int> mask;
    };
    const Case cases[] = {
        {0, 0, 1, -0.5, {0}},
        {0, 1, 2, 0.0, {201, 0, 0, 0}},
        {0, 2, 3, 0.5, {200, 200, 0, 200, 200, 0, 0, 0, 0}},
        {0, 3, 4, 1.0, {139, 248, 139, 0, 248, 255, 248, 0, 139, 248, 139, 0, 0, 0, 0, 0}},
        // Offset (1, 0) splits the disc between two pixels, (1, 1) between four.
        {1, 1, 2, 0.0, {201, 0, 100, 100, 0, 0, 0, 0, 100, 0, 50, 50, 100, 0, 50, 50}},
    };
    for (const Case& c : cases) {
        CBrush b;
        b.build(c.shift, c.width);
        EXPECT_EQ(b.size, c.size) << c.width;
        EXPECT_EQ(b.radius, c.radius) << c.width;
        EXPECT_EQ(maskOf(b), c.mask) << "width " << c.width << " shift " << c.shift;
    }
    CBrush zero;
    zero.build(4, 0);
    for (int v : maskOf(zero)) ASSERT_EQ(v, 0);
}

TEST(Brush, WideBrushesShareTheFifteenPixelDisc) {
    CBrush a, b;
    a.build(4, 15);
    b.build(4, 20);
    EXPECT_EQ(a.size, 16);
    EXPECT_EQ(b.size, 16);
    EXPECT_EQ(a.maskByteCount(), 65536);
    EXPECT_EQ(maskOf(a), maskOf(b));
    EXPECT_EQ(a.width, 15);
    EXPECT_EQ(b.width, 20);
    EXPECT_EQ(a.radius, 7.0);
    // The centre of a 7.5-radius disc is fully covered; the corner pixel is not.
    EXPECT_EQ(a.maskBytes()[7 * 256 + 7], 255); // row stride 16 * 16
    EXPECT_EQ(a.maskBytes()[0], 0);
}

TEST(Brush, CacheGivesOneBrushPerExactWidth) {
    const CBrush& a = CBrushCache::getBrush(2.0);
    EXPECT_EQ(&a, &CBrushCache::getBrush(2.0));
    const CBrush& b = CBrushCache::getBrush(2.0000001);
    EXPECT_NE(&a, &b);
    EXPECT_EQ(b.width, 2.0000001);
    EXPECT_EQ(a.shift, 4);
    EXPECT_EQ(a.maskByteCount(), 3 * 16 * 3 * 16);
    // Widths that are no line draw nothing, and a NaN key cannot disturb the cache's order.
    EXPECT_EQ(&CBrushCache::getBrush(std::nan("")), &CBrushCache::getBrush(0.0));
    EXPECT_EQ(&CBrushCache::getBrush(-3.0), &CBrushCache::getBrush(0.0));
    EXPECT_EQ(CBrushCache::getBrush(0.0).size, 1);
}

TEST(Brush, ConcurrentFirstRequestsGetOneCompleteBrush) {
    const double widths[] = {4.25, 5.5, 6.75, 13.0};
    std::vector<const CBrush*> seen(8 * 4);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < 8) {
            }
            for (int i = 0; i < 4; ++i) seen[t * 4 + i] = &CBrushCache::getBrush(widths[(i + t) % 4]);
        });
    for (auto& th : threads) th.join();
    for (int i = 0; i < 4; ++i) {
        const CBrush* first = &CBrushCache::getBrush(widths[i]);
        CBrush fresh;
        fresh.build(4, widths[i]);
        EXPECT_EQ(maskOf(*first), maskOf(fresh)) << "complete when handed out";
        for (int t = 0; t < 8; ++t) EXPECT_EQ(seen[t * 4 + (i - t % 4 + 4) % 4], first);
    }
}

std::vector<uint8_t> stored(const CBrush& b) {
    CWriteSeqBuffer out;
    EXPECT_EQ(b.write(out), nullptr);
    std::vector<uint8_t> bytes(out.getSize());
    out.copyTo(bytes.data());
    return bytes;
}

TEST(Brush, ReadFromMemoryDrawsFromTheStreamsBytes) {
    CBrush b;
    b.build(1, 3);
    std::vector<uint8_t> bytes = stored(b);
    ASSERT_EQ(bytes.size(), size_t(28 + 8 * 8));
    int32_t count;
    std::memcpy(&count, bytes.data() + 24, 4);
    EXPECT_EQ(count, 64);

    CBrush r;
    CMemoryReaderStatic reader(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(r.read(reader), nullptr);
    EXPECT_EQ(r.mask.size(), 0);
    EXPECT_EQ(r.maskBytes(), bytes.data() + 28);
    EXPECT_EQ(r.size, 4);
    EXPECT_EQ(r.radius, 1.0);
    EXPECT_EQ(maskOf(r), maskOf(b));
    EXPECT_EQ(reader.position(), int32_t(bytes.size()));
    // Written back, it carries the bytes it draws with.
    EXPECT_EQ(stored(r), bytes);

    // A stream that does not expose its memory gives the brush its own copy.
    CBrush copied;
    CMemoryReader plain(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(copied.read(plain), nullptr);
    EXPECT_EQ(copied.externalMask, nullptr);
    EXPECT_EQ(copied.mask.size(), 64);
    EXPECT_EQ(maskOf(copied), maskOf(b));
}

// Stored brushes whose fields disagree with their masks would make stamping read outside the
// mask bytes: they are refused, and the brush left behind draws nothing.
TEST(Brush, InconsistentStoredFormsAreRefused) {
    CBrush b;
    b.build(1, 3); // size 4, shift 1: 64 mask bytes
    const std::vector<uint8_t> good = stored(b);
    auto patched = [&](size_t offset, int32_t value) {
        std::vector<uint8_t> v = good;
        std::memcpy(v.data() + offset, &value, 4);
        return v;
    };
    const std::vector<uint8_t> cases[] = {patched(16, 17), patched(16, 0), patched(20, 4), patched(20, -1),
                                          patched(24, 63)};
    for (const auto& bytes : cases) {
        for (bool inPlace : {false, true}) {
            CBrush r;
            CMemoryReader plain(bytes.data(), int32_t(bytes.size()));
            CMemoryReaderStatic stat(bytes.data(), int32_t(bytes.size()));
            CError* e = inPlace ? r.read(stat) : r.read(plain);
            ASSERT_NE(e, nullptr);
            EXPECT_NE(CError::getText(e).find("The brush data is damaged."), -1);
            CError::destroy(e);
            EXPECT_EQ(r.size, 1);
            EXPECT_EQ(r.maskByteCount(), 1);
            EXPECT_EQ(r.maskBytes()[0], 0);
        }
    }
}

TEST(Brush, TruncatedStoredFormFails) {
    CBrush b;
    b.build(0, 2);
    std::vector<uint8_t> bytes = stored(b);
    for (size_t cut : {size_t(4), size_t(20), size_t(30), bytes.size() - 1}) {
        CBrush r;
        CMemoryReader reader(bytes.data(), int32_t(cut));
        CError* e = r.read(reader);
        EXPECT_NE(e, nullptr) << cut;
        CError::destroy(e);
        // In place: a mask running past the end fails at the skip.
        CMemoryReaderStatic inPlace(bytes.data(), int32_t(cut));
        e = r.read(inPlace);
        EXPECT_NE(e, nullptr) << cut;
        if (cut == bytes.size() - 1) {
            EXPECT_NE(CError::getText(e).find("Other/CBrush( 36 )"), -1);
        }
        CError::destroy(e);
    }
}

} // namespace

} // namespace brushtest

// Memory readers, the sequential write buffer and the buffered output stream.
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryReaderStatic.h"
#include "Core/Streams/COutputBufStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include "Core/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>

namespace memorystreamstest {

using namespace kel;
using namespace streamtest;

namespace {

// Each byte equals its own index, so the expected content at position p is simply kTen + p, and a
// copy from the wrong offset shows up as wrong values.
const uint8_t kTen[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

} // namespace

// A counted read is all or nothing: it copies the full count and moves on, or it fails with the
// position and the target unchanged. From position 8 of 10, a count of 2 ends at 10, while a count
// of 3 would need byte 11 and leaves the position at 8. A read of 0 bytes at the very end
// succeeds.
TEST(MemoryReader, ReadsAtTheEnd) {
    struct Case {
        int32_t start;
        int32_t count;
        bool ok;
        int32_t positionAfter;
        std::string message;
    };
    const Case cases[] = {
        {8, 2, true, 10, ""},
        {8, 3, false, 8, "Premature end of memory resource while reading (pos 8, count 3, size 10)."},
        {10, 0, true, 10, ""},
        {10, 1, false, 10, "Premature end of memory resource while reading (pos 10, count 1, size 10)."},
        // 32-bit arithmetic would wrap here and let the read through.
        {1, INT32_MAX, false, 1,
         "Premature end of memory resource while reading (pos 1, count 2147483647, size 10)."},
        {0, 10, true, 10, ""},
    };
    for (const Case& c : cases) {
        CMemoryReader in(kTen, 10);
        ASSERT_EQ(in.setPosition(c.start), nullptr);
        uint8_t dst[16] = {};
        const auto lines = takeLines(in.read(dst, c.count));
        if (c.ok) {
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(std::memcmp(dst, kTen + c.start, size_t(c.count)), 0);
        } else {
            // The whole vector is compared, so the message has to come first, the source location
            // second, and nothing may follow. The number in the location is matched literally; a
            // change to what the reader reports there has to be repeated here.
            EXPECT_EQ(lines, (std::vector<std::string>{c.message, "Core/CMemoryReader( 87 )"}));
            // This check can see a partial copy because the failing cases start at 8, 10 and 1.
            // From 8 or 1 a copied first byte would be nonzero. A failing case that starts at 0
            // would prove nothing, since kTen[0] is 0 itself.
            EXPECT_EQ(dst[0], 0) << "no partial copy";
        }
        EXPECT_EQ(in.position(), c.positionAfter);
    }
}

// The overload that takes a pointer to the count shortens the request instead of failing. At
// position 8 a count of 5 comes back as 2 and the position becomes 10; at position 10 it comes
// back as 0, still without an error.
TEST(MemoryReader, InOutReadClamps) {
    struct Case {
        int32_t start;
        int32_t count;
        int32_t got;
    };
    // In the case that starts at 3 with INT32_MAX, the clamp to 10 - 3 = 7 is all that keeps the
    // copy inside the 16 bytes of dst.
    const Case cases[] = {{8, 5, 2}, {10, 5, 0}, {0, 4, 4}, {3, INT32_MAX, 7}, {0, 0, 0}};
    for (const Case& c : cases) {
        CMemoryReader in(kTen, 10);
        ASSERT_EQ(in.setPosition(c.start), nullptr);
        uint8_t dst[16] = {};
        int32_t count = c.count;
        ASSERT_EQ(in.read(dst, &count), nullptr);
        EXPECT_EQ(count, c.got);
        EXPECT_EQ(in.position(), c.start + c.got);
        EXPECT_EQ(std::memcmp(dst, kTen + c.start, size_t(c.got)), 0);
    }
    CMemoryReader in(kTen, 10);
    int32_t negative = -1;
    uint8_t dst[1];
    // Clamping applies to requests that are too large, not to negative ones. Both overloads refuse
    // -1, and the position stays at 0.
    EXPECT_FALSE(takeLines(in.read(dst, &negative)).empty());
    EXPECT_FALSE(takeLines(in.read(dst, -1)).empty());
    EXPECT_EQ(in.position(), 0);
}

// The count is signed, so skip also moves backwards, and the target has to stay within 0 to 10.
// From 5, -5 lands on 0 and is fine, while -6 would give -1 and is refused. The INT32_MAX and
// INT32_MIN cases cover sums and negations that do not fit in 32 bits: 1 + 2147483647 is already
// one too many.
TEST(MemoryReader, Skip) {
    struct Case {
        int32_t start;
        int32_t count;
        bool ok;
        int32_t positionAfter;
    };
    const Case cases[] = {
        {0, 10, true, 10}, {8, 2, true, 10},         {8, 3, false, 8},         {5, -5, true, 0},
        {5, -6, false, 5}, {1, INT32_MAX, false, 1}, {9, INT32_MIN, false, 9}, {4, 0, true, 4},
    };
    for (const Case& c : cases) {
        CMemoryReader in(kTen, 10);
        ASSERT_EQ(in.setPosition(c.start), nullptr);
        const auto lines = takeLines(in.skip(c.count));
        EXPECT_EQ(lines.empty(), c.ok) << c.start << " " << c.count;
        EXPECT_EQ(in.position(), c.positionAfter);
    }
    CMemoryReader in(kTen, 10);
    ASSERT_EQ(in.setPosition(8), nullptr);
    EXPECT_EQ(takeLines(in.skip(3)),
              (std::vector<std::string>{
                  "Premature end of memory resource while skipping (pos 8, count 3, size 10).",
                  "Core/CMemoryReader( 68 )"}));
}

TEST(MemoryReader, SetPosition) {
    struct Case {
        int64_t position;
        bool ok;
    };
    // 2^32 + 1 would become 1 if cut to 32 bits.
    const Case cases[] = {{0, true},         {10, true}, {11, false}, {-1, false}, {(1LL << 32) + 1, false},
                          {INT64_MIN, false}};
    for (const Case& c : cases) {
        CMemoryReader in(kTen, 10);
        // Moving to 3 first makes a refused setPosition distinguishable from one that resets the
        // reader: after a failure the position has to be 3, not 0.
        ASSERT_EQ(in.skip(3), nullptr);
        const auto lines = takeLines(in.setPosition(c.position));
        EXPECT_EQ(lines.empty(), c.ok) << c.position;
        EXPECT_EQ(in.position(), c.ok ? int32_t(c.position) : 3);
    }
    CMemoryReader in(kTen, 10);
    EXPECT_EQ(takeLines(in.setPosition(11)),
              (std::vector<std::string>{"Positioning beyond memory resource end (newpos 11, size 10).",
                                        "Core/CMemoryReader( 137 )"}));
    // Both variables start with values that differ from the expected results, 0 against 10 and -1
    // against 0, so the checks below also prove that the calls wrote them.
    int64_t size = 0, position = -1;
    ASSERT_EQ(in.getSize(size), nullptr);
    ASSERT_EQ(in.getPosition(position), nullptr);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(position, 0);
}

// The plain reader gives no direct pointer even though it holds data. The static one gives the
// address of the current position, so it follows skip: kTen + 9 after nine bytes. Once no byte is
// left it gives null, at the end as well as for an empty resource, so callers have to check for
// null before reading through it.
TEST(MemoryReader, DataPointer) {
    CMemoryReader plain(kTen, 10);
    EXPECT_EQ(plain.getDataPointer(), nullptr);

    CMemoryReaderStatic fixed(kTen, 10);
    EXPECT_EQ(fixed.getDataPointer(), kTen);
    ASSERT_EQ(fixed.skip(9), nullptr);
    EXPECT_EQ(fixed.getDataPointer(), kTen + 9);
    ASSERT_EQ(fixed.skip(1), nullptr);
    EXPECT_EQ(fixed.getDataPointer(), nullptr);
    CMemoryReaderStatic empty(kTen, 0);
    EXPECT_EQ(empty.getDataPointer(), nullptr);
}

namespace {

// The vector is sized from getSize before copyTo fills it, so the two have to agree on the byte
// count. The buffer is taken as const and can be written to again afterwards.
Bytes contentOf(const CWriteSeqBuffer& buffer) {
    Bytes out(size_t(buffer.getSize()));
    buffer.copyTo(out.data());
    return out;
}

// std::mt19937 gives the same sequence for a seed on every platform, so a failure can be repeated.
// Each byte is the low eight bits of one draw.
Bytes pattern(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

} // namespace

// A write first fills the current chunk and then puts the whole remainder into one new chunk. In
// these cases the new chunk has the larger of the remainder and a minimum size, which is 2048 for
// chunks two to six and 32768 for the seventh. For {1000, 100}, 24 bytes fill the first 1024 and
// the other 76 open a 2048 chunk with 1972 bytes free. For {100000}, 98976 bytes are left over,
// and the second chunk is exactly that large.
TEST(WriteSeqBuffer, ChunkSchedule) {
    // Writes in order, then the expected chunk count, current chunk size and free bytes.
    struct Case {
        std::vector<int32_t> writes;
        int32_t chunks;
        int32_t currentSize;
        int32_t currentFree;
    };
    const Case cases[] = {
        {{}, 1, 1024, 1024},
        {{1024}, 1, 1024, 0},
        {{1024, 1}, 2, 2048, 2047},
        {{1000, 100}, 2, 2048, 2048 - 76},
        {{100000}, 2, 98976, 0},
        {{1024, 5000}, 2, 5000, 0},
        // 1,024 + 5 × 2,048 = 11,264 bytes fill the inline chunk and five small ones.
        {{11264}, 2, 10240, 0},
        {{1024, 2048, 2048, 2048, 2048, 2048}, 6, 2048, 0},
        {{1024, 2048, 2048, 2048, 2048, 2048, 1}, 7, 32768, 32767},
        {{1024, 2048, 2048, 2048, 2048, 2048, 40000}, 7, 40000, 0},
    };
    for (const Case& c : cases) {
        CWriteSeqBuffer buffer;
        Bytes expected;
        uint32_t seed = 1;
        for (int32_t n : c.writes) {
            // A new seed for each piece gives the pieces different bytes, so chunks joined in the
            // wrong order would fail the content comparison.
            const Bytes piece = pattern(size_t(n), seed++);
            ASSERT_EQ(buffer.write(piece.data(), n), nullptr);
            append(expected, piece);
        }
        EXPECT_EQ(buffer.chunkCount(), c.chunks);
        EXPECT_EQ(buffer.currentChunkSize(), c.currentSize);
        EXPECT_EQ(buffer.currentChunkFree(), c.currentFree);
        EXPECT_EQ(buffer.getSize(), int32_t(expected.size()));
        EXPECT_EQ(contentOf(buffer), expected);
    }
}

TEST(WriteSeqBuffer, ByteWiseScheduleReachesLargeChunks) {
    CWriteSeqBuffer buffer;
    std::vector<int32_t> sizes;
    // The first six chunks hold 11264 bytes and the seventh holds 32768. The one extra byte then
    // opens an eighth chunk, which shows that the size stays at 32768 and does not grow again.
    for (int32_t i = 0; i < 11264 + 32768 + 1; ++i) {
        const uint8_t b = uint8_t(i);
        buffer.write(&b, 1);
        // A single byte opens at most one chunk, so comparing the count with the number of
        // recorded sizes catches each new chunk at the write that made it.
        if (buffer.chunkCount() > int32_t(sizes.size())) sizes.push_back(buffer.currentChunkSize());
    }
    EXPECT_EQ(sizes, (std::vector<int32_t>{1024, 2048, 2048, 2048, 2048, 2048, 32768, 32768}));
}

// Exactly 1024 bytes fill the inline chunk without needing a second one, and the empty text after
// it must not open one either. The inner scope ends before the counter is read again, so the
// destructor is covered too.
TEST(WriteSeqBuffer, ShortContentNeedsNoAllocation) {
    const uint64_t before = CMemoryPool::threadAllocCount();
    {
        CWriteSeqBuffer buffer;
        const Bytes piece = pattern(1024, 3);
        buffer.write(piece.data(), 1024);
        buffer.writeCStr("", false);
        EXPECT_EQ(buffer.getSize(), 1024);
    }
    EXPECT_EQ(CMemoryPool::threadAllocCount(), before);
}

TEST(WriteSeqBuffer, TextMatchesTheDefaultEncoderAcrossChunks) {
    // Long texts of mixed widths, written in pieces so that characters meet chunk boundaries at
    // every offset; the chained buffer must give the same bytes as the plain staging encoder.
    std::string narrow;
    std::u32string wide;
    std::mt19937 rng(7);
    for (int i = 0; i < 40000; ++i) {
        // The values run from 1 to 255. Zero is left out because the pieces are passed as C
        // strings and would end early at it.
        narrow += char(1 + rng() % 255);
        // In UTF-8 the first four values take one, two, three and four bytes. 0xD800 is a
        // surrogate and 0x110000 lies past the last code point, so neither is a valid character;
        // the test only requires both encoders to treat them alike.
        const char32_t choices[] = {U'a', 0xE9, 0x20AC, 0x1F600, 0xD800, 0x110000};
        wide += choices[rng() % 6];
    }
    CWriteSeqBuffer buffer;
    CRecordingStream plain;
    for (size_t at = 0; at < narrow.size(); at += 997) {
        const std::string piece = narrow.substr(at, 997);
        const std::u32string widePiece = wide.substr(at, 997);
        ASSERT_EQ(buffer.writeCStr(piece.c_str(), true), nullptr);
        ASSERT_EQ(plain.writeCStr(piece.c_str(), true), nullptr);
        // The step of 997 is odd, so the parity of the offset changes with each piece and both
        // values of the flag are used in turn.
        ASSERT_EQ(buffer.writeWideStr(widePiece.c_str(), at % 2 == 0), nullptr);
        ASSERT_EQ(plain.writeWideStr(widePiece.c_str(), at % 2 == 0), nullptr);
    }
    // Without this check a shorter text could stay within the small chunks, and the comparison
    // would no longer cover the large ones.
    EXPECT_GT(buffer.chunkCount(), 7);
    EXPECT_EQ(contentOf(buffer), plain.bytes);
}

TEST(WriteSeqBuffer, MoveToClearCopyToAndWriteTo) {
    for (int32_t n : {0, 10, 64, 65, 1024, 1025, 4080, 4081, 11264, 100000}) {
        const Bytes data = pattern(size_t(n), uint32_t(n));
        CWriteSeqBuffer buffer;
        // The last piece is cut to what is left: for 1025 bytes the writes are 777 and 248. For 0
        // bytes the loop does not run, and the buffer stays as constructed.
        for (int32_t at = 0; at < n; at += 777) buffer.write(data.data() + at, std::min(777, n - at));
        ASSERT_EQ(buffer.getSize(), n);

        CRecordingStream out;
        // writeTo leaves the content in place, which is why moveTo can still deliver all n bytes
        // further down.
        ASSERT_EQ(buffer.writeTo(&out), nullptr);
        EXPECT_EQ(out.bytes, data);
        // One write per chunk, the current one included even when it is empty.
        EXPECT_EQ(int32_t(out.writes.size()), buffer.chunkCount());

        CByteBuffer moved;
        // The target already owns 5 bytes, so moveTo has to replace them, and for n = 0 it has to
        // leave a size of 0 rather than the old 5.
        ASSERT_TRUE(moved.allocate(5));
        buffer.moveTo(moved);
        EXPECT_EQ(buffer.getSize(), 0);
        EXPECT_EQ(buffer.chunkCount(), 1);
        ASSERT_EQ(moved.size(), n);
        EXPECT_TRUE(n == 0 || std::memcmp(moved.data(), data.data(), size_t(n)) == 0);

        // The buffer is usable again after moveTo and after clear.
        buffer.write("xyz", 3);
        EXPECT_EQ(contentOf(buffer), (Bytes{'x', 'y', 'z'}));
        buffer.write(data.data(), n);
        buffer.clear();
        EXPECT_EQ(buffer.getSize(), 0);
        EXPECT_EQ(buffer.chunkCount(), 1);
        EXPECT_EQ(buffer.currentChunkFree(), 1024);
    }
}

// The 5000 bytes lie in two chunks, 1024 and 3976, so failFrom 0 breaks the first write and
// failFrom 1 the second. The two failures are reported from different places, 148 and 152. The
// first stream records one write, the failed one, so the second chunk was not tried.
TEST(WriteSeqBuffer, WriteToStopsAtTheFirstFailure) {
    CWriteSeqBuffer buffer;
    const Bytes data = pattern(5000, 1);
    buffer.write(data.data(), 5000);
    ASSERT_EQ(buffer.chunkCount(), 2);
    CRecordingStream out;
    out.failFrom = 0;
    auto lines = takeLines(buffer.writeTo(&out));
    EXPECT_EQ(lines.back(), "Core/CWriteSeqBuffer( 148 )");
    EXPECT_EQ(out.writes.size(), 1u);
    CRecordingStream second;
    second.failFrom = 1;
    lines = takeLines(buffer.writeTo(&second));
    EXPECT_EQ(lines.back(), "Core/CWriteSeqBuffer( 152 )");
}

TEST(WriteSeqBuffer, NewComesFromThePool) {
    const uint64_t before = CMemoryPool::threadAllocCount();
    CWriteSeqBuffer* buffer = new CWriteSeqBuffer;
    // The count rises by exactly one because the first chunk lies inside the object and needs no
    // allocation of its own.
    EXPECT_EQ(CMemoryPool::threadAllocCount(), before + 1);
    buffer->write("abc", 3);
    delete buffer;
}

// A full buffer is written only when more bytes arrive. After the "a" one byte waits, so the 70000
// bytes first fill the 32767 free ones and send a full buffer; the other 37233 exceed a whole
// buffer and go out in one write. The 40000 bytes then meet an empty buffer: 32768 leave and 7232
// stay pending. The target is declared outside the inner scope because the destructor of the
// stream still writes to it.
TEST(OutputBufStream, WritesFullBuffersOnly) {
    CRecordingStream target;
    Bytes expected;
    {
        COutputBufStream out;
        ASSERT_EQ(out.open(&target), nullptr);
        const Bytes first = pattern(32768, 1);
        ASSERT_EQ(out.write(first.data(), 32768), nullptr);
        EXPECT_TRUE(target.writes.empty()) << "exactly the free room fills the buffer without a write";
        append(expected, first);
        ASSERT_EQ(out.write("a", 1), nullptr);
        EXPECT_EQ(target.writes, (std::vector<int32_t>{32768}));
        expected.push_back('a');
        // A write larger than the rest of the buffer and the whole buffer again goes out directly.
        const Bytes large = pattern(70000, 2);
        ASSERT_EQ(out.write(large.data(), 70000), nullptr);
        EXPECT_EQ(target.writes, (std::vector<int32_t>{32768, 32768, 70000 - 32767}));
        append(expected, large);
        const Bytes medium = pattern(40000, 3);
        ASSERT_EQ(out.write(medium.data(), 40000), nullptr);
        EXPECT_EQ(out.pending(), 40000 - 32768);
        append(expected, medium);
        ASSERT_EQ(out.flush(), nullptr);
        EXPECT_EQ(out.pending(), 0);
        ASSERT_EQ(out.write("tail", 4), nullptr);
        append(expected, {'t', 'a', 'i', 'l'});
    } // the destructor flushes the tail
    EXPECT_EQ(target.bytes, expected);
}

TEST(OutputBufStream, OpenTwiceWithoutFlush) {
    CRecordingStream a, b;
    COutputBufStream out;
    ASSERT_EQ(out.open(&a), nullptr);
    ASSERT_EQ(out.open(&a), nullptr) << "nothing waiting yet";
    ASSERT_EQ(out.write("x", 1), nullptr);
    EXPECT_EQ(takeLines(out.open(&b)),
              (std::vector<std::string>{"A previously opened stream was not flushed.",
                                        "Core/COutputBufStream( 74 )"}));
    // The refused open kept the first target, so this flush delivers the waiting byte to a, and
    // only then can b be opened.
    ASSERT_EQ(out.flush(), nullptr);
    ASSERT_EQ(out.open(&b), nullptr);
    EXPECT_EQ(a.bytes, Bytes{'x'});
}

// A failed flush drops the waiting bytes instead of keeping them for another try. Pending is 0
// afterwards, so the second flush succeeds without writing, and the bytes cannot be sent again.
TEST(OutputBufStream, FailedFlushGivesUpTheBytes) {
    CRecordingStream target;
    target.failFrom = 0;
    COutputBufStream out;
    ASSERT_EQ(out.open(&target), nullptr);
    ASSERT_EQ(out.write("abc", 3), nullptr);
    auto lines = takeLines(out.flush());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Core/COutputBufStream( 94 )");
    EXPECT_EQ(out.pending(), 0);
    EXPECT_EQ(out.flush(), nullptr);
}

TEST(OutputBufStream, WriteWithoutTargetFails) {
    COutputBufStream out;
    EXPECT_FALSE(takeLines(out.write("abc", 3)).empty());
    EXPECT_FALSE(takeLines(out.writeCStr("abc", true)).empty());
}

TEST(OutputBufStream, TextMatchesTheDefaultEncoder) {
    std::string narrow;
    std::u32string wide;
    std::mt19937 rng(11);
    for (int i = 0; i < 50000; ++i) {
        narrow += char(1 + rng() % 255);
        // Apart from the plain letter and the surrogate 0xDC00, the values sit at edges: 0x7FF,
        // 0xFFFF and 0x10FFFF are the last ones that take two, three and four bytes in UTF-8.
        const char32_t choices[] = {U'z', 0xFF, 0x7FF, 0xFFFF, 0x10FFFF, 0xDC00};
        wide += choices[rng() % 6];
    }
    CRecordingStream target, plain;
    {
        COutputBufStream out;
        ASSERT_EQ(out.open(&target), nullptr);
        ASSERT_EQ(out.writeCStr(narrow.c_str(), true), nullptr);
        ASSERT_EQ(out.writeWideStr(wide.c_str(), true), nullptr);
        ASSERT_EQ(out.writeCStr("", true), nullptr);
        ASSERT_EQ(out.flush(), nullptr);
    }
    ASSERT_EQ(plain.writeCStr(narrow.c_str(), true), nullptr);
    ASSERT_EQ(plain.writeWideStr(wide.c_str(), true), nullptr);
    ASSERT_EQ(plain.writeCStr("", true), nullptr);
    EXPECT_EQ(target.bytes, plain.bytes);
    // Text has to pass through the buffer in portions, unlike a large raw write, which may go out
    // in one piece bigger than the buffer.
    for (int32_t w : target.writes) EXPECT_LE(w, COutputBufStream::kBufferSize);
}

} // namespace memorystreamstest

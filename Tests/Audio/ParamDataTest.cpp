// The item table of string and raw parameters: id issue, lookups, copies and its stored form.
#include "AudioTestSupport.h"

#include "Audio/Params/CAudioParamData.h"

#include <gtest/gtest.h>

namespace paramdatatest {

namespace {

using namespace audiotest;

// Exercises the table that keeps texts and byte blocks under integer ids. Ids come from a counter
// that the tests follow through removal, clearing, copying, assignment and loading, because a
// parameter value refers to its item by id alone. The stored form is checked byte by byte on the
// way out, then read back from hand-built bytes, damaged ones included. The last test checks the
// allocation probe on which the load failures depend.
TEST(ParamData, IdsAreIssuedUpwardsAndNeverReused) {
    CAudioParamData table;
    EXPECT_EQ(table.addString(CString("a")), 1);
    EXPECT_EQ(table.addString(CString("b")), 2);
    EXPECT_EQ(table.addString(CString("c")), 3);
    table.removeItem(2);
    EXPECT_EQ(table.addString(CString("d")), 4);
    EXPECT_EQ(table.count(), 3);
    // Unlike removeItem, clear also starts the counter again, so the next id is 1.
    table.clear();
    EXPECT_EQ(table.addEmptyRaw(), 1);
}

TEST(ParamData, LookupsOfTheWrongKindGiveEmptyResults) {
    CAudioParamData table;
    CByteBuffer block;
    block.allocate(3);
    std::memcpy(block.data(), "xyz", 3);
    const int32_t raw = table.addRaw(block);
    const int32_t text = table.addString(CString("hello"));
    EXPECT_EQ(block.size(), 0); // taken over
    EXPECT_EQ(table.getRaw(raw).size(), 3);
    EXPECT_EQ(str(table.getString(text)), "hello");
    // An id of the other kind answers just like the unknown id 99: with an empty result, not an
    // error.
    EXPECT_EQ(str(table.getString(raw)), "");
    EXPECT_EQ(str(table.getString(99)), "");
    EXPECT_EQ(table.getRaw(text).size(), 0);
    EXPECT_EQ(table.getRaw(99).size(), 0);
}

TEST(ParamData, CopyItemClonesUnderTheNextIdAndRefusesMissingIds) {
    CAudioParamData source;
    source.addString(CString("one"));
    const int32_t two = source.addString(CString("two"));
    CAudioParamData target;
    target.addString(CString("x"));
    const int32_t copy = target.copyItem(source, two);
    EXPECT_EQ(copy, 2);
    EXPECT_EQ(str(target.getString(copy)), "two");
    EXPECT_NE(target.findItem(copy), source.findItem(two)); // a clone, not the same item
    // 0 reports that the source has no such item; ids start at 1, so it cannot be mistaken for
    // one. The target keeps its two items.
    EXPECT_EQ(target.copyItem(source, 7), 0);
    EXPECT_EQ(target.count(), 2);
    // Within one table.
    EXPECT_EQ(source.copyItem(source, two), 3);
    EXPECT_EQ(str(source.getString(3)), "two");
}

TEST(ParamData, AssignTakesTheOtherCounterAndClonesItsItems) {
    CAudioParamData a;
    a.addString(CString("1"));
    a.addString(CString("2"));
    // Leaves only id 2, with the counter ready to issue 3.
    a.removeItem(1);
    CAudioParamData b;
    b.addString(CString("old"));
    b.assign(a);
    EXPECT_EQ(b.count(), 1);
    EXPECT_EQ(str(b.getString(2)), "2");
    EXPECT_FALSE(b.hasItem(1));
    // The counter came over with the items. Counting the single item held would give 2, which is
    // already taken.
    EXPECT_EQ(b.addEmptyRaw(), 3);
}

// Item table: count, then per item id, type, content.
TEST(ParamData, SaveWritesTheDocumentedLayoutInIdOrder) {
    CAudioParamData table;
    CByteBuffer block;
    block.allocate(2);
    block.data()[0] = 0xAB;
    block.data()[1] = 0xCD;
    table.addString(CString("hi"));
    table.addRaw(block);
    table.addString(CString(""));
    CWriteSeqBuffer out;
    ASSERT_EQ(table.save(out), nullptr);
    // Three items: id 1 of type 1 (text), id 2 of type 2 (raw bytes), id 3 of type 1 with an empty
    // text.
    const Bytes expected =
        Bytes().i32(3).i32(1).i32(1).str("hi").i32(2).i32(2).block({0xAB, 0xCD}).i32(3).i32(1).str("");
    EXPECT_EQ(contents(out), expected.get());
}

TEST(ParamData, LoadedIdsSetTheCounterAndLaterDuplicatesWin) {
    // Ids 7, 3 and 7 again: the second 7 replaces the first, leaving two items. The counter
    // follows the highest id, not the last or the count, so the next one is 8.
    const Bytes stored =
        Bytes().i32(3).i32(7).i32(1).str("seven").i32(3).i32(2).block({1}).i32(7).i32(1).str("again");
    CMemoryReader in = stored.reader();
    CAudioParamData table;
    ASSERT_EQ(table.load(in), nullptr);
    EXPECT_EQ(table.count(), 2);
    EXPECT_EQ(str(table.getString(7)), "again");
    EXPECT_EQ(table.getRaw(3).size(), 1);
    EXPECT_EQ(table.addString(CString("next")), 8);
}

TEST(ParamData, OneBlankReadsBackAsTheEmptyText) {
    CAudioParamData table;
    table.addString(CString(" "));
    CWriteSeqBuffer out;
    ASSERT_EQ(table.save(out), nullptr);
    const std::vector<uint8_t> bytes = contents(out);
    // The reader is given a pointer into the vector, so the bytes stay in a named variable while
    // it reads.
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    CAudioParamData back;
    ASSERT_EQ(back.load(in), nullptr);
    EXPECT_EQ(str(back.getString(1)), "");
}

TEST(ParamData, NegativeAndZeroCountsLoadAsEmpty) {
    for (int32_t count : {0, -1, INT32_MIN}) {
        CAudioParamData table;
        // The old item shows that even an empty load replaces the contents and starts the ids at 1
        // again.
        table.addString(CString("old"));
        const Bytes stored = Bytes().i32(count);
        CMemoryReader in = stored.reader();
        EXPECT_EQ(table.load(in), nullptr) << count;
        EXPECT_EQ(table.count(), 0);
        EXPECT_EQ(table.addString(CString("n")), 1);
    }
}

TEST(ParamData, LoadFailures) {
    struct Case {
        const char* what;
        Bytes stored;
        std::string message;
        int32_t itemsKept;
    };
    // The kept count shows how far loading got. An unknown type or an excessive item count adds
    // nothing more, but an item whose content fails is already in the table. In the second row 13
    // bytes remain: id, type and text length at 4 each, plus one character.
    const Case cases[] = {
        {"unknown type", Bytes().i32(2).i32(1).i32(1).str("a").i32(2).i32(3).i32(0),
         "Unknown data type 3 encountered", 1},
        {"count beyond the data", Bytes().i32(1000000).i32(1).i32(1).str("a"),
         "Item count 1000000 exceeds the 13 bytes left in the data.", 0},
        {"raw size beyond the data", Bytes().i32(1).i32(1).i32(2).i32(0x7FFFFFF0).raw({1, 2, 3}),
         "Byte count 2147483632 exceeds the 3 bytes left in the data.", 1},
        {"truncated text", Bytes().i32(1).i32(1).i32(1).i32(10).raw({'a'}),
         "Premature end of memory resource while reading (pos 16, count 10, size 17).", 1},
    };
    for (const Case& c : cases) {
        CMemoryReader in = c.stored.reader();
        CAudioParamData table;
        // Created after the reader and the table, just before the load it is meant to measure.
        AllocCounter allocations;
        CError* error = table.load(in);
        EXPECT_LT(allocations.count(), kErrorAllocations) << c.what;
        // A huge size in the data must be refused before memory is requested for it, not after a
        // failed attempt.
        EXPECT_LT(allocations.largest(), kSmallRequest) << c.what;
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_EQ(takeMessage(error), c.message) << c.what;
        EXPECT_EQ(table.count(), c.itemsKept) << c.what;
    }
}

} // namespace

namespace {

// The allocation checks of the readers rely on the probe seeing large pool blocks.
TEST(AllocationProbe, SeesLargePoolBlocks) {
    AllocCounter allocations;
    void* block = CMemoryPool::alloc(8 << 20);
    CMemoryPool::free(block);
    // The block is already freed, so the probe must remember the peak. At least 8 MiB, as the pool
    // may ask for more than the caller did.
    EXPECT_GE(allocations.largest(), size_t(8 << 20));
}

} // namespace

} // namespace paramdatatest

// Update records: their stored form, read back with every field checked.
#include "AudioTestSupport.h"

#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"

#include <gtest/gtest.h>

namespace paramupdatetest {

namespace {

using namespace audiotest;

// Saves update records to bytes, compares them with bytes laid out by hand, and loads them back. A
// record is a header of eight 32-bit fields, followed by doubles for real data, or by item ids and
// an item table for text and raw data. Loading takes a buffer from the caller, and the item table
// of the loaded record lies in it, so the buffer has to outlive the record. Malformed input has to
// fail with an exact message, before memory is requested for the sizes it declares.
TEST(ParamUpdate, RealRecordMatchesTheLayoutAndRoundTrips) {
    // Two elements of size 2 make four values. 1e-300 is too small for a 32-bit float and would
    // come back as 0 if the record lost precision.
    const double values[] = {20.5, -3, 1e-300, 4};
    CAudioParamUpdate u;
    u.group = 3;
    u.firstElement = 1;
    u.elementCount = 2;
    u.replace = true;
    u.elementSize = 2;
    u.dataType = 0;
    u.isSingleGroup = false;
    u.isSingleElement = true;
    u.values = values;
    CWriteSeqBuffer out;
    ASSERT_EQ(CAudioParamUpdate::save(u, out), nullptr);
    // Flags take a full 32-bit field each, so the header fills 32 bytes and the four doubles
    // another 32.
    const Bytes expected =
        Bytes().i32(3).i32(1).i32(2).i32(1).i32(2).i32(0).i32(0).i32(1).f64(20.5).f64(-3).f64(1e-300).f64(4);
    EXPECT_EQ(contents(out), expected.get());

    CAudioParamUpdateBuffer buffer;
    CAudioParamUpdate back;
    // A sender is an address and means nothing in stored data, so the caller of load supplies it;
    // any distinct address will do here.
    int sender = 0;
    CMemoryReader in = expected.reader();
    ASSERT_EQ(CAudioParamUpdate::load(buffer, in, back, &sender), nullptr);
    EXPECT_EQ(back.group, 3);
    EXPECT_EQ(back.firstElement, 1);
    EXPECT_EQ(back.elementCount, 2);
    EXPECT_TRUE(back.replace);
    EXPECT_EQ(back.elementSize, 2);
    EXPECT_EQ(back.dataType, 0);
    EXPECT_FALSE(back.isSingleGroup);
    EXPECT_TRUE(back.isSingleElement);
    EXPECT_EQ(back.sender, &sender);
    ASSERT_NE(back.values, nullptr);
    // The element count says 2, but the values run to count times element size, which is 4.
    EXPECT_EQ(std::vector<double>(back.values, back.values + 4), std::vector<double>(values, values + 4));
}

TEST(ParamUpdate, StringRecordIsRenumberedWithTheIdsBeforeTheTable) {
    CAudioParamData items;
    // Takes up an id that the record does not use, so the ids in memory differ from the stored
    // ones, and the text must not appear in the saved table.
    items.addString(CString("skip"));
    const double c = items.addString(CString("third"));
    const double a = items.addString(CString("first"));
    const double b = items.addString(CString("second"));
    // Used in another order than the one they were added in. Saving numbers the ids by their place
    // in the record, so a, b, c become 1, 2, 3.
    const double ids[] = {a, b, c};
    CAudioParamUpdate u;
    u.group = 0;
    u.elementCount = 3;
    u.dataType = 1;
    u.values = ids;
    u.items = &items;
    CWriteSeqBuffer out;
    ASSERT_EQ(CAudioParamUpdate::save(u, out), nullptr);
    // The first eight fields are the header, with the defaults of the fields left unset, such as
    // element size 1. Then come the ids 1, 2, 3 as integers, though memory holds them as doubles,
    // the item count 3, and for each item its id, its data type and its text.
    const Bytes expected = Bytes()
                               .i32(0)
                               .i32(0)
                               .i32(3)
                               .i32(0)
                               .i32(1)
                               .i32(1)
                               .i32(0)
                               .i32(0)
                               .i32(1)
                               .i32(2)
                               .i32(3)
                               .i32(3)
                               .i32(1)
                               .i32(1)
                               .str("first")
                               .i32(2)
                               .i32(1)
                               .str("second")
                               .i32(3)
                               .i32(1)
                               .str("third");
    EXPECT_EQ(contents(out), expected.get());

    // Read back and applied: the storage holds the three texts in order.
    CAudioParamUpdateBuffer buffer;
    CAudioParamUpdate back;
    CMemoryReader in = expected.reader();
    ASSERT_EQ(CAudioParamUpdate::load(buffer, in, back, nullptr), nullptr);
    EXPECT_EQ(back.items, &buffer.items);
    CAudioParamStorage s;
    // The storage gets the record's element size and data type before the update is applied. The
    // texts are then looked up through the storage's own item ids, which need not match those in
    // the record.
    s.setFormat(1, 1, false, false);
    s.applyUpdate(back);
    ASSERT_EQ(s.elementCount(0), 3);
    EXPECT_EQ(str(s.items().getString(s.itemId(0, 0))), "first");
    EXPECT_EQ(str(s.items().getString(s.itemId(0, 2))), "third");
}

TEST(ParamUpdate, SavingAnIdWithoutItemFails) {
    CAudioParamData items;
    // The item table is empty, so id 5 refers to nothing. Saving fails rather than storing an id
    // that no reader could resolve.
    const double ids[] = {5};
    CAudioParamUpdate u;
    u.elementCount = 1;
    u.dataType = 2;
    u.values = ids;
    u.items = &items;
    CWriteSeqBuffer out;
    EXPECT_EQ(takeMessage(CAudioParamUpdate::save(u, out)),
              "Item id 5 not found in the update's item table.");
}

TEST(ParamUpdate, EmptyRecordHasNoValues) {
    // Group 9999 is the format group, accepted although ordinary groups end at 31. With an element
    // count of 0 nothing follows the header, and the values pointer stays null.
    const Bytes stored = Bytes().i32(9999).i32(0).i32(0).i32(0).i32(1).i32(0).i32(1).i32(1);
    CAudioParamUpdateBuffer buffer;
    CAudioParamUpdate u;
    CMemoryReader in = stored.reader();
    ASSERT_EQ(CAudioParamUpdate::load(buffer, in, u, nullptr), nullptr);
    EXPECT_EQ(u.group, 9999);
    EXPECT_EQ(u.values, nullptr);
    EXPECT_TRUE(u.isSingleGroup);
}

TEST(ParamUpdate, MalformedRecordsAreRefusedWithoutLargeAllocations) {
    // Header: group, first, count, replace, element size, data type, two flags.
    auto head = [](int32_t group, int32_t first, int32_t count, int32_t esize, int32_t dtype) {
        // Leaves the replace field and both flags at 0; a case appends the data that follows the
        // header.
        return Bytes().i32(group).i32(first).i32(count).i32(0).i32(esize).i32(dtype).i32(0).i32(0);
    };
    struct Case {
        const char* what;
        Bytes stored;
        std::string message;
    };
    // The cases sit right at the limits. A run of 97 from element 4000 ends at 4097, one past
    // 4096, while a count of 4096 with element size 16 passes the header checks and fails only
    // because its 65536 values cannot fit in 8 bytes. In the truncated header two fields are read,
    // so the third fails at position 8.
    const Case cases[] = {
        {"negative group", head(-1, 0, 0, 1, 0), "Invalid update record: group -1 is out of range."},
        {"group 32", head(32, 0, 0, 1, 0), "Invalid update record: group 32 is out of range."},
        {"group 9998", head(9998, 0, 0, 1, 0), "Invalid update record: group 9998 is out of range."},
        {"negative first element", head(0, -1, 0, 1, 0),
         "Invalid update record: first element -1 is out of range."},
        {"huge first element", head(0, 2000000000, 1, 1, 0),
         "Invalid update record: first element 2000000000 is out of range."},
        {"negative count", head(0, 0, -3, 1, 0), "Invalid update record: element count -3 is out of range."},
        {"run past the element limit", head(0, 4000, 97, 1, 0),
         "Invalid update record: element count 97 is out of range."},
        {"element size 0", head(0, 0, 1, 0, 0), "Invalid update record: element size 0 is out of range."},
        {"element size 17", head(0, 0, 1, 17, 0), "Invalid update record: element size 17 is out of range."},
        {"string of element size 2", head(0, 0, 1, 2, 1),
         "Invalid update record: element size 2 is out of range."},
        {"data type 3", head(0, 0, 1, 1, 3), "Invalid update record: data type 3 is out of range."},
        {"values beyond the data", head(0, 0, 4096, 16, 0).f64(1),
         "Value count 65536 exceeds the 8 bytes left in the data."},
        {"ids beyond the data", head(0, 0, 4000, 1, 1).i32(1),
         "Value count 4000 exceeds the 4 bytes left in the data."},
        {"id missing from the table", head(0, 0, 2, 1, 1).i32(1).i32(2).i32(1).i32(1).i32(1).str("a"),
         "Item id 2 not found in the update's item table."},
        {"item count beyond the data", head(0, 0, 1, 1, 2).i32(1).i32(100000000),
         "Item count 100000000 exceeds the 0 bytes left in the data."},
        {"raw item beyond the data", head(0, 0, 1, 1, 2).i32(1).i32(1).i32(1).i32(2).i32(1 << 30),
         "Byte count 1073741824 exceeds the 0 bytes left in the data."},
        {"truncated header", Bytes().i32(0).i32(0),
         "Premature end of memory resource while reading (pos 8, count 4, size 8)."},
    };
    for (const Case& c : cases) {
        CAudioParamUpdateBuffer buffer;
        CAudioParamUpdate u;
        CMemoryReader in = c.stored.reader();
        // Counting starts after the reader is set up, so it covers load alone, including the error
        // it builds.
        AllocCounter allocations;
        CError* error = CAudioParamUpdate::load(buffer, in, u, nullptr);
        EXPECT_LT(allocations.count(), kErrorAllocations) << c.what;
        // Bounds the largest single request. Making room for a declared size first, such as the
        // raw item's 1 << 30 bytes, and checking afterwards would fail here even with the right
        // message.
        EXPECT_LT(allocations.largest(), kSmallRequest) << c.what;
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_EQ(takeMessage(error), c.message) << c.what;
        EXPECT_EQ(u.values, nullptr) << c.what;
        // A refused record is left with no values and a count of 0, even where the header declared
        // thousands, so a caller that looks at it anyway has nothing to step through.
        EXPECT_EQ(u.elementCount, 0) << c.what;
    }
}

} // namespace

} // namespace paramupdatetest

// Parameter storage: applying update records, default rows, the data set and default texts.
#include "AudioTestSupport.h"

#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace paramstoragetest {

namespace {

using namespace audiotest;

using Groups = std::vector<std::vector<double>>;

// Puts a CAudioParamStorage through update records, default texts and its binary data set, then
// compares the result as plain nested vectors. Many tests begin with an update to group 9999,
// which sets the format, the default rows and group 0 in one step; later updates have to carry
// that same format or they change nothing. Real storages are compared by their doubles. In string
// storages those doubles are item ids, so the texts are looked up in the storage's own item table,
// and the table's item count shows whether items were cloned, shared or released.
Groups groupsOf(const CAudioParamStorage& s) {
    Groups out;
    for (int32_t g = 0; g < s.groupCount(); ++g) {
        std::vector<double> values;
        // Components lie next to each other, so a group of two elements of size 2 gives four
        // values here.
        for (int32_t i = 0; i < s.elementCount(g) * s.elementSize(); ++i)
            values.push_back(s.groupValues(g)[i]);
        out.push_back(values);
    }
    return out;
}

// For string storages of element size 1: it reads one id per element and resolves it in the
// storage's own table, not in that of the update it came from.
std::vector<std::vector<std::string>> textsOf(const CAudioParamStorage& s) {
    std::vector<std::vector<std::string>> out;
    for (int32_t g = 0; g < s.groupCount(); ++g) {
        std::vector<std::string> texts;
        for (int32_t i = 0; i < s.elementCount(g); ++i)
            texts.push_back(str(s.items().getString(s.itemId(g, i))));
        out.push_back(texts);
    }
    return out;
}

// defaultCount() counts doubles, not elements: three default pairs give 6.
std::vector<double> defaultsOf(const CAudioParamStorage& s) {
    return std::vector<double>(s.defaultValues(), s.defaultValues() + s.defaultCount());
}

// Up to eight values in place (a plain array keeps the tables of cases free of allocations).
struct Values {
    Values() = default;
    Values(std::initializer_list<double> list) {
        for (double v : list) values[count++] = v;
    }
    bool empty() const { return count == 0; }
    size_t size() const { return size_t(count); }
    const double* data() const { return values; }

    double values[8] = {};
    int32_t count = 0;
};

// An update of real values in the format e = 1, both flags clear, unless told otherwise.
struct Write {
    int32_t group;
    // Counted in elements, not in doubles: with element size 2, first = 2 starts at the fifth
    // double.
    int32_t first;
    Values values;
    bool replace = false;
    // Has to divide the number of values, because update() takes the quotient as the element
    // count: two values of size 2 are one element.
    int32_t elementSize = 1;
    // With 0 the values are the numbers themselves; with 1 they are ids of strings in the table
    // that items points to.
    int32_t dataType = 0;
    bool singleGroup = false;
    bool singleElement = false;
    const CAudioParamData* items = nullptr;

    // The record only points at the values and the item table, so this Write and the table must
    // outlive its use. A temporary passed to apply() lives long enough; a record kept in a
    // variable needs a named Write.
    CAudioParamUpdate update() const {
        CAudioParamUpdate u;
        u.group = group;
        u.firstElement = first;
        u.elementCount = int32_t(values.size()) / elementSize;
        u.replace = replace;
        u.elementSize = elementSize;
        u.dataType = dataType;
        u.isSingleGroup = singleGroup;
        u.isSingleElement = singleElement;
        // An empty list becomes a null pointer with element count 0, which together with replace
        // is how a test cuts a group off at the first element.
        u.values = values.empty() ? nullptr : values.data();
        u.items = items;
        return u;
    }
};

void apply(CAudioParamStorage& s, const Write& w) {
    s.applyUpdate(w.update());
}

// Defaults 10, 20 (two rows) and group 0 = 1, 2, 3.
void prepare(CAudioParamStorage& s) {
    // This write has to come first, since updates are ignored until a format is defined. It also
    // puts 10, 20 into group 0, which the next line replaces with 1, 2, 3.
    apply(s, Write{9999, 0, {10, 20}});
    apply(s, Write{0, 0, {1, 2, 3}, true});
}

TEST(ParamStorage, ApplyUpdateCases) {
    struct Case {
        const char* what;
        Write write;
        Groups groups;
        std::vector<double> defaults;
    };
    // Each write acts on defaults 10, 20 and group 0 = 1, 2, 3. Writing at element 5 leaves a gap
    // at 3 and 4; both lie past the two rows, so both take row 0 and become 10. A gap at 0 and 1
    // of a new group takes rows 0 and 1, giving 10, 20. With replace the group ends at first plus
    // count, so first = 1 with no values keeps one element.
    const Case cases[] = {
        {"rewrite inside", {0, 1, {9}}, {{1, 9, 3}}, {10, 20}},
        {"grow at the end", {0, 3, {4, 5}}, {{1, 2, 3, 4, 5}}, {10, 20}},
        {"gap past the rows takes row 0", {0, 5, {7}}, {{1, 2, 3, 10, 10, 7}}, {10, 20}},
        {"new group: gap from rows 0 and 1", {1, 2, {7}}, {{1, 2, 3}, {10, 20, 7}}, {10, 20}},
        {"groups in between are made empty", {3, 1, {5}}, {{1, 2, 3}, {}, {}, {10, 5}}, {10, 20}},
        {"no replace never shortens", {0, 0, {8}}, {{8, 2, 3}}, {10, 20}},
        {"replace shortens", {0, 1, {}, true}, {{1}}, {10, 20}},
        {"replace from 0 with nothing empties", {0, 0, {}, true}, {{}}, {10, 20}},
        {"replace rewrites and cuts", {0, 0, {6, 7}, true}, {{6, 7}}, {10, 20}},
        {"element size differs", {0, 0, {5, 5}, false, 2}, {{1, 2, 3}}, {10, 20}},
        {"data type differs", {0, 0, {5}, false, 1, 1}, {{1, 2, 3}}, {10, 20}},
        {"single-group flag differs", {0, 0, {5}, false, 1, 0, true}, {{1, 2, 3}}, {10, 20}},
        {"single-element flag differs", {0, 0, {5}, false, 1, 0, false, true}, {{1, 2, 3}}, {10, 20}},
        {"9999 resets format, rows and group 0", {9999, 0, {4, 5, 6}}, {{4, 5, 6}}, {4, 5, 6}},
        {"9999 with a first element fills from its rows", {9999, 2, {4}}, {{4, 4, 4}}, {4}},
        {"9999 with another format", {9999, 0, {1, 2}, false, 2, 0, true}, {{1, 2}}, {1, 2}},
    };
    for (const Case& c : cases) {
        CAudioParamStorage s;
        prepare(s);
        apply(s, c.write);
        EXPECT_EQ(groupsOf(s), c.groups) << c.what;
        EXPECT_EQ(defaultsOf(s), c.defaults) << c.what;
    }
}

TEST(ParamStorage, UpdatesAreIgnoredUntilTheFormatIsDefined) {
    CAudioParamStorage s;
    apply(s, Write{0, 0, {1}});
    EXPECT_EQ(s.groupCount(), 0);
    EXPECT_FALSE(s.isFormatDefined());
    // The other way to define a format: unlike an update to group 9999 it brings no values along,
    // and the same write that was dropped above is now taken.
    s.setFormat(1, 0, false, false);
    apply(s, Write{0, 0, {1}});
    EXPECT_EQ(groupsOf(s), (Groups{{1}}));
}

TEST(ParamStorage, ExtendingWithoutDefaultRowsFillsZerosOrEmptyItems) {
    CAudioParamStorage real;
    // Without values, an update to 9999 still defines the format but leaves no default rows to
    // fill gaps from.
    apply(real, Write{9999, 0, {}, false, 2});
    EXPECT_EQ(real.defaultCount(), 0);
    // Elements 0 and 1 are missing pairs, so four zeros precede 5, 6.
    apply(real, Write{0, 2, {5, 6}, false, 2});
    EXPECT_EQ(groupsOf(real), (Groups{{0, 0, 0, 0, 5, 6}}));

    CAudioParamStorage text;
    apply(text, Write{9999, 0, {}, false, 1, 1});
    CAudioParamData source;
    // Ids are handed out as doubles because updates carry them in the same value array as real
    // numbers.
    const double id = source.addString(CString("z"));
    apply(text, Write{0, 2, {id}, false, 1, 1, false, false, &source});
    EXPECT_EQ(textsOf(text), (std::vector<std::vector<std::string>>{{"", "", "z"}}));
    EXPECT_EQ(text.items().count(), 3); // every element owns an item of its own
}

TEST(ParamStorage, RewritingRealElementsDoesNotAllocate) {
    CAudioParamStorage s;
    prepare(s);
    const Write w{0, 0, {4, 5, 6}};
    const CAudioParamUpdate u = w.update();
    // Counting starts after the record is built, so the allocations measured are those of
    // applyUpdate alone; the count is read before groupsOf builds its vectors.
    AllocCounter allocations;
    s.applyUpdate(u);
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_EQ(groupsOf(s), (Groups{{4, 5, 6}}));
}

TEST(ParamStorage, DataItemsAreClonedAndNeverShared) {
    CAudioParamData source;
    const double a = source.addString(CString("a"));
    const double b = source.addString(CString("b"));
    CAudioParamStorage s;
    apply(s, Write{9999, 0, {a, b}, false, 1, 1, false, false, &source});
    // Rows and group 0 hold clones of their own: four items, four ids.
    EXPECT_EQ(s.items().count(), 4);
    std::vector<int32_t> ids = {s.itemId(0, 0), s.itemId(0, 1),
                                CAudioParamStorage::toItemId(s.defaultValues()[0]),
                                CAudioParamStorage::toItemId(s.defaultValues()[1])};
    std::sort(ids.begin(), ids.end());
    // std::unique finds only neighbouring duplicates, hence the sort above; it returns the old end
    // when all four ids differ.
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(textsOf(s), (std::vector<std::vector<std::string>>{{"a", "b"}}));

    // Overwriting releases the old item; the update's table is untouched.
    const double x = source.addString(CString("x"));
    apply(s, Write{0, 0, {x}, false, 1, 1, false, false, &source});
    // The clone of "x" came in and the clone of "a" held by group 0 went out, so the total is
    // still four; the default row keeps its own "a".
    EXPECT_EQ(s.items().count(), 4);
    EXPECT_EQ(source.count(), 3);
    EXPECT_EQ(textsOf(s), (std::vector<std::vector<std::string>>{{"x", "b"}}));

    // A gap is filled with clones of the rows.
    apply(s, Write{1, 2, {x}, false, 1, 1, false, false, &source});
    EXPECT_EQ(textsOf(s), (std::vector<std::vector<std::string>>{{"x", "b"}, {"a", "b", "x"}}));
    // Two default rows, two elements in group 0 and three in group 1, each with its own item.
    EXPECT_EQ(s.items().count(), 2 + 2 + 3);

    // Replacing with nothing releases the group's items; dropping groups releases theirs.
    apply(s, Write{0, 0, {}, true, 1, 1, false, false, &source});
    EXPECT_EQ(s.items().count(), 2 + 3);
    s.setGroupCount(1);
    EXPECT_EQ(s.items().count(), 2);

    // An update naming an id its table does not hold is ignored.
    apply(s, Write{0, 0, {99}, false, 1, 1, false, false, &source});
    // Group 0 was emptied above, so an accepted update would have made this 1.
    EXPECT_EQ(s.elementCount(0), 0);
}

TEST(ParamStorage, DefaultTextRowsShareGroupZeroItemsAndOutliveTheirElements) {
    SharedConverters shared;
    CAudioParamInfo info;
    makeInfo(info, 1, 1, 0, 8388608);
    CAudioParamStorage s;
    ASSERT_EQ(s.parseDefValues(CString("L,R"), info), nullptr);
    // Two items serve both group 0 and the default rows here, whereas an update to 9999 with two
    // strings makes four.
    EXPECT_EQ(s.items().count(), 2);
    ASSERT_EQ(s.defaultCount(), 2);
    EXPECT_EQ(CAudioParamStorage::toItemId(s.defaultValues()[0]), s.itemId(0, 0));
    EXPECT_EQ(CAudioParamStorage::toItemId(s.defaultValues()[1]), s.itemId(0, 1));

    CAudioParamData source;
    const double x = source.addString(CString("X"));
    apply(s, Write{0, 0, {x}, false, 1, 1, false, false, &source});
    // Element 0 of the new group is a gap and is filled from default row 0. That works only if the
    // shared "L" survived the write above, which took it out of group 0.
    apply(s, Write{1, 1, {x}, false, 1, 1, false, false, &source});
    // Row 0 still reads "L" after group 0 let go of it.
    EXPECT_EQ(textsOf(s), (std::vector<std::vector<std::string>>{{"X", "R"}, {"L", "X"}}));
}

TEST(ParamStorage, RealDataSetMatchesTheLayoutAndRoundTrips) {
    CAudioParamStorage s;
    apply(s, Write{9999, 0, {20, 20000}, false, 2});
    // Replacing with nothing creates group 1 without elements, so the data set has to show an
    // empty group between two filled ones.
    apply(s, Write{1, 0, {}, true, 2});
    apply(s, Write{2, 0, {1.5, -2.25, 3, 4}, false, 2});
    CWriteSeqBuffer out;
    // A group of -1 saves every group; a group number saves that one alone.
    ASSERT_EQ(s.save(out, -1), nullptr);
    // The order is version 1, element size 2, data type 0 and group count 3, then for each group
    // its element count followed by its doubles. The counts 1, 0 and 2 are in pairs, so the last
    // group holds four doubles.
    const Bytes expected = Bytes()
                               .i32(1)
                               .i32(2)
                               .i32(0)
                               .i32(3)
                               .i32(1)
                               .f64(20)
                               .f64(20000)
                               .i32(0)
                               .i32(2)
                               .f64(1.5)
                               .f64(-2.25)
                               .f64(3)
                               .f64(4);
    EXPECT_EQ(contents(out), expected.get());

    CAudioParamStorage back;
    // Loading compares the stored format with the one already set and does not adopt it, so the
    // receiving storage needs its format first.
    back.setFormat(2, 0, false, false);
    CMemoryReader in = expected.reader();
    ASSERT_EQ(back.load(in), nullptr);
    EXPECT_EQ(groupsOf(back), groupsOf(s));
    EXPECT_EQ(back.defaultCount(), 0); // not part of the data set
}

TEST(ParamStorage, StringDataSetRenumbersItemsAndPutsTheTableFirst) {
    CAudioParamData source;
    // Takes up an id in the source table, so the ids that follow differ from the numbers expected
    // in the saved data.
    source.addString(CString("unused"));
    const double a = source.addString(CString("a"));
    const double b = source.addString(CString("b"));
    const double c = source.addString(CString("c"));
    CAudioParamStorage s;
    apply(s, Write{9999, 0, {a}, false, 1, 1, false, false, &source});
    apply(s, Write{0, 0, {a, b}, true, 1, 1, false, false, &source});
    apply(s, Write{1, 0, {c}, false, 1, 1, false, false, &source});
    ASSERT_GT(s.itemId(1, 0), 3); // ids in memory are not 1..3
    CWriteSeqBuffer out;
    ASSERT_EQ(s.save(out, -1), nullptr);
    // After version, element size and data type come the group count 2 and the item count 3. Three
    // items follow, numbered 1 to 3 in the order the groups use them, and then the groups: two
    // elements with ids 1 and 2, one element with id 3. The default row's own clone of "a" is not
    // written.
    const Bytes expected = Bytes()
                               .i32(1)
                               .i32(1)
                               .i32(1)
                               .i32(2)
                               .i32(3)
                               .i32(1)
                               .i32(1)
                               .str("a")
                               .i32(2)
                               .i32(1)
                               .str("b")
                               .i32(3)
                               .i32(1)
                               .str("c")
                               .i32(2)
                               .i32(1)
                               .i32(2)
                               .i32(1)
                               .i32(3);
    EXPECT_EQ(contents(out), expected.get());

    CAudioParamStorage back;
    back.setFormat(1, 1, false, false);
    CMemoryReader in = expected.reader();
    ASSERT_EQ(back.load(in), nullptr);
    EXPECT_EQ(textsOf(back), (std::vector<std::vector<std::string>>{{"a", "b"}, {"c"}}));
    EXPECT_EQ(back.items().count(), 3);
}

TEST(ParamStorage, SavingOneGroupWritesOneGroup) {
    CAudioParamStorage s;
    apply(s, Write{9999, 0, {1}});
    apply(s, Write{1, 0, {2, 3}});
    apply(s, Write{2, 0, {4}});
    CWriteSeqBuffer out;
    // The group's number is not stored. Group 1 is written as the sole group, so loading it below
    // puts 2, 3 into group 0 and drops the other groups.
    ASSERT_EQ(s.save(out, 1), nullptr);
    const Bytes expected = Bytes().i32(1).i32(1).i32(0).i32(1).i32(2).f64(2).f64(3);
    EXPECT_EQ(contents(out), expected.get());
    CMemoryReader in = expected.reader();
    ASSERT_EQ(s.load(in), nullptr);
    EXPECT_EQ(groupsOf(s), (Groups{{2, 3}}));
    EXPECT_EQ(defaultsOf(s), (std::vector<double>{1})); // rows stay
}

TEST(ParamStorage, FailedLoadsLeaveTheStorageUnchanged) {
    struct Case {
        const char* what;
        int32_t dataType;
        Bytes stored;
        std::string message;
    };
    // Counts are checked against the bytes left before anything is sized by them. Three groups
    // need at least 12 bytes for their element counts, but 4 are left. 0x10000000 doubles would
    // take 2147483648 bytes, one more than a signed 32-bit number can hold, so that product must
    // not be formed in 32 bits. In "values beyond the data" group 0 has already been read when
    // group 1 asks for 16 bytes of the 10 left, so a partly read result must not reach the
    // storage.
    const Case cases[] = {
        {"version", 0, Bytes().i32(2).i32(1).i32(0).i32(0), "Unsupported data set version 2."},
        {"element size", 0, Bytes().i32(1).i32(2).i32(0).i32(0),
         "Unsupported storage format (esize=2, dtype=0; should be: esize=1, dtype=0)."},
        {"data type", 0, Bytes().i32(1).i32(1).i32(1).i32(0),
         "Unsupported storage format (esize=1, dtype=1; should be: esize=1, dtype=0)."},
        {"negative group count", 0, Bytes().i32(1).i32(1).i32(0).i32(-1),
         "Invalid group count -1 in data set."},
        {"group count above 32", 0, Bytes().i32(1).i32(1).i32(0).i32(33),
         "Invalid group count 33 in data set."},
        {"group count beyond the data", 0, Bytes().i32(1).i32(1).i32(0).i32(3).i32(0),
         "Count 3 exceeds the 4 bytes left in the data."},
        {"negative element count", 0, Bytes().i32(1).i32(1).i32(0).i32(1).i32(-5),
         "Invalid element count -5 in group 0 of data set."},
        {"element count beyond the data", 0, Bytes().i32(1).i32(1).i32(0).i32(1).i32(0x10000000).f64(1),
         "Count 268435456 exceeds the 8 bytes left in the data."},
        {"values beyond the data", 0,
         Bytes().i32(1).i32(1).i32(0).i32(2).i32(1).f64(5).i32(2).f64(1).raw({0, 0}),
         "Count 2 exceeds the 10 bytes left in the data."},
        {"id missing from the table", 1,
         Bytes().i32(1).i32(1).i32(1).i32(1).i32(1).i32(1).i32(1).str("q").i32(1).i32(4),
         "Item id 4 not found in the data set's item table."},
        {"item count beyond the data", 1, Bytes().i32(1).i32(1).i32(1).i32(1).i32(50000000),
         "Item count 50000000 exceeds the 0 bytes left in the data."},
    };
    for (const Case& c : cases) {
        CAudioParamData source;
        const double id = source.addString(CString("keep"));
        CAudioParamStorage s;
        if (c.dataType == 0)
            prepare(s);
        else
            apply(s, Write{9999, 0, {id, id}, false, 1, 1, false, false, &source});
        // For the string case these doubles are item ids, so the comparison after the load demands
        // the very same ids and not merely equal texts.
        const Groups before = groupsOf(s);
        const int32_t itemsBefore = s.items().count();
        CMemoryReader in = c.stored.reader();
        // Started just before the load so that it covers the load alone. The limits below allow
        // for building the error but not for a buffer sized by a false count such as 50000000.
        AllocCounter allocations;
        CError* error = s.load(in);
        EXPECT_LT(allocations.count(), kErrorAllocations) << c.what;
        EXPECT_LT(allocations.largest(), kSmallRequest) << c.what;
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_EQ(takeMessage(error), c.message) << c.what;
        EXPECT_EQ(groupsOf(s), before) << c.what;
        // In the case of the missing id the item "q" is read before the failure, and it must not
        // stay behind in the table.
        EXPECT_EQ(s.items().count(), itemsBefore) << c.what;
        if (c.dataType == 1) {
            EXPECT_EQ(textsOf(s), (std::vector<std::vector<std::string>>{{"keep", "keep"}})) << c.what;
        }
    }
}

TEST(ParamStorage, LoadedStringStorageKeepsItsDefaultRows) {
    CAudioParamData source;
    const double d = source.addString(CString("dflt"));
    CAudioParamStorage s;
    apply(s, Write{9999, 0, {d}, false, 1, 1, false, false, &source});
    const Bytes stored = Bytes().i32(1).i32(1).i32(1).i32(1).i32(1).i32(1).i32(1).str("new").i32(1).i32(1);
    CMemoryReader in = stored.reader();
    ASSERT_EQ(s.load(in), nullptr);
    EXPECT_EQ(textsOf(s), (std::vector<std::vector<std::string>>{{"new"}}));
    // Element 1 is a gap filled from the default row, so the row's item must have survived the
    // load even though the old items of group 0 were replaced. Element 2 is the written string
    // itself.
    apply(s, Write{0, 2, {d}, false, 1, 1, false, false, &source});
    EXPECT_EQ(textsOf(s), (std::vector<std::vector<std::string>>{{"new", "dflt", "dflt"}}));
}

TEST(ParamStorage, ParseDefValuesCases) {
    SharedConverters shared;
    struct Case {
        const char* text;
        int32_t elementSize;
        Groups groups;
        std::string message;
    };
    // A ';' starts a new group, a ',' a new element and a blank a new component: "1 2,3 4;5 6"
    // gives two pairs and then one. Unlike a failed load, a parsing error keeps what was read so
    // far: "20" leaves the pair 20, 0, and "1 2 3" keeps its first pair.
    const Case cases[] = {
        {"0,0,0", 1, {{0, 0, 0}}, ""},
        {"1;2", 1, {{1}, {2}}, ""},
        {"20 20000", 2, {{20, 20000}}, ""},
        {"1 2,3 4;5 6", 2, {{1, 2, 3, 4}, {5, 6}}, ""},
        {"790,630", 1, {{790, 630}}, ""},
        {"20", 2, {{20, 0}}, "Not enough default elements at pos 2."},
        {"1 2 3", 2, {{1, 2}}, "Default values parsing error."},
        {"1,x", 1, {{1}}, "Default values parsing error."},
        {"5e7", 1, {{1e6}}, ""}, // limited to the range by the converter
    };
    for (const Case& c : cases) {
        CAudioParamInfo info;
        makeInfo(info, c.elementSize, 0, -1e6, 1e6);
        CAudioParamStorage s;
        const std::string message = takeMessage(s.parseDefValues(CString(c.text), info));
        EXPECT_EQ(message, c.message) << c.text;
        EXPECT_EQ(groupsOf(s), c.groups) << c.text;
        // Holds for the failing texts as well: the format is taken from the info even when the
        // values cannot all be read.
        EXPECT_TRUE(s.isFormatDefined());
        EXPECT_EQ(s.elementSize(), c.elementSize);
        if (c.message.empty()) {
            EXPECT_EQ(defaultsOf(s), c.groups[0]) << c.text;
        }
    }
}

TEST(ParamStorage, ParseDefValuesOfStringAndRawParameters) {
    SharedConverters shared;
    CAudioParamInfo text;
    makeInfo(text, 1, 1, 0, 8388608, true);
    CAudioParamStorage s;
    // The trailing ';' opens a third group, which gets one empty string. The blank inside "IN 3"
    // does not split it.
    ASSERT_EQ(s.parseDefValues(CString("L,R,IN 3;a;"), text), nullptr);
    EXPECT_EQ(textsOf(s), (std::vector<std::vector<std::string>>{{"L", "R", "IN 3"}, {"a"}, {""}}));
    // The flag is copied from the info and does not limit the parser, which has just made three
    // groups.
    EXPECT_TRUE(s.isSingleGroup());

    CAudioParamInfo raw;
    makeInfo(raw, 1, 2, 0, 8388608);
    CAudioParamStorage r;
    // The text "0" becomes a raw item of size 0, not one that holds the character.
    ASSERT_EQ(r.parseDefValues(CString("0"), raw), nullptr);
    ASSERT_EQ(r.groupCount(), 1);
    ASSERT_EQ(r.elementCount(0), 1);
    EXPECT_EQ(r.items().findItem(r.itemId(0, 0))->getType(), CAudioParamDataItem::kTypeRaw);
    EXPECT_EQ(r.items().getRaw(r.itemId(0, 0)).size(), 0);
}

TEST(ParamStorage, ClampToRangeTakesTheSmallerBoundAsLowerEnd) {
    CAudioParamInfo info;
    info.elementSize = 2;
    info.minValues.add(10);
    info.minValues.add(-1);
    info.maxValues.add(0);
    info.maxValues.add(1);
    CAudioParamStorage s;
    // Three pairs: (20, 5), (-5, -3) and (NaN, 0.5). Component 0 has its bounds swapped, minimum
    // 10 and maximum 0, and is limited to 0..10, so 20 becomes 10 and -5 becomes 0. Component 1
    // has the range -1..1, so 5 becomes 1 and -3 becomes -1, while 0.5 stays.
    apply(s, Write{9999, 0, {20, 5, -5, -3, NAN, 0.5}, false, 2});
    s.clampToRange(info);
    const Groups g = groupsOf(s);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0][0], 10);
    EXPECT_EQ(g[0][1], 1);
    EXPECT_EQ(g[0][2], 0);
    EXPECT_EQ(g[0][3], -1);
    // NaN never passes: its default row holds NaN too and the info has no defaults, so it
    // takes the component's minimum (10), inside 0..10.
    EXPECT_EQ(g[0][4], 10);
    EXPECT_EQ(g[0][5], 0.5);
}

TEST(ParamStorage, DefaultsFromFirstGroup) {
    CAudioParamStorage s;
    apply(s, Write{9999, 0, {9}});
    apply(s, Write{0, 0, {1, 2, 3, 4, 5, 6}, true, 1});
    s.setDefaultsFromFirstGroup();
    EXPECT_EQ(defaultsOf(s), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // With no group left there is nothing to copy, and the old rows are cleared rather than kept.
    s.setGroupCount(0);
    s.setDefaultsFromFirstGroup();
    EXPECT_EQ(s.defaultCount(), 0);

    CAudioParamStorage pairs;
    apply(pairs, Write{9999, 0, {}, false, 2});
    apply(pairs, Write{0, 0, {1, 2, 3, 4, 5, 6}, false, 2});
    // Copies whole elements: three pairs give six default values, so the number of doubles is the
    // element count times the element size.
    pairs.setDefaultsFromFirstGroup();
    EXPECT_EQ(defaultsOf(pairs), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

} // namespace

} // namespace paramstoragetest

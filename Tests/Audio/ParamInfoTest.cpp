// Parameter info records: the stored form, reading into a holder, and the switch lookups.
#include "AudioTestSupport.h"

#include "Audio/Params/CAudioParamInfo.h"

#include <gtest/gtest.h>

namespace paraminfotest {

namespace {

using namespace audiotest;

// A two-component real parameter with states and a switch, its defaults parsed from a text.
void fill(CAudioParamInfo& info, SharedConverters&) {
    // The caller has to hold the SharedConverters, because the names added below are resolved to
    // its objects. registryName is left alone and shows up as an empty string in the record.
    info.isGlobal = true;
    info.isStorable = true;
    info.isPersistent = false;
    info.visualName = CString("Freq");
    info.name = CString("audio.modMain.freq");
    // Two components mean two converter names, two minima and two maxima, matched by index:
    // component 0 runs from 20 to 20000, component 1 from -1 to 1.
    info.elementSize = 2;
    info.dataType = 0;
    info.isSingleGroup = true;
    info.converterNames.addCStr("shared::cvt.lin");
    info.converterNames.addCStr("shared::cvt.lin2");
    // A failing ASSERT leaves only this function, so the calling test would carry on with a
    // half-filled info.
    ASSERT_EQ(info.parseConverterNames(), nullptr);
    info.minValues.add(20);
    info.minValues.add(-1);
    info.maxValues.add(20000);
    info.maxValues.add(1);
    info.stateNames.addCStr("Lo-shelf");
    info.stateShortNames.addCStr("Lo-shlf");
    info.stateNames.addCStr("Peaking");
    info.stateShortNames.addCStr("Peaking");
    info.switchValues.add(0);
    info.switchNames.addCStr("Off");
    info.switchNames.addCStr("surplus"); // more names than values: not written
    // Comes after elementSize and dataType, as the parser takes the format from info. Commas
    // separate elements and blanks separate components, so the text gives two elements: (100, 0.5)
    // and (200, -0.5).
    ASSERT_EQ(info.defaultValues.parseDefValues(CString("100 0.5,200 -0.5"), info), nullptr);
}

// Spelled out by hand instead of taken from save(), so writing and reading are each checked
// against an independent layout and cannot share the same mistake unnoticed.
Bytes expectedRecord() {
    // The order is version, flags, three strings, element size, data type and the two single
    // flags; then converter, minimum and maximum together for each component; then counted states
    // and switches. The last part is the default data set with its own version, element size and
    // data type, followed by one group of two elements.
    return Bytes()
        .i32(1)
        .i32(1)
        .i32(1)
        .i32(0)
        .str("Freq")
        .str("audio.modMain.freq")
        .str("")
        .i32(2)
        .i32(0)
        .i32(1)
        .i32(0)
        .str("shared::cvt.lin")
        .f64(20)
        .f64(20000)
        .str("shared::cvt.lin2")
        .f64(-1)
        .f64(1)
        .i32(2)
        .str("Lo-shelf")
        .str("Lo-shlf")
        .str("Peaking")
        .str("Peaking")
        .i32(1)
        .f64(0)
        .str("Off")
        .i32(1)
        .i32(2)
        .i32(0)
        .i32(1)
        .i32(2)
        .f64(100)
        .f64(0.5)
        .f64(200)
        .f64(-0.5);
}

// Copies into standard strings, so that whole lists can be compared in one expectation.
std::vector<std::string> texts(const CStringArray& a) {
    std::vector<std::string> out;
    for (const CString& s : a) out.push_back(str(s));
    return out;
}

// Three steps: save the filled info and compare bytes, load the handwritten bytes and compare
// fields, then save the loaded info and expect the same bytes again.
TEST(ParamInfo, SaveWritesTheLayoutAndLoadNewReadsItBackFieldByField) {
    SharedConverters shared;
    CAudioParamInfo info;
    fill(info, shared);
    CWriteSeqBuffer out;
    // Calls of this kind return null on success and an error object otherwise, hence the
    // comparison with nullptr.
    ASSERT_EQ(info.save(out), nullptr);
    const Bytes expected = expectedRecord();
    ASSERT_EQ(contents(out), expected.get());

    // Starting from null makes loadNew create the info; a holder that already has one is covered
    // by a separate test.
    CAudioParamInfo* holder = nullptr;
    CMemoryReader in = expected.reader();
    ASSERT_EQ(CAudioParamInfo::loadNew(holder, in), nullptr);
    ASSERT_NE(holder, nullptr);
    const CAudioParamInfo& back = *holder;
    EXPECT_TRUE(back.isGlobal);
    EXPECT_TRUE(back.isStorable);
    EXPECT_FALSE(back.isPersistent);
    EXPECT_EQ(str(back.visualName), "Freq");
    EXPECT_EQ(str(back.name), "audio.modMain.freq");
    EXPECT_EQ(str(back.registryName), "");
    EXPECT_EQ(back.elementSize, 2);
    EXPECT_EQ(back.dataType, 0);
    EXPECT_TRUE(back.isSingleGroup);
    EXPECT_FALSE(back.isSingleElement);
    EXPECT_EQ(texts(back.converterNames), texts(info.converterNames));
    // Only names are stored, so the converters have to be looked up again while loading. The
    // pointers must be the very objects found in the shared root.
    ASSERT_EQ(back.converters.count(), 2);
    EXPECT_EQ(back.converters[0], shared.root->findObject(CString("shared::cvt.lin")));
    EXPECT_EQ(back.converters[1], shared.root->findObject(CString("shared::cvt.lin2")));
    EXPECT_EQ(std::vector<double>(back.minValues.begin(), back.minValues.end()),
              (std::vector<double>{20, -1}));
    EXPECT_EQ(std::vector<double>(back.maxValues.begin(), back.maxValues.end()),
              (std::vector<double>{20000, 1}));
    EXPECT_EQ(texts(back.stateNames), (std::vector<std::string>{"Lo-shelf", "Peaking"}));
    EXPECT_EQ(texts(back.stateShortNames), (std::vector<std::string>{"Lo-shlf", "Peaking"}));
    EXPECT_EQ(std::vector<double>(back.switchValues.begin(), back.switchValues.end()),
              (std::vector<double>{0}));
    // The second name of the filled info had no value to go with it and is gone after the round
    // trip.
    EXPECT_EQ(texts(back.switchNames), (std::vector<std::string>{"Off"}));
    const CAudioParamStorage& d = back.defaultValues;
    EXPECT_TRUE(d.isFormatDefined());
    // The stored data set carries no such flag, so the storage has to receive it from the info
    // that surrounds it.
    EXPECT_TRUE(d.isSingleGroup());
    ASSERT_EQ(d.groupCount(), 1);
    ASSERT_EQ(d.elementCount(0), 2);
    // The defaults lie flat, component after component: two elements of two components give four
    // numbers.
    EXPECT_EQ(std::vector<double>(d.defaultValues(), d.defaultValues() + d.defaultCount()),
              (std::vector<double>{100, 0.5, 200, -0.5}));

    // Saved again, the same bytes.
    CWriteSeqBuffer again;
    ASSERT_EQ(back.save(again), nullptr);
    EXPECT_EQ(contents(again), expected.get());
    // Takes the holder by reference and sets it to null, so the pointer cannot be used again by
    // accident.
    CAudioParamInfo::destroy(holder);
    EXPECT_EQ(holder, nullptr);
}

TEST(ParamInfo, StringInfoRoundTripsItsDefaultTexts) {
    SharedConverters shared;
    CAudioParamInfo info;
    makeInfo(info, 1, 1, 0, 8388608, true);
    // The same comma rule as for numbers: "L,R" becomes two elements with one text each.
    ASSERT_EQ(info.defaultValues.parseDefValues(CString("L,R"), info), nullptr);
    CWriteSeqBuffer out;
    ASSERT_EQ(info.save(out), nullptr);
    const std::vector<uint8_t> bytes = contents(out);
    // The reader works on the vector's memory, so bytes has to stay alive and unchanged until
    // loading is done.
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    CAudioParamInfo* holder = nullptr;
    ASSERT_EQ(CAudioParamInfo::loadNew(holder, in), nullptr);
    const CAudioParamStorage& d = holder->defaultValues;
    ASSERT_EQ(d.elementCount(0), 2);
    // The text is reached in two steps, from element to item id and from id to string.
    EXPECT_EQ(str(d.items().getString(d.itemId(0, 1))), "R");
    ASSERT_EQ(d.defaultCount(), 2);
    // For texts the default numbers are item ids stored as doubles. After loading they must point
    // at the same items as the elements, not at ids from the info that was saved.
    EXPECT_EQ(CAudioParamStorage::toItemId(d.defaultValues()[0]), d.itemId(0, 0));
    CAudioParamInfo::destroy(holder);
}

// Each prefilled list starts longer than what is read. If loading appended instead of replacing,
// there would be seven states and six switches rather than two and one.
TEST(ParamInfo, ReadingOverAnExistingInfoReplacesEveryList) {
    SharedConverters shared;
    CAudioParamInfo* holder = poolNew<CAudioParamInfo>();
    // Remembers the address, to tell reading in place from allocating a new info.
    CAudioParamInfo* const original = holder;
    for (int i = 0; i < 5; ++i) {
        holder->stateNames.addCStr("old");
        holder->stateShortNames.addCStr("old");
        holder->switchValues.add(i);
        holder->switchNames.addCStr("old");
        // No converter has this name, so an entry that survived until the lookup would make the
        // load fail.
        holder->converterNames.addCStr("old");
        holder->minValues.add(i);
        holder->maxValues.add(i);
    }
    const Bytes expected = expectedRecord();
    CMemoryReader in = expected.reader();
    ASSERT_EQ(CAudioParamInfo::loadNew(holder, in), nullptr);
    EXPECT_EQ(holder, original); // read in place
    EXPECT_EQ(holder->stateNames.count(), 2);
    EXPECT_EQ(holder->switchValues.count(), 1);
    EXPECT_EQ(holder->switchNames.count(), 1);
    EXPECT_EQ(holder->converterNames.count(), 2);
    // Not prefilled above; its count has to follow the two names read from the record.
    EXPECT_EQ(holder->converters.count(), 2);
    EXPECT_EQ(holder->minValues.count(), 2);
    CAudioParamInfo::destroy(holder);
}

// A negative count is accepted as zero, whereas a count too large for the remaining data is an
// error.
TEST(ParamInfo, NegativeStateAndSwitchCountsReadAsNone) {
    SharedConverters shared;
    // The -5 and the -1 are the state and switch counts. No entries follow either of them, so the
    // next number read is already the version of the default data set.
    const Bytes stored = Bytes()
                             .i32(1)
                             .i32(0)
                             .i32(0)
                             .i32(0)
                             .str("")
                             .str("p")
                             .str("")
                             .i32(1)
                             .i32(0)
                             .i32(0)
                             .i32(0)
                             .str("shared::cvt.lin")
                             .f64(0)
                             .f64(1)
                             .i32(-5)
                             .i32(-1)
                             .i32(1)
                             .i32(1)
                             .i32(0)
                             .i32(1)
                             .i32(1)
                             .f64(0.25);
    CAudioParamInfo* holder = nullptr;
    CMemoryReader in = stored.reader();
    ASSERT_EQ(CAudioParamInfo::loadNew(holder, in), nullptr);
    EXPECT_EQ(holder->stateNames.count(), 0);
    EXPECT_EQ(holder->switchValues.count(), 0);
    // Arriving at 0.25 shows that the negative counts consumed nothing beyond themselves and the
    // reader stayed in step.
    EXPECT_EQ(holder->defaultValues.value(0, 0), 0.25);
    CAudioParamInfo::destroy(holder);
}

// Every case is loaded twice, once without an info and once with one, and must give the same
// message and end with a null holder both times.
TEST(ParamInfo, FailuresGiveTheirMessagesAndLeaveTheHolderEmpty) {
    SharedConverters shared;
    // Builds the record up to the point where the component entries begin; each case appends just
    // enough to reach the field that fails. With element size 0 there are no component entries, so
    // the state count follows directly.
    auto head = [](int32_t version, int32_t esize, int32_t dtype) {
        return Bytes()
            .i32(version)
            .i32(0)
            .i32(0)
            .i32(0)
            .str("")
            .str("p")
            .str("")
            .i32(esize)
            .i32(dtype)
            .i32(0)
            .i32(0);
    };
    struct Case {
        const char* what;
        Bytes stored;
        std::string message;
    };
    // For the state count, one more integer follows, hence the 4 bytes left in the message. In
    // "truncated", the head takes 45 bytes, the converter name 4 + 15 and the minimum 8, which
    // makes 72; the 8 bytes of the maximum are then missing.
    const Case cases[] = {
        {"version 2", Bytes().i32(2), "Unsupported data set version 2."},
        {"element size 17", head(1, 17, 0), "Invalid element size 17 in parameter info."},
        {"data type 3", head(1, 1, 3), "Invalid data type 3 in parameter info."},
        {"data type -1", head(1, 1, -1), "Invalid data type -1 in parameter info."},
        {"unknown converter", head(1, 1, 0).str("shared::cvt.none").f64(0).f64(1),
         "Audio parameter converter 'shared::cvt.none' not found."},
        {"object that is no converter", head(1, 1, 0).str("shared::cvt.plain").f64(0).f64(1),
         "Audio parameter converter 'shared::cvt.plain' not found."},
        {"empty converter name", head(1, 1, 0).str("").f64(0).f64(1),
         "Audio parameter converter '' not found."},
        {"state count beyond the data", head(1, 0, 0).i32(100000000).i32(0),
         "State count 100000000 exceeds the 4 bytes left in the data."},
        {"switch count beyond the data", head(1, 0, 0).i32(0).i32(50000000),
         "Switch count 50000000 exceeds the 0 bytes left in the data."},
        {"no component, empty data set", head(1, 0, 0).i32(0).i32(0).i32(1).i32(0).i32(0).i32(0),
         "Invalid element size 0 in data set."},
        {"data set of another format",
         head(1, 1, 0).str("shared::cvt.lin").f64(0).f64(1).i32(0).i32(0).i32(1).i32(2).i32(0).i32(0),
         "Unsupported storage format (esize=2, dtype=0; should be: esize=1, dtype=0)."},
        {"data set of another version",
         head(1, 1, 0).str("shared::cvt.lin").f64(0).f64(1).i32(0).i32(0).i32(3),
         "Unsupported data set version 3."},
        {"truncated", head(1, 1, 0).str("shared::cvt.lin").f64(0),
         "Premature end of memory resource while reading (pos 72, count 8, size 72)."},
    };
    for (const Case& c : cases) {
        for (bool held : {false, true}) {
            CAudioParamInfo* holder = held ? poolNew<CAudioParamInfo>() : nullptr;
            CMemoryReader in = c.stored.reader();
            // Created after the holder and the reader, so it measures the load alone.
            AllocCounter allocations;
            CError* error = CAudioParamInfo::loadNew(holder, in);
            // A count has to be checked against the bytes left before memory is reserved for it;
            // otherwise the two huge counts would show up here as large requests.
            EXPECT_LT(allocations.largest(), kSmallRequest) << c.what;
            ASSERT_NE(error, nullptr) << c.what;
            EXPECT_EQ(takeMessage(error), c.message) << c.what;
            // An info passed in does not come back after a failure, so callers must not hold on to
            // another pointer to it.
            EXPECT_EQ(holder, nullptr) << c.what;
        }
    }
}

TEST(ParamInfo, SwitchLookupsUseTheFirstSwitchOnly) {
    CAudioParamInfo info;
    // Starts at a number that is not a switch value, so the 0 expected later proves that the
    // lookup stored it.
    double value = -1;
    CString name;
    // With no switch at all, both lookups report false instead of reading a first entry.
    EXPECT_FALSE(info.findSwitchValue(CString("Off"), value));
    EXPECT_FALSE(info.findSwitchName(name, 0));

    info.switchValues.add(0);
    info.switchNames.addCStr("Off");
    info.switchValues.add(1);
    info.switchNames.addCStr("On");
    EXPECT_TRUE(info.findSwitchValue(CString("Off"), value));
    EXPECT_EQ(value, 0);
    // "On" exists, but as the second switch, and is therefore not found. The next check shows that
    // names are compared with regard to case.
    EXPECT_FALSE(info.findSwitchValue(CString("On"), value));
    EXPECT_FALSE(info.findSwitchValue(CString("off"), value));
    // Values match within a small distance: 0.004 is close enough to the first switch value 0.
    EXPECT_TRUE(info.findSwitchName(name, 0.004));
    EXPECT_EQ(str(name), "Off");
    // An exact match with the second switch value still does not count.
    EXPECT_FALSE(info.findSwitchName(name, 1));

    struct Case {
        double first;
        double value;
        bool match;
    };
    // The tolerance grows with a positive switch value but not with a negative one: 100 accepts a
    // distance of 0.4, while -100 refuses it. The limit itself is excluded, so 0.005 away from 0
    // is no match.
    const Case cases[] = {
        {100, 100.4, true},                            // 100 * 0.005 = 0.5 above the distance 0.4
        {100, 100.6, false},   {-100, -100.004, true}, // negative: only distances below 0.005
        {-100, -100.4, false}, {0, -0.0049, true},     {0, 0.005, false},
    };
    for (const Case& c : cases) {
        // A new info per case makes the tested value the first switch, the one the lookup
        // considers.
        CAudioParamInfo one;
        one.switchValues.add(c.first);
        one.switchNames.addCStr("S");
        CString out;
        EXPECT_EQ(one.findSwitchName(out, c.value), c.match) << c.first << " " << c.value;
    }
}

} // namespace

} // namespace paraminfotest

// Presets, banks and preset lists: records, files and resources, copies and names.
#include "AudioTestSupport.h"

#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Streams/CResourceMap.h"

#include <gtest/gtest.h>

#include <fstream>

namespace presettest {

namespace {

using namespace audiotest;

// Copies the bytes into a freshly allocated buffer. The copy is skipped for an empty vector, whose
// data() may be null, and memcpy must not be given a null pointer even for zero bytes.
CByteBuffer blockOf(const std::vector<uint8_t>& bytes) {
    CByteBuffer b;
    b.allocate(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(b.data(), bytes.data(), bytes.size());
    return b;
}

// Inserts the items in the order given, so a test can pass keys unsorted and see what order the
// preset itself keeps. A key given twice ends up with the later value, because findOrInsert finds
// the first entry again and its value is overwritten.
CAudioPreset makePreset(const char* name, std::vector<std::pair<const char*, std::vector<uint8_t>>> items) {
    CAudioPreset p;
    p.setName(CString(name));
    for (auto& item : items) p.items().findOrInsert(CString(item.first))->value = blockOf(item.second);
    return p;
}

// Lists the names by index, so comparing the result checks the count and the order of the presets
// at once.
std::vector<std::string> namesOf(const CAudioPresetBank& bank) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < bank.presetCount(); ++i) names.push_back(str(bank.preset(i).name()));
    return names;
}

// The records as the layouts give them.
Bytes presetRecord(const std::string& name, std::vector<std::pair<std::string, std::vector<uint8_t>>> items) {
    Bytes b;
    // Items are written exactly as passed, with no sorting and no merging of equal keys. That lets
    // a test describe records a preset would not save itself, such as one with the same key twice,
    // but an expected record must list its keys in sorted order.
    b.str(name).i32(int32_t(items.size()));
    for (auto& item : items) b.str(item.first).block(item.second);
    return b;
}

// The keys go in as b, a, B and must come out as B, a, b, so the saved order depends on the keys
// and not on the order of insertion. The item "a" with no bytes shows that an empty value is still
// stored.
TEST(Preset, RecordHasSortedKeysAndIsByteStable) {
    const CAudioPreset p = makePreset("1:Warm", {{"b", {1, 2}}, {"a", {}}, {"B", {9}}});
    CWriteSeqBuffer first;
    ASSERT_EQ(p.save(first), nullptr);
    // Byte order of the keys: "B" (66) before "a" (97) before "b" (98).
    EXPECT_EQ(contents(first), presetRecord("1:Warm", {{"B", {9}}, {"a", {}}, {"b", {1, 2}}}).get());

    // Loading the saved bytes and saving again must give the same bytes. The bytes sit in a named
    // vector because the reader is given a pointer to them, which has to stay valid until the load
    // is done.
    CAudioPreset back;
    const std::vector<uint8_t> bytes = contents(first);
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(back.load(in), nullptr);
    CWriteSeqBuffer second;
    ASSERT_EQ(back.save(second), nullptr);
    EXPECT_EQ(contents(second), bytes);
}

// A key that occurs twice is no error: the second block {2, 3} replaces {1} and one item remains.
// A count of zero or below is no error either and gives a preset that has a name but no items.
TEST(Preset, LaterDuplicateKeyWinsAndZeroOrNegativeCountsGiveNoItems) {
    CAudioPreset p;
    const Bytes twice = presetRecord("x", {{"k", {1}}, {"k", {2, 3}}});
    CMemoryReader dup = twice.reader();
    ASSERT_EQ(p.load(dup), nullptr);
    ASSERT_EQ(p.items().count(), 1);
    EXPECT_EQ(bytesOf(p.items().findCStr("k")->value), (std::vector<uint8_t>{2, 3}));

    // The preset is the one loaded above, so it enters the first pass still holding the item "k".
    // The zero count therefore also shows that a load drops the items held before.
    for (int32_t count : {0, -1, -100000}) {
        const Bytes stored = Bytes().str("named").i32(count);
        CMemoryReader in = stored.reader();
        ASSERT_EQ(p.load(in), nullptr) << count;
        EXPECT_EQ(str(p.name()), "named");
        EXPECT_EQ(p.items().count(), 0);
    }
}

// A bank record is the bank's name, the number of presets and then the preset records one after
// the other, with nothing between them.
TEST(PresetBank, RecordLayoutAndRoundTrip) {
    CAudioPresetBank bank;
    bank.setName(CString("Factory ROM"));
    bank.addPreset() = makePreset("r:One", {{"p", {7}}});
    bank.addPreset() = makePreset("r:Two", {});
    CWriteSeqBuffer out;
    ASSERT_EQ(bank.save(out), nullptr);
    const Bytes expected = Bytes()
                               .str("Factory ROM")
                               .i32(2)
                               .raw(presetRecord("r:One", {{"p", {7}}}).get())
                               .raw(presetRecord("r:Two", {}).get());
    EXPECT_EQ(contents(out), expected.get());

    CAudioPresetBank back;
    // Reads the bytes built by hand rather than those just saved, so an error that save and load
    // had in common would still show.
    CMemoryReader in = expected.reader();
    ASSERT_EQ(back.load(in), nullptr);
    EXPECT_EQ(str(back.name()), "Factory ROM");
    EXPECT_EQ(namesOf(back), (std::vector<std::string>{"r:One", "r:Two"}));
    EXPECT_EQ(bytesOf(back.preset(0).items().findCStr("p")->value), (std::vector<uint8_t>{7}));
}

// Five presets are held and three are stored. The load has to fill the objects at indexes 0 to 2
// in place and remove the other two, so pointers to the presets that stay remain usable across a
// load.
TEST(PresetBank, LoadReusesPresetObjectsAndDeletesTheSurplus) {
    CAudioPresetBank bank;
    for (int i = 0; i < 5; ++i) bank.addPreset() = makePreset("old", {{"o", {1}}});
    // The addresses are kept to compare identity after the load. Index 2 is the last one that
    // survives a stored count of 3, so the first and the last reused object are both checked.
    const CAudioPreset* first = bank.presetAt(0);
    const CAudioPreset* third = bank.presetAt(2);
    const Bytes stored = Bytes()
                             .str("B")
                             .i32(3)
                             .raw(presetRecord("a", {}).get())
                             .raw(presetRecord("b", {{"n", {2}}}).get())
                             .raw(presetRecord("c", {}).get());
    CMemoryReader in = stored.reader();
    ASSERT_EQ(bank.load(in), nullptr);
    EXPECT_EQ(namesOf(bank), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(bank.presetAt(0), first);
    EXPECT_EQ(bank.presetAt(2), third);
    EXPECT_EQ(bank.preset(0).items().count(), 0); // items replaced, not merged
}

// A negative count is read as zero and not reported, unlike a count too large for the data, which
// is an error. The bank holds one preset beforehand, so the final count of 0 shows that it was
// removed.
TEST(PresetBank, NegativePresetCountLoadsAsAnEmptyBank) {
    CAudioPresetBank bank;
    bank.addPreset();
    const Bytes stored = Bytes().str("Empty").i32(-7);
    CMemoryReader in = stored.reader();
    ASSERT_EQ(bank.load(in), nullptr);
    EXPECT_EQ(str(bank.name()), "Empty");
    EXPECT_EQ(bank.presetCount(), 0);
}

// The two copies differ in the name: copySorted takes over the source's name with its presets,
// while copyPresets leaves the target's name alone. Both replace or fill the target's presets and
// leave the source in its own order.
TEST(PresetBank, CopySortedAndCopyPresets) {
    CAudioPresetBank source;
    source.setName(CString("Source"));
    for (const char* name : {"beta", "Alpha", "gamma", "_under", "Zeta"})
        source.addPreset().setName(CString(name));
    // The item marks "beta", which is at index 0 in the source and at index 2 once sorted. Finding
    // it there shows that the contents move with the name.
    source.preset(0).items().findOrInsertCStr("k")->value = blockOf({5});

    CAudioPresetBank sorted;
    sorted.setName(CString("Target"));
    // A preset already in the target must be gone afterwards; "stale" is missing from the list of
    // names expected below.
    sorted.addPreset().setName(CString("stale"));
    source.copySorted(sorted);
    EXPECT_EQ(str(sorted.name()), "Source");
    // Lower-cased keys in byte order: '_' (95) sorts before the letters.
    EXPECT_EQ(namesOf(sorted), (std::vector<std::string>{"_under", "Alpha", "beta", "gamma", "Zeta"}));
    // Sorting happens in the target only, so the source still lists its presets in the order they
    // were added.
    EXPECT_EQ(namesOf(source), (std::vector<std::string>{"beta", "Alpha", "gamma", "_under", "Zeta"}));
    EXPECT_EQ(bytesOf(sorted.preset(2).items().findCStr("k")->value), (std::vector<uint8_t>{5}));
    EXPECT_NE(&sorted.preset(2), &source.preset(0)); // deep copies

    CAudioPresetBank copy;
    copy.setName(CString("Mine"));
    copy.copyPresets(source);
    EXPECT_EQ(str(copy.name()), "Mine");
    EXPECT_EQ(namesOf(copy), namesOf(source));
}

// The count goes from 3 to 1 to 2. Shrinking removes presets from the end, so the object at index
// 0 stays at the same address, and growing adds a preset with an empty name.
TEST(PresetBank, SetPresetCountGrowsAndShrinksFromTheEnd) {
    CAudioPresetBank bank;
    bank.setPresetCount(3);
    bank.preset(0).setName(CString("keep"));
    const CAudioPreset* kept = bank.presetAt(0);
    bank.setPresetCount(1);
    ASSERT_EQ(bank.presetCount(), 1);
    EXPECT_EQ(bank.presetAt(0), kept);
    bank.setPresetCount(2);
    EXPECT_EQ(str(bank.preset(1).name()), "");
}

// Everything before the first colon is the prefix and everything after it is the title, later
// colons included: "a:b:c" gives "a" and "b:c". Without a colon the whole name is the title and
// the prefix is empty.
TEST(PresetName, SplitAtTheFirstColon) {
    struct Case {
        CString name;
        std::string prefix;
        std::string title;
    };
    // The last case expects question marks because the test's str() gives one for each character
    // outside ASCII. It shows that the split falls in the right place, not which characters those
    // were.
    const Case cases[] = {
        {CString("reg:Title"), "reg", "Title"},
        {CString("a:b:c"), "a", "b:c"},
        {CString("NoColon"), "", "NoColon"},
        {CString(":rest"), "", "rest"},
        {CString("end:"), "end", ""},
        {CString(""), "", ""},
        {CString(U"r\u00e9g:\u20ac1"), "r?g", "?1"},
    };
    for (const Case& c : cases) {
        // Both outputs start with text in them, so a case that expects an empty part fails if the
        // function merely leaves that output untouched.
        CString prefix("x");
        CString title("y");
        splitPresetName(c.name, prefix, title);
        EXPECT_EQ(str(prefix), c.prefix) << str(c.name);
        EXPECT_EQ(str(title), c.title) << str(c.name);
    }
    // The same string is the input and the title output. The split must therefore take what it
    // needs from the name before it overwrites the title; otherwise the prefix would be cut from
    // text already changed.
    CString inPlace("id:title");
    CString prefix;
    splitPresetName(inPlace, prefix, inPlace);
    EXPECT_EQ(str(prefix), "id");
    EXPECT_EQ(str(inPlace), "title");
}

// A name keeps every character a list can draw and loses the C0 controls, DEL and the C1
// controls, at each edge of those ranges; a clean name comes back as it was.
TEST(PresetName, CleaningDropsExactlyTheControlCharacters) {
    struct Case {
        std::u32string name;
        std::u32string clean;
    };
    const Case cases[] = {
        {U"id:Mix Bus", U"id:Mix Bus"},
        {U"", U""},
        {U"\u0001a\u001fb c\u007e", U"ab c\u007e"},
        {U"a\u007fb\u0080c\u009fd\u00a0e", U"abcd\u00a0e"},
        {U"\tTab\r\nLine\u001b", U"TabLine"},
        {U"r\u00e9g:\u20ac1 \U0001F3B5", U"r\u00e9g:\u20ac1 \U0001F3B5"},
        {U"\u0001\u0002", U""},
    };
    for (const Case& c : cases) {
        CString name, expected;
        // The strings are built one code point at a time, which also carries the character above
        // U+FFFF in the sixth case.
        for (char32_t ch : c.name) name.appendChar(ch);
        for (char32_t ch : c.clean) expected.appendChar(ch);
        const CString clean = cleanPresetName(name);
        // The lengths must agree before the loop, which reads both strings by the same index. The
        // characters are compared one by one because str() turns everything outside ASCII into a
        // question mark and would hide a wrong character.
        ASSERT_EQ(clean.length(), expected.length()) << str(name);
        for (int32_t i = 0; i < clean.length(); ++i) EXPECT_EQ(clean.charAt(i), expected.charAt(i)) << str(name);
    }
}

// A preset list is the number of banks followed by the bank records. An empty bank name is kept as
// it is, and a bank without presets is stored with a count of 0.
TEST(PresetList, RoundTripAndFirstBankOnly) {
    CPtrArray<CAudioPresetBank> banks;
    banks.addNew().setName(CString(""));
    banks[0].addPreset().setName(CString("dyn:Normal"));
    banks.addNew().setName(CString("Second"));
    CWriteSeqBuffer out;
    ASSERT_EQ(CAudioPresetBank::savePresetList(banks, out), nullptr);
    const Bytes expected =
        Bytes().i32(2).str("").i32(1).raw(presetRecord("dyn:Normal", {}).get()).str("Second").i32(0);
    EXPECT_EQ(contents(out), expected.get());

    CPtrArray<CAudioPresetBank> all;
    CMemoryReader in = expected.reader();
    ASSERT_EQ(CAudioPresetBank::loadPresetList(all, in), nullptr);
    ASSERT_EQ(all.count(), 2);
    EXPECT_EQ(str(all[1].name()), "Second");

    // The third argument limits how many banks are loaded: the record still says 2, but only the
    // first bank arrives, complete with its preset.
    CPtrArray<CAudioPresetBank> first;
    CMemoryReader again = expected.reader();
    ASSERT_EQ(CAudioPresetBank::loadPresetList(first, again, 1), nullptr);
    ASSERT_EQ(first.count(), 1);
    EXPECT_EQ(namesOf(first[0]), (std::vector<std::string>{"dyn:Normal"}));

    for (int32_t count : {0, -2}) {
        CPtrArray<CAudioPresetBank> none;
        // The list holds a bank before the load, so a final count of 0 shows that a count of zero
        // or below empties it.
        none.addNew();
        const Bytes stored = Bytes().i32(count);
        CMemoryReader e = stored.reader();
        ASSERT_EQ(CAudioPresetBank::loadPresetList(none, e), nullptr);
        EXPECT_EQ(none.count(), 0);
    }
}

// Counts and sizes in a record are checked against the bytes left in the data before memory is
// taken for them. A few bytes claiming millions of entries must give an error, not a huge
// allocation.
TEST(PresetRecords, ForgedCountsAreRefusedWithoutLargeAllocations) {
    enum Kind { kPreset, kBank, kList };
    struct Case {
        const char* what;
        Kind kind;
        Bytes stored;
        std::string message;
    };
    // The messages name the bytes left after the number just read. In the first case the string
    // "k" follows the count, a four-byte length and one character, hence 5; in the list case one
    // 32-bit number follows, hence 4.
    const Case cases[] = {
        {"preset item count", kPreset, Bytes().str("p").i32(100000000).str("k"),
         "Item count 100000000 exceeds the 5 bytes left in the data."},
        {"preset item size", kPreset, Bytes().str("p").i32(1).str("k").i32(0x7FFFFFFF).raw({1}),
         "Item size 2147483647 exceeds the 1 bytes left in the data."},
        {"negative item size", kPreset, Bytes().str("p").i32(1).str("k").i32(-1),
         "Invalid byte block size -1 in readByteBuffer()."},
        {"bank preset count", kBank, Bytes().str("b").i32(200000000),
         "Preset count 200000000 exceeds the 0 bytes left in the data."},
        {"list bank count", kList, Bytes().i32(300000000).i32(0),
         "Bank count 300000000 exceeds the 4 bytes left in the data."},
        {"preset name too long", kPreset, Bytes().i32(100000),
         "String length 100000 too long in readString()."},
    };
    for (const Case& c : cases) {
        CMemoryReader in = c.stored.reader();
        // Counting starts once the reader exists and covers the three empty objects, the load and
        // the error it makes.
        AllocCounter allocations;
        CError* error = nullptr;
        CAudioPreset preset;
        CAudioPresetBank bank;
        CPtrArray<CAudioPresetBank> list;
        if (c.kind == kPreset) error = preset.load(in);
        if (c.kind == kBank) error = bank.load(in);
        if (c.kind == kList) error = CAudioPresetBank::loadPresetList(list, in);
        // Both limits are checked before the message is taken from the error, so the strings made
        // for the comparison are not counted.
        EXPECT_LT(allocations.count(), kErrorAllocations) << c.what;
        EXPECT_LT(allocations.largest(), kSmallRequest) << c.what;
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_EQ(takeMessage(error), c.message) << c.what;
        // Only one of the three loads ran. The bank and the list must be empty in each case,
        // whether they were the one refused or not used at all.
        EXPECT_EQ(bank.presetCount(), 0) << c.what;
        EXPECT_EQ(list.count(), 0) << c.what;
    }
}

// The second preset stores the name "cut", an item count of 1 and the number 4. The count passes,
// as four bytes are left; the 4 is then read as the length of the key, with no characters after
// it, and the load fails. The bank keeps both presets, the second with just its name.
TEST(PresetBank, AFailingPresetKeepsThoseReadBefore) {
    const Bytes stored = Bytes().str("B").i32(2).raw(presetRecord("ok", {}).get()).str("cut").i32(1).i32(4);
    CAudioPresetBank bank;
    CMemoryReader in = stored.reader();
    CError* error = bank.load(in);
    ASSERT_NE(error, nullptr);
    CError::destroy(error);
    ASSERT_EQ(bank.presetCount(), 2);
    EXPECT_EQ(str(bank.preset(0).name()), "ok");
    EXPECT_EQ(str(bank.preset(1).name()), "cut");
}

// Compressed blocks tagged 'aprs' and 'abnk', from the library's resources and from files.
class PresetFiles : public ::testing::Test {
protected:
    // Gives the bytes of a compressed block holding the record. The check is an EXPECT because a
    // fatal ASSERT cannot be used in a function that returns a value; destroy is also called with
    // the null error of a success.
    static std::vector<uint8_t> block(const std::vector<uint8_t>& record, uint32_t tag) {
        CWriteSeqBuffer out;
        CError* error = out.writeCompressedData(blockOf(record), tag);
        EXPECT_EQ(error, nullptr);
        CError::destroy(error);
        return contents(out);
    }
    // Binary mode keeps the bytes from being changed by line-end translation. The stream closes
    // when the function returns, so the file is complete before a test loads it.
    void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The resource map is shared by the whole process, so each name registered here is taken out
    // again. This runs before the fixture's members are destroyed, while the bytes in m_kept still
    // exist.
    void TearDown() override {
        for (const char* name : m_resources) CResourceMap::unregisterResource(CString(name));
    }
    // Keeps its own copy of the bytes for the length of the test and registers that copy. The name
    // is noted for TearDown only after the registration worked; a failed ASSERT leaves this
    // function, not the test that called it.
    void embed(const char* name, const std::vector<uint8_t>& bytes) {
        m_kept.push_back(bytes);
        ASSERT_TRUE(
            CResourceMap::registerResource(CString(name), m_kept.back().data(), int32_t(bytes.size())));
        m_resources.push_back(name);
    }

    kel::test::CTempFolder m_folder{"presets"};
    // Holds the pointers and not copies of the names, so a name must outlive the test. The string
    // literals passed to embed do.
    std::vector<const char*> m_resources;
    // When the outer vector grows, it moves the inner ones and their storage stays where it is.
    // Addresses registered earlier therefore remain valid after further calls to embed.
    std::vector<std::vector<uint8_t>> m_kept;
};

// The tags are the four bytes in file order, first byte lowest: 'a' 97, 'p' 112, 'r' 114, 's' 115.
constexpr uint32_t kAprs = 97u | 112u << 8 | 114u << 16 | 115u << 24;
constexpr uint32_t kAbnk = 97u | 98u << 8 | 110u << 16 | 107u << 24;

TEST_F(PresetFiles, TagsAreTheFourCharacterCodes) {
    EXPECT_EQ(CAudioPreset::kBlockTag, kAprs);
    EXPECT_EQ(CAudioPresetBank::kBlockTag, kAbnk);
    // The tag stands uncompressed at the start of the block, in file order, even when the record
    // is empty.
    const std::vector<uint8_t> b = block({}, CAudioPreset::kBlockTag);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4), (std::vector<uint8_t>{'a', 'p', 'r', 's'}));
}

// loadResource takes either the name of a registered resource or the path of a file. The same
// bytes are loaded both ways.
TEST_F(PresetFiles, PresetFromResourceAndFromFile) {
    const std::vector<uint8_t> bytes = block(presetRecord("r:Res", {{"gain", {1, 2, 3}}}).get(), kAprs);
    embed("Test/Preset.cpf", bytes);
    CAudioPreset fromResource;
    ASSERT_EQ(fromResource.loadResource(CString("Test/Preset.cpf")), nullptr);
    EXPECT_EQ(str(fromResource.name()), "r:Res");
    EXPECT_EQ(bytesOf(fromResource.items().findCStr("gain")->value), (std::vector<uint8_t>{1, 2, 3}));

    // Without a folder the file cannot be placed, so the test stops before it writes anything.
    ASSERT_FALSE(m_folder.path().empty());
    const std::string path = m_folder.file("Saved.cpf");
    writeFile(path, bytes);
    CAudioPreset fromFile;
    ASSERT_EQ(fromFile.loadResource(CString(path.c_str())), nullptr);
    EXPECT_EQ(str(fromFile.name()), "r:Res");
}

// The bank goes through the same two sources as the preset, but its block carries the bank's tag.
TEST_F(PresetFiles, BankFromResourceAndFromFile) {
    const Bytes record = Bytes().str("Factory ROM").i32(1).raw(presetRecord("f:One", {}).get());
    const std::vector<uint8_t> bytes = block(record.get(), kAbnk);
    embed("Test/FactoryROM.cbf", bytes);
    CAudioPresetBank fromResource;
    ASSERT_EQ(fromResource.loadResource(CString("Test/FactoryROM.cbf")), nullptr);
    EXPECT_EQ(str(fromResource.name()), "Factory ROM");
    EXPECT_EQ(namesOf(fromResource), (std::vector<std::string>{"f:One"}));

    const std::string path = m_folder.file("Bank.cbf");
    writeFile(path, bytes);
    CAudioPresetBank fromFile;
    ASSERT_EQ(fromFile.loadResource(CString(path.c_str())), nullptr);
    EXPECT_EQ(namesOf(fromFile), (std::vector<std::string>{"f:One"}));
}

// Each type accepts only its own tag, and the error gives the expected tag first and the one read
// second. As a number, 'abnk' is 97 + 98 * 256 + 110 * 65536 + 107 * 16777216 = 1802396257.
TEST_F(PresetFiles, WrongTagNamesBothTagsInDecimal) {
    const std::vector<uint8_t> bank = block(Bytes().str("B").i32(0).get(), kAbnk);
    embed("Test/Bank.cbf", bank);
    CAudioPreset preset;
    EXPECT_EQ(takeMessage(preset.loadResource(CString("Test/Bank.cbf"))),
              "Invalid ID encountered when reading compressed data (expected 1936879713, read 1802396257).");
    const std::vector<uint8_t> presetBlock = block(presetRecord("p", {}).get(), kAprs);
    embed("Test/Preset2.cpf", presetBlock);
    CAudioPresetBank asBank;
    EXPECT_EQ(takeMessage(asBank.loadResource(CString("Test/Preset2.cpf"))),
              "Invalid ID encountered when reading compressed data (expected 1802396257, read 1936879713).");
    // This name is neither registered nor the path of a written file. Only the presence of a
    // message is checked, not its wording.
    CAudioPreset missing;
    EXPECT_NE(takeMessage(missing.loadResource(CString(m_folder.file("none.cpf").c_str()))), "");
}

} // namespace

} // namespace presettest

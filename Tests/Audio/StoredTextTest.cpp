// Texts that presets, banks and the host's state store must read back: every text parameter and
// every preset name is bounded where it enters, so that the longest one still fits what a stream
// string reads (61,440 bytes of UTF-8) with its widest characters, and a longer one is kept as its
// beginning instead of making the whole state unreadable. Run on the product's own definitions.
#include "ProductTreeSupport.h"
#include "WrapperTestSupport.h"

#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace storedtexttest {

namespace {

using namespace wraptest;

// n copies of c, then the tail.
CString repeated(char32_t c, int32_t n, const std::u32string& tail = {}) {
    std::u32string t(size_t(n), c);
    t += tail;
    return CString(t.c_str());
}

// Four bytes of UTF-8 each: the widest characters, so the longest text takes the most bytes.
constexpr char32_t kWide = U'\U0001F600';

// The UTF-8 size of a text, counted from its characters as the encoding defines it.
int64_t utf8Bytes(const CString& text) {
    int64_t n = 0;
    for (int32_t i = 0; i < text.length(); ++i) {
        const char32_t c = text.charAt(i);
        n += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    return n;
}

TEST(StoredText, AStringItemKeepsTheBoundAndCutsWhatIsLonger) {
    struct Case {
        const char* what;
        CString text;
        int32_t kept; // characters
    };
    const Case cases[] = {
        {"empty", CString(), 0},
        {"4096 four-byte characters", repeated(kWide, 4096), 4096},
        {"4096 two-byte narrow characters", CString(std::string(4096, '\xE9').c_str()), 4096},
        {"4097 four-byte characters", repeated(kWide, 4097), 4096},
        {"a pasted page of 100000 characters", repeated(U'p', 99999, U"\U0001F600"), 4096},
    };
    for (const Case& c : cases) {
        CAudioParamData table;
        const int32_t id = table.addString(c.text);
        const CString& kept = table.getString(id);
        ASSERT_EQ(kept.length(), c.kept) << c.what;
        EXPECT_TRUE(kept.equals(CString::substring(c.text, 0, c.kept))) << c.what;
        EXPECT_EQ(CAudioParamData::isTextWhole(c.text), c.kept == c.text.length()) << c.what;
        // What is kept reads back from the table's stored form.
        CWriteSeqBuffer out;
        ASSERT_EQ(takeMessage(table.save(out)), "") << c.what;
        CByteBuffer bytes;
        out.moveTo(bytes);
        CMemoryReader in(bytes.data(), bytes.size());
        CAudioParamData back;
        ASSERT_EQ(takeMessage(back.load(in)), "") << c.what;
        EXPECT_TRUE(back.getString(id).equals(kept)) << c.what;
    }
    // The bound's widest text is far inside what a reader takes.
    EXPECT_LE(utf8Bytes(repeated(kWide, CAudioParamData::kMaxTextLength)), 61440 / 2);
}

TEST(StoredText, APresetNameKeepsItsPrefixAndTitleEachUpToTheBound) {
    struct Case {
        const char* what;
        CString name;
        CString kept;
        bool whole;
    };
    const CString title4096 = repeated(kWide, 4096);
    CString full("z0or:");
    full.append(title4096);
    CString longTitle("z0or:");
    longTitle.append(repeated(kWide, 5000));
    const Case cases[] = {
        {"short", CString("z0or:Warm"), CString("z0or:Warm"), true},
        {"title at the bound", full, full, true},
        {"longer title", longTitle, full, false},
        {"no prefix, longer", repeated(kWide, 4097), title4096, false},
        {"long prefix and title", repeated(U'a', 5000, U":" + std::u32string(5000, kWide)),
         repeated(U'a', 4096, U":" + std::u32string(4096, kWide)), false},
    };
    for (const Case& c : cases) {
        CAudioPreset preset;
        EXPECT_EQ(preset.setName(c.name), c.whole) << c.what;
        EXPECT_TRUE(preset.name().equals(c.kept)) << c.what;
        // The record of the longest name reads back.
        CWriteSeqBuffer out;
        ASSERT_EQ(takeMessage(preset.save(out)), "") << c.what;
        CByteBuffer bytes;
        out.moveTo(bytes);
        CMemoryReader in(bytes.data(), bytes.size());
        CAudioPreset back;
        ASSERT_EQ(takeMessage(back.load(in)), "") << c.what;
        EXPECT_TRUE(back.name().equals(c.kept)) << c.what;
    }
}

// A bank whose name the reader would refuse is refused when it is written, with the writer's
// message: nothing is written that cannot be read.
TEST(StoredText, ABankRecordWithATooLongNameIsRefusedWhenWritten) {
    CAudioPresetBank bank;
    bank.addPreset().setName(CString("z0or:A"));
    bank.setName(repeated(kWide, 15360)); // 61,440 bytes: the longest a reader takes
    {
        CWriteSeqBuffer out;
        ASSERT_EQ(takeMessage(bank.save(out)), "");
        CByteBuffer bytes;
        out.moveTo(bytes);
        CMemoryReader in(bytes.data(), bytes.size());
        CAudioPresetBank back;
        ASSERT_EQ(takeMessage(back.load(in)), "");
        EXPECT_TRUE(back.name().equals(bank.name()));
        ASSERT_EQ(back.presetCount(), 1);
    }
    bank.setName(repeated(kWide, 15360, U"x"));
    CWriteSeqBuffer out;
    const std::vector<std::string> lines = takeLines(bank.save(out));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "String length 61441 too long in writeString(): a stored text can hold at most "
                        "61440 bytes of UTF-8.");
    EXPECT_EQ(out.getSize(), 0);
}

constexpr double kRate = 48000.0;

class ProductTexts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.error, std::vector<std::string>{});
        ASSERT_EQ(takeMessage(wrapper.init()), "");
        wrapper.open();
        wrapper.configure({"L", "R"}, 2, kRate);
    }

    CAudioParam* param(const char* name) {
        CAudioParam* p =
            wrapper.paramCollector()->getParam(CString((std::string("plugin.modMain.") + name).c_str()));
        EXPECT_NE(p->info(), nullptr) << name;
        return p;
    }
    void setText(const char* name, const CString& text) {
        param(name)->setText(0, 0, text, nullptr, nullptr, CAudioParamChangeContext());
    }
    CString text(const char* name) { return param(name)->getText(0, 0); }
    CByteBuffer state(bool preset) {
        CByteBuffer out;
        EXPECT_EQ(takeMessage(wrapper.saveState(out, preset, false)), "");
        return out;
    }
    std::string restore(const CByteBuffer& block, bool preset) {
        return takeMessage(wrapper.loadState(block.data(), block.size(), preset, false));
    }

    ProductTree tree;
    TestWrapper wrapper;
};

// The text parameters that presets and the host's state store.
const char* const kStoredTexts[] = {"preset-name", "io-params.in-channel-names", "io-params.group-names",
                                    "modHalmira.eqareas-params.title", "modHalmira.specstatic-params.name"};

TEST_F(ProductTexts, TheLongestTextOfEveryStoredTextParameterComesBackFromTheState) {
    for (bool preset : {true, false}) {
        SCOPED_TRACE(preset ? "preset state" : "bank state");
        char32_t c = kWide;
        for (const char* name : kStoredTexts) setText(name, repeated(c++, CAudioParamData::kMaxTextLength));
        const CByteBuffer block = state(preset);
        for (const char* name : kStoredTexts) setText(name, CString("other"));
        ASSERT_EQ(restore(block, preset), "");
        c = kWide;
        for (const char* name : kStoredTexts) {
            const CString back = text(name);
            EXPECT_EQ(back.length(), CAudioParamData::kMaxTextLength) << name;
            EXPECT_TRUE(back.equals(repeated(c++, CAudioParamData::kMaxTextLength))) << name;
        }
    }
}

// A text longer than any state could carry (a page pasted into a title, a CSV cell) is kept as its
// beginning: the state saves and loads, where it used to save and then never load again.
TEST_F(ProductTexts, ATextLongerThanAStateCanHoldKeepsItsBeginningAndTheStateLoads) {
    const CString huge = repeated(kWide, 20000); // 80,000 bytes of UTF-8
    const CString kept = repeated(kWide, CAudioParamData::kMaxTextLength);
    setText("modHalmira.eqareas-params.title", huge);
    EXPECT_TRUE(text("modHalmira.eqareas-params.title").equals(kept));
    for (bool preset : {true, false}) {
        const CByteBuffer block = state(preset);
        setText("modHalmira.eqareas-params.title", CString("other"));
        ASSERT_EQ(restore(block, preset), "") << preset;
        EXPECT_TRUE(text("modHalmira.eqareas-params.title").equals(kept)) << preset;
    }
}

// A state or preset written elsewhere may store a text longer than a text parameter keeps (up to
// the 61,440 bytes a stream string holds): it loads, cut to its beginning as a typed text is, the
// log says so in the same words, and the state saved afterwards saves back to itself. The stored
// item is written here byte by byte: definition name, then a data set of one group of string
// cells (version, element size, data type, group count, the table of texts, the cells' ids).
TEST_F(ProductTexts, ALongerStoredTextIsRestoredCutWithTheLogLineAndTheStateIsStable) {
    const std::string a4097(4097, 'a');
    const std::string b61440(61440, 'b');
    std::string e4097; // U+00E9 4097 times: 8194 bytes of UTF-8
    for (int i = 0; i < 4097; ++i) e4097 += "\xC3\xA9";
    const std::string c4096(4096, 'c');
    const std::vector<std::string> stored = {a4097, b61440, e4097, c4096, "5", "6", "7", "8"};

    // The instance's own state as the starting point, its group names replaced.
    CAudioPreset preset;
    {
        const CByteBuffer block = state(true);
        CMemoryReader reader(block.data(), block.size());
        CByteBuffer record;
        ASSERT_EQ(takeMessage(reader.readCompressedData(record, CAudioPreset::kBlockTag)), "");
        CMemoryReader in(record.data(), record.size());
        ASSERT_EQ(takeMessage(preset.load(in)), "");
    }
    auto* item = preset.items().findCStr("io-params.group-names");
    ASSERT_NE(item, nullptr);
    CString definition;
    {
        CMemoryReader in(item->value.data(), item->value.size());
        ASSERT_EQ(takeMessage(in.readString(definition)), "");
    }
    std::vector<uint8_t> bytes;
    const auto i32 = [&bytes](int32_t v) {
        for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(uint32_t(v) >> (8 * k)));
    };
    const auto text = [&](const std::string& t) {
        i32(int32_t(t.size()));
        bytes.insert(bytes.end(), t.begin(), t.end());
    };
    text(std::string(definition.narrowData()));
    i32(1); // version
    i32(1); // element size
    i32(1); // data type: text
    i32(1); // groups
    i32(int32_t(stored.size()));
    for (size_t i = 0; i < stored.size(); ++i) {
        i32(int32_t(i + 1)); // id
        i32(1);              // item type: text
        text(stored[i]);
    }
    i32(int32_t(stored.size()));
    for (size_t i = 0; i < stored.size(); ++i) i32(int32_t(i + 1));
    ASSERT_TRUE(item->value.resize(int32_t(bytes.size())));
    std::memcpy(item->value.data(), bytes.data(), bytes.size());
    const CByteBuffer block = compressedBlockOf(preset, CAudioPreset::kBlockTag);
    ASSERT_GT(block.size(), 0);

    const auto cutLines = [](kel::test::CLogCapture& log) {
        std::vector<std::string> out;
        for (const std::string& line : log.lines())
            if (line.find("a text parameter keeps") != std::string::npos)
                out.push_back(line.substr(0, line.find('\n')));
        return out;
    };
    {
        kel::test::CLogCapture log;
        ASSERT_EQ(restore(block, true), "");
        const std::string owner = str(param("io-params.group-names")->name());
        EXPECT_EQ(
            cutLines(log),
            (std::vector<std::string>{
                owner + ": a text of 4097 characters was cut to the 4096 characters a text parameter keeps.",
                owner + ": a text of 61440 characters was cut to the 4096 characters a text parameter keeps.",
                owner +
                    ": a text of 4097 characters was cut to the 4096 characters a text parameter keeps."}));
    }
    CAudioParam* names = param("io-params.group-names");
    {
        CAudioParamLock lock(names, nullptr);
        EXPECT_TRUE(names->getText(0, 0).equals(CString(std::string(4096, 'a').c_str())));
        EXPECT_TRUE(names->getText(0, 1).equals(CString(std::string(4096, 'b').c_str())));
        EXPECT_TRUE(names->getText(0, 2).equals(repeated(U'\u00E9', 4096)));
        EXPECT_TRUE(names->getText(0, 3).equals(CString(c4096.c_str())));
        EXPECT_TRUE(names->getText(0, 4).equals(CString("5")));
    }

    // Saved, it holds the texts as kept, and comes back to itself without a word.
    const CByteBuffer first = state(true);
    kel::test::CLogCapture log;
    ASSERT_EQ(restore(first, true), "");
    EXPECT_EQ(cutLines(log), std::vector<std::string>{});
    const CByteBuffer second = state(true);
    EXPECT_EQ(bytesOf(first), bytesOf(second));
}

// A rename of the program (from any editor or host) keeps the name and the "preset-name" text in
// step, both bounded, and the session bank that the bank state carries reads back.
TEST_F(ProductTexts, ARenamedProgramKeepsTheBoundedTitleInBothCopiesAndInTheState) {
    CAudioParamRegistry* registry = wrapper.paramRegistry();
    ASSERT_NE(registry, nullptr);
    const CString kept = repeated(kWide, CAudioPreset::kMaxTitleLength);
    CString expectedName = registry->id();
    expectedName.append(":");
    expectedName.append(kept);
    registry->renamePreset(registry->getCurrentProgram(), repeated(kWide, 5000), nullptr);
    EXPECT_TRUE(registry->getCurrentProgramName().equals(expectedName));
    EXPECT_TRUE(text("preset-name").equals(kept));

    const CByteBuffer block = state(false);
    registry->renamePreset(registry->getCurrentProgram(), CString("other"), nullptr);
    ASSERT_EQ(restore(block, false), "");
    EXPECT_TRUE(registry->getCurrentProgramName().equals(expectedName));
    EXPECT_TRUE(text("preset-name").equals(kept));
}

} // namespace

} // namespace storedtexttest

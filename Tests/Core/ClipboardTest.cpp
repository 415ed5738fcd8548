// Clipboard text: which item and flavour is read, how each flavour's bytes become text, what a
// write leaves on the clipboard, and silent failures of the clipboard itself.
#include "Core/App/CClipboard.h"

#include "Core/Base/CString.h"
#include "Platform/PlatformClipboard.h"

#include "Core/TextTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace clipboardtest {

using namespace kel;
using namespace texttest;
using platform::CPasteboard;

namespace {

// Each UTF-16 unit is copied as its two bytes in memory, without a byte order mark, so u"ok" gives
// four bytes. Units are not checked, which lets a test store half of a surrogate pair.
std::vector<uint8_t> utf16(const std::u16string& text) {
    std::vector<uint8_t> out;
    for (char16_t u : text) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&u);
        out.insert(out.end(), p, p + 2); // native order, as the clipboard holds it
    }
    return out;
}

std::vector<uint8_t> bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The in-process clipboard with switches that make single operations fail.
class CFakePasteboard : public CPasteboard {
public:
    bool synchronize() override { return board.synchronize(); }
    // The switch is tested first, so a simulated failure returns false and leaves count as the
    // caller set it. The other switches work the same way.
    bool getItemCount(int32_t& count) override { return !failItemCount && board.getItemCount(count); }
    bool getItemIdentifier(int32_t index, ItemId& item) override {
        return board.getItemIdentifier(index, item);
    }
    bool copyItemFlavors(ItemId item, std::vector<std::string>& flavors) override {
        return failFlavorsOf.count(item) == 0 && board.copyItemFlavors(item, flavors);
    }
    // Failure is chosen by flavour name and not by item, so one entry in failDataOf blocks that
    // flavour in every item while its name can still be listed.
    bool copyItemFlavorData(ItemId item, const std::string& flavor, std::vector<uint8_t>& data) override {
        return failDataOf.count(flavor) == 0 && board.copyItemFlavorData(item, flavor, data);
    }
    bool conformsTo(const std::string& flavor, const char* type) override {
        return board.conformsTo(flavor, type);
    }
    bool clear() override { return !failClear && board.clear(); }
    bool putItemFlavor(ItemId item, const std::string& flavor, const uint8_t* data, size_t size) override {
        return board.putItemFlavor(item, flavor, data, size);
    }

    // Goes straight to the inner board, so test data can be set up whatever switches are on. Calls
    // with the same item id add flavours to one item, and the tests rely on call order being the
    // order in which flavours are read.
    void put(ItemId item, const std::string& flavor, const std::vector<uint8_t>& data) {
        board.putItemFlavor(item, flavor, data.data(), data.size());
    }
    // Items as (flavour, bytes) lists, in order.
    std::vector<std::vector<std::pair<std::string, std::vector<uint8_t>>>> items() {
        // Reads the inner board directly, so the result shows what is really stored even when a
        // failure switch is set.
        std::vector<std::vector<std::pair<std::string, std::vector<uint8_t>>>> out;
        int32_t count = 0;
        board.getItemCount(count);
        // Item positions count from 1, and the id found at a position is a separate number.
        for (int32_t i = 1; i <= count; ++i) {
            ItemId id = 0;
            board.getItemIdentifier(i, id);
            std::vector<std::string> flavors;
            board.copyItemFlavors(id, flavors);
            // The entry is added before the flavours are read, so an item without flavours still
            // shows up as an empty list.
            out.emplace_back();
            for (const std::string& f : flavors) {
                std::vector<uint8_t> data;
                board.copyItemFlavorData(id, f, data);
                out.back().emplace_back(f, data);
            }
        }
        return out;
    }

    // Public so that tests can empty it between steps without passing through failClear.
    platform::CInProcessPasteboard board;
    bool failItemCount = false;
    bool failClear = false;
    std::set<ItemId> failFlavorsOf;
    std::set<std::string> failDataOf;
};

// Puts a fresh fake in place as the general clipboard for each test and hands back the earlier one
// afterwards, so no test sees another's contents or switches.
class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { m_previous = platform::setGeneralPasteboard(&m_board); }
    void TearDown() override { platform::setGeneralPasteboard(m_previous); }

    CString read() {
        // Starts with text in it, so an empty result proves that getClipboardText cleared its
        // output and did not merely leave it alone.
        CString text("left over from before");
        getClipboardText(text);
        return text;
    }

    CFakePasteboard m_board;
    CPasteboard* m_previous = nullptr;
};

} // namespace

TEST_F(ClipboardTest, NothingUsableReadsAsTheEmptyString) {
    EXPECT_TRUE(read().isEmpty());
    m_board.put(1, "public.png", {0x89, 'P', 'N', 'G'});
    EXPECT_TRUE(read().isEmpty());
    EXPECT_FALSE(read().isWide());
}

TEST_F(ClipboardTest, TheFirstTextFlavourInItemOrderWins) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> flavors;
        std::u32string expected;
    };
    const Case cases[] = {
        {"UTF-8 before UTF-16",
         {{"public.png", {1}},
          {platform::kFlavorUTF8PlainText, bytes("utf8 \xC3\xA9")},
          {platform::kFlavorUTF16PlainText, utf16(u"utf16")}},
         U"utf8 \u00E9"},
        {"UTF-16 before UTF-8",
         {{platform::kFlavorUTF16PlainText, utf16(u"utf16 \u00E9")},
          {platform::kFlavorUTF8PlainText, bytes("utf8")}},
         U"utf16 \u00E9"},
        // Plain 8-bit text is copied byte by byte, without decoding.
        {"plain text", {{platform::kFlavorPlainText, bytes("a\xC3\xA9")}}, U"a\u00C3\u00A9"},
        // A type that is only some kind of plain text is read as plain text.
        {"external UTF-16 is plain text", {{"public.utf16-external-plain-text", bytes("xy")}}, U"xy"},
        {"UTF-16 odd byte dropped",
         {{platform::kFlavorUTF16PlainText,
           [] {
               std::vector<uint8_t> b = utf16(u"ok");
               // The four bytes of "ok" become five. Two whole units are read and the fifth byte
               // is ignored.
               b.push_back('!');
               return b;
           }()}},
         U"ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, flavours of the previous case would stay in item 7 and could be read
        // first.
        m_board.board.clear();
        // The id 7 differs from the item's position 1, so the read works only if the id is looked
        // up from the position.
        for (const auto& [flavor, data] : c.flavors) m_board.put(7, flavor, data);
        EXPECT_EQ(chars(read()), c.expected);
    }
}

TEST_F(ClipboardTest, ItemsWithoutUsableTextAreSkipped) {
    m_board.put(1, "public.png", {1, 2});
    m_board.put(2, platform::kFlavorUTF16PlainText, utf16(u"unreadable"));
    m_board.put(2, platform::kFlavorUTF8PlainText, bytes("second flavour"));
    m_board.put(3, platform::kFlavorUTF8PlainText, bytes("third item"));
    // Item 2 still lists its UTF-16 flavour but gives no data for it, so the read must move on to
    // the next flavour of the same item.
    m_board.failDataOf.insert(platform::kFlavorUTF16PlainText);
    EXPECT_EQ(ascii(read()), "second flavour");
    // Now item 2 cannot even list its flavours, so the whole item is passed over. The switches add
    // up from step to step.
    m_board.failFlavorsOf.insert(2);
    EXPECT_EQ(ascii(read()), "third item");
    m_board.failItemCount = true;
    EXPECT_TRUE(read().isEmpty());
}

TEST_F(ClipboardTest, Utf16TextWidth) {
    // U+00FF is the highest value that fits in 8 bits, so this text must stay narrow although it
    // arrived as 16-bit units.
    m_board.put(1, platform::kFlavorUTF16PlainText, utf16(u"caf\u00E9 \u00FF"));
    CString latin = read();
    EXPECT_FALSE(latin.isWide());
    EXPECT_EQ(chars(latin), U"caf\u00E9 \u00FF");

    m_board.board.clear();
    // U+0100 is the first value beyond 8 bits, and one such character makes the whole string wide.
    m_board.put(1, platform::kFlavorUTF16PlainText, utf16(u"ab\u0100\u20AC"));
    CString wide = read();
    EXPECT_TRUE(wide.isWide());
    EXPECT_EQ(chars(wide), U"ab\u0100\u20AC");

    // A surrogate pair is the one character it encodes (it used to come out as two halves, which
    // a later copy dropped); a lone half stays as it is.
    m_board.board.clear();
    // U+1F3B5 is stored as the units D83C DFB5, so with the '!' three units must read back as two
    // characters.
    m_board.put(1, platform::kFlavorUTF16PlainText, utf16(u"\U0001F3B5!"));
    EXPECT_EQ(chars(read()), U"\U0001F3B5!");
    m_board.board.clear();
    // The 'x' keeps the halves apart. Side by side, D800 DC00 would be a valid pair for U+10000.
    const std::u16string lone{char16_t(0xD800), u'x', char16_t(0xDC00)};
    m_board.put(1, platform::kFlavorUTF16PlainText, utf16(lone));
    EXPECT_EQ(chars(read()), std::u32string({0xD800, U'x', 0xDC00}));
}

TEST_F(ClipboardTest, WritingPutsOneUtf8Flavour) {
    // Two old items with other flavours show that a write replaces everything, not just the first
    // item or its text.
    m_board.put(1, platform::kFlavorUTF16PlainText, utf16(u"old"));
    m_board.put(2, "public.png", {1});
    setClipboardText(makeString(U"\u00E9\u20AC"));
    auto items = m_board.items();
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0].size(), 1u);
    EXPECT_EQ(items[0][0].first, platform::kFlavorUTF8PlainText);
    // U+00E9 takes two bytes and U+20AC three, five in all.
    EXPECT_EQ(items[0][0].second, bytes("\xC3\xA9\xE2\x82\xAC"));

    // The empty text clears the clipboard and leaves an empty text flavour.
    setClipboardText(CString());
    items = m_board.items();
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0].size(), 1u);
    EXPECT_EQ(items[0][0].first, platform::kFlavorUTF8PlainText);
    EXPECT_TRUE(items[0][0].second.empty());
    EXPECT_TRUE(read().isEmpty());
}

TEST_F(ClipboardTest, CharactersFromU0100ToUFFFFReadBackIntact) {
    std::u32string text;
    // The counter is wider than 16 bits, so it can pass 0xFFFF and end the loop.
    for (char32_t c = 0x100; c <= 0xFFFF; ++c)
        if (c < 0xD800 || c > 0xDFFF) text += c; // surrogate halves are no characters
    setClipboardText(makeString(text));
    EXPECT_EQ(chars(read()), text);

    // Also when another program offers the same text as UTF-16.
    m_board.board.clear();
    // Each character fits in one unit, because the loop stopped at 0xFFFF and left out the
    // surrogates, so narrowing loses nothing.
    m_board.put(1, platform::kFlavorUTF16PlainText, utf16(std::u16string(text.begin(), text.end())));
    EXPECT_EQ(chars(read()), text);
}

TEST_F(ClipboardTest, FailuresLeaveTheClipboardAlone) {
    m_board.put(1, platform::kFlavorUTF8PlainText, bytes("kept"));
    // Only clearing fails here; putItemFlavor would still succeed. The old text must nevertheless
    // be what is read afterwards.
    m_board.failClear = true;
    setClipboardText(CString("new"));
    EXPECT_EQ(ascii(read()), "kept");

    // No clipboard at all: reading gives nothing, writing does nothing.
    platform::setGeneralPasteboard(nullptr);
    EXPECT_TRUE(read().isEmpty());
    setClipboardText(CString("nowhere"));
    // The fake was out of reach during the last write, so its text must be unchanged once it is
    // back in place.
    platform::setGeneralPasteboard(&m_board);
    EXPECT_EQ(ascii(read()), "kept");
}

// A type conforms to itself and to the more general plain text, but not the other way round, nor
// to a sibling encoding.
TEST(PlatformClipboard, TypeConformance) {
    EXPECT_TRUE(platform::typeConformsTo("public.utf8-plain-text", "public.utf8-plain-text"));
    EXPECT_TRUE(platform::typeConformsTo("public.utf8-plain-text", "public.plain-text"));
    EXPECT_TRUE(platform::typeConformsTo("public.utf16-plain-text", "public.plain-text"));
    EXPECT_FALSE(platform::typeConformsTo("public.utf8-plain-text", "public.utf16-plain-text"));
    EXPECT_FALSE(platform::typeConformsTo("public.plain-text", "public.utf8-plain-text"));
    EXPECT_FALSE(platform::typeConformsTo("public.png", "public.plain-text"));
}

// Runs without the fixture, so the text goes to the clipboard that is in place when no fake is
// installed, and must survive between two separate calls.
TEST(PlatformClipboard, TheProcessClipboardKeepsWhatWasSet) {
    // The general clipboard outside any test fake.
    setClipboardText(CString("shared"));
    CString text;
    getClipboardText(text);
    EXPECT_EQ(ascii(text), "shared");
}

} // namespace clipboardtest

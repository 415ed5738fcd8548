// Dynamic colours: the edit maths of their ramp records (compared with ramps built directly from
// the channel values the gradient rule gives by hand), the stored record, the tone texts, and the
// attributes a colour reads when it is built under a palette.
#include "UI/Support/ColorRampTestSupport.h"
#include "UI/Support/PaletteTestSupport.h"

#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Other/CColor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace palettetest::dynamiccolortest {
namespace {

using kel::CColor;
using kel::CMemoryReader;
using kel::CWriteSeqBuffer;
using kel::parseTone;
using kel::toneToText;

using colortest::labRamp;
using colortest::sameRamp;

// Entry i of n sits at v = i/(n-1), here i/15, and each channel is rounded to the nearest whole
// number after blending. The third tone of -1 means there is no third stop. The three numbers
// after the tones are brightness, contrast and opacity, while labRamp takes them as contrast,
// opacity and brightness.
TEST(DynamicColorData, TwoStopGradientInterpolatesAndRoundsEachChannel) {
    CDynamicColorData data(16, false);
    ASSERT_TRUE(data.update(0xfe5555, 0x000000, -1, 3.0, 0.6, 0.8, 0.0));
    // 254 - 254/15 = 237.07 -> 237; 85 - 85/15 = 79.33 -> 79.
    EXPECT_TRUE(sameRamp(data.entry(0), labRamp(254, 85, 85, 0.6, 0.8, 3.0)));
    EXPECT_TRUE(sameRamp(data.entry(1), labRamp(237, 79, 79, 0.6, 0.8, 3.0)));
    // The last entry sits at v = 1 and must be the second tone itself, with no trace of the first
    // left by rounding.
    EXPECT_TRUE(sameRamp(data.entry(15), labRamp(0, 0, 0, 0.6, 0.8, 3.0)));
    // Entry 8 (v = 8/15): 254 * 7/15 = 118.53 -> 119, 85 * 7/15 = 39.67 -> 40.
    EXPECT_TRUE(sameRamp(data.entry(8), labRamp(119, 40, 40, 0.6, 0.8, 3.0)));
}

// With three entries, entry 1 lies at v = 0.5, exactly on the middle stop, so no channel may be
// blended or shifted by one.
TEST(DynamicColorData, ThreeStopsPassExactlyThroughTheMiddleStop) {
    CDynamicColorData data(3, false);
    ASSERT_TRUE(data.update(0x102030, 0x405060, 0x708090, 0.0, 0.5, 1.0, 0.0));
    EXPECT_TRUE(sameRamp(data.entry(0), labRamp(0x10, 0x20, 0x30, 0.5, 1.0, 0.0)));
    EXPECT_TRUE(sameRamp(data.entry(1), labRamp(0x40, 0x50, 0x60, 0.5, 1.0, 0.0)));
    EXPECT_TRUE(sameRamp(data.entry(2), labRamp(0x70, 0x80, 0x90, 0.5, 1.0, 0.0)));
}

// A second tone of -1 is replaced by white as the end of the gradient; it must not be used as a
// number or leave the colour flat.
TEST(DynamicColorData, AnEmptySecondStopFadesToWhite) {
    CDynamicColorData data(2, false);
    ASSERT_TRUE(data.update(0x204060, -1, -1, 0.0, 0.5, 1.0, 0.0));
    EXPECT_TRUE(sameRamp(data.entry(0), labRamp(0x20, 0x40, 0x60, 0.5, 1.0, 0.0)));
    EXPECT_TRUE(sameRamp(data.entry(1), labRamp(255, 255, 255, 0.5, 1.0, 0.0)));
}

// update() returns whether it rebuilt anything. The build counter is shared by all records, so the
// test compares a difference and not the absolute count, which other tests raise as well.
TEST(DynamicColorData, SameValuesBuildOnceAndHoverBrightnessAloneRebuilds) {
    CDynamicColorData data(4, true);
    const int64_t before = CDynamicColorData::buildCount();
    EXPECT_TRUE(data.update(0x336699, 0x000000, -1, 1.0, 0.5, 1.0, 6.0));
    const int32_t version = data.entry(2)->version;
    EXPECT_FALSE(data.update(0x336699, 0x000000, -1, 1.0, 0.5, 1.0, 6.0));
    EXPECT_EQ(data.entry(2)->version, version);
    EXPECT_EQ(CDynamicColorData::buildCount() - before, 1);
    EXPECT_TRUE(data.update(0x336699, 0x000000, -1, 1.0, 0.5, 1.0, 7.0));
    // Entry 2 gets a new version although only the hover brightness moved from 6 to 7: a rebuild
    // renews the plain entries along with the hover colour, and it counts up by exactly one.
    EXPECT_EQ(data.entry(2)->version, version + 1);
    // A relative difference at the double's resolution counts as equal; a tone bit does not.
    EXPECT_FALSE(data.update(0x336699, 0x000000, -1, 1.0 + 2.2e-16, 0.5, 1.0, 7.0));
    // 0x99 and 0x98 differ in the lowest bit of blue only, the smallest change a tone can have,
    // and that is enough for a rebuild.
    EXPECT_TRUE(data.update(0x336698, 0x000000, -1, 1.0, 0.5, 1.0, 7.0));
}

// The hover ramp uses brightness 2 + 6 = 8 and keeps contrast and opacity. The white second tone
// must not show in it, since hover is built from the first tone alone.
TEST(DynamicColorData, HoverIsTheFirstToneAtTheAddedBrightness) {
    CDynamicColorData data(4, true);
    ASSERT_TRUE(data.update(0x336699, 0xffffff, -1, 2.0, 0.7, 0.5, 6.0));
    EXPECT_TRUE(sameRamp(data.hover(), labRamp(0x33, 0x66, 0x99, 0.7, 0.5, 8.0)));
}

// The stored form is a head of 48 bytes (four doubles and four 32-bit integers), n entries of 776
// bytes, one flag byte, and 776 more bytes for the hover colour if the flag is set. That gives 48
// + 1 = 49 fixed bytes without hover and 49 + 776 = 825 with it; three plain entries take 49 +
// 2328 = 2377.
TEST(DynamicColorData, StoredFormHasItsSizeAndReadsBack) {
    struct Case {
        int32_t n;
        bool hover;
        int32_t bytes;
    };
    for (const Case& c : {Case{1, false, 49 + 776}, Case{3, false, 49 + 3 * 776}, Case{1, true, 825 + 776},
                          Case{16, true, 825 + 16 * 776}}) {
        CDynamicColorData data(c.n, c.hover);
        data.update(0x123456, 0xabcdef, -1, -4.5, 0.55, 0.75, 6.0);
        CWriteSeqBuffer out;
        ASSERT_EQ(takeMessage(data.write(out)), "");
        // The stored order is brightness, contrast, hover brightness, opacity, which is not the
        // order of update()'s arguments. The comparison below splices in the record's own bytes
        // from offset 48 on, so it checks the head alone.
        const std::vector<uint8_t> bytes = contents(out);
        ASSERT_EQ(int32_t(bytes.size()), c.bytes) << c.n;
        // The head as the layout gives it.
        EXPECT_EQ(bytes, Bytes()
                             .f64(-4.5)
                             .f64(0.55)
                             .f64(6.0)
                             .f64(0.75)
                             .i32(0x123456)
                             .i32(0xabcdef)
                             .i32(-1)
                             .i32(c.n)
                             .raw(std::vector<uint8_t>(bytes.begin() + 48, bytes.end()))
                             .get());
        // The flag comes straight after the entries, for n = 3 at offset 48 + 2328 = 2376.
        EXPECT_EQ(bytes[size_t(48 + 776 * c.n)], c.hover ? 1 : 0);

        // The target starts with no entries and no hover colour, so count, flag and ramps can only
        // have come from the stream.
        CDynamicColorData back(0, false);
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        ASSERT_EQ(takeMessage(back.read(reader)), "");
        // The read must use up exactly what write() produced, with no byte left over.
        EXPECT_EQ(reader.position(), int32_t(bytes.size()));
        EXPECT_EQ(back.entryCount(), c.n);
        EXPECT_EQ(back.isHoverable(), c.hover);
        EXPECT_EQ(back.brightness, -4.5);
        EXPECT_EQ(back.tone2, 0xabcdef);
        for (int32_t i = 0; i < c.n; ++i) EXPECT_TRUE(sameRamp(back.entry(i), *data.entry(i))) << i;
        if (c.hover) {
            EXPECT_TRUE(sameRamp(back.hover(), *data.hover()));
        }
        // Read back, the same values build nothing.
        EXPECT_FALSE(back.update(0x123456, 0xabcdef, -1, -4.5, 0.55, 0.75, 6.0));
    }
}

TEST(DynamicColorData, ADamagedRecordIsRefusedAndLeavesTheRecordAsItWas) {
    CDynamicColorData good(2, true);
    good.update(0x102030, -1, -1, 1.0, 0.5, 1.0, 6.0);
    CWriteSeqBuffer out;
    ASSERT_EQ(takeMessage(good.write(out)), "");
    const std::vector<uint8_t> bytes = contents(out);
    // The count is the last integer of the head: 32 bytes of doubles and three 4-byte tones put it
    // at offset 44. Only these four bytes change, the length stays the same.
    auto withCount = [&](int32_t n) {
        std::vector<uint8_t> b = bytes;
        std::memcpy(b.data() + 44, &n, 4);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"count 0", withCount(0)},
        {"count -1", withCount(-1)},
        {"count 257", withCount(257)},
        {"count 1,000,000,000", withCount(1000000000)},
        {"count beyond the bytes", withCount(3)},
        {"cut in an entry", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 48 + 500)},
        {"cut before the hover flag", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 48 + 2 * 776)},
        {"cut in the hover colour", std::vector<uint8_t>(bytes.end() - 10, bytes.end())},
        {"cut in the head", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20)},
    };
    for (const Case& c : cases) {
        // The record already holds a built colour before the damaged read, so a read that
        // overwrites fields before it has checked everything would show in the checks below.
        CDynamicColorData record(1, false);
        record.update(0x445566, -1, -1, 0.0, 0.5, 1.0, 0.0);
        CColor* entry = record.entry(0);
        // The ramp is copied, because entry points into the record and would change along with it.
        const CColor expected = *entry;
        CMemoryReader reader(c.bytes.data(), int32_t(c.bytes.size()));
        EXPECT_NE(takeMessage(record.read(reader)), "") << c.what;
        EXPECT_EQ(record.entryCount(), 1) << c.what;
        // The pointer itself must survive too: a refused read may not swap the entries for new
        // ones, even with equal ramps.
        EXPECT_EQ(record.entry(0), entry) << c.what;
        EXPECT_TRUE(sameRamp(record.entry(0), expected)) << c.what;
        EXPECT_FALSE(record.isHoverable()) << c.what;
        EXPECT_EQ(record.tone, 0x445566) << c.what;
    }
}

// Sixteen bytes hold two doubles, brightness and contrast, so the read fails at the third field of
// the head. Each level adds its own line, innermost first, which is why the checks count from the
// end. The numbers belong to the expected text.
TEST(DynamicColorData, CutInTheHeadNamesTheStreamAndTheField) {
    const std::vector<uint8_t> bytes = Bytes().f64(1.0).f64(0.5).get();
    CDynamicColorData record(1, false);
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    const std::vector<std::string> lines = takeLines(record.read(reader));
    ASSERT_GE(lines.size(), 3u);
    // The reader's own place, then the stream's, then the field's.
    EXPECT_EQ(lines[lines.size() - 2], "Core/CInputStream( 348 )");
    EXPECT_EQ(lines.back(), "UI/CDynamicColorData( 168 )");
}

// Upper and lower case digits both count, and fewer than six are read as a plain number, so "ff"
// is pure blue. Signs, prefixes and blanks, which strtol would let pass, make the whole text
// invalid and give -1, the same value as for empty text.
TEST(Tone, TextsReadAsHexadecimalDigitsOnly) {
    struct Case {
        const char* text;
        int32_t tone;
    };
    for (const Case& c :
         {Case{"b3ad8f", 0xb3ad8f}, Case{"B3AD8F", 0xb3ad8f}, Case{"000000", 0}, Case{"ff", 0xff},
          Case{"", -1}, Case{"#b3ad8f", -1}, Case{"$b3ad8f", -1}, Case{"0xb3ad8f", -1}, Case{" b3ad8f", -1},
          Case{"b3ad8f ", -1}, Case{"b3ad8g", -1}, Case{"-12", -1}, Case{"+12", -1}}) {
        EXPECT_EQ(parseTone(CString(c.text)), c.tone) << c.text;
    }
    // The shift binds tighter than the mask, so these lines read (tone >> 16) & 0xff and so on:
    // red 0xb3 = 179, green 0xad = 173, blue 0x8f = 143.
    EXPECT_EQ(parseTone(CString("b3ad8f")) >> 16 & 0xff, 179);
    EXPECT_EQ(parseTone(CString("b3ad8f")) >> 8 & 0xff, 173);
    EXPECT_EQ(parseTone(CString("b3ad8f")) & 0xff, 143);
    EXPECT_EQ(str(toneToText(0xb3ad8f)), "b3ad8f");
    // Leading zeros are kept so that the text has six digits, and -1 goes back to empty text, the
    // counterpart of what parseTone does.
    EXPECT_EQ(str(toneToText(0x00000a)), "00000a");
    EXPECT_EQ(str(toneToText(-1)), "");
}

// --- Colours built under a palette ------------------------------------------------------------------

class DynamicColor : public PaletteWorld {
public:
    // The base set-up has to run first, since openPalette() works on the world it prepares.
    void SetUp() override {
        PaletteWorld::SetUp();
        e = &openPalette();
    }
    // Makes a colour under the palette; the build's message (empty for success).
    std::string make(const char* name, std::vector<std::pair<const char*, const char*>> attrs,
                     CDynamicColor** out = nullptr, CObject* under = nullptr) {
        // The attributes are handed over with the creation call because the colour reads them
        // while it is being built; setting them afterwards would be too late for the required
        // ones.
        CAttrMap attributes;
        for (const auto& [key, value] : attrs) attributes.findOrInsertCStr(key)->value.setTextCStr(value);
        CDynamicColor* color = nullptr;
        CObject* parent = under ? under : palette(*e);
        const std::string message =
            takeMessage(parent->createChild(color, CString("test-color"), CString(name), true, &attributes));
        // The pointer is passed on whether or not the build succeeded, so callers check the
        // message first.
        if (out) *out = color;
        return message;
    }
    HeadlessEditor* e = nullptr;
};

// Letters switch features on from left to right, and a minus takes a letter back: "tco-c" turns on
// tone, contrast and opacity, then drops contrast. Unnamed features stay off.
TEST_F(DynamicColor, EditableFeaturesReadLetterByLetter) {
    struct Case {
        const char* features;
        bool b, c, e, o, t;
    };
    int k = 0;
    for (const Case& c :
         {Case{"tco", false, true, false, true, true}, Case{"tco-c", false, false, false, true, true},
          Case{"be", true, false, true, false, false}, Case{"tco-o", false, true, false, false, true},
          Case{"-b+c", false, true, false, false, false}, Case{"", false, false, false, false, false}}) {
        CDynamicColor* color = nullptr;
        const std::string name = "F" + std::to_string(k++);
        ASSERT_EQ(make(name.c_str(), {{"gradient-size", "1"}, {"editable-features", c.features}}, &color), "")
            << c.features;
        EXPECT_EQ(color->isBrightnessEditable, c.b) << c.features;
        EXPECT_EQ(color->isContrastEditable, c.c) << c.features;
        EXPECT_EQ(color->isEnabledEditable, c.e) << c.features;
        EXPECT_EQ(color->isOpacityEditable, c.o) << c.features;
        EXPECT_EQ(color->isToneEditable, c.t) << c.features;
    }
    // Blanks, commas, unknown letters and capitals are refused; unlike tone texts, the feature
    // letters are case sensitive.
    for (const char* bad : {"t c", "tcx", "B", "t,c"}) {
        // Built by hand and not through make(), because the check needs the message as separate
        // lines.
        const std::vector<std::string> lines = [&] {
            CAttrMap attributes;
            attributes.findOrInsertCStr("gradient-size")->value.setTextCStr("1");
            attributes.findOrInsertCStr("editable-features")->value.setTextCStr(bad);
            CDynamicColor* color = nullptr;
            return takeLines(
                palette(*e)->createChild(color, CString("test-color"), CString("Bad"), true, &attributes));
        }();
        ASSERT_FALSE(lines.empty()) << bad;
        EXPECT_EQ(lines[0], "Invalid characters in editable-features attribute.") << bad;
        EXPECT_NE(lines[1].find("UI/CDynamicColor( 89 )"), std::string::npos) << lines[1];
    }
}

// A name with an underscore that has text after it gets plain "Hover", any other gets "_Hover". In
// "Trailing_" nothing follows the underscore, so it counts as having none and ends up with two in
// a row.
TEST_F(DynamicColor, HoverNamesFollowTheUnderscoreRule) {
    struct Case {
        const char* name;
        const char* hover;
    };
    for (const Case& c :
         {Case{"ButtonABIndicator", "ButtonABIndicator_Hover"}, Case{"Button_Active", "Button_ActiveHover"},
          Case{"Trailing_", "Trailing__Hover"}, Case{"A_B_C", "A_B_CHover"}}) {
        CDynamicColor* color = nullptr;
        ASSERT_EQ(make(c.name, {{"gradient-size", "1"}}, &color), "") << c.name;
        EXPECT_EQ(str(color->hoverName), c.hover);
    }
}

TEST_F(DynamicColor, GradientSizeIsRequiredExceptForAnAlias) {
    // The null entry stands for leaving the attribute out; zero, negative and absent sizes must
    // all give the same message.
    for (const char* size : std::vector<const char*>{"0", "-2", nullptr}) {
        std::vector<std::pair<const char*, const char*>> attrs;
        if (size) attrs.push_back({"gradient-size", size});
        const std::string message = make("Sized", attrs);
        EXPECT_EQ(message, "Gradient size not defined.") << (size ? size : "absent");
    }
    CDynamicColor* alias = nullptr;
    EXPECT_EQ(make("AliasOfPanel", {{"is-copy-parent-color", "true"}}, &alias, color(*e, "Panel")), "");
    ASSERT_NE(alias, nullptr);
    // An alias owns no record of its own; look-ups go through its parent colour, so code that
    // reads colorData must expect null here.
    EXPECT_EQ(alias->colorData, nullptr);
    // An alias needs a colour as its parent.
    EXPECT_EQ(make("Orphan", {{"is-copy-parent-color", "true"}}), "Parent dynamic color not found.");
}

// The colour is created under the editor's UI object and names a palette that does not exist, so
// neither its place in the tree nor its attribute leads to one.
TEST_F(DynamicColor, AColourOutsideAPaletteFailsToBuild) {
    CAttrMap attributes;
    attributes.findOrInsertCStr("palette")->value.setTextCStr("ui.nowhere");
    attributes.findOrInsertCStr("gradient-size")->value.setTextCStr("1");
    CDynamicColor* color = nullptr;
    const std::vector<std::string> lines =
        takeLines(e->ui->createChild(color, CString("test-color"), CString("Lost"), true, &attributes));
    // The colour's own line may stand anywhere in the message, so all lines are searched.
    bool named = false;
    for (const std::string& line : lines)
        named = named || line.find("UI/CDynamicColor( 13 )") != std::string::npos;
    EXPECT_TRUE(named) << (lines.empty() ? "" : lines[0]);
}

} // namespace
} // namespace palettetest::dynamiccolortest

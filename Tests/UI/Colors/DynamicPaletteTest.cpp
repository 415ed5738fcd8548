// The palette over an in-process audio side: look-ups by name and position, the palette data
// (applied from the parameter, written back by an edit, byte for byte as the layout gives it),
// undo through the audio side, the colour list and the text marking of its headers.
#include "UI/Support/ColorRampTestSupport.h"
#include "UI/Support/PaletteTestSupport.h"

#include "Core/Streams/CWriteSeqBuffer.h"
#include "Other/CColor.h"
#include "Other/PaletteData.h"
#include "UI/Binding/ItemTextAvailability.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace palettetest::dynamicpalettetest {
namespace {

using kel::CColor;
using kel::test::CLogCapture;

using colortest::labRamp;
using colortest::sameRamp;

// Keeps only lines with the prefix at position 0, so a test can count one kind of message whatever
// else was logged.
std::vector<std::string> linesStartingWith(CLogCapture& log, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : log.lines())
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

// Each test gets a freshly opened editor, with p as a shortcut to its palette. Opening applies
// nothing while the parameter is empty, so tests that need built colours call applyDefinitions()
// first.
class Palette : public PaletteWorld {
public:
    void SetUp() override {
        PaletteWorld::SetUp();
        e = &openPalette();
        p = palette(*e);
        ASSERT_NE(p, nullptr);
    }
    // The definition values as palette data, applied as a preset would bring them.
    void applyDefinitions() {
        // Both recorders are emptied after the data is set, so the events and messages a test sees
        // later come from its own steps.
        setData(*e, paletteData(1, definitionRecords()));
        events(*e)->take();
        tap(*e)->take();
    }
    HeadlessEditor* e = nullptr;
    CDynamicPalette* p = nullptr;
};

// An active parameter without any bytes is not an error: the colours wait unbuilt and the views
// get no update event.
TEST_F(Palette, EmptyDataLeavesTheColoursUnbuiltAndSendsNoUpdate) {
    EXPECT_TRUE(p->isUIParamActive());
    EXPECT_TRUE(storedData(*e).empty());
    EXPECT_FALSE(color(*e, "Panel")->isReady);
    EXPECT_EQ(events(*e)->count("dynamic-palette-updated"), 0);
    // Drawn before any application: the grey placeholder.
    CColor* panel = p->getColor(CString("Panel"), 0.0);
    // The ramp has 256 pixels of four bytes. Equal first and last entries show it is flat, byte 0
    // is the grey value 64, and byte 4 * 255 + 3 = 1023 is the alpha of the last pixel, fully
    // opaque.
    ASSERT_NE(panel->ramp, nullptr);
    EXPECT_EQ(panel->entryOrWhite(0), panel->entryOrWhite(255));
    EXPECT_EQ(panel->ramp[0], 64);
    EXPECT_EQ(panel->ramp[4 * 255 + 3], 255);
}

// Positions from 0 to 1 spread over entries 0 to 15, so 0.2 gives entry 3 and 0.5 gives entry 8. A
// position above 1 is not clamped to the last entry: 1.2 falls back to entry 0, just as negative
// ones do. The pointers are compared, so the palette must hand out the record's own entry and not
// a copy.
TEST_F(Palette, PositionsPickTheirGradientEntry) {
    applyDefinitions();
    CDynamicColorData* grad = color(*e, "Grad")->colorData;
    ASSERT_EQ(grad->entryCount(), 16);
    struct Case {
        double position;
        int32_t entry;
    };
    for (const Case& c : {Case{0.0, 0}, Case{0.5, 8}, Case{1.0, 15}, Case{1.2, 0}, Case{-0.05, 0},
                          Case{0.2, 3}, Case{-0.02, 0}}) {
        EXPECT_EQ(p->getColor(CString("Grad"), c.position), grad->entry(c.entry)) << c.position;
    }
}

TEST_F(Palette, HoverAliasAndUnknownNames) {
    applyDefinitions();
    CDynamicColorData* panel = color(*e, "Panel")->colorData;
    CDynamicColorData* border = color(*e, "Border")->colorData;
    EXPECT_EQ(p->getColor(CString("Panel_Hover"), 0.0), panel->hover());
    // The hover name of Border still resolves, but to its plain first entry.
    EXPECT_EQ(p->getColor(CString("Border_Hover"), 0.0), border->entry(0));
    // The alias has no record, so both its plain and its hover name must lead to the very objects
    // of Panel.
    EXPECT_EQ(p->getColor(CString("PanelAlias"), 0.3), panel->entry(0));
    EXPECT_EQ(p->getColor(CString("PanelAlias_Hover"), 0.0), panel->hover());
    // The hover ramp: the first tone at the shared hover brightness (6) above the colour's 2.
    EXPECT_TRUE(sameRamp(panel->hover(), labRamp(0x3a, 0x3f, 0x47, 0.5, 1.0, 8.0)));

    // Capturing starts only now, so the exact comparison below proves that the unknown name logs
    // one line and nothing more.
    CLogCapture log;
    CColor* unknown = p->getColor(CString("Nope"), 0.5);
    EXPECT_EQ(unknown, p->fallbackColor());
    EXPECT_EQ(unknown->entryOrWhite(255), 0xFF454545u); // 69, 69, 69, 255 in memory order
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Color not found: 'Nope' // ui.palette"});
}

TEST_F(Palette, AColourWhoseRecordHasNoEntriesDrawsTheFallback) {
    applyDefinitions();
    CDynamicColor* panel = color(*e, "Panel");
    // The original record is kept and put back at the end, so the colour is torn down with the one
    // it was built with. The alias is checked in between because it reaches the swapped record
    // through its parent.
    CDynamicColorData* kept = panel->colorData;
    panel->colorData = p->getColorData(CString("Empty"), 0, false);
    EXPECT_EQ(p->getColor(CString("Panel"), 0.0), p->fallbackColor());
    EXPECT_EQ(p->getColor(CString("PanelAlias"), 0.0), p->fallbackColor());
    panel->colorData = kept;
}

// Every record carries the same new values, so the table below shows which of them each colour
// lets in. Border takes contrast, opacity and tone but keeps brightness -3; FlatPanels takes only
// brightness 10 and keeps its tone 808080; NotEditable takes nothing. The record named "Unknown"
// matches no colour and must not stop the others.
TEST_F(Palette, VersionOneDataSetsOnlyTheEditableValues) {
    applyDefinitions();
    std::vector<PaletteRecord> records;
    for (const char* name :
         {"Border", "Copy", "FlatPanels", "Grad", "Panel", "ToneOnly", "NotEditable", "Unknown"})
        records.push_back({name, 10.0, 0.7, 0.5, 0x0a0b0c, 0x0d0e0f, -1});
    setData(*e, paletteData(1, records));
    struct Expect {
        const char* name;
        double brightness, contrast, opacity;
        const char* tone;
    };
    for (const Expect& x : {Expect{"Border", -3, 0.7, 0.5, "0a0b0c"}, Expect{"Copy", 1, 0.7, 0.5, "0a0b0c"},
                            Expect{"FlatPanels", 10, 0.5, 1, "808080"}, Expect{"Grad", 10, 0.5, 1, "0a0b0c"},
                            Expect{"Panel", 2, 0.7, 0.5, "0a0b0c"}, Expect{"ToneOnly", 5, 0.5, 1, "0a0b0c"},
                            Expect{"NotEditable", 0, 0.5, 1, "445566"}}) {
        CDynamicColor* c = color(*e, x.name);
        EXPECT_EQ(c->getAttrDouble("brightness"), x.brightness) << x.name;
        EXPECT_EQ(c->getAttrDouble("contrast"), x.contrast) << x.name;
        EXPECT_EQ(c->getAttrDouble("opacity"), x.opacity) << x.name;
        EXPECT_EQ(str(c->getAttrString("tone")), x.tone) << x.name;
        EXPECT_TRUE(c->isReady) << x.name;
    }
    // Stored but never applied: the second stop keeps its definition value.
    EXPECT_EQ(str(color(*e, "Grad")->getAttrString("tone2")), "000000");
    // And the ramps follow: Border from its new tone, contrast and opacity at its own brightness.
    EXPECT_TRUE(sameRamp(p->getColor(CString("Border"), 0), labRamp(10, 11, 12, 0.7, 0.5, -3.0)));
    // ToneOnly mixes both sources: the tone 0a0b0c from the data, with brightness 5, contrast 0.5
    // and opacity 1 from its definition.
    EXPECT_TRUE(sameRamp(p->getColor(CString("ToneOnly"), 0), labRamp(10, 11, 12, 0.5, 1.0, 5.0)));
    // One application sends one event however many colours it changed, so the views repaint once.
    EXPECT_EQ(events(*e)->count("dynamic-palette-updated"), 1);
}

TEST_F(Palette, ValuesThatAreNoNumbersLeaveTheColourAsItWasAndAreNeverWrittenBack) {
    applyDefinitions();
    // Good values go in first. Contrast 0.7 and opacity 0.5 differ from Panel's defaults of 0.5
    // and 1, so the checks can tell "left as it was" from "reset to the default".
    setData(*e, paletteData(1, {{"Panel", 2, 0.7, 0.5, 0x0a0b0c, -1, -1}}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Refusal works field by field: the infinite and not-a-number values are skipped, while the
    // tone of the same record is still taken.
    setData(*e, paletteData(1, {{"Panel", inf, nan, -inf, 0x101112, -1, -1}}));
    CDynamicColor* panel = color(*e, "Panel");
    EXPECT_EQ(panel->getAttrDouble("brightness"), 2);
    EXPECT_EQ(panel->getAttrDouble("contrast"), 0.7);
    EXPECT_EQ(panel->getAttrDouble("opacity"), 0.5);
    EXPECT_EQ(str(panel->getAttrString("tone")), "101112"); // the record's good fields still apply
    kel::CWriteSeqBuffer out;
    // Writing the palette out directly shows that none of the refused values lingers in the
    // colours and would reach the stored data.
    ASSERT_EQ(takeMessage(p->writePaletteData(out)), "");
    kel::CByteBuffer written;
    out.moveTo(written);
    EXPECT_TRUE(kel::isWellFormedPaletteData(written.data(), written.size()));
}

TEST_F(Palette, ColoursTheDataDoesNotNameReturnToTheirDefaults) {
    applyDefinitions();
    // Only Border is named: Copy takes Border's current values, the others their own defaults.
    setData(*e, paletteData(1, {{"Border", 0, 0.8, 0.7, 0x101010, -1, -1},
                                {"Panel", 0, 0.9, 0.6, 0x202020, -1, -1}}));
    // Panel is missing this time, so its 202020 and 0.9 from the previous data must not stay
    // behind: it goes back to 3a3f47 and 0.5. Copy is not named either, but follows Border to
    // 303030, 0.4 and 0.3.
    setData(*e, paletteData(1, {{"Border", 0, 0.4, 0.3, 0x303030, -1, -1}}));
    EXPECT_EQ(str(color(*e, "Copy")->getAttrString("tone")), "303030");
    EXPECT_EQ(color(*e, "Copy")->getAttrDouble("contrast"), 0.4);
    EXPECT_EQ(color(*e, "Copy")->getAttrDouble("opacity"), 0.3);
    EXPECT_EQ(color(*e, "Copy")->getAttrDouble("brightness"), 1.0); // not editable: left alone
    EXPECT_EQ(str(color(*e, "Panel")->getAttrString("tone")), "3a3f47");
    EXPECT_EQ(color(*e, "Panel")->getAttrDouble("contrast"), 0.5);
}

TEST_F(Palette, AnotherVersionResetsEveryEditableColourWithOneLogLine) {
    applyDefinitions();
    setData(*e, paletteData(1, {{"Border", 0, 0.8, 0.7, 0x101010, -1, -1}}));
    CLogCapture log;
    // The record itself is well formed, only the version differs. Neither its 505050 nor the
    // 101010 applied before may remain; Border returns to its definition, 202020 with contrast
    // 0.6.
    setData(*e, paletteData(2, {{"Border", 0, 0.8, 0.7, 0x505050, -1, -1}}));
    EXPECT_EQ(str(color(*e, "Border")->getAttrString("tone")), "202020");
    EXPECT_EQ(color(*e, "Border")->getAttrDouble("contrast"), 0.6);
    EXPECT_EQ(linesStartingWith(log, "Palette data version"),
              std::vector<std::string>{
                  "Palette data version 2 not supported: colours reset to their defaults // ui.palette"});
    // The next edit stores version 1 over it.
    ASSERT_EQ(takeMessage(color(*e, "Border")->setAttr(CString("tone"), CString("111111"), true)), "");
    const std::vector<uint8_t> stored = storedData(*e);
    // The version takes the first four bytes, low byte first, so stored[0] is 1 for version 1. The
    // size is asserted before the byte is read.
    ASSERT_GE(stored.size(), 4u);
    EXPECT_EQ(stored[0], 1);
}

TEST_F(Palette, AnEditStoresTheWholePaletteAsOneUndoableChange) {
    applyDefinitions();
    ASSERT_EQ(takeMessage(color(*e, "Border")->setAttr(CString("tone"), CString("0a1b2c"), true)), "");
    // Only the first record, Border, differs from the definitions, yet the whole palette is
    // compared: one edit rewrites the data of every colour.
    std::vector<PaletteRecord> expected = definitionRecords();
    expected[0].tone = 0x0a1b2c;
    EXPECT_EQ(storedData(*e), paletteData(1, expected));
    // The parameter changes twice (the bridge's own copy, then the audio side's confirmation),
    // each told to the picker; the views repaint once.
    EXPECT_EQ(events(*e)->take(),
              (std::vector<std::string>{"palette-updated-from-param", "palette-updated-from-param",
                                        "dynamic-palette-updated"}));
    // Create, change and submit under the same number make one transaction, so a single undo step
    // takes the edit back. Only the starts of the first two messages are compared, as the rest
    // carries further details.
    const std::vector<std::string> sent = tap(*e)->take();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].rfind("create 1 ", 0), 0u) << sent[0];
    EXPECT_EQ(sent[1].rfind("change u1 ", 0), 0u) << sent[1];
    EXPECT_EQ(sent[2], "submit 1");
    // The audio side's confirmation brings the same data: nothing is applied again.
    e->poll();
    // The count must stay at zero: applying the palette's own data again when it returns would
    // repaint the views for nothing.
    EXPECT_EQ(events(*e)->count("dynamic-palette-updated"), 0);

    // Undone on the audio side: the earlier data comes back and is applied.
    HistoryWatcher* history = e->watchHistory("history");
    e->poll();
    // What the history reported so far is dropped before the step back.
    history->take();
    e->client->setUndoHistoryPos(e->client->undoHistoryPosition() - 1);
    // The undo takes place on the audio side and reaches the editor only with this poll.
    e->poll();
    EXPECT_EQ(str(color(*e, "Border")->getAttrString("tone")), "202020");
    EXPECT_EQ(storedData(*e), paletteData(1, definitionRecords()));
    const std::vector<std::string> seen = events(*e)->take();
    // An edit reports the parameter twice, but here there is no copy made by the editor first, so
    // the change arrives once.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "palette-updated-from-param"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "dynamic-palette-updated"), 1);
}

// This palette has no active parameter, so applying from it succeeds without doing anything. Its
// colours stay unbuilt until data is passed in directly.
TEST_F(Palette, WithoutAnActiveParameterNothingIsAppliedOrStored) {
    CDynamicPalette* bare = nullptr;
    ASSERT_EQ(
        takeMessage(e->ui->createChild(bare, CString("test-bare-palette"), CString("bare"), true, nullptr)),
        "");
    // The colour is looked up among the palette's own children, and a wrong type gives null, which
    // the assertion catches before its use.
    auto* solo = dynamic_cast<CDynamicColor*>(bare->findChild(CString("Solo")));
    ASSERT_NE(solo, nullptr);
    EXPECT_FALSE(bare->isUIParamActive());
    EXPECT_EQ(takeMessage(bare->applyPaletteData()), "");
    EXPECT_FALSE(solo->isReady);
    ASSERT_EQ(takeMessage(solo->setAttr(CString("tone"), CString("0a1b2c"), true)), "");
    EXPECT_EQ(solo->colorData->tone, -1); // nothing built before an application
    // Given data directly, it applies; an edit then rebuilds but has nowhere to store.
    ASSERT_EQ(takeMessage(bare->applyPaletteBytes(bufferFrom(paletteData(1, {})))), "");
    // The data names no colour, so Solo goes to its definition tone 102030 and the edit made
    // before the application is gone.
    EXPECT_EQ(solo->colorData->tone, 0x102030);
    tap(*e)->take();
    ASSERT_EQ(takeMessage(solo->setAttr(CString("tone"), CString("0a1b2c"), true)), "");
    EXPECT_EQ(solo->colorData->tone, 0x0a1b2c);
    // The ramp was rebuilt from the new tone, but no transaction may go out.
    EXPECT_TRUE(tap(*e)->take().empty());
}

TEST_F(Palette, DamagedDataStopsTheApplicationButLaterEditsAreStored) {
    applyDefinitions();
    std::vector<uint8_t> cut = paletteData(1, {{"Border", 0, 0.8, 0.7, 0x101010, -1, -1}});
    // Ten bytes less leave the only record incomplete, while the version at the front stays
    // readable.
    cut.resize(cut.size() - 10);
    setData(*e, cut);
    // The applying state has to end on the failing path as well; the edit below must be treated as
    // the user's own and be stored.
    EXPECT_FALSE(p->isApplyingData());
    tap(*e)->take();
    ASSERT_EQ(takeMessage(color(*e, "Panel")->setAttr(CString("tone"), CString("123456"), true)), "");
    const std::vector<std::string> sent = tap(*e)->take();
    ASSERT_EQ(sent.size(), 3u);
    const std::vector<uint8_t> stored = storedData(*e);
    std::vector<PaletteRecord> expected = definitionRecords();
    // The damaged record was not applied: it ended before its last field.
    expected[4].tone = 0x123456;
    // Border keeps its definition values in the expected data, so nothing of the cut record has
    // slipped into what is stored.
    expected[5].tone = 0x123456; // the alias is stored with its parent's values
    EXPECT_EQ(stored, paletteData(1, expected));
}

// The data is in the parameter before the second editor opens, and the test makes no poll of its
// own, so the colour must already be built and hold 101010 when openPalette() returns.
TEST_F(Palette, TheFirstApplicationRunsWhileTheEditorIsBuilt) {
    setData(*e, paletteData(1, {{"Border", 0, 0.8, 0.7, 0x101010, -1, -1}}));
    HeadlessEditor& second = openPalette("test-palette-editor-polled");
    EXPECT_TRUE(color(second, "Border")->isReady);
    EXPECT_EQ(str(color(second, "Border")->getAttrString("tone")), "101010");
}

TEST_F(Palette, DamagedDataInTheParameterStillLetsTheEditorOpen) {
    std::vector<uint8_t> cut = paletteData(1, {{"Border", 0, 0.8, 0.7, 0x101010, -1, -1}});
    cut.resize(cut.size() - 10);
    setData(*e, cut);
    // The first editor has already met the same damage, so capturing starts after it and the
    // single line counted below belongs to the second editor.
    CLogCapture log;
    HeadlessEditor& second = openPalette("test-palette-editor-polled");
    // Damaged data is logged but is no build error: the editor must open all the same.
    EXPECT_EQ(second.buildError, "");
    EXPECT_EQ(linesStartingWith(log, "Palette data not applied:").size(), 1u);
    // The user's next edit is stored as ever.
    tap(second)->take();
    ASSERT_EQ(takeMessage(color(second, "Panel")->setAttr(CString("tone"), CString("123456"), true)), "");
    // Three messages are the create, change and submit of one complete transaction.
    EXPECT_EQ(tap(second)->take().size(), 3u);
    const std::vector<uint8_t> stored = storedData(second);
    ASSERT_GE(stored.size(), 4u);
    EXPECT_EQ(stored[0], 1);
}

// Each item is a label, a semicolon and the colour's name; headers have no name and carry the
// [N/A] mark. PanelAlias and NotEditable must not appear. The comparison is exact, so the order
// counts too: each header comes directly before its colours.
TEST_F(Palette, ColourListNamesEditableColoursAndMarksHeaders) {
    auto* list = dynamic_cast<CValueList*>(e->root->findObject(CString("ui.palette.color-list")));
    ASSERT_NE(list, nullptr);
    std::vector<std::string> items;
    for (int32_t i = 0; i < list->titles().count(); ++i) items.push_back(str(list->titles()[i]));
    EXPECT_EQ(items,
              (std::vector<std::string>{
                  "[N/A][IMG=is.button#Color:Invisible] [B]Panels[/B][IMG=is.button#IconCMD:Invisible]",
                  "[IMG=is.button#Color:Panel] Panel;Panel",
                  "[IMG=is.button#Color:Border] Window border;Border",
                  "[IMG=is.button#Color:Copy] Copy;Copy",
                  "[N/A][IMG=is.button#Color:Invisible] [B]Gradients[/B][IMG=is.button#IconCMD:Invisible]",
                  "[IMG=is.button#Color:Grad] Gradient;Grad",
                  "[IMG=is.button#Color:ToneOnly] Tone only;ToneOnly",
                  "[IMG=is.button#Color:FlatPanels] Flat panels;FlatPanels",
              }));
}

// Only a mark at the very start counts, so "x[N/A]" still gets one in front. Marking twice must
// equal marking once, or repeated updates would pile up prefixes. The separator keeps its text
// unchanged and still counts as unavailable, which the last check in the loop covers.
TEST(TextAvailability, MarkingAddsOnePrefixAndSparesTheSeparator) {
    struct Case {
        const char* text;
        const char* marked;
    };
    for (const Case& c : {Case{"Plain", "[N/A]Plain"}, Case{"[N/A]Already", "[N/A]Already"},
                          Case{"[IMG=is.button#HR:Action]", "[IMG=is.button#HR:Action]"}, Case{"", "[N/A]"},
                          Case{"x[N/A]", "[N/A]x[N/A]"}}) {
        const CString once = kel::markTextAvailability(CString(c.text), false);
        EXPECT_EQ(str(once), c.marked) << c.text;
        EXPECT_EQ(str(kel::markTextAvailability(once, false)), c.marked) << c.text;
        EXPECT_FALSE(kel::isItemTextAvailable(once)) << c.text;
    }
    // Text marked as available comes back without a prefix.
    EXPECT_EQ(str(kel::markTextAvailability(CString("Plain"), true)), "Plain");
}

} // namespace
} // namespace palettetest::dynamicpalettetest

// Colour tables of views: names resolved per colour state against the palette (the palette of
// these editors knows no colour, so every name it is asked for shows in its "Color not found"
// line and comes back as its fallback colour), raw colours, index checks, slot objects, shared
// tables and the marks that make a table resolve again.
#include "UI/Support/ViewTestSupport.h"

#include "Other/CColor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace colortabletest {

using namespace kel;
using namespace viewtest;
using kel::test::CLogCapture;

namespace {

// The colour names the palette was asked for, in order.
std::vector<std::string> askedNames(CLogCapture& log) {
    std::vector<std::string> names;
    const std::string head = "Color not found: '";
    for (const std::string& line : log.lines()) {
        if (line.rfind(head, 0) != 0) continue;
        const size_t end = line.find('\'', head.size());
        names.push_back(line.substr(head.size(), end - head.size()));
        EXPECT_NE(line.find(" // ui.palette"), std::string::npos) << line;
    }
    return names;
}

bool logged(CLogCapture& log, const std::string& text) {
    const std::vector<std::string> lines = log.lines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

TEST(ColorTable, FreshTableResolvesThePrefixInEachState) {
    CEditor e;
    e.buildOk(editorXml("<ui:view name=\"a\"/>"));
    CViewColorTable* t = e.view("ui.root.a")->colorTable();
    {
        CLogCapture log;
        EXPECT_EQ(t->getColor(0), e.palette()->fallbackColor());
        // Index 0 and the one empty slot name both stand for the prefix.
        EXPECT_EQ(askedNames(log), (std::vector<std::string>{"Panel", "Panel", "Disabled", "DisabledText"}));
    }
    t->selectColorState(CString("Hover"));
    EXPECT_EQ(t->colorStates().count(), 2);
    CLogCapture log;
    t->getColor(0);
    EXPECT_EQ(askedNames(log), (std::vector<std::string>{"Panel", "Panel_Hover", "Panel", "Panel_Hover",
                                                         "Disabled", "DisabledText"}));
}

TEST(ColorTable, SlotsFromTheColorSlotsAttribute) {
    CEditor e;
    e.buildOk(editorXml("<ui:view name=\"a\" color=\"Button\" color-slots=\"a|.|/Abs\"/>"
                        "<ui:view name=\"b\" color-slots=\"x||y|\"/>"));
    CViewColorTable* t = e.view("ui.root.a")->colorTable();
    ASSERT_EQ(t->slotNames().count(), 3);
    EXPECT_EQ(test::text(t->slotNames()[0]), "a");
    EXPECT_EQ(test::text(t->slotNames()[1]), "");
    EXPECT_EQ(test::text(t->slotNames()[2]), "/Abs");
    t->selectColorState(CString("Active"));
    CLogCapture log;
    t->update();
    const std::vector<std::string> asked = askedNames(log);
    // Colour index 0, then the slot grid: the plain state first, then "Active".
    const std::vector<std::string> expected = {"Button",   "Button_Active",  "Buttona",       "Button",
                                               "Abs",      "Buttona_Active", "Button_Active", "Abs_Active",
                                               "Disabled", "DisabledText"};
    EXPECT_EQ(asked, expected);
    // Doubled and trailing separators give no empty slot.
    CViewColorTable* u = e.view("ui.root.b")->colorTable();
    ASSERT_EQ(u->slotNames().count(), 2);
    EXPECT_EQ(test::text(u->slotNames()[1]), "y");
}

TEST(ColorTable, RawColorsAndIndexChecks) {
    CEditor e;
    e.buildOk(editorXml("<ui:view name=\"a\"/>"));
    CViewColorTable* t = e.view("ui.root.a")->colorTable();
    CColor knob;
    ASSERT_TRUE(t->setRawColor(3, &knob));
    ASSERT_EQ(t->colorNames().count(), 4);
    EXPECT_EQ(test::text(t->colorNames()[1]), "");
    EXPECT_EQ(test::text(t->colorNames()[2]), "");
    EXPECT_EQ(test::text(t->colorNames()[3]), "RAW");
    CLogCapture quiet;
    for (const char* state : {"", "Hover", "Active"}) {
        t->selectColorState(CString(state));
        EXPECT_EQ(t->getColor(3), &knob) << state;
    }
    // Three states of four names: twelve cells. Every index outside 0..3 is refused, also those
    // whose cell lies inside the grid (5 in the plain state would be cell 5 of state 1).
    t->selectColorState(CString(""));
    struct Case {
        const char* state;
        int32_t index;
    };
    for (const Case& c : {Case{"", -1}, Case{"", 4}, Case{"", 5}, Case{"Active", 4}, Case{"Hover", -2}}) {
        t->selectColorState(CString(c.state));
        CLogCapture log;
        EXPECT_EQ(t->getColor(c.index), e.palette()->fallbackColor()) << c.index;
        EXPECT_TRUE(logged(log, "WRONG COLOR INDEX " + std::to_string(c.index))) << c.index;
    }
    // The slot grid is checked the same way.
    t->selectColorState(CString(""));
    CLogCapture log;
    t->getSlotColor(1);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("WRONG SLOT INDEX 1 (state 0)", 0), 0u) << log.lines()[0];
}

TEST(ColorTable, IndicesOutsideZeroTo255AreRefused) {
    CEditor e;
    e.buildOk(editorXml("<ui:view name=\"a\"/>"));
    CViewColorTable* t = e.view("ui.root.a")->colorTable();
    CColor c;
    CLogCapture log;
    EXPECT_FALSE(t->setColorName(-1, CString("X")));
    EXPECT_FALSE(t->setSlotName(-3, CString("X")));
    EXPECT_FALSE(t->setRawColor(-2, &c));
    EXPECT_FALSE(t->setColorName(256, CString("X")));
    EXPECT_TRUE(logged(log, "Color index out of range: -1"));
    EXPECT_TRUE(logged(log, "Color slot out of range: -3"));
    EXPECT_TRUE(logged(log, "Color index out of range: 256"));
    EXPECT_EQ(t->colorNames().count(), 1);
    EXPECT_EQ(t->slotNames().count(), 1);
    EXPECT_TRUE(t->setColorName(255, CString("Last")));
    EXPECT_EQ(t->colorNames().count(), 256);
}

TEST(ColorTable, KnownStateMarksNothingAndCleanLookupsDoNotResolve) {
    CEditor e;
    e.buildOk(editorXml("<ui:view name=\"a\"/>"));
    CViewColorTable* t = e.view("ui.root.a")->colorTable();
    t->selectColorState(CString("Hover"));
    {
        CLogCapture log;
        t->getColor(0);
    }
    ASSERT_FALSE(t->isChanged());
    t->selectColorState(CString(""));
    t->selectColorState(CString("Hover"));
    EXPECT_FALSE(t->isChanged());
    CLogCapture log;
    t->getColor(0);
    EXPECT_TRUE(askedNames(log).empty());
}

TEST(ColorTable, SlotObjectsWriteIntoTheParentsTable) {
    CEditor e;
    CLogCapture log;
    e.buildOk(editorXml(
        "<ui:view name=\"a\" color=\"Knob\">"
        "<ui:view-color-slot name=\"s\" slot-index=\"4\" color=\"Glyph\"/>"
        "<ui:view-color-slot name=\"abs\" slot-index=\"1\" color=\"PanelBorder\" is-color-abs-path=\"true\"/>"
        "<ui:view-color-slot name=\"neg\" slot-index=\"-1\" color=\"Never\"/>"
        "</ui:view>"));
    CViewColorTable* t = e.view("ui.root.a")->colorTable();
    ASSERT_EQ(t->slotNames().count(), 5);
    EXPECT_EQ(test::text(t->slotNames()[4]), "Glyph");
    EXPECT_EQ(test::text(t->slotNames()[1]), "/PanelBorder");
    EXPECT_EQ(test::text(t->slotNames()[2]), "");
    EXPECT_TRUE(logged(log, "Color slot out of range: -1"));
    CLogCapture resolved;
    t->update();
    EXPECT_EQ(askedNames(resolved), (std::vector<std::string>{"Knob", "Knob", "PanelBorder", "Knob", "Knob",
                                                              "KnobGlyph", "Disabled", "DisabledText"}));
}

TEST(ColorTable, WritesIntoASharedTableMarkIt) {
    CEditor e;
    e.buildOk(editorXml("<ui:view name=\"a\"/>"));
    CView* a = e.view("ui.root.a");
    CViewColorTable* t = a->colorTable();
    {
        CLogCapture log;
        t->update();
    }
    ASSERT_FALSE(t->isChanged());
    // A view made at run time shares the resolved table and names its disabled colour.
    CObject* late = nullptr;
    ASSERT_EQ(a->addChild(late, CString("ui:view"), CString("late"), false), nullptr);
    ASSERT_EQ(late->setAttr(CString("shared-color"), CString("^"), false), nullptr);
    ASSERT_EQ(late->setAttr(CString("disabled-color"), CString("Grey"), false), nullptr);
    ASSERT_EQ(late->init(), nullptr);
    EXPECT_EQ(static_cast<CView*>(late)->colorTable(), t);
    EXPECT_TRUE(t->isChanged());
    EXPECT_EQ(test::text(t->disabledColorName()), "Grey");
    EXPECT_EQ(test::text(t->disabledTextColorName()), "Grey");
    CLogCapture log;
    t->update();
    const std::vector<std::string> asked = askedNames(log);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "Grey"), 2);
    // A slot object under the sharer marks the shared table too.
    {
        CLogCapture quiet;
        t->update();
    }
    CObject* slot = nullptr;
    ASSERT_EQ(late->addChild(slot, CString("ui:view-color-slot"), CString("s"), false), nullptr);
    ASSERT_EQ(slot->setAttr(CString("color"), CString("Glyph"), false), nullptr);
    ASSERT_EQ(slot->init(), nullptr);
    EXPECT_TRUE(t->isChanged());
}

TEST(ColorTable, ChangesOfThePrefixAndPaletteMarkTheTable) {
    CEditor e;
    e.buildOk(editorXml("<ui:view name=\"a\" color=\"Button\"/>"));
    CView* a = e.view("ui.root.a");
    CViewColorTable* t = a->colorTable();
    {
        CLogCapture log;
        t->update();
    }
    EXPECT_EQ(e.set(a, "color", "Button"), "");
    EXPECT_FALSE(t->isChanged());
    EXPECT_EQ(e.set(a, "color", "Knob"), "");
    EXPECT_TRUE(t->isChanged());
    CLogCapture log;
    t->getColor(0);
    EXPECT_EQ(askedNames(log)[0], "Knob");
}

} // namespace

} // namespace colortabletest

// Pointer input of text views, in process: hovering and selecting paragraphs, what a selection
// sends out, the remove glyph, child popups, double clicks and click-to-edit. Paragraphs of the
// synthetic font are 13 pixels high with 10 between them: tops 0, 23, 46.
#include "UI/Support/TextViewSupport.h"

#include "UI/Views/CViewArea.h"

namespace textviewpointertest {

using namespace textviewtest;
using Lines = std::vector<std::string>;

namespace {

std::string valueList(const char* name, const std::vector<const char*>& items, const char* separator = "") {
    std::string xml =
        std::string("<ui:value-list-manual name=\"") + name + "\" separator-char=\"" + separator + "\">";
    for (const char* item : items) xml += std::string("<ui:textview-p content=\"") + item + "\"/>";
    return xml + "</ui:value-list-manual>";
}

const char* kList = "is-paragraph-hoverable=\"true\" is-paragraph-selectable=\"true\" ";
const char* kRemovable = "is-paragraph-removable=\"true\" remove-paragraph-image-set=\"shared::is.button\" "
                         "remove-paragraph-glyph=\"Arrow\" ";
const std::string kTemplates = "<template name=\"ui:interval-timer\"><ui:interval-timer/></template>";

class TextViewPointer : public ::testing::Test, public TextViewWorld {
protected:
    void SetUp() override { probeLog().clear(); }
    CError* move(kel::CTextView* v, double x, double y) {
        CAttrMap p = at(x, y);
        return v->onMouseMove(p);
    }
    // Press and release at one place; the press's parameters after the handler ran.
    CAttrMap click(kel::CTextView* v, double x, double y, bool isDouble = false) {
        CAttrMap press = at(x, y, isDouble);
        EXPECT_EQ(kel::test::takeMessage(v->onMousePress(press)), "");
        CAttrMap release = at(x, y);
        EXPECT_EQ(kel::test::takeMessage(v->onMouseRelease(release)), "");
        return press;
    }
    // The middle of the remove glyph of the hovered paragraph, in view coordinates.
    std::pair<double, double> glyphPoint(kel::CTextView* v) {
        v->placeRemoveGlyph(false);
        const int32_t* r = v->removeGlyphRect();
        const kel::CLayoutRect& t = v->area()->totalRect();
        return {r[0] + r[2] * 0.5 - t.x, r[1] + r[3] * 0.5 - t.y};
    }
    kel::CValueList* values() { return editor.find<kel::CValueList>("ui.root.values"); }
};

TEST_F(TextViewPointer, ReleasesOutsideAvailableParagraphsDoNothing) {
    build(valueList("values", {"a", "[N/A]b", "c"}) +
              listView("v", std::string(kList) + "text-source=\"^values\""),
          "selected-paragraph-changed|mouse-release", "ui.root.v");
    kel::CTextView* v = view("ui.root.v");
    ASSERT_NE(v, nullptr);
    for (double y : {150.0, 28.0}) { // below the text, on the unavailable paragraph
        click(v, 20, y);
        EXPECT_EQ(v->textModel()->selectedParagraph(), -1) << y;
        EXPECT_EQ(heard(), Lines{}) << y;
    }
    click(v, 20, v->textModel()->paragraph(2).line(0)->top + 3);
    EXPECT_EQ(v->textModel()->selectedParagraph(), 2);
    EXPECT_EQ(heard(), Lines{"selected-paragraph-changed"});
    click(v, 20, 50); // the same again: no result without "do-send-same-result"
    EXPECT_EQ(heard(), Lines{});
}

TEST_F(TextViewPointer, ADoubleClickOverNothingIsASinglePress) {
    build(valueList("values", {"a", "[N/A]b"}) +
          listView("v", std::string(kList) + kRemovable + "text-source=\"^values\""));
    kel::CTextView* v = view("ui.root.v");
    ASSERT_NE(v, nullptr);
    auto isDouble = [](CAttrMap& p) {
        int32_t d = -1;
        p.findCStr("is-double-click")->value.readInt(d);
        return d;
    };
    CAttrMap below = click(v, 20, 150, true);
    EXPECT_EQ(isDouble(below), 0);
    CAttrMap unavailable = click(v, 20, 28, true);
    EXPECT_EQ(isDouble(unavailable), 0);
    ASSERT_EQ(kel::test::takeMessage(move(v, 20, 5)), "");
    const auto [gx, gy] = glyphPoint(v);
    ASSERT_EQ(kel::test::takeMessage(move(v, gx, gy)), "");
    ASSERT_TRUE(v->isRemoveGlyphHovered());
    CAttrMap onGlyph = at(gx, gy, true);
    ASSERT_EQ(kel::test::takeMessage(v->onMousePress(onGlyph)), "");
    EXPECT_EQ(isDouble(onGlyph), 0);
    CAttrMap onText = click(v, 20, 5, true);
    EXPECT_EQ(isDouble(onText), 1);
}

TEST_F(TextViewPointer, TheSeparatorIsNeverSelected) {
    build(valueList("values", {"a", "[IMG=is.button#HR:Action]", "c"}) +
              listView("v", std::string(kList) + "text-source=\"^values\" do-send-same-result=\"true\""),
          "selected-paragraph-changed", "ui.root.v");
    kel::CTextView* v = view("ui.root.v");
    ASSERT_NE(v, nullptr);
    click(v, 20, 5);
    heard();
    click(v, 20, 28); // the rule's line: no line a pointer can select
    EXPECT_EQ(v->textModel()->selectedParagraph(), 0);
    EXPECT_EQ(heard(), Lines{});
    click(v, 20, v->textModel()->paragraph(2).line(0)->top + 3);
    EXPECT_EQ(v->textModel()->selectedParagraph(), 2);
}

TEST_F(TextViewPointer, RemovingItemsKeepsTheSelectedItem) {
    struct Case {
        int32_t selected, removed;
        Lines left;
        int32_t selectedAfter;
    };
    const Case cases[] = {
        {1, 1, {"a", "c", "d"}, -1}, // the selected one: no selection
        {2, 0, {"b", "c", "d"}, 1},  // one above: the same item stays selected
        {0, 3, {"a", "b", "c"}, 0},
    };
    for (const Case& c : cases) {
        TextViewWorld w;
        w.build(valueList("values", {"a", "b", "c", "d"}) +
                listView("v", std::string(kList) + kRemovable + "text-source=\"^values\""));
        kel::CTextView* v = w.view("ui.root.v");
        ASSERT_NE(v, nullptr);
        v->textModel()->setSelectedParagraph(c.selected);
        const double y = 23.0 * c.removed + 5;
        ASSERT_EQ(kel::test::takeMessage(move(v, 20, y)), "");
        const auto [gx, gy] = glyphPoint(v);
        ASSERT_EQ(kel::test::takeMessage(move(v, gx, gy)), "");
        click(v, gx, gy);
        EXPECT_EQ(paragraphs(v), c.left) << c.removed;
        EXPECT_EQ(texts(w.editor.find<kel::CValueList>("ui.root.values")->items()), c.left);
        EXPECT_EQ(v->textModel()->selectedParagraph(), c.selectedAfter) << c.removed;
    }
}

TEST_F(TextViewPointer, AnOrdinaryClickNeverRemovesAnItem) {
    build(valueList("values", {"a", "b", "c"}) +
          listView("v", std::string(kList) + kRemovable + "text-source=\"^values\""));
    kel::CTextView* v = view("ui.root.v");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(kel::test::takeMessage(move(v, 20, 5)), "");
    const auto [gx, gy] = glyphPoint(v);
    // A press on the glyph released away from every paragraph, then an ordinary click.
    ASSERT_EQ(kel::test::takeMessage(move(v, gx, gy)), "");
    CAttrMap press = at(gx, gy);
    ASSERT_EQ(kel::test::takeMessage(v->onMousePress(press)), "");
    EXPECT_TRUE(v->isRemoveGlyphPressed());
    CAttrMap away = at(20, 150);
    ASSERT_EQ(kel::test::takeMessage(v->onMouseRelease(away)), "");
    EXPECT_FALSE(v->isRemoveGlyphPressed());
    ASSERT_EQ(kel::test::takeMessage(move(v, 20, 28)), "");
    click(v, 20, 28);
    EXPECT_EQ(paragraphs(v), (Lines{"a", "b", "c"}));
    EXPECT_EQ(v->textModel()->selectedParagraph(), 1);
    // A press on the glyph of one paragraph released on another paragraph's glyph removes
    // nothing; leaving the view ends a press too.
    ASSERT_EQ(kel::test::takeMessage(move(v, 20, 5)), "");
    const auto [g0x, g0y] = glyphPoint(v);
    ASSERT_EQ(kel::test::takeMessage(move(v, g0x, g0y)), "");
    CAttrMap press0 = at(g0x, g0y);
    ASSERT_EQ(kel::test::takeMessage(v->onMousePress(press0)), "");
    ASSERT_EQ(kel::test::takeMessage(move(v, g0x, g0y + 46)), "");
    CAttrMap release2 = at(g0x, g0y + 46);
    ASSERT_EQ(kel::test::takeMessage(v->onMouseRelease(release2)), "");
    EXPECT_EQ(paragraphs(v), (Lines{"a", "b", "c"}));
    ASSERT_EQ(kel::test::takeMessage(move(v, g0x, g0y)), "");
    CAttrMap press1 = at(g0x, g0y);
    ASSERT_EQ(kel::test::takeMessage(v->onMousePress(press1)), "");
    ASSERT_EQ(kel::test::takeMessage(v->onMouseExit()), "");
    EXPECT_FALSE(v->isRemoveGlyphPressed());
}

// The glyph is centred on its paragraph's row, the row its highlight fills (its line and the
// gap below it), so it sits level with the item's text: the pointer on it keeps the paragraph
// hovered, and a click removes the item. In the gap between two lines nothing is hovered.
TEST_F(TextViewPointer, TheRemoveGlyphBesideItsLineCanBeHoveredAndClicked) {
    build(valueList("values", {"a", "b", "c"}) +
          listView("v", std::string(kList) + kRemovable + "text-source=\"^values\""));
    kel::CTextView* v = view("ui.root.v");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(kel::test::takeMessage(move(v, 20, 28)), "");
    ASSERT_EQ(v->textModel()->hoveredParagraph(), 1);
    const auto [gx, gy] = glyphPoint(v);
    const kel::CTextLine* line = v->textModel()->findLineAt(gy, false);
    ASSERT_NE(line, nullptr); // level with the text, not above it
    EXPECT_EQ(line, v->textModel()->paragraph(1).line(0));
    ASSERT_EQ(kel::test::takeMessage(move(v, gx, gy)), "");
    EXPECT_EQ(v->textModel()->hoveredParagraph(), 1);
    EXPECT_TRUE(v->isRemoveGlyphHovered());
    click(v, gx, gy);
    EXPECT_EQ(paragraphs(v), (Lines{"a", "c"}));
    EXPECT_EQ(texts(values()->items()), (Lines{"a", "c"}));
    const kel::CTextLine* first = v->textModel()->paragraph(0).line(0);
    const kel::CTextLine* second = v->textModel()->paragraph(1).line(0);
    const double gap = (first->top + first->height + second->top) * 0.5;
    ASSERT_LT(first->top + first->height, second->top);
    ASSERT_EQ(kel::test::takeMessage(move(v, 20, 28)), "");
    ASSERT_EQ(kel::test::takeMessage(move(v, 20, gap)), "");
    EXPECT_EQ(v->textModel()->hoveredParagraph(), -1);
    EXPECT_FALSE(v->isRemoveGlyphHovered());
}

TEST_F(TextViewPointer, ASingleShownValueRemovesTheItemItShows) {
    build(valueList("values", {"A;1", "B;2", "C;3"}, ";") +
          listView("v", std::string(kList) + kRemovable +
                            "text-source=\"^values\" separator-char=\";\" text-source-single-value=\"2\""));
    kel::CTextView* v = view("ui.root.v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(paragraphs(v), Lines{"C"});
    ASSERT_EQ(kel::test::takeMessage(move(v, 20, 5)), "");
    const auto [gx, gy] = glyphPoint(v);
    ASSERT_EQ(kel::test::takeMessage(move(v, gx, gy)), "");
    click(v, gx, gy);
    EXPECT_EQ(texts(values()->items()), (Lines{"A;1", "B;2"}));
    EXPECT_EQ(texts(values()->titles()), (Lines{"A", "B"})); // cut as the list's own rebuild cuts
}

TEST_F(TextViewPointer, PicksGoToTheOpenerAndChildListsOpenPopups) {
    build("<test:dynlist name=\"dyn\" items=\"One;1|Two;2|Three\" child-item=\"1\" child-items=\"x|y\"/>"
          "<test:opener name=\"opener\"/><ui:view name=\"popup\" opener=\"ui.root.opener\"/>"
          "<test:textview-probe name=\"v\" font-name=\"shared::font.synthetic\" is-read-only=\"true\" "
          "paragraph-spacing=\"10\" width=\"200\" height=\"200\" dynamic-list-parent-id=\"-1\" "
          "selected-paragraph=\"-1\" " +
          std::string(kList) +
          "text-source=\"^dyn\" result-target=\"^popup\" result-target-redirect-attr=\"opener\" "
          "result-target-index-attr=\"picked-index\" is-selected-paragraph-click-cancels=\"true\"/>");
    kel::CTextView* v = view("ui.root.v");
    ASSERT_NE(v, nullptr);
    click(v, 20, 5);
    EXPECT_EQ(probeLog(), (Lines{"popup-toggle",
                                 "popup-result picked=0 list-id=0 index=0 text=One;1 source-popup=ui.root"}));
    EXPECT_EQ(editor.find<CObject>("ui.root.popup")->getAttrInt("picked-index"), 0);
    probeLog().clear();
    click(v, 20, 5); // again: closes the popup
    EXPECT_EQ(probeLog(), Lines{"close-window"});
    probeLog().clear();
    // The item with a child list: a popup at its right, shifted down by its paragraph's top (the
    // first paragraph's 13 pixels; the gap of 10 follows the top), and no result.
    click(v, 20, 28);
    EXPECT_EQ(probeLog(),
              (Lines{"popup-toggle", "popup-toggle popup-tag=ui:window-app-popup-list "
                                     "popup-dynamic-list-parent-id=0 popup-dynamic-list-parent-item=1 "
                                     "popup-text-source=ui.root.dyn shift-x=-5 shift-y=13.0000 "
                                     "window-alignment=right"}));
    probeLog().clear();
    click(v, 20, 28); // again: the child list stays open
    EXPECT_EQ(probeLog(), Lines{});
}

TEST_F(TextViewPointer, ClickToEditWaitsAndADoubleClickCancelsIt) {
    build(
        valueList("values", {"a", "b"}) +
            listView("v", std::string(kList) +
                              "text-source=\"^values\" is-editbox-on-click=\"true\" "
                              "paragraph-click-edit-delay=\"0.5\" interval-timer-tag=\"ui:interval-timer\""),
        "", "", "width=\"400\" height=\"300\"", kTemplates);
    kel::CTextView* v = view("ui.root.v");
    ASSERT_NE(v, nullptr);
    click(v, 20, 5);
    EXPECT_EQ(v->clickEditTimer(), nullptr);
    click(v, 20, 5); // the selected paragraph again: the timer starts
    ASSERT_NE(v->clickEditTimer(), nullptr);
    EXPECT_DOUBLE_EQ(v->clickEditTimer()->getAttrDouble("interval"), 0.5);
    // A double click within the delay: its release stops the timer and starts none.
    CAttrMap press = at(20, 5, true);
    ASSERT_EQ(kel::test::takeMessage(v->onMousePress(press)), "");
    CAttrMap release = at(20, 5);
    ASSERT_EQ(kel::test::takeMessage(v->onMouseRelease(release)), "");
    EXPECT_EQ(v->clickEditTimer(), nullptr);
    // The next repeated click starts it again.
    click(v, 20, 5);
    EXPECT_NE(v->clickEditTimer(), nullptr);
}

TEST_F(TextViewPointer, TheRightButtonSelectsOnlyWhenAsked) {
    for (const char* selects : {"true", "false"}) {
        TextViewWorld w;
        w.build(valueList("values", {"a", "b"}) +
                listView("v", std::string(kList) + "text-source=\"^values\" is-right-click-selects=\"" +
                                  selects + "\""));
        kel::CTextView* v = w.view("ui.root.v");
        ASSERT_NE(v, nullptr);
        CAttrMap p = at(20, 28);
        ASSERT_EQ(kel::test::takeMessage(v->onMouseReleaseR(p)), "");
        EXPECT_EQ(v->textModel()->selectedParagraph(), std::string(selects) == "true" ? 1 : -1);
    }
}

} // namespace

namespace {

TEST_F(TextViewPointer, AListScrolledToItsEndStaysThereAfterARemoval) {
    std::vector<const char*> items = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    build(
        valueList("values", items) +
        listView("v", std::string(kList) + kRemovable +
                          "text-source=\"^values\" is-scrollable=\"true\" height=\"60\" scroller-width=\"0\" "
                          "scroller-height=\"0\""));
    kel::CTextView* v = view("ui.root.v");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(layout(), "");
    const double ratio = v->getAttrDouble("ratio-y");
    ASSERT_GT(ratio, 0.0);
    ASSERT_LT(ratio, 1.0);
    // Ten rows of 13 with 10 between them: 220 pixels, 60 of them visible.
    EXPECT_NEAR(ratio, 60.0 / 220.0, 1e-9);
    ASSERT_EQ(editor.set(v, "offset-y", std::to_string(1 - ratio).c_str()), "");
    ASSERT_EQ(layout(), "");
    // The last row, in view coordinates of the scrolled text.
    const double top = v->textModel()->paragraph(9).line(0)->top;
    ASSERT_EQ(kel::test::takeMessage(move(v, 20, top + 5)), "");
    ASSERT_EQ(v->textModel()->hoveredParagraph(), 9);
    const auto [gx, gy] = glyphPoint(v);
    ASSERT_EQ(kel::test::takeMessage(move(v, gx, gy)), "");
    click(v, gx, gy);
    ASSERT_EQ(v->textModel()->paragraphCount(), 9);
    ASSERT_EQ(layout(), "");
    const double after = v->getAttrDouble("ratio-y");
    EXPECT_NEAR(after, 60.0 / 197.0, 1e-9);                     // one row and its gap fewer
    EXPECT_NEAR(v->getAttrDouble("offset-y"), 1 - after, 1e-9); // still at the end, not past it
}

} // namespace

} // namespace textviewpointertest

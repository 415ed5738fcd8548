// The text view on screen: the prepared draw list (colours and opacities of runs, images and
// arrows), the selection fill, and the growth of a view with its text.
#include "UI/Support/TextViewSupport.h"

#include "Other/CPreparedImage.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Views/CViewArea.h"

namespace textviewdrawtest {

using namespace textviewtest;
using Lines = std::vector<std::string>;

namespace {

std::string color(const char* name, const char* tone) {
    return std::string("<ui:dynamic-color name=\"") + name +
           "\" palette=\"ui.palette\" brightness=\"0\" tone=\"" + tone +
           "\" contrast=\"0.5\" opacity=\"1\" gradient-size=\"1\"/>";
}

std::string valueList(const char* name, const std::vector<const char*>& items) {
    std::string xml = std::string("<ui:value-list-manual name=\"") + name + "\">";
    for (const char* item : items) xml += std::string("<ui:textview-p content=\"") + item + "\"/>";
    return xml + "</ui:value-list-manual>";
}

struct DrawWorld : public TextViewWorld {
    DrawWorld() {
        paletteColors = color("Ink", "101010") + color("Accent", "c02020") + color("Sel", "2020c0") +
                        color("SelText", "f0f0f0") + color("Hover", "208020");
    }
    void paint() {
        painter = std::make_unique<painttest::CPainter>(editor.view("ui.root"));
        painter->paint(1, true);
    }
    // The line draw record of the paragraph's first line.
    const kel::CTextViewLineDraw* lineOf(kel::CTextView* v, int32_t paragraph) {
        const kel::CTextLine* line = v->textModel()->paragraph(paragraph).line(0);
        for (const kel::CTextViewLineDraw* d : v->lineDraws())
            if (d->top == line->top) return d;
        return nullptr;
    }
    kel::CColor* named(const char* name) { return editor.palette()->getColor(CString(name), 0.0); }
    std::unique_ptr<painttest::CPainter> painter;
};

class TextViewDraw : public ::testing::Test, public DrawWorld {};

TEST_F(TextViewDraw, UnavailableParagraphsAreFaded) {
    struct Case {
        const char* attr;
        double opacity;
    };
    for (const Case& c : {Case{"disabled-paragraph-opacity=\"0.33\"", 0.33}, Case{"", 0.0}}) {
        DrawWorld w;
        w.build(valueList("values", {"ab", "[N/A]cd"}) +
                listView("v", std::string("text-source=\"^values\" text-color=\"/Ink\" ") + c.attr));
        kel::CTextView* v = w.view("ui.root.v");
        ASSERT_NE(v, nullptr);
        w.paint();
        const kel::CTextViewLineDraw* plain = w.lineOf(v, 0);
        const kel::CTextViewLineDraw* faded = w.lineOf(v, 1);
        ASSERT_TRUE(plain && faded);
        ASSERT_EQ(faded->runs.count(), 2);
        // The layer's alpha out of 32768, rounded half away from zero.
        EXPECT_EQ(plain->runs[0].layers[0]->alpha, 32768);
        EXPECT_EQ(faded->runs[1].layers[0]->alpha, int32_t(c.opacity * 32768 + 0.5)) << c.attr;
        if (c.opacity > 0) {
            EXPECT_EQ(faded->runs[0].layers[0]->ramp, w.named("Ink")->ramp);
        }
    }
}

TEST_F(TextViewDraw, RunColoursFollowTheSelectionAndTheImageTags) {
    build(valueList("values", {"a[C1]b", "c[C1]d[IMG=is.button#Layers:Accent]"}) +
          listView("v", "text-source=\"^values\" is-paragraph-selectable=\"true\" selected-paragraph=\"0\" "
                        "text-color=\"/Ink\" text-color1=\"/Accent\" paragraph-select-color=\"/Sel\" "
                        "paragraph-select-text-color=\"/SelText\""));
    kel::CTextView* v = view("ui.root.v");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->textModel()->selectedParagraph(), 0);
    paint();
    const kel::CTextViewLineDraw* selected = lineOf(v, 0);
    const kel::CTextViewLineDraw* other = lineOf(v, 1);
    ASSERT_TRUE(selected && other);
    ASSERT_EQ(selected->runs.count(), 2);
    // Both runs of the selected paragraph, the first colour tag's too, in the select-text colour.
    EXPECT_EQ(selected->runs[0].layers[0]->ramp, named("SelText")->ramp);
    EXPECT_EQ(selected->runs[1].layers[0]->ramp, named("SelText")->ramp);
    // Elsewhere the tag's colour, and an image's layers the named colour and its levels.
    ASSERT_EQ(other->runs.count(), 3);
    EXPECT_EQ(other->runs[0].layers[0]->ramp, named("Ink")->ramp);
    EXPECT_EQ(other->runs[1].layers[0]->ramp, named("Accent")->ramp);
    ASSERT_EQ(other->runs[2].layerCount, 3);
    EXPECT_EQ(other->runs[2].layers[0]->ramp, named("Accent")->ramp);
    EXPECT_EQ(other->runs[2].layers[1]->ramp, named("Accent[1]")->ramp);
    EXPECT_EQ(other->runs[2].layers[2]->ramp, named("Accent[2]")->ramp);
}

// The fill of a selected row: one pixel right of the text, inside the row.
uint32_t rowPixel(painttest::CPainter& painter, int x, int y) {
    kel::CLinearBitmap out;
    painter.composite(out);
    const uint8_t* p = out.pixels + size_t(y) * out.stride + size_t(x) * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

TEST_F(TextViewDraw, TheSelectionIsFilledWithoutAHoverColourButNotUnderADisabledParent) {
    for (const char* disabled : {"false", "true"}) {
        DrawWorld w;
        w.build(valueList("values", {"ab", "cd"}) +
                "<ui:view name=\"box\" width=\"300\" height=\"250\" is-disabled=\"" + disabled + "\">" +
                listView("v",
                         "text-source=\"^^values\" is-paragraph-selectable=\"true\" selected-paragraph=\"1\" "
                         "text-color=\"/Ink\" paragraph-select-color=\"/Sel\"") +
                "</ui:view>");
        kel::CTextView* v = w.view("ui.root.box.v");
        ASSERT_NE(v, nullptr);
        w.paint();
        const kel::CLayoutRect& t = v->area()->totalRect();
        // The row is the paragraph's line and the gap below it: the gap above its line is the
        // row before's, so the text sits in the middle of its fill; below the last row nothing
        // is filled.
        const kel::CTextParagraph& p = v->textModel()->paragraph(1);
        ASSERT_EQ(p.lineCount(), 1);
        const double line = p.line(0)->top, bottom = line + p.line(0)->height;
        ASSERT_GT(line - p.top, 4.0); // a gap above the line
        const uint32_t fill = rowPixel(*w.painter, int(t.x + 150), int(t.y + line + 1));
        const uint32_t below = rowPixel(*w.painter, int(t.x + 150), int(t.y + bottom + 2));
        const uint32_t above = rowPixel(*w.painter, int(t.x + 150), int(t.y + p.top + 1));
        const uint32_t gap = rowPixel(*w.painter, int(t.x + 150), int(t.y + bottom + (line - p.top) + 20));
        if (std::string(disabled) == "false") {
            EXPECT_NE(fill, gap);
            EXPECT_EQ(below, fill);
            EXPECT_EQ(above, gap);
        } else {
            EXPECT_EQ(fill, gap);
        }
    }
}

// The hovered row's fill goes when the pointer leaves the view.
TEST_F(TextViewDraw, TheHoverFillGoesWhenThePointerLeaves) {
    // A background of its own: a tile keeps its pixels where no view draws.
    build("<ui:gradient-base name=\"back\" placement=\"overlay\" width=\"400\" height=\"300\" "
          "is-rgb-mode=\"true\" color-top=\"2636880\" color-center=\"2636880\" color-bottom=\"2636880\"/>" +
          valueList("values", {"ab", "cd"}) +
          listView("v", "text-source=\"^values\" is-paragraph-hoverable=\"true\" text-color=\"/Ink\" "
                        "paragraph-hover-color=\"/Hover\""));
    kel::CTextView* v = view("ui.root.v");
    ASSERT_NE(v, nullptr);
    paint();
    const kel::CLayoutRect& t = v->area()->totalRect();
    auto row = [&] { return rowPixel(*painter, int(t.x + 150), int(t.y + 5)); };
    const uint32_t rest = row();
    CAttrMap onFirst = at(20, 5);
    ASSERT_EQ(kel::test::takeMessage(v->onMouseMove(onFirst)), "");
    paint();
    EXPECT_NE(row(), rest);
    ASSERT_EQ(kel::test::takeMessage(v->onMouseExit()), "");
    paint();
    EXPECT_EQ(row(), rest);
}

TEST_F(TextViewDraw, TheViewGrowsUpToItsMaximum) {
    // Five or six 13-pixel lines with the spacing between them: 95, 105 and 120 units.
    struct Case {
        int lines;
        const char* spacing;
        double height;
    };
    for (const Case& c : {Case{5, "7.5", 95.3}, Case{5, "10", 105.3}, Case{6, "8.4", 100}}) {
        TextViewWorld w;
        std::vector<const char*> items(size_t(c.lines), "ab");
        w.build(valueList("values", items) +
                listView("v", std::string("text-source=\"^values\" max-text-height=\"100\" "
                                          "paragraph-spacing=\"") +
                                  c.spacing + "\""));
        kel::CTextView* v = w.view("ui.root.v");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(w.layout(), "");
        EXPECT_NEAR(v->getAttrDouble("height"), c.height, 1e-9) << c.spacing;
    }
}

// The scroller bar steps one text line: twice the modifier's half rounded at the scale, plus the
// font's ascent (taken at 0.9998) and descent at the scale rounded up, over the visible height.
TEST_F(TextViewDraw, TheScrollerStepsOneTextLine) {
    struct Case {
        double scale;
        const char* modifier;
        double line; // pixels
    };
    const Case cases[] = {
        {1, "0", 13},           // ceil(9.998 + 3)
        {2, "0", 26},           // ceil(19.996 + 6)
        {1, "3", 2 * 2 + 13},   // 1.5 rounds to 2
        {2, "3", 2 * 3 + 26},   // 3
        {2, "0.5", 2 * 1 + 26}, // 0.5 rounds away from zero to 1
        {1.5, "0", 20},         // ceil(14.997 + 4.5)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " " + c.modifier);
        TextViewWorld w;
        w.build(valueList("values", {"a", "b", "c", "d", "e", "f", "g", "h"}) +
                "<ui:textview name=\"v\" font-name=\"shared::font.synthetic\" text-alignment-v=\"top\" "
                "is-read-only=\"true\" text-source=\"^values\" paragraph-spacing=\"10\" width=\"200\" "
                "height=\"40\" is-scrollable=\"true\" scroller-width=\"0\" scroller-height=\"0\" "
                "line-height-modifier=\"" +
                c.modifier +
                "\"><ui:view name=\"scroller-v\"><ui:view name=\"bar\"/></ui:view></ui:textview>");
        kel::CView* root = w.editor.view("ui.root");
        kel::CTextView* v = w.view("ui.root.v");
        ASSERT_NE(v, nullptr);
        root->area()->setScaleVariables(c.scale, c.scale);
        ASSERT_EQ(w.layout(), "");
        kel::CView* bar = w.editor.view("ui.root.v.scroller-v.bar");
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(v->findVScrollerBar(), bar);
        const double visible = v->area()->value(kel::CViewArea::kHeight);
        EXPECT_NEAR(visible, 40 * c.scale, 1e-9);
        EXPECT_NEAR(bar->getAttrDouble("scroll-step-size"), c.line / visible, 1e-12);
    }
}

} // namespace

namespace {

// Lists with hovered, selected and unavailable items, a rule, images and an editable field with
// a selection, across the tile edges (tiles of 240 x 144), painted on one thread and on four:
// the same bytes.
std::vector<uint8_t> paintLists(int threads, double scale) {
    DrawWorld w;
    std::string views = valueList("values", {"Alpha [C1]one", "[N/A]Beta", "[IMG=is.button#HR:Accent]",
                                             "Gamma [IMG=is.button#Layers:Accent]", "Delta"});
    const int places[][2] = {{200, 100}, {10, 130}, {400, 20}};
    int n = 0;
    for (const auto& p : places) {
        const std::string name = "l" + std::to_string(n++);
        views += painttest::overlayView(
            "ui:textview", name.c_str(), p[0], p[1], 150, 140,
            "font-name=\"shared::font.synthetic\" is-read-only=\"true\" paragraph-spacing=\"6\" "
            "text-alignment=\"left\" text-alignment-v=\"top\" dynamic-list-parent-id=\"-1\" "
            "selected-paragraph=\"3\" text-source-single-value=\"-1\" text-source=\"^values\" "
            "is-paragraph-hoverable=\"true\" is-paragraph-selectable=\"true\" "
            "disabled-paragraph-opacity=\"0.33\" "
            "text-color=\"/Ink\" text-color1=\"/Accent\" paragraph-hover-color=\"/Hover\" "
            "paragraph-select-color=\"/Sel\" paragraph-select-text-color=\"/SelText\"");
    }
    views += painttest::overlayView("ui:textview", "field", 220, 250, 120, 30,
                                    "font-name=\"shared::font.synthetic\" is-read-only=\"false\" "
                                    "is-focusable=\"true\" text-alignment=\"left\" text-color=\"/Ink\" "
                                    "title=\"edit me\"");
    char root[64];
    std::snprintf(root, sizeof root, "width=\"%d\" height=\"%d\"", int(600 / scale), int(320 / scale));
    w.build(views, "", "", root);
    kel::CView* rootView = w.editor.view("ui.root");
    if (!rootView) return {};
    rootView->area()->setScaleVariables(scale, scale);
    kel::CTextView* l0 = w.view("ui.root.l0");
    kel::CTextView* field = w.view("ui.root.field");
    if (!l0 || !field) return {};
    CAttrMap hover = at(20, l0->textModel()->paragraph(0).line(0)->top + 2);
    kel::CError::destroy(l0->onMouseMove(hover));
    kel::CError::destroy(field->changeKeyFocus(field->getFullName(), true)); // the whole text selected
    w.paint();
    w.painter = std::make_unique<painttest::CPainter>(rootView);
    w.painter->paint(threads, true);
    kel::CLinearBitmap out;
    w.painter->composite(out);
    return std::vector<uint8_t>(out.pixels, out.pixels + size_t(out.stride) * out.height);
}

TEST(TextViewPaint, WorkerBudgetsPaintTheSameBytes) {
    for (double scale : {1.0, 2.0}) {
        const std::vector<uint8_t> one = paintLists(1, scale);
        const std::vector<uint8_t> four = paintLists(4, scale);
        ASSERT_FALSE(one.empty());
        EXPECT_EQ(one, four) << scale;
        size_t inked = 0;
        for (size_t i = 0; i + 3 < one.size(); i += 4) inked += (one[i] | one[i + 1] | one[i + 2]) != 0;
        EXPECT_GT(inked, 1000u) << scale; // the lists drew something
    }
}

} // namespace

} // namespace textviewdrawtest

// Caption text and the caption view on the synthetic font (regular: ascent 10, descent 3;
// advances at scale 1: letters 7, digits 6.5, space 4; the image Arrow 10 x 16 at layer scale 2).
#include "Support/SyntheticFont.h"
#include "UI/Controls/CCaption.h"
#include "UI/Support/PaintTestSupport.h"
#include "UI/Support/ViewTestSupport.h"
#include "UI/Text/CCaptionText.h"

namespace captiontest {

using namespace texttest;
using kel::CCaptionText;
using kel::CString;

namespace {

class CaptionText : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(shared.ok);
        t.font = shared.font();
    }
    std::pair<double, double> measure(const char* text, double scale, bool fine = false) {
        t.text = CString(text);
        t.scale = scale;
        double w = -1, h = -1;
        t.measure(w, h, fine);
        return {w, h};
    }
    SyntheticShared shared;
    CCaptionText t;
};

TEST_F(CaptionText, Measurements) {
    struct Case {
        const char* text;
        double scale;
        bool fine;
        double width, height;
    };
    const Case cases[] = {
        {"", 1, false, 0, 0},
        {"10 dB", 1, false, 6 + 6 + 4 + 7 + 7, 13},
        {"10 dB", 3, false, 19 + 19 + 12 + 21 + 21, 39}, // 19.5 floored, the last B 21
        {"1", 3, false, 20, 39},                         // the last rounded half away
        {"ab", 1.5, false, 10 + 11, 19.5},
        {"ab", 1.5, true, 10 + 10.5, 19.5},
        // Arrow: (10 + 0) x 2 x 0.5 = 10 wide, 16 high at scale 2 (below the text's 26).
        {"[IMG=is.button#Arrow]x", 2, false, 10 + 14, 26},
        {"[IMG=is.button#Tall:Accent]", 1, false, 4, 30}, // 60 high at layer scale 2
        {"[IMG=is.button#Nothing]", 1, false, 5, 13},     // a missing name: the first image
    };
    for (const Case& c : cases) {
        const auto [w, h] = measure(c.text, c.scale, c.fine);
        EXPECT_EQ(w, c.width) << c.text << " at " << c.scale;
        EXPECT_EQ(h, c.height) << c.text << " at " << c.scale;
    }
    t.font = nullptr;
    EXPECT_EQ(measure("abc", 1), (std::pair<double, double>(0, 0)));
    EXPECT_FALSE(t.prepareGlyphs());
}

TEST_F(CaptionText, MarkupErrorsAreLoggedOncePerText) {
    kel::test::CLogCapture log;
    EXPECT_EQ(measure("[B]x", 1).first, 7.0); // the tag is dropped
    EXPECT_EQ(measure("[B]x", 1).first, 7.0);
    t.prepareGlyphs();
    EXPECT_EQ(t.glyphs().count(), 1);
    EXPECT_EQ(measure("ab[", 1).first, 14.0);             // a trailing bracket: the characters before it
    EXPECT_EQ(measure("[IMG=is.button]y", 1).first, 7.0); // no "#"
    const std::vector<std::string> expected = {"Errors in caption: [B]x", "Errors in caption: ab[",
                                               "Errors in caption: [IMG=is.button]y"};
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(CaptionText, OutlineAndShadowPasses) {
    struct Case {
        double scale;
        int passes;
    };
    // Four outline passes, round(scale) shadow passes, the text pass.
    for (const Case& c : {Case{2, 7}, Case{0.4, 5}, Case{1, 6}}) {
        t.text = CString("ab");
        t.scale = c.scale;
        t.outlineColorIndex = 1;
        t.measure(t.textWidth, t.textHeight, false);
        ASSERT_TRUE(t.prepareGlyphs());
        ASSERT_EQ(t.glyphs().count(), 2 * c.passes) << c.scale;
    }
    // At scale 2 the shadow lies at 0.75 and 1.5 pixels: whole pixels 1 and 2 from the text.
    t.scale = 2;
    t.measure(t.textWidth, t.textHeight, false);
    t.prepareGlyphs();
    const auto& g = t.glyphs();
    const int32_t textX = g[12].x, textY = g[12].y;
    const int32_t offsets[6][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}, {1, 1}, {2, 2}};
    for (int pass = 0; pass < 6; ++pass) {
        EXPECT_EQ(g[2 * pass].x - textX, offsets[pass][0]) << pass;
        EXPECT_EQ(g[2 * pass].y - textY, offsets[pass][1]) << pass;
    }
    EXPECT_EQ(g[13].x - g[12].x, 14); // a floored at scale 2
    t.text = CString();
    EXPECT_TRUE(t.prepareGlyphs());
    EXPECT_EQ(t.glyphs().count(), 0);
}

TEST_F(CaptionText, AlignmentPlacesTheText) {
    t.text = CString("ab");
    t.scale = 2;
    t.x = 10;
    t.y = 20;
    t.availableWidth = 100;
    t.availableHeight = 40;
    t.measure(t.textWidth, t.textHeight, false); // 28 x 26
    struct Case {
        int32_t h, v;
        double gap, inset;
        int32_t x, baseline;
    };
    // Baseline: Y + 20 + (26 - 20 - 6) / 2; top, centre (+7) and bottom (+14).
    const Case cases[] = {
        {1, -1, 3, 2, 10 + 100 - 28 - 6 - 2, 40}, // ends 6 + the inset before the edge
        {0, 0, 0, 0, 10 + 36, 47},
        {-1, 1, 0, 0, 10, 54},
        {7, 7, 0, 0, 10, 40},
    };
    for (const Case& c : cases) {
        t.alignH = c.h;
        t.alignV = c.v;
        t.rightSideGap = c.gap;
        t.rightInset = c.inset;
        t.prepareGlyphs();
        ASSERT_EQ(t.glyphs().count(), 2);
        EXPECT_EQ(t.glyphs()[0].x, c.x) << c.h << " " << c.v;
        EXPECT_EQ(t.glyphs()[0].y, c.baseline) << c.h << " " << c.v;
    }
    // Images are centred in the available height whatever the alignment: 20 + 20 - 16 / 2.
    t.text = CString("[IMG=is.button#Arrow]");
    t.measure(t.textWidth, t.textHeight, false);
    t.prepareGlyphs();
    ASSERT_EQ(t.glyphs().count(), 1);
    EXPECT_EQ(t.glyphs()[0].y, 32);
}

// --- The caption view ---------------------------------------------------------------------

class CaptionView : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(shared.ok);
        viewtest::registerTypes();
        painttest::registerTestViews();
        kel::test::CEventRecorder::registerType();
    }
    void build(const std::string& attrs, const std::string& rootAttrs = "width=\"400\" height=\"300\"") {
        editor.buildOk(viewtest::editorXml(
            "<ui:caption name=\"cap\" font-name=\"shared::font.synthetic\" " + attrs + "/>", rootAttrs,
            "<test:event-recorder name=\"rec\" events=\"title-changed\" targets=\"ui.root.cap\"/>"));
        caption = editor.find<kel::CCaption>("ui.root.cap");
        ASSERT_NE(caption, nullptr);
    }
    SyntheticShared shared;
    viewtest::CEditor editor;
    kel::CCaption* caption = nullptr;
};

TEST_F(CaptionView, CompactSizeFollowsTheTitle) {
    build("width=\"compact\" height=\"compact\" title=\"Gain\"");
    // "Gain" at scale 1: 7 + 7 + 7 + 7.
    EXPECT_EQ(caption->getAttrDouble("compact-width"), 28.0);
    EXPECT_EQ(caption->getAttrDouble("compact-height"), 13.0);
    auto* rec = editor.find<kel::test::CEventRecorder>("ui.rec");
    ASSERT_NE(rec, nullptr);
    rec->heard.clear();
    EXPECT_EQ(editor.set(caption, "title", "Gain 2"), "");
    EXPECT_EQ(caption->getAttrDouble("compact-width"), 28.0 + 4 + 7);
    EXPECT_EQ(rec->heard.size(), 1u);
    EXPECT_EQ(editor.set(caption, "title", "Gain 2"), ""); // the same title: nothing
    EXPECT_EQ(rec->heard.size(), 1u);
}

TEST_F(CaptionView, FixedSizeIsTheMeasuredSize) {
    build("width=\"120\" height=\"30\" title=\"x\"");
    EXPECT_EQ(caption->getAttrString("compact-width"), CString("120"));
    EXPECT_EQ(caption->getAttrString("compact-height"), CString("30"));
    EXPECT_EQ(caption->captionText().outlineColorIndex, -1); // no shadow colour, no outline
    EXPECT_EQ(caption->captionText().textColorIndex, 0);
}

TEST_F(CaptionView, AlignmentWords) {
    build("title=\"x\"");
    struct Case {
        const char* h;
        const char* v;
        int32_t codeH, codeV;
    };
    const Case cases[] = {{"right", "bottom", 1, 1},
                          {"center", "center", 0, 0},
                          {"Right", "top", -1, -1},
                          {"left", "middle", -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(editor.set(caption, "text-alignment", c.h), "");
        EXPECT_EQ(editor.set(caption, "text-alignment-v", c.v), "");
        EXPECT_EQ(caption->captionText().alignH, c.codeH) << c.h;
        EXPECT_EQ(caption->captionText().alignV, c.codeV) << c.v;
    }
}

TEST_F(CaptionView, ShadowColourTurnsTheOutlineOn) {
    build("title=\"x\" text-color=\"Ink\" shadow-color=\"Shade\"");
    EXPECT_EQ(caption->captionText().outlineColorIndex, 1);
    EXPECT_EQ(caption->colorTable()->colorNames()[0], CString("Ink"));
    EXPECT_EQ(caption->colorTable()->colorNames()[1], CString("Shade"));
}

TEST_F(CaptionView, FontNameErrors) {
    build("title=\"x\"");
    EXPECT_NE(
        editor.set(caption, "font-name", "shared::is.button").find("Font 'shared::is.button' not found."),
        std::string::npos);
    EXPECT_NE(editor.set(caption, "font-name", "").find("Attribute 'font-name' is empty"), std::string::npos);
    EXPECT_EQ(caption->captionText().font, shared.font());
}

TEST_F(CaptionView, DrawsItsTextIntoTheTiles) {
    build("title=\"ab\" text-color=\"Ink\" width=\"compact\" height=\"compact\"");
    painttest::CPainter painter(editor.view("ui.root"));
    painter.paint(1, true);
    // Two glyphs prepared from the shared pool, at the caption's place.
    ASSERT_EQ(caption->captionText().glyphs().count(), 2);
    EXPECT_NE(caption->captionText().glyphs()[0].image, nullptr);
}

} // namespace

namespace {

// Captions with outline, shadow and images across the tile edges (tiles of 240 x 144), painted
// on one thread and on four: the same bytes.
std::vector<uint8_t> paintScene(int threads, double scale) {
    viewtest::CEditor editor;
    std::string views;
    const int places[][2] = {{200, 130}, {230, 10}, {10, 140}, {470, 280}, {100, 60}};
    const char* const names[] = {"c0", "c1", "c2", "c3", "c4"};
    int n = 0;
    for (const auto& p : places)
        views += painttest::overlayView(
            "ui:caption", names[n++], p[0], p[1], 90, 24,
            "font-name=\"shared::font.synthetic\" shadow-color=\"Shade\" text-alignment=\"center\" "
            "title=\"Ab 10 [IMG=is.button#Arrow]x[IMG=is.button#Layers:Accent]\"");
    char root[64];
    std::snprintf(root, sizeof root, "width=\"%d\" height=\"%d\"", int(600 / scale), int(320 / scale));
    editor.buildOk(viewtest::editorXml(views, root));
    kel::CView* rootView = editor.view("ui.root");
    if (!rootView) return {};
    rootView->area()->setScaleVariables(scale, scale);
    painttest::CPainter painter(rootView);
    painter.paint(threads, true);
    kel::CLinearBitmap out;
    painter.composite(out);
    return std::vector<uint8_t>(out.pixels, out.pixels + size_t(out.stride) * out.height);
}

TEST_F(CaptionView, WorkerBudgetsPaintTheSameBytes) {
    for (double scale : {1.0, 2.0}) {
        const std::vector<uint8_t> one = paintScene(1, scale);
        const std::vector<uint8_t> four = paintScene(4, scale);
        ASSERT_FALSE(one.empty());
        EXPECT_EQ(one, four) << scale;
        size_t inked = 0;
        for (size_t i = 0; i + 3 < one.size(); i += 4) inked += (one[i] | one[i + 1] | one[i + 2]) != 0;
        EXPECT_GT(inked, 500u) << scale; // the captions drew something
    }
}

} // namespace

} // namespace captiontest

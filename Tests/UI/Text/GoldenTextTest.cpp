// Text painted by the window's own pipeline equals the reference images that
// Tests/Data/Raster/text_scene.py computes from the text rules alone (the glyphs read straight
// from the synthetic font's table, the layout, the caption passes, the fills and the span blits
// worked out in Python): pixel for pixel at scale 2, the glyph layers' own, and within +-1 inside
// the text views at scale 1, where the layers are resampled. The scenes reach over tile edges;
// painted with no render worker and with four they give the same bytes.
//
// The references are made with
//   /usr/bin/python3 Tests/Data/Raster/text_scene.py Tests/Data/Raster
// after a change of the auto-scroll arrows' art, their raw layers first:
//   halmira-tool imageset show build/Resources/Gfx/Imagesets/autoscroll.is
//       --raw Tests/Data/Raster/controls-layers/autoscroll.bin >
//       Tests/Data/Raster/controls-layers/autoscroll.ranges
#include "Other/ResourceTypes.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/PngFile.h"
#include "Support/TempFolder.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Support/GoldenImageSupport.h"
#include "UI/Support/TextViewSupport.h"
#include "UI/Support/ViewTestSupport.h"
#include "UI/Text/CTextViewAutoScroll.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace goldentexttest {

using namespace kel;

namespace {

const std::string kGoldenTextDir = std::string(HALMIRA_TEST_DATA) + "/Raster";

// The colours of text_scene.py, set as linear ramps over the palette's own.
struct GoldenColour {
    const char* name;
    int r, g, b;
};
constexpr GoldenColour kGoldenColours[] = {
    {"Ink", 230, 230, 210},     {"Accent", 250, 170, 40}, {"Cool", 90, 200, 255}, {"Sel", 70, 90, 160},
    {"SelText", 255, 255, 255}, {"Shade", 10, 10, 20},    {"Hover", 40, 110, 60}, {"Action", 200, 60, 60},
};

std::string goldenAt(const char* type, const char* name, int x, int y, int w, int h,
                     const std::string& extra) {
    return "<" + std::string(type) + " name=\"" + name +
           "\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" width=\"" + std::to_string(w) +
           "\" height=\"" + std::to_string(h) + "\" outer-border=\"L" + std::to_string(x) + " T" +
           std::to_string(y) + "\" " + extra + "/>";
}

std::string goldenEditorXml(int width, int height, const std::string& views) {
    std::string colours;
    for (const GoldenColour& c : kGoldenColours)
        colours +=
            std::string("<ui:dynamic-color name=\"") + c.name +
            "\" palette=\"ui.palette\" brightness=\"0\" tone=\"808080\" contrast=\"0.5\" opacity=\"1\" "
            "gradient-size=\"1\"/>";
    return "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
           "<ui:dynamic-palette name=\"palette\">" +
           colours + "</ui:dynamic-palette><ui:color-fill name=\"root\" is-root-view=\"true\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) +
           "\"><ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
           "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>" +
           views + "</ui:color-fill></ui:ui-event-bridge></editor>";
}

// The text scene of text_scene.py.
std::string textSceneViews() {
    std::string views =
        goldenAt("ui:caption", "caption", 90, 6, 180, 24,
                 "font-name=\"shared::font.synthetic\" text-color=\"/Ink\" shadow-color=\"/Shade\" "
                 "text-alignment=\"center\" text-alignment-v=\"center\" "
                 "title=\"Gain [IMG=is.button#Arrow:Accent] 10 dB [IMG=is.button#Color]Q\"");
    views += "<ui:value-list-manual name=\"paragraphs\">";
    for (const char* p :
         {"Low [B]shelf[/B] boost of 3 dB at the 2[SUP]nd[/SUP] band, wrapped over lines of the view",
          "[C1]Band[SUP]2[/SUP] one[/C1] and [C2]band two[/C2] are tinted, [IMG=is.button#Arrow:Accent] "
          "marks one",
          "Above the rule[BR][IMG=is.button#HR][BR]below it [B]bold[/B] words and [C1]more[/C1] at its end"})
        views += std::string("<ui:textview-p content=\"") + p + "\"/>";
    views += "</ui:value-list-manual>";
    views +=
        goldenAt("ui:textview", "text", 8, 40, 284, 125,
                 "font-name=\"shared::font.synthetic\" is-read-only=\"true\" is-text-wrapped=\"true\" "
                 "text-alignment=\"left\" text-alignment-v=\"top\" paragraph-spacing=\"6\" "
                 "text-source=\"^paragraphs\" dynamic-list-parent-id=\"-1\" text-source-single-value=\"-1\" "
                 "is-paragraph-selectable=\"true\" selected-paragraph=\"0\" text-color=\"/Ink\" "
                 "text-color1=\"/Accent\" text-color2=\"/Cool\" paragraph-select-color=\"/Sel\" "
                 "paragraph-select-text-color=\"/SelText\"");
    return views;
}

// The list scene of text_scene.py: a list with a selected, an unavailable, a separator, a hovered
// and a child-list item, and an editable field.
std::string listSceneViews() {
    std::string views = "<test:dynlist name=\"items\" items=\"Alpha|Beta|[IMG=is.button#HR:Action]|Gamma "
                        "[C1]one[/C1] with a tail under the glyph|Delta|Epsilon\" unavailable=\"1\" "
                        "child-item=\"4\" child-items=\"x|y\"/>";
    views +=
        goldenAt("ui:textview", "list", 100, 10, 170, 150,
                 "font-name=\"shared::font.synthetic\" is-read-only=\"true\" text-alignment=\"left\" "
                 "text-alignment-v=\"top\" paragraph-spacing=\"4\" text-source=\"^items\" "
                 "dynamic-list-parent-id=\"-1\" text-source-single-value=\"-1\" "
                 "is-paragraph-hoverable=\"true\" is-paragraph-selectable=\"true\" selected-paragraph=\"0\" "
                 "disabled-paragraph-opacity=\"0.4\" is-paragraph-removable=\"true\" "
                 "remove-paragraph-image-set=\"shared::is.button\" remove-paragraph-glyph=\"Arrow\" "
                 "text-color=\"/Ink\" text-color1=\"/Accent\" paragraph-hover-color=\"/Hover\" "
                 "paragraph-select-color=\"/Sel\" paragraph-select-text-color=\"/SelText\"");
    views += goldenAt("ui:textview", "field", 10, 130, 120, 24,
                      "font-name=\"shared::font.synthetic\" is-read-only=\"false\" is-focusable=\"true\" "
                      "text-alignment=\"left\" text-alignment-v=\"center\" text-color=\"/Ink\" "
                      "title=\"edit me\"");
    return views;
}

using GoldenImage = goldentest::RgbImage;
using goldentest::readRgbPng;

// One paint of a scene by the window at a scale with a worker budget; the pixel rectangles of the
// views named come back in views.
class CGoldenTextPaint {
public:
    CGoldenTextPaint(int width, int height, const std::string& views) : m_width(width), m_height(height) {
        textviewtest::registerTypes();
        m_editor.buildOk(goldenEditorXml(width, height, views));
        for (const GoldenColour& c : kGoldenColours)
            if (CColor* colour = m_editor.palette()->getColor(CString(c.name), 0.0))
                colour->buildLinearRamp(c.r, c.g, c.b);
    }
    viewtest::CEditor& editor() { return m_editor; }

    // before runs after the layout at the scale, before the paint.
    GoldenImage paint(double scale, int budget, const std::vector<const char*>& names,
                      std::vector<CRasterRect>& viewRects, const std::function<void()>& before = {}) {
        CMainRunLoop loop;
        loop.bindToCurrentThread();
        static platform::CHeadlessDisplay display;
        GoldenImage out;
        auto* root = m_editor.find<CColorFill>("ui.root");
        auto* window = m_editor.find<CWindowRenderer>("ui.root.window");
        EXPECT_NE(window, nullptr);
        if (!root || !window) return out;
        root->fillColor.buildLinearRamp(40, 60, 80);
        goldentest::prepareSceneWindow(root, window, display, scale, m_width, m_height);
        if (before) before();
        CWindowRenderer::setForcedWorkerBudget(budget);
        CAttrMap parameters;
        parameters.findOrInsert(CString("width"))->value.setDouble(m_width);
        parameters.findOrInsert(CString("height"))->value.setDouble(m_height);
        EXPECT_EQ(test::takeMessage(window->runEvent(CString("paint"), parameters)), "");
        CWindowRenderer::setForcedWorkerBudget(-1);
        EXPECT_GE(window->lastPaintStats().tilesRendered, 4); // the scene reaches over tile edges
        EXPECT_EQ(window->lastPaintStats().renderWorkers,
                  std::min(budget, window->lastPaintStats().tilesRendered - 1));
        out = goldentest::rgbOf(display.framebuffer(*window->contentSurface()),
                                window->contentSurface()->pixelWidth(),
                                window->contentSurface()->pixelHeight());
        viewRects.clear();
        for (const char* name : names) {
            const int32_t* e = m_editor.view(name)->drawRects()[0]->effective;
            viewRects.push_back(CRasterRect{e[0], e[1], e[2], e[3]});
        }
        display.setBackingScale(1.0);
        return out;
    }

private:
    texttest::SyntheticShared m_shared;
    viewtest::CEditor m_editor;
    int m_width, m_height;
};

// Compares with the reference: +-1 inside the views when resampled, exact elsewhere.
void expectGoldenText(const GoldenImage& painted, const std::string& referenceName, bool resampled,
                      const std::vector<CRasterRect>& views, int minInked = 2000) {
    const GoldenImage reference = readRgbPng(kGoldenTextDir + "/" + referenceName);
    EXPECT_EQ(goldentest::compareWithReference(painted, reference, views, resampled, referenceName, 8), 0)
        << referenceName;
    EXPECT_GT(goldentest::inkedPixels(reference), minInked) << referenceName; // the text is really there
}

} // namespace

// The script is run with /usr/bin/python3 (the system's, which has numpy).
TEST(GoldenText, ReferencesAreTheScriptsOutput) {
    test::CTempFolder dir("textscene");
    ASSERT_FALSE(dir.path().empty());
    const std::string command =
        "/usr/bin/python3 '" + kGoldenTextDir + "/text_scene.py' '" + dir.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* name :
         {"text-scene-1.png", "text-scene-2.png", "list-scene-1.png", "list-scene-2.png",
          "readout-scene-1.png", "readout-scene-2.png", "autoscroll-scene-1.png", "autoscroll-scene-2.png",
          "readout-alt-scene-1.png", "readout-alt-scene-2.png"}) {
        const GoldenImage made = readRgbPng(dir.file(name)), kept = readRgbPng(kGoldenTextDir + "/" + name);
        EXPECT_EQ(made.width, kept.width) << name;
        EXPECT_TRUE(made.rgb == kept.rgb) << name;
    }
}

// A caption with outline, shadow and images, and three wrapped paragraphs with bold, superscript,
// both colour tags, an image, a rule and the selected paragraph, over tile edges: the same bytes
// with no render worker and with four, equal to the reference.
TEST(GoldenText, TextSceneEqualsTheReferenceWithAnyWorkerBudget) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        std::vector<GoldenImage> painted;
        std::vector<CRasterRect> views;
        for (int budget : {0, 4}) {
            CGoldenTextPaint scene(300, 170, textSceneViews());
            painted.push_back(scene.paint(scale, budget, {"ui.root.caption", "ui.root.text"}, views));
        }
        ASSERT_FALSE(painted[0].rgb.empty());
        EXPECT_TRUE(painted[0].rgb == painted[1].rgb);
        expectGoldenText(painted[1], "text-scene-" + std::to_string(int(scale)) + ".png", scale != 2.0,
                         views);
    }
}

namespace {

// The pointer over the list's fourth item, the field focused with its caret pressed to the start,
// one step right, and three characters selected with Shift.
void prepareListScene(viewtest::CEditor& editor) {
    auto* list = editor.find<CTextView>("ui.root.list");
    auto* field = editor.find<CTextView>("ui.root.field");
    ASSERT_TRUE(list && field);
    CAttrMap hover = textviewtest::at(20, list->textModel()->paragraph(3).line(0)->top + 2);
    ASSERT_EQ(test::takeMessage(list->onMouseMove(hover)), "");
    ASSERT_EQ(list->textModel()->hoveredParagraph(), 3);
    ASSERT_EQ(test::takeMessage(field->changeKeyFocus(field->getFullName(), false)), "");
    auto key = [field](int32_t code, bool shift) {
        CAttrMap p;
        p.findOrInsertCStr("keycode")->value.setInt(code);
        p.findOrInsertCStr("is-shift")->value.setInt(shift ? 1 : 0);
        p.findOrInsertCStr("is-ctrl")->value.setInt(0);
        return test::takeMessage(field->onKeyPress(p));
    };
    // A press at the text's left end puts the caret at its start.
    CAttrMap press = textviewtest::at(1, field->textModel()->lineAt(0)->top + 4);
    ASSERT_EQ(test::takeMessage(field->onMousePress(press)), "");
    ASSERT_EQ(test::takeMessage(field->onMouseRelease(press)), "");
    ASSERT_EQ(field->textModel()->caret().index, 0);
    ASSERT_EQ(key(CTextWrapper::kKeyRight, false), "");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(key(CTextWrapper::kKeyRight, true), "");
}

} // namespace

// A list with a selected, an unavailable (faded), a separator, a hovered (with the remove glyph
// on a cleared row) and a child-list item (its arrow), and an editable field with a selection and
// the caret, over tile edges: the same bytes with no render worker and with four, equal to the
// reference.
TEST(GoldenText, ListSceneEqualsTheReferenceWithAnyWorkerBudget) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        std::vector<GoldenImage> painted;
        std::vector<CRasterRect> views;
        for (int budget : {0, 4}) {
            CGoldenTextPaint scene(300, 170, listSceneViews());
            painted.push_back(scene.paint(scale, budget, {"ui.root.list", "ui.root.field"}, views,
                                          [&scene] { prepareListScene(scene.editor()); }));
        }
        ASSERT_FALSE(painted[0].rgb.empty());
        EXPECT_TRUE(painted[0].rgb == painted[1].rgb);
        expectGoldenText(painted[1], "list-scene-" + std::to_string(int(scale)) + ".png", scale != 2.0,
                         views);
    }
}

namespace {

// The readout scene of text_scene.py: a row of four readouts with the text centred both ways,
// the second under the pointer, the third focused with its caret pressed to the end, the fourth
// focused by Tab, its whole text selected.
const char* const kReadoutTexts[] = {"12.5 dB", "-3.0 dB", "440 Hz", "1.25 kHz"};

std::string readoutSceneViews() {
    std::string views;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "readout" + std::to_string(i);
        views += goldenAt("ui:readout", name.c_str(), 10 + 72 * i, 60, 64, 24,
                          std::string("font-name=\"shared::font.synthetic\" is-read-only=\"false\" "
                                      "is-focusable=\"true\" is-select-all-on-focus=\"false\" "
                                      "is-paragraph-hoverable=\"true\" text-alignment=\"center\" "
                                      "text-alignment-v=\"center\" text-color=\"/Ink\" "
                                      "paragraph-hover-color=\"/Hover\" title=\"") +
                              kReadoutTexts[i] + "\"");
    }
    return views;
}

// Each readout is focused as the window focuses a view (its "focus" event), so that the caret of
// one and the selection of the other show in one picture.
void prepareReadoutScene(viewtest::CEditor& editor) {
    auto* hovered = editor.find<CTextView>("ui.root.readout1");
    auto* caret = editor.find<CTextView>("ui.root.readout2");
    auto* selected = editor.find<CTextView>("ui.root.readout3");
    ASSERT_TRUE(hovered && caret && selected);
    CAttrMap hover = textviewtest::at(20, hovered->textModel()->paragraph(0).line(0)->top + 2);
    ASSERT_EQ(test::takeMessage(hovered->onMouseMove(hover)), "");
    ASSERT_EQ(hovered->textModel()->hoveredParagraph(), 0);
    CAttrMap plain;
    ASSERT_EQ(test::takeMessage(caret->runEvent(CString("focus"), plain)), "");
    // A press right of the text puts the caret at its end.
    CAttrMap press = textviewtest::at(caret->area()->totalRect().width - 2,
                                      caret->textModel()->paragraph(0).line(0)->top + 4);
    ASSERT_EQ(test::takeMessage(caret->onMousePress(press)), "");
    ASSERT_EQ(test::takeMessage(caret->onMouseRelease(press)), "");
    ASSERT_EQ(caret->textModel()->caret().index, int32_t(std::strlen(kReadoutTexts[2])));
    ASSERT_TRUE(caret->textModel()->isCaretVisible());
    CAttrMap tab;
    tab.findOrInsertCStr("is-tab")->value.setInt(1);
    ASSERT_EQ(test::takeMessage(selected->runEvent(CString("focus"), tab)), "");
}

} // namespace

// Readouts plain, hovered (the hover fill), focused with the caret at the end and focused by Tab
// with the whole text selected (selection and caret inverted): the same bytes with no render
// worker and with four, equal to the reference.
TEST(GoldenText, ReadoutSceneEqualsTheReferenceWithAnyWorkerBudget) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        std::vector<GoldenImage> painted;
        std::vector<CRasterRect> views;
        for (int budget : {0, 4}) {
            CGoldenTextPaint scene(300, 170, readoutSceneViews());
            painted.push_back(
                scene.paint(scale, budget,
                            {"ui.root.readout0", "ui.root.readout1", "ui.root.readout2", "ui.root.readout3"},
                            views, [&scene] { prepareReadoutScene(scene.editor()); }));
        }
        ASSERT_FALSE(painted[0].rgb.empty());
        EXPECT_TRUE(painted[0].rgb == painted[1].rgb);
        expectGoldenText(painted[1], "readout-scene-" + std::to_string(int(scale)) + ".png", scale != 2.0,
                         views);
    }
}

namespace {

// The auto-scroll scene of text_scene.py: a one-line read-only view of 150 x 14 units at
// (20, 100) whose text is wider than it, its two arrows (click-through pictures of the product's
// set "autoscroll", placed "left" and "right", shown), after the pointer moved to the middle of
// the view and the scroll clock ticked kAutoScrollTicks times.
constexpr int kAutoScrollTicks = 12;
const char* const kAutoScrollText = "A rather long spectrum name that slides under the pointer";

std::string autoScrollSceneViews() {
    std::string arrows;
    for (const char* side : {"left", "right"}) {
        const std::string range = std::string(side) == "left" ? "Left" : "Right";
        arrows +=
            std::string("<ui:picture name=\"auto-scroll-arrow-") + side + "\" placement=\"" + side +
            "\" image-set=\"^.^.autoscroll\" image-set-range=\"" + range +
            "\" color=\"Ink\" opacity=\"1.0\" is-click-through=\"true\" width=\"compact\" "
            "height=\"compact\"><ui:view-state name=\"show\" state-name=\"show\" state-attrs=\"opacity\" "
            "opacity=\"1.0\" duration=\"0.15\" morph-duration=\"0.06\"/></ui:picture>";
    }
    return "<imageset name=\"autoscroll\" file=\"" + std::string(HALMIRA_GFX_BUILD_DIR) +
           "/Imagesets/autoscroll.is\"/>"
           "<ui:textview-auto-scroll name=\"scroll\" placement=\"overlay\" alignment-h=\"left\" "
           "alignment-v=\"top\" width=\"150\" height=\"14\" outer-border=\"L20 T100\" "
           "font-name=\"shared::font.synthetic\" is-read-only=\"true\" text-alignment=\"left\" "
           "text-alignment-v=\"center\" text-color=\"/Ink\" timer-tag=\"ui:update-timer\" update-fps=\"30\" "
           "title=\"" +
           std::string(kAutoScrollText) + "\">" + arrows + "</ui:textview-auto-scroll>";
}

// The pointer in the middle of the view (target 0.5), then the ticks: each moves the position a
// tenth of the way, so both arrows show once it passes 0.3.
void prepareAutoScrollScene(viewtest::CEditor& editor) {
    auto* view = editor.find<CTextViewAutoScroll>("ui.root.scroll");
    ASSERT_NE(view, nullptr);
    ASSERT_GT(view->overflow(), 20.0);
    CAttrMap move = textviewtest::at(view->area()->totalRect().width * 0.5, 4);
    ASSERT_EQ(test::takeMessage(view->onMouseMove(move)), "");
    ASSERT_EQ(view->target(), 0.5);
    for (int i = 0; i < kAutoScrollTicks; ++i) ASSERT_EQ(test::takeMessage(view->onAutoScrollTimer()), "");
    EXPECT_TRUE(view->isLeftArrowShown());
    EXPECT_TRUE(view->isRightArrowShown());
}

} // namespace

// An auto-scrolling view part way along its text, both arrows shown over the clipped text: the
// same bytes with no render worker and with four, equal to the reference.
TEST(GoldenText, AutoScrollSceneEqualsTheReferenceWithAnyWorkerBudget) {
    if (!CObjectTypeRegistry::findCreator(CString("imageset")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(resourceCreatorTable()));
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        std::vector<GoldenImage> painted;
        std::vector<CRasterRect> views;
        for (int budget : {0, 4}) {
            CGoldenTextPaint scene(300, 170, autoScrollSceneViews());
            painted.push_back(scene.paint(scale, budget, {"ui.root.scroll"}, views,
                                          [&scene] { prepareAutoScrollScene(scene.editor()); }));
        }
        ASSERT_FALSE(painted[0].rgb.empty());
        EXPECT_TRUE(painted[0].rgb == painted[1].rgb);
        // One line of text in a small view: less ink than the other scenes.
        expectGoldenText(painted[1], "autoscroll-scene-" + std::to_string(int(scale)) + ".png", scale != 2.0,
                         views, 1000);
    }
}

namespace {

// The alternative-readout scene of text_scene.py: a self-drawn one-line readout of 90 x 20 units at
// (30, 120) with an inner border of 3 units, not focused, whose text is wider than its inner
// width: the end of the text, right-aligned, with three '.' glyphs before the first whole
// character.
const char* const kReadoutAltText = "Static spectrum of the left channel";

std::string readoutAltSceneViews() {
    return goldenAt(
        "ui:readout-alt", "alt", 30, 120, 90, 20,
        std::string("inner-border=\"3\" font-name=\"shared::font.synthetic\" text-alignment=\"left\" "
                    "text-alignment-v=\"center\" text-color=\"/Ink\" title=\"") +
            kReadoutAltText + "\"");
}

} // namespace

// An alternative readout whose text overflows, not focused: the end of the text with the ellipsis,
// the same bytes with no render worker and with four, equal to the reference.
TEST(GoldenText, ReadoutAltSceneEqualsTheReferenceWithAnyWorkerBudget) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        std::vector<GoldenImage> painted;
        std::vector<CRasterRect> views;
        for (int budget : {0, 4}) {
            CGoldenTextPaint scene(300, 170, readoutAltSceneViews());
            painted.push_back(scene.paint(scale, budget, {"ui.root.alt"}, views));
        }
        ASSERT_FALSE(painted[0].rgb.empty());
        EXPECT_TRUE(painted[0].rgb == painted[1].rgb);
        // One short line: less ink than the other scenes.
        expectGoldenText(painted[1], "readout-alt-scene-" + std::to_string(int(scale)) + ".png", scale != 2.0,
                         views, 300);
    }
}

} // namespace goldentexttest

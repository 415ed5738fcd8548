// The main window's numbers and texts as a user reads them: every band and output readout has its
// unit beside it (the unit its parameter's converter names), the axes of the display are named
// with theirs, the level difference under the output knob says what it is, and the texts of the
// group tab, the axis names and the output meter's scale are drawn whole, each glyph inside the
// view that clips it, at the window's own scale and at a visual scale of 1.5.
#include "ProductEditorHost.h"

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Other/CPreparedImage.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Text/CCaptionText.h"
#include "UI/Views/CViewArea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace mainwindowcaptionstest {

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

// A glyph's box in window pixels.
struct CBox {
    double left, top, right, bottom;
};

// A glyph's image carries a row and a column of blank edge around its ink: an image that passes
// the view's edge by one pixel still shows all its ink.
constexpr double kGlyphEdge = 1.0;

bool inside(const CBox& b, const CLayoutRect& r) {
    return b.left >= r.x - kGlyphEdge && b.top >= r.y - kGlyphEdge && b.right <= r.x + r.width + kGlyphEdge &&
           b.bottom <= r.y + r.height + kGlyphEdge;
}

bool overlaps(const CBox& a, const CBox& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::vector<CBox> glyphBoxes(const CCaptionText& text) {
    std::vector<CBox> boxes;
    for (const auto& glyph : text.glyphs()) {
        if (!glyph.image || glyph.image->width == 0) continue;
        const double left = glyph.x + glyph.image->offsetX, top = glyph.y + glyph.image->offsetY;
        boxes.push_back({left, top, left + glyph.image->width, top + glyph.image->height});
    }
    return boxes;
}

class MainWindowCaptions : public test::ProductEditorHost {
protected:
    void store(const char* name, double value) {
        CAudioParamUpdate update;
        update.group = 0;
        update.elementCount = 1;
        update.elementSize = 1;
        update.isSingleGroup = param(name)->info()->isSingleGroup;
        update.isSingleElement = param(name)->info()->isSingleElement;
        update.values = &value;
        param(name)->applyUpdate(update, nullptr, CAudioParamChangeContext());
        poll();
        run(0.05);
    }
    void selectBand(int32_t selected) {
        store("plugin.modMain.modHalmira.eq-params.band-count", 5.0);
        store("plugin.modMain.modHalmira.eq-params.selected", double(selected));
    }
    // The unit the product's converter of a parameter names.
    std::string unitOf(const char* name) {
        CAudioParam* p = param(name);
        if (!p || p->info()->converters.count() == 0) return "(no converter)";
        return str(p->info()->converters[0]->label());
    }
    // The caption's glyphs as drawn now; every one must lie inside the caption's own view.
    std::vector<CBox> drawnGlyphs(CCaption* caption) {
        EXPECT_NE(caption, nullptr);
        if (!caption) return {};
        EXPECT_TRUE(caption->prepareDraw());
        const std::vector<CBox> boxes = glyphBoxes(caption->captionText());
        const CLayoutRect r = caption->area()->totalRect();
        for (const CBox& b : boxes)
            EXPECT_TRUE(inside(b, r)) << caption->getFullName().narrowData() << " \""
                                      << str(caption->captionText().text) << "\": glyph " << b.left << ","
                                      << b.top << ".." << b.right << "," << b.bottom << " outside " << r.x
                                      << "," << r.y << " " << r.width << "x" << r.height;
        return boxes;
    }
    // The glyphs of a ruler's labels.
    std::vector<std::pair<std::string, std::vector<CBox>>> rulerLabels(const std::string& path) {
        std::vector<std::pair<std::string, std::vector<CBox>>> labels;
        auto* ruler = find<CRuler>(path);
        EXPECT_NE(ruler, nullptr) << path;
        if (!ruler) return labels;
        auto* area = dynamic_cast<CRulerArea*>(ruler->findObject(CString(".label-area")));
        EXPECT_NE(area, nullptr) << path << " draws its labels in a label area";
        if (!area) return labels;
        EXPECT_TRUE(area->prepareDraw());
        for (int32_t i = 0; i < area->captionCount(); ++i) {
            CCaptionText* caption = area->caption(i);
            if (!caption->text.isEmpty()) labels.emplace_back(str(caption->text), glyphBoxes(*caption));
        }
        return labels;
    }
    void setVisualScale(double scale) {
        ASSERT_EQ(takeMessage(editor->setAttrDouble(CString("VisualScale"), scale, true)), "");
        poll();
        run(0.2);
    }
};

} // namespace

// With a band selected each band knob's number has its unit beside it, the unit of the band
// parameter's own converter; with none the unit goes with the number. The output gain and the
// level difference under it carry theirs, and the difference is named.
TEST_F(MainWindowCaptions, EveryBandAndOutputReadoutCarriesItsConvertersUnit) {
    const std::string band = "ui.main-window.band-panel.eq-parametric.";
    const struct {
        const char* knob;
        const char* parameter;
        const char* unit; // as the product's converters name it
    } knobs[] = {{"freq", "plugin.modMain.modHalmira.eq-params.freq", "Hz"},
                 {"gain", "plugin.modMain.modHalmira.eq-params.gain", "dB"},
                 {"bw", "plugin.modMain.modHalmira.eq-params.bw", "Oct"},
                 {"dyn", "plugin.modMain.modHalmira.eq-params.dyn", "%"}};
    selectBand(3);
    for (const auto& k : knobs) {
        SCOPED_TRACE(k.knob);
        EXPECT_EQ(unitOf(k.parameter), k.unit);
        const std::string knob = band + k.knob + "-knob.knob-base";
        auto* readout = find<CReadOut>(knob + ".readout");
        auto* unit = find<CCaption>(knob + ".unit");
        ASSERT_NE(readout, nullptr);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(str(unit->getAttrString("title")), unitOf(k.parameter));
        // Shown: the band's number (1 or more) makes it opaque.
        EXPECT_GE(unit->getAttrDouble("opacity"), 1.0);
        // Beside the number, on its line, both under the knob.
        const CLayoutRect n = readout->area()->totalRect(), u = unit->area()->totalRect();
        EXPECT_GE(u.x, n.x + n.width);
        EXPECT_EQ(u.y + u.height / 2, n.y + n.height / 2);
        const CLayoutRect view = find<CView>(band + k.knob + "-knob")->area()->totalRect();
        EXPECT_LE(u.x + u.width, view.x + view.width);
        EXPECT_FALSE(drawnGlyphs(unit).empty());
    }
    selectBand(0);
    for (const auto& k : knobs)
        EXPECT_EQ(find<CView>(band + k.knob + "-knob.knob-base.unit")->getAttrDouble("opacity"), 0.0) << k.knob;

    const std::string output = "ui.main-window.tabs-panel.output-panel.";
    auto* gainUnit = find<CCaption>(output + "out-gain-knob.knob-base.unit");
    ASSERT_NE(gainUnit, nullptr);
    EXPECT_EQ(str(gainUnit->getAttrString("title")), unitOf("plugin.modMain.modOutGain.gain"));
    EXPECT_FALSE(drawnGlyphs(gainUnit).empty());
    auto* diffTitle = find<CCaption>(output + "io-diff.title");
    auto* diffUnit = find<CCaption>(output + "io-diff.unit");
    ASSERT_NE(diffTitle, nullptr);
    ASSERT_NE(diffUnit, nullptr);
    EXPECT_EQ(str(diffTitle->getAttrString("title")), "Out - In");
    EXPECT_EQ(str(diffUnit->getAttrString("title")), "dB");
    const CLayoutRect number = find<CView>(output + "io-diff.caption")->area()->totalRect();
    EXPECT_LE(diffTitle->area()->totalRect().x + diffTitle->area()->totalRect().width, number.x);
    EXPECT_GE(diffUnit->area()->totalRect().x, number.x + number.width);
    EXPECT_FALSE(drawnGlyphs(diffTitle).empty());
    EXPECT_FALSE(drawnGlyphs(diffUnit).empty());
}

// Each axis of the display is named with its unit, outside the display and clear of every label
// of the three scales.
TEST_F(MainWindowCaptions, TheAxesAreNamedWithTheirUnitsClearOfTheirLabels) {
    const CLayoutRect display = find<CView>("ui.main-window.display-panel")->area()->totalRect();
    const CLayoutRect window = find<CView>("ui.main-window")->area()->totalRect();
    std::vector<CBox> labels;
    for (const char* ruler : {"ui.main-window.level-scale.ruler", "ui.main-window.gain-scale.ruler",
                              "ui.main-window.freq-scale.ruler"})
        for (const auto& [text, boxes] : rulerLabels(ruler)) labels.insert(labels.end(), boxes.begin(), boxes.end());
    ASSERT_GT(labels.size(), 20u);
    const std::string dB = unitOf("plugin.modMain.modOutGain.gain");
    const struct {
        const char* name;
        std::string title;
    } axes[] = {{"level-axis-title", "Level " + dB},
                {"gain-axis-title", "Gain " + dB},
                {"freq-axis-title", unitOf("plugin.modMain.modHalmira.eq-params.freq")}};
    for (const auto& axis : axes) {
        SCOPED_TRACE(axis.name);
        auto* caption = find<CCaption>(std::string("ui.main-window.") + axis.name);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(str(caption->getAttrString("title")), axis.title);
        const std::vector<CBox> glyphs = drawnGlyphs(caption);
        EXPECT_FALSE(glyphs.empty());
        const CBox displayBox{display.x, display.y, display.x + display.width, display.y + display.height};
        for (const CBox& g : glyphs) {
            EXPECT_TRUE(inside(g, window));
            EXPECT_FALSE(overlaps(g, displayBox));
            for (const CBox& l : labels) EXPECT_FALSE(overlaps(g, l)) << "runs into a scale label";
        }
    }
}

// The group tab's row names and buttons show their texts whole: no descender ("Everything",
// "Copy from", "Dynamics") is cut by its row or its button.
TEST_F(MainWindowCaptions, TheGroupTabsRowsShowTheirTextsWhole) {
    const std::string tabs = "ui.main-window.tabs-panel.";
    ASSERT_EQ(takeMessage(find<CView>(tabs + "tabs.tab-group")->runCommand(CString("mouse-release"), nullptr)), "");
    run(0.05);
    ASSERT_FALSE(find<CView>(tabs + "group-panel")->getAttrBool("is-hidden"));
    const std::string rows = tabs + "group-panel.rows.";
    int32_t checked = 0;
    for (const char* row :
         {"all", "ui-color", "spectrum-mode", "eq-areas", "static-spectrums", "equalizer", "dyn-mode"}) {
        for (const char* part : {".title", ".copy.caption", ".reset.caption"}) {
            SCOPED_TRACE(std::string(row) + part);
            auto* caption = find<CCaption>(rows + row + part);
            ASSERT_NE(caption, nullptr);
            EXPECT_FALSE(drawnGlyphs(caption).empty());
            ++checked;
        }
    }
    EXPECT_EQ(checked, 21);
    // Rows one under the other, each button inside the panel.
    const CLayoutRect panel = find<CView>(tabs + "group-panel")->area()->totalRect();
    double previousBottom = 0.0;
    for (const char* row :
         {"all", "ui-color", "spectrum-mode", "eq-areas", "static-spectrums", "equalizer", "dyn-mode"}) {
        const CLayoutRect copy = find<CView>(rows + row + ".copy")->area()->totalRect();
        EXPECT_GE(copy.y, previousBottom) << row;
        EXPECT_LE(copy.y + copy.height, panel.y + panel.height) << row;
        previousBottom = copy.y + copy.height;
    }
}

// The output meter's scale marks 0 dB between its +6 and its -12, and no label is cut: each is laid
// out whole inside the meter's panel, wide enough for its text, at scale 1 and at a visual scale of
// 1.5 (where "-60" was cut by the scale's narrow strip).
TEST_F(MainWindowCaptions, TheOutputMetersScaleMarksZeroAndDrawsEveryLabelWhole) {
    const std::string meter = "ui.main-window.meter-panel";
    for (double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        if (scale != 1.0) setVisualScale(scale);
        const CLayoutRect panel = find<CView>(meter)->area()->totalRect();
        auto* ruler = find<CRuler>(meter + ".meter.meter-body.meter-bars.ruler-scale");
        ASSERT_NE(ruler, nullptr);
        std::vector<std::string> texts;
        for (CObject* child : ruler->children()) {
            auto* label = dynamic_cast<CView*>(child);
            if (!label || child->getShortName().find("label") != 0 || label->getAttrString("title").isEmpty())
                continue;
            const std::string text = str(label->getAttrString("title"));
            texts.push_back(text);
            const CViewArea* area = label->area();
            const CLayoutRect whole = area->totalRect(), shown = area->clipRect();
            EXPECT_EQ(shown.width, whole.width) << text;
            EXPECT_EQ(shown.height, whole.height) << text;
            EXPECT_LE(area->value(CViewArea::kCompactWidth), shown.width) << text;
            EXPECT_TRUE(inside({shown.x, shown.y, shown.x + shown.width, shown.y + shown.height}, panel)) << text;
        }
        for (const char* want : {"6", "0", "-12", "-60"})
            EXPECT_EQ(std::count(texts.begin(), texts.end(), want), 1) << want;
    }
}

// The top bar spans the window at any width, its title frame taking part of the room; the band,
// group and meter sections share the bottom row 8 units apart, the band section growing too.
TEST_F(MainWindowCaptions, TheTopBarAndTheLowerSectionsGrowWithTheWindow) {
    auto* root = find<CView>("ui.main-window");
    ASSERT_NE(root, nullptr);
    struct CRow {
        CLayoutRect bar, name, band, tabs, meter;
    };
    std::vector<CRow> rows;
    for (const auto& [w, h] : {std::pair{790, 630}, std::pair{1600, 1000}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        ASSERT_EQ(takeMessage(root->setAttrInt(CString("width"), w, true)), "");
        ASSERT_EQ(takeMessage(root->setAttrInt(CString("height"), h, true)), "");
        ASSERT_EQ(takeMessage(root->updateLayout()), "");
        run(0.1);
        ASSERT_EQ(root->area()->totalRect().width, double(w));
        const auto rect = [&](const char* path) {
            return find<CView>(std::string("ui.main-window.") + path)->area()->totalRect();
        };
        const CRow row{rect("title-bar"), rect("title-bar.window-title"), rect("band-panel"), rect("tabs-panel"),
                       rect("meter-panel")};
        EXPECT_EQ(row.bar.x, 10.0);
        EXPECT_EQ(row.bar.width, w - 20.0);
        EXPECT_EQ(row.band.x, 10.0);
        EXPECT_EQ(row.tabs.x, row.band.x + row.band.width + 8.0);
        EXPECT_EQ(row.meter.x, row.tabs.x + row.tabs.width + 8.0);
        EXPECT_EQ(row.meter.x + row.meter.width, w - 10.0);
        EXPECT_GE(row.band.width, 370.0);
        EXPECT_GE(row.tabs.width, 296.0);
        rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].band.width, 370.0);
    EXPECT_GT(rows[1].band.width, rows[0].band.width + 200.0);
    EXPECT_GT(rows[1].tabs.width, rows[0].tabs.width + 200.0);
    EXPECT_GT(rows[1].name.width, rows[0].name.width);
}

} // namespace mainwindowcaptionstest

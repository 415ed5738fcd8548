// The ruler's label layer: captions in its label area or readout views placed on the ticks beside
// (or, maxed, inside) the ruled view, labels hidden outside the visible part, long and short
// label forms, the end readouts shown while hovered or while an edit box is open, the hint of
// exported channels, and the rebuilds that a ruled view's geometry and readiness start.
#include "UI/Support/ViewTestSupport.h"

#include "Support/SyntheticFont.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Text/CCaptionText.h"
#include "UI/Views/CViewArea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace rulerlabelstest {

namespace {

using kel::CRuler;
using kel::CRulerArea;
using kel::CString;

// An editor with the synthetic font under "shared::font.synthetic".
struct RulerLabelWorld {
    texttest::SyntheticShared shared;
    viewtest::CEditor editor;

    // A ruler "ruler" beside the view "graph" (200 x 200, at the given offset inside a 400 x 300
    // root) on the range -12 .. 12, with a label area and the given attributes.
    void build(const std::string& rulerAttrs, const std::string& graphAttrs = "",
               const std::string& extra = "") {
        // The defaults, each replaced by an attribute of the same name in rulerAttrs.
        std::map<std::string, std::string> attrs{{"placement", "right"},
                                                 {"width", "30"},
                                                 {"ruled-view", "^.graph"},
                                                 {"min-max", "^.range"},
                                                 {"hairline-lengths", "4 5 6 8"},
                                                 {"ruler-size", "30"},
                                                 {"label-size", "20"},
                                                 {"label-format", "%.0f"},
                                                 {"ruler-stepping", "0.5/1/3 1/3/6 3/6/12"},
                                                 {"font-name", "shared::font.synthetic"},
                                                 {"label-area-path", ".label-area"}};
        const std::regex pair("([a-z-]+)=\"([^\"]*)\"");
        for (auto it = std::sregex_iterator(rulerAttrs.begin(), rulerAttrs.end(), pair);
             it != std::sregex_iterator(); ++it)
            attrs[(*it)[1]] = (*it)[2];
        std::string element = "<ui:ruler name=\"ruler\"";
        for (const auto& [key, value] : attrs) element += " " + key + "=\"" + value + "\"";
        const std::string xml =
            "<ui:min-max name=\"range\" min=\"-12\" max=\"12\"/>" + element +
            "><ui:ruler-area name=\"label-area\" placement=\"overlay\" width=\"1\" height=\"1\" "
            "text-color=\"Ink\"/></ui:ruler>" +
            extra +
            "<ui:view name=\"graph\" placement=\"overlay\" width=\"200\" height=\"200\" outer-border=\"L40 "
            "T50\" " +
            graphAttrs + "/>";
        std::string all = viewtest::editorXml(xml);
        all.insert(all.find("<editor>") + 8, templates);
        editor.buildOk(all);
        ruler = editor.find<CRuler>("ui.root.ruler");
        graph = editor.view("ui.root.graph");
        labelArea = editor.find<CRulerArea>("ui.root.ruler.label-area");
        ASSERT_NE(ruler, nullptr);
        ASSERT_NE(graph, nullptr);
        ASSERT_EQ(layout(), "");
    }
    std::string layout() { return kel::test::takeMessage(editor.view("ui.root")->updateLayout()); }
    std::string rebuild() { return kel::test::takeMessage(ruler->rebuildLabels()); }
    // The caption texts, in order.
    std::vector<std::string> captionTexts() const {
        std::vector<std::string> out;
        for (int32_t i = 0; labelArea && i < labelArea->captionCount(); ++i)
            out.push_back(kel::test::text(labelArea->caption(i)->text));
        return out;
    }
    const kel::CCaptionText* captionWithText(const char* text) const {
        for (int32_t i = 0; labelArea && i < labelArea->captionCount(); ++i)
            if (labelArea->caption(i)->text == text) return labelArea->caption(i);
        return nullptr;
    }

    std::string templates; // run-time templates of the test
    CRuler* ruler = nullptr;
    kel::CView* graph = nullptr;
    CRulerArea* labelArea = nullptr;
};

bool hasText(const std::vector<std::string>& texts, const char* text) {
    for (const std::string& t : texts)
        if (t == text) return true;
    return false;
}

TEST(RulerLabels, CaptionsSitOnTheirTicksBesideTheVisibleEdge) {
    RulerLabelWorld w;
    w.build("is-show-labels=\"true\" label-shift=\"12\"");
    ASSERT_NE(w.labelArea, nullptr);
    ASSERT_EQ(w.rebuild(), "");
    const kel::CLayoutRect full = w.graph->area()->totalRect();
    const kel::CLayoutRect visible = w.graph->area()->clipRect();
    ASSERT_EQ(full.height, 200.0);

    // 24 dB over 199 rows with labels 20 rows long: the medium steps 1 and 3 lie closer than
    // 1.6 labels (8.3 and 24.9 rows), so the coarsest entry is taken: labels every 6 dB.
    std::vector<std::string> texts = w.captionTexts();
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"-12", "-6", "0", "12", "6"}));
    // Each label: centred on its value's row (maximum on row 0, minimum on row 199), left edge
    // 12 pixels right of the view's visible right edge, box 30 x 20.
    for (double value : {12.0, -12.0, 0.0, 6.0, -6.0}) {
        char text[16];
        std::snprintf(text, sizeof(text), "%.0f", value);
        const kel::CCaptionText* c = w.captionWithText(text);
        ASSERT_NE(c, nullptr) << text;
        const double row = (12.0 - value) / 24.0 * 199.0;
        EXPECT_EQ(c->y, std::round(full.y + row - 10.0)) << text;
        EXPECT_EQ(c->x, visible.x + visible.width + 12.0) << text;
        EXPECT_EQ(c->availableWidth, 30.0);
        EXPECT_EQ(c->availableHeight, 20.0);
        EXPECT_EQ(c->font, w.shared.font());
        EXPECT_EQ(c->alignV, kel::CCaptionText::kAlignCenter); // vertical ruler
    }
    // The area covers the label boxes: from the maximum's box to the minimum's.
    EXPECT_EQ(w.labelArea->area()->value(kel::CViewArea::kOuterLeft), visible.x + visible.width + 12.0);
    EXPECT_EQ(w.labelArea->area()->value(kel::CViewArea::kOuterTop), full.y - 10.0);
}

TEST(RulerLabels, MaxedRulerTakesNoRoomAndPutsItsLabelsInside) {
    RulerLabelWorld w;
    w.build("is-show-labels=\"true\" label-shift=\"12\" is-maxed=\"true\"");
    ASSERT_EQ(w.rebuild(), "");
    EXPECT_EQ(w.ruler->area()->totalRect().width, 0.0);
    const kel::CLayoutRect visible = w.graph->area()->clipRect();
    const kel::CCaptionText* zero = w.captionWithText("0");
    ASSERT_NE(zero, nullptr);
    // ruler-size + shift = 42 pixels inside the visible right edge.
    EXPECT_EQ(zero->x, visible.x + visible.width - 42.0);
}

TEST(RulerLabels, LabelsOffKeepTickLinesAndHairlines) {
    RulerLabelWorld w;
    w.build("is-show-labels=\"false\"");
    ASSERT_EQ(w.rebuild(), "");
    EXPECT_TRUE(w.ruler->scale().labels.empty());
    EXPECT_EQ(w.labelArea->captionCount(), 0);
    kel::CArray<double> hairlines;
    EXPECT_GT(w.ruler->getHairlinePositions(hairlines), 3);
    EXPECT_FALSE(w.ruler->tickLines().empty());
}

TEST(RulerLabels, ScrolledViewHidesLabelsAndTicksOutsideItsVisiblePart) {
    RulerLabelWorld w;
    // The graph is 400 high inside a 200-high box: only its top half is visible.
    const std::string xml =
        "<ui:min-max name=\"range\" min=\"-12\" max=\"12\"/>"
        "<ui:ruler name=\"ruler\" placement=\"right\" width=\"30\" ruled-view=\"^.box.graph\" "
        "min-max=\"^.range\" hairline-lengths=\"4 5 6 8\" ruler-size=\"30\" label-size=\"20\" "
        "label-format=\"%.0f\" ruler-stepping=\"0.5/1/3 1/3/6 3/6/12\" font-name=\"shared::font.synthetic\" "
        "label-area-path=\".label-area\" is-show-labels=\"true\">"
        "<ui:ruler-area name=\"label-area\" placement=\"overlay\" width=\"1\" height=\"1\"/></ui:ruler>"
        "<ui:view name=\"box\" placement=\"overlay\" width=\"200\" height=\"200\" outer-border=\"L40 T50\">"
        "<ui:view name=\"graph\" placement=\"overlay\" width=\"200\" height=\"400\"/></ui:view>";
    w.editor.buildOk(viewtest::editorXml(xml));
    w.ruler = w.editor.find<CRuler>("ui.root.ruler");
    w.graph = w.editor.view("ui.root.box.graph");
    w.labelArea = w.editor.find<CRulerArea>("ui.root.ruler.label-area");
    ASSERT_EQ(w.layout(), "");
    ASSERT_EQ(w.rebuild(), "");
    const kel::CLayoutRect full = w.graph->area()->totalRect();
    const kel::CLayoutRect visible = w.graph->area()->clipRect();
    ASSERT_EQ(full.height, 400.0);
    ASSERT_LT(visible.height, full.height);

    // No tick line or hairline below the visible part.
    for (const auto& [level, points] : w.ruler->tickLines())
        for (const auto& pt : points) EXPECT_LE(pt.y, visible.y + visible.height) << level;
    kel::CArray<double> hairlines;
    w.ruler->getHairlinePositions(hairlines);
    for (int32_t i = 0; i < hairlines.count(); ++i) EXPECT_LE(hairlines[i], visible.y + visible.height);
    // The minimum's label lies on the hidden bottom row: its caption is empty; the maximum's shows.
    const std::vector<std::string> texts = w.captionTexts();
    EXPECT_TRUE(hasText(texts, "12"));
    EXPECT_FALSE(hasText(texts, "-12"));
    EXPECT_TRUE(hasText(texts, ""));
}

TEST(RulerLabels, LongAndShortForms) {
    struct Case {
        const char* placement;
        bool useInChannelLabels;
        const char* items; // '|' between the list's items
        double labelSize;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // Horizontal: long forms while every long form fits the box.
        {"bottom", true, "Left;L|Right;R", 200, {"Left", "Right"}},
        {"bottom", true, "Left;L|Right;R", 6, {"L", "R"}},
        // Vertical: one long form of two characters or more is enough for the short forms.
        {"right", true, "Left;L|Right;R", 200, {"L", "R"}},
        {"right", true, "A;L|B;R", 200, {"A", "B"}},
        // Without the attribute always the short forms.
        {"bottom", false, "Left;L|Right;R", 200, {"L", "R"}},
        // A label without ';' shows its whole text.
        {"bottom", false, "Left|Right", 200, {"Left", "Right"}},
    };
    for (const Case& c : cases) {
        std::string list = "<ui:value-list-manual name=\"names\">";
        std::string items = c.items;
        for (size_t from = 0;;) {
            const size_t bar = items.find('|', from);
            list += "<ui:textview-p content=\"" + items.substr(from, bar - from) + "\"/>";
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
        list += "</ui:value-list-manual>";
        RulerLabelWorld w;
        w.build(
            std::string("is-show-labels=\"true\" is-labels-linear=\"true\" titles=\"^.names\" placement=\"") +
                c.placement + "\" is-use-in-channel-labels=\"" + (c.useInChannelLabels ? "true" : "false") +
                "\" label-size=\"" + std::to_string(c.labelSize) + "\" ruler-stepping=\"\"",
            "", list);
        ASSERT_EQ(w.rebuild(), "") << c.items;
        std::vector<std::string> texts = w.captionTexts();
        std::sort(texts.begin(), texts.end());
        std::vector<std::string> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(texts, expected) << c.placement << " " << c.items << " " << c.labelSize;
    }
}

TEST(RulerLabels, MaxedEndLabelsStayUnlessMoreThanAThirdHangsOut) {
    // The ends written by another control, start .. 199 - start, labels 20 rows long and centred:
    // the maximum's box begins 10 - start rows before the view's first row, the minimum's ends
    // 9 - start rows after its last (row 199 of 200); 30 % of 20 rows is 6.
    struct Case {
        double start;
        bool maxKept;
        bool minKept;
    };
    const Case cases[] = {
        {10.0, true, true}, {4.0, true, true}, {3.0, false, true}, {2.0, false, false}, {0.0, false, false}};
    for (const Case& c : cases) {
        RulerLabelWorld w;
        w.build("is-show-labels=\"true\" is-maxed=\"true\" ruler-stepping=\"\"");
        w.ruler->scale().startPosition = c.start;
        w.ruler->scale().endPosition = 199.0 - c.start;
        w.ruler->setExternalPositions(true);
        ASSERT_EQ(w.rebuild(), "");
        const std::vector<std::string> texts = w.captionTexts();
        EXPECT_EQ(hasText(texts, "12"), c.maxKept) << c.start;
        EXPECT_EQ(hasText(texts, "-12"), c.minKept) << c.start;
        EXPECT_TRUE(hasText(texts, "0")) << c.start;
    }
}

TEST(RulerLabels, ReadoutLabelsAreMadeOnceAndFadedWhenUnused) {
    RulerLabelWorld w;
    w.templates = "<template name=\"test:ruler-label\"><ui:view placement=\"overlay\"/></template>";
    w.build("is-show-labels=\"true\" is-label-readout=\"true\" label-readout-tag=\"test:ruler-label\" "
            "ruler-stepping=\"\" tab-group=\"rulers\"");
    ASSERT_EQ(w.rebuild(), "");
    // End marks and zero: three labels, three readouts named "label".
    ASSERT_EQ(w.ruler->labelReadouts().size(), 3u);
    std::vector<std::string> titles;
    for (kel::CView* r : w.ruler->labelReadouts()) {
        EXPECT_EQ(kel::test::text(r->getName()).rfind("ui.root.ruler.label", 0), 0u);
        EXPECT_EQ(r->opacity(), 1.0);
        EXPECT_EQ(r->getAttrString("tab-group"), "rulers");
        EXPECT_EQ(r->getAttrString("text-alignment-v"), "center");
        titles.push_back(kel::test::text(r->getAttrString("title")));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"12", "-12", "0"}));
    EXPECT_EQ(w.ruler->labelReadouts()[1]->getAttrInt("element"), 1);

    // A range with zero at its end has no zero label: the third readout fades, none is made.
    ASSERT_EQ(w.editor.set(w.editor.find<kel::CObject>("ui.root.range"), "min", "0"), "");
    ASSERT_EQ(w.rebuild(), "");
    ASSERT_EQ(w.ruler->labelReadouts().size(), 3u);
    EXPECT_EQ(w.ruler->labelReadouts()[2]->opacity(), 0.0);
    EXPECT_EQ(w.ruler->labelReadouts()[1]->getAttrString("title"), "0");
}

TEST(RulerLabels, HoverShowsTheEndReadoutsAndAnOpenEditBoxKeepsThem) {
    RulerLabelWorld w;
    const std::string readouts =
        "<ui:view name=\"readout-max\" placement=\"overlay\" width=\"30\" height=\"20\">"
        "<ui:view name=\"title\" width=\"30\" height=\"20\"/></ui:view>"
        "<ui:view name=\"readout-min\" placement=\"overlay\" width=\"30\" height=\"20\">"
        "<ui:view name=\"title\" width=\"30\" height=\"20\"/></ui:view>";
    w.build("is-show-labels=\"true\" ruler-stepping=\"\" readout-max=\"^.readout-max\" "
            "readout-min=\"^.readout-min\" readout-max-title=\"^.readout-max.title\" "
            "readout-min-title=\"^.readout-min.title\"",
            "", readouts);
    kel::CView* top = w.editor.view("ui.root.readout-max");
    kel::CView* bottom = w.editor.view("ui.root.readout-min");
    ASSERT_NE(top, nullptr);
    ASSERT_NE(bottom, nullptr);
    ASSERT_EQ(w.rebuild(), "");
    EXPECT_EQ(top->opacity(), 0.0);
    EXPECT_EQ(bottom->opacity(), 0.0);

    ASSERT_EQ(kel::test::takeMessage(w.ruler->onMouseEnter()), "");
    EXPECT_TRUE(w.ruler->isHovered());
    ASSERT_EQ(w.layout(), ""); // the hover asked for a rebuild
    EXPECT_EQ(top->opacity(), 1.0);
    EXPECT_EQ(bottom->opacity(), 1.0);
    // Each frame lies on its end label, relative to the ruler's own rectangle.
    const kel::CLayoutRect full = w.graph->area()->totalRect();
    const kel::CLayoutRect visible = w.graph->area()->clipRect();
    const kel::CLayoutRect own = w.ruler->area()->totalRect();
    EXPECT_EQ(top->area()->value(kel::CViewArea::kOuterTop), full.y - 10.0 - own.y);
    EXPECT_EQ(bottom->area()->value(kel::CViewArea::kOuterTop), full.y + 199.0 - 10.0 - own.y);
    EXPECT_EQ(top->area()->value(kel::CViewArea::kOuterLeft), visible.x + visible.width - own.x);

    // The user opens an edit box, then the pointer leaves: the readouts stay.
    kel::CView* title = w.editor.view("ui.root.readout-max.title");
    ASSERT_EQ(kel::test::takeMessage(title->sendEventNoArgs(CString("editbox-shown"), false)), "");
    EXPECT_TRUE(w.ruler->isEditboxShown());
    ASSERT_EQ(kel::test::takeMessage(w.ruler->onMouseExit()), "");
    ASSERT_EQ(w.layout(), "");
    EXPECT_EQ(top->opacity(), 1.0);
    // The edit box closes: they go.
    ASSERT_EQ(kel::test::takeMessage(title->sendEventNoArgs(CString("editbox-hidden"), false)), "");
    EXPECT_FALSE(w.ruler->isEditboxShown());
    ASSERT_EQ(w.layout(), "");
    EXPECT_EQ(top->opacity(), 0.0);
    EXPECT_EQ(bottom->opacity(), 0.0);
}

TEST(RulerLabels, HintListsTheRoutingLabelsOrNotAvailable) {
    struct Case {
        std::vector<const char*> items;
        const char* hint;
    };
    const Case cases[] = {
        {{}, "Channels on the level meter: N/A"},
        {{"L", "R"}, "Channels on the level meter: L, R"},
        {{"C"}, "Channels on the level meter: C"},
    };
    for (const Case& c : cases) {
        std::string list = "<ui:value-list-manual name=\"routing\">";
        for (const char* item : c.items) list += std::string("<ui:textview-p content=\"") + item + "\"/>";
        list += "</ui:value-list-manual>";
        RulerLabelWorld w;
        w.build("is-export-channels-to-hint=\"true\" audio-routing-labels=\"^.routing\" "
                "hint=\"Channels on the level meter: %s\"",
                "", list);
        EXPECT_EQ(w.ruler->getAttrString("hint"), c.hint);
    }
}

TEST(RulerLabels, FontNameErrors) {
    RulerLabelWorld w;
    w.build("");
    EXPECT_EQ(w.ruler->font(), w.shared.font());
    EXPECT_EQ(w.editor.set(w.ruler, "font-name", ""), "Attribute 'font-name' is empty");
    EXPECT_EQ(w.editor.set(w.ruler, "font-name", "shared::font.none"), "Font 'shared::font.none' not found.");
    EXPECT_EQ(w.ruler->font(), w.shared.font()); // the previous font stays
}

TEST(RulerLabels, RulerReadyIsSentAndALaterRuledViewIsWaitedFor) {
    RulerLabelWorld w;
    // The ruled view does not exist when the ruler is made.
    const std::string xml =
        "<ui:min-max name=\"range\" min=\"-12\" max=\"12\"/>"
        "<ui:ruler name=\"ruler\" placement=\"left\" width=\"30\" ruled-view=\"^.graph\" min-max=\"^.range\" "
        "hairline-lengths=\"4 5 6 8\" ruler-stepping=\"1/3\"/>";
    kel::test::CEventRecorder::registerType();
    w.editor.buildOk(viewtest::editorXml(
        xml, "width=\"400\" height=\"300\"",
        "<test:event-recorder name=\"rec\" events=\"ruler-ready\" targets=\"ui.root.ruler\"/>"));
    auto* rec = w.editor.find<kel::test::CEventRecorder>("ui.rec");
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(rec->heard.size(), 1u);
    EXPECT_EQ(rec->heard[0].event, "ruler-ready");
    w.ruler = w.editor.find<CRuler>("ui.root.ruler");
    ASSERT_NE(w.ruler, nullptr);
    ASSERT_EQ(w.layout(), "");
    kel::CArray<double> hairlines;
    EXPECT_EQ(w.ruler->getHairlinePositions(hairlines), 0);

    // The view arrives: its "view-ready" makes the next layout build the ruler.
    kel::CAttrMap attrs;
    attrs.findOrInsertCStr("placement")->value.setText(CString("overlay"));
    attrs.findOrInsertCStr("width")->value.setText(CString("200"));
    attrs.findOrInsertCStr("height")->value.setText(CString("200"));
    kel::CView* made = nullptr;
    ASSERT_EQ(kel::test::takeMessage(w.editor.view("ui.root")->createChild(made, CString("ui:view"),
                                                                           CString("graph"), false, &attrs)),
              "");
    ASSERT_EQ(w.layout(), "");
    EXPECT_GT(w.ruler->getHairlinePositions(hairlines), 0);
    EXPECT_EQ(w.ruler->scale().endPosition, 199.0);
}

TEST(RulerLabels, ResizedRuledViewRebuildsTheRuler) {
    RulerLabelWorld w;
    w.build("");
    EXPECT_EQ(w.ruler->scale().endPosition, 199.0);
    ASSERT_EQ(w.editor.set(w.graph, "height", "120"), "");
    ASSERT_EQ(w.layout(), "");
    EXPECT_EQ(w.ruler->scale().endPosition, 119.0);
    kel::CArray<double> hairlines;
    ASSERT_GT(w.ruler->getHairlinePositions(hairlines), 0);
    for (int32_t i = 0; i < hairlines.count(); ++i)
        EXPECT_LE(hairlines[i], w.graph->area()->totalRect().y + 119.0);
}

TEST(RulerLabels, EmptySteppingParameterBringsBackTheAttributeList) {
    RulerLabelWorld w;
    w.build("ruler-stepping=\"1/3 3/6/12\"");
    w.ruler->scale().steppings.clear();
    // The stepping parameter (second registration) gives no text: the attribute's list returns.
    kel::CUIParamChangeInfo change;
    change.index = 1;
    ASSERT_EQ(kel::test::takeMessage(w.ruler->onUIParamChangeIndexed(change)), "");
    ASSERT_EQ(w.ruler->scale().steppings.size(), 2u);
    EXPECT_EQ(w.ruler->scale().steppings[1].step[2], 12.0);
    // An attribute that became invalid in the meantime is reported.
    kel::CError::destroy(w.ruler->setAttr(CString("ruler-stepping"), CString("1/2/3/4"), false));
    EXPECT_EQ(kel::test::takeMessage(w.ruler->onUIParamChangeIndexed(change)),
              "Invalid ruler-stepping format.");
}

} // namespace

} // namespace rulerlabelstest

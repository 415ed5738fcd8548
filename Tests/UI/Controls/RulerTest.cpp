// The ruler view: its required tick lengths, the stepping attribute, the label-format check, and
// the rebuild that places ticks along the ruled view and exports the non-minor ones as hairlines.
#include "UI/Support/ViewTestSupport.h"

#include "UI/Controls/CRuler.h"
#include "UI/Views/CViewArea.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rulertest {

namespace {

// The ruler is docked left and names its sibling "graph" by a relative path, although the graph
// comes after it in the markup. The attributes are pasted in as they are, so callers pass complete
// name="value" pairs. With withGraph false the path leads to no view.
std::string rulerXml(const std::string& rulerAttrs, bool withGraph = true) {
    const std::string graph = withGraph ? "<ui:view name=\"graph\" placement=\"overlay\" width=\"200\" "
                                          "height=\"200\"/>"
                                        : "";
    return viewtest::editorXml(
        "<ui:ruler name=\"ruler\" placement=\"left\" width=\"30\" ruled-view=\"^.graph\" " + rulerAttrs +
        "/>" + graph);
}

TEST(Ruler, HairlineLengthsNeedFourNumbers) {
    struct Case {
        const char* text;
        bool ok;
        // Left at zero in the rows that must fail, where it is never compared.
        int32_t lengths[4];
    };
    const Case cases[] = {
        {"4 5 6 8", true, {4, 5, 6, 8}},
        {"  4  5 6   8 ", true, {4, 5, 6, 8}},
        {"4.5 -2.5 x 8", true, {5, -3, 0, 8}}, // half away from zero; no number reads 0
        {"4 5 6", false, {}},
        {"4 5 6 8 9", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        // Each row gets its own editor, so lines holds messages from this build alone.
        viewtest::CEditor editor;
        const std::vector<std::string> lines =
            editor.build(rulerXml(std::string("hairline-lengths=\"") + c.text + "\""));
        // A refused row stops at the message check, so nothing is looked up or compared in an
        // editor whose build reported an error.
        if (!c.ok) {
            ASSERT_FALSE(lines.empty()) << c.text;
            EXPECT_EQ(lines[0], "Invalid 'hairline-lengths' value.") << c.text;
            continue;
        }
        // The message may index lines[0] because gtest evaluates it only on failure, which here
        // means lines is not empty.
        ASSERT_TRUE(lines.empty()) << c.text << ": " << lines[0];
        auto* ruler = editor.find<kel::CRuler>("ui.root.ruler");
        ASSERT_NE(ruler, nullptr);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(ruler->tickLengths()[i], c.lengths[i]) << c.text << " " << i;
    }
}

TEST(Ruler, SteppingAttribute) {
    viewtest::CEditor editor;
    editor.buildOk(rulerXml("hairline-lengths=\"4 5 6 8\" ruler-stepping=\"0.5/1/3 1/3/6 3/6/12\""));
    auto* ruler = editor.find<kel::CRuler>("ui.root.ruler");
    ASSERT_NE(ruler, nullptr);
    ASSERT_EQ(ruler->scale().steppings.size(), 3u);
    EXPECT_EQ(ruler->scale().steppings[2].step[2], 12.0);

    // The set call returns the error text, empty on success. The new text replaces the three
    // entries instead of adding to them, and with two numbers the first serves as both of the
    // smaller steps: 1/3 becomes 1, 1, 3.
    EXPECT_EQ(editor.set(ruler, "ruler-stepping", "1/3"), "");
    ASSERT_EQ(ruler->scale().steppings.size(), 1u);
    EXPECT_EQ(ruler->scale().steppings[0].step[0], 1.0);
    EXPECT_EQ(ruler->scale().steppings[0].step[1], 1.0);
    EXPECT_EQ(ruler->scale().steppings[0].step[2], 3.0);

    // A refused text also clears the list: the first one here drops the 1/3 entry set above. In
    // "1/3 7" the valid first entry is not kept either.
    for (const char* bad : {"1/2/3/4", "3", "1/3 7"}) {
        EXPECT_EQ(editor.set(ruler, "ruler-stepping", bad), "Invalid ruler-stepping format.") << bad;
        EXPECT_TRUE(ruler->scale().steppings.empty()) << bad;
    }
    // An empty text leaves the same empty list as a refused one, but reports no error.
    EXPECT_EQ(editor.set(ruler, "ruler-stepping", ""), "");
    EXPECT_TRUE(ruler->scale().steppings.empty());
}

TEST(Ruler, LabelFormatIsCheckedWhenSet) {
    viewtest::CEditor editor;
    editor.buildOk(rulerXml("hairline-lengths=\"4 5 6 8\" label-format=\"%.1f dB\""));
    auto* ruler = editor.find<kel::CRuler>("ui.root.ruler");
    ASSERT_NE(ruler, nullptr);
    EXPECT_EQ(ruler->scale().labelFormat, "%.1f dB");
    // Unlike a bad stepping, a bad format reports no error: the ruler quietly falls back to "%g".
    // Only a format with a single floating-point conversion, with or without text around it as in
    // "%.1f dB", is kept as given.
    for (const char* bad : {"%s", "%d", "%f %f", "%n"}) {
        EXPECT_EQ(editor.set(ruler, "label-format", bad), "") << bad;
        EXPECT_EQ(ruler->scale().labelFormat, "%g") << bad;
    }
    EXPECT_EQ(editor.set(ruler, "label-format", "%.0f"), "");
    EXPECT_EQ(ruler->scale().labelFormat, "%.0f");
    EXPECT_EQ(editor.set(ruler, "label-format", ""), "");
    EXPECT_EQ(ruler->scale().labelFormat, ""); // empty stays empty: no labels printed
}

TEST(Ruler, VerticalRebuildExportsNonMinorTicksAsHairlines) {
    viewtest::CEditor editor;
    editor.buildOk(rulerXml("hairline-lengths=\"4 5 6 8\" ruler-stepping=\"0.1/0.2/0.5\""));
    auto* ruler = editor.find<kel::CRuler>("ui.root.ruler");
    kel::CView* graph = editor.view("ui.root.graph");
    ASSERT_NE(ruler, nullptr);
    ASSERT_NE(graph, nullptr);
    // Ticks, hairlines and tick lines are all read from this rebuild, so it has to succeed before
    // any check below.
    ASSERT_EQ(ruler->rebuildLabels(), nullptr);

    EXPECT_TRUE(ruler->isVertical());
    const kel::CLayoutRect full = graph->area()->totalRect();
    const kel::CLayoutRect visible = graph->area()->clipRect();
    // The 199 used below is this height less one, so the test stops here if the layout gives
    // another size.
    ASSERT_EQ(full.height, 200.0);
    // Maximum at the top of the 200-pixel view, minimum on its last row.
    EXPECT_EQ(ruler->scale().startPosition, 0.0);
    EXPECT_EQ(ruler->scale().endPosition, 199.0);

    // Hairlines: every non-minor tick, level by level, moved by the view's top.
    std::vector<double> expected;
    // The order matters, because the exported positions are compared index by index.
    for (int level = 0; level < kel::CRulerScale::kLevelCount; ++level)
        for (int32_t i = 0; i < ruler->scale().ticks[level].count(); ++i)
            if (!ruler->scale().ticks[level][i].isMinor)
                expected.push_back(ruler->scale().ticks[level][i].position + full.y);
    kel::CArray<double> positions;
    // Matching counts are asserted first, since the loop below indexes positions by the size of
    // expected.
    ASSERT_EQ(ruler->getHairlinePositions(positions), int32_t(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(positions[int32_t(i)], expected[i]) << i;
    // The end marks at 0 and 199 are among them, and the medium 0.2 steps too (y + 199 * 0.8 ...).
    bool top = false, bottom = false, mid = false;
    for (double p : expected) {
        top |= p == full.y;
        bottom |= p == full.y + 199.0;
        // With the maximum at the top and a range of 0 to 1, 0.6 of the way down is the value 0.4,
        // at 199 * 0.6 = 119.4. That is a multiple of 0.2 but not of 0.5, so it can only come from
        // the medium step. The tolerance absorbs rounding in the fraction, while the whole-number
        // ends compare exactly.
        mid |= std::fabs(p - (full.y + 199.0 * 0.6)) < 1e-9;
    }
    EXPECT_TRUE(top && bottom && mid);

    // Tick lines lie on the view's left edge, one per tick at whole pixels.
    for (const auto& [level, points] : ruler->tickLines())
        for (const auto& pt : points) EXPECT_EQ(pt.x, int32_t(std::lround(visible.x))) << level;
    EXPECT_FALSE(ruler->tickLines().at(0).empty()); // minor ticks drawn, never hairlines
}

TEST(Ruler, NothingBuiltWithoutRuledView) {
    viewtest::CEditor editor;
    editor.buildOk(rulerXml("hairline-lengths=\"4 5 6 8\"", false));
    auto* ruler = editor.find<kel::CRuler>("ui.root.ruler");
    ASSERT_NE(ruler, nullptr);
    ASSERT_EQ(ruler->rebuildLabels(), nullptr);
    kel::CArray<double> positions;
    // Seeded with a value so the test can tell that the call empties the caller's array and does
    // not merely add nothing to it.
    positions.add(5.0);
    EXPECT_EQ(ruler->getHairlinePositions(positions), 0);
    EXPECT_EQ(positions.count(), 0);
}

TEST(Ruler, ExternalPositionsSurviveRebuilds) {
    viewtest::CEditor editor;
    editor.buildOk(rulerXml("hairline-lengths=\"4 5 6 8\""));
    auto* ruler = editor.find<kel::CRuler>("ui.root.ruler");
    ASSERT_NE(ruler, nullptr);
    // Both ends differ from the 0 and 199 a rebuild takes from the 200-pixel graph, so overwriting
    // them would show. The flag has to be set before the rebuild for them to be kept.
    ruler->scale().startPosition = 10.0;
    ruler->scale().endPosition = 90.0;
    ruler->setExternalPositions(true);
    ASSERT_EQ(ruler->rebuildLabels(), nullptr);
    EXPECT_EQ(ruler->scale().startPosition, 10.0);
    EXPECT_EQ(ruler->scale().endPosition, 90.0);
}

} // namespace

} // namespace rulertest

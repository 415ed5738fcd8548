// The product's rulers on the product's editor and instance: the dB, frequency and level-meter
// templates built beside a view, with their tick lengths, steppings, labels in the label area or
// as readouts, the level meter's channel hint, and an end readout whose typed value is one undo
// entry on its parameter.
#include "UI/Support/ReadOutSupport.h"

#include "Other/CImageSet.h"
#include "Other/CPreparedImage.h"
#include "UI/Binding/CValueList.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Text/CCaptionText.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace rulerproducttest {

namespace {

using namespace readouttest;

class RulerProductTest : public ProductEditorRig {
protected:
    // The range "range" of minimum .. maximum, the view "graph" and the ruler "ruler".
    CRuler* build(const char* templateName, const char* minimum, const char* maximum, bool isLog,
                  const char* w, const char* h, std::map<std::string, std::string> extra = {}) {
        if (!add(root, "ui:min-max", "range",
                 {{"min", minimum}, {"max", maximum}, {"is-log", isLog ? "1" : "0"}}))
            return nullptr;
        if (!add(root, "ui:view", "graph", {{"placement", "overlay"}, {"width", w}, {"height", h}}))
            return nullptr;
        std::map<std::string, std::string> attrs{{"ruled-view", "^.graph"}, {"min-max", "^.range"}};
        for (const auto& [key, value] : extra) attrs[key] = value;
        auto* made = dynamic_cast<CRuler*>(add(root, templateName, "ruler", attrs));
        EXPECT_NE(made, nullptr);
        EXPECT_EQ(layout(), "");
        return made;
    }
    static std::vector<std::string> captionTexts(CRuler* r) {
        std::vector<std::string> out;
        auto* area = dynamic_cast<CRulerArea*>(r->findObject(CString(".label-area")));
        for (int32_t i = 0; area && i < area->captionCount(); ++i)
            if (!area->caption(i)->text.isEmpty()) out.push_back(str(area->caption(i)->text));
        return out;
    }
    // No glyph of the ruler's captions meets a pixel of its tick lines: every line lies in the band
    // from g to g + the end marks' length off the view, on its row (vertical ruler) or column.
    static void expectCaptionsClearOfTicks(CRuler* r) {
        auto* area = dynamic_cast<CRulerArea*>(r->findObject(CString(".label-area")));
        ASSERT_NE(area, nullptr);
        ASSERT_TRUE(area->prepareDraw());
        const double ws = r->area()->totalScale();
        const int32_t g = int32_t(std::lround(3 * ws)),
                      outer = int32_t(std::lround(r->tickLengths()[3] * ws));
        int inked = 0;
        for (int32_t i = 0; i < area->captionCount(); ++i) {
            const CCaptionText* caption = area->caption(i);
            for (const CCaptionGlyph& glyph : caption->glyphs()) {
                if (!glyph.image || glyph.image->width == 0) continue;
                ++inked;
                const int32_t x0 = glyph.x + glyph.image->offsetX, y0 = glyph.y + glyph.image->offsetY;
                const int32_t x1 = x0 + glyph.image->width, y1 = y0 + glyph.image->height;
                for (const auto& [level, points] : r->tickLines())
                    for (const CRuler::CTickPoint& p : points) {
                        const bool meets =
                            r->isVertical() ? p.y >= y0 && p.y < y1 && x0 < p.x - g && x1 > p.x - g - outer
                                            : p.x >= x0 && p.x < x1 && y0 < p.y + g + outer && y1 > p.y + g;
                        EXPECT_FALSE(meets)
                            << str(caption->text) << " meets the tick at " << p.x << "," << p.y << " (glyph "
                            << x0 << "," << y0 << " to " << x1 << "," << y1 << ")";
                    }
            }
        }
        EXPECT_GT(inked, 3);
    }
    static size_t countOf(const std::vector<std::string>& texts, const char* text) {
        return size_t(std::count(texts.begin(), texts.end(), std::string(text)));
    }
};

TEST_F(RulerProductTest, DecibelRulerShowsTheProductSteps) {
    CRuler* r = build("ui:ruler-db", "-12", "12", false, "200", "200");
    ASSERT_NE(r, nullptr);
    const int32_t* lengths = r->tickLengths();
    EXPECT_EQ((std::vector<int32_t>{lengths[0], lengths[1], lengths[2], lengths[3]}),
              (std::vector<int32_t>{4, 5, 6, 8}));
    ASSERT_EQ(r->scale().steppings.size(), 3u);
    EXPECT_EQ(r->scale().steppings[2].step[2], 12.0);
    EXPECT_EQ(r->scale().labelFormat, "%.0f");
    ASSERT_NE(r->font(), nullptr);
    EXPECT_TRUE(r->isVertical());
    EXPECT_EQ(r->scale().endPosition, 199.0);

    const std::vector<std::string> texts = captionTexts(r);
    for (const char* t : {"12", "-12", "0"}) EXPECT_EQ(countOf(texts, t), 1u) << t;
    // Every printed label is a whole number of the range, none twice.
    for (const std::string& t : texts) {
        EXPECT_EQ(countOf(texts, t.c_str()), 1u) << t;
        const double v = std::stod(t);
        EXPECT_TRUE(v >= -12 && v <= 12 && v == std::round(v)) << t;
    }
    kel::CArray<double> hairlines;
    EXPECT_GT(r->getHairlinePositions(hairlines), 3);
    // The end readouts wait for the pointer, on the ruler set's plate.
    auto* plate = dynamic_cast<CView*>(r->findObject(CString(".readout-max")));
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(plate->opacity(), 0.0);
    ASSERT_NE(plate->imageSet(), nullptr);
    EXPECT_GE(plate->imageSet()->findRange(CString("LabelBG")), 1);
}

TEST_F(RulerProductTest, FrequencyRulerReadsThousandsAsK) {
    CRuler* r = build("ui:ruler-freq", "20", "20000", true, "600", "200");
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->isVertical());
    EXPECT_TRUE(r->scale().isLog);
    const std::vector<std::string> texts = captionTexts(r);
    EXPECT_EQ(countOf(texts, "20k"), 1u);
    EXPECT_EQ(countOf(texts, "20"), 1u);
    EXPECT_EQ(countOf(texts, "1k"), 1u);
    for (const std::string& t : texts) EXPECT_EQ(t.find('.'), std::string::npos) << t;
}

// The captions of the product's dB and frequency rulers lie clear of the tick lines beside them:
// no glyph of a caption covers a pixel of a tick line (the lines run from 3 units off the view to
// the outer line of the 8-unit end marks).
TEST_F(RulerProductTest, DecibelCaptionsLieClearOfTheTickLines) {
    CRuler* r = build("ui:ruler-db", "-12", "12", false, "200", "200");
    ASSERT_NE(r, nullptr);
    expectCaptionsClearOfTicks(r);
}

TEST_F(RulerProductTest, FrequencyCaptionsLieClearOfTheTickLines) {
    CRuler* r = build("ui:ruler-freq", "20", "20000", true, "600", "200");
    ASSERT_NE(r, nullptr);
    expectCaptionsClearOfTicks(r);
}

TEST_F(RulerProductTest, LevelRulerLabelsAreReadoutsAndItsHintNamesTheChannels) {
    auto* channels = dynamic_cast<CValueList*>(add(root, "ui:value-list-manual", "channels", {}));
    ASSERT_NE(channels, nullptr);
    CStringArray items;
    for (const char* item : {"L", "R"}) items.addCStr(item);
    ASSERT_EQ(takeMessage(channels->setValues(items)), "");
    CRuler* r =
        build("ui:ruler-level", "-60", "6", false, "40", "300", {{"audio-routing-labels", "^.channels"}});
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->scale().steppings.size(), 4u);
    EXPECT_EQ(r->scale().steppings[3].step[2], 24.0);
    ASSERT_FALSE(r->labelReadouts().empty());
    for (CView* label : r->labelReadouts()) EXPECT_NE(dynamic_cast<CReadOut*>(label), nullptr);
    EXPECT_EQ(r->getAttrString("hint"), "Channels on the level meter: L, R");
    // The list changes: the hint follows.
    items.clear();
    ASSERT_EQ(takeMessage(channels->setValues(items)), "");
    EXPECT_EQ(r->getAttrString("hint"), "Channels on the level meter: N/A");
}

TEST_F(RulerProductTest, TypedEndValueIsOneUndoEntryOnItsParameter) {
    CRuler* r = build("ui:ruler-db", "-12", "12", false, "200", "200",
                      {{"max-bridge", "ui.b-gain"}, {"max-element", "2"}});
    ASSERT_NE(r, nullptr);
    auto* title = dynamic_cast<CReadOut*>(r->findObject(CString(".readout-max.title")));
    ASSERT_NE(title, nullptr);
    const size_t steps = undoSteps();
    title->textModel()->setParagraphTextIfChanged(0, CString("6"));
    ASSERT_EQ(takeMessage(title->onTextChanged()), "");
    poll();
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_NEAR(audioValue("gain", 2), dB(6.0), 1e-9);
}

} // namespace

} // namespace rulerproducttest

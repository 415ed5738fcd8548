// The auto-scrolling text view in the product's editor, with its arrows made as the definitions
// make them (click-through pictures of "shared::is.autoscroll" whose state "show" fades them in):
// the offset follows the resting pointer by the smoothing rule, worked out here step by step; the
// arrows show on the hidden side; the timer lives from the entry until the text has glided back;
// a text that fits never scrolls; a text that shrinks resets at once; the text clip leaves the
// arrows' room.
#include "UI/Support/ReadOutSupport.h"

#include "UI/Text/CTextViewAutoScroll.h"
#include "UI/Views/CViewArea.h"

#include <cmath>

namespace textviewautoscrolltest {

namespace {

using namespace readouttest;

const char* const kAutoScrollTemplate = R"(
    <template name="test-auto-scroll">
        <ui:textview-auto-scroll font-name="shared::font.base" is-read-only="true" text-alignment="left"
                                 text-alignment-v="center" text-color="/PanelText" timer-tag="ui:update-timer"
                                 update-fps="30" height="20">
            <ui:picture name="auto-scroll-arrow-left" placement="left" image-set="shared::is.autoscroll"
                        image-set-range="Left" opacity="0.0" is-click-through="true" width="compact"
                        height="compact">
                <ui:view-state name="show" state-name="show" state-attrs="opacity" opacity="1.0" duration="0.15"
                               morph-duration="0.06"/>
            </ui:picture>
            <ui:picture name="auto-scroll-arrow-right" placement="right" image-set="shared::is.autoscroll"
                        image-set-range="Right" opacity="0.0" is-click-through="true" width="compact"
                        height="compact">
                <ui:view-state name="show" state-name="show" state-attrs="opacity" opacity="1.0" duration="0.15"
                               morph-duration="0.06"/>
            </ui:picture>
        </ui:textview-auto-scroll>
    </template>
)";

const char* const kLongText = "A rather long spectrum name that does not fit";

// The smoothing rule: each step moves the position 10 % of the way to the target; the offset is
// the clamped, stretched position times the overflow.
struct ScrollModel {
    double position = 0;
    double overflow = 0;
    void step(double target) { position = 0.9 * position + 0.1 * target; }
    double offset() const {
        const double amount = std::min(1.0, std::max(0.0, 1.6 * position - 0.3));
        return -amount * overflow;
    }
};

class TextViewAutoScrollTest : public ProductEditorRig {
protected:
    void SetUp() override {
        ProductEditorRig::SetUp();
        addTemplates(kAutoScrollTemplate);
    }
    // A view of the given width (units) holding text.
    CTextViewAutoScroll* make(const char* name, double width, const char* text) {
        CAttrMap attrs;
        attrs.findOrInsertCStr("width")->value.setDouble(width);
        attrs.findOrInsertCStr("title")->value.setTextCStr(text);
        CTextViewAutoScroll* view = nullptr;
        EXPECT_EQ(
            takeMessage(root->createChild(view, CString("test-auto-scroll"), CString(name), true, &attrs)),
            "");
        EXPECT_EQ(layout(), "");
        return view;
    }
    // The text's width in window pixels.
    static double textWidth(CTextViewAutoScroll* view) {
        double w = 0, h = 0;
        view->textModel()->getTextSize(w, h);
        return w;
    }
    // A view whose text is 40 pixels wider than it.
    CTextViewAutoScroll* overflowing() {
        CTextViewAutoScroll* probe = make("probe", 500, kLongText);
        const double w = textWidth(probe) / probe->area()->totalScale();
        CTextViewAutoScroll* view = make("scroll", w - 40.0 / probe->area()->totalScale(), kLongText);
        EXPECT_NEAR(view->overflow(), 40.0, 1e-9);
        return view;
    }
    void tick(CTextViewAutoScroll* view) {
        ASSERT_EQ(takeMessage(view->runEventNoArgs(CString("auto-scroll-timer"))), "");
    }
    void moveTo(CTextViewAutoScroll* view, double x) {
        CAttrMap p = eventArgs({{"x", x}, {"y", 5}});
        ASSERT_EQ(takeMessage(view->runEvent(CString("mouse-move"), p)), "");
    }
    static bool shows(CTextViewAutoScroll* view, const char* arrow) {
        auto* a = dynamic_cast<CView*>(view->findChild(CString(arrow)));
        return a && a->isStateActive(CString("show"));
    }
};

TEST_F(TextViewAutoScrollTest, ThePointerAtTheRightEdgeBringsTheEndIntoView) {
    CTextViewAutoScroll* view = overflowing();
    ASSERT_NE(view, nullptr);
    // Settled with the pointer outside: the start shows, and the arrow on the hidden right side.
    EXPECT_EQ(view->textOffset(), 0.0);
    EXPECT_TRUE(view->isRightArrowShown() && shows(view, "auto-scroll-arrow-right"));
    EXPECT_FALSE(view->isLeftArrowShown());
    ASSERT_EQ(takeMessage(view->runEventNoArgs(CString("mouse-enter"))), "");
    ASSERT_NE(view->scrollTimer(), nullptr);
    moveTo(view, view->area()->totalRect().width);
    ScrollModel model;
    model.overflow = 40;
    model.step(0); // the step of the entry, before the pointer moved
    int ticks = 0;
    while (model.offset() > -40.0) {
        SCOPED_TRACE(ticks);
        model.step(1.0);
        tick(view);
        ++ticks;
        EXPECT_NEAR(view->position(), model.position, 1e-12);
        EXPECT_NEAR(view->textOffset(), model.offset(), 1e-9);
        EXPECT_EQ(view->isLeftArrowShown(), model.position > 0.3);
        EXPECT_EQ(view->isRightArrowShown(), model.position < 0.7);
        ASSERT_LT(ticks, 100);
    }
    // 1 - 0.9^n first reaches 0.8125 at n = 16.
    EXPECT_EQ(ticks, 16);
    EXPECT_EQ(view->textOffset(), -40.0);
    tick(view);
    EXPECT_EQ(view->textOffset(), -40.0);
}

TEST_F(TextViewAutoScrollTest, AfterThePointerLeftTheTextGlidesBackAndTheTimerGoes) {
    CTextViewAutoScroll* view = overflowing();
    ASSERT_EQ(takeMessage(view->runEventNoArgs(CString("mouse-enter"))), "");
    moveTo(view, view->area()->totalRect().width);
    for (int i = 0; i < 30; ++i) tick(view);
    ASSERT_EQ(takeMessage(view->runEventNoArgs(CString("mouse-exit"))), "");
    ScrollModel model;
    model.position = view->position();
    model.overflow = 40;
    int ticks = 0;
    while (view->scrollTimer()) {
        model.step(0.0);
        tick(view);
        ++ticks;
        // The timer goes at the first tick below 0.001, not before.
        EXPECT_EQ(view->scrollTimer() == nullptr, model.position < 0.001) << ticks;
        ASSERT_LT(ticks, 200);
    }
    EXPECT_EQ(view->textOffset(), 0.0);
    EXPECT_TRUE(view->isRightArrowShown());
    EXPECT_FALSE(view->isLeftArrowShown());
}

TEST_F(TextViewAutoScrollTest, ThePointerAtTheLeftEdgeKeepsTheStart) {
    CTextViewAutoScroll* view = overflowing();
    ASSERT_EQ(takeMessage(view->runEventNoArgs(CString("mouse-enter"))), "");
    moveTo(view, 0.0);
    for (int i = 0; i < 40; ++i) tick(view);
    EXPECT_EQ(view->textOffset(), 0.0);
    EXPECT_TRUE(view->isRightArrowShown());
    EXPECT_FALSE(view->isLeftArrowShown());
}

TEST_F(TextViewAutoScrollTest, ATextThatFitsNeverScrolls) {
    CTextViewAutoScroll* view = make("fits", 300, "Short");
    EXPECT_EQ(view->overflow(), 0.0);
    EXPECT_FALSE(view->isLeftArrowShown() || view->isRightArrowShown());
    ASSERT_EQ(takeMessage(view->runEventNoArgs(CString("mouse-enter"))), "");
    moveTo(view, view->area()->totalRect().width);
    for (int i = 0; i < 40; ++i) tick(view);
    EXPECT_EQ(view->textOffset(), 0.0);
    EXPECT_FALSE(shows(view, "auto-scroll-arrow-left") || shows(view, "auto-scroll-arrow-right"));
}

TEST_F(TextViewAutoScrollTest, AShrunkTextResetsAtOnceWithoutMorph) {
    CTextViewAutoScroll* view = overflowing();
    ASSERT_EQ(takeMessage(view->runEventNoArgs(CString("mouse-enter"))), "");
    moveTo(view, view->area()->totalRect().width * 0.5);
    for (int i = 0; i < 40; ++i) tick(view);
    ASSERT_TRUE(view->isLeftArrowShown() && view->isRightArrowShown());
    ASSERT_LT(view->textOffset(), -1.0);
    ASSERT_EQ(takeMessage(view->setAttr(CString("title"), CString("Short"), true)), "");
    EXPECT_EQ(view->textOffset(), 0.0);
    EXPECT_EQ(view->position(), 0.0);
    for (const char* arrow : {"auto-scroll-arrow-left", "auto-scroll-arrow-right"}) {
        SCOPED_TRACE(arrow);
        EXPECT_FALSE(shows(view, arrow));
        auto* a = dynamic_cast<CView*>(view->findChild(CString(arrow)));
        EXPECT_EQ(a->getAttrDouble("opacity"), 0.0);
    }
}

TEST_F(TextViewAutoScrollTest, TheTextClipLeavesTheArrowsRoom) {
    CTextViewAutoScroll* view = overflowing();
    const CLayoutRect total = view->area()->totalRect();
    auto clip = [&]() {
        const kel::CViewDrawRect* r = view->drawRects()[view->textClipRect()];
        return std::vector<int32_t>{r->own[0], r->own[1], r->own[2], r->own[3]};
    };
    const int32_t w = int32_t(std::lround(total.width)), h = int32_t(std::lround(total.height));
    // Only the right arrow: 12 pixels off the right.
    EXPECT_EQ(clip(), (std::vector<int32_t>{0, 0, w - 12, h}));
    ASSERT_EQ(takeMessage(view->runEventNoArgs(CString("mouse-enter"))), "");
    moveTo(view, total.width * 0.5);
    for (int i = 0; i < 40; ++i) tick(view);
    ASSERT_TRUE(view->isLeftArrowShown() && view->isRightArrowShown());
    EXPECT_EQ(clip(), (std::vector<int32_t>{11, 0, w - 23, h}));
}

} // namespace

} // namespace textviewautoscrolltest

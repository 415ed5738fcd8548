// Morphs on the window clock, with render ticks every 25 ms of virtual time: the cross-fade
// weight along the raised cosine and the moment the new look takes over, a change during a fade,
// a change of colour state alone, attribute morphs rising and falling, percentages, the window
// listening that lasts exactly as long as something moves, and "state-ready".
#include "UI/Support/StateTestSupport.h"

#include "UI/Colors/CViewColorTable.h"

namespace viewmorphtest {

namespace {

using namespace statetest;

class ViewMorphTest : public StateFixture {};

const char* const kFadeViews =
    "<ui:view name=\"v\" color-state=\"panel\">"
    "<ui:view-state name=\"sa\" state-name=\"a\" state-attrs=\"color-state\" color-state=\"_x\" "
    "morph-duration=\"0.2\"/>"
    "<ui:view-state name=\"sb\" state-name=\"b\" state-attrs=\"color-state\" color-state=\"_y\" "
    "morph-duration=\"0.2\"/>"
    "<ui:view-command name=\"ready\" on-event=\"state-ready\" run-event=\"ping\" "
    "run-event-target=\"ui.sink\"/>"
    "</ui:view>";

int pings() {
    int n = 0;
    for (const std::string& line : trace()) n += line.rfind("ping", 0) == 0;
    return n;
}

// Weight w(t) = (1 - cos(pi t)) / 2 of a fade of 0.2 s: 0.146 after 0.05 s; above 0.95 from
// t = 0.856 (0.171 s), so the tick at 0.175 s makes the new look current.
TEST_F(ViewMorphTest, CrossFadeFollowsTheRaisedCosine) {
    build(kFadeViews);
    CView* v = view("ui.root.v");
    kel::CViewStateInfo* s = v->stateInfo();
    const double start = now();
    EXPECT_EQ(renderListeners(), 0);
    ASSERT_EQ(message(v->setState(CString("a"), false)), "");
    EXPECT_TRUE(s->isStateMorphRunning);
    EXPECT_EQ(renderListeners(), 1);
    EXPECT_EQ(s->morphProgress, 0.0);
    EXPECT_EQ(str(s->toLook.colorState), "panel_x");
    for (int k = 1; k <= 6; ++k) {
        tick();
        const double t = (now() - start) / 0.2;
        EXPECT_NEAR(s->morphProgress, eased(t), 1e-12) << k;
        EXPECT_EQ(str(s->fromLook.colorState), "panel") << k;
        if (k == 2) {
            EXPECT_NEAR(s->morphProgress, (1.0 - std::cos(M_PI / 4)) / 2, 1e-12);
        }
    }
    EXPECT_EQ(pings(), 0);
    tick(); // 0.175 s
    EXPECT_EQ(str(s->fromLook.colorState), "panel_x");
    EXPECT_EQ(str(s->fromLook.stateName), "a");
    EXPECT_EQ(s->morphProgress, 0.0);
    EXPECT_TRUE(s->isStateMorphRunning); // clears at the next step that finds nothing to fade
    EXPECT_EQ(pings(), 0);
    tick();
    EXPECT_FALSE(s->isStateMorphRunning);
    EXPECT_EQ(pings(), 1);
    EXPECT_EQ(renderListeners(), 0);
    tick();
    EXPECT_EQ(pings(), 1);
}

// A second change during a fade waits for it, then fades on from the completed look.
TEST_F(ViewMorphTest, ASecondChangeWaitsForTheRunningFade) {
    build(kFadeViews);
    CView* v = view("ui.root.v");
    kel::CViewStateInfo* s = v->stateInfo();
    ASSERT_EQ(message(v->setState(CString("a"), false)), "");
    tick();
    tick();
    ASSERT_EQ(message(v->setState(CString("b"), false)), "");
    EXPECT_EQ(str(s->toLook.colorState), "panel_x");
    EXPECT_EQ(str(s->nextLook.colorState), "panel_x_y");
    EXPECT_EQ(str(s->nextLook.stateName), "a b");
    for (int k = 3; k <= 6; ++k) tick();
    EXPECT_EQ(str(s->fromLook.colorState), "panel");
    tick(); // 0.175 s: the first fade completes and the second starts there
    EXPECT_EQ(str(s->fromLook.colorState), "panel_x");
    EXPECT_EQ(str(s->toLook.colorState), "panel_x_y");
    const double secondStart = s->stateMorphStart;
    for (int k = 8; k <= 13; ++k) {
        tick();
        EXPECT_NEAR(s->morphProgress, eased((now() - secondStart) / 0.2), 1e-12) << k;
    }
    EXPECT_EQ(str(s->fromLook.colorState), "panel_x");
    tick(); // 0.175 s after the second start
    EXPECT_EQ(str(s->fromLook.colorState), "panel_x_y");
    EXPECT_EQ(str(s->fromLook.stateName), "a b");
    tick();
    EXPECT_FALSE(s->isStateMorphRunning);
    EXPECT_EQ(renderListeners(), 0);
}

// The look changes in its colour state alone, under the same state name: it still fades.
TEST_F(ViewMorphTest, AColourStateChangeUnderTheSameNameFades) {
    build(kFadeViews);
    CView* v = view("ui.root.v");
    kel::CViewStateInfo* s = v->stateInfo();
    ASSERT_EQ(message(v->setState(CString("a"), true)), "");
    tick();
    EXPECT_FALSE(s->isStateMorphRunning);
    EXPECT_EQ(str(s->fromLook.colorState), "panel_x");
    ASSERT_EQ(set(editor.find<kel::CViewState>("ui.root.v.sa"), "color-state", "_z"), "");
    ASSERT_EQ(message(v->setState(CString("a"), false)), "");
    EXPECT_TRUE(s->isStateMorphRunning);
    EXPECT_EQ(renderListeners(), 1);
    EXPECT_EQ(str(s->toLook.colorState), "panel_z");
    for (int k = 0; k < 8; ++k) tick();
    EXPECT_EQ(str(s->fromLook.colorState), "panel_z");
    EXPECT_EQ(str(s->fromLook.stateName), "a");
    EXPECT_FALSE(s->isStateMorphRunning);
    // The image range alone, the same way.
    ASSERT_EQ(set(editor.find<kel::CViewState>("ui.root.v.sa"), "state-attrs", "color-state image-set-range"),
              "");
    ASSERT_EQ(set(editor.find<kel::CViewState>("ui.root.v.sa"), "image-set-range", "lit"), "");
    ASSERT_EQ(message(v->setState(CString("a"), false)), "");
    EXPECT_TRUE(s->isStateMorphRunning);
    for (int k = 0; k < 8; ++k) tick();
    EXPECT_EQ(str(s->fromLook.imageSetRange), "lit");
}

// "opacity" from 0.5 to 1 over 1 s: 0.5 at the start, the eased value at each tick, exactly 1
// at the first tick after the end, then the listening ends.
TEST_F(ViewMorphTest, OpacityRisesAlongTheCurve) {
    build("<ui:view name=\"v\" has-view-states=\"true\" opacity=\"0.5\">"
          "<ui:view-state name=\"s\" state-name=\"on\" state-attrs=\"opacity\" opacity=\"1\" duration=\"1\"/>"
          "</ui:view>");
    CView* v = view("ui.root.v");
    const double start = now();
    ASSERT_EQ(message(v->setState(CString("on"), false)), "");
    EXPECT_EQ(v->opacity(), 0.5);
    EXPECT_EQ(renderListeners(), 1);
    double last = 0.5;
    int ticks = 0;
    while (now() - start <= 1.0 && ticks < 100) {
        tick();
        ++ticks;
        if (now() - start > 1.0) break;
        const double expected = 0.5 + 0.5 * eased((now() - start) / 1.0);
        // The value written; the view reads it back through the attribute's text (4 decimals).
        EXPECT_NEAR(v->stateInfo()->opacityMorph.current, expected, 1e-12) << ticks;
        EXPECT_NEAR(v->opacity(), expected, 0.5e-4) << ticks;
        EXPECT_GT(v->opacity(), last) << ticks;
        EXPECT_LE(v->opacity(), 1.0);
        last = v->opacity();
    }
    // The end falls on the 40th tick; rounding of the clock puts it just before or after it.
    EXPECT_GE(ticks, 40);
    EXPECT_LE(ticks, 41);
    EXPECT_EQ(v->opacity(), 1.0);
    EXPECT_TRUE(v->stateInfo()->opacityMorph.finished);
    EXPECT_EQ(renderListeners(), 0);
}

// Falling values ease as rising ones do: strictly between at the inner ticks, exactly the target
// at the end.
TEST_F(ViewMorphTest, OpacityFallsAlongTheCurve) {
    build("<ui:view name=\"v\" has-view-states=\"true\" opacity=\"1\">"
          "<ui:view-state name=\"s\" state-name=\"dim\" state-attrs=\"opacity\" opacity=\"0.5\" "
          "duration=\"1\"/>"
          "</ui:view>");
    CView* v = view("ui.root.v");
    const double start = now();
    ASSERT_EQ(message(v->setState(CString("dim"), false)), "");
    EXPECT_EQ(v->opacity(), 1.0);
    int inner = 0;
    while (renderListeners() > 0 && inner < 100) {
        tick();
        if (now() - start > 1.0) break;
        ++inner;
        const double expected = 1.0 - 0.5 * eased((now() - start) / 1.0);
        EXPECT_NEAR(v->stateInfo()->opacityMorph.current, expected, 1e-12) << inner;
        EXPECT_NEAR(v->opacity(), expected, 0.5e-4) << inner;
        if (now() - start < 0.99) {
            EXPECT_GT(v->opacity(), 0.5) << inner;
            EXPECT_LT(v->opacity(), 1.0) << inner;
        }
    }
    EXPECT_GE(inner, 39);
    EXPECT_LE(inner, 40);
    EXPECT_EQ(v->opacity(), 0.5);
    EXPECT_EQ(renderListeners(), 0);
}

// A view without an opacity of its own is opaque: a morph starts from 1, and the view comes
// back to 1 when the state goes.
TEST_F(ViewMorphTest, AMissingOpacityCountsAsOpaque) {
    build("<ui:view name=\"v\" has-view-states=\"true\">"
          "<ui:view-state name=\"s\" state-name=\"dim\" state-attrs=\"opacity\" opacity=\"0.5\" "
          "duration=\"0.1\"/>"
          "</ui:view>");
    CView* v = view("ui.root.v");
    EXPECT_EQ(v->opacity(), 1.0);
    ASSERT_EQ(message(v->setState(CString("dim"), false)), "");
    EXPECT_EQ(v->opacity(), 1.0);
    tick();
    EXPECT_GT(v->opacity(), 0.5);
    EXPECT_LT(v->opacity(), 1.0);
    run(0.2);
    EXPECT_EQ(v->opacity(), 0.5);
    ASSERT_EQ(message(v->unsetState(CString("dim"), true)), "");
    EXPECT_EQ(v->opacity(), 1.0);
}

// Percent morphs write four decimals; a percentage against a plain number jumps to the target in
// the target's form.
TEST_F(ViewMorphTest, WidthMorphsInPercent) {
    build(
        "<ui:view name=\"p\" has-view-states=\"true\" width=\"50%\" height=\"20\">"
        "<ui:view-state name=\"s\" state-name=\"wide\" state-attrs=\"width\" width=\"80%\" duration=\"0.2\"/>"
        "</ui:view>"
        "<ui:view name=\"q\" has-view-states=\"true\" width=\"100\" height=\"20\">"
        "<ui:view-state name=\"s\" state-name=\"half\" state-attrs=\"width\" width=\"50%\" duration=\"0.2\"/>"
        "</ui:view>");
    CView* p = view("ui.root.p");
    ASSERT_EQ(message(p->setState(CString("wide"), false)), "");
    EXPECT_EQ(attr("ui.root.p", "width"), "50.0000%");
    tick();
    // 0.025 s of 0.2: 50 + 30 w(0.125) = 51.1418...%
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.4f%%", 50.0 + 30.0 * eased(0.125));
    EXPECT_EQ(attr("ui.root.p", "width"), expected);
    tick();
    tick();
    tick(); // halfway: exactly the middle
    EXPECT_EQ(attr("ui.root.p", "width"), "65.0000%");
    run(0.2);
    EXPECT_EQ(attr("ui.root.p", "width"), "80.0000%");

    CView* q = view("ui.root.q");
    ASSERT_EQ(message(q->setState(CString("half"), false)), "");
    EXPECT_EQ(attr("ui.root.q", "width"), "50.0000%");
    EXPECT_TRUE(q->stateInfo()->widthMorph.finished);
    EXPECT_EQ(renderListeners(), 0);
}

// A state-ready command that starts the next change: that change runs to its end.
TEST_F(ViewMorphTest, AChangeStartedByStateReadyRunsToItsEnd) {
    build("<ui:view name=\"v\" has-view-states=\"true\" opacity=\"1\">"
          "<ui:view-state name=\"s1\" state-name=\"one\" state-attrs=\"opacity\" opacity=\"0.5\" "
          "duration=\"0.1\"/>"
          "<ui:view-state name=\"s2\" state-name=\"two\" state-attrs=\"opacity\" opacity=\"0.2\" "
          "duration=\"0.1\"/>"
          "<ui:view-command name=\"next\" on-event=\"state-ready\" condition-state-unset=\"two\" "
          "set-state=\"two\" state-target=\"ui.root.v\"/>"
          "</ui:view>");
    CView* v = view("ui.root.v");
    ASSERT_EQ(message(v->setState(CString("one"), false)), "");
    run(0.5);
    EXPECT_TRUE(v->isStateActive(CString("two")));
    EXPECT_EQ(v->opacity(), 0.2);
    EXPECT_EQ(renderListeners(), 0);
}

// While anything of the view moves, a command guarded by an active state does not run; once
// both the fade and the morph have settled it runs again.
TEST_F(ViewMorphTest, GuardedCommandsWaitForTheMorphs) {
    build(
        "<ui:view name=\"v\" color-state=\"panel\" opacity=\"1\">"
        "<ui:view-state name=\"s\" state-name=\"on\" state-attrs=\"color-state opacity\" color-state=\"_on\" "
        "opacity=\"0.5\" duration=\"0.3\" morph-duration=\"0.1\"/>"
        "<ui:view-command name=\"c\" on-event=\"mouse-press\" condition-state-set=\"on\" run-event=\"ping\" "
        "run-event-target=\"ui.sink\"/>"
        "</ui:view>");
    CView* v = view("ui.root.v");
    CAttrMap press;
    ASSERT_EQ(run(v, "mouse-press", &press), "");
    EXPECT_EQ(pings(), 0); // not active
    ASSERT_EQ(message(v->setState(CString("on"), false)), "");
    ASSERT_EQ(run(v, "mouse-press", &press), "");
    EXPECT_EQ(pings(), 0); // both move
    run(0.15);
    EXPECT_FALSE(v->stateInfo()->isStateMorphRunning);
    EXPECT_TRUE(v->stateInfo()->isAttrMorphRunning);
    ASSERT_EQ(run(v, "mouse-press", &press), "");
    EXPECT_EQ(pings(), 0); // the opacity still moves
    run(0.25);
    EXPECT_EQ(renderListeners(), 0);
    ASSERT_EQ(run(v, "mouse-press", &press), "");
    EXPECT_EQ(pings(), 1);
}

// A hundred views morphing at once: each listens while it moves, none once all have settled.
TEST_F(ViewMorphTest, ListeningLastsAsLongAsTheMorph) {
    std::string views;
    for (int i = 0; i < 10; ++i)
        views += "<ui:view name=\"v" + std::to_string(i) +
                 "\" has-view-states=\"true\" opacity=\"1\"><ui:view-state name=\"s\" state-name=\"dim\" "
                 "state-attrs=\"opacity\" opacity=\"0.5\" duration=\"" +
                 std::to_string(0.05 * (i + 1) + 0.01) + "\"/></ui:view>";
    build(views);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(message(view(("ui.root.v" + std::to_string(i)).c_str())->setState(CString("dim"), false)),
                  "");
    EXPECT_EQ(renderListeners(), 10);
    // Morph i ends after 0.05 (i + 1) + 0.01 s, between two ticks, and stops listening at the
    // first tick after that.
    for (int k = 1; k <= 21; ++k) {
        tick();
        int moving = 0;
        for (int i = 0; i < 10; ++i) moving += k * 0.025 < 0.05 * (i + 1) + 0.01;
        EXPECT_EQ(renderListeners(), moving) << k;
    }
}

// A view that morphs while its gradient animates hears the window's "render" once, and each
// animation keeps stepping until its own end, whichever started first: the end of the morph
// leaves the gradient going (without running "state-ready" at every frame), and switching the
// gradient off leaves the morph going.
class MorphWithGradientTest : public ViewMorphTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ViewMorphTest::SetUp();
        build("<ui:view name=\"v\" has-view-states=\"true\" opacity=\"0.5\">"
              "<ui:view-state name=\"s\" state-name=\"on\" state-attrs=\"opacity\" opacity=\"1\" "
              "duration=\"0.2\"/>"
              "<ui:view-command name=\"ready\" on-event=\"state-ready\" run-event=\"ping\" "
              "run-event-target=\"ui.sink\"/>"
              "</ui:view>");
        v = view("ui.root.v");
    }
    // Starts both, in the order of the parameter.
    void startBoth() {
        const bool gradientFirst = GetParam();
        for (int i = 0; i < 2; ++i) {
            if ((i == 0) == gradientFirst) {
                gradientStart = now();
                ASSERT_EQ(set(v, "is-gradient-animated", "true"), "");
            } else {
                morphStart = now();
                ASSERT_EQ(message(v->setState(CString("on"), false)), "");
            }
            EXPECT_EQ(renderListeners(), 1);
        }
    }
    // 0.5 + 0.5 sin(t x 20 / pi - pi / 2) since the gradient was switched on.
    double gradientAt(double t) { return 0.5 + 0.5 * std::sin((t - gradientStart) * 20.0 / M_PI - M_PI / 2); }
    double gradient() { return v->colorTable()->gradientPosition(); }

    CView* v = nullptr;
    double gradientStart = 0.0, morphStart = 0.0;
};

TEST_P(MorphWithGradientTest, TheEndOfTheMorphLeavesTheGradientGoing) {
    startBoth();
    int ticks = 0;
    while (!v->stateInfo()->opacityMorph.finished && ticks < 20) {
        tick();
        ++ticks;
        EXPECT_NEAR(gradient(), gradientAt(now()), 1e-9) << ticks;
        if (!v->stateInfo()->opacityMorph.finished) {
            EXPECT_NEAR(v->stateInfo()->opacityMorph.current, 0.5 + 0.5 * eased((now() - morphStart) / 0.2),
                        1e-12)
                << ticks;
        }
    }
    EXPECT_GE(ticks, 8);
    EXPECT_LE(ticks, 9);
    EXPECT_EQ(v->opacity(), 1.0);
    EXPECT_EQ(pings(), 1);
    EXPECT_EQ(renderListeners(), 1);
    for (int k = 0; k < 10; ++k) {
        tick();
        EXPECT_NEAR(gradient(), gradientAt(now()), 1e-9) << k;
        EXPECT_EQ(renderListeners(), 1);
    }
    EXPECT_EQ(pings(), 1);

    ASSERT_EQ(set(v, "is-gradient-animated", "false"), "");
    tick();
    EXPECT_EQ(gradient(), 0.0);
    EXPECT_EQ(renderListeners(), 0);
}

TEST_P(MorphWithGradientTest, SwitchingTheGradientOffLeavesTheMorphGoing) {
    startBoth();
    tick();
    tick();
    ASSERT_EQ(set(v, "is-gradient-animated", "false"), "");
    tick();
    EXPECT_EQ(gradient(), 0.0);
    EXPECT_EQ(renderListeners(), 1);
    EXPECT_FALSE(v->stateInfo()->opacityMorph.finished);
    EXPECT_NEAR(v->stateInfo()->opacityMorph.current, 0.5 + 0.5 * eased((now() - morphStart) / 0.2), 1e-12);
    for (int k = 0; k < 8 && !v->stateInfo()->opacityMorph.finished; ++k) tick();
    EXPECT_EQ(v->opacity(), 1.0);
    tick();
    EXPECT_EQ(pings(), 1);
    EXPECT_EQ(renderListeners(), 0);
    v->colorTable()->setGradientPosition(0.3);
    tick(); // nothing listens: left alone
    EXPECT_EQ(gradient(), 0.3);
}

INSTANTIATE_TEST_SUITE_P(Order, MorphWithGradientTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "GradientFirst" : "MorphFirst";
                         });

} // namespace

} // namespace viewmorphtest

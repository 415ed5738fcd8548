// Pointer editing of the product's equaliser curve with scripted mouse events: what a press, a
// drag and a release do to the band parameters, the undo steps they leave and where the cursor is
// put back. Expected band values come from the axes alone: 20 Hz .. 20 kHz logarithmic over the
// plot's width, -12 .. +12 dB linear over its height.
#include "UI/Support/ControlSurfaceSupport.h"

#include "Core/App/CClipboard.h"
#include "UI/Binding/CValueList.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace cstest::controlsurfacepointertest {
namespace {

enum PointerMods : unsigned { kNone = 0, kAlt = 1, kCtrl = 2, kShift = 4, kDouble = 8, kRight = 16 };

// The surface reads "is-scale-multiple-points" once at initialisation; the test flips the stored
// setting.
struct ScaleFlagAccess : CControlSurface {
    static bool CControlSurfaceBase::*flag() { return &ScaleFlagAccess::m_isScaleMultiplePoints; }
};
// The product never allows freehand strokes; the class does, and the tests switch them on.
struct FreehandFlagAccess : CControlSurface {
    static bool CControlSurfaceBase::*flag() { return &FreehandFlagAccess::m_isFreehandModeAllowed; }
};

class ControlSurfacePointer : public ControlSurfaceRig {
protected:
    void SetUp() override {
        ControlSurfaceRig::SetUp();
        surf = product();
        ASSERT_NE(surf, nullptr);
        // A plot of 770 x 440 pixels, so that the gestures below move by round shares of it
        // (77 pixels are a tenth of the width, 44 a tenth of the height); the display keeps a
        // strip of 22 under the plot for its scroll bar.
        auto* display = dynamic_cast<CView*>(editor->findObject(CString("ui.main-window.display-panel")));
        ASSERT_NE(display, nullptr);
        ASSERT_EQ(takeMessage(display->setAttr(CString("width"), CString("770"), true)), "");
        ASSERT_EQ(takeMessage(display->setAttr(CString("height"), CString("462"), true)), "");
        ASSERT_EQ(layout(), "");
        ASSERT_NEAR(plotW(), 770.0, 1e-9);
        ASSERT_NEAR(plotH(), 440.0, 1e-9);
    }
    // The product's plot, in surface pixels.
    double plotW() const { return surf->hitMap().plotSize[0]; }
    double plotH() const { return surf->hitMap().plotSize[1]; }
    // A drawn point's column in surface pixels (hit records are kept in window pixels).
    double hitX(int32_t b) const {
        return surf->hitMap().pointHits[size_t(b)].x - surf->area()->totalRect().x;
    }
    // n bands of group 0, all peaking, laid out so that their hit records exist.
    void pointerBands(int32_t n) {
        automate("band-count", 0, n);
        for (int32_t b = 0; b < n; ++b) automate("mode", b, 1);
        ASSERT_EQ(band()->pointCount, n);
        ASSERT_EQ(layout(), "");
        ASSERT_EQ(int32_t(surf->hitMap().pointHits.size()), n);
    }
    CInputState& input() { return surf->windowSharedData()->inputState(); }
    CAttrMap pointerArgs(double x, double y, unsigned mods, bool leftDown) {
        CAttrMap m;
        m.findOrInsertCStr("x")->value.setDouble(x);
        m.findOrInsertCStr("y")->value.setDouble(y);
        m.findOrInsertCStr("button")->value.setInt('L');
        m.findOrInsertCStr("is-button-l")->value.setInt(leftDown ? 1 : 0);
        m.findOrInsertCStr("is-button-r")->value.setInt(int32_t((mods & kRight) != 0));
        m.findOrInsertCStr("is-alt")->value.setInt(int32_t((mods & kAlt) != 0));
        m.findOrInsertCStr("is-ctrl")->value.setInt(int32_t((mods & kCtrl) != 0));
        m.findOrInsertCStr("is-shift")->value.setInt(int32_t((mods & kShift) != 0));
        m.findOrInsertCStr("is-double-click")->value.setInt(int32_t((mods & kDouble) != 0));
        return m;
    }
    // The pointer at surface pixel (x, y): the window's input state moves there first, as the
    // window does before it dispatches. After the press the mouse moves relatively, as a real
    // one does: a drag that wrapped the cursor round the screen edge keeps its own position.
    void at(double x, double y, bool absolute = false) {
        const CLayoutRect o = surf->area()->totalRect();
        if (absolute) {
            input().x = input().lastX = o.x + x;
            input().y = input().lastY = o.y + y;
        } else {
            input().x = input().lastX = input().x + (x - lastEvent[0]);
            input().y = input().lastY = input().y + (y - lastEvent[1]);
        }
        lastEvent[0] = x;
        lastEvent[1] = y;
    }
    void press(double x, double y, unsigned mods = kNone) {
        at(x, y, true);
        CAttrMap m = pointerArgs(x, y, mods, true);
        ASSERT_EQ(takeMessage(surf->onMousePress(m)), "");
    }
    void move(double x, double y, unsigned mods = kNone) {
        at(x, y);
        CAttrMap m = pointerArgs(x, y, mods, true);
        ASSERT_EQ(takeMessage(surf->onMouseMove(m)), "");
    }
    void release(double x, double y, unsigned mods = kNone) {
        at(x, y);
        CAttrMap m = pointerArgs(x, y, mods, false);
        ASSERT_EQ(takeMessage(surf->onMouseRelease(m)), "");
        poll();
    }
    void drag(double x0, double y0, double x1, double y1, unsigned mods = kNone) {
        press(x0, y0, mods);
        move((x0 + x1) / 2, (y0 + y1) / 2, mods);
        move(x1, y1, mods);
        release(x1, y1, mods);
    }
    // A band's centre in surface pixels.
    double px(int32_t b) {
        return surf->hitMap().plotOrigin[0] + surf->getPointState({0, b})->x * surf->hitMap().plotSize[0];
    }
    double py(int32_t b) {
        return surf->hitMap().plotOrigin[1] +
               (1.0 - surf->getPointState({0, b})->y) * surf->hitMap().plotSize[1];
    }
    std::vector<std::string> pointerTitles() {
        CStringArray titles;
        int32_t position = 0;
        base->getHistory(titles, position);
        std::vector<std::string> out;
        // The first entry is the start of the history, no step.
        for (int32_t i = 1; i < titles.count(); ++i) out.push_back(str(titles[i]));
        return out;
    }
    void undoOnce() {
        CStringArray titles;
        int32_t position = 0;
        base->getHistory(titles, position);
        base->setHistoryPosition(position - 1, true);
        poll();
    }
    std::vector<int32_t> selectedBands() {
        std::vector<int32_t> out;
        for (const CPointId& id : surf->selection()->selected()) out.push_back(id.point);
        return out;
    }
    double gainDb(int32_t b) { return 20.0 * std::log10(audioValue("gain", b)); }
    // Axis laws of the product's plot.
    double freqAt(double fraction) { return 20.0 * std::pow(1000.0, fraction); }
    static double dbAt(double fraction) { return -12.0 + 24.0 * fraction; }

    void pressR(double x, double y, unsigned mods = kNone) {
        at(x, y, true);
        CAttrMap m = pointerArgs(x, y, mods | kRight, false);
        ASSERT_EQ(takeMessage(surf->onMousePressR(m)), "");
    }
    void moveR(double x, double y, unsigned mods = kNone) {
        at(x, y);
        CAttrMap m = pointerArgs(x, y, mods | kRight, false);
        m.findOrInsertCStr("button")->value.setInt('R');
        ASSERT_EQ(takeMessage(surf->onMouseMove(m)), "");
    }
    void releaseR(double x, double y) {
        at(x, y);
        CAttrMap m = pointerArgs(x, y, kNone, false);
        ASSERT_EQ(takeMessage(surf->onMouseReleaseR(m)), "");
        poll();
    }
    void wheel(double delta, unsigned mods = kNone) {
        CAttrMap m = pointerArgs(lastEvent[0], lastEvent[1], mods, false);
        m.findOrInsertCStr("delta")->value.setDouble(delta);
        ASSERT_EQ(takeMessage(surf->onMouseWheel(m)), "");
        poll();
    }
    // The pointer over band b without a button: the hover finds it.
    void hover(int32_t b) {
        at(px(b), py(b), true);
        CAttrMap m = pointerArgs(px(b), py(b), kNone, false);
        ASSERT_EQ(takeMessage(surf->onMouseMove(m)), "");
        ASSERT_EQ(surf->hover().hoveredPoint, (CPointId{0, b}));
    }

    CControlSurface* surf = nullptr;
    double lastEvent[2] = {0.0, 0.0};
};

TEST_F(ControlSurfacePointer, AClickSelectsOnlyAnUnselectedPointAndKeepsAGroup) {
    pointerBands(5);
    surf->selection()->add({0, 0}, true);
    press(px(3), py(3));
    release(px(3), py(3));
    EXPECT_EQ(selectedBands(), std::vector<int32_t>{3});
    for (int32_t b : {1, 2}) surf->selection()->add({0, b}, true);
    ASSERT_EQ(selectedBands(), (std::vector<int32_t>{3, 1, 2}));
    press(px(1), py(1));
    release(px(1), py(1));
    EXPECT_EQ(selectedBands(), (std::vector<int32_t>{3, 1, 2}));
    EXPECT_EQ(pointerTitles().size(), 0u) << "a click changes no band";
}

// A rubber band drawn from empty space selects the bands whose centres lie in it (grown by 7
// pixels), with the surface below the title bar so that its pixels and the window's differ; while
// it is drawn, the drawing highlights the same bands.
TEST_F(ControlSurfacePointer, ARubberBandSelectsTheBandsInsideItAndNoOthers) {
    pointerBands(5);
    ASSERT_GT(surf->area()->totalRect().y, 0.0);
    const double top = 20.0, bottom = py(1) + 5.0;
    press(px(1) - 30.0, top);
    EXPECT_TRUE(surf->drawState().rubberBand);
    move(px(2), (top + bottom) / 2);
    // The far edge 6 pixels short of band 3's centre, inside the 7-pixel margin.
    move(px(3) - 7.0, bottom);
    EXPECT_EQ(surf->drawState().selectionArea[2], px(3) - 7.0 + 1.0 - (px(1) - 30.0));
    ASSERT_TRUE(surf->prepareDraw());
    std::vector<int32_t> highlighted;
    for (const CControlSurfaceDrawnPoint& d : surf->drawnPoints())
        if (surf->isPointHighlighted(d)) highlighted.push_back(d.id.point);
    std::sort(highlighted.begin(), highlighted.end());
    EXPECT_EQ(highlighted, (std::vector<int32_t>{1, 2, 3}));
    release(px(3) - 7.0, bottom);
    EXPECT_FALSE(surf->drawState().rubberBand);
    std::vector<int32_t> selected = selectedBands();
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(pointerTitles().empty()) << "a selection changes no band";
}

TEST_F(ControlSurfacePointer, DraggingOneBandMovesItsFrequencyAndGainAsOneUndoStep) {
    pointerBands(5);
    const double x0 = surf->getPointState({0, 1})->x;
    // 77 pixels right is a tenth of the width, 44 up a tenth of the height.
    drag(px(1), py(1), px(1) + 77.0, py(1) - 44.0);
    EXPECT_NEAR(audioValue("freq", 1), freqAt(x0 + 0.1), 1e-3 * freqAt(x0 + 0.1));
    EXPECT_NEAR(gainDb(1), dbAt(0.6), 1e-6);
    EXPECT_NEAR(audioValue("freq", 2), 500.0, 1e-9) << "the other bands stay";
    // The step names the group as the instance does: a stereo instance calls group 1 "STEREO".
    EXPECT_EQ(pointerTitles(), std::vector<std::string>{"Control point position change (STEREO)"});
    undoOnce();
    EXPECT_NEAR(audioValue("freq", 1), 125.0, 1e-9);
    EXPECT_NEAR(gainDb(1), 0.0, 1e-9);
}

TEST_F(ControlSurfacePointer, ADragUnderOnePixelChangesNothing) {
    pointerBands(5);
    drag(px(2), py(2), px(2) + 0.6, py(2) - 0.6);
    EXPECT_NEAR(audioValue("freq", 2), 500.0, 1e-9);
    EXPECT_NEAR(gainDb(2), 0.0, 1e-9);
    EXPECT_TRUE(pointerTitles().empty());
}

TEST_F(ControlSurfacePointer, AGroupDragScalesTheGainsAroundTheMiddleOrMovesThemByOneOffset) {
    struct Case {
        bool scale;
        double expected[3]; // dB of bands 0, 1, 2 after dragging band 2 up by 44 pixels
    };
    // Gains 6, 3 and 9 dB (display 0.75, 0.625, 0.875); band 2 farthest from the middle.
    // Scaled: g = (0.375 + 0.1) / 0.375, each (y - 0.5) * g + 0.5. Offset: each y + 0.1.
    const double g = (0.375 + 0.1) / 0.375;
    const Case cases[] = {
        {true, {dbAt(0.25 * g + 0.5), dbAt(0.125 * g + 0.5), dbAt(0.375 * g + 0.5)}},
        {false, {dbAt(0.85), dbAt(0.725), dbAt(0.975)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        surf->*ScaleFlagAccess::flag() = c.scale; // the product's setting, then the other one
        pointerBands(3);
        const double gains[3] = {6.0, 3.0, 9.0};
        for (int32_t b = 0; b < 3; ++b) automate("gain", b, dB(gains[b]));
        ASSERT_EQ(layout(), "");
        surf->selection()->clear(false);
        for (int32_t b = 0; b < 3; ++b) surf->selection()->add({0, b}, true);
        drag(px(2), py(2), px(2), py(2) - 44.0);

        for (int32_t b = 0; b < 3; ++b) EXPECT_NEAR(gainDb(b), c.expected[b], 1e-6) << b;
        ASSERT_FALSE(pointerTitles().empty());
        EXPECT_EQ(pointerTitles().back(), "Control points group position change (STEREO)");
        for (int32_t b = 0; b < 3; ++b) automate("gain", b, 1.0);
        // The gesture's hold of the band parameters ends.
        ASSERT_EQ(takeMessage(surf->runEventNoArgs(CString("unhold-timer"))), "");
    }
}

TEST_F(ControlSurfacePointer, CtrlFreezesTheFrequencyAndCtrlAltTheGainUntilReleased) {
    pointerBands(5);
    const double x0 = surf->getPointState({0, 1})->x;
    const double sx = px(1), sy = py(1);
    press(sx, sy);
    move(sx + 10, sy - 10);
    move(sx + 87, sy - 54, kCtrl); // frequency frozen, gain follows
    EXPECT_NEAR(surf->getPointState({0, 1})->x, x0 + 10.0 / plotW(), 1e-9);
    EXPECT_NEAR(surf->getPointState({0, 1})->y, 0.5 + 54.0 / plotH(), 1e-9);
    move(sx + 97, sy - 98, kCtrl | kAlt); // now the gain frozen, the frequency moves again
    EXPECT_NEAR(surf->getPointState({0, 1})->y, 0.5 + 54.0 / plotH(), 1e-9);
    EXPECT_NEAR(surf->getPointState({0, 1})->x, x0 + 20.0 / plotW(), 1e-9) << "resumes from where it froze";
    move(sx + 98, sy - 108); // both free: the gain resumes from the frozen 54 pixels
    EXPECT_NEAR(surf->getPointState({0, 1})->y, 0.5 + 64.0 / plotH(), 1e-9);
    EXPECT_NEAR(surf->getPointState({0, 1})->x, x0 + 21.0 / plotW(), 1e-9);
    release(sx + 98, sy - 108);
    EXPECT_NEAR(gainDb(1), dbAt(0.5 + 64.0 / plotH()), 1e-6);
}

TEST_F(ControlSurfacePointer, DraggingAnOffBandTurnsItOnWithItsPreviousType) {
    pointerBands(5);
    automate("mode", 2, 0);
    automate("prev-mode", 2, 3);
    drag(px(2), py(2), px(2) + 5, py(2) - 20);
    EXPECT_EQ(std::lround(audioValue("mode", 2)), 3);
    EXPECT_NEAR(gainDb(2), dbAt(0.5 + 20.0 / plotH()), 1e-6);
}

TEST_F(ControlSurfacePointer, PullingTheCurveAddsOneBandOnlyPastOnePixel) {
    pointerBands(2);
    // The hover found the curve at 1 kHz (display 2/3), half way up.
    const double snap = std::log10(1000.0 / 20.0) / 3.0;
    const double x = snap * plotW(), y = 0.5 * plotH() + 100.0; // away from both bands
    fixtureHover(surf).addBandMarker[0] = snap;
    fixtureHover(surf).addBandMarker[1] = 0.5;
    press(x, y);
    EXPECT_TRUE(surf->gesture().pendingAdd);
    move(x + 0.5, y);
    EXPECT_EQ(band()->pointCount, 2);
    move(x + 1.5, y);
    poll();
    ASSERT_EQ(bandCount(), 3);
    EXPECT_EQ(selectedBands(), std::vector<int32_t>{2});
    EXPECT_NEAR(audioValue("freq", 2), 1000.0, 1e-6);
    EXPECT_NEAR(gainDb(2), 0.0, 1e-9) << "normalised gain 0.5";
    // The new band follows the pointer from the press position on.
    move(x + 1.5, y - 44.0);
    release(x + 1.5, y - 44.0);
    EXPECT_NEAR(gainDb(2), dbAt(0.6), 1e-6);
    EXPECT_NEAR(audioValue("freq", 2), freqAt(snap + 1.5 / plotW()), 1e-3);
}

TEST_F(ControlSurfacePointer, CtrlDoubleClickResetsTheSelectedGainsAndItsReleaseChangesNothing) {
    pointerBands(3);
    for (int32_t b = 0; b < 3; ++b) automate("gain", b, dB(4.0));
    ASSERT_EQ(layout(), "");
    surf->selection()->add({0, 0}, true);
    surf->selection()->add({0, 2}, true);
    press(px(0), py(0), kCtrl | kDouble);
    release(px(0) + 30, py(0) + 30, kCtrl);
    EXPECT_NEAR(gainDb(0), 0.0, 1e-9);
    EXPECT_NEAR(gainDb(2), 0.0, 1e-9);
    EXPECT_NEAR(gainDb(1), 4.0, 1e-9);
    EXPECT_EQ(selectedBands(), (std::vector<int32_t>{0, 2})) << "the release was swallowed";
    EXPECT_EQ(pointerTitles().size(), 1u);
}

TEST_F(ControlSurfacePointer, DoubleClickOnABandThatIsOnSwitchesTheSelectedBandsThatAreOnOff) {
    pointerBands(4);
    automate("mode", 3, 0);
    for (int32_t b : {0, 1, 3}) surf->selection()->add({0, b}, true);
    const size_t before = pointerTitles().size();
    press(px(1), py(1), kDouble);
    release(px(1), py(1));
    EXPECT_EQ(std::lround(audioValue("mode", 0)), 0);
    EXPECT_EQ(std::lround(audioValue("mode", 1)), 0);
    EXPECT_EQ(std::lround(audioValue("mode", 2)), 1) << "not selected";
    EXPECT_EQ(std::lround(audioValue("mode", 3)), 0) << "was off and stays off";
    // One step, recorded by the release as the gesture it ended, however many bands went off
    // (two here: the type and the remembered type of each changed); three bands are selected.
    ASSERT_EQ(pointerTitles().size(), before + 1);
    EXPECT_EQ(pointerTitles().back(), "Control points group position change (STEREO)");
}

// Off and on again by double clicks on one band, with a different type each time: every switch is
// one undo step of the gesture that made it (off writes the type and the remembered type, on only
// the type), and switching on brings back the type the band had.
TEST_F(ControlSurfacePointer, DoubleClicksSwitchABandOffAndBackToItsTypeAsGestureSteps) {
    for (const int32_t type : {1, 5, 12}) {
        SCOPED_TRACE(type);
        pointerBands(2);
        automate("mode", 1, type);
        ASSERT_EQ(layout(), "");
        surf->selection()->clear(true);
        surf->selection()->add({0, 1}, true);
        const size_t before = pointerTitles().size();
        press(px(1), py(1), kDouble);
        release(px(1), py(1));
        EXPECT_EQ(std::lround(audioValue("mode", 1)), 0);
        ASSERT_EQ(pointerTitles().size(), before + 1);
        EXPECT_EQ(pointerTitles().back(), "Control point position change (STEREO)");
        press(px(1), py(1), kDouble);
        release(px(1), py(1));
        EXPECT_EQ(std::lround(audioValue("mode", 1)), type);
        EXPECT_EQ(std::lround(audioValue("mode", 0)), 1) << "not selected";
        // Back on, only the type is written: the step takes that parameter's name.
        ASSERT_EQ(pointerTitles().size(), before + 2);
        EXPECT_EQ(pointerTitles().back(), "Filter type change (STEREO)");
    }
}

TEST_F(ControlSurfacePointer, ABandwidthDragClampsAtOneWithASoftLimit) {
    pointerBands(3);
    surf->selection()->add({0, 1}, true);
    const double bw0 = surf->getPointState({0, 1})->bw;
    const double sx = px(1), sy = py(1);
    press(sx, sy, kAlt);
    move(sx + 1.0, sy, kAlt); // the bandwidth drag starts here
    EXPECT_TRUE(surf->gesture().bandwidthDragActive);
    // The whole width is the whole range: just past 1.0001 the value is clamped at 1 ...
    const double past = sx + 1.0 + (1.002 - bw0) * plotW();
    move(past, sy, kAlt);
    EXPECT_DOUBLE_EQ(surf->getPointState({0, 1})->bw, 1.0);
    move(past + 300.0, sy, kAlt);
    EXPECT_DOUBLE_EQ(surf->getPointState({0, 1})->bw, 1.0);
    // ... and the limit is soft: the 300 pixels beyond it do not count, 10 back reduce it at once.
    move(past + 290.0, sy, kAlt);
    EXPECT_NEAR(surf->getPointState({0, 1})->bw, 1.002 - 10.0 / plotW(), 1e-9);
    release(past + 290.0, sy, kAlt);
    EXPECT_FALSE(surf->gesture().bandwidthDragActive);
    EXPECT_FALSE(surf->valueDrag().isActive);
    ASSERT_FALSE(pointerTitles().empty());
    EXPECT_NEAR(surf->getPointState({0, 1})->bw, 1.002 - 10.0 / plotW(), 1e-9) << "written at the release";
}

TEST_F(ControlSurfacePointer, TheReleasePutsTheHiddenCursorBackOnThePointThroughEveryDrag) {
    pointerBands(3);
    // Another drag follows the surface's pointer: the warp must not count as its movement.
    CDragInfo follower;
    // Grabbed off centre; the point's pixel as the surface puts the cursor on it.
    auto pointPixelX = [&] {
        return surf->hitMap().plotOrigin[0] +
               (surf->hitMap().plotSize[0] - 1.0) * surf->getPointState({0, 1})->x;
    };
    const double sx = pointPixelX() + 3.0, sy = py(1) + 2.0;
    press(sx, sy);
    ASSERT_EQ(takeMessage(follower.beginDrag(surf, nullptr, false, false, false)), "");
    move(sx + 40, sy - 30);
    move(sx + 80, sy - 60);
    follower.updateDrag(false, false);
    const double followerX = follower.point(0).posX;
    EXPECT_NEAR(followerX, 80.0, 1e-9);
    surf->pointDrag().isCursorHidden = true; // as a window with a native side hides it
    release(sx + 80, sy - 60);
    // The window puts the pointer at its own position on the screen plus the window pixel.
    const CLayoutRect o = surf->area()->totalRect();
    const double wx = surf->getWindow()->getAttrDouble("actual-x"),
                 wy = surf->getWindow()->getAttrDouble("actual-y");
    EXPECT_NEAR(input().x, wx + o.x + pointPixelX() + 3.0, 1e-6) << "the moved point plus the grab offset";
    EXPECT_NEAR(input().y, wy + o.y + py(1) + 2.0, 1e-6);
    follower.updateDrag(false, false);
    EXPECT_NEAR(follower.point(0).posX, followerX, 1e-9) << "the warp is no move of the other drag";
    follower.endDrag();
}

TEST_F(ControlSurfacePointer, DragsTickTheUpdateTimerOnlyWhileTheButtonIsDown) {
    pointerBands(3);
    CObject* timer = surf->updateTimer();
    ASSERT_NE(timer, nullptr);
    const double sx = px(0), sy = py(0);
    press(sx, sy);
    move(sx, sy - 44);
    ASSERT_EQ(takeMessage(timer->sendEventNoArgs(CString("tick"), false)), "");
    EXPECT_NEAR(gainDb(0), dbAt(0.6), 1e-6) << "the tick wrote the move during the drag";
    release(sx, sy - 44);
    automate("gain", 0, 1.0);
    surf->getPointState({0, 1})->y = 0.9;
    surf->markPointForRefresh({0, 1});
    ASSERT_EQ(takeMessage(timer->sendEventNoArgs(CString("tick"), false)), "");
    EXPECT_NEAR(gainDb(1), 0.0, 1e-9) << "no listening after the release";
}

TEST_F(ControlSurfacePointer, AnAddedThirtyThirdBandIsRefused) {
    pointerBands(32);
    fixtureHover(surf).addBandMarker[0] = 0.5;
    fixtureHover(surf).addBandMarker[1] = 0.5;
    press(385.0, 400.0);
    move(390.0, 400.0);
    release(390.0, 400.0);
    EXPECT_EQ(bandCount(), 32);
}

TEST_F(ControlSurfacePointer, ThePopupAnswerRetypesTheSelectedBands) {
    pointerBands(3);
    surf->selection()->add({0, 0}, true);
    surf->selection()->add({0, 2}, true);
    CAttrMap answer;
    answer.findOrInsertCStr("index")->value.setInt(2 + 5); // after "Remove filter" and the separator
    ASSERT_EQ(takeMessage(surf->onPopupResult(answer)), "");
    poll();
    EXPECT_EQ(std::lround(audioValue("mode", 0)), 5);
    EXPECT_EQ(std::lround(audioValue("mode", 2)), 5);
    EXPECT_EQ(std::lround(audioValue("mode", 1)), 1);
}

// ----- Right button, wheel and extra buttons ------------------------------------------------------

TEST_F(ControlSurfacePointer, FiveWheelNotchesOverABandAreOneUndoStepWithinTheRange) {
    pointerBands(3);
    hover(1);
    const double bw0 = surf->getPointState({0, 1})->bw;
    for (int i = 0; i < 5; ++i) wheel(1.0);
    EXPECT_EQ(pointerTitles().size(), 1u) << "the notches merge";
    const double bw = surf->getPointState({0, 1})->bw;
    EXPECT_GT(bw, bw0);
    // The wheeled band becomes the selected band, as a click makes it: its index + 1 in the band
    // selection, which the Band panel follows, and the current band from the next drawing pass.
    poll();
    EXPECT_EQ(audioValue("selected", 0), 2.0);
    (void)surf->prepareDraw();
    EXPECT_EQ(surf->selection()->getCurrentBand(), (CPointId{0, 1})) << "the wheeled band becomes current";
    EXPECT_EQ(surf->selection()->selected(), std::vector<CPointId>{(CPointId{0, 1})});
    for (int i = 0; i < 200; ++i) wheel(1.0);
    EXPECT_DOUBLE_EQ(surf->getPointState({0, 1})->bw, 1.0);
    for (int i = 0; i < 400; ++i) wheel(-1.0);
    EXPECT_DOUBLE_EQ(surf->getPointState({0, 1})->bw, 0.0);
}

TEST_F(ControlSurfacePointer, CtrlWheelChangesTheDynamicsOrTheBandwidthOfALayerWithout) {
    pointerBands(3);
    hover(2);
    const double bw0 = surf->getPointState({0, 2})->bw, dyn0 = surf->getPointState({0, 2})->dyn;
    wheel(1.0, kCtrl);
    EXPECT_NE(surf->getPointState({0, 2})->dyn, dyn0);
    EXPECT_EQ(surf->getPointState({0, 2})->bw, bw0);
    // The same layer without a dynamics parameter.
    CUIParam* dyn = band()->params[CControlSurfaceLayerSlot::kDyn];
    band()->params[CControlSurfaceLayerSlot::kDyn] = nullptr;
    const double dyn1 = surf->getPointState({0, 2})->dyn;
    wheel(1.0, kCtrl);
    band()->params[CControlSurfaceLayerSlot::kDyn] = dyn;
    EXPECT_GT(surf->getPointState({0, 2})->bw, bw0);
    EXPECT_EQ(surf->getPointState({0, 2})->dyn, dyn1);
}

TEST_F(ControlSurfacePointer, ExtraButtonsStepTheFilterTypeAndWrapAtBothEnds) {
    pointerBands(3);
    hover(1);
    auto* list = dynamic_cast<CValueList*>(surf->findObject(band()->filterModeListName));
    ASSERT_NE(list, nullptr);
    const int32_t n = list->items().count() - list->fixedItemCount();
    ASSERT_GT(n, 2);
    struct Case {
        int32_t from, button, to;
    };
    const Case cases[] = {{n - 1, 1, 0}, {0, 2, n - 1}, {3, 1, 4}, {3, 2, 2}};
    for (const Case& c : cases) {
        automate("mode", 1, c.from);
        CAttrMap m;
        m.findOrInsertCStr("xbutton")->value.setInt(c.button);
        ASSERT_EQ(takeMessage(surf->onMouseXButtonRelease(m)), "");
        poll();
        EXPECT_EQ(std::lround(audioValue("mode", 1)), c.to) << c.from << " button " << c.button;
    }
}

TEST_F(ControlSurfacePointer, ARightClickOutsideTheSelectionSelectsTheWholeLayer) {
    pointerBands(4);
    surf->selection()->add({0, 1}, true);
    releaseR(px(1), py(1)); // on the selection: it stays
    EXPECT_EQ(selectedBands(), std::vector<int32_t>{1});
    releaseR(px(1) + 60, py(1) + 100);
    EXPECT_EQ(selectedBands(), (std::vector<int32_t>{0, 1, 2, 3}));
}

// ----- Zoom and pan ----------------------------------------------------------------------------

constexpr const char* kZoomSurface = R"(
    <template name="test-surface">
        <ui:control-surface placement="overlay" width="400" height="200" interface-client="ui.interface-client"
                            is-zooming-enabled="true" scroller-base-view-x="ui.main-window.zoom-x"
                            scroller-base-view-y-alt="ui.main-window.zoom-y" zoom-in-label="ui.main-window.zoom-label">
            <ui:control-surface-layer name="first" point-count="3"/>
        </ui:control-surface>
    </template>)";

class ControlSurfaceZoom : public ControlSurfacePointer {
protected:
    void SetUp() override {
        ControlSurfacePointer::SetUp();
        for (const char* name : {"zoom-x", "zoom-y", "zoom-label"}) {
            views.push_back(dynamic_cast<CView*>(
                add(root, "ui:view", name, {{"placement", "overlay"}, {"width", "100"}, {"height", "100"}})));
            ASSERT_NE(views.back(), nullptr);
        }
        surf = addSurface(kZoomSurface, "zoomed");
        ASSERT_NE(surf, nullptr);
        ASSERT_EQ(layout(), "");
        ASSERT_NEAR(surf->hitMap().plotSize[0], 400.0, 1e-9);
        ASSERT_NEAR(surf->hitMap().plotSize[1], 200.0, 1e-9);
    }
    double zoomAttr(int view, const char* name) { return views[size_t(view)]->getAttrDouble(name); }
    void setZoomAttr(int view, const char* name, double value) {
        ASSERT_EQ(takeMessage(views[size_t(view)]->setAttrDouble(CString(name), value, true)), "");
    }
    std::vector<CView*> views;
};

TEST_F(ControlSurfaceZoom, ARectangleZoomsFromTenPixelsAndIsWidenedToTheMinimumRatio) {
    struct Case {
        double size, minRatio;
        bool zooms;
        double ratioX, offsetX;
    };
    const Case cases[] = {
        {6.0, 0.0, false, 0.0, 0.0},        // diagonal 8.5 pixels
        {8.0, 0.0, true, 0.02, 0.25},       // diagonal 11.3 pixels
        {8.0, 0.1, true, 0.1, 0.25 - 0.04}, // grown around its centre
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        for (int v : {0, 1}) {
            setZoomAttr(v, v == 0 ? "ratio-x" : "ratio-y", 1.0);
            setZoomAttr(v, v == 0 ? "offset-x" : "offset-y", 0.0);
        }
        setZoomAttr(0, "min-ratio-x", c.minRatio);
        press(100, 50, kAlt);
        EXPECT_TRUE(surf->drawState().zoomRect);
        move(100 + c.size, 50 + c.size, kAlt);
        release(100 + c.size, 50 + c.size, kAlt);
        EXPECT_FALSE(surf->drawState().zoomRect);
        EXPECT_EQ(views[2]->getAttrInt("is-hidden"), 1) << "the zoom label goes away";
        if (!c.zooms) {
            EXPECT_DOUBLE_EQ(zoomAttr(0, "ratio-x"), 1.0);
            EXPECT_DOUBLE_EQ(zoomAttr(1, "ratio-y"), 1.0);
            continue;
        }
        EXPECT_NEAR(zoomAttr(0, "ratio-x"), c.ratioX, 1e-12);
        EXPECT_NEAR(zoomAttr(0, "offset-x"), c.offsetX, 1e-12);
        EXPECT_NEAR(zoomAttr(1, "ratio-y"), c.size / 200.0, 1e-12);
        EXPECT_NEAR(zoomAttr(1, "offset-y"), 0.25, 1e-12);
    }
}

TEST_F(ControlSurfaceZoom, PanningKeepsTheOffsetInsideTheRangeAndAltDoubleClickResets) {
    setZoomAttr(0, "ratio-x", 0.25);
    setZoomAttr(0, "offset-x", 0.7);
    setZoomAttr(1, "ratio-y", 0.5);
    setZoomAttr(1, "offset-y", 0.2);
    pressR(200, 100, kAlt);
    EXPECT_TRUE(surf->gesture().panActive);
    moveR(300, 100, kAlt); // a quarter of the width: never past 1 - 0.25
    EXPECT_NEAR(zoomAttr(0, "offset-x"), 0.75, 1e-12);
    moveR(200, 120, kAlt); // back a quarter and down a tenth
    EXPECT_NEAR(zoomAttr(0, "offset-x"), 0.5, 1e-12);
    EXPECT_NEAR(zoomAttr(1, "offset-y"), 0.3, 1e-12);
    moveR(-300, 120, kAlt); // far to the left: never below 0
    EXPECT_NEAR(zoomAttr(0, "offset-x"), 0.0, 1e-12);
    releaseR(-300, 120);
    EXPECT_FALSE(surf->gesture().panActive);
    EXPECT_FALSE(surf->pointDrag().isActive);
    press(50, 50, kAlt | kDouble);
    release(50, 50, kAlt);
    EXPECT_DOUBLE_EQ(zoomAttr(0, "ratio-x"), 1.0);
    EXPECT_DOUBLE_EQ(zoomAttr(0, "offset-x"), 0.0);
    EXPECT_DOUBLE_EQ(zoomAttr(1, "ratio-y"), 1.0);
    EXPECT_DOUBLE_EQ(zoomAttr(1, "offset-y"), 0.0);
}

// A surface that copies the frequency under a right click, with its notice under the main window.
constexpr const char* kCopySurface = R"(
    <template name="test-freq-notice">
        <core:object>
            <ui:interval-timer name="timer" interval="1.5"/>
        </core:object>
    </template>
    <template name="test-surface">
        <ui:control-surface placement="overlay" width="400" height="200" interface-client="ui.interface-client"
                            copy-freq-to-clipboard="true" freq-notify-parent="ui.main-window"
                            freq-notify-tag="test-freq-notice">
            <ui:control-surface-layer name="first" point-count="3" min-max-x="ui.min-max-freq"/>
        </ui:control-surface>
    </template>)";

TEST_F(ControlSurfaceZoom, ARightClickCopiesTheFrequencyUnderThePointerWithTwoDecimals) {
    surf = addSurface(kCopySurface, "copying");
    ASSERT_NE(surf, nullptr);
    ASSERT_EQ(layout(), "");
    struct Case {
        double x;
        const char* text;
    };
    // t = x / (400 - 1) on 20 Hz .. 20 kHz: the left edge is the range minimum.
    const Case cases[] = {{0.0, "20.00"}, {199.5, "632.46"}, {399.0, "20000.00"}};
    for (const Case& c : cases) {
        pressR(c.x, 100);
        CString copied;
        getClipboardText(copied);
        EXPECT_EQ(str(copied), c.text) << c.x;
        releaseR(c.x, 100);
    }
    run(0.01); // released notices go on a later turn
    CObject* notice = root->findChild(CString("freq-notify"));
    ASSERT_NE(notice, nullptr) << "the notice shows";
    EXPECT_EQ(surf->gesture().freqNotice, notice) << "one notice: the earlier ones were released";
    ASSERT_EQ(takeMessage(surf->runEventNoArgs(CString("freq-notify-timer"))), "");
    run(0.01);
    EXPECT_EQ(root->findChild(CString("freq-notify")), nullptr);
}

// ----- Freehand strokes ------------------------------------------------------------------------

class ControlSurfaceFreehand : public ControlSurfacePointer {
protected:
    void SetUp() override {
        ControlSurfacePointer::SetUp();
        surf->*FreehandFlagAccess::flag() = true;
        pointerBands(5); // hit centres at x 48.8, 204, 358.3, 512.7, 667 on the 220-pixel line
    }
};

TEST_F(ControlSurfaceFreehand, AStrokeUnderThreePixelsChangesNothing) {
    pressR(300, plotH() / 2.0);
    moveR(302, 219);
    releaseR(302, 219);
    for (int32_t b = 0; b < 5; ++b) EXPECT_NEAR(gainDb(b), 0.0, 1e-9) << b;
    EXPECT_EQ(selectedBands().size(), 5u) << "the short stroke's release selects the layer";
}

TEST_F(ControlSurfaceFreehand, AFastStrokeSetsEachCrossedPointToThePenHeightWhereItCrossed) {
    pressR(100, plotH() / 2.0);
    moveR(600, plotH() / 4.0); // one move across bands 1, 2 and 3 into band 4's territory
    releaseR(600, plotH() / 4.0);
    const double y[5] = {surf->getPointState({0, 0})->y, 0, 0, 0, 0};
    for (int32_t b = 1; b < 5; ++b) {
        const double l = hitX(b);
        const double w = b == 4 ? 1.0 : (l - 100.0) / 500.0;
        const double expected = 1.0 - (w * -(plotH() / 4.0) + plotH() / 2.0) / plotH();
        EXPECT_NEAR(surf->getPointState({0, b})->y, expected, 1e-9) << b;
        EXPECT_NEAR(gainDb(b), dbAt(expected), 1e-6) << b;
    }
    EXPECT_DOUBLE_EQ(y[0], 0.5);
    EXPECT_NEAR(gainDb(0), 0.0, 1e-9) << "not crossed";
    EXPECT_EQ(pointerTitles().size(), 1u);
}

TEST_F(ControlSurfaceFreehand, AStrokeBetweenTwoPointsMovesOnlyThePointWhoseTerritoryHoldsThePen) {
    // Half way between bands 1 (204) and 2 (358.3) lies 281.2: the pen at 250 is band 1's.
    pressR(240, plotH() / 2.0);
    moveR(250, plotH() / 4.0);
    releaseR(250, plotH() / 4.0);
    EXPECT_NEAR(gainDb(1), dbAt(0.75), 1e-6);
    for (int32_t b : {0, 2, 3, 4}) EXPECT_NEAR(gainDb(b), 0.0, 1e-9) << b;
}

TEST_F(ControlSurfaceFreehand, CrossingAnOffBandSwitchesItOnAndCtrlResetsTheCrossedPoints) {
    automate("mode", 2, 0);
    automate("prev-mode", 2, 4);
    for (int32_t b = 0; b < 5; ++b) automate("gain", b, dB(6.0));
    ASSERT_EQ(layout(), "");
    pressR(350, 100, kCtrl);
    moveR(365, 60, kCtrl);
    releaseR(365, 60);
    EXPECT_EQ(std::lround(audioValue("mode", 2)), 4);
    EXPECT_NEAR(gainDb(2), 0.0, 1e-9) << "back to the default gain";
    EXPECT_NEAR(gainDb(1), 6.0, 1e-9);
}

TEST_F(ControlSurfaceFreehand, APenAboveThePlotClampsTheFirstCopyOnly) {
    pressR(510, plotH() / 2.0);
    moveR(515, -44);
    const CControlSurfacePoint* p = surf->getPointState({0, 3});
    EXPECT_DOUBLE_EQ(p->y, 1.0);
    EXPECT_NEAR(p->paramY, 1.1, 1e-9);
    releaseR(515, -44);
    // The parameter takes the second copy: the plot shows a part of the gain range only.
    EXPECT_NEAR(gainDb(3), dbAt(1.1), 1e-6);
}

} // namespace
} // namespace cstest::controlsurfacepointertest

// The control surface's named commands on the product's editor and on surfaces from test
// templates: the update timer, auto-scroll and the rubber band, group copy and reset with their
// undo titles, range updates, the curve-table dialogs and the start of a bandwidth drag.
#include "UI/Support/ControlSurfaceSupport.h"

#include "Audio/Channel/CAudioInterfaceClient.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Dialogs/CFileDialog.h"
#include "UI/Views/CViewArea.h"

#include <gtest/gtest.h>

namespace cstest::controlsurfacecommandstest {
namespace {

// A surface scrolled by a 1,000-pixel view, with a zoom label and its own update-timer template.
constexpr const char* kCmdSurface = R"(
    <template name="test-surface">
        <ui:control-surface placement="overlay" width="400" height="200" interface-client="ui.interface-client"
                            timer-tag="ui:update-timer" is-zooming-enabled="true"
                            scroller-base-view-x="ui.main-window.cmd-scroller" zoom-in-label="ui.main-window.cmd-zoom">
            <ui:control-surface-layer name="first" point-count="3"/>
        </ui:control-surface>
    </template>)";

// Simple XY mode is the point of this template. It names no timer tag, scroller or zoom label, so
// the tests that use it depend only on the mode flag and on how the surface answers commands and
// attributes.
constexpr const char* kCmdSimpleXYSurface = R"(
    <template name="test-surface">
        <ui:control-surface placement="overlay" width="400" height="200" interface-client="ui.interface-client"
                            is-simple-xy-param-mode="true">
            <ui:control-surface-layer name="curve"/>
        </ui:control-surface>
    </template>)";

// Adds what the command tests share: argument maps built from plain texts, a surface and a
// scroller under the fixed names that kCmdSurface refers to, and reads of group values and undo
// titles. cmdScrolledSurface() reports a null surface with EXPECT_NE and still returns it, so each
// caller stops itself with ASSERT_NE before using it.
class ControlSurfaceCommands : public ControlSurfaceRig {
protected:
    // Every argument is stored as text, numbers too, so the command has to parse it; the malformed
    // group numbers below rely on this. A key given twice keeps its last text, because the second
    // lookup finds the entry the first one made.
    CAttrMap cmdArgs(std::initializer_list<std::pair<const char*, const char*>> texts) {
        CAttrMap map;
        for (const auto& [key, text] : texts) map.findOrInsertCStr(key)->value.setTextCStr(text);
        return map;
    }
    // Returns the error's message, with an empty string for success, so a test can compare the
    // result with "" and see the text when it fails.
    std::string cmdRun(CObject* o, const char* event, CAttrMap args) {
        return takeMessage(o->runEvent(CString(event), args));
    }
    // The scroller base view: 1,000 pixels wide, a quarter of it visible.
    // The surface made from kCmdSurface beside its scroller, initialised as far as a surface
    // loaded with the editor's definitions is (only then does auto-scroll start).
    CControlSurface* cmdScrolledSurface() {
        // The template looks up its scroller by the name ui.main-window.cmd-scroller, so the tests
        // call cmdScroller() first and the view is there when the surface is made.
        CControlSurface* s = addSurface(kCmdSurface, "cmd");
        EXPECT_NE(s, nullptr);
        if (s) s->markFullyInitialized();
        return s;
    }
    // The width of 1,000 makes a normalised position of 0.001 equal one pixel, which the expected
    // offsets below rely on. The visible quarter is not set here: each test sets ratio-x itself
    // after the layout.
    CView* cmdScroller() {
        auto* v = dynamic_cast<CView*>(
            add(root, "ui:view", "cmd-scroller",
                {{"placement", "overlay"}, {"width", "1000"}, {"height", "300"}, {"is-scrollable", "true"}}));
        EXPECT_NE(v, nullptr);
        return v;
    }
    // Lists the titles in history order, so back() is the newest step and a change in size() shows
    // how many steps a command added. The history position is fetched only because getHistory()
    // asks for it.
    std::vector<std::string> undoTitles() {
        CStringArray titles;
        int32_t position = 0;
        base->getHistory(titles, position);
        std::vector<std::string> out;
        for (int32_t i = 0; i < titles.count(); ++i) out.push_back(str(titles[i]));
        return out;
    }
    // Polls straight after the write, so that the value has been passed on before the test reads
    // it or runs a command.
    void cmdWrite(const char* name, int32_t group, int32_t element, double value) {
        writeAudio(name, group, element, value);
        poll();
    }
    // Reads one element of any group directly from the parameter, which lets a test look at a
    // group other than the one the surface shows.
    double groupValue(const char* name, int32_t group, int32_t element) {
        return audioParam(name)->values().value(group, element);
    }
};

TEST_F(ControlSurfaceCommands, TheUpdateTimerIsCreatedRetunedAndDestroyedByItsRate) {
    CControlSurface* s = addSurface(kCmdSurface, "cmd");
    ASSERT_NE(s, nullptr);
    // A rate of 0 must succeed without creating a timer; the lookup after it proves that no child
    // appeared.
    ASSERT_EQ(takeMessage(s->setAttrInt(CString("update-fps"), 0, true)), "");
    EXPECT_EQ(s->findChild(CString("update-timer")), nullptr) << "0 without a timer does nothing";
    ASSERT_EQ(takeMessage(s->setAttrInt(CString("update-fps"), 25, true)), "");
    CObject* timer = s->findChild(CString("update-timer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getAttrInt("fps"), 25);
    EXPECT_EQ(s->updateTimer(), timer);
    ASSERT_EQ(takeMessage(s->setAttrInt(CString("update-fps"), 40, true)), "");
    // Comparing the pointer rather than only the rate shows that the timer was kept and not
    // replaced by a new one of the same name.
    EXPECT_EQ(s->findChild(CString("update-timer")), timer) << "a new rate retunes the same timer";
    EXPECT_EQ(timer->getAttrInt("fps"), 40);
    // A negative rate removes the timer. Both the child lookup and updateTimer() must then be
    // null, so the surface keeps no pointer to it; the local timer variable must not be used after
    // this line.
    ASSERT_EQ(takeMessage(s->setAttrInt(CString("update-fps"), -1, true)), "");
    EXPECT_EQ(s->findChild(CString("update-timer")), nullptr);
    EXPECT_EQ(s->updateTimer(), nullptr);
}

TEST_F(ControlSurfaceCommands, TheProductSurfaceUpdatesAtTheEditorsFrameRate) {
    CObject* timer = product()->updateTimer();
    ASSERT_NE(timer, nullptr);
    CObject* global = editor->findObject(CString("ui.global-data.frames-per-second"));
    ASSERT_NE(global, nullptr);
    // Without this check, two rates of 0 would satisfy the comparison below.
    EXPECT_GT(timer->getAttrInt("fps"), 0);
    EXPECT_EQ(timer->getAttrInt("fps"), global->getAttrInt("frames-per-second"));
}

TEST_F(ControlSurfaceCommands, AutoScrollKeepsAPointTwentyPixelsInsideTheVisiblePart) {
    CView* scroller = cmdScroller();
    CControlSurface* s = cmdScrolledSurface();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(layout(), "");
    // The pixel arithmetic below holds only if the layout really gave the view 1,000 pixels, so a
    // different width ends the test here.
    ASSERT_NEAR(scroller->area()->totalRect().width, 1000.0, 1e-9);
    ASSERT_EQ(takeMessage(scroller->setAttrDouble(CString("ratio-x"), 0.25, true)), "");
    ASSERT_EQ(takeMessage(scroller->setAttrDouble(CString("offset-x"), 0.0, true)), "");
    // Visible: pixels 0 .. 250. A point 20 pixels inside the far edge (230) stays where it is.
    s->startAutoScroll();
    ASSERT_TRUE(s->isAutoScrollActive());
    s->scrollTargetFrom(0.230, 0.5, true);
    EXPECT_NEAR(s->autoScrollTarget()[0], 0.0, 1e-12);
    // 21 pixels beyond it (271): the view scrolls until the point sits 20 pixels inside.
    s->scrollTargetFrom(0.271, 0.5, true);
    // The point plus its margin lies at 291 pixels and the visible part is 250 wide, so the offset
    // becomes 41 pixels, or 0.041.
    EXPECT_NEAR(s->autoScrollTarget()[0], (271.0 + 20.0 - 250.0) / 1000.0, 1e-12);
    // Near the start the point is kept 20 pixels inside the near edge, never before offset 0.
    s->scrollTargetFrom(0.010, 0.5, true);
    // Pixel 10 less the margin of 20 would give an offset of -0.01, which is limited to 0.
    EXPECT_NEAR(s->autoScrollTarget()[0], 0.0, 1e-12);
}

TEST_F(ControlSurfaceCommands, AutoScrollMovesFifteenPercentOfTheWayPerTickAndNeverPastTheEnd) {
    CView* scroller = cmdScroller();
    CControlSurface* s = cmdScrolledSurface();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(layout(), "");
    ASSERT_EQ(takeMessage(scroller->setAttrDouble(CString("ratio-x"), 0.25, true)), "");
    ASSERT_EQ(takeMessage(scroller->setAttrDouble(CString("offset-x"), 0.0, true)), "");
    s->startAutoScroll();
    // A target of 0.9 would show past the end: with a quarter visible it is 0.75.
    s->scrollTargetFrom((0.9 * 1000.0 + 250.0 - 20.0) / 1000.0, 0.5, true);
    // The point passed in is 1.13, or pixel 1130. Adding the margin of 20 and taking off the
    // visible 250 gives 900, an offset of 0.9; the limit is 1 - 0.25 = 0.75.
    EXPECT_NEAR(s->autoScrollTarget()[0], 0.75, 1e-12);
    ASSERT_EQ(takeMessage(s->applyScrollTarget()), "");
    // The first tick starts from offset 0, so it covers 15 percent of 0.75, which is 0.1125.
    EXPECT_NEAR(scroller->getAttrDouble("offset-x"), 0.15 * 0.75, 1e-12);
    ASSERT_EQ(takeMessage(s->applyScrollTarget()), "");
    // The second tick covers 15 percent of what is left: 0.85 * 0.1125 + 0.15 * 0.75 = 0.208125.
    // The steps shrink as the target comes nearer, and auto-scroll stays active meanwhile.
    EXPECT_NEAR(scroller->getAttrDouble("offset-x"), 0.85 * 0.1125 + 0.15 * 0.75, 1e-12);
    EXPECT_TRUE(s->isAutoScrollActive());
}

TEST_F(ControlSurfaceCommands, AutoScrollWithoutSelectedOrCurrentPointStopsOnTheFirstTick) {
    CView* scroller = cmdScroller();
    CControlSurface* s = cmdScrolledSurface();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(layout(), "");
    ASSERT_EQ(takeMessage(scroller->setAttrDouble(CString("ratio-x"), 0.25, true)), "");
    ASSERT_EQ(takeMessage(scroller->setAttrDouble(CString("offset-x"), 0.3, true)), "");
    s->startAutoScroll();
    ASSERT_TRUE(s->isAutoScrollActive());
    // Nothing was selected, so the timer's event finds no point to follow. It must end auto-scroll
    // and leave the offset at 0.3 instead of moving towards some default target.
    ASSERT_EQ(takeMessage(s->runEventNoArgs(CString("auto-scroll-timer"))), "");
    EXPECT_FALSE(s->isAutoScrollActive());
    EXPECT_DOUBLE_EQ(scroller->getAttrDouble("offset-x"), 0.3);
}

TEST_F(ControlSurfaceCommands, TheRubberBandCoversBothCornersAndShowsTheZoomLabelFromTenPixels) {
    auto* label =
        dynamic_cast<CView*>(add(root, "ui:caption", "cmd-zoom",
                                 {{"placement", "overlay"}, {"title", "Zoom in"}, {"is-hidden", "true"}}));
    ASSERT_NE(label, nullptr);
    CControlSurface* s = addSurface(kCmdSurface, "cmd");
    ASSERT_NE(s, nullptr);
    fixtureDrawState(s).zoomRect = true;
    fixtureDrawState(s).rubberStart[0] = fixtureDrawState(s).rubberStart[1] = 10.0;
    // From the start (10, 10) the band grows left and down. The left edge stays at 5 and the lower
    // edge goes from 20 to 21, which gives x 5, y 10, width 5 and height 11.
    ASSERT_EQ(takeMessage(s->updateRubberBand(5.0, 20.0)), "");
    // The end moves one pixel on the side it grows towards: (5, 21).
    EXPECT_EQ((std::vector<double>(s->drawState().selectionArea, s->drawState().selectionArea + 4)),
              (std::vector<double>{5, 10, 5, 11}));
    // rubberBandRect() is an index into drawRects(), so it must not be negative before it is used
    // there.
    ASSERT_GE(s->rubberBandRect(), 0);
    const CViewDrawRect* drawn = s->drawRects()[s->rubberBandRect()];
    EXPECT_EQ((std::vector<int32_t>(drawn->own, drawn->own + 4)), (std::vector<int32_t>{5, 10, 5, 11}));
    EXPECT_FALSE(label->getAttrBool("is-hidden")) << "diagonal 12.1";
    // The start is set again so that the second band is measured from (10, 10), whatever the first
    // update left in the state.
    fixtureDrawState(s).rubberStart[0] = fixtureDrawState(s).rubberStart[1] = 10.0;
    // Both edges grow by one to 15, so the band is 5 by 5. Its diagonal of about 7.1 is under ten
    // pixels and the label is hidden again.
    ASSERT_EQ(takeMessage(s->updateRubberBand(14.0, 14.0)), "");
    EXPECT_EQ((std::vector<double>(s->drawState().selectionArea, s->drawState().selectionArea + 4)),
              (std::vector<double>{10, 10, 5, 5}));
    EXPECT_TRUE(label->getAttrBool("is-hidden")) << "diagonal 7.1";
    // A selection rectangle leaves the label alone.
    fixtureDrawState(s).zoomRect = false;
    // This band is far longer than ten pixels, so a label that is still hidden shows that
    // zoomRect, and not the size alone, decides.
    ASSERT_EQ(takeMessage(s->updateRubberBand(40.0, 40.0)), "");
    EXPECT_TRUE(label->getAttrBool("is-hidden"));
}

TEST_F(ControlSurfaceCommands, CopyGroupCopiesTheBandsIntoTheNamedGroup) {
    automate("gain", 0, dB(4.5));
    automate("freq", 1, 777.0);
    // The text counts groups from 1 while the value reads count from 0, so "2" is the group read
    // below as index 1.
    ASSERT_EQ(cmdRun(product(), "copy-group", cmdArgs({{"text", "2"}})), "");
    poll();
    EXPECT_NEAR(groupValue("gain", 1, 0), dB(4.5), 1e-9);
    EXPECT_NEAR(groupValue("freq", 1, 1), 777.0, 1e-9);
    EXPECT_NEAR(groupValue("gain", 0, 0), dB(4.5), 1e-9) << "the source is kept";
}

TEST_F(ControlSurfaceCommands, CopyGroupIgnoresTextsThatNameNoGroup) {
    auto* client = dynamic_cast<CAudioInterfaceClient*>(editor->findObject(CString("ui.interface-client")));
    ASSERT_NE(client, nullptr);
    automate("gain", 0, dB(4.5));
    // Gives the second group a value unlike the source's, so that an unwanted copy would show up
    // as a change.
    cmdWrite("gain", 1, 0, dB(-2.0));
    const double before = groupValue("gain", 1, 0);
    // Counted after the set-up writes, so that only steps added by the refused commands could make
    // a difference at the end.
    const size_t steps = undoTitles().size();
    // Groups are numbered from 1, so groupCount() itself would still be valid and one more is the
    // first number past the end.
    const std::string beyond = std::to_string(client->groupCount() + 1);
    for (const char* text : {"0", "-1", "1.5", "2x", "x", "", " ", beyond.c_str()}) {
        ASSERT_EQ(cmdRun(product(), "copy-group", cmdArgs({{"text", text}})), "") << text;
        poll();
        EXPECT_EQ(groupValue("gain", 1, 0), before) << "'" << text << "'";
    }
    // A missing text argument must be ignored just like an unusable one, without an error.
    ASSERT_EQ(cmdRun(product(), "copy-group", CAttrMap()), "");
    poll();
    EXPECT_EQ(undoTitles().size(), steps);
}

TEST_F(ControlSurfaceCommands, CopyGroupSkipsLayersWhoseParametersAreInactive) {
    automate("gain", 0, dB(4.5));
    cmdWrite("gain", 1, 0, dB(-2.0));
    const double before = groupValue("gain", 1, 0);
    // With the layer's parameters inactive, the same command that copies in the test above must
    // leave the second group untouched.
    band()->inactive = true;
    ASSERT_EQ(cmdRun(product(), "copy-group", cmdArgs({{"text", "2"}})), "");
    poll();
    EXPECT_EQ(groupValue("gain", 1, 0), before);
}

TEST_F(ControlSurfaceCommands, ResetIsOneUndoStepTitledForTheGroupThatWasReset) {
    auto* client = dynamic_cast<CAudioInterfaceClient*>(editor->findObject(CString("ui.interface-client")));
    ASSERT_NE(client, nullptr);
    const double defaultGain = audioParam("gain")->info()->defaultValues.value(0, 0);
    automate("gain", 0, dB(6.0));
    // Makes sure that the value really left its default; otherwise the check after the reset would
    // pass even if nothing had been reset.
    ASSERT_NE(audioValue("gain", 0), defaultGain);
    size_t steps = undoTitles().size();
    ASSERT_EQ(cmdRun(product(), "reset", CAttrMap()), "");
    poll();
    ASSERT_EQ(undoTitles().size(), steps + 1);
    EXPECT_EQ(undoTitles().back(), "Control surface reset");
    EXPECT_NEAR(audioValue("gain", 0), defaultGain, 1e-9);

    // The parameters are reset in the group they show (0); the title names that group, whatever
    // "group" says.
    automate("gain", 0, dB(6.0));
    steps = undoTitles().size();
    ASSERT_EQ(cmdRun(product(), "reset", cmdArgs({{"title", "Equalizer"}, {"group", "1"}})), "");
    poll();
    ASSERT_EQ(undoTitles().size(), steps + 1);
    EXPECT_EQ(undoTitles().back(), "Equalizer (" + str(client->getGroupName(0)) + ") reset");
    // If both groups had the same name, the title check above could not tell the group shown from
    // the one given as an argument.
    EXPECT_NE(str(client->getGroupName(0)), str(client->getGroupName(1)));
    EXPECT_NEAR(audioValue("gain", 0), defaultGain, 1e-9);
}

TEST_F(ControlSurfaceCommands, ARangeUpdatePlacesThePointsOnTheNewRange) {
    auto* range = dynamic_cast<CMinMax*>(editor->findObject(CString("ui.min-max-freq")));
    ASSERT_NE(range, nullptr);
    // The field is written directly, and the command that follows makes the surface take up the
    // new range. From 20 Hz to 2 kHz is two decades, so 31 Hz lands at about 0.095.
    range->maxValue = 2000.0;
    ASSERT_EQ(cmdRun(product(), "min-max-update", cmdArgs({{"sender", "ui.min-max-freq"}})), "");
    // 31 Hz on 20 Hz .. 2 kHz (log): log10(31 / 20) / 2.
    EXPECT_NEAR(product()->getPointState(CPointId{0, 0})->x, std::log10(31.0 / 20.0) / 2.0, 1e-9);
    // A sender that names no range is only logged.
    EXPECT_EQ(cmdRun(product(), "min-max-update", cmdArgs({{"sender", "ui.nothing-here"}})), "");
}

TEST_F(ControlSurfaceCommands, TheCurveTableDialogsAnswerToTheSurface) {
    // Read before either dialog opens: the two requests then take this id and the next one, in the
    // order in which they are made.
    const int32_t first = CFileDialog::nextId();
    ASSERT_EQ(takeMessage(product()->runEventNoArgs(CString("csv-load"))), "");
    ASSERT_EQ(takeMessage(product()->runEventNoArgs(CString("csv-save"))), "");
    const CFileDialogPending load = CFileDialog::findPending(first);
    const CFileDialogPending save = CFileDialog::findPending(first + 1);
    ASSERT_NE(load.loop, nullptr);
    ASSERT_NE(save.loop, nullptr);
    EXPECT_EQ(str(load.request.eventName), "on-csv-load");
    EXPECT_EQ(load.request.mode, int32_t(CFileDialogRequest::kModeOpen));
    EXPECT_EQ(str(save.request.eventName), "on-csv-save");
    EXPECT_EQ(save.request.mode, int32_t(CFileDialogRequest::kModeSave));
    const auto* type = load.request.fileTypes.findCStr("csv");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(str(type->value), "Comma-separated values file");
    // The request carries the surface's full name, so the dialog's answer can be matched to the
    // surface that asked.
    EXPECT_EQ(str(load.ownerName), str(product()->getFullName()));
    // Both dialogs are closed by hand so that no request is left pending when the test ends.
    CFileDialog::close(first);
    CFileDialog::close(first + 1);
}

TEST_F(ControlSurfaceCommands, ABandwidthDragRecordsItsStartValuesOnce) {
    automate("bw", 0, 1.0);
    automate("bw", 2, 2.0);
    CControlSurface* s = product();
    // Point 2 is selected before point 0, so the recorded values come out in a different order
    // than they would by point index.
    s->selection()->add(CPointId{0, 2}, false);
    s->selection()->add(CPointId{0, 0}, false);
    const double bw2 = s->getPointState(CPointId{0, 2})->bw, bw0 = s->getPointState(CPointId{0, 0})->bw;
    ASSERT_NE(bw2, bw0);
    ASSERT_EQ(takeMessage(s->beginBandwidthDrag()), "");
    EXPECT_TRUE(s->valueDrag().isActive);
    EXPECT_EQ(s->dragStartValues(), (std::vector<double>{bw2, bw0})) << "selection order";
    automate("bw", 0, 3.0);
    // Confirms that the new bandwidth has reached the surface; a second recording would therefore
    // store a different value, and the check below would notice it.
    ASSERT_NE(s->getPointState(CPointId{0, 0})->bw, bw0);
    ASSERT_EQ(takeMessage(s->beginBandwidthDrag()), "");
    EXPECT_EQ(s->dragStartValues(), (std::vector<double>{bw2, bw0})) << "the second start changes nothing";
    // The drag was started without a mouse gesture, so nothing else in the test ends it.
    s->valueDrag().endDrag();
}

TEST_F(ControlSurfaceCommands, ColourisedBandsAreAnnouncedOnceAndNeverInSimpleXYMode) {
    auto* recorder = dynamic_cast<kel::test::CEventRecorder*>(
        add(root, "test:event-recorder", "cmd-recorder",
            {{"targets", "ui.main-window.display-panel.control-surface|^cmd"},
             {"events", "colorized-bands-enable-changed"}}));
    ASSERT_NE(recorder, nullptr);
    CControlSurface* simple = addSurface(kCmdSimpleXYSurface, "cmd");
    ASSERT_NE(simple, nullptr);
    // Throws away anything recorded while the surface was being made, so that the next take()
    // holds only what the attribute causes.
    recorder->take();
    ASSERT_EQ(takeMessage(simple->setAttr(CString("colorized-bands-enable"), CString("true"), true)), "");
    EXPECT_FALSE(simple->isColorizedBands());
    EXPECT_EQ(recorder->take(), std::vector<std::string>{});
    ASSERT_EQ(takeMessage(product()->setAttr(CString("colorized-bands-enable"), CString("true"), true)), "");
    EXPECT_TRUE(product()->isColorizedBands());
    // Setting the value it already has must send nothing, so the recorder holds a single event for
    // the two calls.
    ASSERT_EQ(takeMessage(product()->setAttr(CString("colorized-bands-enable"), CString("true"), true)), "");
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"colorized-bands-enable-changed"});
}

TEST_F(ControlSurfaceCommands, BandSteppingDoesNothingInSimpleXYMode) {
    CControlSurface* simple = addSurface(kCmdSimpleXYSurface, "cmd");
    ASSERT_NE(simple, nullptr);
    // Gives band stepping a point it could choose. With an empty hit map the selection might stay
    // empty in any mode, and the test would prove nothing about this one.
    fixtureHitMap(simple).pointHits.push_back(CPointHit{10, 10, CPointId{0, 0}, 5, 5, 10, 10});
    ASSERT_EQ(takeMessage(simple->runEventNoArgs(CString("sel-next"))), "");
    ASSERT_EQ(takeMessage(simple->runEventNoArgs(CString("sel-prev"))), "");
    EXPECT_TRUE(simple->selection()->getCurrentBand().isNone());
}

TEST_F(ControlSurfaceCommands, TheFrequencyNoticeIsHandedToItsParentOnItsTimer) {
    CControlSurface* s = product();
    CObject* notice = add(s, "core:object", "cmd-notice", {});
    ASSERT_NE(notice, nullptr);
    fixtureGesture(s).freqNotice = notice;
    ASSERT_EQ(takeMessage(s->runEventNoArgs(CString("freq-notify-timer"))), "");
    // The surface lets go of its pointer at once, while the object itself is looked for only after
    // run() has given its parent time to remove it.
    EXPECT_EQ(s->gesture().freqNotice, nullptr);
    run(0.01);
    EXPECT_EQ(s->findChild(CString("cmd-notice")), nullptr);
    ASSERT_EQ(takeMessage(s->runEventNoArgs(CString("freq-notify-timer"))), "") << "without a notice";
}

TEST_F(ControlSurfaceCommands, FlagAttributesAreStoredAndGluedModeOffForgetsTheGluedPositions) {
    CControlSurface* s = product();
    const struct {
        const char* name;
        bool (*read)(CControlSurface*);
    } flags[] = {
        {"is-band-hiding-enabled", [](CControlSurface* c) { return c->isBandHidingEnabled(); }},
        {"is-crosshair-shown", [](CControlSurface* c) { return c->isCrosshairShown(); }},
        {"is-glued-mode", [](CControlSurface* c) { return c->isGluedMode(); }},
        {"is-slider-mode", [](CControlSurface* c) { return c->isSliderMode(); }},
        {"ui-style-shadow-hidden", [](CControlSurface* c) { return c->isShadowHidden(); }},
    };
    // Each flag is set both ways, so a flag that ignored its attribute would fail one of the two
    // checks whatever its default is. The loop leaves all of them off.
    for (const auto& f : flags) {
        ASSERT_EQ(takeMessage(s->setAttr(CString(f.name), CString("true"), true)), "") << f.name;
        EXPECT_TRUE(f.read(s)) << f.name;
        ASSERT_EQ(takeMessage(s->setAttr(CString(f.name), CString("false"), true)), "") << f.name;
        EXPECT_FALSE(f.read(s)) << f.name;
    }
    ASSERT_EQ(takeMessage(s->setAttr(CString("is-glued-mode"), CString("true"), true)), "");
    // Marks the glued positions as valid by hand, so the test sees switching the mode off clear
    // them without having to drag points first.
    fixtureModelState(s).gluedValid = true;
    const int32_t updates = s->areaUpdateCount();
    ASSERT_EQ(takeMessage(s->setAttr(CString("is-glued-mode"), CString("false"), true)), "");
    EXPECT_FALSE(s->modelState().gluedValid);
    EXPECT_GT(s->areaUpdateCount(), updates) << "a new layout is asked for";
}

TEST_F(ControlSurfaceCommands, TheUpdateTimerTickWritesTheDragsMovesAndThePaletteRefreshesTheReadout) {
    CControlSurface* s = product();
    const double before = s->getPointState(CPointId{0, 1})->x;
    // The move is only queued by addPendingMove(); the update-timer event writes it to the
    // parameter. dx is a share of the normalised range, not a number of pixels or hertz.
    CPointMove move;
    move.layer = 0;
    move.point = 1;
    move.moveX = true;
    move.dx = 0.1;
    s->addPendingMove(move);
    ASSERT_EQ(takeMessage(s->runEventNoArgs(CString("update-timer"))), "");
    s->undoGroup().commit(CString("Control point position change"));
    poll();
    // 125 Hz moved by a tenth of the frequency parameter's 20 Hz .. 96 kHz (log) range.
    const double n = std::log(125.0 / 20.0) / std::log(4800.0) + 0.1;
    // A tenth of a logarithmic range is a constant factor: 125 Hz * 4800^0.1 is about 291.8 Hz.
    EXPECT_NEAR(audioValue("freq", 1), 20.0 * std::pow(4800.0, n), 1e-3);
    EXPECT_GT(s->getPointState(CPointId{0, 1})->x, before);
    // Lets a readout refresh posted by the move run first, so that the flag is clear and the
    // palette event alone can set it.
    run(0.01);
    ASSERT_FALSE(s->modelState().readoutsPosted);
    ASSERT_EQ(takeMessage(s->runEventNoArgs(CString("dynamic-palette-updated"))), "");
    EXPECT_TRUE(s->modelState().readoutsPosted);
}

} // namespace
} // namespace cstest::controlsurfacecommandstest

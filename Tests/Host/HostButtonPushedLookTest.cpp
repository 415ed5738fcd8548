// A pressed button shows its pushed look only while the pointer is over it, driven as a user drives
// it through halmira-host editor --headless --script: a press on a button of the product, the
// pointer moved off it (onto the title bar, the Presets button, the status line), back onto it
// and off again before the release. Off the button the look is the one it has unpressed, back on
// it the pushed one again; a release off the button does what a cancelled press does (nothing).
// The look is read from what the button drives: its shadow, hidden while pushed, and the A/B
// button's labels, shifted by one unit while pushed ("LT1 BR-1"); and from the pictures of the
// A/B button at scales 1 and 2. The captions and labels lie over the buttons, so these presses
// also show that the pointer's hover finds the button under them.
#include "Support/EditorRecord.h"
#include "Support/EditorScript.h"
#include "Support/EditorViewDump.h"
#include "Support/PictureCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hostbuttonpushedlooktest {

namespace {

using kel::test::CEditorMark;
using kel::test::click;
using kel::test::moveTo;
using kel::test::undoThenRedo;

const std::string kMain = "ui.main-window";
const std::string kTitleBar = kMain + ".title-bar";
const std::string kAB = kTitleBar + ".ab";
const std::string kLabelA = kAB + ".labels.a", kLabelB = kAB + ".labels.b";
const std::string kWide = kMain + ".band-panel.wide";
// The pushed look of the A/B button's labels: one unit towards the bottom right.
const std::string kShifted = "LT1 BR-1";

class HostButtonPushedLook : public kel::test::CEditorScriptTest {
protected:
    HostButtonPushedLook() : CEditorScriptTest("host-button-pushed-look") {}

    // The editor on the script, watching every look and value the tests read.
    std::map<std::string, CEditorMark> run(const std::string& script, std::vector<std::string> options = {}) {
        for (const std::string& w :
             {kAB + ":is-shadow-hidden", kLabelA + ":outer-border", kLabelB + ":outer-border",
              kLabelA + ":color", kLabelB + ":color", kTitleBar + ".manage:is-shadow-hidden",
              kTitleBar + ".copy:is-shadow-hidden", kWide + ":is-shadow-hidden", kWide + ":is-active",
              kMain + ".band-panel.band-strip.next:is-shadow-hidden"})
            options.insert(options.end(), {"--watch", w});
        options.insert(options.end(), {"--watch-value", "ui.ab-state-bridge:1:1", "--watch-value",
                                       "ui.eq-band-sel-bridge:1:1"});
        return CEditorScriptTest::run(script, options);
    }
    static std::string shadowHidden(const CEditorMark& m, const std::string& button) {
        return attr(m, button, "is-shadow-hidden");
    }
    // The A/B state as the editor's bridge holds it (0 = A, 1 = B).
    static double abState(const CEditorMark& m) {
        const auto found = m.values.find("ui.ab-state-bridge 1 1");
        return found == m.values.end() ? -1.0 : found->second;
    }
};

// A press on the button, the pointer moved off it to `away`, back and off again, each with a
// mark: NAME-pressed, NAME-off, NAME-back, NAME-away (off once more) and NAME-released (released
// away from the button).
std::string dragOffAndBack(const std::string& name, const std::string& button, const std::string& away) {
    return moveTo(button) + "wait 0.1\nmark " + name + "-before\npress left\nwait 0.1\nmark " + name +
           "-pressed\n" + moveTo(away) + "wait 0.1\nmark " + name + "-off\n" + moveTo(button, "0.3 0.6") +
           "wait 0.1\nmark " + name + "-back\n" + moveTo(away, "0.4 0.5") + "wait 0.1\nmark " + name +
           "-away\nrelease left\nwait 0.2\nmark " + name + "-released\n";
}

struct CButtonCase {
    const char* name;
    std::string button, away;
};

// Every button of the title bar and the band panel that this drives; the A/B button to each place
// the pointer may go off it.
const std::vector<CButtonCase> kCases = {
    {"ab-title", kAB, kTitleBar + ".gap-4"},
    {"ab-presets", kAB, kTitleBar + ".presets"},
    {"ab-status", kAB, kMain + ".status-overlay.status-line"},
    {"manage", kTitleBar + ".manage", kTitleBar + ".gap-4"},
    {"copy", kTitleBar + ".copy", kAB},
    {"wide", kWide, kMain + ".band-panel.invert"},
    {"next-band", kMain + ".band-panel.band-strip.next", kMain + ".band-panel.band-strip.prev"},
};

// Dragged off, the button looks unpressed; dragged back, pushed again; released off it, the press
// does nothing: no A/B swap, no toggle, no undo step, nothing told to the host.
TEST_F(HostButtonPushedLook, APressDraggedOffAButtonLosesItsPushedLookAndRegainsItBackOnIt) {
    std::string script;
    for (const CButtonCase& c : kCases) script += dragOffAndBack(c.name, c.button, c.away);
    auto marks = run(script);
    for (const CButtonCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string n = c.name;
        ASSERT_EQ(marks.count(n + "-released"), 1u);
        // The shadow: hidden while pushed, shown off the button and after the release.
        EXPECT_EQ(shadowHidden(marks[n + "-before"], c.button), "0");
        EXPECT_EQ(shadowHidden(marks[n + "-pressed"], c.button), "1");
        EXPECT_EQ(shadowHidden(marks[n + "-off"], c.button), "0");
        EXPECT_EQ(shadowHidden(marks[n + "-back"], c.button), "1");
        EXPECT_EQ(shadowHidden(marks[n + "-away"], c.button), "0");
        EXPECT_EQ(shadowHidden(marks[n + "-released"], c.button), "0");
        // Released away from the button: nothing happened.
        const CEditorMark &before = marks[n + "-before"], &released = marks[n + "-released"];
        EXPECT_EQ(released.undoCount, before.undoCount);
        EXPECT_EQ(released.undoPosition, before.undoPosition);
        EXPECT_EQ(abState(released), abState(before));
        EXPECT_EQ(attr(released, kWide, "is-active"), attr(before, kWide, "is-active"));
        EXPECT_EQ(released.values, before.values);
        EXPECT_EQ(released.host, std::vector<std::string>{});
        if (c.button != kAB) continue;
        // The A/B button's labels: shifted exactly while pushed, both of them, and the current
        // side's colour kept throughout.
        for (const std::string& label : {kLabelA, kLabelB}) {
            EXPECT_EQ(attr(marks[n + "-pressed"], label, "outer-border"), kShifted);
            EXPECT_EQ(attr(marks[n + "-off"], label, "outer-border"), "");
            EXPECT_EQ(attr(marks[n + "-back"], label, "outer-border"), kShifted);
            EXPECT_EQ(attr(marks[n + "-away"], label, "outer-border"), "");
            EXPECT_EQ(attr(marks[n + "-released"], label, "outer-border"), "");
        }
        EXPECT_EQ(attr(released, kLabelA, "color"), "Selection");
        EXPECT_EQ(abState(released), 0.0);
    }
}

// Dragged off and back and released on the button, the press does what a click does: the A/B
// button swaps to B (no undo step: the swap is not an edit), the Wide button switches the wide
// view on as one undo step, which Undo takes back and Redo gives again.
TEST_F(HostButtonPushedLook, APressDraggedOffAndBackStillClicksTheButton) {
    const auto offAndBackRelease = [](const std::string& name, const std::string& button,
                                      const std::string& away) {
        return moveTo(button) + "wait 0.1\nmark " + name + "-before\npress left\n" + moveTo(away) +
               "wait 0.1\n" + moveTo(button, "0.6 0.4") + "wait 0.1\nrelease left\nwait 0.2\nmark " + name +
               "-released\n";
    };
    auto marks = run(offAndBackRelease("ab", kAB, kTitleBar + ".gap-4") +
                     offAndBackRelease("wide", kWide, kMain + ".band-panel.invert") + undoThenRedo());
    ASSERT_EQ(marks.count("redone"), 1u);
    // A to B, the labels back in place, B's label now in the selection's colour.
    EXPECT_EQ(abState(marks["ab-before"]), 0.0);
    EXPECT_EQ(abState(marks["ab-released"]), 1.0);
    EXPECT_EQ(attr(marks["ab-released"], kLabelA, "outer-border"), "");
    EXPECT_EQ(attr(marks["ab-released"], kLabelB, "color"), "Selection");
    EXPECT_EQ(marks["ab-released"].undoCount, marks["ab-before"].undoCount);
    // The wide view on: one step, named after its parameter.
    const CEditorMark &before = marks["wide-before"], &wide = marks["wide-released"];
    const auto on = [&](const CEditorMark& m) {
        const std::string v = attr(m, kWide, "is-active");
        return v == "1" || v == "true";
    };
    EXPECT_FALSE(on(before));
    EXPECT_TRUE(on(wide));
    EXPECT_EQ(wide.undoCount, before.undoCount + 1);
    EXPECT_EQ(wide.undoPosition, before.undoPosition + 1);
    EXPECT_FALSE(on(marks["undone"]));
    EXPECT_EQ(marks["undone"].undoPosition, before.undoPosition);
    EXPECT_TRUE(on(marks["redone"]));
    EXPECT_EQ(marks["redone"].undoPosition, wide.undoPosition);
    ASSERT_EQ(marks["redone"].undoTitles, wide.undoTitles);
}

// ---- Pictures -------------------------------------------------------------------------------

using kel::test::CTestPicture;
using kel::test::readTestPicture;

// The pixels of a rectangle (x, y, width, height in pixels), row by row.
std::vector<uint8_t> crop(const CTestPicture& p, const std::vector<double>& r) {
    std::vector<uint8_t> out;
    const int32_t x0 = int32_t(std::floor(r[0])), y0 = int32_t(std::floor(r[1]));
    const int32_t x1 = int32_t(std::ceil(r[0] + r[2])), y1 = int32_t(std::ceil(r[1] + r[3]));
    for (int32_t y = std::max(y0, 0); y < std::min(y1, p.height); ++y)
        for (int32_t x = std::max(x0, 0); x < std::min(x1, p.width); ++x)
            for (int32_t c = 0; c < 4; ++c)
                out.push_back(p.px[(size_t(y) * size_t(p.width) + size_t(x)) * 4 + c]);
    return out;
}

// How many pixels of the rectangle differ between two pictures of the same size.
int32_t differingPixels(const CTestPicture& a, const CTestPicture& b, const std::vector<double>& r) {
    const std::vector<uint8_t> ca = crop(a, r), cb = crop(b, r);
    if (ca.size() != cb.size()) return -1;
    int32_t n = 0;
    for (size_t i = 0; i < ca.size(); i += 4)
        if (!std::equal(ca.begin() + i, ca.begin() + i + 4, cb.begin() + i)) ++n;
    return n;
}

// The A/B button as drawn: unpressed with the pointer off it, pressed, dragged off, dragged back.
// Off the button it is drawn as it is unpressed, back on it as it is pressed, and the pressed
// picture differs from the unpressed one (its labels shifted, its shadow gone), at scales 1 and 2.
TEST_F(HostButtonPushedLook, TheAbButtonIsDrawnUnpressedOffItAndPushedBackOnIt) {
    const auto dumped =
        kel::test::runProgram(HALMIRA_HOST_PATH, {"editor", "--headless", "--frames", "2", "--dump"});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    const auto rects = kel::test::viewRects(dumped.err);
    ASSERT_EQ(rects.count(kAB), 1u);
    const std::string away = kTitleBar + ".gap-4";
    for (const int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const auto png = [&](const char* name) { return dir.file(name + std::to_string(scale) + ".png"); };
        const std::string script = moveTo(away) + "wait 0.2\npng " + png("idle") + "\n" + moveTo(kAB) +
                                   "press left\nwait 0.2\npng " + png("pressed") + "\n" + moveTo(away) +
                                   "wait 0.2\npng " + png("off") + "\n" + moveTo(kAB) + "wait 0.2\npng " +
                                   png("back") + "\n" + moveTo(away) + "release left\nwait 0.2\n";
        run(script, {"--scale", std::to_string(scale)});
        std::vector<double> r = rects.at(kAB);
        for (double& v : r) v *= scale;
        // The shadow lies below and beside the button: a margin of 8 points around it.
        r = {r[0] - 8 * scale, r[1] - 8 * scale, r[2] + 16 * scale, r[3] + 16 * scale};
        const CTestPicture idle = readTestPicture(png("idle")), pressed = readTestPicture(png("pressed")),
                           off = readTestPicture(png("off")), back = readTestPicture(png("back"));
        ASSERT_FALSE(crop(idle, r).empty());
        EXPECT_GT(differingPixels(pressed, idle, r), 0) << "the pushed look must show to be tested";
        EXPECT_EQ(differingPixels(off, idle, r), 0);
        EXPECT_EQ(differingPixels(back, pressed, r), 0);
    }
}

} // namespace

} // namespace hostbuttonpushedlooktest

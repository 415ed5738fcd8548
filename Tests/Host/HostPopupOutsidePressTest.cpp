// A press outside an open popup list closes the list and then goes on to what it hit, driven as a
// user drives it through halmira-host editor --headless --script, for each list the main window
// opens from a button (the title bar's Tools, Presets, change-log "..." and group lists, the
// Analyser tab's EQ areas list): a press on the status line or on the curve only closes it; a
// press on another list's button closes it and opens that list, a press on another tab closes it
// and shows that tab. The Tools list picks a tool as the other lists pick an item: by a click on
// it, or by a press on the Tools button released over it. None of this is an undo step. The open
// windows are read from the record of the script's marks.
#include "Support/EditorRecord.h"
#include "Support/EditorScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hostpopupoutsidepresstest {

namespace {

using kel::test::CEditorMark;
using kel::test::click;
using kel::test::moveTo;

const std::string kMain = "ui.main-window";
const std::string kTools = kMain + ".title-bar.tools";
const std::string kPresets = kMain + ".title-bar.presets";
const std::string kChangeLog = kMain + ".title-bar.history.button-select";
const std::string kGroup = kMain + ".title-bar.group-compact.value-selector.object0";
const std::string kAreas = kMain + ".tabs-panel.analyser-panel.modes.eqareas-mode";
const std::string kStatusLine = kMain + ".status-overlay.status-line";
const std::string kCurve = kMain + ".display-panel.control-surface";
const std::string kAnalyserTab = kMain + ".tabs-panel.tabs.tab-analyser";
const std::string kOutputTab = kMain + ".tabs-panel.tabs.tab-output";
const std::string kAnalyserPanel = kMain + ".tabs-panel.analyser-panel";

// A press and its release where the pointer is, then a wait for what it starts.
const std::string kPressRelease = "press left\nrelease left\nwait 0.3\n";

// Whether a mark found a popup of the view open (a window of the editor named after it).
bool hasPopupOf(const CEditorMark& mark, const std::string& opener) {
    const std::string prefix = opener + ".popup-";
    for (const std::string& name : mark.windowNames())
        if (name.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

class HostPopupOutsidePress : public kel::test::CEditorScriptTest {
protected:
    HostPopupOutsidePress() : CEditorScriptTest("host-popup-outside-press") {}
};

struct Opener {
    const char* name;
    std::string view;
    // Clicks that show the opener first.
    std::string show;
    // Another list's button, and the tab the opener's panel does not show (the Analyser tab's own
    // list: the Output tab).
    std::string otherList, otherTab;
    bool analyserShownAfterTab;
};

const Opener kOpeners[] = {
    {"Tools", kTools, "", kPresets, kAnalyserTab, true},
    {"Presets", kPresets, "", kTools, kAnalyserTab, true},
    {"change log", kChangeLog, "", kTools, kAnalyserTab, true},
    {"group", kGroup, "", kTools, kAnalyserTab, true},
    {"EQ areas", kAreas, click(kAnalyserTab), kTools, kOutputTab, false},
};

TEST_F(HostPopupOutsidePress, APressOutsideAListClosesItAndGoesOnToWhatItHit) {
    for (const Opener& o : kOpeners) {
        SCOPED_TRACE(o.name);
        // The pointer leaves the button after each opening, as the user's hand would, so that the
        // press lands on the target alone. The tab is pressed last: it hides the other panel.
        const struct {
            const char* mark;
            std::string target;
        } presses[] = {
            {"status", kStatusLine}, {"curve", kCurve}, {"list", o.otherList}, {"tab", o.otherTab}};
        std::string script = o.show + "mark start\n";
        for (const auto& p : presses)
            script += click(o.view) + "mark " + p.mark + "-open\n" + moveTo(p.target) + kPressRelease +
                      "mark " + p.mark + "-after\n";
        auto marks = run(script, {"--watch", kAnalyserPanel + ":is-hidden"});
        ASSERT_EQ(marks.count("tab-after"), 1u) << last.err;
        for (const auto& p : presses) {
            SCOPED_TRACE(p.mark);
            const CEditorMark& open = marks[std::string(p.mark) + "-open"];
            const CEditorMark& after = marks[std::string(p.mark) + "-after"];
            EXPECT_TRUE(hasPopupOf(open, o.view)) << "the list opened";
            EXPECT_FALSE(hasPopupOf(after, o.view)) << "the press outside closed it";
            // Nothing the user could undo.
            EXPECT_EQ(after.undoCount, marks["start"].undoCount);
            EXPECT_EQ(after.undoPosition, marks["start"].undoPosition);
        }
        // The presses went on: the other list opened, the other tab shows.
        EXPECT_TRUE(hasPopupOf(marks["list-after"], o.otherList));
        EXPECT_EQ(marks["list-after"].windows.size(), 2u) << "the editor and the other list";
        for (const char* mark : {"status-after", "curve-after"})
            EXPECT_EQ(marks[mark].windows.size(), 1u) << mark << ": only the editor";
        const std::string hidden = CEditorScriptTest::attr(marks["tab-after"], kAnalyserPanel, "is-hidden");
        EXPECT_EQ(hidden == "true", !o.analyserShownAfterTab) << hidden;
        EXPECT_EQ(CEditorScriptTest::attr(marks["tab-open"], kAnalyserPanel, "is-hidden") == "true",
                  o.analyserShownAfterTab);
    }
}

// A click on a tool in the list, and a press on the Tools button dragged to a tool and released
// there, open that tool's window and close the list.
TEST_F(HostPopupOutsidePress, TheToolsListOpensTheToolPickedByAClickOrADrag) {
    const struct {
        const char* name;
        std::string script;
    } picks[] = {
        {"click", click(kTools) + "mark open\nwindow 1\n" + click(".routing") + "window 0\n"},
        {"drag", moveTo(kTools) + "press left\nwait 0.2\nmark open\nwindow 1\n" + moveTo(".routing") +
                     "release left\nwait 0.3\nwindow 0\n"},
    };
    for (const auto& p : picks) {
        SCOPED_TRACE(p.name);
        std::vector<std::string> watches;
        for (int n = 1; n <= 3; ++n)
            watches.insert(watches.end(),
                           {"--watch", kMain + ".popup-" + std::to_string(n) + ":window-position-id"});
        auto marks = run(p.script + "mark picked\n", watches);
        ASSERT_EQ(marks.count("picked"), 1u) << last.err;
        EXPECT_TRUE(hasPopupOf(marks["open"], kTools));
        const CEditorMark& picked = marks["picked"];
        EXPECT_FALSE(hasPopupOf(picked, kTools)) << "the list closed";
        // The editor and the tool's window, a window of the main window whose root view has the
        // routing window's position id.
        ASSERT_EQ(picked.windows.size(), 2u);
        const std::string tool =
            picked.windows[1].name.substr(0, picked.windows[1].name.rfind(".window-renderer"));
        EXPECT_EQ(CEditorScriptTest::attr(picked, tool, "window-position-id"), "routing") << tool;
        EXPECT_EQ(picked.undoCount, marks["open"].undoCount);
    }
}

} // namespace

} // namespace hostpopupoutsidepresstest

// Value fields whose value changes while they have the key focus, driven as a user drives them
// through halmira-host editor --headless --script. The spectrum editor's fields that take a drag and
// the wheel ("Overlap", "Average time"): a drag or a wheel step sets the value as one undo step,
// the field shows the value set, and leaving the field without typing (a click elsewhere, Return,
// Tab, Escape) keeps that value and adds no step, whether the field had the key focus before the
// gesture or took it with the press; typing after a drag still enters the typed value. A band's
// gain field keeps what its knob's wheel sets while the field has the key focus, unless a value
// was typed into it first. Every
// gesture is undone and redone from the title bar's history buttons. Values and undo steps are read from the
// record of the script's marks.
#include "Support/EditorRecord.h"
#include "Support/EditorScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace hostreadoutdragtest {

namespace {

using kel::test::CEditorMark;
using kel::test::click;
using kel::test::moveTo;
using kel::test::undoThenRedo;

const std::string kMain = "ui.main-window";

// A field of the spectrum editor (window 1): the row under its "settings", the bridge it writes
// and the title of the undo step a change of it makes.
struct Field {
    const char* row;
    const char* bridge;
    const char* step;
};
const Field kFields[] = {
    {"overlap", "ui.spectrum-overlap-bridge", "Spectrum overlap change"},
    {"avgtime", "ui.spectrum-avgtime-bridge", "Spectrum averaging time change"},
};

std::string fieldPath(const Field& f) {
    return ".settings." + std::string(f.row) + ".frame.value";
}

class HostReadOutDrag : public kel::test::CEditorScriptTest {
protected:
    HostReadOutDrag() : CEditorScriptTest("host-readout-drag") {}

    // Opens the spectrum editor, runs the lines in it, then undoes and redoes from the main window,
    // with the marks "start" (before the lines), "done" (after them), "undone" and "redone".
    std::map<std::string, CEditorMark> runInEditor(const Field& f, const std::string& lines) {
        const std::string window = "ui.main-window.popup-1" + fieldPath(f);
        const std::string script = "open spectrum-editor\nwait 0.3\nwindow 1\nmark start\n" + lines +
                                   "wait 0.3\nmark done\nwindow 0\n" + undoThenRedo();
        return run(script, {"--watch-value", std::string(f.bridge) + ":1:1", "--watch", window + ":title"});
    }
    static std::string value(CEditorMark& m, const Field& f) {
        return m.valueTexts[std::string(f.bridge) + " 1 1"];
    }
    static std::string shown(CEditorMark& m, const Field& f) {
        return attr(m, "ui.main-window.popup-1" + fieldPath(f), "title");
    }
};

// A press on the field and a drag of 30 units to the right.
std::string drag(const Field& f) {
    return moveTo(fieldPath(f)) +
           "press left\nmove-by 10 0\nmove-by 10 0\nmove-by 10 0\nrelease left\nwait 0.1\n";
}

// The value a drag sets is kept by every way of leaving the field without typing; the field shows
// it, and the drag is one undo step that Undo takes back whole and Redo gives again.
TEST_F(HostReadOutDrag, LeavingTheFieldAfterADragKeepsTheDraggedValue) {
    struct Leave {
        const char* what;
        std::string lines;
    };
    for (const Field& f : kFields) {
        const std::string label = ".settings." + std::string(f.row) + ".label";
        const Leave leaves[] = {
            {"a click on the label", click(label)},
            {"Return", "key Return\n"},
            {"Tab", "key Tab\n"},
            {"Escape", "key Escape\n"},
            {"nothing (the field keeps the focus)", ""},
        };
        for (const bool focusedBefore : {false, true}) {
            for (const Leave& leave : leaves) {
                SCOPED_TRACE(std::string(f.row) + ", " + leave.what +
                             (focusedBefore ? ", the field focused before" : ", the press focuses"));
                const std::string before = focusedBefore ? click(fieldPath(f)) : "";
                auto marks = runInEditor(f, before + drag(f) + "mark dragged\n" + leave.lines);
                ASSERT_EQ(marks.count("redone"), 1u) << last.err.substr(0, 2000);
                CEditorMark &start = marks["start"], &dragged = marks["dragged"], &done = marks["done"];
                const std::string original = value(start, f), set = value(dragged, f);
                ASSERT_NE(set, original) << "the drag set nothing";
                EXPECT_EQ(shown(dragged, f), set) << "the field does not show the dragged value";
                EXPECT_EQ(value(done, f), set) << "leaving the field took the drag back";
                EXPECT_EQ(shown(done, f), set);
                ASSERT_EQ(done.undoCount, start.undoCount + 1) << "not one undo step";
                EXPECT_EQ(done.stepTitles().back(), f.step);
                EXPECT_EQ(value(marks["undone"], f), original);
                EXPECT_EQ(shown(marks["undone"], f), original);
                EXPECT_EQ(value(marks["redone"], f), set);
                EXPECT_EQ(shown(marks["redone"], f), set);
            }
        }
    }
}

// Typing after a drag still enters the typed value: the drag and the typed value are a step each,
// and Undo goes back to the dragged value.
TEST_F(HostReadOutDrag, TypingAfterADragEntersTheTypedValue) {
    struct Case {
        const Field& field;
        const char* typed;
        const char* entered;
    };
    const Case cases[] = {{kFields[0], "60", "60.0"}, {kFields[1], "1000", "1000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.row);
        auto marks = runInEditor(c.field, drag(c.field) + "mark dragged\ntext " + c.typed + "\nkey Return\n");
        ASSERT_EQ(marks.count("redone"), 1u) << last.err.substr(0, 2000);
        CEditorMark &start = marks["start"], &done = marks["done"];
        const std::string set = value(marks["dragged"], c.field);
        EXPECT_EQ(value(done, c.field), c.entered);
        EXPECT_EQ(shown(done, c.field), c.entered);
        ASSERT_EQ(done.undoCount, start.undoCount + 2);
        EXPECT_EQ(done.stepTitles().back(), c.field.step);
        EXPECT_EQ(value(marks["undone"], c.field), set);
        EXPECT_EQ(shown(marks["undone"], c.field), set);
        EXPECT_EQ(value(marks["redone"], c.field), c.entered);
    }
}

// A wheel step over a field that has the key focus sets the value as one step; the wheel ends the
// edit (the field loses the key focus) without writing the text it showed before.
TEST_F(HostReadOutDrag, AWheelStepOnAFocusedFieldKeepsItsValue) {
    // The overlap starts at its lowest value.
    const std::pair<const Field&, const char*> cases[] = {
        {kFields[0], "1"}, {kFields[1], "1"}, {kFields[1], "-1"}};
    for (const auto& [f, delta] : cases) {
        {
            SCOPED_TRACE(std::string(f.row) + ", wheel " + delta);
            auto marks =
                runInEditor(f, click(fieldPath(f)) + "wheel " + delta + "\nwait 0.1\nmark stepped\n" +
                                   click(".settings." + std::string(f.row) + ".label"));
            ASSERT_EQ(marks.count("redone"), 1u) << last.err.substr(0, 2000);
            CEditorMark &start = marks["start"], &done = marks["done"];
            const std::string original = value(start, f), set = value(marks["stepped"], f);
            ASSERT_NE(set, original) << "the wheel set nothing";
            EXPECT_EQ(value(done, f), set) << "the wheel's step was taken back";
            EXPECT_EQ(shown(done, f), set);
            ASSERT_EQ(done.undoCount, start.undoCount + 1);
            EXPECT_EQ(done.stepTitles().back(), f.step);
            EXPECT_EQ(value(marks["undone"], f), original);
            EXPECT_EQ(shown(marks["undone"], f), original);
            EXPECT_EQ(value(marks["redone"], f), set);
        }
    }
}

// ---- A band's value field while its knob turns --------------------------------------------------

const std::string kBand = "ui.main-window.band-panel.eq-parametric.";
const std::string kGainField = kBand + "gain-knob.knob-base.readout";

// Band 4 (2 kHz) picked on the curve, then its gain field clicked: the field has the key focus.
std::string focusBand4Gain() {
    const double fx = std::log10(2000.0 / 20.0) / 3.0;
    return "move-to ui.main-window.display-panel.control-surface " + std::to_string(fx) +
           " 0.5\npress left\nrelease left\nwait 0.2\n" + click(kGainField, "0.2");
}

// The knob beside a focused field turned by the wheel sets the band's gain, and the field shows it:
// leaving the field without typing keeps the knob's value and adds no step. A value typed into the
// field before the knob turned is still what the field enters when it is left.
TEST_F(HostReadOutDrag, ABandsFieldKeepsWhatItsKnobSetsWhileItHasTheKeyFocus) {
    struct Case {
        const char* what;
        std::string typed, leave;
        bool knobWins;
    };
    const Case cases[] = {
        {"Return", "", "key Return\n", true},
        {"Tab", "", "key Tab\n", true},
        {"a click elsewhere", "", click("ui.main-window.title-bar.logo"), true},
        {"a wheel step over the field", "", moveTo(kGainField) + "wheel 1\nwait 0.2\n", true},
        {"typed before the knob turned, then Return", "text -3\n", "key Return\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto marks =
            run(focusBand4Gain() + c.typed + "mark start\n" + moveTo(kBand + "gain-knob", "0.5 0.3") +
                "wheel 1\nwait 0.2\nmark turned\n" + c.leave + "wait 0.2\nmark done\n" + undoThenRedo());
        ASSERT_EQ(marks.count("redone"), 1u) << last.err.substr(0, 2000);
        CEditorMark &start = marks["start"], &turned = marks["turned"], &done = marks["done"];
        const std::string original = start.paramTexts["1Gain4"], set = turned.paramTexts["1Gain4"];
        ASSERT_NE(set, original) << "the knob's wheel set nothing";
        ASSERT_EQ(turned.undoCount, start.undoCount + 1);
        if (c.knobWins) {
            EXPECT_EQ(done.paramTexts["1Gain4"], set) << "leaving the field took the knob's value back";
            ASSERT_EQ(done.undoCount, turned.undoCount) << "leaving the field added a step";
            EXPECT_EQ(marks["undone"].paramTexts["1Gain4"], original);
            EXPECT_EQ(marks["redone"].paramTexts["1Gain4"], set);
        } else {
            EXPECT_EQ(done.paramTexts["1Gain4"], "-3.0") << "the typed value was lost";
            ASSERT_EQ(done.undoCount, turned.undoCount + 1);
            EXPECT_EQ(marks["undone"].paramTexts["1Gain4"], set);
            EXPECT_EQ(marks["redone"].paramTexts["1Gain4"], "-3.0");
        }
    }
}

} // namespace

} // namespace hostreadoutdragtest

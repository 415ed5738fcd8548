// A wheel notch over a band of the curve changes that band's width and
// makes it the selected band, as a click on it does, driven as a user drives it through
// halmira-host editor --headless --script: band 2 clicked, then a notch over band 4. The Band panel
// then shows band 4 (its number, filter type, frequency and the width the notch gave it), not
// band 2's values under a curve that marks band 4. The notch is one undo step; Undo takes the
// width back and Redo gives it again, the panel showing each.
#include "Support/EditorRecord.h"
#include "Support/EditorScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace hostwheelselectsbandtest {

namespace {

using kel::test::CEditorMark;
using kel::test::click;
using kel::test::kUndoButton;
using kel::test::undoThenRedo;

const std::string kMain = "ui.main-window";
const std::string kSurface = kMain + ".display-panel.control-surface";
const std::string kPanel = kMain + ".band-panel";
const std::string kNumber = kPanel + ".band-strip.number";
const std::string kType = kPanel + ".filter-type";
const std::string kFreqReadout = kPanel + ".eq-parametric.freq-knob.knob-base.readout";
const std::string kBwReadout = kPanel + ".eq-parametric.bw-knob.knob-base.readout";
const std::string kDynReadout = kPanel + ".eq-parametric.dyn-knob.knob-base.readout";

// The two bands: where they sit and what the panel names them.
struct CBand {
    int number;
    const char* mode;
    double freq, gainDb;
};
const CBand kBand2{2, "Peaking", 200.0, 6.0};
const CBand kBand4{4, "Hi-shelf", 2000.0, -6.0};

// The pointer on a band's point: the surface spans 20 Hz to 20 kHz on a logarithmic scale and
// +12 to -12 dB from its top to its bottom.
std::string overBand(const CBand& band) {
    std::ostringstream line;
    line.precision(10);
    line << "move-to " << kSurface << " " << std::log10(band.freq / 20.0) / 3.0 << " "
         << (12.0 - band.gainDb) / 24.0 << "\n";
    return line.str();
}

std::string bridgeKey(const char* bridge, int band) {
    return std::string(bridge) + " 1 " + std::to_string(band);
}

class HostWheelSelectsBand : public kel::test::CEditorScriptTest {
protected:
    HostWheelSelectsBand() : CEditorScriptTest("host-wheel-selects-band") {}

    void SetUp() override {
        CEditorScriptTest::SetUp();
        // The instance with the two bands on, as the host restores it.
        std::vector<std::string> args = {"render", "--demo", dir.file("made.wav")};
        for (const CBand& b : {kBand2, kBand4}) {
            const std::string n = std::to_string(b.number);
            std::ostringstream freq, gain;
            freq << b.freq;
            gain << b.gainDb;
            args.insert(args.end(),
                        {"--set", "1Mode" + n + "=" + b.mode, "--set", "1Freq" + n + "=" + freq.str(),
                         "--set", "1Gain" + n + "=" + gain.str()});
        }
        args.insert(args.end(), {"--state-out", dir.file("bands.state")});
        const auto made = kel::test::runProgram(HALMIRA_HOST_PATH, args);
        ASSERT_EQ(made.status, 0) << made.err;
    }

    std::map<std::string, CEditorMark> run(const std::string& script) {
        std::vector<std::string> options = {"--state-in", dir.file("bands.state")};
        for (const std::string& w : {kNumber + ":title", kType + ":title", kFreqReadout + ":title",
                                     kBwReadout + ":title", kDynReadout + ":title"})
            options.insert(options.end(), {"--watch", w});
        for (const int band : {2, 4})
            for (const char* bridge : {"ui.eq-bw-bridge", "ui.eq-dyn-bridge", "ui.eq-freq-bridge"})
                options.insert(options.end(),
                               {"--watch-value", std::string(bridge) + ":1:" + std::to_string(band)});
        options.insert(options.end(), {"--watch-value", "ui.eq-band-sel-bridge:1:1"});
        return CEditorScriptTest::run(script, options);
    }
    static double value(const CEditorMark& m, const std::string& key) {
        const auto found = m.values.find(key);
        return found == m.values.end() ? NAN : found->second;
    }
    static std::string text(const CEditorMark& m, const std::string& key) {
        const auto found = m.valueTexts.find(key);
        return found == m.valueTexts.end() ? "(none)" : found->second;
    }
    // What the Band panel shows of the band it shows, against the band's own values in the mark.
    static void expectPanelShows(const CEditorMark& m, const CBand& band) {
        EXPECT_EQ(value(m, "ui.eq-band-sel-bridge 1 1"), band.number);
        EXPECT_EQ(attr(m, kNumber, "title"), std::to_string(band.number));
        EXPECT_EQ(attr(m, kType, "title"), band.mode);
        EXPECT_EQ(attr(m, kFreqReadout, "title"), text(m, bridgeKey("ui.eq-freq-bridge", band.number)));
        EXPECT_EQ(attr(m, kBwReadout, "title"), text(m, bridgeKey("ui.eq-bw-bridge", band.number)));
        EXPECT_EQ(attr(m, kDynReadout, "title"), text(m, bridgeKey("ui.eq-dyn-bridge", band.number)));
    }
};

// Band 2 clicked, then one notch over band 4, either way: band 4's width moves and
// band 4 becomes the selected band, shown by the panel; band 2 keeps its values. One undo step,
// named after the parameter; Undo and Redo each move band 4's value back and forth, and the panel
// still shows band 4 with each.
TEST_F(HostWheelSelectsBand, ANotchOverABandSelectsItAndThePanelShowsIt) {
    struct CCase {
        const char* name;
        const char* wheel;
        const char* bridge; // the value the notch changes
        const char* title;  // the undo step's
    };
    const std::vector<CCase> cases = {
        {"width", "wheel 1", "ui.eq-bw-bridge", "Filter bandwidth change (STEREO)"},
        {"narrower", "wheel -1", "ui.eq-bw-bridge", "Filter bandwidth change (STEREO)"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto marks =
            run(overBand(kBand2) + "press left\nrelease left\nwait 0.3\nmark clicked\n" + overBand(kBand4) +
                "wait 0.2\n" + c.wheel + "\nwait 0.5\nmark notch\n" + undoThenRedo());
        ASSERT_EQ(marks.count("redone"), 1u);
        const CEditorMark &clicked = marks["clicked"], &notch = marks["notch"];
        const std::string changed = bridgeKey(c.bridge, 4), kept = bridgeKey(c.bridge, 2);
        expectPanelShows(clicked, kBand2);
        // The notch moved band 4's value, and only that.
        EXPECT_NE(value(notch, changed), value(clicked, changed));
        EXPECT_EQ(value(notch, kept), value(clicked, kept));
        for (const char* other : {"ui.eq-bw-bridge", "ui.eq-dyn-bridge", "ui.eq-freq-bridge"}) {
            if (std::string(other) == c.bridge) continue;
            EXPECT_EQ(value(notch, bridgeKey(other, 4)), value(clicked, bridgeKey(other, 4))) << other;
        }
        expectPanelShows(notch, kBand4);
        EXPECT_EQ(notch.undoCount, clicked.undoCount + 1);
        EXPECT_EQ(notch.undoPosition, clicked.undoPosition + 1);
        ASSERT_FALSE(notch.stepTitles().empty());
        EXPECT_EQ(notch.stepTitles().back(), c.title);
        // Undo: band 4's value as before the notch; Redo: as after it.
        EXPECT_EQ(marks["undone"].undoPosition, clicked.undoPosition);
        EXPECT_EQ(value(marks["undone"], changed), value(clicked, changed));
        EXPECT_EQ(text(marks["undone"], changed), text(clicked, changed));
        expectPanelShows(marks["undone"], kBand4);
        EXPECT_EQ(marks["redone"].undoPosition, notch.undoPosition);
        EXPECT_EQ(value(marks["redone"], changed), value(notch, changed));
        expectPanelShows(marks["redone"], kBand4);
    }
}

// Notches over the band already selected leave the selection where it is; five of them are one
// undo step, and the panel follows the width they give.
TEST_F(HostWheelSelectsBand, NotchesOverTheSelectedBandAreOneStepThePanelFollows) {
    auto marks = run(overBand(kBand4) + "press left\nrelease left\nwait 0.3\nmark clicked\n" +
                     "wheel 1\nwait 0.1\nwheel 1\nwait 0.1\nwheel 1\nwait 0.1\nwheel 1\nwait 0.1\nwheel 1\n"
                     "wait 0.5\nmark notches\n" +
                     click(kUndoButton) + "mark undone\n");
    ASSERT_EQ(marks.count("undone"), 1u);
    const CEditorMark &clicked = marks["clicked"], &notches = marks["notches"];
    const std::string bw4 = bridgeKey("ui.eq-bw-bridge", 4);
    expectPanelShows(clicked, kBand4);
    EXPECT_GT(value(notches, bw4), value(clicked, bw4));
    expectPanelShows(notches, kBand4);
    EXPECT_EQ(notches.undoCount, clicked.undoCount + 1);
    EXPECT_EQ(value(marks["undone"], bw4), value(clicked, bw4));
    expectPanelShows(marks["undone"], kBand4);
}

} // namespace

} // namespace hostwheelselectsbandtest

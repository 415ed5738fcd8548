// One-line name fields and names wider than they show, driven as a user drives them through
// halmira-host editor --headless --script and read from the pictures at scales 1 and 2:
// - the instance's name in the title frame, whose edit box slides a long name sideways to keep its
//   caret in view: a name typed over a long one is drawn, in every frame after the keys, where the
//   box's centring puts it when it fits, with the caret right after its last character, and with
//   its end and the caret at the box's right when it does not;
// - a static spectrum's name typed longer than its field shows, while the field does not have the
//   key focus, its end against the field's right with three dots before it, after Return, after
//   the window is opened again and after the host restores the state; the pixels come from a
//   shorter name that ends the long one.
// What reached the instance is read back from the record of the script's marks.
#include "Support/EditorRecord.h"
#include "Support/EditorScript.h"
#include "Support/FieldPicture.h"
#include "Support/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace hostlongnamefieldtest {

namespace {

using kel::test::CFieldPicture;
using kel::test::click;
using kel::test::moveTo;

const std::string kName = "ui.main-window.title-bar.window-title.instance-name.readout";
const std::string kNameBridge = "ui.instance-name-bridge";

class HostLongNameField : public kel::test::CEditorScriptTest {
protected:
    HostLongNameField() : CEditorScriptTest("host-long-name-field") {}
};

// Pictures taken one render tick (1/40 s) apart after the keys, for longer than the caret's blink
// (0.3 s), so that every frame the box draws while the caret shows is looked at.
constexpr int kFrames = 14;

// The box over the instance's name is the name's field; its text keeps 4 units from either side.
// A name of 31 characters, the field's bound, is wider than the box, and so is one of 28 capitals.
TEST_F(HostLongNameField, ANameTypedOverALongOneIsDrawnWhereTheBoxPutsItWithTheCaretAfterIt) {
    struct Case {
        const char* what;
        std::string before, typed;
        bool fits;
    };
    const Case cases[] = {
        {"a short name over 31 characters", std::string(31, 'W'), "Kick", true},
        {"28 narrower capitals over 28 wide ones", std::string(28, 'W'), std::string(28, 'M'), false},
        {"28 wide capitals over 28 narrow letters", std::string(28, 'i'), std::string(28, 'W'), false},
    };
    for (const int s : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", scale " + std::to_string(s));
            std::string script = "dump\n" + click(kName) + "key a ctrl\ntext " + c.before +
                                 "\nkey Return\nwait 0.3\n" + click(kName) + "text " + c.typed + "\n";
            std::vector<std::string> frames;
            for (int k = 0; k < kFrames; ++k) {
                frames.push_back(dir.file("frame" + std::to_string(k) + ".png"));
                script += "wait 0.025\npng " + frames.back() + "\n";
            }
            script += "key Return\nwait 0.3\nmark done\n";
            auto marks = run(script, {"--scale", std::to_string(s), "--watch-value", kNameBridge + ":1:1"});
            ASSERT_EQ(marks.count("done"), 1u) << last.err.substr(0, 2000);
            EXPECT_EQ(marks["done"].valueTexts[kNameBridge + " 1 1"], c.typed);

            const auto fields = kel::test::fieldPictures(last.err, kName, frames, s);
            ASSERT_EQ(fields.size(), frames.size());
            int withCaret = 0;
            for (int k = 0; k < kFrames; ++k) {
                SCOPED_TRACE("frame " + std::to_string(k));
                const CFieldPicture& f = fields.at(frames[k]);
                const int caret = f.caretColumn();
                int first = -1, lastInk = -1;
                f.inkSpan(first, lastInk, caret, caret < 0 ? -1 : caret + 2);
                ASSERT_GE(first, 0) << "no text in the box";
                const int innerLeft = f.x + 4 * s, innerRight = f.x + f.width - 4 * s;
                if (c.fits) {
                    // Centred: as much of the box left of the text as right of it, up to the
                    // letters' side bearings.
                    EXPECT_NEAR(first - f.x, f.x + f.width - 1 - lastInk, 3 * s)
                        << "the text is not where the centring puts it";
                } else {
                    // Its start is past the box's left, its end at the right, where the caret
                    // (2 pixels) meets the inner edge.
                    EXPECT_LE(first, innerLeft) << "room left of a text wider than the box";
                    if (caret >= 0) {
                        EXPECT_NEAR(caret + 2, innerRight, 1) << "the caret is not at the right";
                    }
                }
                if (caret < 0) continue;
                ++withCaret;
                EXPECT_GE(caret, lastInk - 1) << "the caret is inside the text";
                EXPECT_LE(caret - lastInk, 3 * s) << "a gap between the text and the caret";
            }
            EXPECT_GT(withCaret, 0) << "no frame shows the caret";
        }
    }
}

// The first row of the static spectrum editor (window 1 while it is open).
const std::string kRow = ".c.v.title-frame.view0.cmd.";
const std::string kSlotField = "ui.main-window.popup-1.c.v.title-frame.view0.cmd.name-frame.name";
const std::string kSlotName = "ui.specstatic-name-bridge";
const std::string kLongName = "The quick brown fox jumps over the lazy dog.";
// A shorter name that ends the long one.
const std::string kEndName = "lazy dog.";

std::string openSpectrumEditor() {
    return "open specstatic-editor\nwait 0.3\nwindow 1\ndump\n";
}

// The live spectrum taken into slot 1, whose name is then typed (the field selects all of it on
// the click) and entered with Return; the pointer then leaves the field, whose text takes another
// colour while it is hovered.
std::string takeAndName(const std::string& name) {
    return click(kRow + "take") + click(kRow + "name-frame.name") + "text " + name + "\nkey Return\n" +
           moveTo(kRow + "take") + "wait 0.3\n";
}

// The columns [from, from + count) of one field's picture and those from `otherFrom` of another's
// hold the same pixels, row by row over the field's height.
bool sameColumns(const CFieldPicture& a, int from, const CFieldPicture& b, int otherFrom, int count) {
    if (a.height != b.height) return false;
    for (int dy = 0; dy < a.height; ++dy)
        for (int dx = 0; dx < count; ++dx)
            for (int c = 0; c < 3; ++c)
                if (a.at(from + dx, a.y + dy)[c] != b.at(otherFrom + dx, b.y + dy)[c]) return false;
    return true;
}

// The runs of neighbouring columns that hold ink, left to right, as {first, last}.
std::vector<std::pair<int, int>> inkRuns(const CFieldPicture& f) {
    std::vector<std::pair<int, int>> runs;
    for (int px = f.x; px < f.x + f.width; ++px) {
        if (!f.columnHasInk(px)) continue;
        if (!runs.empty() && runs.back().second == px - 1)
            runs.back().second = px;
        else
            runs.push_back({px, px});
    }
    return runs;
}

// A name wider than its field shows, while the field does not have the key focus, its end against
// the field's right and three dots before the first character it shows. A shorter name that ends
// the long one, drawn from the field's left, gives the pixels: its letters are the long name's last
// ones, moved right, and its last character, a full stop, is the dot the three are drawn with.
// After Return, after the window is opened again and after the host restores the state (which,
// saved again, keeps its bytes).
TEST_F(HostLongNameField, AStaticSpectrumsLongNameShowsItsEndAfterThreeDots) {
    for (const int s : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(s));
        const std::string scale = std::to_string(s);
        const std::string state = dir.file("named.state");
        const std::string returned = dir.file("returned.png"), reopened = dir.file("reopened.png"),
                          restored = dir.file("restored.png"), shortPng = dir.file("short.png");
        const std::vector<std::string> watch = {"--scale", scale, "--watch-value", kSlotName + ":1:1"};
        auto popup = [](const std::string& png) { return png.substr(0, png.size() - 4) + "-popup-1.png"; };

        // Typed and entered, then the window closed and opened again.
        std::vector<std::string> options = watch;
        options.insert(options.end(), {"--demo", "--state-out", state});
        auto marks =
            run(openSpectrumEditor() + takeAndName(kLongName) + "png " + returned + "\nmark returned\n" +
                    click(".close-button") + "window 0\n" + openSpectrumEditor() + "png " + reopened + "\n",
                options);
        ASSERT_EQ(marks.count("returned"), 1u) << last.err.substr(0, 2000);
        EXPECT_EQ(marks["returned"].valueTexts[kSlotName + " 1 1"], kLongName);
        const std::string typingLog = last.err;

        // The host's state restored into a new instance, whose editor opens the window.
        options = watch;
        const std::string saved = dir.file("saved.state");
        options.insert(options.end(), {"--state-in", state, "--state-out", saved});
        marks = run(openSpectrumEditor() + "png " + restored + "\nmark restored\n", options);
        ASSERT_EQ(marks.count("restored"), 1u) << last.err.substr(0, 2000);
        EXPECT_EQ(marks["restored"].valueTexts[kSlotName + " 1 1"], kLongName);
        const std::string restoringLog = last.err;
        // The restored state saved again keeps its bytes.
        const std::string first = kel::test::readWholeFile(state);
        ASSERT_FALSE(first.empty());
        EXPECT_TRUE(first == kel::test::readWholeFile(saved)) << "the restored state saved again differs";

        options = watch;
        options.push_back("--demo");
        run(openSpectrumEditor() + takeAndName(kEndName) + "png " + shortPng + "\n", options);
        const auto shortField = kel::test::fieldPictures(last.err, kSlotField, {popup(shortPng)}, s);
        ASSERT_EQ(shortField.size(), 1u);
        const CFieldPicture& reference = shortField.begin()->second;
        const auto referenceRuns = inkRuns(reference);
        ASSERT_GE(referenceRuns.size(), 2u) << "the short name is not drawn";
        const int shortFirst = referenceRuns.front().first, shortLast = referenceRuns.back().second;
        ASSERT_LT(shortLast, reference.x + reference.width * 2 / 3) << "the short name is not short";
        const std::pair<int, int> dot = referenceRuns.back();
        const int dotWidth = dot.second - dot.first + 1;

        auto fields = kel::test::fieldPictures(typingLog, kSlotField, {popup(returned), popup(reopened)}, s);
        const auto restoredFields = kel::test::fieldPictures(restoringLog, kSlotField, {popup(restored)}, s);
        fields.insert(restoredFields.begin(), restoredFields.end());
        ASSERT_EQ(fields.size(), 3u);
        for (const auto& [png, f] : fields) {
            SCOPED_TRACE(png);
            EXPECT_EQ(f.caretColumn(), -1) << "a caret after Return";
            const auto runs = inkRuns(f);
            ASSERT_GE(runs.size(), 4u) << "no text in the field";
            // The end, against the right: the text ends 2 pixels left of the inner edge (4 units in
            // from the frame), the room a caret takes there.
            const int last = runs.back().second, innerRight = f.x + f.width - 4 * s;
            EXPECT_LE(last, innerRight - 2 * s) << "the name's end is cut";
            EXPECT_GE(last, innerRight - 2 * s - 3 * s) << "the name's end is not at the field's right";
            EXPECT_TRUE(sameColumns(f, last - (shortLast - shortFirst), reference, shortFirst,
                                    shortLast - shortFirst + 1))
                << "the field's right does not show the name's end";
            // Three dots first, evenly spaced, each the full stop's pixels.
            for (int k = 0; k < 3; ++k) {
                SCOPED_TRACE("dot " + std::to_string(k + 1));
                // The third may touch the first letter shown.
                if (k < 2) {
                    EXPECT_EQ(runs[k].second - runs[k].first + 1, dotWidth);
                }
                EXPECT_TRUE(sameColumns(f, runs[k].first, reference, dot.first, dotWidth)) << "not a dot";
            }
            EXPECT_EQ(runs[1].first - runs[0].first, runs[2].first - runs[1].first)
                << "the dots are not even";
            EXPECT_GE(runs[0].first, f.x + 4 * s) << "the dots start left of the field's text";
        }
    }
}

} // namespace

} // namespace hostlongnamefieldtest

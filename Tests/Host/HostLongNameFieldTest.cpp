// One-line name fields and names wider than they show, driven as a user drives them through
// halmira-host editor --headless --script and read from the pictures at scales 1 and 2:
// - the instance's name in the title frame, whose edit box slides a long name sideways to keep its
//   caret in view: a name typed over a long one is drawn, in every frame after the keys, where the
//   box's centring puts it when it fits, with the caret right after its last character, and with
//   its end and the caret at the box's right when it does not.
// What reached the instance is read back from the record of the script's marks.
#include "Support/EditorRecord.h"
#include "Support/EditorScript.h"
#include "Support/FieldPicture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace hostlongnamefieldtest {

namespace {

using kel::test::CFieldPicture;
using kel::test::click;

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

} // namespace

} // namespace hostlongnamefieldtest

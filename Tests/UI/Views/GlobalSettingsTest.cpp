// The editor's global settings: the three precision mappings against the formulas evaluated here
// independently (as powers), the defaults of the settings, values that are no numbers, and a
// change of a linked global setting reaching the object while the editor is open.
#include "UI/Support/WindowTestSupport.h"
#include "UI/Views/CGlobalSettings.h"

#include <cmath>
#include <iterator>
#include <vector>

namespace globalsettingstest {

namespace {

using kel::CGlobalSettings;
using kel::CObject;
using kel::CString;

// Relative closeness, for values whose last bits differ between the exp and the power form.
void expectRelative(double got, double want, const char* what) {
    // The bound scales with want, so the 0.001 and 0.2 ranges are held equally tightly. With want
    // equal to 0 it shrinks to 0 and got must match exactly, which is how a boolean field expected
    // to be 0 is checked. A NaN in got fails too, since the comparison is then false.
    EXPECT_LE(std::fabs(got - want), 1e-12 * std::fabs(want)) << what << ": " << got << " vs " << want;
}

// The global data as plain objects holding one attribute each, the settings linked to them the
// way the definitions do it.
std::string settingsXml(const std::string& values) {
    // These names must agree with the objects that defaults() writes, because a link is generated
    // for each of them below. A new setting needs an entry here, one in defaults() and a row in
    // the table of EachAttributeSetsItsOwnFieldOnly.
    const char* names[] = {"drag-precision",       "frames-per-second",       "is-curve-drag-adds-points",
                           "is-eq-auto-click",     "is-mouse-wheel-on-lists", "mouse-wheel-precision",
                           "radial-knob-mode",     "shift-key-precision",     "show-knob-labels",
                           "show-preset-selector", "show-virtual-keyboard",   "tablet-mode"};
    std::string data = "<core:object name=\"global-data\">" + values + "</core:object>";
    std::string links;
    for (const char* n : names) links += std::string(" ") + n + "=\"{*/ui.global-data." + n + " " + n + "}\"";
    return "<editor><ui:ui-event-bridge name=\"ui\">" + data +
           "<ui:global-settings name=\"global-settings\"" + links + "/></ui:ui-event-bridge></editor>";
}

// Object and attribute share the name because the links of settingsXml address them that way. The
// value is pasted in unescaped, so it must hold no quotes or markup characters.
std::string setting(const char* name, const char* value) {
    return std::string("<core:object name=\"") + name + "\" " + name + "=\"" + value + "\"/>";
}

// The defaults of the shared attributes under "ui.global-data".
std::string defaults(const char* shiftKey = "0.5", const char* fps = "40") {
    // Just the shift key precision and the frame rate can be replaced, which lets a test start
    // from text that is no number; the other ten are fixed.
    return setting("drag-precision", "0.8") + setting("frames-per-second", fps) +
           setting("is-curve-drag-adds-points", "true") + setting("is-eq-auto-click", "true") +
           setting("is-mouse-wheel-on-lists", "false") + setting("mouse-wheel-precision", "0.5") +
           setting("radial-knob-mode", "false") + setting("shift-key-precision", shiftKey) +
           setting("show-knob-labels", "true") + setting("show-preset-selector", "false") +
           setting("show-virtual-keyboard", "false") + setting("tablet-mode", "false");
}

class GlobalSettingsTest : public wintest::WindowFixture {
protected:
    // Looks the object up by its path in the built tree, so editor.buildOk must have run first.
    CGlobalSettings* settings() { return find<CGlobalSettings>("ui.global-settings"); }
};

TEST_F(GlobalSettingsTest, DefaultsGiveTheDocumentedFactors) {
    editor.buildOk(settingsXml(defaults()));
    CGlobalSettings* s = settings();
    ASSERT_NE(s, nullptr);
    // The expected values are negative powers of the default precisions: 0.8 for drag, 0.5 for the
    // wheel and 0.5 for the shift key.
    expectRelative(s->dragFactor, 0.05 * std::pow(50.0, -0.8), "drag");
    expectRelative(s->mouseWheelFactor, 0.2 * std::pow(40.0, -0.5), "wheel");
    expectRelative(s->shiftKeyFactor, 1.0 / (1.5 * std::pow(20.0 / 3.0, 0.5)), "shift");
    // The rounded figures users see in the settings documentation.
    EXPECT_NEAR(s->dragFactor, 0.0021867, 5e-8);
    // 5e-8 is half a unit of the seventh decimal, so the factor must round to the figure given.
    // Here 0.2 / sqrt(40) = 0.2 / 6.324555 = 0.0316228.
    EXPECT_NEAR(s->mouseWheelFactor, 0.0316228, 5e-8);
    EXPECT_NEAR(s->shiftKeyFactor, 0.2581989, 5e-8);
    EXPECT_EQ(s->framesPerSecond, 40);
    EXPECT_TRUE(s->isCurveDragAddsPoints);
    EXPECT_TRUE(s->isEqAutoClick);
    EXPECT_FALSE(s->isMouseWheelOnLists);
    EXPECT_FALSE(s->isRadialKnobMode);
    EXPECT_TRUE(s->showKnobLabels);
    EXPECT_FALSE(s->showPresetSelector);
    EXPECT_FALSE(s->showVirtualKeyboard);
    EXPECT_FALSE(s->isTabletMode);
}

TEST_F(GlobalSettingsTest, MappingsAtTheEndsOfTheSliders) {
    // One precision x with the three factors it must give. At x = 1 they are 0.05 / 50 = 0.001,
    // 0.2 / 40 = 0.005 and 1 / (1.5 * 20 / 3) = 0.1. The row for 1.5 lies past that end and shows
    // that the mappings go on along the curve instead of clamping.
    struct Case {
        double x;
        double drag, wheel, shift;
    };
    // 0.05 * 50^-x, 0.2 * 40^-x, 1 / (1.5 * (20/3)^x).
    const Case cases[] = {
        {0.0, 0.05, 0.2, 2.0 / 3.0},
        {1.0, 0.001, 0.005, 0.1},
        {0.4, 0.05 / std::pow(50.0, 0.4), 0.2 / std::pow(40.0, 0.4), 1.0 / (1.5 * std::pow(20.0 / 3.0, 0.4))},
        {1.5, 0.05 / std::pow(50.0, 1.5), 0.2 / std::pow(40.0, 1.5), 1.0 / (1.5 * std::pow(20.0 / 3.0, 1.5))},
    };
    for (const Case& c : cases) {
        expectRelative(CGlobalSettings::dragFactorOf(c.x), c.drag, "drag");
        expectRelative(CGlobalSettings::mouseWheelFactorOf(c.x), c.wheel, "wheel");
        expectRelative(CGlobalSettings::shiftKeyFactorOf(c.x), c.shift, "shift");
    }
    // And through the attributes.
    editor.buildOk(settingsXml(defaults()));
    CGlobalSettings* s = settings();
    // The factors are read right after these calls, with no loop turn between, so setting a
    // precision has to recompute its factor at once.
    ASSERT_EQ(editor.set(s, "drag-precision", "1"), "");
    ASSERT_EQ(editor.set(s, "mouse-wheel-precision", "1"), "");
    ASSERT_EQ(editor.set(s, "shift-key-precision", "1"), "");
    expectRelative(s->dragFactor, 0.001, "drag 1");
    expectRelative(s->mouseWheelFactor, 0.005, "wheel 1");
    expectRelative(s->shiftKeyFactor, 0.1, "shift 1");
}

TEST_F(GlobalSettingsTest, ValuesThatAreNoNumbersCountAsZero) {
    // The texts "fine" and "smooth" replace the shift key precision and the frame rate, so they
    // reach the settings through the links while the editor is built.
    editor.buildOk(settingsXml(defaults("fine", "smooth")));
    CGlobalSettings* s = settings();
    // A precision of 0 leaves 1 / 1.5 = 2/3; falling back to the default 0.5 would give about
    // 0.258 instead.
    expectRelative(s->shiftKeyFactor, 2.0 / 3.0, "shift");
    EXPECT_EQ(s->framesPerSecond, 0);
    ASSERT_EQ(editor.set(s, "tablet-mode", "maybe"), "");
    EXPECT_FALSE(s->isTabletMode);
    // The text is accepted without an error, yet the factor moves from about 0.0022 to 0.05 * 50^0
    // = 0.05, so the earlier 0.8 is not kept.
    ASSERT_EQ(editor.set(s, "drag-precision", "much"), "");
    expectRelative(s->dragFactor, 0.05, "drag");
}

// Each attribute lands in its own field and in no other: every field is read before and after
// one attribute changes (from the defaults, and back to them), and only the field named beside
// that attribute may differ.
TEST_F(GlobalSettingsTest, EachAttributeSetsItsOwnFieldOnly) {
    using Read = double (*)(const CGlobalSettings&);
    // One attribute with a test value, its default and a reader for the field it feeds. The reader
    // returns a double so that factors, the integer frame rate and booleans (as 0 or 1) can share
    // one table.
    struct Field {
        const char* attribute;
        const char* value;
        const char* defaultValue;
        Read read;
        double expected; // of value
    };
    // The default texts must repeat those of defaults(), since the fields are compared with their
    // initial state after the reset. Each test value must lead to a different field value than the
    // default does.
    const Field fields[] = {
        {"drag-precision", "0", "0.8", [](const CGlobalSettings& s) { return s.dragFactor; }, 0.05},
        {"frames-per-second", "25", "40", [](const CGlobalSettings& s) { return double(s.framesPerSecond); },
         25},
        {"is-curve-drag-adds-points", "false", "true",
         [](const CGlobalSettings& s) { return double(s.isCurveDragAddsPoints); }, 0},
        {"is-eq-auto-click", "false", "true",
         [](const CGlobalSettings& s) { return double(s.isEqAutoClick); }, 0},
        {"is-mouse-wheel-on-lists", "true", "false",
         [](const CGlobalSettings& s) { return double(s.isMouseWheelOnLists); }, 1},
        {"mouse-wheel-precision", "0", "0.5", [](const CGlobalSettings& s) { return s.mouseWheelFactor; },
         0.2},
        {"radial-knob-mode", "true", "false",
         [](const CGlobalSettings& s) { return double(s.isRadialKnobMode); }, 1},
        {"shift-key-precision", "1", "0.5", [](const CGlobalSettings& s) { return s.shiftKeyFactor; }, 0.1},
        {"show-knob-labels", "false", "true",
         [](const CGlobalSettings& s) { return double(s.showKnobLabels); }, 0},
        {"show-preset-selector", "true", "false",
         [](const CGlobalSettings& s) { return double(s.showPresetSelector); }, 1},
        {"show-virtual-keyboard", "true", "false",
         [](const CGlobalSettings& s) { return double(s.showVirtualKeyboard); }, 1},
        {"tablet-mode", "true", "false", [](const CGlobalSettings& s) { return double(s.isTabletMode); }, 1},
    };
    editor.buildOk(settingsXml(defaults()));
    CGlobalSettings* s = settings();
    ASSERT_NE(s, nullptr);
    std::vector<double> before;
    // Filled in table order, so before[i] belongs to fields[i] in the loops below.
    for (const Field& f : fields) before.push_back(f.read(*s));
    for (const Field& changed : fields) {
        ASSERT_EQ(editor.set(s, changed.attribute, changed.value), "") << changed.attribute;
        for (size_t i = 0; i < std::size(fields); ++i) {
            const Field& f = fields[i];
            // Both references point into the same array, so equal addresses mean the row whose
            // attribute was just changed.
            if (&f == &changed) {
                // If the default already gave the expected value, the next check would pass even
                // when the attribute never reached its field.
                ASSERT_NE(before[i], f.expected) << f.attribute << ": the default must differ";
                expectRelative(f.read(*s), f.expected, f.attribute);
            } else {
                EXPECT_EQ(f.read(*s), before[i]) << changed.attribute << " changed " << f.attribute;
            }
        }
        // Back to the default before the next row; otherwise its comparison with before would also
        // report this row's change.
        ASSERT_EQ(editor.set(s, changed.attribute, changed.defaultValue), "") << changed.attribute;
        for (size_t i = 0; i < std::size(fields); ++i)
            EXPECT_EQ(fields[i].read(*s), before[i]) << fields[i].attribute;
    }
}

TEST_F(GlobalSettingsTest, ChangedGlobalSettingReachesTheOpenEditorAtOnce) {
    editor.buildOk(settingsXml(defaults()));
    CGlobalSettings* s = settings();
    ASSERT_FALSE(s->isTabletMode);
    // The change is made on the linked source object, not on the settings object, so it can arrive
    // there only through the link.
    CObject* tablet = editor.root->findObject(CString("ui.global-data.tablet-mode"));
    ASSERT_NE(tablet, nullptr);
    ASSERT_EQ(editor.set(tablet, "tablet-mode", "true"), "");
    EXPECT_TRUE(s->isTabletMode); // no loop turn needed
    CObject* fps = editor.root->findObject(CString("ui.global-data.frames-per-second"));
    // The same path for a number: the text 72 has to arrive as the integer 72 in place of the
    // default 40.
    ASSERT_EQ(editor.set(fps, "frames-per-second", "72"), "");
    EXPECT_EQ(s->framesPerSecond, 72);
}

} // namespace

} // namespace globalsettingstest

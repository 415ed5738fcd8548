// The cursor readout: note names against A4 = 440 Hz, colour bytes, and the "curpos-..." attributes
// and crosshair lines the product's surface publishes for a position on its 20 Hz .. 20 kHz
// (log) and -12 .. 12 dB axes, with the pointer inside or outside, for the current band's colour
// and for the box's placement.
#include "UI/Support/ControlSurfaceSupport.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "UI/Views/CViewArea.h"

namespace cstest::controlsurfacereadouttest {
namespace {

struct RdNoteCase {
    double frequency;
    const char* note;
    int32_t cents;
};

// From the equal-tempered scale: 1200 log2(f / 440) cents from A4, split into the nearest
// semitone and the rest (A0 four octaves below A4, C4 nine semitones below it, C-4 ...).
const RdNoteCase kRdNoteCases[] = {
    {440.0, "A4", 0},
    {261.63, "C4", 0},
    {466.16, "A#4", 0},
    {452.0, "A4", 47},
    {454.0, "A#4", -46},
    {27.5, "A0", 0},
    {16.35, "C0", 0},
    {1.0, "C-4", -38},
    {523.25, "C5", 0},
    {246.94, "B3", 0},
    {632.456, "D#5", 28},
    {880.0, "A5", 0},
    {415.3, "G#4", 0},
    {12543.85, "G9", 0},
    // No note for no frequency: nothing outside an integer's range is converted.
    {0.0, "", 0},
    {-440.0, "", 0},
    {std::numeric_limits<double>::quiet_NaN(), "", 0},
    {std::numeric_limits<double>::infinity(), "", 0},
    {-std::numeric_limits<double>::infinity(), "", 0},
};

// Both outputs start with values no row expects, "stale" and 99. The rows without a note therefore
// pass only if the conversion really writes an empty name and 0 cents, not if it returns early and
// leaves its arguments as they were.
TEST(ControlSurfaceNoteNames, FrequenciesGiveTheirNoteAndCents) {
    for (const RdNoteCase& c : kRdNoteCases) {
        CString text("stale");
        int32_t cents = 99;
        // The arguments are reused as outputs, so the name and the cents must come from the same
        // rounding to a semitone: for 1 Hz that is 105 semitones below A4, C-4, with the remaining
        // -37.6 cents rounded to -38.
        freqToNoteName(text, cents, c.frequency);
        EXPECT_EQ(str(text), c.note) << c.frequency;
        EXPECT_EQ(cents, c.cents) << c.frequency;
    }
}

TEST(ControlSurfaceNoteNames, ColourComponentsBecomeClampedRoundedBytes) {
    const struct {
        double rgb[3];
        int32_t bytes[3];
    } cases[] = {
        {{0.0, 0.5, 1.0}, {0, 128, 255}},           // 127.5 rounds away from zero
        {{-0.2, 1.3, 0.25}, {0, 255, 64}},          // 63.75
        {{1.0 / 255.0, 0.498, 0.002}, {1, 127, 1}}, // 0.51
    };
    for (const auto& c : cases) {
        // -1 is no byte value, so a component that was left unwritten would show in the
        // comparison.
        int32_t r = -1, g = -1, b = -1;
        colorToBytes(c.rgb, r, g, b);
        EXPECT_EQ((std::vector<int32_t>{r, g, b}), (std::vector<int32_t>(c.bytes, c.bytes + 3)));
    }
}

// A surface whose readout exports nothing, and one that shows no gain.
constexpr const char* kRdQuietSurface = R"(
    <template name="test-surface">
        <ui:control-surface placement="overlay" width="400" height="200" interface-client="ui.interface-client"
                            is-export-x="false" is-export-y="false" is-export-bw="false" is-export-dyn="false">
            <ui:control-surface-layer name="first" min-max-x="ui.min-max-freq" min-max-y="ui.min-max-gain"/>
        </ui:control-surface>
    </template>)";
// Position export stays on for both axes and only the gain display is off, so a missing gain text
// here cannot be put down to a missing export.
constexpr const char* kRdNoGainSurface = R"(
    <template name="test-surface">
        <ui:control-surface placement="overlay" width="400" height="200" interface-client="ui.interface-client"
                            is-export-x="true" is-export-y="true" is-gain-shown="false">
            <ui:control-surface-layer name="first" min-max-x="ui.min-max-freq" min-max-y="ui.min-max-gain"/>
        </ui:control-surface>
    </template>)";

// Fixture for the readout tests. It pins the plot's geometry and the pointer state by hand so that
// expected pixels are whole numbers, and takes expected value texts from the audio parameters' own
// converters, so that the tests hold no copy of the number formats.
class ControlSurfaceReadout : public ControlSurfaceRig {
protected:
    // The product's surface on a plot of 401 x 201 pixels at the origin, the pointer inside.
    CControlSurface* readoutSurface() {
        CControlSurface* s = product();
        // An axis of n pixels spans n - 1 steps, so 401 x 201 gives 400 and 200 steps and the
        // fraction 0.5 falls exactly on pixels 200 and 100.
        fixtureHitMap(s).plotOrigin[0] = fixtureHitMap(s).plotOrigin[1] = 0.0;
        fixtureHitMap(s).plotSize[0] = 401.0;
        fixtureHitMap(s).plotSize[1] = 201.0;
        // With the pointer outside, the readout keeps its old texts and empties the crosshair, so
        // tests that expect fresh values need this cleared.
        fixtureGesture(s).mouseOutside = false;
        return s;
    }
    // The audio side's own text of a value of a band parameter.
    std::string converterText(const char* name, double value) {
        // The value is in the parameter's own units: Hz for "freq", but a linear factor for
        // "gain", where 0 dB is 1.0. The text comes from the first converter of the parameter.
        const CAudioParamInfo* info = audioParam(name)->info();
        return str(
            info->converters[0]->valueToText(*info, 0, nullptr, CAudioParamConverter::kModeNormal, value));
    }
    // A draw rectangle relative to the surface's own area.
    static std::vector<int32_t> ownRect(CControlSurface* s, int32_t index) {
        // The result is {x, y, width, height}. The first two have the rounded origin of the
        // surface's area taken off, so expectations do not depend on where the editor places the
        // surface; the sizes pass through unchanged.
        const CViewDrawRect* r = s->drawRects()[index];
        const int32_t dx = int32_t(std::lround(s->area()->totalRect().x));
        const int32_t dy = int32_t(std::lround(s->area()->totalRect().y));
        return std::vector<int32_t>{r->own[0] - dx, r->own[1] - dy, r->own[2], r->own[3]};
    }
    static std::string attrText(CObject* o, const char* name) { return str(o->getAttrString(name)); }
};

TEST_F(ControlSurfaceReadout, TheCurveSnapPositionGivesFrequencyNoteGainAndCrosshair) {
    CControlSurface* s = readoutSurface();
    // With no band hovered, the marker supplies the position. It holds fractions of the plot, with
    // y counted from the bottom: 0 is -12 dB and 1 is 12 dB.
    fixtureHover(s).addBandMarker[0] = 0.5;
    fixtureHover(s).addBandMarker[1] = 0.5;
    ASSERT_EQ(takeMessage(s->updateCursorReadout()), "");
    // Halfway on 20 Hz .. 20 kHz (log): 20 x 1000^0.5 = 632.46 Hz, D#5 and 28 cents.
    EXPECT_EQ(attrText(s, "curpos-x"), converterText("freq", 20.0 * std::sqrt(1000.0)));
    // rfind with start 0 can match only at the beginning, so this is a prefix test. It ties the
    // text to a literal number, which the comparison above does not do because both of its sides
    // go through the converter.
    EXPECT_EQ(attrText(s, "curpos-x").rfind("632", 0), 0u) << attrText(s, "curpos-x");
    EXPECT_EQ(attrText(s, "curpos-note"), "D#5");
    // 632.46 Hz is 6.28 semitones above A4. Six semitones up is D#5, and the remaining 0.28 gives
    // the 28 cents.
    EXPECT_EQ(attrText(s, "curpos-detune"), "28");
    // Halfway on -12 .. 12 dB is 0 dB, a gain factor of 1.
    EXPECT_EQ(attrText(s, "curpos-y"), converterText("gain", 1.0));
    EXPECT_EQ(s->getAttrDouble("curpos-y-opacity"), 1.0);
    EXPECT_EQ(s->getAttrInt("curpos-hide-labels"), 0);
    EXPECT_EQ(s->getAttrInt("curpos-hide-spectrum"), 0);
    // Lines at (401 - 1) x 0.5 and (201 - 1) x 0.5.
    EXPECT_EQ(ownRect(s, s->crosshairRect(false))[0], 200);
    // crosshairRect(false) is the vertical line, one pixel wide at the x position;
    // crosshairRect(true) is the horizontal one, one pixel high at the y position.
    EXPECT_EQ(ownRect(s, s->crosshairRect(false))[2], 1);
    EXPECT_EQ(ownRect(s, s->crosshairRect(true))[1], 100);
    EXPECT_EQ(ownRect(s, s->crosshairRect(true))[3], 1);
}

TEST_F(ControlSurfaceReadout, AHoveredBandGivesItsOwnValuesAndIsPublishedAsHovered) {
    CControlSurface* s = readoutSurface();
    CStringArray titles;
    int32_t position = 0;
    base->getHistory(titles, position);
    // The number of undo entries before hovering. The hover is written to an audio parameter, and
    // the end of the test checks that this left no entry behind.
    const int32_t before = titles.count();
    // Layer 0, band index 2, which is the third band. A hovered band takes the place of the marker
    // as the source of the values.
    fixtureHover(s).hoveredPoint = CPointId{0, 2};
    ASSERT_EQ(takeMessage(s->updateCursorReadout()), "");
    EXPECT_EQ(attrText(s, "curpos-x"), converterText("freq", kFrequencies[2]));
    EXPECT_EQ(attrText(s, "curpos-note"), "B4") << "500 Hz";
    // 500 Hz is 2.21 semitones above A4: two semitones up is B4, with 21 cents left over.
    EXPECT_EQ(attrText(s, "curpos-detune"), "21");
    EXPECT_FALSE(attrText(s, "curpos-bw").empty());
    EXPECT_EQ(s->getAttrDouble("curpos-bw-opacity"), 1.0);
    poll();
    // The hover parameter counts bands from 1 and keeps 0 for none, so index 2 is published as 3.
    EXPECT_EQ(audioValue("hover", 0), 3.0);
    // Emptied first, so that the count below can come only from the second getHistory call.
    titles.clear();
    base->getHistory(titles, position);
    EXPECT_EQ(titles.count(), before) << "hovering is no edit";
}

TEST_F(ControlSurfaceReadout, OutsideTheSurfaceTheTextsStayAndTheLabelsHide) {
    CControlSurface* s = readoutSurface();
    fixtureHover(s).addBandMarker[0] = 0.5;
    fixtureHover(s).addBandMarker[1] = 0.5;
    ASSERT_EQ(takeMessage(s->updateCursorReadout()), "");
    // The texts of the last position inside, kept to compare with after the pointer has left.
    const std::string x = attrText(s, "curpos-x"), y = attrText(s, "curpos-y");
    fixtureGesture(s).mouseOutside = true;
    // The marker moves and another band becomes hovered while the pointer is outside. Either would
    // change the texts if the update still wrote them, so the unchanged texts below mean
    // something.
    fixtureHover(s).addBandMarker[0] = 0.9;
    fixtureHover(s).hoveredPoint = CPointId{0, 3};
    ASSERT_EQ(takeMessage(s->updateCursorReadout()), "");
    EXPECT_EQ(attrText(s, "curpos-x"), x);
    EXPECT_EQ(attrText(s, "curpos-y"), y);
    EXPECT_EQ(s->getAttrInt("curpos-hide-labels"), 1);
    EXPECT_EQ(s->getAttrInt("curpos-hide-spectrum"), 1);
    // A line is taken away by giving it no thickness: width 0 for the vertical one, height 0 for
    // the horizontal one.
    EXPECT_EQ(ownRect(s, s->crosshairRect(false))[2], 0) << "no line while the pointer is away";
    EXPECT_EQ(ownRect(s, s->crosshairRect(true))[3], 0);
    poll();
    // The hovered band is published even with the pointer outside; only the texts are frozen.
    // Index 3 gives 4.
    EXPECT_EQ(audioValue("hover", 0), 4.0);
    // A default-constructed id stands for no band and is published as 0.
    fixtureHover(s).hoveredPoint = CPointId{};
    ASSERT_EQ(takeMessage(s->updateCursorReadout()), "");
    poll();
    EXPECT_EQ(audioValue("hover", 0), 0.0);
}

TEST_F(ControlSurfaceReadout, AFixedBoxMovesFromTheBottomToTheTopOnceAndStays) {
    CControlSurface* s = readoutSurface();
    // The starting placement is checked first, since the move to "top" shows nothing unless the
    // box began at the bottom.
    ASSERT_EQ(attrText(s, "curpos-alignment"), "bottom");
    fixtureHover(s).addBandMarker[0] = 0.5;
    fixtureHover(s).addBandMarker[1] = 0.02; // near the bottom edge
    ASSERT_EQ(takeMessage(s->updateCursorReadout()), "");
    EXPECT_EQ(attrText(s, "curpos-alignment"), "top");
    fixtureHover(s).addBandMarker[1] = 0.99; // near the top edge: a box that follows the pointer would move
    ASSERT_EQ(takeMessage(s->updateCursorReadout()), "");
    EXPECT_EQ(attrText(s, "curpos-alignment"), "top");
}

TEST_F(ControlSurfaceReadout, TheReadoutRunsOnItsPostedEvent) {
    CControlSurface* s = readoutSurface();
    // Gives work posted earlier a chance to run now, so that it cannot overwrite the alignment set
    // on the next line.
    run(0.01);
    // Put back to "bottom" by hand: when it reads "top" at the end, the update must have run from
    // the event, because the test does not call it directly.
    ASSERT_EQ(takeMessage(s->setAttr(CString("curpos-alignment"), CString("bottom"), true)), "");
    s->postUpdateExportedReadouts();
    // A second post while the first is still waiting. The readoutsPosted flag stays set until the
    // event has run, and one short run must be enough to clear it.
    s->postUpdateExportedReadouts();
    EXPECT_TRUE(s->modelState().readoutsPosted);
    run(0.01);
    EXPECT_FALSE(s->modelState().readoutsPosted);
    EXPECT_EQ(attrText(s, "curpos-alignment"), "top");
}

TEST_F(ControlSurfaceReadout, WithNothingExportedNothingIsPublishedAndTheCrosshairIsEmpty) {
    auto* s = addSurface(kRdQuietSurface, "quiet");
    ASSERT_NE(s, nullptr);
    fixtureGesture(s).mouseOutside = false;
    fixtureHitMap(s).plotSize[0] = fixtureHitMap(s).plotSize[1] = 100.0;
    fixtureHover(s).addBandMarker[0] = fixtureHover(s).addBandMarker[1] = 0.5;
    // Both lines start out with a real length and thickness, so the zero sizes checked below prove
    // that the update cleared them rather than that they were empty from the start.
    s->setDrawRect(s->crosshairRect(false), 10, 0, 1, 50);
    s->setDrawRect(s->crosshairRect(true), 0, 10, 50, 1);
    ASSERT_EQ(takeMessage(s->updateCursorReadout()), "");
    // A null entry means that the attribute was not created at all, which is stricter than an
    // empty text.
    for (const char* name :
         {"curpos-x", "curpos-note", "curpos-detune", "curpos-y", "curpos-y-opacity", "curpos-bw"})
        EXPECT_EQ(s->attributes().findCStr(name), nullptr) << name;
    EXPECT_EQ(ownRect(s, s->crosshairRect(false))[2], 0);
    EXPECT_EQ(ownRect(s, s->crosshairRect(true))[3], 0);
}

TEST_F(ControlSurfaceReadout, WithoutGainDisplayTheGainTextIsEmptyAndTransparent) {
    auto* s = addSurface(kRdNoGainSurface, "no-gain");
    ASSERT_NE(s, nullptr);
    fixtureGesture(s).mouseOutside = false;
    fixtureHitMap(s).plotSize[0] = fixtureHitMap(s).plotSize[1] = 100.0;
    fixtureHover(s).addBandMarker[0] = fixtureHover(s).addBandMarker[1] = 0.5;
    // A text left from before must be overwritten with an empty one; skipping the gain would leave
    // "stale" in place.
    ASSERT_EQ(takeMessage(s->setAttr(CString("curpos-y"), CString("stale"), true)), "");
    ASSERT_EQ(takeMessage(s->updateCursorReadout()), "");
    EXPECT_EQ(attrText(s, "curpos-y"), "");
    EXPECT_EQ(s->getAttrDouble("curpos-y-opacity"), 0.0);
    EXPECT_EQ(attrText(s, "curpos-note"), "D#5") << "the frequency is still shown";
}

// A hue (0 .. 1 around the circle) at full saturation and value, as "#rrggbb".
std::string rdHueText(double hue) {
    // Taking off the floor wraps the hue, so 1.0 gives the same colour as 0. Multiplying by 6
    // makes the integer part of h the sector of the circle and the rest the position inside it.
    const double h = 6.0 * (hue - std::floor(hue));
    // One row per sector, with one component at 1, one at 0 and one ramping. Rows outside the
    // current sector may hold values beyond 0 .. 1, but just one row is used. Hue 0.25 gives h =
    // 1.5 and row 1, {0.5, 1, 0}, which prints as "#80ff00".
    const double c[6][3] = {{1, h, 0},     {2 - h, 1, 0}, {0, 1, h - 2},
                            {0, 4 - h, 1}, {h - 4, 0, 1}, {1, 0, 6 - h}};
    // For a tiny negative hue the subtraction can round to exactly 1, making h = 6. The limit
    // keeps the index inside the table, and row 5 then gives {1, 0, 0}, the same red as hue 0.
    const double* rgb = c[std::min(5, int(h))];
    // Room for '#', six hex digits and the terminating null.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", int(std::floor(255.0 * rgb[0] + 0.5)),
                  int(std::floor(255.0 * rgb[1] + 0.5)), int(std::floor(255.0 * rgb[2] + 0.5)));
    return text;
}

TEST_F(ControlSurfaceReadout, TheCurrentBandPublishesItsDrawnColour) {
    CControlSurface* s = readoutSurface();
    // Band index 1 is switched on first, because mode 0 counts as off and would give the off
    // colour whatever the other settings are.
    automate("mode", 1, 1.0);
    ASSERT_EQ(takeMessage(s->selection()->setCurrentBand(CPointId{0, 1}, true)), "");
    ASSERT_EQ(layout(), "");
    // The points are laid out before the readout, since the colourised case takes its hue from
    // where the band is drawn.
    ASSERT_EQ(takeMessage(s->layoutPoints()), "");
    // Not colourised: the name of the layer's colour ("color" 1) in the product's swatch.
    ASSERT_EQ(takeMessage(s->updateCursorReadout()), "");
    EXPECT_EQ(attrText(s, "curpos-active-color"), "Custom2");
    EXPECT_EQ(s->getAttrInt("curpos-hide-values"), 0);
    EXPECT_EQ(s->getAttrInt("curpos-hide-td-values"), 1);
    EXPECT_NEAR(s->getAttrDouble("curpos-x-norm"), freqFraction(kFrequencies[1]), 1e-9);

    // Colourised: the hue of where the band is drawn across the surface, x (W - 1) rounded to
    // whole pixels.
    ASSERT_EQ(takeMessage(s->setAttr(CString("colorized-bands-enable"), CString("true"), true)), "");
    const double width = s->area()->totalRect().width;
    // The column uses width - 1 but the hue divides by the full width. On a surface 401 pixels
    // wide, 125 Hz at fraction 0.265 falls on column 106, and the hue is 106 / 401 = 0.264.
    const double column = std::floor(freqFraction(kFrequencies[1]) * (width - 1.0) + 0.5);
    ASSERT_EQ(takeMessage(s->updateCursorReadout()), "");
    EXPECT_EQ(attrText(s, "curpos-active-color"), rdHueText(column / width));

    // A band switched off shows the swatch's first colour, colourised or not.
    automate("mode", 1, 0.0);
    poll();
    ASSERT_EQ(takeMessage(s->layoutPoints()), "");
    ASSERT_EQ(takeMessage(s->updateCursorReadout()), "");
    // Colourising is still enabled here, so getting a swatch name instead of a hue shows that the
    // off state wins.
    EXPECT_EQ(attrText(s, "curpos-active-color"), "CSPointOff");
}

TEST_F(ControlSurfaceReadout, TheProductsReadoutBoxAndZoomLabelShowWhatTheSurfacePublishes) {
    // The box and the label as the main window places them.
    auto* zoom =
        dynamic_cast<CView*>(editor->findObject(CString("ui.main-window.display-panel.zoom-in-label")));
    ASSERT_NE(zoom, nullptr);
    CControlSurface* s = readoutSurface();
    fixtureHover(s).addBandMarker[0] = fixtureHover(s).addBandMarker[1] = 0.5;
    ASSERT_EQ(takeMessage(s->updateCursorReadout()), "");
    // A missing view gives "<missing>", which matches none of the expected texts, so a renamed
    // path fails as a plain comparison instead of ending in a null dereference.
    auto shown = [&](const char* path) {
        CObject* o = editor->findObject(
            CString((std::string("ui.main-window.display-overlay.cursor-readout.") + path).c_str()));
        return o ? attrText(o, "title") : std::string("<missing>");
    };
    EXPECT_EQ(shown("freq.note"), "D#5");
    EXPECT_EQ(shown("freq.detune"), "28");
    EXPECT_EQ(shown("freq.x"), attrText(s, "curpos-x"));
    EXPECT_EQ(shown("gain.y"), attrText(s, "curpos-y"));
    EXPECT_EQ(attrText(editor->findObject(CString("ui.main-window.display-overlay.cursor-readout")), "alignment-v"),
              "top");
    EXPECT_EQ(attrText(zoom, "title"), "Zoom in");
    EXPECT_TRUE(zoom->getAttrBool("is-hidden"));
    // Marks the drag as a zoom rectangle starting at (10, 10). The update to (30, 30) stretches it
    // 20 pixels each way, and that brings the label out of hiding.
    fixtureDrawState(s).zoomRect = true;
    fixtureDrawState(s).rubberStart[0] = fixtureDrawState(s).rubberStart[1] = 10.0;
    ASSERT_EQ(takeMessage(s->updateRubberBand(30.0, 30.0)), "");
    EXPECT_FALSE(zoom->getAttrBool("is-hidden"));
}

} // namespace
} // namespace cstest::controlsurfacereadouttest

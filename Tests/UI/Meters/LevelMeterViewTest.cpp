// The level meter view in a window painted by its own pipeline: its range and zone fractions, the
// density histories (decay, weights, the view's clock), the flat switch, the peak time, the knob
// link and the pointer's return to the threshold, the lamp layout read from the view and its scale
// ruler, bar widths, the grey lamp image, run opacities, peak colours, threshold markers, the one-row
// lamp, and the byte order of the lit bar image on screen.
#include "Audio/Channel/CAudioVizData.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Support/GoldenImageSupport.h"
#include "UI/Support/ViewTestSupport.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace levelmeterviewtest {

namespace {

using kel::CAttrMap;
using kel::CLevelMeter;
using kel::CString;

// The groups per channel a listener reads from its child "group-per-channel-values".
class LmvGroupList : public kel::CObject, public kel::CLevelMeterValueSource {
public:
    int32_t valueCount() const override { return int32_t(values.size()); }
    CString valueText(int32_t i) const override { return CString(values[size_t(i)].c_str()); }
    std::vector<std::string> values;
};

// A knob that only writes down the pointer events it is handed and their flags.
class LmvKnob : public kel::CKnob {
public:
    // This and the two overrides below call CView directly and so pass over CKnob's own versions.
    // The knob is laid out as a bare view, yet still counts as a CKnob when the meter looks up its
    // target.
    kel::CError* init() override { return CView::init(); }
    kel::CError* initChilds() override { return CView::initChilds(); }
    kel::CError* handleViewAreaUpdate(const kel::CLayoutRect& total, const kel::CLayoutRect& clip) override {
        return CView::handleViewAreaUpdate(total, clip);
    }
    // With no preparation and an empty draw, the knob adds nothing to the painted window, although
    // it lies over the scene.
    bool prepareDraw() override { return false; }
    void draw(kel::CSectorMap::CTile*) override {}
    kel::CError* onMouseMove(CAttrMap& p) override { return note("move", p); }
    kel::CError* onMousePress(CAttrMap& p) override { return note("press", p); }
    kel::CError* onMouseRelease(CAttrMap& p) override { return note("release", p); }
    // Each event becomes one line: its name, then the three flags in the order of the list below.
    // A flag that is missing from the parameters stays at -1, so "press 1 -1 1" means from a level
    // meter, no inverse flag given, vertical. That keeps "absent" apart from an explicit 0.
    kel::CError* note(const char* what, CAttrMap& p) {
        std::string line = what;
        for (const char* flag :
             {"is-from-level-meter", "is-level-meter-inverse", "is-level-meter-vertical"}) {
            int32_t v = -1;
            if (auto* node = p.findCStr(flag)) node->value.readInt(v);
            line += " " + std::to_string(v);
        }
        seen.push_back(line);
        return nullptr;
    }
    std::vector<std::string> seen;
};

void registerLmvTypes() {
    // The last row has no creator and closes the table, since the table is handed over without a
    // count.
    static const kel::CObjectCreatorEntry table[] = {
        {"test:lmv-groups", kel::createObjectOf<LmvGroupList>, kel::CObject::registerTypeEvents},
        {"test:lmv-knob", kel::createObjectOf<LmvKnob>, kel::CKnob::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    // SetUp comes here before each test of the fixture, so the lookup keeps the table from being
    // registered a second time in the same process. Looking up one of the two types is enough
    // because both are registered together.
    if (!kel::CObjectTypeRegistry::findCreator(CString("test:lmv-groups")))
        kel::CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
}

const char* kLmvViz = "test.meter";
// The window has to hold the meter at its border of 10 pixels: the tallest one used, 202, ends at
// 212.
constexpr int kLmvWidth = 120, kLmvHeight = 240;

struct LmvColour {
    const char* name;
    int r, g, b;
};
// The list is used twice: lmvSceneXml declares a palette colour for each name, and open() then
// overwrites that colour's ramp with these numbers. A colour added here therefore reaches both
// places.
const LmvColour kLmvColours[] = {
    {"LevelMeter", 90, 90, 90},         {"LevelMeterPeak", 200, 210, 220},
    {"LevelMeterPeakRed", 250, 40, 30}, {"LevelMeterThreshold", 240, 240, 0},
    {"LevelMeterZone1", 40, 200, 90},   {"LevelMeterZone2", 230, 200, 50},
    {"LevelMeterZone3", 235, 60, 45},
};

// The product's meter settings, each unless the test gives its own.
std::string lmvMeterAttrs(const std::string& attrs) {
    // The test's own attributes go first, and a default is added only if its name is not among
    // them, so that no attribute appears twice in the element.
    std::string all = attrs;
    for (const char* d : {"color=\"LevelMeter\"", "lamp-size=\"4\"", "zone-yellow=\"-12\"", "zone-red=\"0\"",
                          "is-vertical=\"true\"", "is-peak-shown=\"true\"", "is-update-ruler-scale=\"true\"",
                          "min-max=\"^.range\"", "ruler-scale=\"^.ruler\"", "combo-mode=\"sum\"",
                          "combo-mode-peak=\"max\"", "out-format=\"%0.1f\""}) {
        // The name is searched with a blank before it and the equals sign after it. Without the
        // blank, "ruler-scale=" would also be found inside "is-update-ruler-scale=", and without
        // the sign "combo-mode" would be found in "combo-mode-peak".
        const std::string name = " " + std::string(d).substr(0, std::string(d).find('=') + 1);
        // The blank put before attrs lets its first attribute match as well, which has none of its
        // own.
        if ((" " + attrs).find(name) == std::string::npos) all += std::string(" ") + d;
    }
    return all;
}

std::string lmvSceneXml(int meterWidth, int meterHeight, const std::string& attrs,
                        const std::string& children) {
    std::string palette;
    for (const LmvColour& c : kLmvColours)
        palette +=
            std::string("<ui:dynamic-color name=\"") + c.name +
            "\" palette=\"ui.palette\" brightness=\"0\" tone=\"808080\" contrast=\"0.5\" opacity=\"1\" "
            "gradient-size=\"1\"/>";
    // The tests depend on this layout. The meter's border puts its top left corner at (10, 10),
    // hence the 10 that they add or subtract. The ruler and range are siblings that the meter
    // reaches by "^." paths, the knob sits in a separate view reached by "^gain", and extra
    // children such as parameters go inside the meter after its listener.
    return "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
           "<ui:dynamic-palette name=\"palette\">" +
           palette + "</ui:dynamic-palette><ui:color-fill name=\"root\" is-root-view=\"true\" width=\"" +
           std::to_string(kLmvWidth) + "\" height=\"" + std::to_string(kLmvHeight) +
           "\"><ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
           "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
           "<ui:min-max name=\"range\" min=\"-60\" max=\"6\"/>"
           "<ui:ruler name=\"ruler\" placement=\"right\" width=\"20\" height=\"100%\" ruled-view=\"^.meter\" "
           "min-max=\"^.range\" ruler-size=\"20\" ruler-stepping=\"3/6/12\" hairline-lengths=\"4 5 6 8\"/>"
           "<ui:view name=\"gain\"><test:lmv-knob name=\"knob-base\" placement=\"overlay\" width=\"10\" "
           "height=\"10\"/></ui:view>"
           "<ui:level-meter name=\"meter\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" "
           "width=\"" +
           std::to_string(meterWidth) + "\" height=\"" + std::to_string(meterHeight) +
           "\" outer-border=\"L10 T10\" " + lmvMeterAttrs(attrs) +
           "><ui:level-meter-listener name=\"listener\" viz-name=\"" + kLmvViz +
           "\"><test:lmv-groups name=\"group-per-channel-values\"/></ui:level-meter-listener>" + children +
           "</ui:level-meter></ui:color-fill></ui:ui-event-bridge></editor>";
}

class LevelMeterViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerLmvTypes();
        loop.bindToCurrentThread();
        // With the virtual clock in place, the loop's time moves only when a test advances it.
        loop.setClock(&clock);
    }
    void TearDown() override {
        // The display is static and shared by the tests of the fixture, so a test that ran at
        // scale 2 must not leave that scale to the next one.
        display.setBackingScale(1.0);
        loop.clear();
        // The clock is declared after the loop and is therefore destroyed before it. Taking it out
        // here keeps the loop from holding a pointer to a clock that is gone.
        loop.setClock(nullptr);
    }
    // The scene at a scale, laid out and painted once.
    void open(const std::string& attrs = "", int w = 44, int h = 200, double scale = 1.0,
              const std::string& children = "") {
        // The pointers fetched below belong to the scene built here. A test that opens a second
        // scene first destroys editor.root and sets it to null, and open() then fetches them all
        // again.
        editor.buildOk(lmvSceneXml(w, h, attrs, children));
        // The ramps are written after the build, so the colours on screen come from kLmvColours
        // and not from the tone and contrast given in the XML.
        for (const LmvColour& c : kLmvColours)
            if (kel::CColor* color = editor.palette()->getColor(CString(c.name), 0.0))
                color->buildLinearRamp(c.r, c.g, c.b);
        root = editor.find<kel::CColorFill>("ui.root");
        window = editor.find<kel::CWindowRenderer>("ui.root.window");
        meter = editor.find<CLevelMeter>("ui.root.meter");
        ruler = editor.find<kel::CRuler>("ui.root.ruler");
        ASSERT_TRUE(root && window && meter && ruler);
        root->fillColor.buildLinearRamp(40, 60, 80);
        m_scale = scale;
        goldentest::prepareSceneWindow(root, window, display, scale, kLmvWidth, kLmvHeight);
        // This first paint lets a test read lamp counts, ruler positions and fractions straight
        // after open().
        paint();
    }
    goldentest::RgbImage paint() {
        // The event carries the size in unscaled units, while the returned image has the surface's
        // pixel size. At scale 2 a caller must therefore double its coordinates, as the reference
        // picture test does.
        CAttrMap parameters;
        parameters.findOrInsert(CString("width"))->value.setDouble(kLmvWidth);
        parameters.findOrInsert(CString("height"))->value.setDouble(kLmvHeight);
        EXPECT_EQ(kel::test::takeMessage(window->runEvent(CString("paint"), parameters)), "");
        return goldentest::rgbOf(display.framebuffer(*window->contentSurface()),
                                 window->contentSurface()->pixelWidth(),
                                 window->contentSurface()->pixelHeight());
    }
    kel::CLevelMeterListener* listener() { return meter->firstListener(); }
    // One meter block of a channel (time < 0: none).
    void block(int32_t channel, double rmsDb, double peakDb, double time = -1.0) {
        kel::CAudioVizDataMeter m;
        m.channel = channel;
        m.band = 0;
        m.group = 0;
        // Decibels become amplitudes by 10^(dB / 20): -20 gives 0.1, 0 gives exactly 1 and 6 gives
        // about 2. The RMS goes to level1 and the peak to level2.
        m.level1 = std::pow(10.0, rmsDb / 20.0);
        m.level2 = std::pow(10.0, peakDb / 20.0);
        m.displayTime = time;
        // The block is handed straight to the listener under the name it carries in the scene, so
        // no audio source is needed and the effect is there when the call returns.
        listener()->onVizData(CString(kLmvViz), &m);
    }
    void setGroups(std::vector<std::string> groups) {
        auto* list = editor.find<LmvGroupList>("ui.root.meter.listener.group-per-channel-values");
        ASSERT_NE(list, nullptr);
        list->values = groups;
        // The listener has to be told, because changing the strings alone notifies nobody. Two
        // entries give two thresholds, as the drag test checks.
        listener()->onGroupPerChannelListUpdate();
    }
    // The cell of a level on the product's scale, as the ruler places it: the lamps span pixels
    // 0 .. L - 1 (or, with a partial last lamp, the whole lamps), the level's fraction of
    // -60 .. 6 along them, in lamp units centred on the lamps.
    static double cellOf(double level, double first, double last, double lamp, bool flat) {
        // For -21.3 with first 0, last 199 and lamps of 4 this is 199 x 38.7 / 66 = 116.69 pixels,
        // or 29.17 lamps, and 28.67 after the half lamp is taken off. The whole part names the
        // lower of the two cells that share the level; the fraction 0.67 is the upper cell's
        // weight and 0.33 the lower one's.
        const double pos = (last - first) * (level + 60.0) / 66.0;
        return pos / lamp - (flat ? 0.0 : 0.5);
    }
    // Among the draw items, lamp runs use a clip rectangle and threshold bars have no image, so an
    // image without a clip rectangle is a peak lamp. The first one is returned, or null if none
    // was drawn.
    const CLevelMeter::CDrawItem* peakItem() {
        for (const CLevelMeter::CDrawItem& item : meter->drawItems())
            if (!item.usesClipRect && item.image) return &item;
        return nullptr;
    }

    kel::CMainRunLoop loop;
    kel::CVirtualClock clock{50.0};
    static inline kel::platform::CHeadlessDisplay display;
    viewtest::CEditor editor;
    // These four point into the editor's scene and are valid only until its root is destroyed.
    kel::CColorFill* root = nullptr;
    kel::CWindowRenderer* window = nullptr;
    CLevelMeter* meter = nullptr;
    kel::CRuler* ruler = nullptr;
    double m_scale = 1.0;
};

// ---- The view ------------------------------------------------------------------------------------

TEST_F(LevelMeterViewTest, TheRangeMinimumIsFractionZeroAndZeroSitsAtSixtyOfSixtySix) {
    open();
    EXPECT_TRUE(meter->isRangeValid());
    // A level's fraction is its distance from the minimum over the range's length of 66 dB. The
    // red zone starts at 0 dB and so shares the zero fraction; yellow starts at -12, which is 48
    // dB above the minimum.
    EXPECT_DOUBLE_EQ(meter->zeroFraction(), 60.0 / 66.0);
    EXPECT_DOUBLE_EQ(meter->redFraction(), 60.0 / 66.0);
    EXPECT_DOUBLE_EQ(meter->yellowFraction(), 48.0 / 66.0);
    // On the scale ruler the minimum lands on the bottom lamp's end, the maximum on the top's.
    EXPECT_DOUBLE_EQ(kel::CRulerArea::valueToPos(ruler->scale(), false, true, -60.0), 199.0);
    EXPECT_DOUBLE_EQ(kel::CRulerArea::valueToPos(ruler->scale(), false, true, 6.0), 0.0);
    // A level at the minimum lights no whole lamp: its run starts half a lamp below lamp 0.
    const kel::CLevelMeterCellRun run = meter->levelToCells(-60.0, -60.0);
    // The level -60 lies at pixel 0, which is -0.5 in lamp units centred on the lamps. Its whole
    // part is -1, and half a lamp remains as the weight.
    EXPECT_EQ(run.first, -1);
    EXPECT_DOUBLE_EQ(run.firstWeight, 0.5);
    // The old scene goes and the editor's pointer is cleared before open() builds the inverted
    // one.
    editor.root->destroy();
    editor.root = nullptr;
    open("is-inverted=\"true\"");
    // Inverting measures from the other end: 1 - 60/66 = 6/66.
    EXPECT_DOUBLE_EQ(meter->zeroFraction(), 6.0 / 66.0);
}

TEST_F(LevelMeterViewTest, AMissingRangeOrScaleRulerKeepsTheLastValuesAndDrawsNothingNew) {
    kel::test::CLogCapture log;
    // Giving both attributes here also keeps lmvMeterAttrs from adding its working paths.
    open("min-max=\"^.nowhere\" ruler-scale=\"^.nothing\"");
    block(0, -6.0, -3.0);
    paint();
    EXPECT_FALSE(meter->isRangeValid());
    EXPECT_EQ(meter->drawItems().count(), 0);
    // A range that cannot be found is not an error of the rebuild. It returns null, and the 50
    // lamps remain, 200 rows in lamps of 4.
    EXPECT_EQ(meter->updateLamps(), nullptr);
    EXPECT_EQ(meter->cellCount(), 50);
    const kel::CLevelMeterCellRun run = meter->levelToCells(-6.0, -60.0);
    // With a valid range, a run from the minimum starts at -1; without one the run stays at cell
    // 0.
    EXPECT_EQ(run.first, 0);
    int nowhere = 0;
    // The comparison counts as 0 or 1, so this adds up the log lines that name the path that was
    // not found.
    for (const std::string& line : log.lines()) nowhere += line.find("nowhere") != std::string::npos;
    EXPECT_GE(nowhere, 1);
}

// 10^(-dt / peakTime) per second without samples; a sample adds dt K w / sqrt(peakTime).
TEST_F(LevelMeterViewTest, DensityCellsDecayByTheTimeOfTheLastDeltaAndGainByTheirWeight) {
    for (bool flat : {false, true}) {
        SCOPED_TRACE(flat);
        open(std::string("is-density-mode=\"true\" is-flat=\"") + (flat ? "true" : "false") + "\"");
        paint();
        const double level = -21.3;
        // The first two samples only set the bar's times; the third adds dt = 0.1 s.
        block(0, level, level, 10.0);
        block(0, level, level, 10.1);
        const kel::CArray<double>* cells = meter->density().history(0);
        ASSERT_NE(cells, nullptr);
        for (double v : *cells) EXPECT_EQ(v, 0.0);
        // This block comes 1 s after the previous one but is weighted with 0.1 s, the step between
        // the first two. The step that a block measures is used by the block after it, which is
        // why the long gap shows up only at 11.2.
        block(0, level, level, 11.1);
        const double lamp = flat ? 1.0 : 4.0;
        // The expected cells come from the test's own formula and not from the meter's
        // levelToCells, so the two check each other.
        const double c = cellOf(level, 0.0, 199.0, lamp, flat);
        const int32_t first = int32_t(std::floor(c));
        // The factor K is 9 for lamps and 12 for single rows. With lamps, cell 28 gets 0.1 x 9 x
        // 0.328 = 0.296 and cell 29 gets 0.604.
        const double k = flat ? 12.0 : 9.0;
        ASSERT_EQ(cells->count(), flat ? 200 : 50);
        EXPECT_NEAR((*cells)[first], 0.1 * k * (1.0 - (c - first)), 1e-12);
        EXPECT_NEAR((*cells)[first + 1], 0.1 * k * (c - first), 1e-12);
        const double before = (*cells)[first];
        // The next block carries the 1 s since the last one: 10 % stays, and the same level adds
        // a second's weight.
        block(0, level, level, 11.2);
        // In the lamp case cell 28 goes from 0.2956 to 0.0296 + 2.9557 = 2.9852.
        EXPECT_NEAR((*meter->density().history(0))[first], before * 0.1 + 1.0 * k * (1.0 - (c - first)),
                    1e-10);
        editor.root->destroy();
        editor.root = nullptr;
    }
}

// Every geometry rebuild reads the range again; only a range that really moved makes the cells
// mean other levels, so only that forgets the histories (a resize or a new channel used to).
TEST_F(LevelMeterViewTest, HistoriesOutliveARebuildAndGoWithANewRange) {
    open("is-density-mode=\"true\"");
    // Three blocks are the least that leaves anything in the cells, because the first two only set
    // the times.
    for (double t : {1.0, 1.1, 1.2}) block(0, -20.0, -20.0, t);
    ASSERT_EQ(meter->density().historyCount(), 1);
    ASSERT_EQ(meter->updateLamps(), nullptr);
    paint();
    ASSERT_EQ(meter->density().historyCount(), 1);
    // The sum shows that the contents outlived the rebuild and not just an emptied history.
    double sum = 0.0;
    for (double v : *meter->density().history(0)) sum += v;
    EXPECT_GT(sum, 0.0);
    auto* range = editor.find<kel::CObject>("ui.root.range");
    ASSERT_NE(range, nullptr);
    ASSERT_EQ(kel::test::takeMessage(range->setAttr(CString("min"), CString("-48"), true)), "");
    paint();
    // With the minimum at -48 the range is 54 dB long and zero lies 48 dB up. The same cell index
    // now means another level, so the old contents could not be kept.
    EXPECT_DOUBLE_EQ(meter->zeroFraction(), 48.0 / 54.0);
    EXPECT_EQ(meter->density().historyCount(), 0);
}

TEST_F(LevelMeterViewTest, ABlockWithoutTimeStampTakesTheViewsClock) {
    open("is-density-mode=\"true\"");
    auto* shared = editor.find<kel::CWindowSharedData>("ui.window-shared-data");
    ASSERT_NE(shared, nullptr);
    clock.advance(2.5);
    // The stamp in the shared data is refreshed after each step of the clock, so that the new time
    // is in place before the block asks for it.
    shared->refreshTimeStamp();
    block(0, -10.0, -10.0, -1.0);
    ASSERT_EQ(meter->density().sampledBarCount(), 1);
    EXPECT_DOUBLE_EQ(meter->density().sampleTime(0), meter->getTime());
    clock.advance(0.25);
    shared->refreshTimeStamp();
    block(0, -10.0, -10.0, -1.0);
    // The second block also has no time of its own, so the step measured is the 0.25 s by which
    // the clock moved.
    EXPECT_NEAR(meter->density().sampleDelta(0), 0.25, 1e-9);
}

TEST_F(LevelMeterViewTest, SwitchingFlatResetsLevelsAndHistoriesAndRebuildsTheLampsAtTheNextPaint) {
    open("is-density-mode=\"true\" is-flat=\"false\"");
    for (double t : {1.0, 1.1, 1.2}) block(0, -12.0, -6.0, t);
    paint();
    ASSERT_TRUE(listener()->isBandValid(0));
    ASSERT_EQ(meter->density().historyCount(), 1);
    // The same value: nothing.
    ASSERT_EQ(kel::test::takeMessage(meter->setAttr(CString("is-flat"), CString("false"), true)), "");
    EXPECT_TRUE(listener()->isBandValid(0));
    EXPECT_EQ(meter->density().historyCount(), 1);
    EXPECT_FALSE(meter->layoutDirty);
    // Another value: silent listener, no histories, new lamps only at the paint.
    ASSERT_EQ(kel::test::takeMessage(meter->setAttr(CString("is-flat"), CString("true"), true)), "");
    EXPECT_FALSE(listener()->isBandValid(0));
    EXPECT_EQ(meter->density().historyCount(), 0);
    EXPECT_TRUE(meter->layoutDirty);
    // Between the attribute and the paint the old lamps are still in place; only layoutDirty says
    // that they are due.
    EXPECT_EQ(meter->cellCount(), 50);
    paint();
    // Flat mode takes one row per cell and disregards the lamp size of 4, hence 200 cells and an
    // image one row high.
    EXPECT_EQ(meter->cellCount(), 200);
    EXPECT_EQ(meter->lampImageHeight(), 1);
}

TEST_F(LevelMeterViewTest, APeakTimeChangeAltersOnlyLaterSamples) {
    open("is-density-mode=\"true\"", 44, 200, 1.0,
         "<ui:ui-param name=\"ui-param-peaktime\" is-simple-attr=\"true\" simple-min-value=\"0\" "
         "simple-max-value=\"100\" shared-attribute-value=\"1\"/>");
    auto* param = editor.find<kel::CObject>("ui.root.meter.ui-param-peaktime");
    ASSERT_NE(param, nullptr);
    for (double t : {1.0, 1.1, 1.2}) block(0, -30.0, -30.0, t);
    paint();
    // The cells are taken into an array of their own, not a reference, since the live history
    // changes with the next block.
    const kel::CArray<double> before = *meter->density().history(0);
    ASSERT_EQ(editor.set(param, "shared-attribute-value", "4"), "");
    EXPECT_DOUBLE_EQ(meter->peakTime(), 4.0);
    EXPECT_FALSE(meter->layoutDirty);
    // A new peak time must not rescale what is already stored, so the cells are compared exactly.
    for (int32_t i = 0; i < before.count(); ++i) EXPECT_EQ((*meter->density().history(0))[i], before[i]);
    // The next sample decays by 10^(-0.1 / 4) and gains 0.1 x 9 x w / 2.
    block(0, -30.0, -30.0, 1.3);
    // For -30 this is 22.11, so cell 22 has the weight 0.886. It held 0.798, decays to 0.753 and
    // gains 0.399, which makes 1.152.
    const double c = cellOf(-30.0, 0.0, 199.0, 4.0, false);
    const int32_t first = int32_t(std::floor(c));
    EXPECT_NEAR((*meter->density().history(0))[first],
                before[first] * std::pow(10.0, -0.1 / 4.0) + 0.1 * 9.0 * (1.0 - (c - first)) / 2.0, 1e-12);
    // A time of zero would make the decay and the weights infinite: the last time stays.
    ASSERT_EQ(editor.set(param, "shared-attribute-value", "0"), "");
    EXPECT_DOUBLE_EQ(meter->peakTime(), 4.0);
    block(0, -30.0, -30.0, 1.4);
    for (double v : *meter->density().history(0)) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(LevelMeterViewTest, ADragThroughTheMeterEndsOnTheThresholdAndAClickLeavesThePointer) {
    const std::string params =
        "<ui:ui-param name=\"ui-param-threshold\" is-simple-attr=\"true\" "
        "simple-min-value=\"-60\" simple-max-value=\"0\" shared-attribute-value=\"-12\"/>";
    open("threshold-bridge=\"ui.x\" target-knob=\"^gain\"", 44, 200, 1.0, params);
    // Besides the bridge attribute and the parameter, the meter needs the list of groups before it
    // has thresholds, and without thresholds it hands nothing to the knob.
    setGroups({"0", "0"});
    ASSERT_EQ(meter->thresholds().count(), 2);
    auto* knob = editor.find<LmvKnob>("ui.root.gain.knob-base");
    ASSERT_EQ(meter->getTargetKnob(), knob);
    // The point lies outside the meter, which starts at 10, so a pointer that was moved to the
    // threshold cannot be mistaken for one left alone.
    display.warpPointer(5.0, 7.0);
    CAttrMap press, move, release;
    ASSERT_EQ(kel::test::takeMessage(meter->onMousePress(press)), "");
    ASSERT_EQ(kel::test::takeMessage(meter->onMouseRelease(release)), "");
    EXPECT_EQ(display.pointer().rootX, 5.0);
    EXPECT_EQ(display.pointer().rootY, 7.0);
    // The second round has a move between press and release, and that move alone makes the release
    // put the pointer on the threshold.
    ASSERT_EQ(kel::test::takeMessage(meter->onMousePress(press)), "");
    ASSERT_EQ(kel::test::takeMessage(meter->onMouseMove(move)), "");
    ASSERT_EQ(kel::test::takeMessage(meter->onMouseRelease(release)), "");
    // The press carries the origin and the direction, the move adds the inverse flag, and the
    // release comes with none of the three.
    EXPECT_EQ(knob->seen, (std::vector<std::string>{"press 1 -1 1", "release -1 -1 -1", "press 1 -1 1",
                                                    "move 1 0 1", "release -1 -1 -1"}));
    // -12 dB on the ruler: 199 x (1 - 48/66) pixels below the meter's top at y = 10.
    EXPECT_NEAR(display.pointer().rootY, 10.0 + 199.0 * (1.0 - 48.0 / 66.0), 1e-9);
}

TEST_F(LevelMeterViewTest, WithoutThresholdsNothingReachesTheTargetKnob) {
    open("target-knob=\"^gain\"");
    auto* knob = editor.find<LmvKnob>("ui.root.gain.knob-base");
    // The knob has to exist, or the null target below would prove nothing about the thresholds.
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(meter->getTargetKnob(), nullptr);
    CAttrMap p;
    ASSERT_EQ(kel::test::takeMessage(meter->onMousePress(p)), "");
    ASSERT_EQ(kel::test::takeMessage(meter->onMouseMove(p)), "");
    ASSERT_EQ(kel::test::takeMessage(meter->onMouseRelease(p)), "");
    EXPECT_EQ(knob->seen, std::vector<std::string>{});
}

// ---- Lamps and drawing ---------------------------------------------------------------------------

TEST_F(LevelMeterViewTest, LampLayoutAndScaleRulerFollowTheMetersLength) {
    struct Case {
        const char* attrs;
        int height;
        int32_t cells, remainder, offset;
        double rulerStart, rulerEnd;
    };
    // In each row the ruler spans the pixels of the whole lamps: 200 rows are 50 lamps of 4; 202
    // leave 2 rows, which become a 51st, partial lamp at the top, so the ruler starts at 2. With
    // is-zerobase one row is not used by lamps: 101 gives 25 lamps in 100 rows, and 100 in flat
    // mode gives 99 cells.
    const Case cases[] = {
        {"", 200, 50, 0, 0, 0.0, 199.0},
        {"", 202, 51, 2, 0, 2.0, 201.0},
        {"is-zerobase=\"true\"", 101, 25, 0, 0, 0.0, 99.0},
        {"is-zerobase=\"true\" is-flat=\"true\"", 100, 99, 0, 0, 1.0, 99.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.attrs) + " " + std::to_string(k.height));
        open(k.attrs, 44, k.height);
        EXPECT_EQ(meter->cellCount(), k.cells);
        EXPECT_EQ(meter->lastLampRemainder(), k.remainder);
        EXPECT_EQ(meter->lampOffset(), k.offset);
        EXPECT_DOUBLE_EQ(ruler->scale().startPosition, k.rulerStart);
        EXPECT_DOUBLE_EQ(ruler->scale().endPosition, k.rulerEnd);
        editor.root->destroy();
        editor.root = nullptr;
    }
}

TEST_F(LevelMeterViewTest, ThreeBarsAcrossTwentyPixelsAreSevenSixSeven) {
    open("", 20, 200);
    for (int32_t c = 0; c < 3; ++c) block(c, -20.0, -10.0);
    paint();
    ASSERT_EQ(meter->barIsWide().count(), 3);
    // Twenty pixels hold three bars of 6 with 2 left over, and these go to the outer bars. Image 0
    // has the narrow width and image 1 is one pixel wider.
    EXPECT_EQ(meter->barIsWide()[0], 1);
    EXPECT_EQ(meter->barIsWide()[1], 0);
    EXPECT_EQ(meter->barIsWide()[2], 1);
    EXPECT_EQ(meter->lampImageWidth(), 6);
    EXPECT_EQ(meter->lampImage(1)->width, 7);
    // The bars lie side by side: 0, 7 and 13 pixels from the meter's left edge.
    std::vector<int32_t> peaks;
    // Items without a clip rectangle are the peak lamps, one for each bar. Their x counts from the
    // window's edge, so the border of 10 comes off; 13 + 7 ends exactly at 20.
    for (const CLevelMeter::CDrawItem& item : meter->drawItems())
        if (!item.usesClipRect) peaks.push_back(item.x - 10);
    EXPECT_EQ(peaks, (std::vector<int32_t>{0, 7, 13}));
}

TEST_F(LevelMeterViewTest, ALampSizeBelowOnePixelFailsAndKeepsTheGeometry) {
    open("", 44, 200);
    EXPECT_EQ(meter->cellCount(), 50);
    // The attribute itself takes the value without complaint. The error comes from the rebuild,
    // which must fail before it touches the old lamps.
    ASSERT_EQ(kel::test::takeMessage(meter->setAttr(CString("lamp-size"), CString("0.4"), true)), "");
    const std::string message = kel::test::takeMessage(meter->updateLamps());
    EXPECT_EQ(message, "Invalid lamp height.");
    EXPECT_EQ(meter->cellCount(), 50);
    EXPECT_EQ(meter->lampImageHeight(), 4);
}

// The grey levels of a lamp, drawn through a white ramp.
std::vector<int> lmvLampColumn(kel::CImageLayer* layer, int32_t column) {
    // Through a white ramp a grey level comes out as itself in each colour channel, so reading the
    // first one is enough. The result runs from the top row down, and the column must lie inside
    // the layer.
    kel::CColor white;
    white.buildLinearRamp(255, 255, 255);
    kel::CLinearBitmap bitmap;
    bitmap.resize(layer->width, layer->height, true);
    kel::CPreparedImage image;
    image.setup(layer, &white, false, 1.0);
    bitmap.drawPreparedImage(image, 0, 0, kel::CRasterRect{0, 0, layer->width, layer->height});
    std::vector<int> out;
    for (int32_t y = 0; y < layer->height; ++y) out.push_back(bitmap.pixelAt(column, y)[0]);
    return out;
}

TEST_F(LevelMeterViewTest, AFourRowLampReadsItsEdgeThenTheGradient) {
    open();
    block(0, -20.0, -10.0);
    block(1, -20.0, -10.0);
    paint();
    kel::CImageLayer* lamp = meter->lampImage(0);
    // Two channels share the 44 pixels, which makes each bar 22 wide.
    ASSERT_EQ(lamp->width, 22);
    ASSERT_EQ(lamp->height, 4);
    // Inside the lamp, the dark top row of 100 is followed by a gradient falling from 255 to 192.
    // The outermost column has the same top row and then a constant 160, the lamp's side edge.
    EXPECT_EQ(lmvLampColumn(lamp, 5), (std::vector<int>{100, 255, 224, 192}));
    EXPECT_EQ(lmvLampColumn(lamp, 0), (std::vector<int>{100, 160, 160, 160}));
}

// One row per lamp: no gradient, and no division by zero on the way (it used to kill the host).
TEST_F(LevelMeterViewTest, ALampOfOneRowIsBuiltWithoutGradient) {
    open("lamp-size=\"1\"");
    EXPECT_EQ(meter->cellCount(), 200);
    kel::CImageLayer* lamp = meter->lampImage(0);
    ASSERT_EQ(lamp->height, 1);
    // The single row is the edge row of the taller lamp, so 100 is all that remains.
    EXPECT_EQ(lmvLampColumn(lamp, 5), (std::vector<int>{100}));
    block(0, -3.0, -1.0);
    paint();
    EXPECT_GT(meter->drawItems().count(), 0);
}

TEST_F(LevelMeterViewTest, UnlitCellsShowAtATenthAndAQuarterOfThatUnderADisabledAncestor) {
    open();
    block(0, -21.3, -10.0);
    block(1, -21.3, -10.0);
    paint();
    auto opacities = [&] {
        std::vector<double> out;
        // Lamp runs are the items with a clip rectangle, and x = 10 selects those of the first
        // bar.
        for (const CLevelMeter::CDrawItem& item : meter->drawItems())
            if (item.usesClipRect && item.x == 10) out.push_back(item.opacity);
        return out;
    };
    // From the bottom: the half lamp below lamp 0 (the range start lies on lamp 0's centre), the
    // lit lamps, the partial top lamp, the unlit rest.
    const double c = cellOf(-21.3, 0.0, 199.0, 4.0, false);
    const double w = c - std::floor(c);
    // A cell of weight w has the opacity 0.1 + 0.9 w, so unlit gives 0.1 and fully lit gives 1.
    // The half lamp at the bottom has 0.55, and the top one, with w = 0.672, has 0.704.
    std::vector<double> expected{0.9 * 0.5 + 0.1, 1.0, 0.9 * w + 0.1, 0.1};
    std::vector<double> seen = opacities();
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-12) << i;
    // The root is disabled, not the meter, so the quarter has to come down from an ancestor. It
    // multiplies the finished opacity: 0.55 becomes 0.1375 and 0.1 becomes 0.025.
    ASSERT_EQ(kel::test::takeMessage(root->setAttr(CString("is-disabled"), CString("true"), true)), "");
    paint();
    seen = opacities();
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i] * 0.25, 1e-12) << i;
}

TEST_F(LevelMeterViewTest, APeakExactlyAtTheRedLimitIsRed) {
    open();
    kel::CViewColorTable* table = meter->colorTable();
    const struct {
        double peak;
        int32_t slot;
    } cases[] = {
        {0.0, CLevelMeter::kSlotPeakRed}, {-0.01, CLevelMeter::kSlotPeak}, {3.0, CLevelMeter::kSlotPeakRed}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.peak);
        block(0, -20.0, k.peak);
        paint();
        const CLevelMeter::CDrawItem* peak = peakItem();
        ASSERT_NE(peak, nullptr);
        // The pointers to the slots' colours are compared, so the result does not depend on the
        // colours' values.
        EXPECT_EQ(peak->color, table->getSlotColor(k.slot));
    }
}

TEST_F(LevelMeterViewTest, AThresholdBarIsTheScaleRoundedPlusOnePixelsThick) {
    const std::string params =
        "<ui:ui-param name=\"ui-param-threshold\" is-simple-attr=\"true\" "
        "simple-min-value=\"-60\" simple-max-value=\"0\" shared-attribute-value=\"-12\"/>";
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        open("threshold-bridge=\"ui.x\"", 44, 200, scale, params);
        setGroups({"0"});
        block(0, -20.0, -10.0);
        paint();
        const CLevelMeter::CDrawItem* bar = nullptr;
        // The threshold bar is a plain filled rectangle and the only item without an image; one
        // group gives one bar.
        for (const CLevelMeter::CDrawItem& item : meter->drawItems())
            if (!item.image) bar = &item;
        ASSERT_NE(bar, nullptr);
        // Scale 1 gives 2 pixels and scale 2 gives 3.
        const double thickness = std::floor(scale + 0.5) + 1;
        EXPECT_EQ(bar->clipHeight, thickness);
        EXPECT_EQ(bar->clipWidth, meter->lampImageWidth());
        // The threshold of -12 dB lies at 199 x 18/66 = 54.27 at scale 1 and at 399 x 18/66 =
        // 108.82 at scale 2, counted from the meter's top without the border. Half the thickness,
        // rounded down to 1 in both cases, centres the bar, and the position keeps its fraction.
        const double pos = (200.0 * scale - 1.0) * (1.0 - 48.0 / 66.0);
        EXPECT_EQ(bar->clipY, pos - std::floor(thickness / 2));
        EXPECT_EQ(bar->color, meter->colorTable()->getSlotColor(CLevelMeter::kSlotThreshold));
        editor.root->destroy();
        editor.root = nullptr;
    }
}

// The bar image is built red, green, blue in a scratch bitmap and swapped into the image layer's
// blue, green, red order: on screen a red zone is red.
TEST_F(LevelMeterViewTest, ARedZoneShowsRedOnScreen) {
    open();
    // All three zones are made red, so the pixel checked below is red whichever zone its lamp
    // belongs to.
    for (const char* name : {"LevelMeterZone1", "LevelMeterZone2", "LevelMeterZone3"})
        editor.palette()->getColor(CString(name), 0.0)->buildLinearRamp(255, 0, 0);
    // The ramps were changed in place after the first paint, so the colour table has to be told.
    meter->colorTable()->markChanged();
    // 6 dB is the range's maximum, which lights the bar far beyond the lamp that is read.
    block(0, 6.0, 6.0);
    const goldentest::RgbImage image = paint();
    // Lamp 10 from the bottom, its brightest row (row 1 of the lamp), in the middle of bar 0.
    const int y = 10 + 200 - 4 * 11 + 1, x = 10 + 11;
    const size_t at = (size_t(y) * size_t(image.width) + size_t(x)) * 3;
    // With red and blue exchanged, the pixel would read 0, 0, 255. Green would not reveal it.
    EXPECT_EQ(int(image.rgb[at]), 255);
    EXPECT_EQ(int(image.rgb[at + 1]), 0);
    EXPECT_EQ(int(image.rgb[at + 2]), 0);
}

} // namespace

// ---- Golden pictures -----------------------------------------------------------------------------

namespace {

const std::string kLmvDataDir = std::string(HALMIRA_TEST_DATA) + "/LevelMeter";

// The meter's rectangle of a painted window.
goldentest::RgbImage lmvCrop(const goldentest::RgbImage& image, int x, int y, int w, int h) {
    // The rectangle is given in the image's own pixels and must lie wholly inside it, as the rows
    // are copied without clipping.
    goldentest::RgbImage out;
    out.width = w, out.height = h;
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col)
            for (int k = 0; k < 3; ++k)
                out.rgb.push_back(
                    image.rgb[(size_t(row) * size_t(image.width) + size_t(col)) * 3 + size_t(k)]);
    return out;
}

} // namespace

// The product's meter at three levels, plain and in density mode, at scales 1 and 2, against
// Tests/Data/LevelMeter/level_meter_scene.py.
TEST_F(LevelMeterViewTest, TheProductMeterEqualsTheReferencePictures) {
    // The levels fall below yellow, between yellow and red, and above red. With two modes and two
    // scales that makes 12 pictures.
    for (bool density : {false, true})
        for (int level : {-30, -8, 2})
            for (double scale : {1.0, 2.0}) {
                const std::string name = std::string("level-meter-") + (density ? "density" : "normal") +
                                         "-" + std::to_string(level) + "-" + goldentest::scaleName(scale) +
                                         ".png";
                SCOPED_TRACE(name);
                open(density ? "is-density-mode=\"true\"" : "", 44, 200, scale);
                // In density mode twelve blocks per channel arrive 0.05 s apart, from 1.0 to 1.55.
                // The first two only set the times, so ten of them fill the cells. The plain meter
                // needs a single block without a time.
                for (int32_t b = 0; b < (density ? 12 : 1); ++b)
                    for (int32_t c = 0; c < 2; ++c) block(c, level, level, density ? 1.0 + 0.05 * b : -1.0);
                const goldentest::RgbImage painted = paint();
                const int s = int(scale);
                // The painted image is in device pixels: at scale 2 the meter starts at 20 and
                // measures 88 by 400.
                const goldentest::RgbImage meterPart = lmvCrop(painted, 10 * s, 10 * s, 44 * s, 200 * s);
                const goldentest::RgbImage reference = goldentest::readRgbPng(kLmvDataDir + "/" + name);
                EXPECT_EQ(goldentest::compareWithReference(meterPart, reference, {}, false, name), 0);
                editor.root->destroy();
                editor.root = nullptr;
            }
}

// The checked-in pictures are what the script writes (with the system's /usr/bin/python3).
TEST(LevelMeterGoldenScript, ReferencesAreTheScriptsOutput) {
    kel::test::CTempFolder dir("level-meter-scene");
    ASSERT_FALSE(dir.path().empty());
    // The script takes the folder to write to as its argument, so the stored pictures are not
    // touched. Only its normal output is dropped; error messages still appear in the test log.
    const std::string command =
        "/usr/bin/python3 '" + kLmvDataDir + "/level_meter_scene.py' '" + dir.path() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* mode : {"normal", "density"})
        for (const char* level : {"-30", "-8", "2"})
            for (const char* scale : {"1", "2"}) {
                const std::string name =
                    std::string("level-meter-") + mode + "-" + level + "-" + scale + ".png";
                const goldentest::RgbImage fresh = goldentest::readRgbPng(dir.file(name));
                const goldentest::RgbImage stored = goldentest::readRgbPng(kLmvDataDir + "/" + name);
                EXPECT_EQ(fresh.width, stored.width) << name;
                // Decoded pixels are compared rather than file bytes, so a different PNG
                // compression does not matter. Equal widths and equal pixel arrays also mean equal
                // heights.
                EXPECT_EQ(fresh.rgb, stored.rgb) << name;
            }
}

} // namespace levelmeterviewtest

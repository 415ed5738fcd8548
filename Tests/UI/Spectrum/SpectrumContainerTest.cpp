// The spectrum container of the product's editor on a hosted instance: the live, underlay,
// imported and static children follow the instance's parameters; a static slot whose stored
// record does not read leaves the others shown; the eight predefined shapes stored and read back
// equal their formulas evaluated here; a snapshot of a live view that was never painted stores
// what the view holds now.
#include "Audio/ProductTreeSupport.h"
#include "Support/HostedInstanceSupport.h"
#include "Support/HostileFiles.h"
#include "Support/KelTestSupport.h"
#include "UI/Product/ProductEditorHost.h"
#include "UI/Support/GoldenImageSupport.h"
#include "UI/Support/PaintTestSupport.h"

#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/CParamInterfaceClientConnector.h"
#include "Audio/Channel/CSpectrumData.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CStringArray.h"
#include "Core/Streams/CFileWriter.h"
#include "Fakes/CFakeController.h"
#include "Other/CColor.h"
#include "Other/SoundTestSupport.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"
#include "Support/FileBytes.h"
#include "Support/FlacFileWriter.h"
#include "UI/Binding/CColorSwatch.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CValueList.h"
#include "UI/Colors/CDynamicColor.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CProgressBar.h"
#include "UI/Editor/UITypes.h"
#include "UI/Spectrum/CSpectrum.h"
#include "UI/Spectrum/CSpectrumContainer.h"
#include "UI/Spectrum/CSpectrumCurve.h"
#include "UI/Spectrum/CSpectrumFiles.h"
#include "UI/Spectrum/CSpectrumStaticEditor.h"
#include "UI/Views/CWindowRenderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace spectrumcontainertest {

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

// The viz name under which the tests hand records to the live views. The main slot's second curve
// listens under the same name with "-sec" appended.
constexpr const char* kCtrViz = "plugin.modMain.modSpectrum";
constexpr const char* kCtrPath = "ui.main-window.display-panel.spectrum-container";

// Fixture for the container tests. A test changes a parameter either from the host's side
// (writeInstance) or from a control's side (writeUI), lets the editor catch up, and then looks at
// the container's slots, children and labels. Both writers settle by themselves; direct calls on
// the container or on a UI parameter need a settle() before the result is read.
class SpectrumContainerProduct : public test::ProductEditorHost {
protected:
    // The base fixture builds the hosted editor and has to come first. A fatal assertion there
    // only returns from the base's SetUp, so the failure is tested here before the container is
    // looked up in a tree that may not exist.
    void SetUp() override {
        ProductEditorHost::SetUp();
        if (HasFatalFailure()) return;
        container = find<CSpectrumContainer>(kCtrPath);
        ASSERT_NE(container, nullptr);
    }
    CUIParam* uiParam(const char* name) { return find<CUIParam>(std::string(kCtrPath) + "." + name); }
    // Writes element 0 of group 0 of an instance parameter, as its host would.
    void writeInstance(const char* name, double value) {
        // A failed assertion in this helper returns from the helper alone and the calling test
        // goes on. The parameter's name is added to the message because the later failures would
        // not say which write was missed.
        CAudioParam* p = param(name);
        ASSERT_TRUE(p && p->info()) << name;
        CAudioParamUpdate update;
        update.group = 0;
        update.elementCount = 1;
        update.elementSize = 1;
        update.replace = true;
        update.isSingleGroup = p->info()->isSingleGroup;
        // The update points at this function's own argument, so the pointer is valid only until
        // writeInstance returns. That is enough for one element of size 1; a longer write would
        // need an array and a matching elementCount.
        update.values = &value;
        p->applyUpdate(update, nullptr, CAudioParamChangeContext());
        settle();
    }
    // Writes element of the current group through a UI parameter, as a control would.
    void writeUI(CUIParam* p, int32_t element, double value) {
        // Only the first component of the value is set, since the parameters written here hold one
        // number per element. The group argument of -1 selects the current group.
        CUIValue v;
        v.v[0] = value;
        p->setValue(element, -1, v);
        settle();
    }
    // Polls once and then runs the loop for 0.05 s, so that changes that travel from the
    // parameters to the views have arrived. Reading a child or a label straight after a write
    // could still see the old state.
    void settle() {
        poll();
        run(0.05);
    }
    // The number of children of a label list and their titles.
    std::vector<std::string> labelTitles(const char* list) {
        // A missing list gives the single title "<no list>" rather than an empty result. Otherwise
        // a test that expects no labels would also pass when the path is wrong or the list was
        // never made.
        std::vector<std::string> titles;
        CObject* l = find<CObject>(std::string("ui.main-window.display-overlay.spectrum-labels.") + list);
        if (!l) return {"<no list>"};
        for (CObject* child : l->children()) titles.push_back(str(child->getAttrString("title")));
        return titles;
    }

    CSpectrumContainer* container = nullptr;
};

// A record of 1,025 bins of an N = 2048 analysis at 48 kHz, bin i at level(i).
template <class F>
CAudioVizDataSpectrum ctrRecord(F level) {
    // 1,025 points are N / 2 + 1 for N = 2048, so point i stands at i * 48000 / 2048 = i * 23.4375
    // Hz and the last one at 24,000 Hz. The levels are linear amplitudes, not dB: a level of 0.01
    // is -40 dB.
    CAudioVizDataSpectrum r;
    r.channel = 0;
    r.sampleRate = 48000.0;
    r.blockSize = 2048;
    r.values.setCount(1025);
    for (int32_t i = 0; i < 1025; ++i) r.values[i] = level(i);
    return r;
}

// The eight shapes, in dB at frequency f, written out from their definitions.
double ctrShapeDb(int index, double f) {
    // Octaves above 1 kHz, so the sloped shapes pass through their base level there: at 2,000 Hz
    // oct is 1 and shape 1 gives -3 - 45 = -48 dB. The frequency must be above 0, as the logarithm
    // of 0 is minus infinity; callers start at point 1.
    const double oct = std::log2(f / 1000.0);
    auto p2 = [](double x) { return x * x; };
    const double f2 = f * f;
    switch (index) {
    case 0:
        return -45.0;
    case 1:
        return -3.0 * oct - 45.0;
    case 2:
        return -6.0 * oct - 45.0;
    case 3:
        return -4.5 * oct - 45.0;
    case 4: {
        // The response of the A-weighting curve as a linear gain. At 1 kHz it is about 0.794, or
        // -2.0 dB, which with the offset of -43 dB puts the shape at -45 dB there.
        const double ra =
            p2(12200) * f2 * f2 /
            ((f2 + p2(20.6)) * std::sqrt((f2 + p2(107.7)) * (f2 + p2(737.9))) * (f2 + p2(12200)));
        return 20 * std::log10(ra) - 43.0;
    }
    case 5: {
        // The B-weighting gain is about -0.17 dB at 1 kHz, so the offset of -44.83 dB brings this
        // shape to -45 dB at that frequency as well.
        const double rb =
            p2(12200) * f2 * f / ((f2 + p2(20.6)) * std::sqrt(f2 + p2(158.5)) * (f2 + p2(12200)));
        return 20 * std::log10(rb) - 44.83;
    }
    case 6:
        // The C-weighting gain is about -0.06 dB at 1 kHz and the offset is -44.94 dB, so this
        // shape meets the others at -45 dB.
        return 20 * std::log10(p2(12200) * f2 / ((f2 + p2(20.6)) * (f2 + p2(12200)))) - 44.94;
    default:
        // Index 7: a slope of -4.5 dB per octave that also falls off below about 40 Hz and above
        // about 11.5 kHz. At 1 kHz the two roll-offs take some 0.08 dB together, which gives about
        // -45.02 dB. Any index outside 0 to 6 ends here too, so callers must keep to the eight
        // shapes.
        return -4.5 * oct - 44.94 + 20 * std::log10(p2(11500) * f2 / ((f2 + p2(11500)) * (f2 + p2(40))));
    }
}

// Copies the stored bytes of one element in group 0, so that a test can keep them and compare
// after later writes. An item that does not exist and an item of no bytes both come back as an
// empty vector.
std::vector<uint8_t> ctrItem(CUIParam* p, int32_t element) {
    const CByteBuffer* item = p->getDataItem(element, 0);
    return item ? std::vector<uint8_t>(item->data(), item->data() + item->size()) : std::vector<uint8_t>{};
}

} // namespace

TEST_F(SpectrumContainerProduct, TheProductContainerMakesItsLiveUnderlayAndStaticChildren) {
    EXPECT_EQ(container->importSlotCount(), 3);
    // The main slot: the live primary (the container's viz name) and its secondary curve.
    const CSpectrumSlot& main = container->mainSlot();
    ASSERT_NE(main.primary, nullptr);
    ASSERT_NE(main.secondary, nullptr);
    EXPECT_EQ(str(main.primary->vizName()), kCtrViz);
    EXPECT_EQ(str(main.secondary->vizName()), "plugin.modMain.modSpectrum-sec");
    EXPECT_FALSE(main.primary->isStatic());
    // The underlay: "group-selector-extra" gives it children that follow the other group.
    const CSpectrumSlot& under = container->underlaySlot();
    ASSERT_NE(under.primary, nullptr);
    EXPECT_EQ(str(under.primary->getAttrString("group-selector")), "ui.groupsel-alt");
    // Import slot values of 0: no children.
    for (int32_t i = 0; i < container->importSlotCount(); ++i) {
        EXPECT_EQ(container->importSlot(i).primary, nullptr) << i;
        EXPECT_FALSE(container->importSlot(i).isActive) << i;
    }
    // Five static slots, each one static child without a secondary and without a viz name.
    ASSERT_EQ(container->staticSlotCount(), 5);
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const CSpectrumSlot& s = container->staticSlot(i);
        ASSERT_NE(s.primary, nullptr);
        EXPECT_EQ(s.secondary, nullptr);
        EXPECT_TRUE(s.primary->isStatic());
        EXPECT_EQ(str(s.primary->vizName()), "");
        EXPECT_EQ(container->getStaticSpectrum(i), s.primary);
        // Disabled by default: hidden, no label.
        EXPECT_EQ(s.primary->getAttrInt("is-hidden"), 1);
    }
    // An index past the end or below zero gives null instead of reading outside the slot array, so
    // callers may pass an unchecked index but must test the result.
    EXPECT_EQ(container->getStaticSpectrum(5), nullptr);
    EXPECT_EQ(container->getStaticSpectrum(-1), nullptr);
    // All five static slots start disabled, so the label list exists but is empty. A missing list
    // would read "<no list>" and fail here.
    EXPECT_EQ(labelTitles("static"), std::vector<std::string>{});
}

TEST_F(SpectrumContainerProduct, ImportSlotsMakeReplaceAndRemoveTheirChildren) {
    const char* slotParam = "plugin.modMain.modHalmira.spec-import-slot";
    // The parameter holds the export slot plus one, which leaves 0 free to mean that nothing is
    // imported. The value 2 therefore selects export slot 1, 5 selects slot 4 and 49 selects slot
    // 48.
    writeInstance(slotParam, 2.0); // export slot 1
    const CSpectrumSlot& s = container->importSlot(0);
    ASSERT_TRUE(s.isActive);
    ASSERT_NE(s.primary, nullptr);
    ASSERT_NE(s.secondary, nullptr);
    EXPECT_EQ(s.primary->exportSlot(), 1);
    EXPECT_TRUE(s.primary->isImported());
    EXPECT_EQ(str(s.primary->getAttrString("z-index")), "1 ^");

    writeInstance(slotParam, 5.0); // another export slot: new children
    ASSERT_NE(container->importSlot(0).primary, nullptr);
    EXPECT_EQ(container->importSlot(0).primary->exportSlot(), 4);
    EXPECT_EQ(container->importSlot(0).builtExportSlot, 4);
    int32_t spectra = 0;
    // Each cast that succeeds adds 1. Counting the container's children, rather than looking at
    // the slot alone, shows whether the pair built for the earlier export slot was removed: if it
    // had stayed, the sum would be 13 instead of 11.
    for (CObject* child : container->children()) spectra += dynamic_cast<CSpectrum*>(child) != nullptr;
    EXPECT_EQ(spectra, 2 + 2 + 2 + 5); // main, underlay, one import slot, five static

    writeInstance(slotParam, 49.0); // the widened range: export slot 48
    EXPECT_EQ(container->importSlot(0).primary->exportSlot(), 48);

    // Going back to 0 has to clear the slot's pointers and also remove the children from the tree.
    // The count of 9 below is the main pair, the underlay pair and the five static views.
    writeInstance(slotParam, 0.0);
    EXPECT_EQ(container->importSlot(0).primary, nullptr);
    EXPECT_EQ(container->importSlot(0).secondary, nullptr);
    spectra = 0;
    for (CObject* child : container->children()) spectra += dynamic_cast<CSpectrum*>(child) != nullptr;
    EXPECT_EQ(spectra, 2 + 2 + 5);
}

// A container made here, on the product's bridges: without "group-selector-extra" the underlay
// never gets children, and an import-slot parameter longer than "import-slot-count" grows the
// slot array.
TEST_F(SpectrumContainerProduct, NoUnderlayWithoutItsSelectorAndImportSlotsGrowWithTheParameter) {
    CObject* panel = find<CObject>("ui.main-window.display-panel");
    ASSERT_NE(panel, nullptr);
    CAttrMap attrs;
    // Takes these settings from the product's own container, so that the new one finds the same
    // swatch, ranges and selector. "group-selector-extra" is left out on purpose, because its
    // absence is what keeps the underlay without children.
    for (const char* name : {"color-swatch", "viz-name", "viz-name-extra", "group-selector", "spectrum-tag",
                             "export-label-tag", "min-max", "min-max-freq"})
        attrs.findOrInsertCStr(name)->value.setText(container->getAttrString(name));
    attrs.findOrInsertCStr("import-slot-count")->value.setInt(0);
    // This setting alone does not decide whether there is an underlay: the container of the
    // picture test below is also given "false", has a "group-selector-extra", and does get
    // underlay children.
    attrs.findOrInsertCStr("use-underlay")->value.setTextCStr("false");
    attrs.findOrInsertCStr("static-spectrum-count-max")->value.setInt(0);
    CSpectrumContainer* made = nullptr;
    ASSERT_EQ(takeMessage(
                  panel->createChild(made, CString("ui:spectrum-container"), CString("made"), false, &attrs)),
              "");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->importSlotCount(), 0);
    // The container finds its parameters as children with these fixed names. Only the two for the
    // import slots are made, each tied to the product's bridge, so a write to the instance
    // parameter reaches this container too.
    for (const auto& [name, bridge] : {std::pair{"ui-param-import-color", "ui.spec-import-color-bridge"},
                                       std::pair{"ui-param-import-slots", "ui.spec-import-slot-bridge"}}) {
        CAttrMap pa;
        pa.findOrInsertCStr("bridge")->value.setTextCStr(bridge);
        pa.findOrInsertCStr("group-selector")->value.setTextCStr("ui.groupsel");
        CUIParam* p = nullptr;
        ASSERT_EQ(takeMessage(made->createChild(p, CString("ui:ui-param"), CString(name), true, &pa)), "");
    }
    settle();
    auto* madeColor = dynamic_cast<CUIParam*>(made->findChild(CString("ui-param-import-color")));
    ASSERT_NE(madeColor, nullptr);
    // The colour is written while the slot array is still empty, so applying a colour change must
    // cope with having no import slots. The import parameter is written after it and grows the
    // array from 0 to 1.
    writeUI(madeColor, 0, 6.0); // a colour change applies every live slot
    writeInstance("plugin.modMain.modHalmira.spec-import-slot", 3.0);
    EXPECT_FALSE(made->underlaySlot().isActive);
    EXPECT_EQ(made->underlaySlot().primary, nullptr);
    ASSERT_EQ(made->importSlotCount(), 1); // the parameter's one element
    EXPECT_TRUE(made->importSlot(0).isActive);
    ASSERT_NE(made->importSlot(0).primary, nullptr);
    // The value 3 stands for export slot 2. The slot was added by growth, yet it must carry the
    // same children as one made from "import-slot-count", the secondary curve included.
    EXPECT_EQ(made->importSlot(0).primary->exportSlot(), 2);
    ASSERT_NE(made->importSlot(0).secondary, nullptr); // the grown slot works like the others
}

TEST_F(SpectrumContainerProduct, TheEightShapesStoredAndReadBackEqualTheirFormulas) {
    CUIParam* data = uiParam("ui-param-static-data");
    CUIParam* enable = uiParam("ui-param-static-enable");
    ASSERT_TRUE(data && enable);
    // Half a code step of the stored 12-bit levels over -300..20 dB, and a little rounding.
    const double tolerance = 0.5 * (CSpectrumData::kMaxLevel - CSpectrumData::kMinLevel) / 4095 + 1e-9;
    // With the range of 320 dB stored in 4,095 steps, one step is about 0.078 dB, so the tolerance
    // comes to about 0.039 dB. A larger difference means a wrong formula or a wrong frequency, not
    // rounding in storage.
    for (int shape = 0; shape < 8; ++shape) {
        SCOPED_TRACE(shape);
        // There are eight shapes for five slots, so shapes 5, 6 and 7 go into slots 0, 1 and 2
        // again. This also checks that a new shape replaces the one already stored in a slot.
        const int32_t slot = shape % 5;
        ASSERT_EQ(takeMessage(container->setPredefinedSpectrum(slot, shape)), "");
        settle();
        EXPECT_EQ(enable->getValue(slot).v[0], 1.0);
        CSpectrum* view = container->getStaticSpectrum(slot);
        ASSERT_NE(view, nullptr);
        CAudioVizDataSpectrum* r = view->getStaticRecord();
        ASSERT_NE(r, nullptr);
        // 2,049 points are 4096 / 2 + 1, from 0 Hz to half the sample rate of 44,100 Hz.
        ASSERT_EQ(r->values.count(), 2049);
        EXPECT_EQ(r->blockSize, 4096);
        EXPECT_EQ(r->sampleRate, 44100.0);
        EXPECT_EQ(r->spectrumType, 2);
        EXPECT_EQ(r->window, 0);
        EXPECT_EQ(r->averagingTime, 60.0);
        EXPECT_EQ(str(view->groupName()), "1");
        EXPECT_EQ(str(view->channelName()), "C");
        for (int32_t i = 1; i <= 2048; ++i) {
            // The points lie about 10.77 Hz apart: point 93 is at about 1,001.3 Hz and point 2048
            // at 22,050 Hz. Point 0 is left out because the sloped shapes have no finite level at
            // 0 Hz.
            const double f = i * 44100.0 / 4096.0;
            const double got = 20 * std::log10(r->values[i]);
            ASSERT_NEAR(got, ctrShapeDb(shape, f), tolerance) << "point " << i;
        }
        // The point at 0 Hz takes the level of its neighbour, which keeps the record finite where
        // the formulas are not.
        EXPECT_EQ(r->values[0], r->values[1]);
        EXPECT_FALSE(view->getAttrInt("is-hidden"));
    }
    // Two landmarks: pink near 100 Hz, A-weighting at 1 kHz is its -2 dB below the -43 dB base.
    EXPECT_NEAR(ctrShapeDb(4, 1000.0), -45.0, 0.01);
    // Any other index stores nothing.
    const std::vector<uint8_t> before = ctrItem(data, 0);
    // One index just above the valid range and one just below. Both return without an error and
    // must leave the slot's bytes as they are; slot 0 holds shape 5 at this point, the last one
    // the loop put there.
    ASSERT_EQ(takeMessage(container->setPredefinedSpectrum(0, 8)), "");
    ASSERT_EQ(takeMessage(container->setPredefinedSpectrum(0, -1)), "");
    settle();
    EXPECT_EQ(ctrItem(data, 0), before);
}

TEST_F(SpectrumContainerProduct, HiddenSlotsAddNoLabelAndACorruptSlotLeavesTheOthersShown) {
    CUIParam* data = uiParam("ui-param-static-data");
    CUIParam* name = uiParam("ui-param-static-name");
    ASSERT_TRUE(data && name);
    // Each slot gets the shape of its own number, so the checks further down can use the slot
    // index as the shape index. The names are set through the parameter because the labels take
    // their titles from it.
    for (int32_t slot = 0; slot < 5; ++slot) {
        ASSERT_EQ(takeMessage(container->setPredefinedSpectrum(slot, slot)), "");
        name->setValueText(slot, CString(("Slot " + std::to_string(slot)).c_str()));
    }
    settle();
    EXPECT_EQ(labelTitles("static"),
              (std::vector<std::string>{"Slot 0", "Slot 1", "Slot 2", "Slot 3", "Slot 4"}));
    // Slot 3 hidden: its child hides and it gives no label.
    writeUI(uiParam("ui-param-static-enable"), 3, 0.0);
    EXPECT_EQ(container->getStaticSpectrum(3)->getAttrInt("is-hidden"), 1);
    EXPECT_EQ(labelTitles("static"), (std::vector<std::string>{"Slot 0", "Slot 1", "Slot 2", "Slot 4"}));

    // Slot 1's item cut short (a damaged preset): slots 0, 2 and 4 still show their shapes.
    std::vector<uint8_t> cut = ctrItem(data, 1);
    // Makes sure that a real spectrum was stored before it is halved. An empty item would stay
    // empty when cut, and the test would then show an empty slot rather than a damaged one.
    ASSERT_GT(cut.size(), 1000u);
    cut.resize(cut.size() / 2);
    CByteBuffer junk;
    ASSERT_TRUE(junk.resize(int32_t(cut.size())));
    std::memcpy(junk.data(), cut.data(), cut.size());
    // The capture must be in place before the damaged item is written, because the message is
    // logged when the container reads the item, which happens during the write or the settle after
    // it.
    test::CLogCapture log;
    data->setDataItem(1, 0, junk);
    settle();
    // The parameter keeps the damaged bytes as given. The container reports that they do not read
    // and shows nothing for the slot, but it neither clears nor repairs what is stored.
    ASSERT_EQ(ctrItem(data, 1), cut);
    for (int32_t slot : {0, 2, 4}) {
        SCOPED_TRACE(slot);
        CSpectrum* view = container->getStaticSpectrum(slot);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->curve().channelFlags.count(), 1);
        EXPECT_TRUE(view->curve().channelFlags[0]);
        ASSERT_NE(view->getStaticRecord(), nullptr);
        // Point 93 lies at about 1,001.3 Hz, where the shapes are close to -45 dB. The tolerance
        // of 0.05 dB leaves room for the storage step of about 0.078 dB, of which at most half is
        // lost in rounding.
        EXPECT_NEAR(20 * std::log10(view->getStaticRecord()->values[93]),
                    ctrShapeDb(slot, 93 * 44100.0 / 4096), 0.05);
    }
    // Slot 3 is missing because it was disabled and slot 1 because its record does not read. The
    // labels of the remaining slots keep their order.
    EXPECT_EQ(labelTitles("static"), (std::vector<std::string>{"Slot 0", "Slot 2", "Slot 4"}));
    bool logged = false;
    for (const std::string& line : log.lines())
        logged |= line.find("slot 1 does not read") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(SpectrumContainerProduct, ASnapshotOfANeverPaintedLiveViewStoresWhatItHoldsNow) {
    CSpectrum* live = container->mainSlot().primary;
    ASSERT_NE(live, nullptr);
    auto* channels = dynamic_cast<CValueList*>(
        live->findObject(CString((str(live->getFullName()) + ".audio-channel-list").c_str())));
    ASSERT_NE(channels, nullptr);
    // The view needs an entry in its channel list for each channel it shows. The records made here
    // carry channel 0, so one entry is enough; the list is filled directly and does not depend on
    // what the instance would supply.
    CStringArray items;
    items.add(CString("1"));
    ASSERT_EQ(takeMessage(channels->setValues(items)), "");
    // A record arrives and the view is not painted (hidden behind another window, say).
    const CAudioVizDataSpectrum first = ctrRecord([](int32_t) { return 0.01; });
    live->onVizData(CString(kCtrViz), &first);
    // The record has arrived but no paint has worked it into the curve. The flag shows that the
    // view is still in that state when the snapshot is taken, which is the case this test is
    // about.
    EXPECT_TRUE(live->isCurveChanged());
    ASSERT_TRUE(container->hasLiveData(0));
    EXPECT_FALSE(container->hasLiveData(1)); // the secondary curve holds nothing

    // The first argument is the static slot that receives the snapshot, the second the curve it is
    // taken from: 0 is the primary and 1 the secondary, as in hasLiveData above.
    ASSERT_EQ(takeMessage(container->takeSnapshot(2, 0)), "");
    settle();
    EXPECT_EQ(uiParam("ui-param-static-enable")->getValue(2).v[0], 1.0);
    CAudioVizDataSpectrum* stored = container->getStaticSpectrum(2)->getStaticRecord();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->blockSize, 2048);
    // The linear level 0.01 is 20 * log10(0.01) = -40 dB. The stored value has gone through the
    // 12-bit codes, hence a tolerance instead of an exact comparison.
    EXPECT_NEAR(20 * std::log10(stored->values[300]), -40.0, 0.05);

    // A newer record, still unpainted: the next snapshot stores it, not the first.
    const CAudioVizDataSpectrum second = ctrRecord([](int32_t) { return 0.001; });
    live->onVizData(CString(kCtrViz), &second);
    ASSERT_EQ(takeMessage(container->takeSnapshot(2, 0)), "");
    settle();
    // The record is fetched again because the second snapshot may have replaced the one behind the
    // earlier pointer. The level 0.001 reads as -60 dB, so a stale copy of the first record would
    // be off by 20 dB.
    stored = container->getStaticSpectrum(2)->getStaticRecord();
    ASSERT_NE(stored, nullptr);
    EXPECT_NEAR(20 * std::log10(stored->values[300]), -60.0, 0.05);
}

// ---- The static spectrum editor ---------------------------------------------------------------

namespace {

// Fixture for the static spectrum editor: the container fixture plus the editor window opened from
// the main window, and a temporary folder for the files. The tests act through the editor's own
// events, as its buttons and file dialogs would, and read the outcome from its parameters, its
// rows, its undo group and its popups.
class SpectrumStaticEditorProduct : public SpectrumContainerProduct {
protected:
    void SetUp() override {
        SpectrumContainerProduct::SetUp();
        if (HasFatalFailure()) return;
        auto* main = find<CView>("ui.main-window");
        ASSERT_NE(main, nullptr);
        // The editor is opened by the same command as in the product, so it becomes a child of the
        // main window. It is then looked up by type among those children, after the loop has run
        // for a while.
        ASSERT_EQ(takeMessage(main->runCommand(CString("open-specstatic-editor"), nullptr)), "");
        run(0.1);
        for (CObject* child : main->children())
            if (auto* e = dynamic_cast<CSpectrumStaticEditor*>(child)) ed = e;
        ASSERT_NE(ed, nullptr);
        settle();
        // Each registered parameter must be bound and active before a test starts. An unbound one
        // would otherwise show up much later, as a load or save that seems to do nothing.
        for (int32_t i = 0; i < CSpectrumStaticEditor::kParamCount; ++i) {
            CUIParam* p = ed->boundUIParam(i);
            EXPECT_TRUE(p && p->isActive()) << "registration " << i << (p ? " inactive" : " unbound");
        }
        ASSERT_TRUE(ed->isUIParamActive());
    }
    CUIParam* edParam(const char* name) { return dynamic_cast<CUIParam*>(ed->findChild(CString(name))); }
    std::string slotName(int32_t slot) {
        CString t;
        edParam("ui-param-specstatic-name")->getValueText(slot, t, 0);
        return str(t);
    }
    // Sends a file event with the attributes the file dialog would supply. The folder goes in with
    // a trailing slash and apart from the file name. The loop settles before the error is
    // returned, so the caller can read the slot and the popups at once.
    CError* perform(const char* event, int32_t slot, const std::string& fileName) {
        CAttrMap p;
        p.findOrInsertCStr("slot-index")->value.setInt(slot);
        p.findOrInsertCStr("path")->value.setText(CString((folder.path() + "/").c_str()));
        p.findOrInsertCStr("filename")->value.setText(CString(fileName.c_str()));
        CError* e = ed->runEvent(CString(event), p);
        settle();
        return e;
    }
    std::vector<std::string> messages() {
        std::vector<std::string> titles;
        // The popups are children whose short name begins with "popup-"; searching backwards from
        // position 0 matches only at the start of the name. Each one becomes "title / message", so
        // one comparison covers both texts. Popups stay in the list until they are closed.
        for (CObject* child : ed->children())
            if (str(child->getShortName()).rfind("popup-", 0) == 0)
                titles.push_back(str(child->getAttrString("title")) + " / " +
                                 str(child->getAttrString("title-message")));
        return titles;
    }
    std::string rowInfo(int32_t slot) {
        auto* label = find<CObject>(str(ed->getFullName()) + ".c.v.title-frame.view" + std::to_string(slot) +
                                    ".info-view.info.label");
        // A label that is not found reads "<no label>", which keeps it apart from a label whose
        // text is empty, as a cleared row has.
        return label ? str(label->getAttrString("title")) : "<no label>";
    }
    int32_t rowInactive(int32_t slot) {
        auto* row = find<CObject>(str(ed->getFullName()) + ".c.v.title-frame.view" + std::to_string(slot));
        // A missing row gives -1, which equals neither of the two states 0 and 1 that the tests
        // expect.
        return row ? row->getAttrInt("is-inactive") : -1;
    }
    // A ".csf" of a flat -40 dB spectrum with the given descriptors.
    void writeCtrCsf(const std::string& name, int32_t type, double seconds, int32_t window = 0) {
        CAudioVizDataSpectrum r = ctrRecord([](int32_t) { return 0.01; });
        // The helper record has 1,025 points for N = 2048, while this file is to hold N = 4096, so
        // the block size and the count of 4096 / 2 + 1 = 2,049 are changed together. All points
        // are filled again, since those added by the resize have no level yet. The sample rate
        // stays at 48,000 Hz.
        r.blockSize = 4096;
        r.values.setCount(2049);
        for (int32_t i = 0; i < 2049; ++i) r.values[i] = 0.01;
        r.spectrumType = type;
        r.averagingTime = seconds;
        r.window = window;
        CSpectrumData data;
        data.encode(r, CString("Main"), CString("L+R"), true);
        ASSERT_EQ(takeMessage(CSpectrumFiles::writeCSF(CString((folder.path() + "/" + name).c_str()), data)),
                  "");
    }
    std::vector<uint8_t> slotBytes(int32_t slot) {
        return ctrItem(edParam("ui-param-specstatic-data"), slot);
    }

    // Set by SetUp and not owned. A test that closes the editor's window has to clear this
    // pointer, because it would be left pointing at a view that is gone.
    CSpectrumStaticEditor* ed = nullptr;
    test::CTempFolder folder{"specstatic-editor"};
};

bool ctrFileExists(const std::string& path) {
    return std::ifstream(path).good();
}

} // namespace

TEST_F(SpectrumStaticEditorProduct, LoadsChooseTheReaderByExtensionAndNameTheSlot) {
    // The part in brackets follows the form of the file names the editor proposes. A load drops
    // it, so the slot is called "My Mix" and saving it again would not add a second bracket to the
    // name.
    writeCtrCsf("My Mix (4096 RT Avg 010).csf", 0, 10.0);
    ASSERT_EQ(takeMessage(perform("perform-spectrum-load", 1, "My Mix (4096 RT Avg 010).csf")), "");
    EXPECT_EQ(slotName(1), "My Mix");
    EXPECT_EQ(str(ed->undoGroup().lastTitle()), "Static spectrum load");
    EXPECT_FALSE(slotBytes(1).empty());
    EXPECT_EQ(rowInactive(1), 0);
    EXPECT_EQ(rowInfo(1), "S.Rate: 48000, Blk: 4096, Win: Hann, Type: RT Avg, Time: 10.000 s, Chn: L+R");

    // The same file again: the name is already that, so only the data is recorded.
    ASSERT_EQ(takeMessage(perform("perform-spectrum-load", 1, "My Mix (4096 RT Avg 010).csf")), "");
    EXPECT_EQ(slotName(1), "My Mix");

    // A CSV written by the editor, under an upper-case extension: read by the CSV reader.
    CAudioVizDataSpectrum r = ctrRecord([](int32_t i) { return 0.001 * (1 + i % 3); });
    // The levels repeat as 0.001, 0.002 and 0.003, about -60, -54 and -50.5 dB. The capital
    // letters in the extension show that the reader is chosen without regard to case.
    ASSERT_EQ(takeMessage(CSpectrumStaticEditor::writeToCSVFile(
                  CString((folder.path() + "/data.CSV").c_str()), r, CString("L"))),
              "");
    ASSERT_EQ(takeMessage(perform("perform-spectrum-load", 2, "data.CSV")), "");
    EXPECT_EQ(slotName(2), "data");
    ASSERT_NE(container->getStaticSpectrum(2)->getStaticRecord(), nullptr);
    EXPECT_EQ(container->getStaticSpectrum(2)->getStaticRecord()->blockSize, 2048);

    // "a.b.csv" keeps its inner dot; a file without extension is a compressed spectrum.
    std::filesystem::copy_file(folder.path() + "/data.CSV", folder.path() + "/a.b.csv");
    ASSERT_EQ(takeMessage(perform("perform-spectrum-load", 3, "a.b.csv")), "");
    EXPECT_EQ(slotName(3), "a.b");
    std::filesystem::copy_file(folder.path() + "/My Mix (4096 RT Avg 010).csf", folder.path() + "/plain");
    // With no extension to go by, the file is read as a compressed spectrum. The block size of
    // 4096 tells it apart from the CSV data, whose block size is 2048.
    ASSERT_EQ(takeMessage(perform("perform-spectrum-load", 4, "plain")), "");
    EXPECT_EQ(slotName(4), "plain");
    EXPECT_EQ(container->getStaticSpectrum(4)->getStaticRecord()->blockSize, 4096);
    EXPECT_TRUE(messages().empty());
}

TEST_F(SpectrumStaticEditorProduct, AFileThatDoesNotLoadChangesNothingAndTellsTheUser) {
    // Slot 0 gets a known shape and name to begin with. Comparing against a filled slot shows that
    // a failed load keeps the old contents; with an empty slot, a load that wrongly cleared it
    // would go unnoticed.
    CAttrMap predef;
    predef.findOrInsertCStr("button-index")->value.setInt(0);
    predef.findOrInsertCStr("index")->value.setInt(1);
    predef.findOrInsertCStr("text")->value.setTextCStr("Pink Noise (-3dB/oct)");
    ASSERT_EQ(takeMessage(ed->runEvent(CString("predef-snapshot"), predef)), "");
    settle();
    const std::vector<uint8_t> before = slotBytes(0);
    const std::string titleBefore = str(ed->undoGroup().lastTitle());
    // Three files that are broken in their contents: bytes that are no spectrum, a FLAC file that
    // ends after its four-byte marker, and a CSV file with a single line.
    std::ofstream(folder.path() + "/junk.csf", std::ios::binary) << "not a spectrum";
    std::ofstream(folder.path() + "/cut.flac", std::ios::binary) << "fLaC";
    std::ofstream(folder.path() + "/short.csv") << "1;-20\r\n";
    // Records a file from elsewhere may hold, written around their own bytes (the editor's
    // writers refuse them).
    auto writeRaw = [this](const std::string& name, int32_t count, double rate) {
        // Builds the payload by hand and writes it with the right type tag, so the file container
        // is valid and only the record inside is out of range. The reader then gets as far as
        // checking the number of levels and the sample rate.
        CAudioVizDataSpectrum r = ctrRecord([](int32_t) { return 0.01; });
        r.values.setCount(count);
        for (int32_t i = 0; i < count; ++i) r.values[i] = 0.01;
        r.sampleRate = rate;
        CSpectrumData data;
        data.encode(r, CString("Main"), CString("L+R"), true);
        CByteBuffer payload;
        ASSERT_EQ(data.saveToBuffer(payload), nullptr);
        CFileWriter writer;
        ASSERT_EQ(writer.open(CString((folder.path() + "/" + name).c_str()), false), nullptr);
        ASSERT_EQ(writer.writeCompressedData(payload, CSpectrumData::kTypeTag), nullptr);
        ASSERT_EQ(writer.close(), nullptr);
    };
    // Six levels are below the 16 needed for display, at a valid rate. The next file has 64
    // levels, which is enough, so that only its rate of 0 Hz can be the reason for the refusal.
    writeRaw("six.csf", 6, 48000.0);
    writeRaw("rate0.csf", 64, 0.0);
    // The channel name is one byte longer than the 61,440 a file can store. The 16 levels that
    // follow just meet the minimum, so the length of the name is the one thing wrong with this
    // file.
    std::string longName = "f;p;48000;2048;0;1;0;" + std::string(61441, 'n') + "\n";
    for (int i = 0; i < 16; ++i) longName += "-20\n";
    std::ofstream(folder.path() + "/long name.csv") << longName;
    // Opening a pipe for reading normally blocks until someone opens it for writing, which would
    // hang the editor. There is one pipe for each extension tried here, since the extension
    // selects the reader and each reader has to refuse a pipe by itself.
    test::CGuardedFifo pipes[] = {
        test::CGuardedFifo(folder.path() + "/pipe.csv"), test::CGuardedFifo(folder.path() + "/pipe.csf"),
        test::CGuardedFifo(folder.path() + "/pipe.wav"), test::CGuardedFifo(folder.path() + "/pipe.flac")};
    // The zero device never reaches an end, so a reader that takes in the whole file first would
    // not return. The message expected is the same as for a pipe.
    ASSERT_TRUE(test::linkToDevZero(folder.path() + "/zero.csv"));
    const std::string unsupported = "Unsupported file or file read error.";
    const std::string device = "This is a device or a pipe, not a file: it is not read.";
    // The files and the message each one must bring up. Damaged contents and a missing file share
    // one general message, while limits that the user can understand are named with the value that
    // was found.
    const struct {
        const char* name;
        std::string message;
    } rows[] = {
        {"junk.csf", unsupported},
        {"missing.wav", unsupported},
        {"cut.flac", unsupported},
        {"short.csv", "The CSV file is too short."},
        {"six.csf", "The spectrum holds too few levels (6) to show: at least 16 are needed."},
        {"rate0.csf", "The spectrum's sample rate of 0 Hz is not from 1 Hz to 10,000,000,000 Hz."},
        {"long name.csv",
         "The spectrum's channel name takes 61441 bytes, more than the 61440 a spectrum file can store."},
        {"pipe.csv", device},
        {"pipe.csf", device},
        {"pipe.wav", device},
        {"pipe.flac", device},
        {"zero.csv", device},
    };
    for (const auto& r : rows) {
        const char* name = r.name;
        SCOPED_TRACE(name);
        // The limit of two seconds catches a reader that waits on a pipe or keeps reading the zero
        // device, should it return in the end.
        const auto start = std::chrono::steady_clock::now();
        // The event itself returns no error. A file that does not load is an expected outcome,
        // told to the user in a popup, so the reason has to be read from messages().
        ASSERT_EQ(takeMessage(perform("perform-spectrum-load", 0, name)), "");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        const std::vector<std::string> shown = messages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], "Spectrum file load / " + r.message);
        // The popup is closed before the next file, because the check above expects exactly one.
        // The settle that follows lets the closing finish before the slot is compared.
        for (CObject* child : ed->children()) {
            if (str(child->getShortName()).rfind("popup-", 0) == 0) {
                ASSERT_EQ(takeMessage(child->runEventNoArgs(CString("close-window"))), "");
            }
        }
        settle();
        EXPECT_EQ(slotBytes(0), before);
        EXPECT_EQ(slotName(0), "Pink Noise (-3dB/oct)");
    }
    // The last title is still that of the predefined shape, so none of the refused loads left a
    // step of its own in the undo history.
    EXPECT_EQ(str(ed->undoGroup().lastTitle()), titleBefore);
    for (const test::CGuardedFifo& pipe : pipes) EXPECT_FALSE(pipe.freedAReader()) << pipe.path();
}

TEST_F(SpectrumStaticEditorProduct, SavesWriteCSVOrCompressedSpectraByTheNamesExtension) {
    ASSERT_EQ(takeMessage(container->setPredefinedSpectrum(0, 4)), "");
    settle();
    // The first two names must give CSV files whatever the case of the extension. Any other
    // extension, or none at all, must give a compressed spectrum.
    for (const char* name : {"x.csv", "X.CSV", "x.txt", "noext"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(takeMessage(perform("perform-spectrum-save", 0, name)), "");
        const std::string path = folder.path() + "/" + name;
        ASSERT_TRUE(ctrFileExists(path));
        const bool csv = std::string(name).find(".csv") != std::string::npos ||
                         std::string(name).find(".CSV") != std::string::npos;
        CSpectrumData back;
        // The file is read back with the reader of the format its name calls for. Both readers
        // refuse foreign contents, so a file written in the wrong format would not pass as the
        // right one.
        if (csv) {
            EXPECT_EQ(takeMessage(CSpectrumFiles::readCSV(CString(path.c_str()), back)), "");
        } else {
            EXPECT_EQ(takeMessage(CSpectrumFiles::readCSF(CString(path.c_str()), back)), "");
        }
        EXPECT_EQ(back.fftSize, 4096);
        // Only the name changes with a save, yet the step is the save the user made.
        EXPECT_EQ(str(ed->undoGroup().lastTitle()), "Static spectrum save");
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(SpectrumStaticEditorProduct, SavingAnEmptySlotWritesNothingAndTellsTheUser) {
    // Slot 3 holds nothing; a file of that name is already there and must stay as it was.
    const std::string path = folder.path() + "/keep.csf";
    std::ofstream(path, std::ios::binary) << "previous contents";
    ASSERT_EQ(rowInactive(3), 1);
    ASSERT_EQ(takeMessage(perform("perform-spectrum-save", 3, "keep.csf")), "");
    // The old contents must survive byte for byte. This fails if the save opens the target, and so
    // empties it, before it finds that the slot has nothing to write.
    const std::string contents = kel::test::readWholeFile(path);
    EXPECT_EQ(contents, "previous contents");
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), "Spectrum file save / File write error.");
    // A save that works names the slot after its file. This one failed, so the slot must not be
    // called "keep".
    EXPECT_EQ(slotName(3), "Unnamed Spectrum");
}

TEST_F(SpectrumStaticEditorProduct, TakesAreNamedAfterTheInstanceOrTrackAndTheCurrentGroup) {
    CSpectrum* live = container->mainSlot().primary;
    auto* channels = dynamic_cast<CValueList*>(live->findChild(CString("audio-channel-list")));
    ASSERT_NE(channels, nullptr);
    // The live view lists the instance's channels of the current group: a record for each.
    settle();
    ASSERT_GT(channels->items().count(), 0);
    // How many channels there are depends on the instance, so the count is taken from the list. A
    // record is delivered for each channel, so that the snapshot finds data for all of them.
    for (int32_t channel = 0; channel < channels->items().count(); ++channel) {
        CAudioVizDataSpectrum rec = ctrRecord([](int32_t) { return 0.01; });
        rec.channel = channel;
        live->onVizData(CString(kCtrViz), &rec);
    }

    edParam("ui-param-group-names")->setValueText(0, CString("Drums"));
    struct Case {
        const char* before;
        const char* instance;
        const char* track;
        const char* after;
    };
    // A name that begins with "unnamed", in any case, counts as not chosen by the user and is
    // replaced by the instance or track name followed by the group in brackets. "Kick" was chosen
    // and stays. With neither an instance nor a track name, the slot keeps its placeholder and
    // gets no group either.
    const Case cases[] = {
        {"Unnamed Spectrum", "Bus", "", "Bus (Drums)"},
        {"unnamed 2", "", "Lead", "Lead (Drums)"},
        {"Kick", "Bus", "Lead", "Kick"},
        {"Unnamed Spectrum", "", "", "Unnamed Spectrum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        // The slot's name is reset for each row, because the take before it may have changed it
        // and the rule depends on the name found at the time of the take.
        edParam("ui-param-specstatic-name")->setValueText(1, CString(c.before));
        edParam("ui-param-instance-name")->setValueText(0, CString(c.instance));
        edParam("ui-param-host-track-name")->setValueText(0, CString(c.track));
        settle();
        CAttrMap p;
        p.findOrInsertCStr("slot-index")->value.setInt(1);
        p.findOrInsertCStr("is-second")->value.setTextCStr("false");
        ASSERT_EQ(takeMessage(ed->runEvent(CString("take-snapshot"), p)), "");
        settle();
        EXPECT_EQ(slotName(1), c.after);
        EXPECT_EQ(str(ed->undoGroup().lastTitle()), "Static spectrum take");
        EXPECT_EQ(edParam("ui-param-specstatic-enable")->getValue(1).v[0], 1.0);
    }
    // "Take 2nd" while the second curve holds nothing: no change and no undo entry.
    const std::vector<uint8_t> before = slotBytes(2);
    // The id is compared rather than the title. The previous step was also a take, so an
    // additional entry for this one would carry the same title and go unnoticed.
    const int32_t undoId = ed->undoGroup().pendingUndoId();
    CAttrMap p;
    p.findOrInsertCStr("slot-index")->value.setInt(2);
    p.findOrInsertCStr("is-second")->value.setTextCStr("true");
    ASSERT_EQ(takeMessage(ed->runEvent(CString("take-snapshot"), p)), "");
    settle();
    EXPECT_EQ(slotBytes(2), before);
    EXPECT_EQ(ed->undoGroup().pendingUndoId(), undoId);
}

TEST_F(SpectrumStaticEditorProduct, RowsShowTheirSpectrumAndTheProposedFileName) {
    EXPECT_EQ(rowInactive(0), 1);
    writeCtrCsf("half.csf", 0, 0.5);
    ASSERT_EQ(takeMessage(perform("perform-spectrum-load", 0, "half.csf")), "");
    EXPECT_EQ(rowInactive(0), 0);
    EXPECT_EQ(rowInfo(0), "S.Rate: 48000, Blk: 4096, Win: Hann, Type: RT Avg, Time: 0.500 s, Chn: L+R");
    edParam("ui-param-specstatic-name")->setValueText(0, CString("Unnamed Spectrum"));
    settle();
    // The proposed name joins the slot's name, block size, analysis type and averaging time in
    // whole seconds with three digits. Half a second appears as 001, not as 000.
    EXPECT_EQ(str(ed->getDefaultFileName(0)), "Unnamed Spectrum (4096 RT Avg 001)");
    EXPECT_EQ(str(ed->getDefaultFileName(3)), ""); // no record

    // Window 7 reads "Blackman"; an analysis type no spectrum has is refused (it drew nothing).
    writeCtrCsf("odd.csf", 4, 2.0, 7);
    // Type 4 is the highest analysis type used in these files and reads "RT Sigma". Together with
    // window 7 it checks names that the loads of type 0 and window 0 do not reach.
    ASSERT_EQ(takeMessage(perform("perform-spectrum-load", 0, "odd.csf")), "");
    EXPECT_EQ(rowInfo(0), "S.Rate: 48000, Blk: 4096, Win: Blackman, Type: RT Sigma, Time: 2.000 s, Chn: L+R");

    // Clearing: the slot is empty again and the line goes while the view still has a record.
    CAttrMap p;
    p.findOrInsertCStr("slot-index")->value.setInt(0);
    ASSERT_EQ(takeMessage(ed->runEvent(CString("reset-snapshot"), p)), "");
    settle();
    EXPECT_TRUE(slotBytes(0).empty());
    EXPECT_EQ(rowInactive(0), 1);
    EXPECT_EQ(rowInfo(0), "");
}

TEST_F(SpectrumStaticEditorProduct, PredefinedShapesAndBlockSizesOfSoundFileAnalysis) {
    CAttrMap p;
    // In this event "button-index" is the static slot and "index" the shape, here slot 2 and shape
    // 4. The text of the menu entry becomes the slot's name.
    p.findOrInsertCStr("button-index")->value.setInt(2);
    p.findOrInsertCStr("index")->value.setInt(4);
    p.findOrInsertCStr("text")->value.setTextCStr("A-weighting");
    ASSERT_EQ(takeMessage(ed->runEvent(CString("predef-snapshot"), p)), "");
    settle();
    EXPECT_EQ(slotName(2), "A-weighting");
    EXPECT_EQ(str(ed->undoGroup().lastTitle()), "Static spectrum predef");
    EXPECT_EQ(rowInfo(2), "S.Rate: 44100, Blk: 4096, Win: Hann, Type: Avg, Time: 60.000 s, Chn: C");

    // A short stereo FLAC, analysed with block-size index 5 (2048) and 10 (65536).
    std::vector<int32_t> codes(2 * 6000);
    // A fixed sequence of codes from -1000 to 1000, left and right interleaved: 12,000 codes make
    // 6,000 stereo frames. No random source is used, so each run analyses the same file.
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = int32_t((i * 7919) % 2001) - 1000;
    ASSERT_TRUE(test::writeFlacFile(folder.path() + "/mix.flac", codes, 2, 16, 48000));
    // The block size is 64 shifted left by the index: 64 * 32 = 2048 for index 5 and 64 * 1024 =
    // 65536 for index 10. The second is far longer than the file's 6,000 frames, and such a file
    // must still give a spectrum.
    for (const auto& [index, size] : {std::pair{5, 2048}, std::pair{10, 65536}}) {
        SCOPED_TRACE(size);
        writeInstance("plugin.modMain.modHalmira.spectrum-params.block-size", double(index));
        ASSERT_EQ(takeMessage(perform("perform-spectrum-load", 4, "mix.flac")), "");
        run(0.2);
        settle();
        ASSERT_NE(container->getStaticSpectrum(4)->getStaticRecord(), nullptr);
        EXPECT_EQ(container->getStaticSpectrum(4)->getStaticRecord()->blockSize, size);
        EXPECT_EQ(slotName(4), "mix");
        // The first load also names the slot; the second changes the data alone.
        EXPECT_EQ(str(ed->undoGroup().lastTitle()),
                  size == 2048 ? "Static spectrum load" : "Static spectrum change");
    }
}

// A sound file holding NaN or infinite float samples loads the spectrum of the same file with
// those samples written as 0, and the user is told how many were read as 0, in the editor's error
// window under the load's title; a load with none says nothing.
TEST_F(SpectrumStaticEditorProduct, NonFiniteSamplesOfASoundFileAreReadAsZeroAndCounted) {
    using namespace soundtest;
    const size_t frames = 3000;
    const double nan = std::nan(""), inf = HUGE_VAL;
    // Stereo frames of a sine, exact in float; the listed samples hold the given values. The three
    // files differ only in what the same three samples hold: 0 as it is, or NaN or infinities.
    const auto samples = [&](int bits, bool little, const std::vector<std::pair<size_t, double>>& put) {
        ByteWriter w;
        // The index counts interleaved samples, not frames: even ones are left, odd ones right.
        // Sample 7 is thus the right channel of frame 3 and sample 2000 the left channel of frame
        // 1000. The sine is rounded to float first, so the 32-bit and 64-bit files hold equal
        // values.
        for (size_t i = 0; i < 2 * frames; ++i) {
            double v = double(float(0.5 * std::sin(0.01 * double(i))));
            for (const auto& [at, value] : put)
                if (at == i) v = value;
            w.raw(bits == 32 ? floatBytes(float(v), little) : doubleBytes(v, little));
        }
        return w.b;
    };
    const auto aifc = [&](int bits, const std::vector<std::pair<size_t, double>>& put) {
        return form("AIFC", concat({commChunk(2, uint32_t(frames), uint32_t(bits), extended80(48000),
                                              bits == 32 ? "fl32" : "fl64"),
                                    ssndChunk(samples(bits, false, put))}));
    };
    // The reference file has plain zeros at the three positions where the other files may hold
    // something else. After bad samples are read as 0, all files describe the same sound.
    const std::vector<std::pair<size_t, double>> zeros = {{7, 0.0}, {2000, 0.0}, {4001, 0.0}};
    ASSERT_TRUE(soundtest::writeFile(
        folder.path() + "/zeros.wav",
        riff(concat({fmtPlain(3, 2, 48000, 8, 32), chunk("data", samples(32, true, zeros))}))));
    ASSERT_TRUE(
        soundtest::writeFile(folder.path() + "/one.aif", aifc(64, {{7, 0.0}, {2000, nan}, {4001, 0.0}})));
    ASSERT_TRUE(
        soundtest::writeFile(folder.path() + "/three.aiff", aifc(32, {{7, inf}, {2000, nan}, {4001, -inf}})));

    ASSERT_EQ(takeMessage(perform("perform-spectrum-load", 0, "zeros.wav")), "");
    EXPECT_TRUE(messages().empty());
    const CAudioVizDataSpectrum* stored = container->getStaticSpectrum(0)->getStaticRecord();
    ASSERT_NE(stored, nullptr);
    // A copy of the stored levels, so that the comparisons below do not rely on a record that
    // belongs to a view and may be replaced by later loads.
    const std::vector<double> wave(stored->values.begin(), stored->values.end());
    ASSERT_FALSE(wave.empty());
    // One bad sample in a 64-bit file and three in a 32-bit file, which covers both sample sizes
    // and also the singular and plural wording of the message.
    const struct {
        const char* file;
        int32_t slot;
        const char* message;
    } loads[] = {
        {"one.aif", 1,
         "Spectrum file load / 1 sample that was not a number (NaN or infinite) was read as 0."},
        {"three.aiff", 2,
         "Spectrum file load / 3 samples that were not numbers (NaN or infinite) were read as 0."},
    };
    for (const auto& load : loads) {
        SCOPED_TRACE(load.file);
        ASSERT_EQ(takeMessage(perform("perform-spectrum-load", load.slot, load.file)), "");
        // The whole list is compared, so there must be one popup and no other. The popup is closed
        // at the end of each pass for the same reason.
        EXPECT_EQ(messages(), std::vector<std::string>{load.message});
        // Loaded all the same, as the file with zeros: the stored spectra are equal bin by bin.
        EXPECT_EQ(str(ed->undoGroup().lastTitle()), "Static spectrum load");
        const CAudioVizDataSpectrum* got = container->getStaticSpectrum(load.slot)->getStaticRecord();
        ASSERT_NE(got, nullptr);
        ASSERT_EQ(size_t(got->values.count()), wave.size());
        // Exact equality is right here: the analysis gets identical samples from each file, so
        // even the last bit of each stored level must agree.
        for (size_t k = 0; k < wave.size(); ++k) ASSERT_EQ(got->values[int32_t(k)], wave[k]) << k;
        for (CObject* child : ed->children()) {
            if (str(child->getShortName()).rfind("popup-", 0) == 0) {
                ASSERT_EQ(takeMessage(child->runEventNoArgs(CString("close-window"))), "");
            }
        }
        settle();
    }
}

// A sound-file analysis that the user stops, or whose editor window closes under it, leaves the
// slot and the undo history as they were.
TEST_F(SpectrumStaticEditorProduct, StoppingOrClosingDuringAnAnalysisLeavesTheSlotAndHistory) {
    ASSERT_EQ(takeMessage(container->setPredefinedSpectrum(4, 0)), "");
    settle();
    // Two seconds of stereo sound at 48 kHz. Together with the smallest block size, set below, the
    // analysis lasts long enough to report progress and handle posted events while it is still
    // running.
    std::vector<int32_t> codes(2 * 96000);
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = int32_t((i * 7919) % 4001) - 2000;
    ASSERT_TRUE(test::writeFlacFile(folder.path() + "/long.flac", codes, 2, 16, 48000));
    writeInstance("plugin.modMain.modHalmira.spectrum-params.block-size", 0.0); // 64 points: many reports
    const std::vector<uint8_t> before = slotBytes(4);
    const std::string nameBefore = slotName(4);
    const std::string editorName = str(ed->getFullName());

    // Stopped: the progress window's cancel arrives while the analysis pumps the window's events.
    bool cancelled = false;
    // The callback is posted before the load starts, when there is no progress bar yet, so it
    // looks the bar up by name when it runs. It may use the locals by reference because the load
    // runs the loop, and thus the callback, before this test goes on.
    loop.post([&] {
        auto* bar = find<CProgressBar>(editorName + ".progress-bar");
        if (bar) cancelled = takeMessage(bar->onCancel()).empty();
    });
    const std::string titleBefore = str(ed->undoGroup().lastTitle());
    // A stop by the user is not an error: the event returns an empty message, and further down no
    // popup is expected either.
    ASSERT_EQ(takeMessage(perform("perform-spectrum-load", 4, "long.flac")), "");
    // True only if the callback found the progress bar, which means that it ran during the
    // analysis. Without this check, a load that finished before the cancel would make the rest of
    // the test meaningless.
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(find<CProgressBar>(editorName + ".progress-bar"), nullptr);
    EXPECT_EQ(slotBytes(4), before);
    EXPECT_EQ(slotName(4), nameBefore);
    EXPECT_EQ(str(ed->undoGroup().lastTitle()), titleBefore);
    EXPECT_TRUE(messages().empty());

    // Closed: the editor's window goes while the analysis runs; nothing of it is touched after.
    bool closed = false;
    loop.post([&] {
        // The editor is looked up by name when the callback runs. If the window were gone already,
        // closed would stay false and the check after the load would report it.
        if (auto* e = find<CObject>(editorName))
            closed = takeMessage(e->runEventNoArgs(CString("close-window"))).empty();
    });
    CAttrMap p;
    p.findOrInsertCStr("slot-index")->value.setInt(4);
    p.findOrInsertCStr("path")->value.setText(CString((folder.path() + "/").c_str()));
    p.findOrInsertCStr("filename")->value.setText(CString("long.flac"));
    CSpectrumStaticEditor* editor = ed;
    // Cleared before the call because the editor is destroyed while its own event handler is on
    // the stack. After runEvent returns, neither the member nor the local pointer may be used, so
    // the checks below go by name and through the container's parameters.
    ed = nullptr;
    ASSERT_EQ(takeMessage(editor->runEvent(CString("perform-spectrum-load"), p)), "");
    settle();
    EXPECT_TRUE(closed);
    EXPECT_EQ(find<CObject>(editorName), nullptr);
    // Read through the container's parameter, since the editor's own parameter children went with
    // its window. Both show the same stored item.
    EXPECT_EQ(ctrItem(uiParam("ui-param-static-data"), 4), before);
}

// ---- The container's picture ------------------------------------------------------------------

namespace {

// The synthetic spectra of Tests/Data/Spectrum/spectrum_curve_reference.py: 1,025 bins of an
// N = 2048 analysis at 48 kHz.
CAudioVizDataSpectrum ctrSynthetic(int formula, int32_t sourceSlot) {
    CAudioVizDataSpectrum r = ctrRecord([formula](int32_t k) {
        // Formula 0 falls slowly with ripples from -30 dB, formula 1 swings around -50 dB, and any
        // other number gives a straight line of -3 dB per point, so the underlay's formula 3 takes
        // that last branch. At point 1024 the line is at -3,092 dB, a factor of about 10 to the
        // power -154.6, which a double still holds above zero.
        const double db = formula == 0
                              ? -30.0 - 25.0 * std::sin(0.013 * k) - 10.0 * std::log10(1.0 + k / 10.0)
                          : formula == 1 ? -50.0 + 15.0 * std::sin(0.37 * k) * std::cos(0.011 * k)
                                         : -20.0 - 3.0 * k;
        return std::pow(10.0, db / 20.0);
    });
    // Tells a view where the record comes from: -1 for the instance's own spectra, otherwise the
    // export slot that an imported view is waiting for.
    r.sourceSlot = sourceSlot;
    return r;
}

} // namespace

// A container of its own in the product's editor, on the product's parameters, painted at scale 1:
// the live spectrum, the underlay and one imported spectrum in swatch colour 0 (white), static slot
// 0 holding "Pink Noise" in colour 8 (magenta) and slot 1 "A-weighting" in colour 9 (red), equal
// pixel for pixel to what Tests/Data/Spectrum/container_scene.py computes.
TEST_F(SpectrumContainerProduct, TheContainersPictureEqualsTheReference) {
    CObject* ui = find<CObject>("ui");
    CObject* palette = find<CObject>("ui.palette");
    ASSERT_TRUE(ui && palette);
    // Colours of full strength on a plain ramp, so that the reference script can work with exact
    // RGB values instead of the product's palette.
    const std::pair<const char*, const char*> tones[] = {
        {"GoldenWhite", "ffffff"}, {"GoldenMagenta", "ff00ff"}, {"GoldenRed", "ff0000"}};
    for (const auto& [name, tone] : tones) {
        CAttrMap a;
        for (const auto& [k, v] :
             {std::pair{"palette", "ui.palette"}, std::pair{"tone", tone}, std::pair{"brightness", "0"},
              std::pair{"contrast", "0.5"}, std::pair{"gradient-size", "1"}, std::pair{"opacity", "1"}})
            a.findOrInsertCStr(k)->value.setTextCStr(v);
        CDynamicColor* c = nullptr;
        ASSERT_EQ(takeMessage(palette->createChild(c, CString("ui:dynamic-color"), CString(name), false, &a)),
                  "");
        // The colour is marked ready before it is updated, and the ramp is then checked through
        // the palette, the way the views will obtain it. A wrong colour is reported here by name
        // rather than as a large difference between pictures.
        c->isReady = true;
        ASSERT_EQ(takeMessage(c->updateColor()), "");
        CColor* built = find<CDynamicPalette>("ui.palette")->getColor(CString(name), 0.0);
        ASSERT_NE(built, nullptr);
        // The ramp's top entry is the tone itself (entries hold red in the low byte).
        const uint32_t rgb = uint32_t(std::stoul(tone, nullptr, 16));
        const uint32_t entry = built->entryOrWhite(255) & 0xFFFFFFu;
        // Swaps the first and third bytes, as the entry has red lowest while the tone is written
        // with red highest. For the tone ff0000 the entry is 0000FF; its low byte moves up by 16
        // bits and gives FF0000 again.
        EXPECT_EQ((entry & 0xFFu) << 16 | (entry & 0xFF00u) | entry >> 16, rgb) << name;
    }
    CColorSwatch* swatch = nullptr;
    ASSERT_EQ(takeMessage(ui->createChild(swatch, CString("ui:color-swatch"), CString("golden-swatch"), false,
                                          nullptr)),
              "");
    for (const auto& [index, colour] :
         {std::pair{0, "GoldenWhite"}, std::pair{8, "GoldenMagenta"}, std::pair{9, "GoldenRed"}}) {
        CAttrMap a;
        a.findOrInsertCStr("is-color")->value.setTextCStr("true");
        a.findOrInsertCStr("index")->value.setInt(index);
        a.findOrInsertCStr("color")->value.setTextCStr(colour);
        CObject* entry = nullptr;
        ASSERT_EQ(
            takeMessage(swatch->createChild(entry, CString("core:object"), CString("color"), false, &a)), "");
    }
    // The swatch takes over its entries in this call, so it has to follow the creation of the
    // three colour children.
    ASSERT_EQ(takeMessage(swatch->initChilds()), "");
    // The visible ranges of the picture: 20 Hz to 20 kHz on a logarithmic axis across 200 pixels,
    // and -72 to -18 dB over 100 pixels, or about 0.54 dB per pixel row. The reference script has
    // to use the same numbers.
    for (const auto& [name, lo, hi, isLog] : {std::tuple{"golden-freqs", "20", "20000", "true"},
                                              std::tuple{"golden-levels", "-72", "-18", "false"}}) {
        CAttrMap a;
        a.findOrInsertCStr("min")->value.setTextCStr(lo);
        a.findOrInsertCStr("max")->value.setTextCStr(hi);
        a.findOrInsertCStr("scale-power")->value.setTextCStr("1");
        a.findOrInsertCStr("is-log")->value.setTextCStr(isLog);
        CObject* range = nullptr;
        ASSERT_EQ(takeMessage(ui->createChild(range, CString("ui:min-max"), CString(name), false, &a)), "");
    }
    CAttrMap rootAttrs;
    rootAttrs.findOrInsertCStr("is-root-view")->value.setTextCStr("true");
    rootAttrs.findOrInsertCStr("width")->value.setTextCStr("200");
    rootAttrs.findOrInsertCStr("height")->value.setTextCStr("100");
    CColorFill* root = nullptr;
    ASSERT_EQ(takeMessage(
                  ui->createChild(root, CString("ui:color-fill"), CString("golden-root"), false, &rootAttrs)),
              "");
    CAttrMap attrs;
    // A container with one import slot and five static slots. The same group selector is given for
    // the main and the extra spectrum; the extra one has to be present, as without it there would
    // be no underlay to paint.
    for (const auto& [k, v] :
         {std::pair{"placement", "overlay"}, std::pair{"width", "100%"}, std::pair{"height", "100%"},
          std::pair{"color-swatch", "ui.golden-swatch"}, std::pair{"import-slot-count", "1"},
          std::pair{"use-underlay", "false"}, std::pair{"viz-name", kCtrViz}, std::pair{"viz-name-extra", ""},
          std::pair{"group-selector", "ui.groupsel"}, std::pair{"group-selector-extra", "ui.groupsel"},
          std::pair{"static-spectrum-count-max", "5"}, std::pair{"spectrum-tag", "ui:spectrum"},
          std::pair{"min-max", "ui.golden-levels"}, std::pair{"min-max-freq", "ui.golden-freqs"}})
        attrs.findOrInsertCStr(k)->value.setTextCStr(v);
    CSpectrumContainer* made = nullptr;
    ASSERT_EQ(takeMessage(root->createChild(made, CString("ui:spectrum-container"), CString("container"),
                                            false, &attrs)),
              "");
    // The container recognises these parameters by their names, and each is tied to the product's
    // bridge. The static slots need all five of their own: colour, data, enable, name and shift.
    for (const auto& [name, bridge] : {std::pair{"ui-param-import-color", "ui.spec-import-color-bridge"},
                                       std::pair{"ui-param-import-slots", "ui.spec-import-slot-bridge"},
                                       std::pair{"ui-param-static-color", "ui.specstatic-color-bridge"},
                                       std::pair{"ui-param-static-data", "ui.specstatic-data-bridge"},
                                       std::pair{"ui-param-static-enable", "ui.specstatic-enable-bridge"},
                                       std::pair{"ui-param-static-name", "ui.specstatic-name-bridge"},
                                       std::pair{"ui-param-static-shift", "ui.specstatic-shift-bridge"}}) {
        CAttrMap pa;
        pa.findOrInsertCStr("bridge")->value.setTextCStr(bridge);
        pa.findOrInsertCStr("group-selector")->value.setTextCStr("ui.groupsel");
        CUIParam* p = nullptr;
        ASSERT_EQ(takeMessage(made->createChild(p, CString("ui:ui-param"), CString(name), true, &pa)), "");
    }
    settle();
    // The value 1 selects export slot 0, which is the source slot given to the imported record
    // further down. With another value the view would be waiting for a different slot.
    writeInstance("plugin.modMain.modHalmira.spec-import-slot", 1.0); // export slot 0
    ASSERT_EQ(takeMessage(made->setPredefinedSpectrum(0, 1)), "");
    ASSERT_EQ(takeMessage(made->setPredefinedSpectrum(1, 4)), "");
    settle();

    // The scale is fixed at 1 and the size at 200 by 100 before the layout runs, so the picture
    // does not depend on the display and has the same size as the reference.
    double* record = root->area()->scaleRecord();
    record[0] = 1, record[1] = 1, record[2] = 1, record[3] = 1;
    root->area()->setScaleVariables(1, 1);
    root->area()->setFixedWidth(200);
    root->area()->setFixedHeight(100);
    root->fillColor.buildLinearRamp(goldentest::kBackground[0], goldentest::kBackground[1],
                                    goldentest::kBackground[2]);
    ASSERT_EQ(takeMessage(root->updateLayout()), "");
    // The records: live and underlay through their channel lists, the import by its export slot.
    for (const auto& [slot, formula] :
         {std::pair{&made->mainSlot(), 0}, std::pair{&made->underlaySlot(), 3}}) {
        ASSERT_NE(slot->primary, nullptr);
        auto* list = dynamic_cast<CValueList*>(slot->primary->findChild(CString("audio-channel-list")));
        ASSERT_NE(list, nullptr);
        // One channel entry is needed for the record of channel 0 to be shown. The underlay gets
        // its list filled in the same way, though with a spectrum of another formula, so that the
        // two curves can be told apart.
        CStringArray items;
        items.add(CString("1"));
        ASSERT_EQ(takeMessage(list->setValues(items)), "");
        const CAudioVizDataSpectrum r = ctrSynthetic(formula, -1);
        slot->primary->onVizData(CString(kCtrViz), &r);
    }
    ASSERT_NE(made->importSlot(0).primary, nullptr);
    const CAudioVizDataSpectrum imported = ctrSynthetic(1, 0);
    // The imported record arrives under the same viz name as the live ones. What marks it as
    // belonging to this view is its source slot 0, equal to the view's export slot.
    made->importSlot(0).primary->onVizData(CString(kCtrViz), &imported);

    painttest::CPainter painter(root);
    painter.paint(1, true);
    CLinearBitmap image;
    painter.composite(image);
    goldentest::RgbImage painted;
    painted.width = image.width;
    painted.height = image.height;
    // Copies the picture row by row with three values per pixel, the layout that the comparison
    // expects.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int k = 0; k < 3; ++k) painted.rgb.push_back(image.pixelAt(x, y)[k]);
    const std::string name = "spectrum-container-1.png";
    const goldentest::RgbImage reference =
        goldentest::readRgbPng(std::string(HALMIRA_TEST_DATA) + "/Spectrum/" + name);
    // Guards against an empty reference: a blank picture would match a container that paints
    // nothing. The exact number does not matter as long as it shows that curves were drawn.
    EXPECT_GT(goldentest::inkedPixels(reference), 600);
    EXPECT_EQ(goldentest::compareWithReference(painted, reference, {}, false, name), 0);
}

// The checked-in picture is what the script writes (the system's /usr/bin/python3 has numpy).
TEST(SpectrumContainerScript, TheReferenceIsTheScriptsOutput) {
    test::CTempFolder dir("container-scene");
    ASSERT_FALSE(dir.path().empty());
    const std::string data = std::string(HALMIRA_TEST_DATA) + "/Spectrum";
    const std::string command =
        "/usr/bin/python3 '" + data + "/container_scene.py' '" + dir.path() + "' > /dev/null";
    // The script's exit code is checked first and the command is printed on failure, because a
    // missing python or numpy would otherwise appear only as an unreadable picture.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const goldentest::RgbImage fresh = goldentest::readRgbPng(dir.file("spectrum-container-1.png"));
    const goldentest::RgbImage stored = goldentest::readRgbPng(data + "/spectrum-container-1.png");
    EXPECT_EQ(fresh.width, stored.width);
    // The pixels are compared exactly. With equal widths and equally long pixel data the heights
    // agree too, so the height needs no check of its own.
    EXPECT_EQ(fresh.rgb, stored.rgb);
}

} // namespace spectrumcontainertest

// Spectrum matching: the matched curve's grid and gains worked out from the two curves' levels,
// and the static spectrum editor of the product matching its slots into an EQ curve parameter
// (a two-component curve parameter made for the test, since no product binding names one), with
// its messages, its point-count limits and its undo step.
#include "Audio/ProductTreeSupport.h"
#include "Support/KelTestSupport.h"
#include "UI/Product/ProductEditorHost.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/CSpectrumData.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Spectrum/CSpectrumContainer.h"
#include "UI/Spectrum/CSpectrumCurve.h"
#include "UI/Spectrum/CSpectrumStaticEditor.h"
#include "UI/Views/CView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace spectrummatchtest {

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;
using CMatchPoint = CSpectrumStaticEditor::CMatchPoint;

// Fills the curve's points by hand, without compute(). The x value is just the index, not a
// frequency, so the frequencies the tests expect can only come from the matching grid.
void smSetPoints(CSpectrumCurve& curve, const std::vector<double>& levels) {
    curve.points.setCount(int32_t(levels.size()));
    for (size_t k = 0; k < levels.size(); ++k) curve.points[int32_t(k)] = {double(k), levels[k]};
}

// Rounds to two decimals, so grid frequencies are compared as text to a hundredth of a hertz.
std::string smHz(double f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", f);
    return text;
}

// ---- The matched curve from two curves -----------------------------------------------------------

TEST(SpectrumMatchPoints, ThirtyPointsLieOnTheLogarithmicGrid) {
    CSpectrumCurve a, r;
    std::vector<double> levels;
    // An uneven shape, so that gains of one can't come from a flat curve.
    for (int k = 0; k < 30; ++k) levels.push_back(-40.0 + 0.3 * k * k - 5.0 * std::sin(k));
    smSetPoints(a, levels);
    for (double& l : levels) l += 6.0;
    smSetPoints(r, levels);
    std::vector<CMatchPoint> out;
    CSpectrumStaticEditor::computeMatchPoints(a, r, 30, out);
    // Fatal, because the checks below index up to point 29.
    ASSERT_EQ(out.size(), 30u);
    // r = 1000^(1/29) = 1.268961...
    const std::vector<std::pair<int, const char*>> expected = {
        {0, "20.00"},   {1, "25.38"},   {2, "32.21"},    {3, "40.87"},
        {14, "561.44"}, {15, "712.45"}, {29, "20000.00"}};
    // Point k lies at 20 x 1000^(k/29): k = 14 gives 20 x 28.07 = 561.44 Hz, and k = 29 gives the
    // top of 20,000 Hz.
    for (const auto& [k, text] : expected) EXPECT_EQ(smHz(out[size_t(k)].frequency), text) << k;
    EXPECT_NEAR(out[1].frequency / out[0].frequency, 1.268961, 1e-6);
    // The reference 6 dB above the apply curve everywhere: the means take the offset away.
    for (const CMatchPoint& p : out) EXPECT_NEAR(p.gain, 1.0, 1e-12);
}

TEST(SpectrumMatchPoints, GainsAreTheLevelDifferencesAroundEachMean) {
    CSpectrumCurve a, r;
    // Apply: mean -30; reference: mean -20. Point k gains ((R_k + 20) - (A_k + 30)) dB.
    const std::vector<double> apply = {-32, -28, -30, -30};
    const std::vector<double> reference = {-14, -26, -20, -20};
    smSetPoints(a, apply);
    smSetPoints(r, reference);
    std::vector<CMatchPoint> out;
    CSpectrumStaticEditor::computeMatchPoints(a, r, 4, out);
    ASSERT_EQ(out.size(), 4u);
    // Point 0: the reference is 6 dB above its mean (-14 + 20) and the apply curve 2 dB below its
    // own (-32 + 30), so the gain is 6 - (-2) = 8 dB. Point 1 is the mirror case: -6 - 2 = -8 dB.
    const double dBs[] = {8.0, -8.0, 0.0, 0.0};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(out[k].gain, std::pow(10.0, dBs[k] / 20.0), 1e-12) << k;
        // Four points span three decades, one decade a step: 20, 200, 2,000 and 20,000 Hz.
        EXPECT_NEAR(out[k].frequency, 20.0 * std::pow(10.0, double(k)), 1e-9) << k;
    }
}

// With 30 and 22 points only the 22 shared indices give a match, yet the spacing still divides by
// 29. Point 21 therefore stays near 2,975 Hz; a grid rebuilt for 22 points would move it to 20,000
// Hz.
TEST(SpectrumMatchPoints, TheShorterCurveSetsTheLengthAndTheGridStaysThatOfP) {
    CSpectrumCurve a, r;
    smSetPoints(a, std::vector<double>(30, -40.0));
    smSetPoints(r, std::vector<double>(22, -40.0));
    std::vector<CMatchPoint> out;
    CSpectrumStaticEditor::computeMatchPoints(a, r, 30, out);
    ASSERT_EQ(out.size(), 22u);
    EXPECT_EQ(smHz(out[14].frequency), "561.44");
    // The curves swapped, so that the shorter one is now the apply curve: the length limit holds
    // for both arguments.
    CSpectrumStaticEditor::computeMatchPoints(r, a, 30, out);
    ASSERT_EQ(out.size(), 22u);
    EXPECT_EQ(smHz(out[21].frequency), smHz(20.0 * std::pow(1000.0, 21.0 / 29.0)));
}

TEST(SpectrumMatchPoints, NoPointsForAnEmptyCurveOrFewerThanTwoGridPoints) {
    CSpectrumCurve a, r, empty;
    smSetPoints(a, std::vector<double>(5, -40.0));
    smSetPoints(r, std::vector<double>(5, -30.0));
    // One leftover point, so that the first call also shows that the output is cleared and not
    // merely left alone.
    std::vector<CMatchPoint> out{{1.0, 1.0}};
    CSpectrumStaticEditor::computeMatchPoints(a, empty, 5, out);
    EXPECT_TRUE(out.empty());
    CSpectrumStaticEditor::computeMatchPoints(empty, r, 5, out);
    EXPECT_TRUE(out.empty());
    // The grid divides by P - 1, which is zero for P = 1, so counts below two must give an empty
    // result.
    for (int32_t p : {1, 0, -3}) {
        CSpectrumStaticEditor::computeMatchPoints(a, r, p, out);
        EXPECT_TRUE(out.empty()) << p;
    }
}

// A spectrum that stops early (32 kHz: half the rate below 20 kHz) gives fewer curve points, and
// the matched points keep their own frequencies on the grid of P.
TEST(SpectrumMatchPoints, AThirtyTwoKilohertzSpectrumKeepsItsPointsFrequencies) {
    // A flat spectrum with the 2,049 bins of a 4,096 block (half the block plus one). Both curves
    // get the same level, so only the sample rate sets them apart.
    auto record = [](double rate) {
        auto* s = new CAudioVizDataSpectrum();
        s->sampleRate = rate;
        s->blockSize = 4096;
        s->values.setCount(2049);
        for (int32_t i = 0; i < 2049; ++i) s->values[i] = 0.01;
        return s;
    };
    CSpectrumCurve a, r;
    // Range and point count are the same for both curves. Half of 32 kHz is 16 kHz, which cuts the
    // grid's last point; half of 48 kHz is 24 kHz, above the whole grid.
    for (auto [curve, rate] : {std::pair<CSpectrumCurve*, double>{&a, 32000.0}, {&r, 48000.0}}) {
        curve->lowFrequency = 20.0;
        curve->highFrequency = 20000.0;
        curve->pointCount = 30;
        curve->channels.add(record(rate));
        curve->channelFlags.add(1);
        curve->compute(false, false);
    }
    // Grid points up to 16 kHz: 20 x 1000^(k/29) <= 16000 for k <= 28.
    ASSERT_EQ(a.points.count(), 29);
    // On the 32 kHz side point 28, near 15,761 Hz, is the last that fits; here point 29 at 20,000
    // Hz is kept too.
    ASSERT_EQ(r.points.count(), 30);
    std::vector<CMatchPoint> out;
    CSpectrumStaticEditor::computeMatchPoints(a, r, 30, out);
    ASSERT_EQ(out.size(), 29u);
    for (size_t k = 0; k < 29; ++k) {
        // The divisor stays 29 although 29 points came out. Dividing by 28 would stretch the
        // shorter curve up to 20 kHz and put each gain after the first at the wrong frequency.
        EXPECT_NEAR(out[k].frequency, 20.0 * std::pow(1000.0, double(k) / 29.0), 1e-9) << k;
        EXPECT_NEAR(out[k].gain, 1.0, 1e-9) << k;
    }
}

// ---- The product's static spectrum editor ------------------------------------------------------

// A stand-in for the control surface that records the freeform step matching runs on it.
class CFreeformProbe : public CObject {
public:
    static constexpr const char* kType = "test:freeform-probe";
    // SetUp calls this for each test, while the registry can still hold the type from an earlier
    // one, so a type already known is left as it is.
    static void registerType() {
        if (CObjectTypeRegistry::findCreator(CString(kType))) return;
        static const CObjectCreatorEntry table[] = {
            {kType, createObjectOf<CFreeformProbe>, CFreeformProbe::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
    }
    // The base class's events go in first, so the probe still behaves as an ordinary object, and
    // the one event that matching sends is added to them.
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setEventHandler("disable-freeform-drawing", [](CObject* o) -> CError* {
            auto* probe = static_cast<CFreeformProbe*>(o);
            // Counted before react runs, so a step that is made to fail still counts as a call.
            ++probe->calls;
            return probe->react ? probe->react() : nullptr;
        });
    }
    int calls = 0;
    // Optional: when empty the step succeeds, since the handler then returns null. A test sets it
    // to make the step return an error.
    std::function<CError*()> react;
};

// The last part must equal the name bindCurveParam() gives the definition. The definition itself
// is under "audio.modMain"; the prefix pair given to bindInfoFromDefs leads from "plugin" to
// "audio".
constexpr const char* kMatchCurveParam = "plugin.modMain.test-match-curve";

// Opens the static editor inside the product's own window. A test then stores spectra in slots,
// marks them as apply or reference, runs a match or mask event on the editor, and reads the result
// from the curve parameter, the popups or the probe.
class SpectrumMatchProduct : public test::ProductEditorHost {
protected:
    void SetUp() override {
        ProductEditorHost::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the lines below would go on with a host that isn't set up.
        if (HasFatalFailure()) return;
        CFreeformProbe::registerType();
        container = find<CSpectrumContainer>("ui.main-window.display-panel.spectrum-container");
        ASSERT_NE(container, nullptr);
        auto* main = find<CView>("ui.main-window");
        ASSERT_NE(main, nullptr);
        ASSERT_EQ(takeMessage(main->runCommand(CString("open-specstatic-editor"), nullptr)), "");
        run(0.1);
        // The command hands back no pointer to the editor, so it is looked for among the main
        // window's children.
        for (CObject* child : main->children())
            if (auto* e = dynamic_cast<CSpectrumStaticEditor*>(child)) ed = e;
        ASSERT_NE(ed, nullptr);
        settle();
        ASSERT_TRUE(ed->isUIParamActive());
        probe = dynamic_cast<CFreeformProbe*>(add(ed, CFreeformProbe::kType, "surface-probe", {}));
        ASSERT_NE(probe, nullptr);
        // The leading dot makes the path relative to the editor, so its freeform step goes to the
        // probe made just above.
        ASSERT_EQ(takeMessage(ed->setAttr(CString("control-surface"), CString(".surface-probe"), true)), "");
        // The index counts from zero: 0 selects the curve whose parameter is ".ui-param-curve-eq".
        ASSERT_EQ(takeMessage(ed->setAttrInt(CString("selected-curve-index"), 0, true)), "");
    }
    // Makes a child with the given attributes. A failure is recorded but not fatal here and gives
    // null, so callers have to check the result before using it.
    CObject* add(CObject* parent, const char* tag, const char* name,
                 const std::vector<std::pair<const char*, std::string>>& attrs) {
        CAttrMap list;
        for (const auto& [key, value] : attrs)
            list.findOrInsertCStr(key)->value.setText(CString(value.c_str()));
        CObject* made = nullptr;
        const std::string error =
            takeMessage(parent->createChild(made, CString(tag), CString(name), false, &list));
        EXPECT_EQ(error, "") << name;
        return error.empty() ? made : nullptr;
    }
    // An EQ curve parameter of (frequency, gain) points on the instance, its definition beside the
    // product's, bound to the editor as ".ui-param-curve-eq".
    void bindCurveParam() {
        CObject* defs = CObject::sharedRoot()->findObject(CString("audio.modMain"));
        ASSERT_NE(defs, nullptr);
        // The definitions hang under the shared root and may outlast one test, so the definition
        // is added only when it isn't there yet. The binding below is made anew each time.
        if (!defs->findChild(CString("test-match-curve"))) {
            // Two values per element, frequency then gain. The gain is linear, from 0 to 4 (about
            // +12 dB), with 1 meaning no change.
            ASSERT_NE(add(defs, "audio:param", "test-match-curve",
                          {{"element-size", "2"},
                           {"is-storable", "true"},
                           {"is-single-group", "true"},
                           {"visual-name", "Match curve"},
                           {"converter", "shared::audio.paramcvt.freq"},
                           {"converter2", "shared::audio.paramcvt.real"},
                           {"min-values", "20 0"},
                           {"max-values", "20000 4"},
                           {"def-values", "1000 1"}}),
                      nullptr);
        }
        curve = param(kMatchCurveParam);
        ASSERT_TRUE(curve->bindInfoFromDefs({{CString("plugin"), CString("audio")}}, nullptr,
                                            CAudioParamChangeContext()));
        // The bridge has to come before the UI parameter, which names it by its path.
        ASSERT_NE(add(find<CObject>("ui"), "ui:param-bridge", "test-curve-bridge",
                      {{"interface-client", "ui.interface-client"}, {"param", kMatchCurveParam}}),
                  nullptr);
        target = dynamic_cast<CUIParam*>(
            add(ed, "ui:ui-param", "ui-param-curve-eq", {{"bridge", "ui.test-curve-bridge"}}));
        ASSERT_NE(target, nullptr);
        settle();
        ASSERT_TRUE(target->isActive());
    }
    // The first call creates the point-count parameter and later calls change its text. Tests that
    // never call this run without the parameter and get 30 points.
    void bindMatchPoints(const char* text) {
        if (!points) {
            points =
                dynamic_cast<CUIParam*>(add(ed, "ui:ui-param", "ui-param-match-points",
                                            {{"is-simple-attr", "true"}, {"shared-attribute-value", text}}));
            ASSERT_NE(points, nullptr);
        } else {
            points->setValueText(0, CString(text));
        }
        settle();
    }
    // Null when the editor has no such child or it is of another type; the callers below use the
    // result unchecked.
    CUIParam* edParam(const char* name) { return dynamic_cast<CUIParam*>(ed->findChild(CString(name))); }
    // Stores a spectrum of the given rate in a slot, bin i at level(i) dB.
    template <class F>
    void storeSlot(int32_t slot, double rate, F level) {
        CAudioVizDataSpectrum s;
        s.sampleRate = rate;
        s.blockSize = 4096;
        s.values.setCount(2049);
        for (int32_t i = 0; i < 2049; ++i) s.values[i] = level(i);
        CSpectrumData record;
        // The spectrum takes the stored form, encoded and then saved to bytes, so matching reads
        // levels that went through the codec's rounding.
        record.encode(s, CString("Stereo"), CString("L+R"), false);
        CByteBuffer bytes;
        ASSERT_EQ(takeMessage(record.saveToBuffer(bytes)), "");
        edParam("ui-param-specstatic-data")->setDataItem(slot, 0, bytes);
        settle();
    }
    // Writes both marks on each call, so mark(2, true, false) also takes away a reference mark
    // that slot 2 had before.
    void mark(int32_t slot, bool apply, bool reference) {
        CUIValue v;
        v.v[0] = apply ? 1.0 : 0.0;
        edParam("ui-param-specstatic-source")->setValue(slot, -1, v);
        v.v[0] = reference ? 1.0 : 0.001; // the reference mark is a gain: on 0 dB, off -60 dB
        edParam("ui-param-specstatic-target")->setValue(slot, -1, v);
        settle();
    }
    // Run after a change and before its effects are read, so that the host has polled and moved on
    // a little first.
    void settle() {
        poll();
        run(0.05);
    }
    // Popups are known by the "popup-" start of their short name (rfind at position 0 tests just
    // the prefix). Those without a title message are passed over. The texts come in child order,
    // which lastMessage() relies on.
    std::vector<std::string> messages() {
        std::vector<std::string> titles;
        for (CObject* child : ed->children())
            if (str(child->getShortName()).rfind("popup-", 0) == 0 &&
                !child->getAttrString("title-message").isEmpty())
                titles.push_back(str(child->getAttrString("title")) + " / " +
                                 str(child->getAttrString("title-message")));
        return titles;
    }
    std::string lastMessage() {
        const std::vector<std::string> shown = messages();
        // back() on an empty list is undefined, so a missing message becomes a text that makes the
        // comparison fail readably.
        return shown.empty() ? std::string("<none>") : shown.back();
    }
    void closeMessages() {
        for (CObject* child : ed->children()) {
            if (str(child->getShortName()).rfind("popup-", 0) == 0) {
                EXPECT_EQ(takeMessage(child->runEventNoArgs(CString("close-window"))), "");
            }
        }
        settle();
    }
    // Needs bindCurveParam() first, as the curve pointer is null until then.
    int32_t storedPoints() { return curve->values().elementCount(0); }

    CSpectrumContainer* container = nullptr;
    CSpectrumStaticEditor* ed = nullptr;
    CFreeformProbe* probe = nullptr;
    CAudioParam* curve = nullptr;
    CUIParam* target = nullptr;
    CUIParam* points = nullptr;
};

double smPinkDb(int32_t bin) {
    // A bin is 48000 / 4096 = 11.72 Hz wide. Bin 0 is treated as bin 1, because the logarithm of
    // zero is minus infinity. The level falls 3 dB an octave through -30 dB at 1 kHz; bin 256, at
    // 3,000 Hz, gets about -34.75 dB.
    const double f = std::max(bin, 1) * 48000.0 / 4096.0;
    return -30.0 - 3.0 * std::log2(f / 1000.0);
}

TEST_F(SpectrumMatchProduct, OneSlotMarkedBothWaysWritesGainsOfOneAsOneUndoStep) {
    bindCurveParam();
    storeSlot(0, 48000.0, [](int32_t i) { return smPinkDb(i); });
    mark(0, true, true);
    // Taken after the slots are stored and marked, so that only entries made by the match itself
    // are counted.
    const size_t before = undoTitles().size();
    ASSERT_EQ(takeMessage(ed->runEventNoArgs(CString("match-spectrums"))), "");
    settle();
    EXPECT_EQ(probe->calls, 1);
    // No point-count parameter is bound here, so this is the default of 30.
    ASSERT_EQ(storedPoints(), 30);
    for (int32_t k = 0; k < 30; ++k) {
        EXPECT_NEAR(curve->values().value(0, k, 0), 20.0 * std::pow(1000.0, k / 29.0), 1e-6) << k;
        EXPECT_NEAR(curve->values().value(0, k, 1), 1.0, 1e-9) << k;
    }
    // One entry; the undo group names an entry of one changed parameter after that parameter.
    const std::vector<std::string> titles = undoTitles();
    EXPECT_EQ(titles.size(), before + 1);
    EXPECT_EQ(titles.back(), "Match curve change");
    EXPECT_TRUE(messages().empty());
}

// The means remove the constant 6 dB, which leaves only the rounding of the stored levels. The
// tolerance of 0.01 in gain is about 0.086 dB, just over one level code.
TEST_F(SpectrumMatchProduct, AReferenceSixDecibelsAboveGivesGainsOfOne) {
    bindCurveParam();
    storeSlot(1, 48000.0, [](int32_t i) { return smPinkDb(i); });
    storeSlot(3, 48000.0, [](int32_t i) { return smPinkDb(i) + 6.0; });
    mark(1, true, false);
    mark(3, false, true);
    ASSERT_EQ(takeMessage(ed->runEventNoArgs(CString("match-spectrums"))), "");
    settle();
    ASSERT_EQ(storedPoints(), 30);
    // Both spectra are stored as 12-bit level codes, 0.078 dB apart.
    for (int32_t k = 0; k < 30; ++k) EXPECT_NEAR(curve->values().value(0, k, 1), 1.0, 0.01) << k;
}

TEST_F(SpectrumMatchProduct, AnApplySpectrumAtThirtyTwoKilohertzWritesItsPointsAtTheirFrequencies) {
    bindCurveParam();
    storeSlot(0, 32000.0, [](int32_t) { return -40.0; });
    storeSlot(1, 48000.0, [](int32_t) { return -40.0; });
    mark(0, true, false);
    mark(1, false, true);
    ASSERT_EQ(takeMessage(ed->runEventNoArgs(CString("match-spectrums"))), "");
    settle();
    // Point 29 would lie at 20 kHz, above the apply spectrum's 16 kHz, so it is left out rather
    // than written with a made-up gain.
    ASSERT_EQ(storedPoints(), 29);
    for (int32_t k = 0; k < 29; ++k)
        EXPECT_NEAR(curve->values().value(0, k, 0), 20.0 * std::pow(1000.0, k / 29.0), 1e-6) << k;
}

TEST_F(SpectrumMatchProduct, PointCountsOutsideTheLimitsWriteNothing) {
    bindCurveParam();
    storeSlot(0, 48000.0, [](int32_t i) { return smPinkDb(i); });
    mark(0, true, true);
    const int32_t before = storedPoints();
    const std::string title = str(ed->undoGroup().lastTitle());
    // The allowed range is 2 to 4096, so 1 and 4097 test its two edges from outside.
    for (const char* text : {"1", "1000000000", "-4", "4097"}) {
        SCOPED_TRACE(text);
        bindMatchPoints(text);
        ASSERT_EQ(takeMessage(ed->runEventNoArgs(CString("match-spectrums"))), "");
        settle();
        // No match has succeeded in this test so far, so null shows that the count was refused
        // before an apply curve was built; the freeform step isn't reached either.
        EXPECT_EQ(ed->applyCurve(), nullptr);
        EXPECT_EQ(storedPoints(), before);
        EXPECT_EQ(str(ed->undoGroup().lastTitle()), title);
        EXPECT_EQ(probe->calls, 0);
    }
    // Inside them, and a text that is no whole number counts as 30.
    for (const auto& [text, count] :
         std::vector<std::pair<const char*, int32_t>>{{"2", 2}, {"4096", 4096}, {"x", 30}}) {
        SCOPED_TRACE(text);
        bindMatchPoints(text);
        // Masking builds an apply curve with the same point count, so the accepted number can be
        // read from it without writing to the parameter.
        ASSERT_EQ(takeMessage(ed->runEventNoArgs(CString("mask-spectrums"))), "");
        ASSERT_NE(ed->applyCurve(), nullptr);
        EXPECT_EQ(ed->applyCurve()->pointCount, count);
    }
}

TEST_F(SpectrumMatchProduct, MarkedSlotsWithoutDataAreIgnored) {
    // No curve parameter is bound: the missing spectrum is reported before a target is needed.
    storeSlot(2, 48000.0, [](int32_t i) { return smPinkDb(i); });
    mark(0, true, false); // no data in slot 0
    mark(2, false, true);
    ASSERT_EQ(takeMessage(ed->runEventNoArgs(CString("match-spectrums"))), "");
    settle();
    EXPECT_EQ(messages(), std::vector<std::string>{"Match Spectrum / No 'Apply To' spectrum selected"});
    EXPECT_EQ(ed->applyCurve(), nullptr);
    EXPECT_EQ(probe->calls, 0);
    closeMessages();

    // Slot 2 changes sides, from reference to apply. Slot 0 is still marked as apply but has no
    // data, so it plays no part.
    mark(2, true, false);
    mark(4, false, true); // no data in slot 4
    ASSERT_EQ(takeMessage(ed->runEventNoArgs(CString("mask-spectrums"))), "");
    settle();
    EXPECT_EQ(lastMessage(), "Mask Spectrum / No 'Reference' spectrum selected");
}

// Spectra of different rates can't be merged bin by bin, as bin i stands for another frequency in
// each. The lowest marked slot sets the rate, and slot 3, which differs from it, is dropped.
TEST_F(SpectrumMatchProduct, TwoApplySlotsOfDifferentRatesUseTheLowerSlots) {
    storeSlot(1, 32000.0, [](int32_t) { return -40.0; });
    storeSlot(3, 48000.0, [](int32_t) { return -20.0; });
    storeSlot(4, 48000.0, [](int32_t) { return -30.0; });
    mark(1, true, false);
    mark(3, true, false);
    mark(4, false, true);
    ASSERT_EQ(takeMessage(ed->runEventNoArgs(CString("mask-spectrums"))), "");
    ASSERT_NE(ed->applyCurve(), nullptr);
    EXPECT_EQ(ed->applyCurve()->sampleRate, 32000.0);
    // Cut at 16 kHz, as slot 1's rate demands; a 48 kHz curve would have all 30 points.
    EXPECT_EQ(ed->applyCurve()->points.count(), 29);
    // Slot 3 left out: the levels are slot 1's -40 dB alone.
    EXPECT_NEAR(ed->applyCurve()->points[10].y, -40.0, 0.1);
}

TEST_F(SpectrumMatchProduct, AMissingCurveSelectionOrParameterWritesNothing) {
    storeSlot(0, 48000.0, [](int32_t i) { return smPinkDb(i); });
    mark(0, true, true);
    // One index beyond the curves and one below zero; both count as no selection and end in a
    // message, not an error.
    for (int32_t index : {5, -1}) {
        ASSERT_EQ(takeMessage(ed->setAttrInt(CString("selected-curve-index"), index, true)), "");
        ASSERT_EQ(takeMessage(ed->runEventNoArgs(CString("match-spectrums"))), "");
        settle();
        EXPECT_EQ(lastMessage(), "Match Spectrum / No EQ curve selected") << index;
        closeMessages();
    }
    EXPECT_EQ(probe->calls, 0);
    // Curve 2 has no parameter: freeform drawing is switched off first, then the error.
    ASSERT_EQ(takeMessage(ed->setAttrInt(CString("selected-curve-index"), 1, true)), "");
    const std::string error = takeMessage(ed->runEventNoArgs(CString("match-spectrums")));
    EXPECT_NE(error.find("Unable to find target EQ curve parameter."), std::string::npos) << error;
    // The count goes from 0 to 1 although the match failed, which fixes the order: freeform step
    // first, then the search for the parameter.
    EXPECT_EQ(probe->calls, 1);
    // A failing freeform step stops the match before anything is written.
    bindCurveParam();
    // Back to the first curve, which now has a parameter, so that the only thing left to fail is
    // the freeform step.
    ASSERT_EQ(takeMessage(ed->setAttrInt(CString("selected-curve-index"), 0, true)), "");
    const int32_t before = storedPoints();
    probe->react = [] { return chainError(nullptr, CString("probe"), 1, CString(), CString("no freeform")); };
    EXPECT_NE(takeMessage(ed->runEventNoArgs(CString("match-spectrums"))).find("no freeform"),
              std::string::npos);
    // Lets the host run once more before reading, so that a write arriving late would be seen too.
    settle();
    EXPECT_EQ(storedPoints(), before);
}

} // namespace

} // namespace spectrummatchtest

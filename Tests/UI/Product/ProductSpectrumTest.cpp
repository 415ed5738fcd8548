// Spectrum views with the product's definitions: an instance made by the binding's entry point,
// the product's editor opened on it over the headless display. The editor has its visual-data
// exchange and the two spectrum opacities; a view made from the template "ui:spectrum" binds the
// instance's fill setting and draws with the palette's opacities; a spectrum file that does not
// load stores nothing in the instance, one that loads stores a record the slot's view reads back.
#include "Audio/ProductTreeSupport.h"
#include "ProductEditorHost.h"
#include "Support/FlacFileWriter.h"
#include "Support/HostedInstanceSupport.h"
#include "Support/KelTestSupport.h"

#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/CParamInterfaceClientConnector.h"
#include "Audio/Channel/CSpectrumData.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CStringArray.h"
#include "Fakes/CFakeController.h"
#include "Other/CFLACReader.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CValueList.h"
#include "UI/Binding/CVizExchange.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Controls/CProgressBar.h"
#include "UI/Editor/UITypes.h"
#include "UI/Spectrum/CSpectrum.h"
#include "UI/Spectrum/CSpectrumCurve.h"
#include "UI/Spectrum/CSpectrumFiles.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace productspectrumtest {

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

constexpr const char* kProductSpecViz = "plugin.modMain.modSpectrum";

class ProductSpectrum : public test::ProductEditorHost {
protected:
    // A spectrum view made from the product's template inside the display panel, which holds what
    // the spectrum container would give it.
    CSpectrum* makeSpectrum(const char* name, CAttrMap& attributes) {
        CObject* panel = find<CObject>("ui.main-window.display-panel");
        EXPECT_NE(panel, nullptr);
        if (!panel) return nullptr;
        CError::destroy(panel->setAttr(CString("viz-name"), CString(kProductSpecViz), true));
        CError::destroy(panel->setAttr(CString("color-swatch"), CString("ui.color-swatch-spectrum"), true));
        // The container's ranges: 20 Hz to 20 kHz on a log scale, -72 to -18 dB.
        for (const auto& [rangeName, lo, hi, isLog] :
             {std::tuple{"test-freqs", "20", "20000", "true"}, std::tuple{"test-levels", "-72", "-18", ""}}) {
            if (panel->findChild(CString(rangeName))) continue;
            CAttrMap rangeAttrs;
            rangeAttrs.findOrInsertCStr("min")->value.setTextCStr(lo);
            rangeAttrs.findOrInsertCStr("max")->value.setTextCStr(hi);
            rangeAttrs.findOrInsertCStr("scale-power")->value.setTextCStr("1");
            if (*isLog) rangeAttrs.findOrInsertCStr("is-log")->value.setTextCStr(isLog);
            CObject* range = nullptr;
            EXPECT_EQ(takeMessage(panel->createChild(range, CString("ui:min-max"), CString(rangeName), false,
                                                     &rangeAttrs)),
                      "");
        }
        CError::destroy(panel->setAttr(CString("min-max-freq"),
                                       CString("ui.main-window.display-panel.test-freqs"), true));
        CError::destroy(
            panel->setAttr(CString("min-max"), CString("ui.main-window.display-panel.test-levels"), true));
        CSpectrum* view = nullptr;
        EXPECT_EQ(
            takeMessage(panel->createChild(view, CString("ui:spectrum"), CString(name), true, &attributes)),
            "");
        run(0.05);
        return view;
    }
    // Writes group 0's element 0 of a parameter of the instance, as its host would; the editor
    // hears it on its poll.
    void writeInstance(const char* name, double value) {
        CAudioParam* p = param(name);
        ASSERT_TRUE(p && p->info()) << name;
        CAudioParamUpdate update;
        update.group = 0;
        update.elementCount = 1;
        update.elementSize = 1;
        update.replace = true;
        update.isSingleGroup = p->info()->isSingleGroup;
        update.values = &value;
        p->applyUpdate(update, nullptr, CAudioParamChangeContext());
        poll();
        run(0.05);
    }
    test::CTempFolder folder{"product-spectrum"};
};

// A spectrum of 1,025 bins of an N = 2048 analysis at 48 kHz, every bin at the same level.
CAudioVizDataSpectrum productSpecRecord(int32_t channel) {
    CAudioVizDataSpectrum r;
    r.channel = channel;
    r.sampleRate = 48000.0;
    r.blockSize = 2048;
    r.values.setCount(1025);
    for (int32_t i = 0; i < 1025; ++i) r.values[i] = 0.01;
    return r;
}

} // namespace

TEST_F(ProductSpectrum, TheEditorHasItsExchangeAndTheSpectrumOpacities) {
    EXPECT_NE(find<CVizExchange>("ui.viz-exchange"), nullptr);
    auto* palette = find<CDynamicPalette>("ui.palette");
    ASSERT_NE(palette, nullptr);
    CColor* fill = palette->getColor(CString("SpectrumFillOpacity"), 0.0);
    CColor* secondary = palette->getColor(CString("SpectrumSecondaryOpacity"), 0.0);
    ASSERT_NE(fill, nullptr);
    ASSERT_NE(secondary, nullptr);
    EXPECT_DOUBLE_EQ(fill->opacity, 0.45);
    EXPECT_DOUBLE_EQ(secondary->opacity, 0.55);
    // The curve colours are the export slots' colours of the palette.
    EXPECT_NE(palette->getColor(CString("CustomSpec1"), 0.0), palette->fallbackColor());
}

TEST_F(ProductSpectrum, ATemplateViewIsLiveAndDrawsWithThePalettesOpacities) {
    CAttrMap attributes;
    attributes.findOrInsertCStr("is-secondary")->value.setTextCStr("true");
    CSpectrum* spec = makeSpectrum("spectrum", attributes);
    ASSERT_NE(spec, nullptr);
    EXPECT_FALSE(spec->isStatic());
    EXPECT_FALSE(spec->isImported());
    EXPECT_EQ(spec->exportSlot(), -1);
    EXPECT_EQ(str(spec->vizName()), kProductSpecViz);
    EXPECT_DOUBLE_EQ(spec->inactiveTimeout(), 1.0);
    EXPECT_NE(spec->updateTimer(), nullptr);
    EXPECT_FALSE(spec->isFilled()); // the instance's "fill" is off by default

    auto* list = find<CValueList>("ui.main-window.display-panel.spectrum.audio-channel-list");
    ASSERT_NE(list, nullptr);
    CStringArray items;
    items.add(CString("1"));
    ASSERT_EQ(takeMessage(list->setValues(items)), "");
    const CAudioVizDataSpectrum record = productSpecRecord(0);
    spec->onVizData(CString(kProductSpecViz), &record);
    ASSERT_EQ(spec->channelCount(), 1);
    ASSERT_EQ(spec->curve().channelFlags[0], 1);
    ASSERT_TRUE(spec->prepareDraw()) << spec->curve().pointCount << " points at "
                                     << spec->curve().lowFrequency << " .. " << spec->curve().highFrequency;
    ASSERT_EQ(spec->pathCount(), 1);
    EXPECT_DOUBLE_EQ(spec->path(0).opacity, 0.55); // a secondary line

    // The instance's fill setting reaches the view through the template's bridge.
    writeInstance("plugin.modMain.modHalmira.spectrum-params.fill", 1.0);
    EXPECT_TRUE(spec->isFilled());
    ASSERT_TRUE(spec->prepareDraw());
    ASSERT_EQ(spec->pathCount(), 2);
    EXPECT_DOUBLE_EQ(spec->path(0).opacity, 0.45 * 0.55);
    EXPECT_DOUBLE_EQ(spec->path(1).opacity, 0.55);
    EXPECT_EQ(spec->path(0).color,
              find<CDynamicPalette>("ui.palette")->getColor(CString("CustomSpec1"), 0.0));
}

TEST_F(ProductSpectrum, FillAndLineOpacitiesOfPrimaryAndSecondaryCurves) {
    // Imported views take "is-filled" as it is given.
    struct Case {
        const char* name;
        bool secondary, filled;
        std::vector<double> opacities; // fill first
    };
    const Case cases[] = {
        {"primary-filled", false, true, {0.45, 1.0}},
        {"secondary-filled", true, true, {0.45 * 0.55, 0.55}},
        {"primary-line", false, false, {1.0}},
        {"secondary-line", true, false, {0.55}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAttrMap attributes;
        attributes.findOrInsertCStr("export-slot")->value.setTextCStr("0");
        attributes.findOrInsertCStr("is-imported")->value.setTextCStr("true");
        if (c.filled) attributes.findOrInsertCStr("is-filled")->value.setTextCStr("true");
        if (c.secondary) attributes.findOrInsertCStr("is-secondary")->value.setTextCStr("true");
        CSpectrum* spec = makeSpectrum(c.name, attributes);
        ASSERT_NE(spec, nullptr);
        CAudioVizDataSpectrum record = productSpecRecord(0);
        record.sourceSlot = 0;
        spec->onVizData(CString(kProductSpecViz), &record);
        ASSERT_TRUE(spec->prepareDraw());
        ASSERT_EQ(spec->pathCount(), int32_t(c.opacities.size()));
        for (int32_t i = 0; i < spec->pathCount(); ++i)
            EXPECT_DOUBLE_EQ(spec->path(i).opacity, c.opacities[size_t(i)]) << i;
    }
}

TEST_F(ProductSpectrum, AFileThatDoesNotLoadStoresNothing) {
    // The static slot's data parameter, as the static-spectrum editor binds it.
    CObject* ui = find<CObject>("ui");
    CParamBridge* bridge = nullptr;
    CAttrMap bridgeAttrs;
    bridgeAttrs.findOrInsertCStr("interface-client")->value.setTextCStr("ui.interface-client");
    bridgeAttrs.findOrInsertCStr("param")->value.setTextCStr(
        "plugin.modMain.modHalmira.specstatic-params.data");
    ASSERT_EQ(takeMessage(ui->createChild(bridge, CString("ui:param-bridge"), CString("test-specstatic-data"),
                                          false, &bridgeAttrs)),
              "");
    CAttrMap staticAttrs;
    staticAttrs.findOrInsertCStr("is-static")->value.setTextCStr("true");
    staticAttrs.findOrInsertCStr("viz-name")->value.setTextCStr("");
    CSpectrum* spec = makeSpectrum("static", staticAttrs);
    ASSERT_NE(spec, nullptr);
    ASSERT_TRUE(spec->isStatic());
    CUIParam* param = nullptr;
    CAttrMap paramAttrs;
    paramAttrs.findOrInsertCStr("bridge")->value.setTextCStr("ui.test-specstatic-data");
    ASSERT_EQ(takeMessage(spec->createChild(param, CString("ui:ui-param"),
                                            CString("ui-param-specstatic-data"), true, &paramAttrs)),
              "");
    poll();
    run(0.05);
    ASSERT_TRUE(param->isActive());
    CAudioParam* stored =
        wrapper->paramCollector()->getParam(CString("plugin.modMain.modHalmira.specstatic-params.data"));
    ASSERT_NE(stored, nullptr);
    // What the slot holds before: whatever it is, a failed load leaves it so.
    auto itemBytes = [&]() {
        const CByteBuffer* item = param->getDataItem(0, 0);
        return item ? std::vector<uint8_t>(item->data(), item->data() + item->size())
                    : std::vector<uint8_t>{};
    };
    const std::vector<uint8_t> before = itemBytes();

    // A file of another kind, and a file that is not there: nothing stored, the message window.
    const std::string junk = folder.path() + "/junk.csf";
    std::ofstream(junk, std::ios::binary) << "not a spectrum at all";
    for (const std::string& path : {junk, folder.path() + "/missing.csf", folder.path() + "/short.csv"}) {
        const bool csv = path.ends_with(".csv");
        if (csv) std::ofstream(path, std::ios::binary) << "1;-20\r\n2;-30\r\n";
        const CString file(path.c_str());
        const std::string message = takeMessage(csv ? spec->readFromCSVFile(file, *param, 0)
                                                    : spec->readFromCSFFile(file, *param, 0));
        EXPECT_NE(message, "") << path;
        if (csv) {
            EXPECT_NE(message.find("The CSV file is too short."), std::string::npos);
        }
        poll();
        run(0.2);
        EXPECT_EQ(itemBytes(), before) << path;
    }

    // A good file stores its record, which the slot's view reads back.
    CAudioVizDataSpectrum record = productSpecRecord(0);
    for (int32_t i = 0; i < record.values.count(); ++i) record.values[i] = std::pow(10.0, -40.0 / 20.0);
    CSpectrumData data;
    data.encode(record, CString("Main"), CString("L"), true);
    const std::string good = folder.path() + "/good.csf";
    ASSERT_EQ(takeMessage(CSpectrumFiles::writeCSF(CString(good.c_str()), data)), "");
    EXPECT_EQ(takeMessage(spec->readFromCSFFile(CString(good.c_str()), *param, 0)), "");
    poll();
    run(0.2);
    ASSERT_NE(param->getDataItem(0, 0), nullptr);
    ASSERT_EQ(takeMessage(spec->readFromParamData(*param, 0)), "");
    ASSERT_NE(spec->getStaticRecord(), nullptr);
    EXPECT_EQ(spec->getStaticRecord()->blockSize, 2048);
    EXPECT_NEAR(20 * std::log10(spec->getStaticRecord()->values[100]), -40.0, 0.05);
    EXPECT_EQ(str(spec->channelName()), "L");
}

// A sound file analysed into a static slot through the product's progress window: the slot's
// data item gets the file's spectrum with the stored type, block size and names; a cancelled
// window or a released flag leave the slot as it was.
TEST_F(ProductSpectrum, ASoundFileAnalysedIntoAStaticSlotThroughTheProgressWindow) {
    CObject* ui = find<CObject>("ui");
    CParamBridge* bridge = nullptr;
    CAttrMap bridgeAttrs;
    bridgeAttrs.findOrInsertCStr("interface-client")->value.setTextCStr("ui.interface-client");
    bridgeAttrs.findOrInsertCStr("param")->value.setTextCStr(
        "plugin.modMain.modHalmira.specstatic-params.data");
    ASSERT_EQ(takeMessage(ui->createChild(bridge, CString("ui:param-bridge"),
                                          CString("test-specstatic-sound"), false, &bridgeAttrs)),
              "");
    CAttrMap staticAttrs;
    staticAttrs.findOrInsertCStr("is-static")->value.setTextCStr("true");
    staticAttrs.findOrInsertCStr("viz-name")->value.setTextCStr("");
    CSpectrum* spec = makeSpectrum("static", staticAttrs);
    ASSERT_NE(spec, nullptr);
    CUIParam* param = nullptr;
    CAttrMap paramAttrs;
    paramAttrs.findOrInsertCStr("bridge")->value.setTextCStr("ui.test-specstatic-sound");
    ASSERT_EQ(takeMessage(spec->createChild(param, CString("ui:ui-param"),
                                            CString("ui-param-specstatic-sound"), true, &paramAttrs)),
              "");
    poll();
    run(0.05);
    ASSERT_TRUE(param->isActive());
    auto itemBytes = [&]() {
        const CByteBuffer* item = param->getDataItem(0, 0);
        return item ? std::vector<uint8_t>(item->data(), item->data() + item->size())
                    : std::vector<uint8_t>{};
    };

    // Three channels of a tone on bin 20 of 512 points at 0.5 full scale.
    const std::string path = folder.path() + "/tone.flac";
    const int32_t frames = 20000;
    std::vector<int32_t> codes(size_t(frames) * 3);
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < 3; ++c)
            codes[size_t(i) * 3 + size_t(c)] =
                int32_t(std::lround(16384.0 * std::sin(2 * M_PI * 20.0 * i / 512.0)));
    ASSERT_TRUE(test::writeFlacFile(path, codes, 3, 16, 32000));

    struct Run {
        const char* name;
        bool cancel;
        bool releasedBefore;
    };
    for (const Run r :
         {Run{"cancelled", true, false}, Run{"released", false, true}, Run{"whole", false, false}}) {
        SCOPED_TRACE(r.name);
        const std::vector<uint8_t> before = itemBytes();
        CFLACReader reader;
        ASSERT_EQ(takeMessage(reader.openFLAC(CString(path.c_str()))), "");
        CProgressBar* bar = nullptr;
        ASSERT_EQ(
            takeMessage(CProgressBar::create(spec, bar, CString("Loading PCM sound file"), true, false)), "");
        bool released = r.releasedBefore;
        bar->setDestroyedFlag(&released);
        if (r.cancel) {
            ASSERT_EQ(takeMessage(bar->onCancel()), "");
        }
        EXPECT_EQ(
            takeMessage(spec->readFromSoundFile(reader, bar, 3, 512, 0, 0.5, 0.3, *param, 0, &released)), "");
        if (!released) {
            bar->setDestroyedFlag(nullptr);
            ASSERT_EQ(takeMessage(bar->close()), "");
        }
        poll();
        run(0.1);
        if (r.cancel || r.releasedBefore) {
            EXPECT_EQ(itemBytes(), before);
            continue;
        }
        const CByteBuffer* item = param->getDataItem(0, 0);
        ASSERT_NE(item, nullptr);
        CSpectrumData data;
        ASSERT_EQ(takeMessage(data.loadFromBuffer(*item)), "");
        EXPECT_EQ(data.fftSize, 512);
        EXPECT_EQ(data.analysisMode, 1); // "RT Max" stores the maximum type
        EXPECT_EQ(test::text(data.groupName), "Multi");
        EXPECT_EQ(test::text(data.channelNames), "L+R+3");
        EXPECT_DOUBLE_EQ(data.analysisValue, frames / 32000.0);
        CAudioVizDataSpectrum decoded;
        CString g, n;
        data.decode(decoded, g, n);
        // The tone's RMS level within the 12-bit code resolution (320 dB over 4095 codes).
        EXPECT_NEAR(20 * std::log10(decoded.values[20]), 20 * std::log10(0.5 * std::sqrt(0.5)), 0.08);
    }
}

} // namespace productspectrumtest

// The product's shared settings, in-process through the plug-in: instances made by the binding's
// entry point with the product's own definitions and stored defaults, held by the stand-in host,
// and the product's editor definition opened on one of them as the binding's GUI object opens it
// (on the headless display). The user's stored settings win over an instance's start-up values
// and outlive the instances; a fresh user gets the embedded default palette, which the editor
// applies; instances see each other's changes; a damaged item gives the default and a log line.
#include "Audio/ProductTreeSupport.h"
#include "Support/HostedInstanceSupport.h"
#include "Support/KelTestSupport.h"
#include "UI/Support/ColorRampTestSupport.h"

#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Audio/Channel/CParamInterfaceClientConnector.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/App/AppDataString.h"
#include "Core/App/CAppData.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Streams/CResourceReader.h"
#include "Fakes/CFakeController.h"
#include "Other/CColor.h"
#include "Platform/CHeadlessDisplay.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Editor/UITypes.h"
#include "UI/Views/CWindowRenderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace productsharedsettingstest {

namespace {

using namespace kel;
using audiotest::bytesOf;
using audiotest::str;
using audiotest::takeMessage;

// The seven items and the parameters they mirror.
struct SharedItem {
    const char* item;
    const char* param;
};
const SharedItem kSharedItems[] = {
    {"uicolor-name", "uicolor-params.mode-name"},
    {"uicolor-palette", "uicolor-params.palette"},
    {"lp-oversampling-enable", "lp-oversampling-enable"},
    {"force-auto-oversampling", "force-auto-oversampling"},
    {"integration-time", "meter-rmstime"},
    {"release-time", "meter-releasetime"},
    {"peak-level-hold-time", "meter-peaktime"},
};

CByteBuffer bufferOf(const std::vector<uint8_t>& bytes) {
    CByteBuffer buffer;
    buffer.resize(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return buffer;
}

using test::onePanelRecord;

// The embedded default of the palette item, read from the resource itself.
std::vector<uint8_t> embeddedPalette() {
    CResourceReader reader;
    CByteBuffer bytes;
    EXPECT_EQ(takeMessage(reader.open(CString("AppDataLocal_uicolor-palette"))), "");
    EXPECT_EQ(takeMessage(reader.readCompressedData(bytes, CAppData::kTagData)), "");
    return bytesOf(bytes);
}

using colortest::labRamp;
using colortest::sameRamp;

// One instance as a host holds it.
class Instance {
public:
    Instance() {
        const test::CHostedInstanceParts parts = test::createHostedInstance(host);
        params = parts.params;
        wrapper = parts.wrapper;
        attachResult = parts.attachResult;
    }
    ~Instance() {
        if (!params) return;
        params->detachController();
        params->Release();
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    CAudioParam* param(const char* name) {
        return wrapper->paramCollector()->getParam(CString((std::string("plugin.modMain.") + name).c_str()));
    }
    std::vector<uint8_t> raw(const char* name) {
        CAudioParam* p = param(name);
        CAudioParamLock lock(p, nullptr);
        const CAudioParamStorage& values = p->values();
        if (!values.isFormatDefined() || values.groupCount() < 1 || values.elementCount(0) < 1) return {};
        return bytesOf(values.items().getRaw(CAudioParamStorage::toItemId(values.value(0, 0))));
    }
    double value(const char* name) { return param(name)->values().value(0, 0); }
    std::string text(const char* name) { return str(param(name)->getText(0, 0)); }
    // A write as the editor's bridge or the host makes it (no sender of the shared parameter).
    void setRaw(const char* name, const std::vector<uint8_t>& bytes) {
        CByteBuffer buffer = bufferOf(bytes);
        param(name)->setRaw(0, 0, buffer, nullptr, nullptr, CAudioParamChangeContext());
    }
    void setValue(const char* name, double v) { param(name)->setValue(0, nullptr, nullptr, v); }

    CFakeController host;
    AAX_IACFEffectParameters_V3* params = nullptr;
    CAudioWrapperAAX* wrapper = nullptr;
    AAX_Result attachResult = -1;
};

class ProductSharedSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.error, std::vector<std::string>{});
        // The write folder is resolved by the store's first use; "probe" is no item of ours.
        CByteBuffer none;
        appDataLocal()->getData(CString("probe"), none, CAppData::kTagData, false);
        folder = str(appDataLocal()->writeFolder());
        ASSERT_FALSE(folder.empty());
    }
    bool fileExists(const char* item) const { return std::ifstream(folder + item).good(); }
    std::vector<uint8_t> storedPalette(bool reload) {
        CByteBuffer bytes;
        appDataLocal()->getData(CString("uicolor-palette"), bytes, CAppData::kTagData, reload);
        return bytesOf(bytes);
    }
    void storeText(const char* item, const char* text) {
        writeAppDataString(*appDataLocal(), CString(item), CString(text), nullptr);
    }
    std::string itemText(const char* item) {
        return str(readAppDataString(*appDataLocal(), CString(item), CString("<absent>")));
    }

    audiotest::ProductTree tree;
    std::string folder;
};

TEST_F(ProductSharedSettings, AFreshUserGetsTheDefaultsAndNoItemIsWritten) {
    const std::vector<uint8_t> embedded = embeddedPalette();
    ASSERT_GT(embedded.size(), 8u);
    {
        Instance a;
        ASSERT_EQ(a.attachResult, kAAX_Success);
        EXPECT_EQ(a.raw("uicolor-params.palette"), embedded);
        EXPECT_EQ(a.text("uicolor-params.mode-name"), "Dark");
        EXPECT_EQ(a.value("lp-oversampling-enable"), 0.0);
        // The definitions give milliseconds; the time converter keeps seconds (scale 0.001).
        EXPECT_DOUBLE_EQ(a.value("meter-rmstime"), 0.002);
        EXPECT_DOUBLE_EQ(a.value("meter-releasetime"), 0.75);
        EXPECT_DOUBLE_EQ(a.value("meter-peaktime"), 1.0);
        Instance b;
        EXPECT_EQ(b.raw("uicolor-params.palette"), embedded);
    }
    // Neither the start-up values nor the defaults were written through: every item is still
    // absent from the user's folder, and the palette still reads as the embedded default.
    for (const SharedItem& s : kSharedItems) EXPECT_FALSE(fileExists(s.item)) << s.item;
    EXPECT_EQ(storedPalette(true), embedded);
}

TEST_F(ProductSharedSettings, StoredSettingsWinAtStartAndOutliveTheInstances) {
    const std::vector<uint8_t> mine = onePanelRecord(4.0, 0x405060);
    ASSERT_EQ(takeMessage(appDataLocal()->setData(CString("uicolor-palette"), bufferOf(mine), nullptr,
                                                  CAppData::kTagData)),
              "");
    storeText("uicolor-name", "Evening");
    storeText("lp-oversampling-enable", "1");
    // The time converter reads milliseconds and keeps seconds: 20 gives 0.02.
    storeText("integration-time", "20");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            Instance a;
            ASSERT_EQ(a.attachResult, kAAX_Success);
            Instance b;
            for (Instance* i : {&a, &b}) {
                EXPECT_EQ(i->raw("uicolor-params.palette"), mine);
                EXPECT_EQ(i->text("uicolor-params.mode-name"), "Evening");
                EXPECT_EQ(i->value("lp-oversampling-enable"), 1.0);
                EXPECT_DOUBLE_EQ(i->value("meter-rmstime"), 0.02);
            }
        }
        // The files on disk hold what was stored, after the instances have come and gone.
        EXPECT_EQ(storedPalette(true), mine);
        EXPECT_EQ(itemText("uicolor-name"), "Evening");
        EXPECT_EQ(itemText("lp-oversampling-enable"), "1");
        EXPECT_EQ(itemText("integration-time"), "20");
        EXPECT_FALSE(fileExists("release-time"));
    }
}

// Meter times stored under the older, wider ranges (integration up to 3 s, release up to 10 s, a
// peak time from 1 ms) reach the instance at the ends of today's ranges; a release of 0, which the
// older range raised to 1 ms, is taken as it is. The stored items stay as the user stored them.
TEST_F(ProductSharedSettings, MeterTimesStoredOutsideTheRangesReachTheInstanceAtTheirEnds) {
    struct Case {
        const char* item;
        const char* stored;
        const char* param;
        double seconds;
    };
    const Case cases[] = {
        {"integration-time", "3000", "meter-rmstime", 1.0},
        {"release-time", "10000", "meter-releasetime", 5.0},
        {"release-time", "0", "meter-releasetime", 0.0},
        {"peak-level-hold-time", "10", "meter-peaktime", 0.1},
        {"peak-level-hold-time", "20000", "meter-peaktime", 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " " + c.stored);
        storeText(c.item, c.stored);
        {
            Instance a;
            ASSERT_EQ(a.attachResult, kAAX_Success);
            EXPECT_DOUBLE_EQ(a.value(c.param), c.seconds);
        }
        EXPECT_EQ(itemText(c.item), c.stored);
    }
}

TEST_F(ProductSharedSettings, ASecondInstanceSeesAChangeOfTheFirst) {
    Instance a;
    Instance b;
    ASSERT_EQ(a.attachResult, kAAX_Success);
    ASSERT_EQ(b.attachResult, kAAX_Success);
    const std::vector<uint8_t> edited = onePanelRecord(-2.0, 0x304050);
    a.setRaw("uicolor-params.palette", edited);
    EXPECT_EQ(b.raw("uicolor-params.palette"), edited);
    EXPECT_EQ(storedPalette(true), edited);

    b.setValue("lp-oversampling-enable", 1.0);
    EXPECT_EQ(a.value("lp-oversampling-enable"), 1.0);

    // A later instance starts with the change.
    Instance c;
    EXPECT_EQ(c.raw("uicolor-params.palette"), edited);
    EXPECT_EQ(c.value("lp-oversampling-enable"), 1.0);
}

// A preset holds the palette parameter too; a factory preset made without palette data (no
// bytes: nothing to apply) must not erase the user's palette, in the store or in the instance.
TEST_F(ProductSharedSettings, APresetWithoutPaletteDataKeepsTheUsersPalette) {
    const std::vector<uint8_t> mine = onePanelRecord(4.0, 0x405060);
    ASSERT_EQ(takeMessage(appDataLocal()->setData(CString("uicolor-palette"), bufferOf(mine), nullptr,
                                                  CAppData::kTagData)),
              "");
    Instance a;
    Instance b;
    ASSERT_EQ(a.attachResult, kAAX_Success);
    auto* registry = dynamic_cast<CAudioParamRegistry*>(
        a.wrapper->rootObject()->findObject(CString("plugin.param-registry")));
    ASSERT_NE(registry, nullptr);
    registry->activateFactoryPreset(1);
    EXPECT_EQ(a.raw("uicolor-params.palette"), mine);
    EXPECT_EQ(b.raw("uicolor-params.palette"), mine);
    EXPECT_EQ(storedPalette(true), mine);
}

TEST_F(ProductSharedSettings, ADamagedPaletteItemGivesTheDefaultWithALogLine) {
    std::filesystem::create_directories(folder);
    {
        std::ofstream damaged(folder + "uicolor-palette", std::ios::binary);
        damaged << "not a settings block";
    }
    ASSERT_TRUE(fileExists("uicolor-palette"));
    kel::test::CLogCapture log;
    Instance a;
    ASSERT_EQ(a.attachResult, kAAX_Success);
    EXPECT_EQ(a.raw("uicolor-params.palette"), embeddedPalette());
    int damaged = 0;
    for (const std::string& line : log.lines())
        damaged += line.find("The settings item 'uicolor-palette' cannot be read and is ignored.") !=
                   std::string::npos;
    EXPECT_EQ(damaged, 1);
}

// The editor the binding opens: its palette takes the instance's palette data and applies it.
class ProductEditorPalette : public ProductSharedSettings {
protected:
    void SetUp() override {
        ProductSharedSettings::SetUp();
        // The plug-in registers the editor's types after its start.
        if (!CObjectTypeRegistry::findCreator(CString("ui:dynamic-palette")))
            CError::destroy(registerUITypes());
        CWindowRenderer::setDefaultDisplay(&display);
    }
    void TearDown() override {
        closeEditor();
        CWindowRenderer::setDefaultDisplay(nullptr);
    }
    // As the binding's GUI object builds it: a root of the application, the instance's root
    // handed over, the editor definition loaded; then the instance's replies taken in.
    void openEditor(Instance& instance) {
        instanceRoot = instance.wrapper->rootObject();
        ASSERT_EQ(takeMessage(CApplication::instance()->initRootObject(editor, CString())), "");
        ASSERT_EQ(takeMessage(editor->setAttrPointer(CString("BaseConnectorRootPtr"), &instanceRoot, true)),
                  "");
        ASSERT_EQ(takeMessage(editor->loadXMLData(CString("UserInterface.xml"), true)), "");
        poll();
    }
    void poll() {
        auto* connector = dynamic_cast<CParamInterfaceClientConnector*>(
            editor->findObject(CString("ui.interface-client-connector")));
        ASSERT_NE(connector, nullptr);
        ASSERT_EQ(takeMessage(connector->pollBaseData()), "");
    }
    void closeEditor() {
        if (editor) editor->destroy();
        editor = nullptr;
    }
    CDynamicPalette* palette() {
        return dynamic_cast<CDynamicPalette*>(editor->findObject(CString("ui.palette")));
    }
    std::vector<uint8_t> editorData() {
        auto* param = dynamic_cast<CUIParam*>(editor->findObject(CString("ui.palette.ui-param-palette")));
        const CByteBuffer* item = param ? param->getDataItem(0, 0) : nullptr;
        return item ? bytesOf(*item) : std::vector<uint8_t>();
    }

    platform::CHeadlessDisplay display;
    CObject* instanceRoot = nullptr;
    CObject* editor = nullptr;
};

TEST_F(ProductEditorPalette, AFreshEditorAppliesTheEmbeddedDefaultPalette) {
    Instance a;
    ASSERT_EQ(a.attachResult, kAAX_Success);
    openEditor(a);
    ASSERT_NE(palette(), nullptr);
    EXPECT_EQ(editorData(), embeddedPalette());
    // "Panel" as the editor definition authors it: tone 2c3139, brightness 0, contrast 0.5,
    // opacity 1 — not the grey that stands in for a colour the palette has not applied.
    const CColor authored = labRamp(0x2c, 0x31, 0x39, 0.5, 1.0, 0.0);
    const CColor placeholder = labRamp(69, 69, 69, 0.5, 1.0, 0.0);
    const CColor* panel = palette()->getColor(CString("Panel"), 0.0);
    EXPECT_TRUE(sameRamp(panel, authored));
    EXPECT_FALSE(sameRamp(panel, placeholder));
}

TEST_F(ProductEditorPalette, TheEditorAppliesTheUsersStoredPalette) {
    ASSERT_EQ(takeMessage(appDataLocal()->setData(CString("uicolor-palette"),
                                                  bufferOf(onePanelRecord(4.0, 0x405060)), nullptr,
                                                  CAppData::kTagData)),
              "");
    Instance a;
    ASSERT_EQ(a.attachResult, kAAX_Success);
    openEditor(a);
    ASSERT_NE(palette(), nullptr);
    EXPECT_TRUE(
        sameRamp(palette()->getColor(CString("Panel"), 0.0), labRamp(0x40, 0x50, 0x60, 0.5, 1.0, 4.0)));
    // A change made in another instance reaches this editor through its own instance.
    Instance b;
    b.setRaw("uicolor-params.palette", onePanelRecord(-3.0, 0x203040));
    poll();
    EXPECT_TRUE(
        sameRamp(palette()->getColor(CString("Panel"), 0.0), labRamp(0x20, 0x30, 0x40, 0.5, 1.0, -3.0)));
}

} // namespace

} // namespace productsharedsettingstest

// The editor's palette tested in a headless editor over an in-process audio side: a raw-data
// parameter "palette" on the audio side, bound through a bridge to the palette's UI parameter,
// and a small palette whose colours cover the kinds the editor uses (gradient, hoverable, alias,
// switch, tone-only, copied defaults, not editable) with group headers and a colour list. A
// recorder hears the palette's two events. Test code only.
#pragma once

#include "ParamBindingSupport.h"

#include "Core/App/CAppData.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "UI/Colors/CDynamicColor.h"
#include "UI/Colors/CDynamicColorData.h"
#include "UI/Colors/CDynamicPalette.h"

#include <string>
#include <vector>

namespace palettetest {

using namespace bindtest;
using kel::CDynamicColor;
using kel::CDynamicColorData;
using kel::CDynamicPalette;

// Takes the editor's queued replies in during its own init, as the main window does while the
// editor is built: objects after it find their parameters described and valued.
class PollNow : public CObject {
public:
    CError* init() override {
        if (CError* error = CObject::init()) return error;
        auto* connector = dynamic_cast<CParamInterfaceClientConnector*>(
            findObject(CString("ui.interface-client-connector")));
        return connector ? connector->pollBaseData() : nullptr;
    }
};

inline void registerPaletteTypes() {
    registerBindingTypes();
    static const CObjectCreatorEntry table[] = {
        {"test:poll-now", createObjectOf<PollNow>, CObject::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!CObjectTypeRegistry::findCreator(CString("test:poll-now")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

constexpr const char* kPaletteParam = R"(
            <audio:param name="palette" element-size="1" data-type="raw" is-storable="true" is-single-group="true"
                         converter="shared::audio.cvt.real" min-values="0" max-values="1" def-values="0"/>
)";

// The colours, in name order: Border, Copy, FlatPanels, Grad, NotEditable, OnlyE, Panel,
// PanelAlias (alias of Panel), ToneOnly. Editable and so stored: all but NotEditable and OnlyE.
constexpr const char* kPaletteBody = R"(
            <core:object name="cmods" hover-brightness="6"/>
            <ui:ui-param name="ui-param-palette" bridge="ui.palette-bridge"/>
            <ui:value-list-manual name="color-list"/>
            <core:object name="group-panels" title="Panels"/>
            <ui:dynamic-color name="Panel" palette="ui.palette" title="Panel" editable-features="tco" tone="3a3f47"
                              brightness="2" contrast="0.5" opacity="1" gradient-size="1" is-hoverable="true"
                              hover-brightness="{*/ui.palette.cmods hover-brightness}">
                <ui:dynamic-color name="PanelAlias" palette="ui.palette" is-copy-parent-color="true"/>
            </ui:dynamic-color>
            <ui:dynamic-color name="Border" palette="ui.palette" title="Window border" editable-features="tco"
                              tone="202020" brightness="-3" contrast="0.6" opacity="0.9" gradient-size="1"/>
            <ui:dynamic-color name="Copy" palette="ui.palette" title="Copy" editable-features="tco" tone="999999"
                              brightness="1" contrast="0.5" opacity="1" gradient-size="1" copy-default-from="Border"/>
            <core:object name="group-grad" title="Gradients"/>
            <ui:dynamic-color name="Grad" palette="ui.palette" title="Gradient" editable-features="bt" tone="fe5555"
                              tone2="000000" contrast="0.5" opacity="1" gradient-size="16"/>
            <ui:dynamic-color name="ToneOnly" palette="ui.palette" title="Tone only" editable-features="t"
                              tone="112233" brightness="5" contrast="0.5" opacity="1" gradient-size="1"/>
            <ui:dynamic-color name="FlatPanels" palette="ui.palette" title="Flat panels" editable-features="be"
                              editable-brightness-min="-5" editable-brightness-max="60" brightness="60"
                              tone="808080" contrast="0.5" opacity="1" gradient-size="1"/>
            <ui:dynamic-color name="OnlyE" palette="ui.palette" title="Only e" editable-features="e" tone="010203"
                              contrast="0.5" opacity="1" gradient-size="1"/>
            <ui:dynamic-color name="NotEditable" palette="ui.palette" tone="445566" contrast="0.5" opacity="1"
                              gradient-size="1"/>
)";

// The editor with the test palette; "polled" takes the parameter's value in before the palette
// is built, so the palette's own first application finds it.
inline std::string paletteEditorTemplate(const char* name, bool polled) {
    return std::string(R"(
    <template name=")") +
           name + R"(">
        <ui:ui-event-bridge>
            <ui:window-shared-data name="window-shared-data"/>
            <test:tap-connector name="interface-client-connector" base-connector="plugin.interface-base-connector"/>
            <test:param-interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:param-bridge name="palette-bridge" interface-client="ui.interface-client" param="plugin.modMain.palette"/>
            <test:event-recorder name="events" targets="ui.palette"
                                 events="dynamic-palette-updated|palette-updated-from-param"/>)" +
           (polled ? "<test:poll-now name=\"poll\"/>" : "") + R"(
            <ui:dynamic-palette name="palette" color-list=".color-list">)" +
           kPaletteBody + R"(
            </ui:dynamic-palette>
        </ui:ui-event-bridge>
    </template>)";
}

inline std::string paletteTemplates() {
    return paletteEditorTemplate("test-palette-editor", false) +
           paletteEditorTemplate("test-palette-editor-polled", true) + std::string(R"(
    <template name="test-bare-palette">
        <ui:dynamic-palette>
            <ui:dynamic-color name="Solo" palette="^" editable-features="t" tone="102030" contrast="0.5"
                              opacity="1" gradient-size="1"/>
        </ui:dynamic-palette>
    </template>
    <template name="test-color">
        <ui:dynamic-color palette="ui.palette" contrast="0.5" opacity="1"/>
    </template>
)");
}

inline std::string paletteDefinitions() {
    std::string defs = headlessDefinitions();
    const std::string anchor = "<core:object name=\"eq\">";
    defs.insert(defs.find(anchor), kPaletteParam);
    const std::string end = "</definitions>";
    defs.insert(defs.rfind(end), paletteTemplates());
    return defs;
}

// Little-endian palette data written field by field from the layout: version, then per record
// name, brightness, contrast, opacity, tone, tone2, tone3, then an empty name.
struct PaletteRecord {
    std::string name;
    double brightness, contrast, opacity;
    int32_t tone, tone2, tone3;
};
inline std::vector<uint8_t> paletteData(int32_t version, const std::vector<PaletteRecord>& records) {
    Bytes b;
    b.i32(version);
    for (const PaletteRecord& r : records)
        b.str(r.name).f64(r.brightness).f64(r.contrast).f64(r.opacity).i32(r.tone).i32(r.tone2).i32(r.tone3);
    b.i32(0);
    return b.get();
}

// What the palette of kPaletteBody stores with every colour at its definition values.
inline std::vector<PaletteRecord> definitionRecords() {
    return {
        {"Border", -3, 0.6, 0.9, 0x202020, -1, -1},   {"Copy", 1, 0.5, 1, 0x999999, -1, -1},
        {"FlatPanels", 60, 0.5, 1, 0x808080, -1, -1}, {"Grad", 0, 0.5, 1, 0xfe5555, 0x000000, -1},
        {"Panel", 2, 0.5, 1, 0x3a3f47, -1, -1},       {"PanelAlias", 2, 0.5, 1, 0x3a3f47, -1, -1},
        {"ToneOnly", 5, 0.5, 1, 0x112233, -1, -1},
    };
}

inline CByteBuffer bufferFrom(const std::vector<uint8_t>& bytes) {
    return bufferOf(bytes);
}

class PaletteWorld : public HeadlessWorld {
public:
    void SetUp() override {
        registerPaletteTypes();
        HeadlessWorld::SetUp();
        const std::vector<std::pair<CString, CString>> remaps{{CString("plugin"), CString("audio")}};
        param("palette")->bindInfoFromDefs(remaps, nullptr, CAudioParamChangeContext());
        collector->bindAllParams();
    }
    std::string definitions() const override { return paletteDefinitions(); }

    // Opens an editor with the test palette; its replies (parameter info and values) taken in.
    HeadlessEditor& openPalette(const char* templateName = "test-palette-editor") {
        HeadlessEditor& e = openHeadless(templateName);
        EXPECT_EQ(e.buildError, "");
        if (e.connector) e.poll();
        return e;
    }
    static CDynamicPalette* palette(HeadlessEditor& e) {
        return dynamic_cast<CDynamicPalette*>(e.ui->findChild(CString("palette")));
    }
    static kel::test::CEventRecorder* events(HeadlessEditor& e) {
        return dynamic_cast<kel::test::CEventRecorder*>(e.ui->findChild(CString("events")));
    }
    static CDynamicColor* color(HeadlessEditor& e, const char* name) {
        return dynamic_cast<CDynamicColor*>(
            e.root->findObject(CString((std::string("ui.palette.") + name).c_str())));
    }
    static TapConnector* tap(HeadlessEditor& e) { return dynamic_cast<TapConnector*>(e.connector); }
    static CUIParam* uiParam(HeadlessEditor& e) {
        return dynamic_cast<CUIParam*>(e.root->findObject(CString("ui.palette.ui-param-palette")));
    }
    // The palette data the editor holds now.
    static std::vector<uint8_t> storedData(HeadlessEditor& e) {
        const CByteBuffer* item = uiParam(e)->getDataItem(0, 0);
        return item ? bytesOf(*item) : std::vector<uint8_t>();
    }
    // Writes palette data into the parameter as the user's edit through the editor would, without
    // the palette (another editor, a preset): through the bridge, then the replies.
    static void setData(HeadlessEditor& e, const std::vector<uint8_t>& bytes) {
        CByteBuffer buffer = bufferOf(bytes);
        auto* bridge = dynamic_cast<CParamBridge*>(e.ui->findChild(CString("palette-bridge")));
        bridge->setDataItem(0, 0, 0, buffer);
        e.poll();
    }

    // The local store's ramp cache item.
    static std::vector<uint8_t> cacheItem() {
        CByteBuffer bytes;
        kel::appDataLocal()->getData(CString("ui-palette-cache"), bytes, kel::CAppData::kTagData, true);
        return bytesOf(bytes);
    }
    static void writeCacheItem(const std::vector<uint8_t>& bytes, uint32_t tag = kel::CAppData::kTagData) {
        CError::destroy(
            kel::appDataLocal()->setData(CString("ui-palette-cache"), bufferOf(bytes), nullptr, tag));
    }
};

} // namespace palettetest

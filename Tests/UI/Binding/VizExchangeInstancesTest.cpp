// Two instances of the product in one process, each with an editor on its own channel: one
// exports a channel group's spectrum through a slot by its editor's slot parameter, the other's
// slot lists show the name that reaches it through its exchange, and importing the slot brings
// the exporter's spectrum records into its editor.
#include "Audio/ProductTreeSupport.h"
#include "Audio/WrapperTestSupport.h"

#include "Audio/Channel/CAudioVizCollector.h"
#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/CParamInterfaceClientConnector.h"
#include "Core/Objects/CEventRegistry.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"
#include "Support/FileBytes.h"
#include "UI/Binding/CDynListAudioExportSlots.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CVizExchange.h"
#include "UI/Editor/UITypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace vizexchangeinstancestest {

namespace {

using namespace wraptest;

constexpr const char* kXiSpectrum = "plugin.modMain.modSpectrum";
constexpr double kXiRate = 48000.0;

// The product's colour swatches, read out of its editor definitions.
std::string xiProductSwatches() {
    const std::string text = kel::test::readWholeFile(HALMIRA_UI_DEFINITION);
    const size_t begin = text.find("<!-- ==== Colour swatches");
    const size_t end =
        text.find("<!-- ==== End of the colour swatches", begin == std::string::npos ? 0 : begin);
    if (begin == std::string::npos || end == std::string::npos) return std::string();
    const size_t afterLine = text.find('\n', begin);
    return text.substr(afterLine + 1, end - afterLine - 1);
}

// An editor as the product builds one: its channel, the visual-data exchange, bridges on the
// export and import slot parameters, the product's swatches and both slot lists. The exchange's
// timer does not run: the test asks for batches itself.
std::string xiDefinitions() {
    return R"(<definitions>
    <template name="xi-timer">
        <core:object/>
    </template>
    <template name="xi-editor">
        <ui:ui-event-bridge>
            <other:param-interface-client-connector-uni name="interface-client-connector"
                base-connector="plugin.interface-base-connector"/>
            <audio:interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:viz-exchange name="viz-exchange" timer-tag="xi-timer" fps="40" inactive-timeout="1.0"
                             interface-client="^interface-client"/>
            <ui:param-bridge name="b-export" interface-client="ui.interface-client"
                             param="plugin.modMain.modHalmira.spec-export-slot"/>
            <ui:param-bridge name="b-import" interface-client="ui.interface-client"
                             param="plugin.modMain.modHalmira.spec-import-slot"/>
)" + xiProductSwatches() +
           R"(
            <ui:dynlist-audio-export-slots name="export-slots" color-swatch="ui.color-swatch-spectrum" is-import="false">
                <ui:ui-param name="ui-param-export-slot" bridge="ui.b-export"/>
            </ui:dynlist-audio-export-slots>
            <ui:dynlist-audio-export-slots name="import-slots" color-swatch="ui.color-swatch-spectrum" is-import="true">
                <ui:ui-param name="ui-param-export-slot" bridge="ui.b-import"/>
            </ui:dynlist-audio-export-slots>
        </ui:ui-event-bridge>
    </template>
</definitions>)";
}

// Keeps every spectrum block it is handed.
class XiSpectrumListener : public CVizListener {
public:
    struct Seen {
        int32_t sourceSlot = -2;
        int32_t group = -1;
        double sampleRate = 0.0;
        std::vector<double> values;
    };
    std::vector<Seen> seen;
    int resets = 0;

    void onVizReset() override { ++resets; }
    void onVizData(const CString& name, const CAudioVizData* block) override {
        if (str(name) != kXiSpectrum || block->type() != CAudioVizData::kTypeSpectrum) return;
        const auto* spectrum = static_cast<const CAudioVizDataSpectrum*>(block);
        Seen s;
        s.sourceSlot = block->sourceSlot;
        s.group = block->group;
        s.sampleRate = spectrum->sampleRate;
        for (int32_t i = 0; i < spectrum->values.count(); ++i) s.values.push_back(spectrum->values[i]);
        seen.push_back(std::move(s));
    }
};

// One hosted instance rendering a steady sine, with its editor.
struct XiInstance {
    TestWrapper wrapper;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CObject* instanceRoot = nullptr;
    CParamInterfaceClientConnector* connector = nullptr;
    CVizExchange* exchange = nullptr;
    CDynListAudioExportSlots* exportSlots = nullptr;
    CDynListAudioExportSlots* importSlots = nullptr;
    double phase = 0.0;

    void start() {
        ASSERT_EQ(takeMessage(wrapper.init()), "");
        wrapper.open();
        wrapper.configure({"L", "R"}, 2, kXiRate);
        wrapper.startProcessing();
        instanceRoot = wrapper.rootObject();
        ASSERT_NE(instanceRoot, nullptr);
    }
    void openEditor() {
        root = new CObject();
        root->initAsRoot(poolNew<CEventRegistry>());
        CError::destroy(root->setAttrPointer(CString("BaseConnectorRootPtr"), &instanceRoot, false));
        ASSERT_EQ(takeMessage(root->createChild(ui, CString("xi-editor"), CString("ui"), true, nullptr)), "");
        connector = dynamic_cast<CParamInterfaceClientConnector*>(
            ui->findChild(CString("interface-client-connector")));
        exchange = dynamic_cast<CVizExchange*>(ui->findChild(CString("viz-exchange")));
        exportSlots = dynamic_cast<CDynListAudioExportSlots*>(ui->findChild(CString("export-slots")));
        importSlots = dynamic_cast<CDynListAudioExportSlots*>(ui->findChild(CString("import-slots")));
        ASSERT_TRUE(connector && exchange && exportSlots && importSlots);
        poll();
    }
    void close() {
        if (root) root->destroy();
        root = nullptr;
        wrapper.stopProcessing();
    }
    // The editor takes in what its channel holds for it.
    void poll() { CError::destroy(connector->pollBaseData()); }
    // One edit of a UI parameter of the editor, as a pick in a list makes it.
    void pick(CObject* owner, const char* param, double value) {
        auto* p = dynamic_cast<CUIParam*>(owner->findChild(CString(param)));
        ASSERT_NE(p, nullptr) << param;
        ASSERT_TRUE(p->isActive()) << param;
        CUIValue v;
        v.v[0] = value;
        p->beginEdit();
        p->setValue(0, -1, v);
        p->endEdit();
    }
    // Writes group 0's first element of a parameter of the instance, as its host would.
    void write(const char* name, double value) {
        CAudioParam* p = wrapper.paramCollector()->getParam(CString(name));
        ASSERT_TRUE(p && p->info()) << name;
        CAudioParamUpdate u = Write{0, 0, {value}}.update();
        u.values = &value;
        u.isSingleGroup = p->info()->isSingleGroup;
        u.isSingleElement = p->info()->isSingleElement;
        p->applyUpdate(u, nullptr, CAudioParamChangeContext());
    }
    // seconds of a 1 kHz sine at -6 dBFS on both inputs, in calls of 480 frames.
    void render(double seconds) {
        const auto total = size_t(seconds * kXiRate);
        std::vector<float> in(480), left(480), right(480);
        for (size_t at = 0; at < total; at += 480) {
            for (float& x : in) {
                x = float(0.5 * std::sin(phase));
                phase += 2 * std::numbers::pi * 1000.0 / kXiRate;
            }
            const void* inputs[2] = {in.data(), in.data()};
            void* outputs[2] = {left.data(), right.data()};
            wrapper.render(inputs, outputs, 480);
        }
    }
    // A batch asked for and taken in, as a tick of the exchange's timer does.
    void batch() {
        CError::destroy(exchange->onTimer());
        poll();
    }
};

std::vector<std::string> xiItems(CDynList* list) {
    list->resetItemStates(0);
    list->isCompactItems = false;
    CStringArray out;
    list->getItems(0, out);
    std::vector<std::string> lines;
    for (int32_t i = 0; i < out.count(); ++i) lines.push_back(str(out[i]));
    return lines;
}

class VizExchangeInstances : public ::testing::Test {
protected:
    void SetUp() override {
        loop.bindToCurrentThread();
        loop.setClock(&clock);
        tree = std::make_unique<audiotest::ProductTree>(xiDefinitions());
        ASSERT_EQ(tree->error, std::vector<std::string>{});
        if (!CObjectTypeRegistry::findCreator(CString("ui:viz-exchange"))) CError::destroy(registerUITypes());
        a = std::make_unique<XiInstance>();
        b = std::make_unique<XiInstance>();
        a->start();
        b->start();
        a->openEditor();
        b->openEditor();
    }
    void TearDown() override {
        for (auto* instance : {b.get(), a.get()})
            if (instance) instance->close();
        b.reset();
        a.reset();
        tree.reset();
        loop.clear();
        loop.setClock(nullptr);
    }
    // The main thread's turns over seconds of virtual time (the collectors' timers among them).
    void turns(double seconds) {
        const double until = clock.now() + seconds;
        while (clock.now() < until) {
            clock.advance(0.01);
            loop.runOnce();
        }
    }

    kel::CVirtualClock clock{100.0};
    kel::CMainRunLoop loop;
    std::unique_ptr<audiotest::ProductTree> tree;
    std::unique_ptr<XiInstance> a, b;
};

TEST_F(VizExchangeInstances, ExportedSlotIsNamedListedAndImported) {
    // Nothing exported yet: every slot free, nothing to import.
    EXPECT_EQ(xiItems(b->importSlots), std::vector<std::string>{"---"});

    // A gives its first group the spectrum colour 3 and exports it to slot 2.
    a->write("plugin.modMain.modHalmira.spec-import-color", 3.0);
    a->pick(a->exportSlots, "ui-param-export-slot", 2.0);
    // The names travel with the exchanges' next batches, as their timers ask for them.
    turns(0.1);
    a->batch();
    b->batch();

    const auto& names = b->exchange->exportSlotNames();
    ASSERT_NE(names.find(1), nullptr);
    const std::string published = str(names.find(1)->value);
    EXPECT_EQ(published.rfind("2: ", 0), 0u) << published;
    EXPECT_NE(published.find("`opt1=3"), std::string::npos) << published;
    CString shown;
    int32_t colour = -1;
    CDynListAudioExportSlots::parseSlotName(CString(published.c_str()), shown, &colour, nullptr);
    EXPECT_EQ(colour, 3);
    const std::string chipped = str(shown) + " [IMG=is.button#Color:CustomSpec4]";

    const std::vector<std::string> exportItems = xiItems(b->exportSlots);
    ASSERT_GT(exportItems.size(), 3u);
    EXPECT_EQ(exportItems[0], "---");
    EXPECT_EQ(exportItems[1], "1");
    EXPECT_EQ(exportItems[2], chipped);
    EXPECT_EQ(exportItems[3], "3");
    EXPECT_TRUE(b->exportSlots->isItemUnavailable(0, 2));
    EXPECT_FALSE(b->exportSlots->isItemUnavailable(0, 1));
    EXPECT_EQ(xiItems(b->importSlots), (std::vector<std::string>{"---", chipped}));
    EXPECT_EQ(b->importSlots->getItemValue(0, 1), 2);

    // B picks slot 2 from its import list and listens to the spectrum coming through it.
    b->pick(b->importSlots, "ui-param-export-slot", double(b->importSlots->getItemValue(0, 1)));
    XiSpectrumListener listener;
    b->exchange->addVizListener(&listener, CString(kXiSpectrum), 1, -1, -1);
    b->poll();
    for (int i = 0; i < 20 && listener.seen.empty(); ++i) {
        turns(0.05);
        a->render(0.1);
        b->render(0.1);
        b->batch();
    }
    ASSERT_FALSE(listener.seen.empty());
    const XiSpectrumListener::Seen& first = listener.seen.front();
    EXPECT_EQ(first.sourceSlot, 1);
    EXPECT_EQ(first.group, 0);
    EXPECT_EQ(first.sampleRate, kXiRate);
    ASSERT_GT(first.values.size(), 2u);
    // A's input is a sine: its spectrum is not flat.
    double low = first.values[0], high = first.values[0];
    for (double v : first.values) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_LT(low, high);
    b->exchange->removeVizListener(&listener, CString(kXiSpectrum));
}

} // namespace

} // namespace vizexchangeinstancestest

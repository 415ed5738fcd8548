// The readouts' and the on-screen keyboard's costs on the synthetic test font:
// - one keystroke in a focused 50-character alternative readout (the text model, layout, caret,
//   selection and redraw rectangles), typing a character and taking it back with Backspace;
// - a parameter change reaching a readout: the bridge's write and notification, the readout's
//   value text and title, the text model and its compact size, and the layout pass after it;
// - opening the editor definitions' full keyboard ("ui:virtual-keyboard", about a hundred views,
//   its font swapped for the synthetic one) below a focused field up to its first paint on a
//   headless surface, and closing it again (the blur's request and the loop turn that destroys
//   the window). The paint of the open runs at worker budget 0; the glyphs' scaled copies exist
//   after the first open.
// Targets: a keystroke within 5 us; a readout update within 20 us; the keyboard open and painted
// within 5 ms (within 15 ms when the prepare stage must make the scaled copies: the counter
// "first_open_ms" of the open benchmark).
#include "Audio/Channel/CParamInterfaceBase.h"
#include "Audio/Channel/CParamInterfaceClient.h"
#include "Audio/Channel/CParamInterfaceClientConnectorUni.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CObject.h"
#include "ParamChannelBenchTypes.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Support/ObjectTreeSupport.h"
#include "Support/SyntheticFont.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CView.h"
#include "UI/Views/CWindowRenderer.h"
#include "UIBenchTypes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace readoutbench {

using namespace kel;

namespace {

// The synthetic fonts, and the frame sets of the keyboard as the build draws them (the product's
// button set as "keybutton": "button" is the synthetic fonts' own test set).
texttest::SyntheticShared& readoutShared() {
    static texttest::SyntheticShared s;
    static const bool sets = [] {
        CObject* is = s.root->findObject(CString("is"));
        const std::string gfx = std::string(HALMIRA_GFX_DIR) + "/Imagesets/";
        CError* error = is ? objtest::buildChildren(
                                 is, {objtest::obj("imageset", "popup", {{"file", gfx + "popup.is"}}),
                                      objtest::obj("imageset", "framex1", {{"file", gfx + "framex1.is"}}),
                                      objtest::obj("imageset", "framex2", {{"file", gfx + "framex2.is"}}),
                                      objtest::obj("imageset", "keybutton", {{"file", gfx + "button.is"}})})
                           : nullptr;
        CError::destroy(error);
        return true;
    }();
    (void)sets;
    return s;
}

void registerReadOutBenchTypes() {
    uibench::registerParamChannelTypes();
}

CAttrMap keyArgs(int32_t code) {
    CAttrMap p;
    p.findOrInsertCStr("keycode")->value.setInt(code);
    return p;
}

// --- A keystroke ----------------------------------------------------------------------------------

void BM_ReadOutAltKeystroke(benchmark::State& state) {
    registerReadOutBenchTypes();
    readoutShared();
    const std::string title(50, 'a');
    uibench::CBenchTree rig(
        "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
        "<ui:dynamic-palette name=\"palette\"/>"
        "<ui:view name=\"root\" is-root-view=\"true\" width=\"400\" height=\"40\">"
        "<ui:readout-alt name=\"r\" font-name=\"shared::font.synthetic\" width=\"200\" height=\"20\" "
        "inner-border=\"L4 R4\" word-break-chars=\" \" title=\"" +
        title + "\"/></ui:view></ui:ui-event-bridge></editor>");
    auto* r = rig.find<CReadOutAlt>("ui.root.r");
    auto* root = rig.find<CView>("ui.root");
    if (!r || !root) {
        state.SkipWithError("no readout");
        return;
    }
    CError::destroy(root->updateLayout());
    CAttrMap focus;
    CError::destroy(r->runEvent(CString("focus"), focus));
    r->setCursor(25, -1, -1, false); // in the middle of an overflowing text
    CAttrMap typed = keyArgs('b'), backspace = keyArgs(0xE004);
    for (auto _ : state) {
        CError::destroy(r->runEvent(CString("key-press"), typed));
        CError::destroy(r->runEvent(CString("key-press"), backspace));
    }
    if (r->text().length() != 50) state.SkipWithError("the text changed");
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_ReadOutAltKeystroke);

// --- A parameter change reaching a readout --------------------------------------------------------

void BM_ReadOutParameterChange(benchmark::State& state) {
    registerReadOutBenchTypes();
    CObject* shared = readoutShared().root;
    static CAudioParamConverter* converter = [shared] {
        CObject* made = test::addChild(shared, "audio:cvt-real", "real");
        test::setAttrText(made, "decimals", "2");
        CError::destroy(made->init());
        CError::destroy(made->initChilds());
        return dynamic_cast<CAudioParamConverter*>(made);
    }();
    CObject* const previousShared = CObject::sharedRoot();
    CObject::setSharedRoot(shared);

    // The instance: one real parameter with the converter, behind the same-process channel.
    CObject* instance = new CObject();
    instance->initAsRoot(nullptr);
    auto* env = dynamic_cast<CAudioEnv*>(test::addChild(instance, "audio:audio-env", "audio-env"));
    CError::destroy(env->init());
    CObject* collectorObject = test::addChild(instance, "audio:param-collector", "param-collector");
    test::setAttrText(collectorObject, "env", "^audio-env");
    CError::destroy(collectorObject->init());
    auto* collector = dynamic_cast<CAudioParamCollector*>(collectorObject);
    CError::destroy(
        test::addChild(instance, "other:param-interface-base-connector-uni", "interface-base-connector")
            ->init());
    CObject* base = test::addChild(instance, "bench:param-interface-base", "interface-base");
    test::setAttrText(base, "base-connector", "^interface-base-connector");
    test::setAttrText(base, "param-collector", "^param-collector");
    CError::destroy(base->init());
    static CAudioParamInfo info;
    info.name = CString("level");
    info.visualName = CString("Level");
    info.elementSize = 1;
    info.minValues.clear();
    info.maxValues.clear();
    info.minValues.add(0.0);
    info.maxValues.add(100.0);
    info.converters.clear();
    info.converterNames.clear();
    info.converters.add(converter);
    info.converterNames.addCStr("shared::real");
    info.defaultValues.clear();
    info.defaultValues.setFormat(1, 0, false, false);
    const double defaults[1] = {10};
    CAudioParamUpdate defaultUpdate;
    defaultUpdate.group = CAudioParamUpdate::kFormatGroup;
    defaultUpdate.elementCount = 1;
    defaultUpdate.replace = true;
    defaultUpdate.values = defaults;
    info.defaultValues.applyUpdate(defaultUpdate);
    collector->getParam(CString("plugin.level"))->setInfo(&info, nullptr, CAudioParamChangeContext());

    // The editor: the channel's client end, a bridge and a readout in a root view.
    uibench::CBenchTree rig(
        "<definitions><template name=\"ui:ui-param\"><ui:ui-param/></template>"
        "<ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
        "<ui:dynamic-palette name=\"palette\"/>"
        "<other:param-interface-client-connector-uni name=\"interface-client-connector\" "
        "base-connector=\"interface-base-connector\"/>"
        "<bench:param-client name=\"interface-client\" client-connector=\"^interface-client-connector\"/>"
        "<ui:param-bridge name=\"b\" interface-client=\"ui.interface-client\" param=\"plugin.level\"/>"
        "<ui:view name=\"root\" is-root-view=\"true\" width=\"400\" height=\"40\">"
        "<ui:readout name=\"r\" font-name=\"shared::font.synthetic\" bridge=\"ui.b\" element=\"0\" "
        "ui-param-tag=\"ui:ui-param\" is-read-only=\"true\" text-alignment=\"center\" "
        "text-alignment-v=\"center\" width=\"compact\" height=\"compact\"/>"
        "</ui:view></ui:ui-event-bridge></definitions>",
        &instance);
    auto* connector = rig.find<CParamInterfaceClientConnectorUni>("ui.interface-client-connector");
    auto* bridge = rig.find<CParamBridge>("ui.b");
    auto* r = rig.find<CReadOut>("ui.root.r");
    auto* root = rig.find<CView>("ui.root");
    if (connector) CError::destroy(connector->pollBaseData());
    if (!bridge || !r || !root || !bridge->hasInfo() || r->isDisabled()) {
        state.SkipWithError("the readout is not bound");
        rig.release();
        instance->destroy();
        CObject::setSharedRoot(previousShared);
        return;
    }
    CError::destroy(root->updateLayout());
    // Values whose texts differ in width, so that every change lays the readout out anew.
    const double values[2][1] = {{0.25}, {0.875}};
    int64_t n = 0;
    for (auto _ : state) {
        bridge->setNormValues(0, 0, values[n++ & 1]);
        CError::destroy(root->updateLayout());
        if ((n & 1023) == 0) {
            state.PauseTiming();
            collector->handOverPendingUpdates();
            CError::destroy(connector->pollBaseData());
            state.ResumeTiming();
        }
    }
    if (r->getAttrString("title").isEmpty()) state.SkipWithError("no title");
    state.SetItemsProcessed(n);
    rig.release();
    instance->destroy();
    CObject::setSharedRoot(previousShared);
}
BENCHMARK(BM_ReadOutParameterChange);

// --- The on-screen keyboard ----------------------------------------------------------------------

platform::CHeadlessDisplay& readoutDisplay() {
    static platform::CHeadlessDisplay headless;
    return headless;
}

// The keyboard template of the editor definitions, its font swapped for the synthetic one and its
// keys' set for the product's button set under its bench name.
std::string keyboardTemplate() {
    std::ifstream file(HALMIRA_UI_DEFINITION);
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    const size_t start = all.find("<template name=\"ui:virtual-keyboard\">");
    const size_t end = all.find("</template>", start);
    if (start == std::string::npos || end == std::string::npos) return "";
    std::string one = all.substr(start, end + 11 - start);
    const auto swap = [&one](const std::string& from, const std::string& to) {
        for (size_t at = one.find(from); at != std::string::npos; at = one.find(from, at + to.size()))
            one.replace(at, from.size(), to);
    };
    swap("shared::font.base", "shared::font.synthetic");
    swap("shared::is.button", "shared::is.keybutton");
    return one;
}

class CKeyboardWorld {
public:
    CKeyboardWorld() {
        registerReadOutBenchTypes();
        readoutShared();
        loop.bindToCurrentThread();
        CWindowRenderer::setDefaultDisplay(&readoutDisplay());
        const std::string keyboard = keyboardTemplate();
        if (keyboard.empty()) return;
        m_rig = std::make_unique<uibench::CBenchTree>(
            "<definitions><template name=\"ui:update-timer\"><ui:update-timer/></template>"
            "<template name=\"ui:interval-timer\"><ui:interval-timer/></template>" +
            keyboard +
            "<ui:ui-event-bridge name=\"ui\">"
            "<ui:global-settings name=\"global-settings\" show-virtual-keyboard=\"true\"/>"
            "<ui:window-shared-data name=\"window-shared-data\"><ui:window-closer name=\"window-closer\"/>"
            "<ui:window-opener name=\"window-opener\" wait-timeout=\"5\"/></ui:window-shared-data>"
            "<ui:dynamic-palette name=\"palette\"/>"
            "<ui:view name=\"root\" is-root-view=\"true\" width=\"600\" height=\"400\" "
            "window-alignment=\"center\" window=\"ui.root.window\">"
            "<ui:window-renderer name=\"window\" last-virtual-keyboard=\"\">"
            "<ui:update-timer name=\"render-timer\"/>"
            "<ui:interval-timer name=\"cursor-timer\" interval=\"0.3\"/>"
            "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
            "<ui:textview name=\"field\" font-name=\"shared::font.synthetic\" is-read-only=\"false\" "
            "is-focusable=\"true\" is-virtual-keyboard-allowed=\"true\" "
            "virtual-keyboard-tag=\"ui:virtual-keyboard\" text-alignment=\"left\" text-alignment-v=\"top\" "
            "width=\"120\" height=\"20\" title=\"name\"/>"
            "</ui:view></ui:ui-event-bridge></definitions>");
        tree = m_rig->tree();
        root = m_rig->find<CView>("ui.root");
        field = m_rig->find<CTextView>("ui.root.field");
        window = m_rig->find<CWindowRenderer>("ui.root.window");
        if (!root || !field || !window) return;
        CError::destroy(root->updateLayout());
        CError::destroy(
            window->createContentSurface(readoutDisplay(), nullptr, platform::CWindowKind::kMain));
        ready = true;
    }
    ~CKeyboardWorld() {
        m_rig.reset();
        loop.clear();
        CWindowRenderer::setDefaultDisplay(nullptr);
    }
    // Focus, the layout pass that opens the keyboard, and its first paint; the keyboard's
    // window, or null.
    CWindowRenderer* open() {
        CAttrMap focus;
        focus.findOrInsertCStr("is-tab")->value.setInt(1);
        CError::destroy(field->runEvent(CString("focus"), focus));
        CError::destroy(root->updateLayout());
        const CString* name = field->localPopupWindow();
        auto* popup = name ? dynamic_cast<CWindowRenderer*>(tree->findObject(*name)) : nullptr;
        auto* popupRoot = popup ? dynamic_cast<CView*>(popup->parent()) : nullptr;
        if (!popupRoot) return nullptr;
        CError::destroy(popupRoot->updateLayout());
        const CLayoutRect& r = popupRoot->area()->totalRect();
        CAttrMap paint;
        paint.findOrInsertCStr("x")->value.setDouble(0);
        paint.findOrInsertCStr("y")->value.setDouble(0);
        paint.findOrInsertCStr("width")->value.setDouble(r.width);
        paint.findOrInsertCStr("height")->value.setDouble(r.height);
        CError::destroy(popup->runEvent(CString("paint"), paint));
        return popup;
    }
    // The blur's close request and the loop turn that destroys the window.
    void close() {
        CError::destroy(field->runEventNoArgs(CString("blur")));
        loop.runUntilIdle();
    }
    int views() const {
        int count = 0;
        const CString* name = field->localPopupWindow();
        CObject* popup = name ? tree->findObject(*name) : nullptr;
        countViews(popup ? popup->parent() : nullptr, count);
        return count;
    }

    CMainRunLoop loop;
    std::unique_ptr<uibench::CBenchTree> m_rig;
    CObject* tree = nullptr;
    CView* root = nullptr;
    CTextView* field = nullptr;
    CWindowRenderer* window = nullptr;
    bool ready = false;

private:
    static void countViews(CObject* object, int& count) {
        if (!object) return;
        if (dynamic_cast<CView*>(object)) ++count;
        for (CObject* child : object->children()) countViews(child, count);
    }
};

void BM_VirtualKeyboardOpenAndPaint(benchmark::State& state) {
    CWindowRenderer::setForcedWorkerBudget(0);
    CKeyboardWorld world;
    if (!world.ready) {
        state.SkipWithError("no keyboard world");
        return;
    }
    // The first open of the program's run also makes the glyphs' scaled copies (unless another
    // benchmark painted the synthetic font at this scale before).
    const auto start = std::chrono::steady_clock::now();
    if (!world.open()) {
        state.SkipWithError("no keyboard opened");
        return;
    }
    state.counters["first_open_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.counters["views"] = world.views();
    world.close();
    for (auto _ : state) {
        if (!world.open()) {
            state.SkipWithError("no keyboard opened");
            break;
        }
        state.PauseTiming();
        world.close();
        state.ResumeTiming();
    }
    CWindowRenderer::setForcedWorkerBudget(-1);
}
BENCHMARK(BM_VirtualKeyboardOpenAndPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VirtualKeyboardClose(benchmark::State& state) {
    CWindowRenderer::setForcedWorkerBudget(0);
    CKeyboardWorld world;
    if (!world.ready) {
        state.SkipWithError("no keyboard world");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const bool opened = world.open() != nullptr;
        state.ResumeTiming();
        if (!opened) {
            state.SkipWithError("no keyboard opened");
            break;
        }
        world.close();
    }
    CWindowRenderer::setForcedWorkerBudget(-1);
}
BENCHMARK(BM_VirtualKeyboardClose)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

} // namespace readoutbench

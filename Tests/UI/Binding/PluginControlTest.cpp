// The plug-in control on headless editors over the in-process audio side: it listens to the
// master registry, hands it the user's stored default preset, sends the A/B, copy and reset
// commands, and follows a new stored default in every open editor. The store is written from a
// second thread while the editors live on the main thread; the notifications reach them as posted
// events when the main loop is pumped (run this suite under ThreadSanitizer for that case).
#include "UI/Support/ParamBindingSupport.h"

#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Platform/CMainRunLoop.h"
#include "UI/Binding/CPluginControl.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"

#include <thread>

namespace plugincontroltest {

using namespace bindtest;

namespace {

// All four editors put a tap between client and audio side so that requests can be read back. The
// first two name the parameter registry for the control; the "check" and "unlistened" ones leave
// it out, so their control has nothing to listen to. The check box shows the shared attribute's
// value through its is-active expression, and it is the attribute that is tied to the store.
constexpr const char* kPluginEditors = R"(
    <template name="test-plugin-editor">
        <ui:ui-event-bridge>
            <test:tap-connector name="interface-client-connector" base-connector="plugin.interface-base-connector"/>
            <test:param-interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:plugin-control name="plugin-control" interface-client="ui.interface-client"
                               param-registry="plugin.param-registry"/>
        </ui:ui-event-bridge>
    </template>
    <template name="test-plugin-editor-ab">
        <ui:ui-event-bridge>
            <test:tap-connector name="interface-client-connector" base-connector="plugin.interface-base-connector"/>
            <test:param-interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:plugin-control name="plugin-control" interface-client="ui.interface-client"
                               param-registry="plugin.param-registry"/>
            <ui:window-shared-data name="window-shared-data"/>
            <ui:dynamic-palette name="palette"/>
            <ui:view name="root" is-root-view="true" width="200" height="100">
                <ui:button-ab name="ab" copy-button-path="^.copy">
                    <ui:ui-param name="ui-param-ab-state" is-simple-attr="true" simple-min-value="0"
                                 simple-max-value="1" shared-attribute-value="0"/>
                    <ui:view name="labels"><ui:view name="a"/><ui:view name="b"/></ui:view>
                </ui:button-ab>
                <ui:button-base name="copy"/>
            </ui:view>
        </ui:ui-event-bridge>
    </template>
    <template name="test-plugin-editor-check">
        <ui:ui-event-bridge>
            <test:tap-connector name="interface-client-connector" base-connector="plugin.interface-base-connector"/>
            <test:param-interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:plugin-control name="plugin-control" interface-client="ui.interface-client"/>
            <ui:window-shared-data name="window-shared-data"/>
            <ui:dynamic-palette name="palette"/>
            <core:shared-attribute name="check" storage-type="local" attribute="value" data-name="test-check-box"
                                   def-value="false"/>
            <ui:view name="root" is-root-view="true" width="200" height="100">
                <ui:button-base name="box" shared-attribute="ui.check" is-checkbox="true"
                                is-active="{*/ui.check value}"/>
            </ui:view>
        </ui:ui-event-bridge>
    </template>
    <template name="test-plugin-editor-unlistened">
        <ui:ui-event-bridge>
            <test:tap-connector name="interface-client-connector" base-connector="plugin.interface-base-connector"/>
            <test:param-interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:plugin-control name="plugin-control" interface-client="ui.interface-client"/>
        </ui:ui-event-bridge>
    </template>
)";

// Fixture for tests that open one or more editors over a shared audio side. Tests may write the
// stored default before opening, to see what the control does at start, or after, to see how it
// follows a change.
class PluginControlWorld : public HeadlessWorld {
public:
    void SetUp() override {
        registerBindingTypes();
        HeadlessWorld::SetUp();
    }
    void TearDown() override {
        HeadlessWorld::TearDown();
        // The base closes down first; the loop is pumped afterwards so that events still waiting
        // run here and not in the middle of the next test.
        CMainRunLoop::main().runUntilIdle();
    }
    std::string definitions() const override {
        std::string defs = headlessDefinitions();
        // Inserted before the last closing tag, so the templates become children of the root
        // element next to the headless ones.
        defs.insert(defs.rfind("</definitions>"), kPluginEditors);
        return defs;
    }

    // Plain pointers to an open editor and its control, cheap to copy. They do not keep the editor
    // alive, so nothing may be read through them after closeHeadless.
    struct Opened {
        HeadlessEditor* editor = nullptr;
        CPluginControl* control = nullptr;
        TapConnector* tap() const { return dynamic_cast<TapConnector*>(editor->connector); }
        // The requests since the last call, by name.
        std::vector<std::string> sent() { return tap()->take(false); }
        void command(const char* event) {
            CAttrMap args;
            ASSERT_EQ(takeMessage(control->runEvent(CString(event), args)), "");
        }
    };
    // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. After
    // a failure the test goes on with whatever was found, so a null control has to be looked for
    // in the first failure reported.
    Opened open(const char* name = "test-plugin-editor") {
        Opened out;
        out.editor = &openHeadless(name);
        EXPECT_EQ(out.editor->buildError, "");
        out.control = dynamic_cast<CPluginControl*>(out.editor->ui->findChild(CString("plugin-control")));
        EXPECT_NE(out.control, nullptr);
        return out;
    }
    // Returns the error text instead of asserting, which lets a test run it on a second thread and
    // check the outcome on the main one.
    static std::string storeDefault(const CAudioPreset& preset) {
        const std::vector<uint8_t> bytes = presetBytes(preset);
        return takeMessage(appDataLocal()->setData(CString("default-preset"), bufferOf(bytes), nullptr,
                                                   CAppData::kTagPreset));
    }
    // Writes an item without bytes under the same key and tag. The write itself succeeds; it is
    // the reading control that finds no preset in it.
    static std::string storeEmpty() {
        return takeMessage(
            appDataLocal()->setData(CString("default-preset"), CByteBuffer(), nullptr, CAppData::kTagPreset));
    }
    static int count(const std::vector<std::string>& lines, const std::string& name) {
        int n = 0;
        for (const std::string& line : lines) n += line == name ? 1 : 0;
        return n;
    }
    // The default row of "gain" on the audio side, which changes when a new default preset
    // arrives; gain() reads the current value, which changes on a reset.
    double gainDefault() { return param("gain")->defaults().value(0, 0); }
    double gain() { return param("gain")->values().value(0, 0); }
};

TEST_F(PluginControlWorld, WithoutAStoredDefaultItListensAndStillResets) {
    Opened e = open();
    // Kept in a variable because sent() empties the record and two counts are taken from it.
    const std::vector<std::string> atOpen = e.sent();
    EXPECT_EQ(count(atOpen, "listen-registry"), 1);
    EXPECT_EQ(count(atOpen, "set-default-preset"), 0);
    EXPECT_NE(e.control->registryListenerId(), -1);
    EXPECT_FALSE(e.control->hasDefaultPreset());
    e.command("on-reset");
    // The reset is still sent without a stored preset: which default to activate is left to the
    // registry.
    EXPECT_EQ(e.sent(), std::vector<std::string>{"activate-default-preset"});
}

TEST_F(PluginControlWorld, TheCommandsReachTheRegistry) {
    Opened e = open();
    e.sent();
    e.command("on-ab");
    e.command("on-copy");
    e.command("on-reset");
    EXPECT_EQ(e.sent(), (std::vector<std::string>{"exchange-shadow-preset", "update-shadow-preset",
                                                  "activate-default-preset"}));
}

TEST_F(PluginControlWorld, AStoredDefaultGoesToTheRegistryWhenItListens) {
    // Stored before the editor opens, so the control must pick it up by itself at start, without
    // any change notification.
    ASSERT_EQ(storeDefault(gainPreset("Mine", 42.0)), "");
    Opened e = open();
    const std::vector<std::string> atOpen = e.sent();
    // Exactly one of each is asserted first. Otherwise a request that is absent would be found at
    // the end of the list, and the comparison of positions below could pass without proving an
    // order.
    ASSERT_EQ(count(atOpen, "listen-registry"), 1);
    ASSERT_EQ(count(atOpen, "set-default-preset"), 1);
    // The listening first, so the registry knows whom the default comes from.
    EXPECT_LT(std::find(atOpen.begin(), atOpen.end(), "listen-registry") - atOpen.begin(),
              std::find(atOpen.begin(), atOpen.end(), "set-default-preset") - atOpen.begin());
    EXPECT_TRUE(e.control->hasDefaultPreset());
    EXPECT_EQ(gainDefault(), 42.0);
    // The registry's reset now lands on the user's default.
    e.command("on-reset");
    // The audio side runs in this process, so the value can be read straight after the command,
    // without pumping the main loop.
    EXPECT_EQ(gain(), 42.0);
}

TEST_F(PluginControlWorld, WithoutARegistryTheCommandsSendNothingButTheDefaultIsRead) {
    Opened e = open("test-plugin-editor-unlistened");
    EXPECT_EQ(e.control->registryListenerId(), -1);
    e.sent();
    // Stored after opening, so the control can learn of it through the "default-preset-update"
    // event below or through the posted notification. In both cases the preset is read, but
    // without a listener id nothing may be sent.
    ASSERT_EQ(storeDefault(gainPreset("Mine", 33.0)), "");
    for (const char* event : {"on-ab", "on-copy", "on-reset", "default-preset-update"}) e.command(event);
    CMainRunLoop::main().runUntilIdle();
    EXPECT_EQ(e.sent(), std::vector<std::string>{});
    EXPECT_TRUE(e.control->hasDefaultPreset());
}

TEST_F(PluginControlWorld, AnEmptiedItemKeepsThePreviousDefault) {
    ASSERT_EQ(storeDefault(gainPreset("Mine", 42.0)), "");
    Opened e = open();
    // Drops the requests from opening, which already contain a "set-default-preset", so the one
    // expected below can only come from the update.
    e.sent();
    ASSERT_EQ(storeEmpty(), "");
    CMainRunLoop::main().runUntilIdle();
    // The update still hands the registry the default it had.
    EXPECT_EQ(e.sent(), std::vector<std::string>{"set-default-preset"});
    ASSERT_TRUE(e.control->hasDefaultPreset());
    EXPECT_EQ(str(e.control->defaultPreset()->name()), "Mine");
    EXPECT_EQ(gainDefault(), 42.0);
}

TEST_F(PluginControlWorld, ADamagedItemKeepsThePreviousDefault) {
    ASSERT_EQ(storeDefault(gainPreset("Mine", 42.0)), "");
    Opened e = open();
    e.sent();
    // Three bytes that do not make up a preset. The store accepts them, since it does not look at
    // the contents; the control fails to read them and must keep "Mine" instead of ending up with
    // no preset or half of one.
    const std::vector<uint8_t> junk{1, 2, 3};
    ASSERT_EQ(takeMessage(appDataLocal()->setData(CString("default-preset"), bufferOf(junk), nullptr,
                                                  CAppData::kTagPreset)),
              "");
    CMainRunLoop::main().runUntilIdle();
    EXPECT_EQ(str(e.control->defaultPreset()->name()), "Mine");
    EXPECT_EQ(e.sent(), std::vector<std::string>{"set-default-preset"});
}

TEST_F(PluginControlWorld, ANewDefaultSavedOnAnotherThreadReachesEveryOpenEditor) {
    Opened first = open();
    Opened second = open();
    first.sent();
    second.sent();
    // A starting text that is no success value, so the check after the join fails if the writer
    // did not get to run its body.
    std::string writeError = "not run";
    std::thread writer([&] { writeError = storeDefault(gainPreset("Shared", 64.0)); });
    // The join makes the writer's result visible here before it is read, and ends the thread while
    // the locals it captured by reference still exist.
    writer.join();
    ASSERT_EQ(writeError, "");
    // Nothing ran on the writer's thread: the reload waits for the main loop.
    EXPECT_FALSE(first.control->hasDefaultPreset());
    EXPECT_FALSE(second.control->hasDefaultPreset());
    EXPECT_EQ(first.sent(), std::vector<std::string>{});
    // One pump serves both editors. Each control reloads the preset for itself and sends its own
    // request, so the registry receives the same default twice, with the same result.
    CMainRunLoop::main().runUntilIdle();
    for (Opened* e : {&first, &second}) {
        EXPECT_TRUE(e->control->hasDefaultPreset());
        EXPECT_EQ(str(e->control->defaultPreset()->name()), "Shared");
        EXPECT_EQ(e->sent(), std::vector<std::string>{"set-default-preset"});
    }
    EXPECT_EQ(gainDefault(), 64.0);
}

TEST_F(PluginControlWorld, AClosedEditorStopsListeningAndWatching) {
    Opened e = open();
    const double before = gainDefault();
    // The id is copied while the control still exists, and the listening is asserted, so that the
    // count of 0 at the end means it was ended by the close and not that it had never begun.
    const int32_t id = e.control->registryListenerId();
    ASSERT_TRUE(e.editor->client->isRegistryListening(id));
    closeHeadless(*e.editor);
    // A write after the close reaches no one.
    ASSERT_EQ(storeDefault(gainPreset("Late", 5.0)), "");
    CMainRunLoop::main().runUntilIdle();
    // Had the closed editor's control still been watching the store, the pump would have passed
    // 5.0 on to the registry and changed this default.
    EXPECT_EQ(gainDefault(), before);
    EXPECT_EQ(base->registryListenerCount(), 0);
}

// The A/B button asks the audio side through this control: two clicks exchange the states twice
// and leave A current, the A/B state reading 1 after the first and 0 after the second.
TEST_F(PluginControlWorld, TheABButtonExchangesThroughTheControl) {
    Opened e = open("test-plugin-editor-ab");
    auto* ab = dynamic_cast<CButtonAB*>(e.editor->ui->findObject(CString("ui.root.ab")));
    auto* state = dynamic_cast<CUIParam*>(e.editor->ui->findObject(CString("ui.root.ab.ui-param-ab-state")));
    ASSERT_NE(ab, nullptr);
    ASSERT_NE(state, nullptr);
    e.sent();
    // Each pass is a full click, press and release, and must cause exactly one exchange. The
    // requests are read only after the release, so the test does not fix which half sends it. An
    // even number of clicks brings the button back to A.
    for (double expected : {1.0, 0.0}) {
        CAttrMap press;
        ASSERT_EQ(takeMessage(ab->runEvent(CString("mouse-press"), press)), "");
        ASSERT_EQ(takeMessage(ab->runEvent(CString("mouse-release"), press)), "");
        EXPECT_EQ(state->getValue(0).v[0], expected);
        EXPECT_EQ(e.sent(), std::vector<std::string>{"exchange-shadow-preset"});
    }
    EXPECT_TRUE(ab->isA());
}

// A check box flips a stored setting: the text "true" or "false" goes to the store, and every
// open editor's check box follows.
TEST_F(PluginControlWorld, ACheckBoxTogglesAStoredSettingForEveryEditor) {
    Opened first = open("test-plugin-editor-check");
    // A second editor from the same template, so its attribute has the same storage type and data
    // name as the first one's. That shared key is the only link between the two check boxes.
    Opened second = open("test-plugin-editor-check");
    auto* box1 = dynamic_cast<CButton*>(first.editor->ui->findObject(CString("ui.root.box")));
    auto* box2 = dynamic_cast<CButton*>(second.editor->ui->findObject(CString("ui.root.box")));
    CObject* check1 = first.editor->ui->findObject(CString("ui.check"));
    CObject* check2 = second.editor->ui->findObject(CString("ui.check"));
    ASSERT_TRUE(box1 && box2 && check1 && check2);
    EXPECT_FALSE(box1->isActive());
    // The setting starts as "false", so the first toggle must give "true" and the second "false".
    // Only the first box receives the event; whatever the second one shows has come through the
    // store.
    for (const char* expected : {"true", "false"}) {
        CAttrMap none;
        ASSERT_EQ(takeMessage(box1->runEvent(CString("shared-attr-toggle"), none)), "");
        // The change reaches the other editor as a posted event, so the loop has to run before its
        // attribute and box are read.
        CMainRunLoop::main().runUntilIdle();
        EXPECT_EQ(str(check1->getAttrString("value")), expected);
        EXPECT_EQ(str(check2->getAttrString("value")), expected);
        // The attribute holds text while the box has a flag; both are checked, so a text that
        // arrives without the is-active expression being evaluated again is noticed.
        const bool on = std::string(expected) == "true";
        EXPECT_EQ(box1->isActive(), on);
        EXPECT_EQ(box2->isActive(), on);
    }
}

} // namespace

} // namespace plugincontroltest

// The headless editor: an editor tree with no views, built from a small test definition on top of
// the parameter-channel world (ChannelTestSupport.h). Its root carries "BaseConnectorRootPtr" as
// the host binding sets it; under "ui" (the event bridge) sit an optional "global-data" whose
// setting "frames-per-second" the connector's "fps" follows as in the product, the Uni client
// connector "interface-client-connector" and the editor-side endpoint "interface-client" (the
// real CParamInterfaceClient under a test type name). Test object types stand in for what the editor's views
// will be: a manual timer for "timer-tag" (ticks when the test says so), recording parameter and registry
// listeners that find the client through a typed reference (as the editor's controls do), and a history
// watcher that follows "undo-history-changed". A variant uses the real timer on the main run loop with a
// virtual clock. Log lines are read with kel::test::CLogCapture.
//
// A second connector type records the requests instead of running them, for tests of the exact
// bytes the endpoint sends and of what it does before and after a send.
#pragma once

#include "ChannelTestSupport.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Objects/CTarget.h"
#include "Core/Threads/CTimerQueued.h"
#include "Platform/CMainRunLoop.h"

#include <sstream>

namespace chantest {

// --- Test object types -----------------------------------------------------------------------------

// The editor-side endpoint itself, under a type name of the tests.
class HeadlessClient : public CParamInterfaceClient {
public:
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CParamInterfaceClient::registerTypeEvents(record);
    }
};

// "timer-tag" stand-in: keeps the rate it was given and ticks only when told.
class ManualTimer : public CObject {
public:
    double fps = -1.0;
    int32_t rateChanges = 0;
    // Sends "tick" as an update timer does (the connector polls).
    void tick() { CError::destroy(sendEventNoArgs(CString("tick"), false)); }
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setAttrHandler("fps", [](CObject* o, CAttrValue& v) {
            auto* timer = static_cast<ManualTimer*>(o);
            double fps = 0.0;
            if (!v.readDouble(fps)) fps = 0.0;
            timer->fps = fps;
            ++timer->rateChanges;
            return static_cast<CError*>(nullptr);
        });
    }
};

// A connector that records each request it is handed and answers with sendResult. Its client
// index comes from its attribute "client-index". onSend runs inside the send, before it returns.
class RecordingConnector : public CParamInterfaceClientConnector {
public:
    std::vector<Message> sent;
    bool sendResult = true;
    std::function<void(const Message&)> onSend;

    CError* init() override {
        if (CError* error = CParamInterfaceClientConnector::init()) return error;
        m_clientIndex = getAttrInt("client-index");
        return nullptr;
    }
    bool sendToBase(CByteBuffer& block) override {
        Message m(block.data(), block.data() + block.size());
        sent.push_back(m);
        if (onSend) onSend(m);
        return sendResult;
    }
    // Hands a reply to the endpoint as a poll would. [main thread]
    void deliver(const Message& m) {
        CByteBuffer block = bufferOf(m);
        deliverBaseData(block);
    }
    std::vector<Message> takeSent() {
        std::vector<Message> out;
        out.swap(sent);
        return out;
    }
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CParamInterfaceClientConnector::registerTypeEvents(record);
    }
};

// Finds the editor's endpoint through its attribute "interface-client", as controls do; the
// result of every lookup is checked, so a missing client is logged and the work skipped.
class ClientUser : public CObject {
public:
    CTarget<CParamInterfaceClient*> client;

    void bindClient() {
        client.init(this, CString::emptyString, CString::emptyString, nullptr, CString("interface-client"));
        client.reportMissing = true;
    }
};

// Records what one parameter listening receives, one line per call:
//   "info none" / "info <name> size <element size>", "values g<group> f<first> n<count> [v ...]".
// Attribute "param": the parameter it listens to from its init on.
class ParamRecorder : public ClientUser, public CParamInterfaceParamListener {
public:
    std::vector<std::string> calls;
    int32_t id = CParamInterfaceClient::kNoId;
    CAudioParamInfo* info = nullptr;
    std::function<void(const std::string&)> onCall;

    ~ParamRecorder() override { CAudioParamInfo::destroy(info); }
    CError* init() override {
        if (CError* error = CObject::init()) return error;
        bindClient();
        if (CParamInterfaceClient* c = client.get()) id = c->listenParam(getAttrString("param"), this);
        return nullptr;
    }
    CError* onParamInfo(CInterfaceMessageReader& reader) override {
        int32_t hasInfo = 0;
        if (CError* error = reader.readInt(hasInfo)) return error;
        if (hasInfo == 1) {
            if (CError* error = CAudioParamInfo::loadNew(info, reader)) return error;
            add("info " + str(info->name) + " size " + std::to_string(info->elementSize));
        } else {
            CAudioParamInfo::destroy(info);
            add("info none");
        }
        return nullptr;
    }
    CError* onParamValues(const CAudioParamUpdate& u) override {
        std::ostringstream line;
        line << "values g" << u.group << " f" << u.firstElement << " n" << u.elementCount;
        if (u.dataType == 0 && u.values)
            for (int32_t i = 0; i < u.elementCount * u.elementSize; ++i) line << " " << u.values[i];
        add(line.str());
        return nullptr;
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    static void registerTypeEvents(CObjectTypeRecord& record) { CObject::registerTypeEvents(record); }

private:
    void add(const std::string& line) {
        calls.push_back(line);
        if (onCall) onCall(line); // last: it may destroy this object
    }
};

// Records what one registry listening receives:
//   "listen <id as the variable holds it>", "update <factory> <registry id> <index> <names,...>",
//   "preset <request id> <name>", "bank <request id> <name> <count>", "missing <request id>".
// Attribute "registry": the registry it listens to from its init on.
class RegistryRecorder : public ClientUser, public CParamInterfaceRegistryListener {
public:
    std::vector<std::string> calls;
    int32_t id = CParamInterfaceClient::kNoId;

    CError* init() override {
        if (CError* error = CObject::init()) return error;
        bindClient();
        if (CParamInterfaceClient* c = client.get()) c->listenRegistry(getAttrString("registry"), this, id);
        return nullptr;
    }
    void onRegistryListen() override { calls.push_back("listen " + std::to_string(id)); }
    void onRegistryUpdate(bool factory, const CString& registryId, const CStringArray& names,
                          int32_t index) override {
        std::string line = "update " + std::to_string(factory ? 1 : 0) + " " + str(registryId) + " " +
                           std::to_string(index) + " ";
        for (int32_t i = 0; i < names.count(); ++i) {
            if (i) line += ",";
            line += str(names[i]);
        }
        calls.push_back(line);
    }
    CError* onPresetData(int32_t requestId, const CAudioPreset& preset) override {
        calls.push_back("preset " + std::to_string(requestId) + " " + str(preset.name()));
        return nullptr;
    }
    CError* onBankData(int32_t requestId, const CAudioPresetBank& bank) override {
        calls.push_back("bank " + std::to_string(requestId) + " " + str(bank.name()) + " " +
                        std::to_string(bank.presetCount()));
        return nullptr;
    }
    CError* onRegistryDataMissing(int32_t requestId) override {
        calls.push_back("missing " + std::to_string(requestId));
        return nullptr;
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    static void registerTypeEvents(CObjectTypeRecord& record) { CObject::registerTypeEvents(record); }
};

// Follows the endpoint's "undo-history-changed" through its typed reference's forwarded event
// and records "<position>: <title>|<title>..." each time.
class HistoryWatcher : public ClientUser {
public:
    std::vector<std::string> seen;

    CError* init() override {
        if (CError* error = CObject::init()) return error;
        bindClient();
        client.addEvent(CString("undo-history-changed"), CString("history-changed"));
        return nullptr;
    }
    CError* onHistoryChanged() {
        CParamInterfaceClient* c = client.get();
        if (!c) return nullptr;
        std::string line = std::to_string(c->undoHistoryPosition()) + ":";
        for (int32_t i = 0; i < c->undoHistoryTitles().count(); ++i) {
            line += i ? "|" : " ";
            line += str(c->undoHistoryTitles()[i]);
        }
        seen.push_back(line);
        return nullptr;
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(seen);
        return out;
    }
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setEventHandler("history-changed", [](CObject* o) {
            return static_cast<HistoryWatcher*>(o)->onHistoryChanged();
        });
    }
};

inline void registerHeadlessTypes() {
    static const CObjectCreatorEntry table[] = {
        {"test:history-watcher", createObjectOf<HistoryWatcher>, HistoryWatcher::registerTypeEvents},
        {"test:manual-timer", createObjectOf<ManualTimer>, ManualTimer::registerTypeEvents},
        {"test:param-interface-client", createObjectOf<HeadlessClient>, HeadlessClient::registerTypeEvents},
        {"test:param-recorder", createObjectOf<ParamRecorder>, ParamRecorder::registerTypeEvents},
        {"test:recording-connector", createObjectOf<RecordingConnector>,
         RecordingConnector::registerTypeEvents},
        {"test:registry-recorder", createObjectOf<RegistryRecorder>, RegistryRecorder::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!CObjectTypeRegistry::findCreator(CString("test:param-interface-client")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

// An editor template whose connector runs on the timer the template timerTag makes.
inline std::string timedEditorTemplate(const std::string& name, const std::string& timerTag) {
    return R"(
    <template name=")" +
           name + R"(">
        <ui:ui-event-bridge>
            <core:object name="global-data">
                <core:object name="frames-per-second" frames-per-second="40"/>
            </core:object>
            <other:param-interface-client-connector-uni name="interface-client-connector" timer-tag=")" +
           timerTag + R"("
                base-connector="plugin.interface-base-connector"
                fps="{*/ui.global-data.frames-per-second frames-per-second}"/>
            <test:param-interface-client name="interface-client" client-connector="^interface-client-connector"/>
        </ui:ui-event-bridge>
    </template>)";
}

// The editor templates, added to the channel world's definitions: a manual timer, an editor on
// it, one on the channel world's update timer, and the ones below.
inline std::string headlessTemplates() {
    return R"(
    <template name="test-manual-timer">
        <test:manual-timer/>
    </template>)" +
           timedEditorTemplate("test-editor", "test-manual-timer") +
           timedEditorTemplate("test-editor-clocked", "test-update-timer") + R"(
    <template name="test-editor-bare">
        <ui:ui-event-bridge>
            <other:param-interface-client-connector-uni name="interface-client-connector"
                base-connector="plugin.interface-base-connector"/>
            <test:param-interface-client name="interface-client" client-connector="^interface-client-connector"/>
        </ui:ui-event-bridge>
    </template>
    <template name="test-lone-client">
        <test:param-interface-client client-connector="^nowhere"/>
    </template>
    <template name="test-param-recorder">
        <test:param-recorder interface-client="ui.interface-client"/>
    </template>
    <template name="test-registry-recorder">
        <test:registry-recorder interface-client="ui.interface-client"/>
    </template>
    <template name="test-history-watcher">
        <test:history-watcher interface-client="ui.interface-client"/>
    </template>
)";
}

// The channel world's definitions with the editor templates added, among them one editor with a
// recording connector per client index tests use ("test-editor-recording-<index>").
inline std::string headlessDefinitions() {
    std::string defs = kChannelDefinitions;
    std::string added = headlessTemplates();
    for (int index : {0, 2, 32767, 32768})
        added += "<template name=\"test-editor-recording-" + std::to_string(index) +
                 "\"><ui:ui-event-bridge><test:recording-connector name=\"interface-client-connector\" "
                 "client-index=\"" +
                 std::to_string(index) +
                 "\"/><test:param-interface-client name=\"interface-client\" "
                 "client-connector=\"^interface-client-connector\"/></ui:ui-event-bridge></template>\n";
    const std::string end = "</definitions>";
    defs.insert(defs.rfind(end), added);
    return defs;
}

// One headless editor.
struct HeadlessEditor {
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CParamInterfaceClientConnector* connector = nullptr;
    CParamInterfaceClient* client = nullptr;
    std::string buildError;

    CParamInterfaceClientConnectorUni* uni() const {
        return dynamic_cast<CParamInterfaceClientConnectorUni*>(connector);
    }
    RecordingConnector* recording() const { return dynamic_cast<RecordingConnector*>(connector); }
    ManualTimer* timer() const { return uni() ? dynamic_cast<ManualTimer*>(uni()->timer()) : nullptr; }
    // One tick of the manual timer: the connector takes its replies in and dispatches them.
    void tick() {
        ASSERT_NE(timer(), nullptr);
        timer()->tick();
    }
    void poll() { CError::destroy(connector->pollBaseData()); }

    // An editor object made from one of the recorder templates, with its creation attributes.
    template <class T>
    T* add(const char* templateName, const char* name,
           std::vector<std::pair<const char*, const char*>> attrs) {
        CAttrMap attributes;
        for (const auto& [key, value] : attrs) attributes.findOrInsertCStr(key)->value.setTextCStr(value);
        T* out = nullptr;
        CError* error = ui->createChild(out, CString(templateName), CString(name), true, &attributes);
        EXPECT_EQ(error, nullptr) << str(CError::getText(error));
        CError::destroy(error);
        return out;
    }
    ParamRecorder* listenParam(const char* name, const char* param) {
        return add<ParamRecorder>("test-param-recorder", name, {{"param", param}});
    }
    RegistryRecorder* listenRegistry(const char* name, const char* registry) {
        return add<RegistryRecorder>("test-registry-recorder", name, {{"registry", registry}});
    }
    HistoryWatcher* watchHistory(const char* name) {
        return add<HistoryWatcher>("test-history-watcher", name, {});
    }
};

// The channel world with headless editors made from the templates above.
class HeadlessWorld : public ChannelWorld {
public:
    void SetUp() override {
        registerHeadlessTypes();
        ChannelWorld::SetUp();
    }
    std::string definitions() const override { return headlessDefinitions(); }
    void TearDown() override {
        while (!headless.empty()) closeHeadless(*headless.back());
        ChannelWorld::TearDown();
    }

    // Builds an editor from a template, as the host opens one: the instance's root handed over
    // first, then the tree built and initialised.
    HeadlessEditor& openHeadless(const char* templateName = "test-editor") {
        auto editor = std::make_unique<HeadlessEditor>();
        editor->root = new CObject();
        editor->root->initAsRoot(poolNew<CEventRegistry>());
        CError::destroy(editor->root->setAttrPointer(CString("BaseConnectorRootPtr"), &pluginRoot, false));
        CError* error =
            editor->root->createChild(editor->ui, CString(templateName), CString("ui"), true, nullptr);
        editor->buildError = takeMessage(error);
        if (editor->ui) {
            editor->connector = dynamic_cast<CParamInterfaceClientConnector*>(
                editor->ui->findChild(CString("interface-client-connector")));
            editor->client =
                dynamic_cast<CParamInterfaceClient*>(editor->ui->findChild(CString("interface-client")));
        }
        headless.push_back(std::move(editor));
        return *headless.back();
    }
    void closeHeadless(HeadlessEditor& editor) {
        editor.root->destroy();
        for (auto it = headless.begin(); it != headless.end(); ++it)
            if (it->get() == &editor) {
                headless.erase(it);
                break;
            }
    }

    std::vector<std::unique_ptr<HeadlessEditor>> headless;
};

} // namespace chantest

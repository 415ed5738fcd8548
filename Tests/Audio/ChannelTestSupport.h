// Fixtures of the parameter-channel tests. The codec below writes requests and reads replies from
// the channel's message tables alone (field by field, little-endian), never through the endpoint's
// own writers, so that tests drive the audio side with raw bytes and check the bytes it answers.
// The world is an application started with test definitions: one instance tree ("plugin" with its
// collector, registries, base connector and an endpoint of the test type "test:interface-base")
// and any number of editor trees, each with its event registry, its event bridge, a client
// connector registered with the instance and a recording client.
#pragma once

#include "ParamTestSupport.h"

#include "App/AppTestSupport.h"
#include "Audio/Channel/CParamEditGestureSink.h"
#include "Audio/Channel/CParamInterfaceBase.h"
#include "Audio/Channel/CParamInterfaceBaseConnectorUni.h"
#include "Audio/Channel/CParamInterfaceClient.h"
#include "Audio/Channel/CParamInterfaceClientConnectorUni.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Objects/CEventRegistry.h"

#include "Support/KelTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace chantest {

using namespace kel;
using namespace audiotest;

using Message = std::vector<uint8_t>;

// --- Codec ---------------------------------------------------------------------------------------

// An update record as the message tables lay it out: eight int32 (group, first element, element
// count, replace flag, element size, data type, single-group flag, single-element flag), then for
// real data count * element size doubles.
struct UpdateRecord {
    int32_t group = 0;
    int32_t first = 0;
    int32_t count = 0;
    int32_t replace = 0;
    int32_t elementSize = 1;
    int32_t dataType = 0;
    int32_t singleGroup = 0;
    int32_t singleElement = 0;
    std::vector<double> values;

    bool operator==(const UpdateRecord&) const = default;
};

inline void putUpdate(Bytes& b, const UpdateRecord& u) {
    b.i32(u.group).i32(u.first).i32(u.count).i32(u.replace).i32(u.elementSize).i32(u.dataType);
    b.i32(u.singleGroup).i32(u.singleElement);
    for (double v : u.values) b.f64(v);
}

// A one-value real record of group g, element e.
inline UpdateRecord oneValue(int32_t g, int32_t e, double v) {
    UpdateRecord u;
    u.group = g;
    u.first = e;
    u.count = 1;
    u.values = {v};
    return u;
}

// Requests, one per row of the request table.
struct Req {
    static Message createUndoData(int32_t id, const std::string& title, int32_t merge, int32_t mergeId) {
        return Bytes().str("create-undo-data").i32(id).str(title).i32(merge).i32(mergeId).get();
    }
    static Message removeUndoData(int32_t id) { return Bytes().str("remove-undo-data").i32(id).get(); }
    static Message submitUndoData(int32_t id, const std::string& title) {
        return Bytes().str("submit-undo-data").i32(id).str(title).get();
    }
    static Message requestUndoHistory(int32_t client) {
        return Bytes().str("request-undo-history").i32(client).get();
    }
    static Message setUndoHistoryPos(int32_t pos) {
        return Bytes().str("set-undo-history-pos").i32(pos).get();
    }
    static Message listenParam(const std::string& name, int32_t id) {
        return Bytes().str("listen-param").str(name).i32(id).get();
    }
    static Message unlistenParam(int32_t id) { return Bytes().str("unlisten-param").i32(id).get(); }
    static Message changeParam(int32_t id, int32_t undoId, const UpdateRecord& u) {
        Bytes b;
        b.str("change-param").i32(id).i32(undoId);
        putUpdate(b, u);
        return b.get();
    }
    static Message resetParam(int32_t id, int32_t group, int32_t element, int32_t undoId, int32_t flag) {
        return Bytes().str("reset-param").i32(id).i32(group).i32(element).i32(undoId).i32(flag).get();
    }
    static Message listenRegistry(const std::string& name, int32_t id) {
        return Bytes().str("listen-registry").str(name).i32(id).get();
    }
    static Message unlistenRegistry(int32_t id) { return Bytes().str("unlisten-registry").i32(id).get(); }
    static Message setCurrentProgram(int32_t id, int32_t index) {
        return Bytes().str("set-current-program").i32(id).i32(index).get();
    }
    static Message renamePreset(int32_t id, int32_t index, const std::string& title) {
        return Bytes().str("rename-preset").i32(id).i32(index).str(title).get();
    }
    static Message activateFactoryPreset(int32_t id, int32_t index) {
        return Bytes().str("activate-factory-preset").i32(id).i32(index).get();
    }
    static Message activatePreset(int32_t id, int32_t group, const std::vector<uint8_t>& preset) {
        return Bytes().str("activate-preset").i32(id).i32(group).raw(preset).get();
    }
    static Message requestPreset(int32_t id, int32_t requestId, int32_t factory, int32_t index,
                                 int32_t group) {
        return Bytes().str("request-preset").i32(id).i32(requestId).i32(factory).i32(index).i32(group).get();
    }
    static Message requestBank(int32_t id, int32_t requestId, int32_t factory) {
        return Bytes().str("request-bank").i32(id).i32(requestId).i32(factory).get();
    }
    static Message setDefaultPreset(int32_t id, const std::vector<uint8_t>& preset) {
        return Bytes().str("set-default-preset").i32(id).raw(preset).get();
    }
    static Message byId(const char* name, int32_t id) { return Bytes().str(name).i32(id).get(); }
};

// Reads a reply field by field; a read past the end marks it bad and gives zeros.
class Reply {
public:
    explicit Reply(const Message& bytes) : m_bytes(bytes) { m_name = str(); }
    const std::string& name() const { return m_name; }
    int32_t i32() {
        if (!need(4)) return 0;
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= uint32_t(m_bytes[m_pos + size_t(k)]) << (8 * k);
        m_pos += 4;
        return int32_t(v);
    }
    double f64() {
        if (!need(8)) return 0;
        uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits |= uint64_t(m_bytes[m_pos + size_t(k)]) << (8 * k);
        m_pos += 8;
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    std::string str() {
        const int32_t n = i32();
        if (n < 0 || !need(size_t(n))) return {};
        std::string s(m_bytes.begin() + long(m_pos), m_bytes.begin() + long(m_pos) + n);
        m_pos += size_t(n);
        return s;
    }
    std::vector<uint8_t> raw(size_t n) {
        if (!need(n)) return {};
        std::vector<uint8_t> out(m_bytes.begin() + long(m_pos), m_bytes.begin() + long(m_pos + n));
        m_pos += n;
        return out;
    }
    UpdateRecord update() {
        UpdateRecord u;
        u.group = i32();
        u.first = i32();
        u.count = i32();
        u.replace = i32();
        u.elementSize = i32();
        u.dataType = i32();
        u.singleGroup = i32();
        u.singleElement = i32();
        if (u.dataType == 0 && u.count > 0 && u.elementSize > 0)
            for (int32_t i = 0; i < u.count * u.elementSize; ++i) u.values.push_back(f64());
        return u;
    }
    std::vector<uint8_t> rest() { return raw(m_bytes.size() - m_pos); }
    bool atEnd() const { return m_pos == m_bytes.size(); }
    bool bad() const { return m_bad; }

private:
    bool need(size_t n) {
        if (m_pos + n <= m_bytes.size()) return true;
        m_bad = true;
        return false;
    }
    Message m_bytes;
    size_t m_pos = 0;
    bool m_bad = false;
    std::string m_name;
};

inline std::vector<std::string> namesOf(const std::vector<Message>& replies) {
    std::vector<std::string> names;
    for (const Message& m : replies) names.push_back(Reply(m).name());
    return names;
}

// "update-undo-history": position and titles.
struct History {
    int32_t position = -1;
    std::vector<std::string> titles;
};
inline History historyOf(const Message& m) {
    Reply r(m);
    History h;
    h.position = r.i32();
    const int32_t n = r.i32();
    for (int32_t i = 0; i < n; ++i) h.titles.push_back(r.str());
    EXPECT_TRUE(r.atEnd());
    return h;
}

// --- Test objects --------------------------------------------------------------------------------

// An editor-side endpoint that records every reply it is given, whole; replies named
// "test-fail" fail. onReply, when set, runs on each reply (a handler that sends requests).
class TestClient : public CParamInterfaceClient {
public:
    std::vector<Message> received;
    std::function<void(const Message&)> onReply;

    CError* record() {
        const CInterfaceMessageReader& r = messageReader();
        Message m(r.data(), r.data() + r.size());
        received.push_back(m);
        if (onReply) onReply(m);
        return nullptr;
    }
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        for (const char* name : {"update-undo-history", "update-param-info", "update-param",
                                 "update-registry", "registry-data", "test-reply"})
            record.setEventHandler(name, [](CObject* o) { return static_cast<TestClient*>(o)->record(); });
        record.setEventHandler("test-fail", [](CObject* o) {
            return chainError(nullptr, KEL_LOC("Test/TestClient", 1), o->getFullName(),
                              CString("@kelstr_Test_fail Reply refused."));
        });
    }
};

class TestEndpoint : public CParamInterfaceBase {
public:
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CParamInterfaceBase::registerTypeEvents(record);
    }
};

// Records host gestures as "begin <param> g e" / "end <param> g e", the parameter by its last name.
class GestureRecorder : public CParamEditGestureSink {
public:
    std::vector<std::string> events;
    void beginParamEdit(CAudioParam& p, int32_t g, int32_t e) override { add("begin", p, g, e); }
    void endParamEdit(CAudioParam& p, int32_t g, int32_t e) override { add("end", p, g, e); }

private:
    void add(const char* what, CAudioParam& p, int32_t g, int32_t e) {
        std::string name = str(p.name());
        name = name.substr(name.rfind('.') + 1);
        events.push_back(std::string(what) + " " + name + " " + std::to_string(g) + " " + std::to_string(e));
    }
};

inline void registerChannelTestTypes() {
    static const CObjectCreatorEntry table[] = {
        {"test:interface-base", createObjectOf<TestEndpoint>, TestEndpoint::registerTypeEvents},
        {"test:interface-client", createObjectOf<TestClient>, TestClient::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!CObjectTypeRegistry::findCreator(CString("test:interface-base")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

constexpr const char* kChannelDefinitions = R"(<definitions>
    <core:object name="audio">
        <core:object name="cvt">
            <audio:cvt-real name="real" decimals="2"/>
            <audio:cvt-text name="text"/>
        </core:object>
        <core:object name="modMain">
            <audio:param name="gain" element-size="1" is-storable="true" converter="shared::audio.cvt.real"
                         min-values="0" max-values="100" def-values="10"/>
            <core:object name="eq">
                <audio:param name="bands" element-size="1" is-storable="true" converter="shared::audio.cvt.real"
                             min-values="0" max-values="100" def-values="1,2;3;4,5,6"/>
            </core:object>
            <audio:param name="pair" element-size="2" is-storable="true"
                         converter="shared::audio.cvt.real" converter2="shared::audio.cvt.real"
                         min-values="0 0" max-values="100 100" def-values="1 2"/>
            <audio:param name="preset-name" element-size="1" data-type="string" is-storable="true"
                         converter="shared::audio.cvt.text" def-values="Default"/>
        </core:object>
    </core:object>
    <template name="test-update-timer">
        <core:timer/>
    </template>
    <template name="plugin">
        <core:object>
            <audio:audio-env name="audio-env"/>
            <audio:param-collector name="param-collector" env="^audio-env"/>
            <other:param-interface-base-connector-uni name="interface-base-connector"/>
            <test:interface-base name="interface-base" base-connector="^interface-base-connector"
                                 param-collector="^param-collector" undo-count-max="32"/>
            <audio:param-registry name="param-registry" id="z0or" hierarchy="plugin.modMain" is-master="true"
                                  preset-naming="Master preset" file="TestBank.cbf" def-name-remap="plugin=audio"
                                  param-collector="^param-collector" param-undo="^interface-base"
                                  preset-name-param="plugin.modMain.preset-name"/>
            <audio:param-registry name="param-registry-eq" id="z0or0" hierarchy="plugin.modMain.eq"
                                  preset-naming="Bands" def-name-remap="plugin=audio"
                                  param-collector="^param-collector" param-undo="^interface-base"/>
        </core:object>
    </template>
</definitions>)";

// A real parameter item laid out by hand: the definition's name, then a data set of version 1,
// element size 1, data type 0 and one group holding values.
inline std::vector<uint8_t> gainItem(double gain) {
    return Bytes().str("audio.modMain.gain").i32(1).i32(1).i32(0).i32(1).i32(1).f64(gain).get();
}

inline CByteBuffer bufferOf(const std::vector<uint8_t>& bytes) {
    CByteBuffer buffer;
    buffer.resize(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return buffer;
}

inline CAudioPreset gainPreset(const char* name, double gain) {
    CAudioPreset preset;
    preset.setName(CString(name));
    preset.items().findOrInsert(CString("gain"))->value = bufferOf(gainItem(gain));
    return preset;
}

inline std::vector<uint8_t> presetBytes(const CAudioPreset& preset) {
    CWriteSeqBuffer out;
    EXPECT_EQ(takeMessage(preset.save(out)), "");
    return contents(out);
}

// One editor: its tree, its connector and its recording client.
struct Editor {
    CObject* root = nullptr;
    CParamInterfaceClientConnectorUni* connector = nullptr;
    TestClient* client = nullptr;
    std::string initError;

    // Runs one request; the send's result.
    bool send(const Message& m) {
        CByteBuffer block = bufferOf(m);
        return connector->sendToBase(block);
    }
    // Polls, then hands out (and forgets) what the client received.
    std::vector<Message> poll() {
        CError::destroy(connector->pollBaseData());
        return take();
    }
    std::vector<Message> take() {
        std::vector<Message> out;
        out.swap(client->received);
        return out;
    }
    int32_t index() const { return connector->clientIndex(); }
    // A listener or undo id of this editor: (client index << 16) + n.
    int32_t id(int32_t n) const { return (index() << 16) + n; }
};

// An editor tree as the host opens it: the instance's root handed over in "BaseConnectorRootPtr",
// the connector registered in its init (its error in initError), then a client of clientType
// attached to it. The caller owns root and destroys it after detaching the client.
inline void openEditorTree(CObject*& instanceRoot, const char* clientType, CObject*& root,
                           CParamInterfaceClientConnectorUni*& connector, CObject*& client,
                           std::string& initError) {
    root = new CObject();
    root->initAsRoot(poolNew<CEventRegistry>());
    CError::destroy(root->setAttrPointer(CString("BaseConnectorRootPtr"), &instanceRoot, false));
    CObject* ui = nullptr;
    CError::destroy(root->addChild(ui, CString("ui:ui-event-bridge"), CString("ui"), false));
    CObject* object = nullptr;
    CError::destroy(ui->addChild(object, CString("other:param-interface-client-connector-uni"),
                                 CString("interface-client-connector"), false));
    connector = dynamic_cast<CParamInterfaceClientConnectorUni*>(object);
    CError::destroy(
        object->setAttr(CString("base-connector"), CString("plugin.interface-base-connector"), false));
    initError = takeMessage(object->init());
    client = nullptr;
    CError::destroy(ui->addChild(client, CString(clientType), CString("interface-client"), false));
}

class ChannelWorld : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_FALSE(m_folder.path().empty());
        m_env.set("XDG_CONFIG_HOME", m_folder.path());
        m_env.set("HOME", m_folder.path());
        ensureAudioTypes();
        registerChannelTestTypes();
        resources.addDefinition("SharedData.xml", definitions());
        CAudioPresetBank bank;
        bank.setName(CString("Test"));
        bank.addPreset() = gainPreset("z0or:One", 11.0);
        bank.addPreset() = gainPreset("z0or:Two", 12.0);
        bank.addPreset() = gainPreset("z0or:Three", 13.0);
        CWriteSeqBuffer bankBytes;
        ASSERT_EQ(takeMessage(bank.save(bankBytes)), "");
        CWriteSeqBuffer block;
        ASSERT_EQ(takeMessage(
                      block.writeCompressedData(bufferOf(contents(bankBytes)), CAudioPresetBank::kBlockTag)),
                  "");
        resources.addBytes("TestBank.cbf", contents(block));
        start = std::make_unique<apptest::StartScope>(resources.table());
        ASSERT_EQ(start->error, "");
        rebuild();
    }
    // The shared definitions the application starts with.
    virtual std::string definitions() const { return kChannelDefinitions; }
    // Makes the instance tree, binds its parameters and runs program 0.
    void rebuild() {
        pluginRoot = new CObject();
        pluginRoot->initAsRoot(nullptr);
        CError* error = pluginRoot->createChild(plugin, CString("plugin"), CString("plugin"), true, nullptr);
        ASSERT_EQ(error, nullptr) << str(CError::getText(error));
        collector = child<CAudioParamCollector>("param-collector");
        base = child<TestEndpoint>("interface-base");
        baseConnector = child<CParamInterfaceBaseConnectorUni>("interface-base-connector");
        master = child<CAudioParamRegistry>("param-registry");
        ASSERT_TRUE(collector && base && baseConnector && master);
        // Bound as the process graph binds its parameters: by definition, through the remapping.
        const std::vector<std::pair<CString, CString>> remaps{{CString("plugin"), CString("audio")}};
        for (const char* name : {"gain", "eq.bands", "pair", "preset-name"})
            param(name)->bindInfoFromDefs(remaps, nullptr, CAudioParamChangeContext());
        collector->bindAllParams();
        base->setEditGestureSink(&gestures);
    }
    // Destroys the instance tree (its endpoint is released first); editors stay.
    void destroyInstance() {
        pluginRoot->destroy();
        pluginRoot = nullptr;
    }
    void closeEditorFor(Editor& editor) { closeEditor(editor); }
    void TearDown() override {
        while (!editors.empty()) closeEditor(*editors.back());
        if (pluginRoot) pluginRoot->destroy();
        start.reset();
    }
    template <class T>
    T* child(const char* name) {
        return dynamic_cast<T*>(plugin->findChild(CString(name)));
    }
    CAudioParam* param(const char* name) {
        return collector->getParam(CString((std::string("plugin.modMain.") + name).c_str()));
    }

    // An editor tree as the host opens it: the instance's root handed over in
    // "BaseConnectorRootPtr", the connector registered in its init.
    Editor& openEditor() {
        auto editor = std::make_unique<Editor>();
        CObject* client = nullptr;
        openEditorTree(pluginRoot, "test:interface-client", editor->root, editor->connector, client,
                       editor->initError);
        editor->client = dynamic_cast<TestClient*>(client);
        editor->connector->attachClient(editor->client);
        editors.push_back(std::move(editor));
        return *editors.back();
    }
    void closeEditor(Editor& editor) {
        if (editor.connector) editor.connector->detachClient();
        editor.root->destroy();
        for (auto it = editors.begin(); it != editors.end(); ++it)
            if (it->get() == &editor) {
                editors.erase(it);
                break;
            }
    }

    kel::test::CTempFolder m_folder{"param-channel"};
    kel::test::CEnvironment m_env;
    apptest::ResourceTable resources;
    std::unique_ptr<apptest::StartScope> start;
    CObject* pluginRoot = nullptr;
    CObject* plugin = nullptr;
    CAudioParamCollector* collector = nullptr;
    TestEndpoint* base = nullptr;
    CParamInterfaceBaseConnectorUni* baseConnector = nullptr;
    CAudioParamRegistry* master = nullptr;
    GestureRecorder gestures;
    std::vector<std::unique_ptr<Editor>> editors;
};

} // namespace chantest

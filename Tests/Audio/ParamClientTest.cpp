// The editor-side parameter endpoint. First against a connector that records the requests (ids,
// the exact bytes of every request, what is stored before a send, unlistening exactly once, id
// exhaustion) and replies handed in as raw bytes (dispatch to the listeners, ids that name
// nothing, replies cut short, listeners that leave inside their callbacks); then whole headless
// editors on one instance, driven through their timers.
#include "HeadlessEditorSupport.h"

#include <algorithm>

namespace paramclienttest {

using namespace chantest;

namespace {

using Client = HeadlessWorld;

bool anyLine(kel::test::CLogCapture& log, const std::string& text) {
    const auto lines = log.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// A parameter listener that is no object of the tree, so that it may outlive the editor.
class LooseParamListener : public CParamInterfaceParamListener {
public:
    std::vector<std::string>* log = nullptr;
    CError* onParamInfo(CInterfaceMessageReader& reader) override {
        int32_t hasInfo = 0;
        if (CError* error = reader.readInt(hasInfo)) return error;
        if (log) log->push_back("info " + std::to_string(hasInfo));
        return nullptr;
    }
    CError* onParamValues(const CAudioParamUpdate& u) override {
        if (log) log->push_back("values g" + std::to_string(u.group));
        return nullptr;
    }
};

class LooseRegistryListener : public CParamInterfaceRegistryListener {
public:
    std::vector<std::string>* log = nullptr;
    const int32_t* idVariable = nullptr;
    void onRegistryListen() override {
        if (log) log->push_back("listen " + std::to_string(idVariable ? *idVariable : 0));
    }
};

// The requests of a recording editor, each reduced to its name and first int32 field.
std::vector<std::string> summary(const std::vector<Message>& sent) {
    std::vector<std::string> out;
    for (const Message& m : sent) {
        Reply r(m);
        const std::string name = r.name();
        out.push_back(name + " " +
                      std::to_string(name == "listen-param" || name == "listen-registry" ? (r.str(), r.i32())
                                                                                         : r.i32()));
    }
    return out;
}

std::vector<double> g_values{42.5, -1.25};

CAudioParamUpdate twoValues() {
    CAudioParamUpdate u;
    u.group = 1;
    u.firstElement = 3;
    u.elementCount = 2;
    u.replace = true;
    u.elementSize = 1;
    u.dataType = 0;
    u.isSingleGroup = false;
    u.isSingleElement = true;
    u.values = g_values.data();
    return u;
}

// The preset record laid out by hand: name, item count, then key and byte block (int32 count and
// the bytes) per item.
std::vector<uint8_t> gainPresetRecord(const char* name, double gain) {
    const std::vector<uint8_t> item = gainItem(gain);
    return Bytes().str(name).i32(1).str("gain").i32(int32_t(item.size())).raw(item).get();
}

// --- Ids ------------------------------------------------------------------------------------------

TEST_F(Client, TheFirstIdOfEachKindIsTheClientIndexShiftedPlusOne) {
    struct Case {
        const char* editor;
        int32_t first; // kNoId: refused
    };
    // (index << 16) + 1, worked out by hand; index 0x8000 would leave the int32 range.
    const Case cases[] = {
        {"test-editor-recording-0", 1},
        {"test-editor-recording-2", 131073},
        {"test-editor-recording-32767", 2147418113},
        {"test-editor-recording-32768", CParamInterfaceClient::kNoId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editor);
        HeadlessEditor& e = openHeadless(c.editor);
        ASSERT_EQ(e.buildError, "");
        kel::test::CLogCapture log;
        ParamRecorder* p = e.listenParam("p", "plugin.modMain.gain");
        RegistryRecorder* r = e.listenRegistry("r", "plugin.param-registry");
        const int32_t undo = e.client->createUndoData(CString("Step"), false, -1);
        EXPECT_EQ(p->id, c.first);
        EXPECT_EQ(r->id, c.first);
        EXPECT_EQ(undo, c.first);
        if (c.first == CParamInterfaceClient::kNoId) {
            // Refused, logged, nothing stored and nothing sent but the init's history request.
            EXPECT_TRUE(anyLine(log, "No parameter listener id left for client 32768."));
            EXPECT_TRUE(anyLine(log, "No registry listener id left for client 32768."));
            EXPECT_TRUE(anyLine(log, "No undo id left for client 32768."));
            EXPECT_EQ(e.client->paramListeningCount(), 0);
            EXPECT_EQ(r->take(), std::vector<std::string>{});
            EXPECT_EQ(summary(e.recording()->takeSent()),
                      std::vector<std::string>{"request-undo-history 32768"});
        } else {
            // The second of a kind counts on by one; the kinds count separately.
            EXPECT_EQ(e.listenParam("p2", "plugin.modMain.pair")->id, c.first + 1);
            EXPECT_EQ(e.client->createUndoData(CString("Step"), false, -1), c.first + 1);
            EXPECT_TRUE(log.lines().empty());
        }
        closeHeadless(e);
    }
}

TEST_F(Client, IdsRunOutAfter65535OfAKind) {
    HeadlessEditor& e = openHeadless("test-editor-recording-2");
    int32_t last = 0;
    for (int32_t n = 1; n <= CParamInterfaceClient::kMaxIdsPerKind; ++n)
        last = e.client->createUndoData(CString(), false, -1);
    // (2 << 16) + 65535: the last one that stays within client 2's range.
    EXPECT_EQ(last, 196607);
    e.recording()->takeSent();
    kel::test::CLogCapture log;
    EXPECT_EQ(e.client->createUndoData(CString(), false, -1), CParamInterfaceClient::kNoId);
    EXPECT_EQ(e.client->createUndoData(CString(), false, -1), CParamInterfaceClient::kNoId);
    EXPECT_TRUE(e.recording()->takeSent().empty());
    EXPECT_TRUE(anyLine(log, "No undo id left for client 2."));
    // The other kinds are untouched.
    EXPECT_EQ(e.listenParam("p", "plugin.modMain.gain")->id, 131073);
}

TEST_F(Client, AnEndpointWithoutConnectorMakesNoIds) {
    HeadlessEditor& e = openHeadless();
    // Its init fails: the connector it names does not exist. The object stays in the tree.
    CParamInterfaceClient* lone = nullptr;
    EXPECT_EQ(
        takeMessage(e.ui->createChild(lone, CString("test-lone-client"), CString("lone"), true, nullptr)),
        "Name attribute 'client-connector' refers to a non-existent object '^nowhere' ('ui.nowhere') at "
        "ui.lone.");
    ASSERT_NE(lone, nullptr);
    kel::test::CLogCapture log;
    LooseParamListener listener;
    EXPECT_EQ(lone->listenParam(CString("plugin.modMain.gain"), &listener), CParamInterfaceClient::kNoId);
    EXPECT_FALSE(lone->activatePreset(1, gainPreset("z0or:One", 1), -1));
    EXPECT_EQ(listener.paramListeningCount(), 0);
    EXPECT_TRUE(anyLine(log, "No parameter listener id made: no client connector attached."));
}

// --- Requests -------------------------------------------------------------------------------------

TEST_F(Client, EveryRequestIsWrittenFieldByField) {
    HeadlessEditor& e = openHeadless("test-editor-recording-2");
    ASSERT_EQ(e.buildError, "");
    // The init asks for the history with the client index.
    EXPECT_EQ(e.recording()->takeSent(), std::vector<Message>{Req::requestUndoHistory(2)});

    CParamInterfaceClient& c = *e.client;
    CAudioPreset preset = gainPreset("z0or:One", 11.0);
    UpdateRecord record{1, 3, 2, 1, 1, 0, 0, 1, g_values};
    struct Case {
        const char* name;
        std::function<void()> send;
        Message expected;
    };
    const Case cases[] = {
        {"change", [&] { c.changeParam(131073, twoValues(), 131074); },
         Req::changeParam(131073, 131074, record)},
        {"reset", [&] { c.resetParam(131073, -1, 4, -1, true); }, Req::resetParam(131073, -1, 4, -1, 1)},
        {"reset, flag off", [&] { c.resetParam(131073, 2, -1, 7, false); },
         Req::resetParam(131073, 2, -1, 7, 0)},
        {"create undo", [&] { c.createUndoData(CString("Knob move"), true, 12); },
         Req::createUndoData(131073, "Knob move", 1, 12)},
        {"create undo, no merge", [&] { c.createUndoData(CString(""), false, -1); },
         Req::createUndoData(131074, "", 0, -1)},
        {"remove undo", [&] { c.removeUndoData(131073); }, Req::removeUndoData(131073)},
        {"submit undo", [&] { c.submitUndoData(131074, CString("Done")); },
         Req::submitUndoData(131074, "Done")},
        {"history position", [&] { c.setUndoHistoryPos(3); }, Req::setUndoHistoryPos(3)},
        {"program", [&] { c.setCurrentProgram(131073, 2); }, Req::setCurrentProgram(131073, 2)},
        {"rename", [&] { c.renamePreset(131073, 1, CString("Warm")); }, Req::renamePreset(131073, 1, "Warm")},
        {"factory preset", [&] { c.activateFactoryPreset(131073, 0); },
         Req::activateFactoryPreset(131073, 0)},
        {"activate preset", [&] { c.activatePreset(131073, preset, -1); },
         Req::activatePreset(131073, -1, gainPresetRecord("z0or:One", 11.0))},
        {"request preset", [&] { c.requestPreset(131073, 99, true, -1, 3); },
         Req::requestPreset(131073, 99, 1, -1, 3)},
        {"request bank", [&] { c.requestBank(131073, -5, false); }, Req::requestBank(131073, -5, 0)},
        {"default preset", [&] { c.setDefaultPreset(131073, preset); },
         Req::setDefaultPreset(131073, gainPresetRecord("z0or:One", 11.0))},
        {"activate default", [&] { c.activateDefaultPreset(131073); },
         Req::byId("activate-default-preset", 131073)},
        {"exchange shadow", [&] { c.exchangeShadowPreset(131073); },
         Req::byId("exchange-shadow-preset", 131073)},
        {"update shadow", [&] { c.updateShadowPreset(131073); }, Req::byId("update-shadow-preset", 131073)},
    };
    for (const Case& k : cases) {
        k.send();
        EXPECT_EQ(e.recording()->takeSent(), std::vector<Message>{k.expected}) << k.name;
    }
}

TEST_F(Client, ActivatePresetReportsWhetherTheAudioSideAcceptedIt) {
    HeadlessEditor& e = openHeadless("test-editor-recording-2");
    const CAudioPreset preset = gainPreset("z0or:One", 11.0);
    EXPECT_TRUE(e.client->activatePreset(131073, preset, -1));
    e.recording()->sendResult = false;
    EXPECT_FALSE(e.client->activatePreset(131073, preset, -1));
}

TEST_F(Client, ListeningsAreStoredBeforeTheRequestRuns) {
    HeadlessEditor& e = openHeadless("test-editor-recording-2");
    std::vector<std::string> order;
    int32_t registryId = 0;
    LooseParamListener param;
    LooseRegistryListener registry;
    registry.log = &order;
    registry.idVariable = &registryId;
    e.recording()->onSend = [&](const Message& m) {
        Reply r(m);
        const std::string name = r.name();
        r.str();
        const int32_t id = r.i32();
        const bool stored = name == "listen-param"
                                ? e.client->isParamListening(id) && param.paramListeningCount() == 1
                                : e.client->isRegistryListening(id);
        order.push_back(name + " " + std::to_string(id) + (stored ? " stored" : " missing") + " var " +
                        std::to_string(registryId));
    };
    const int32_t paramId = e.client->listenParam(CString("plugin.modMain.gain"), &param);
    e.client->listenRegistry(CString("plugin.param-registry"), &registry, registryId);
    EXPECT_EQ(paramId, 131073);
    EXPECT_EQ(registryId, 131073);
    // The id variable is set before the send, and onRegistryListen comes after it.
    EXPECT_EQ(order, (std::vector<std::string>{"listen-param 131073 stored var 0",
                                               "listen-registry 131073 stored var 131073", "listen 131073"}));
    e.recording()->onSend = nullptr;
}

TEST_F(Client, UnlistenSendsOnlyForStoredIdsAndOnce) {
    HeadlessEditor& e = openHeadless("test-editor-recording-2");
    ParamRecorder* p = e.listenParam("p", "plugin.modMain.gain");
    RegistryRecorder* r = e.listenRegistry("r", "plugin.param-registry");
    e.recording()->takeSent();
    e.client->unlistenParam(p->id + 1);
    e.client->unlistenRegistry(r->id + 1);
    EXPECT_TRUE(e.recording()->takeSent().empty());
    for (int round = 0; round < 2; ++round) {
        e.client->unlistenParam(p->id);
        e.client->unlistenRegistry(r->id);
    }
    EXPECT_EQ(summary(e.recording()->takeSent()),
              (std::vector<std::string>{"unlisten-param 131073", "unlisten-registry 131073"}));
    EXPECT_EQ(p->paramListeningCount(), 0);
    EXPECT_EQ(r->registryListeningCount(), 0);
}

TEST_F(Client, EachListeningIsEndedExactlyOnce) {
    // Listeners outside the tree, so that they outlive the editor.
    auto a = std::make_unique<LooseParamListener>();
    auto b = std::make_unique<LooseParamListener>();
    auto c = std::make_unique<LooseParamListener>();
    auto d = std::make_unique<LooseParamListener>();
    auto r = std::make_unique<LooseRegistryListener>();
    HeadlessEditor& e = openHeadless("test-editor-recording-2");
    std::vector<Message> sent;
    e.recording()->onSend = [&](const Message& m) { sent.push_back(m); };
    CParamInterfaceClient& client = *e.client;
    const int32_t ida = client.listenParam(CString("plugin.modMain.gain"), a.get());
    const int32_t idb = client.listenParam(CString("plugin.modMain.pair"), b.get());
    const int32_t idc = client.listenParam(CString("plugin.modMain.eq.bands"), c.get());
    const int32_t idd = client.listenParam(CString("plugin.modMain.gain"), d.get());
    int32_t idr = 0;
    client.listenRegistry(CString("plugin.param-registry"), r.get(), idr);
    sent.clear();

    client.unlistenParam(idb); // by hand
    d.reset();                 // a listener that dies ends its own listening
    closeHeadless(e);          // release ends the rest, in ascending id order, params first
    EXPECT_EQ(summary(sent), (std::vector<std::string>{"unlisten-param " + std::to_string(idb),
                                                       "unlisten-param " + std::to_string(idd),
                                                       "unlisten-param " + std::to_string(ida),
                                                       "unlisten-param " + std::to_string(idc),
                                                       "unlisten-registry " + std::to_string(idr)}));
    // Nothing is left for the listeners to end when they go.
    EXPECT_EQ(a->paramListeningCount(), 0);
    EXPECT_EQ(r->registryListeningCount(), 0);
    a.reset();
    c.reset();
    r.reset();
}

TEST_F(Client, ListenersOutlivingAnEndpointDestroyedWithoutReleaseTouchNothing) {
    auto listener = std::make_unique<LooseParamListener>();
    HeadlessEditor& e = openHeadless("test-editor-recording-2");
    ASSERT_NE(e.client->listenParam(CString("plugin.modMain.gain"), listener.get()),
              CParamInterfaceClient::kNoId);
    // Unlinked and deleted as a tree would not do it: no release ran.
    e.client->parent()->removeChild(e.client);
    delete e.client;
    e.client = nullptr;
    EXPECT_EQ(listener->paramListeningCount(), 0);
    listener.reset(); // must not reach the freed endpoint (the sanitizer build checks)
}

TEST_F(Client, AnEndpointWhoseConnectorWasDestroyedSendsNothing) {
    HeadlessEditor& e = openHeadless();
    ParamRecorder* p = e.listenParam("gain", "plugin.modMain.gain");
    ASSERT_EQ(base->paramListenerCount(), 1);
    // Destroyed before the endpoint that is attached to it.
    e.connector->destroy();
    e.connector = nullptr;
    EXPECT_EQ(e.client->connector(), nullptr);
    EXPECT_FALSE(e.client->activatePreset(1, gainPreset("z0or:One", 1), -1));
    e.client->unlistenParam(p->id); // forgotten here; nothing reaches the audio side
    EXPECT_FALSE(e.client->isParamListening(p->id));
    EXPECT_EQ(base->paramListenerCount(), 1);
}

// --- Replies --------------------------------------------------------------------------------------

Message updateParamInfoWithout(int32_t id, bool withValues, const UpdateRecord& u) {
    Bytes b;
    b.str("update-param-info").i32(id).i32(0).i32(withValues ? 1 : 0);
    if (withValues) putUpdate(b, u);
    return b.get();
}

Message updateParam(int32_t id, const UpdateRecord& u) {
    Bytes b;
    b.str("update-param").i32(id);
    putUpdate(b, u);
    return b.get();
}

TEST_F(Client, ParameterRepliesReachTheirListener) {
    HeadlessEditor& e = openHeadless("test-editor-recording-2");
    ParamRecorder* p = e.listenParam("p", "plugin.modMain.gain");
    const int32_t id = p->id;
    kel::test::CLogCapture log;
    struct Case {
        const char* name;
        Message reply;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"information, then values",
         updateParamInfoWithout(id, true, oneValue(9999, 0, 7)),
         {"info none", "values g9999 f0 n1 7"}},
        {"information without values", updateParamInfoWithout(id, false, {}), {"info none"}},
        {"values", updateParam(id, oneValue(0, 2, 3.5)), {"values g0 f2 n1 3.5"}},
        // An id that names nothing is read no further: the bytes after it are never looked at.
        {"values for another id", Bytes().str("update-param").i32(id + 1).i32(-7).get(), {}},
        {"information for another id", Bytes().str("update-param-info").i32(id + 1).get(), {}},
    };
    for (const Case& c : cases) {
        e.recording()->deliver(c.reply);
        EXPECT_EQ(p->take(), c.calls) << c.name;
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Client, RegistryRepliesReachTheirListener) {
    HeadlessEditor& e = openHeadless("test-editor-recording-2");
    RegistryRecorder* r = e.listenRegistry("r", "plugin.param-registry");
    const int32_t id = r->id;
    EXPECT_EQ(r->take(), std::vector<std::string>{"listen 131073"});
    Bytes bank;
    bank.str("Test").i32(2).raw(gainPresetRecord("z0or:A", 1)).raw(gainPresetRecord("z0or:B", 2));
    kel::test::CLogCapture log;
    struct Case {
        const char* name;
        Message reply;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"session bank",
         Bytes().str("update-registry").i32(id).i32(0).str("z0or").i32(1).i32(2).str("A").str("B").get(),
         {"update 0 z0or 1 A,B"}},
        {"factory bank, no names",
         Bytes().str("update-registry").i32(id).i32(1).str("z0or").i32(-1).i32(0).get(),
         {"update 1 z0or -1 "}},
        {"a preset",
         Bytes().str("registry-data").i32(id).i32(77).i32(1).raw(gainPresetRecord("z0or:One", 4)).get(),
         {"preset 77 z0or:One"}},
        {"a bank",
         Bytes().str("registry-data").i32(id).i32(78).i32(0).raw(bank.get()).get(),
         {"bank 78 Test 2"}},
        {"nothing could be written",
         Bytes().str("registry-data").i32(id).i32(79).i32(-1).get(),
         {"missing 79"}},
        {"data for another id", Bytes().str("registry-data").i32(id + 1).i32(80).i32(1).get(), {}},
        {"update for another id", Bytes().str("update-registry").i32(id + 1).get(), {}},
    };
    for (const Case& c : cases) {
        e.recording()->deliver(c.reply);
        EXPECT_EQ(r->take(), c.calls) << c.name;
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Client, AnUndoHistoryIsTakenInWholeOrNotAtAll) {
    HeadlessEditor& e = openHeadless("test-editor-recording-2");
    HistoryWatcher* watcher = e.watchHistory("history");
    struct Case {
        const char* name;
        Message reply;
        std::vector<std::string> seen; // what the watcher hears; empty: rejected
        int32_t position;
        std::vector<std::string> titles;
        const char* logged;
    };
    const Case cases[] = {
        {"two titles",
         Bytes().str("update-undo-history").i32(1).i32(2).str("Undo history start").str("Gain").get(),
         {"1: Undo history start|Gain"},
         1,
         {"Undo history start", "Gain"},
         nullptr},
        {"one title short",
         Bytes().str("update-undo-history").i32(2).i32(3).str("Undo history start").str("Gain").get(),
         {},
         1,
         {"Undo history start", "Gain"},
         "Premature end of memory resource"},
        {"a count the bytes cannot hold",
         Bytes().str("update-undo-history").i32(2).i32(1000000000).get(),
         {},
         1,
         {"Undo history start", "Gain"},
         "Invalid text count 1000000000 in reply."},
        {"a negative count",
         Bytes().str("update-undo-history").i32(2).i32(-1).get(),
         {},
         1,
         {"Undo history start", "Gain"},
         "Invalid text count -1 in reply."},
        {"no position",
         Bytes().str("update-undo-history").get(),
         {},
         1,
         {"Undo history start", "Gain"},
         "Premature end of memory resource"},
        {"count 0", Bytes().str("update-undo-history").i32(0).i32(0).get(), {"0:"}, 0, {}, nullptr},
    };
    for (const Case& c : cases) {
        kel::test::CLogCapture log;
        e.recording()->deliver(c.reply);
        EXPECT_EQ(watcher->take(), c.seen) << c.name;
        EXPECT_EQ(e.client->undoHistoryPosition(), c.position) << c.name;
        std::vector<std::string> titles;
        for (int32_t i = 0; i < e.client->undoHistoryTitles().count(); ++i)
            titles.push_back(str(e.client->undoHistoryTitles()[i]));
        EXPECT_EQ(titles, c.titles) << c.name;
        if (c.logged)
            EXPECT_TRUE(anyLine(log, c.logged)) << c.name;
        else
            EXPECT_TRUE(log.lines().empty()) << c.name;
    }
}

TEST_F(Client, AListenerMayLeaveInsideItsCallback) {
    HeadlessEditor& e = openHeadless("test-editor-recording-2");
    struct Case {
        const char* name;
        const char* leaveOn; // the call during which the listener leaves
        bool destroy;        // dies (its destructor ends the listening) instead of unlistening
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"unlistens on the information", "info", false, {"info none"}},
        {"dies on the information", "info", true, {"info none"}},
        {"unlistens on the values", "values", false, {"info none", "values g9999 f0 n1 7"}},
        {"dies on the values", "values", true, {"info none", "values g9999 f0 n1 7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamRecorder* p = e.listenParam(c.name, "plugin.modMain.gain");
        const int32_t id = p->id;
        std::vector<std::string> calls;
        p->onCall = [&, p](const std::string& line) {
            calls.push_back(line);
            if (line.rfind(c.leaveOn, 0) != 0) return;
            if (c.destroy)
                p->destroy();
            else
                e.client->unlistenParam(p->id);
        };
        e.recording()->takeSent();
        // Two replies dispatched together: the second finds the listening gone.
        e.recording()->deliver(updateParamInfoWithout(id, true, oneValue(9999, 0, 7)));
        e.recording()->deliver(updateParam(id, oneValue(0, 0, 8)));
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(summary(e.recording()->takeSent()),
                  std::vector<std::string>{"unlisten-param " + std::to_string(id)});
        EXPECT_FALSE(e.client->isParamListening(id));
        if (!c.destroy) p->destroy();
        EXPECT_TRUE(e.recording()->takeSent().empty());
    }
}

// --- Headless editors on one instance -------------------------------------------------------------

TEST_F(Client, TwoEditorsSeeEachOthersChangesAndTheirOwnEcho) {
    HeadlessEditor& a = openHeadless();
    HeadlessEditor& b = openHeadless();
    ASSERT_EQ(a.buildError, "");
    ASSERT_EQ(b.buildError, "");
    EXPECT_EQ(a.client->clientIndex(), 0);
    EXPECT_EQ(b.client->clientIndex(), 1);
    ParamRecorder* pa = a.listenParam("gain", "plugin.modMain.gain");
    ParamRecorder* pb = b.listenParam("gain", "plugin.modMain.gain");
    EXPECT_EQ(pa->id, 1);
    EXPECT_EQ(pb->id, 65537);
    // Nothing arrives before a tick.
    EXPECT_TRUE(pa->calls.empty());
    a.tick();
    b.tick();
    // The format record carries the definition's default (10); group 0 holds what program "One"
    // of the world's bank set (11).
    const std::string info = "info " + str(param("gain")->info()->name) + " size 1";
    const std::vector<std::string> listened{info, "values g9999 f0 n1 10", "values g0 f0 n1 11"};
    EXPECT_EQ(pa->take(), listened);
    EXPECT_EQ(pb->take(), listened);

    a.client->changeParam(
        pa->id,
        [] {
            static const double v = 42;
            CAudioParamUpdate u;
            u.elementCount = 1;
            u.values = &v;
            return u;
        }(),
        CParamInterfaceClient::kNoId);
    EXPECT_EQ(storedValue(param("gain"), 0, 0), 42);
    a.tick();
    b.tick();
    EXPECT_EQ(pa->take(), std::vector<std::string>{"values g0 f0 n1 42"});
    EXPECT_EQ(pb->take(), std::vector<std::string>{"values g0 f0 n1 42"});

    // Whatever the reset writes, both editors hear the value the parameter now holds.
    b.client->resetParam(pb->id, 0, -1, CParamInterfaceClient::kNoId, false);
    const double reset = storedValue(param("gain"), 0, 0);
    EXPECT_NE(reset, 42);
    std::ostringstream line;
    line << "values g0 f0 n1 " << reset;
    a.tick();
    b.tick();
    EXPECT_EQ(pa->take(), std::vector<std::string>{line.str()});
    EXPECT_EQ(pb->take(), std::vector<std::string>{line.str()});
}

TEST_F(Client, AListenerMaySendRequestsWhoseAnswersComeInTheSamePoll) {
    HeadlessEditor& e = openHeadless();
    ParamRecorder* p = e.listenParam("gain", "plugin.modMain.gain");
    static const double five = 5;
    bool sent = false;
    p->onCall = [&](const std::string& line) {
        if (sent || line != "values g0 f0 n1 11") return;
        sent = true;
        CAudioParamUpdate u;
        u.elementCount = 1;
        u.values = &five;
        e.client->changeParam(p->id, u, CParamInterfaceClient::kNoId);
    };
    e.tick();
    const std::string info = "info " + str(param("gain")->info()->name) + " size 1";
    EXPECT_EQ(p->take(), (std::vector<std::string>{info, "values g9999 f0 n1 10", "values g0 f0 n1 11",
                                                   "values g0 f0 n1 5"}));
}

TEST_F(Client, AListeningOfSeveralGroupsGetsTheDefaultsThenEachGroup) {
    CAudioParam* bands = param("eq.bands");
    for (const Write& w : {Write{1, 0, {30}, true}, Write{2, 0, {40, 50, 60}, true}})
        bands->applyUpdate(w.update(), nullptr, CAudioParamChangeContext());
    HeadlessEditor& e = openHeadless();
    ParamRecorder* p = e.listenParam("bands", "plugin.modMain.eq.bands");
    e.tick();
    // The defaults are the definition's first row; then every group as it stands.
    const std::string info = "info " + str(bands->info()->name) + " size 1";
    EXPECT_EQ(p->take(), (std::vector<std::string>{info, "values g9999 f0 n2 1 2", "values g0 f0 n2 1 2",
                                                   "values g1 f0 n1 30", "values g2 f0 n3 40 50 60"}));
    // A parameter no definition names: the information says so and no values follow.
    ParamRecorder* unknown = e.listenParam("unknown", "plugin.modMain.nothing");
    e.tick();
    EXPECT_EQ(unknown->take(), std::vector<std::string>{"info none"});
}

TEST_F(Client, UndoStepsReachEveryEditorsHistory) {
    HeadlessEditor& a = openHeadless();
    HeadlessEditor& b = openHeadless();
    HistoryWatcher* wa = a.watchHistory("history");
    HistoryWatcher* wb = b.watchHistory("history");
    ParamRecorder* pa = a.listenParam("gain", "plugin.modMain.gain");
    ParamRecorder* pb = b.listenParam("gain", "plugin.modMain.gain");
    // Each init asked for the history; it arrives with the first tick.
    a.tick();
    b.tick();
    EXPECT_EQ(wa->take(), std::vector<std::string>{"0: Undo history start"});
    EXPECT_EQ(wb->take(), std::vector<std::string>{"0: Undo history start"});
    pa->take();
    pb->take();

    const int32_t undo = a.client->createUndoData(CString("Gain change"), false, -1);
    static const double v = 30;
    CAudioParamUpdate u;
    u.elementCount = 1;
    u.values = &v;
    a.client->changeParam(pa->id, u, undo);
    a.client->submitUndoData(undo, CString());
    a.tick();
    b.tick();
    EXPECT_EQ(wa->take(), std::vector<std::string>{"1: Undo history start|Gain change"});
    EXPECT_EQ(wb->take(), std::vector<std::string>{"1: Undo history start|Gain change"});
    pa->take();

    // Undone from the other editor: back to program "One"'s 11.
    b.client->setUndoHistoryPos(0);
    a.tick();
    b.tick();
    EXPECT_EQ(pa->take(), std::vector<std::string>{"values g0 f0 n1 11"});
    EXPECT_EQ(pb->take(), (std::vector<std::string>{"values g0 f0 n1 30", "values g0 f0 n1 11"}));
    EXPECT_EQ(wa->take(), std::vector<std::string>{"0: Undo history start|Gain change"});
}

TEST_F(Client, RegistriesPresetsAndBanksThroughTheChannel) {
    HeadlessEditor& e = openHeadless();
    RegistryRecorder* r = e.listenRegistry("presets", "plugin.param-registry");
    ParamRecorder* gain = e.listenParam("gain", "plugin.modMain.gain");
    // onRegistryListen at once, the answers with the tick.
    EXPECT_EQ(r->take(), std::vector<std::string>{"listen 1"});
    e.tick();
    // The current program is named after the preset-name parameter, which program "One" leaves
    // at "Default"; the factory bank is the world's bank as stored.
    EXPECT_EQ(r->take(), (std::vector<std::string>{"update 0 z0or 0 z0or:Default,z0or:Two,z0or:Three",
                                                   "update 1 z0or -1 z0or:One,z0or:Two,z0or:Three"}));
    gain->take();

    e.client->requestPreset(r->id, 55, true, 1, -1);
    e.client->requestBank(r->id, 56, true);
    e.tick();
    EXPECT_EQ(r->take(), (std::vector<std::string>{"preset 55 z0or:Two", "bank 56 Factory ROM 3"}));

    EXPECT_TRUE(e.client->activatePreset(r->id, gainPreset("z0or:Carried", 21), -1));
    EXPECT_FALSE(e.client->activatePreset(r->id, gainPreset("other:Foreign", 22), -1));
    EXPECT_EQ(storedValue(param("gain"), 0, 0), 21);
    e.tick();
    EXPECT_EQ(gain->take(), std::vector<std::string>{"values g0 f0 n1 21"});

    // A listening of a registry that does not exist is answered by nothing.
    RegistryRecorder* none = e.listenRegistry("none", "plugin.no-registry");
    e.tick();
    EXPECT_EQ(none->take(), std::vector<std::string>{"listen 2"});
}

// --- Timers and the typed reference --------------------------------------------------------------

TEST_F(Client, TheTimerFollowsTheGlobalFrameRate) {
    HeadlessEditor& e = openHeadless();
    ManualTimer* timer = e.timer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->fps, 40);
    CObject* setting = e.root->findObject(CString("ui.global-data.frames-per-second"));
    ASSERT_NE(setting, nullptr);
    ASSERT_EQ(takeMessage(setting->setAttr(CString("frames-per-second"), CString("25"), true)), "");
    EXPECT_EQ(e.timer(), timer);
    EXPECT_EQ(timer->fps, 25);

    // Without the global data there is no rate, so no timer: only a poll takes replies in.
    HeadlessEditor& bare = openHeadless("test-editor-bare");
    ASSERT_EQ(bare.buildError, "");
    EXPECT_EQ(bare.uni()->timer(), nullptr);
    ParamRecorder* p = bare.listenParam("gain", "plugin.modMain.gain");
    EXPECT_TRUE(p->calls.empty());
    bare.poll();
    EXPECT_EQ(p->take().size(), 3u);
}

TEST_F(Client, ARealTimerOnAVirtualClockDeliversAtItsRate) {
    CMainRunLoop& loop = CMainRunLoop::main();
    loop.bindToCurrentThread();
    CVirtualClock clock(100.0);
    loop.setClock(&clock);
    {
        HeadlessEditor& e = openHeadless("test-editor-clocked");
        ASSERT_EQ(e.buildError, "");
        ParamRecorder* p = e.listenParam("gain", "plugin.modMain.gain");
        loop.runUntilIdle();
        EXPECT_TRUE(p->calls.empty()); // no tick yet
        // 40 per second: the first tick comes 25 ms after the rate was set, and the poll it
        // posts runs on the same turn or the next.
        loop.runFor(0.03);
        EXPECT_EQ(p->take().size(), 3u);
        closeHeadless(e);
    }
    loop.runUntilIdle();
    loop.setClock(nullptr);
    loop.clear();
}

TEST_F(Client, ListenersWhoseClientIsMissingSkipTheirWork) {
    HeadlessEditor& e = openHeadless();
    kel::test::CLogCapture log;
    ParamRecorder* p =
        e.add<ParamRecorder>("test-param-recorder", "lost",
                             {{"param", "plugin.modMain.gain"}, {"interface-client", "ui.nowhere"}});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->id, CParamInterfaceClient::kNoId);
    EXPECT_EQ(e.client->paramListeningCount(), 0);
    EXPECT_TRUE(anyLine(log, "NULL pointer usage detected!"));
    EXPECT_TRUE(anyLine(log, "ui.nowhere"));
    // A reference that names an object of another class finds nothing either.
    RegistryRecorder* r = e.add<RegistryRecorder>(
        "test-registry-recorder", "wrong",
        {{"registry", "plugin.param-registry"}, {"interface-client", "ui.interface-client-connector"}});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->id, CParamInterfaceClient::kNoId);
    EXPECT_EQ(e.client->registryListeningCount(), 0);
}

} // namespace

} // namespace paramclienttest

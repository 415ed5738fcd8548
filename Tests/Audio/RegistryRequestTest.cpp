// The audio-side endpoint's registry requests, driven with raw request bytes: registry listeners
// and their "update-registry" replies, program switches and renames, preset and bank reads that
// echo the request id (and a failure that still answers it), the default preset, factory presets,
// presets carried in a request and the A/B comparison.
#include "ChannelTestSupport.h"

#include "Core/Streams/CMemoryReader.h"

#include <algorithm>

namespace registryrequesttest {

using namespace chantest;

namespace {

using Registry = ChannelWorld;

// Matches by substring, so a caller can pass just the message and ignore whatever else the logger
// puts on the line.
bool anyLine(kel::test::CLogCapture& log, const std::string& text) {
    const auto lines = log.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// "update-registry" as its table lays it out.
struct RegistryState {
    int32_t listenerId = 0;
    // The -2 defaults match no kind or index that the tests expect. Since -1 is a real index here
    // (no current entry), it could not serve as the unset mark.
    int32_t kind = -2;
    std::string id;
    int32_t index = -2;
    std::vector<std::string> names;
    // Compares member by member, names and their order included, so one EXPECT_EQ checks a whole
    // reply.
    bool operator==(const RegistryState&) const = default;
};

// Each read consumes bytes, so the calls must stay in the order of the message's fields: name,
// listener id, kind, id, index, count, then that many strings. The atEnd check catches extra bytes
// after the last name. The checks are EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value.
RegistryState stateOf(const Message& m) {
    Reply r(m);
    EXPECT_EQ(r.name(), "update-registry");
    RegistryState s;
    s.listenerId = r.i32();
    s.kind = r.i32();
    s.id = r.str();
    s.index = r.i32();
    const int32_t n = r.i32();
    for (int32_t i = 0; i < n; ++i) s.names.push_back(r.str());
    EXPECT_TRUE(r.atEnd());
    return s;
}

// The factory bank as the test bank holds it; the session bank's current program (0) is named
// after the preset-name parameter, which program "One" leaves at its default "Default".
const std::vector<std::string> kFactory{"z0or:One", "z0or:Two", "z0or:Three"};
const std::vector<std::string> kPrograms{"z0or:Default", "z0or:Two", "z0or:Three"};

// One request yields two messages that carry the same listener id and differ in kind: 0 for the
// session bank, 1 for the factory bank. The factory state has index -1, while the session state
// gives its current program, 0.
TEST_F(Registry, ListeningToTheMasterSendsTheSessionThenTheFactoryBank) {
    Editor& e = openEditor();
    const int32_t id = e.id(1);
    ASSERT_TRUE(e.send(Req::listenRegistry("plugin.param-registry", id)));
    const auto got = e.poll();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(stateOf(got[0]), (RegistryState{id, 0, "z0or", 0, kPrograms}));
    EXPECT_EQ(stateOf(got[1]), (RegistryState{id, 1, "z0or", -1, kFactory}));
    // Once per id.
    ASSERT_TRUE(e.send(Req::listenRegistry("plugin.param-registry", id)));
    // The repeated request still succeeds; it just sends no second pair of states.
    EXPECT_TRUE(e.poll().empty());
}

// The reply has kind 0, index -1 and no names, and no factory state follows it.
TEST_F(Registry, AnotherRegistrySendsOneEmptyState) {
    Editor& e = openEditor();
    ASSERT_TRUE(e.send(Req::listenRegistry("plugin.param-registry-eq", e.id(1))));
    const auto got = e.poll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(stateOf(got[0]), (RegistryState{e.id(1), 0, "z0or0", -1, {}}));
}

TEST_F(Registry, IdsWithoutARegistryFailWithTheirMessages) {
    Editor& e = openEditor();
    ASSERT_TRUE(e.send(Req::listenRegistry("no-such-registry", e.id(1))));
    EXPECT_TRUE(e.poll().empty());
    // The listening is recorded although its name found no registry. That is why id 1 and the
    // never used id 9 fail with different messages below.
    EXPECT_EQ(base->registryListenerCount(), 1);
    struct Case {
        int32_t id;
        std::string message;
    };
    const Case cases[] = {
        {e.id(1), "Param registry object '" + std::to_string(e.id(1)) + "' is NULL."},
        {e.id(9), "No param registry object '" + std::to_string(e.id(9)) + "' found."},
    };
    for (const Case& c : cases) {
        // The refused request gives only false, so the same lookup is made directly on the base to
        // read its message lines.
        EXPECT_FALSE(e.send(Req::setCurrentProgram(c.id, 1)));
        CAudioParamRegistry* registry = nullptr;
        const auto lines = takeLines(base->getRegistry(c.id, registry));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        // rfind with position 0 is a prefix test: the second line must start with this text, and
        // what follows is left open.
        EXPECT_EQ(lines[1].rfind("Other/CParamInterfaceBase( ", 0), 0u) << lines[1];
    }
    // Gain 11 and program 0 are the starting state, so neither refused switch to program 1 took
    // effect.
    EXPECT_EQ(storedValue(param("gain"), 0, 0), 11);
    EXPECT_EQ(master->getCurrentProgram(), 0);
}

TEST_F(Registry, SwitchingAndRenamingReachEveryListeningEditor) {
    Editor& a = openEditor();
    Editor& b = openEditor();
    ASSERT_TRUE(a.send(Req::listenRegistry("plugin.param-registry", a.id(1))));
    ASSERT_TRUE(b.send(Req::listenRegistry("plugin.param-registry", b.id(1))));
    // Empties both queues of the initial states, so that the next polls hold only what the switch
    // causes.
    a.poll();
    b.poll();
    ASSERT_TRUE(a.send(Req::setCurrentProgram(a.id(1), 1)));
    // Program 1 holds gain 12, where program 0 holds 11, so the value shows that the switch really
    // loaded the program.
    EXPECT_EQ(storedValue(param("gain"), 0, 0), 12);
    for (Editor* e : {&a, &b}) {
        const auto got = e->poll();
        std::vector<RegistryState> states;
        // Other kinds of message may arrive with the switch, so only the registry updates are
        // kept. The name is read through a temporary Reply, which leaves the message whole for
        // stateOf to read from its start.
        for (const Message& m : got)
            if (Reply(m).name() == "update-registry") states.push_back(stateOf(m));
        ASSERT_EQ(states.size(), 1u);
        // Each editor gets the state under its own listener id, including b, which did not ask for
        // the switch.
        EXPECT_EQ(states[0], (RegistryState{e->id(1), 0, "z0or", 1, kPrograms}));
    }
    ASSERT_TRUE(b.send(Req::renamePreset(b.id(1), 2, "Renamed")));
    std::vector<std::string> renamed = kPrograms;
    renamed[2] = "z0or:Renamed";
    // Sent by b and read at a. The new name comes back with the "z0or:" prefix, though the request
    // carried only "Renamed".
    EXPECT_EQ(stateOf(a.poll().back()).names, renamed);
    // Unlistened: nothing more.
    ASSERT_TRUE(a.send(Req::unlistenRegistry(a.id(1))));
    ASSERT_TRUE(b.send(Req::setCurrentProgram(b.id(1), 0)));
    // Checks names rather than an empty queue, since a may still receive messages of other kinds.
    for (const Message& m : a.poll()) EXPECT_NE(Reply(m).name(), "update-registry");
}

TEST_F(Registry, PresetAndBankReadsEchoTheRequestId) {
    Editor& e = openEditor();
    ASSERT_TRUE(e.send(Req::listenRegistry("plugin.param-registry", e.id(1))));
    e.poll();
    struct Case {
        const char* name;
        Message request;
        int32_t requestId;
        int32_t kind;
        std::string recordName;
    };
    // The argument after the request id picks the bank, 0 for session and 1 for factory, and the
    // next one the preset, where -1 gives the current program. The request id -3 shows that a
    // negative id is echoed unchanged.
    const Case cases[] = {
        {"the current program", Req::requestPreset(e.id(1), 701, 0, -1, -1), 701, 1, "z0or:Default"},
        {"a factory preset", Req::requestPreset(e.id(1), -3, 1, 2, -1), -3, 1, "z0or:Three"},
        {"the factory bank", Req::requestBank(e.id(1), 702, 1), 702, 0, "Factory ROM"},
        {"the session bank", Req::requestBank(e.id(1), 703, 0), 703, 0, "Session Bank"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(e.send(c.request)) << c.name;
        const auto got = e.poll();
        ASSERT_EQ(got.size(), 1u) << c.name;
        Reply r(got[0]);
        EXPECT_EQ(r.name(), "registry-data");
        // The three integers must be read in this order before rest(), which then yields only the
        // record.
        EXPECT_EQ(r.i32(), e.id(1));
        EXPECT_EQ(r.i32(), c.requestId) << c.name;
        EXPECT_EQ(r.i32(), c.kind) << c.name;
        // The record is the registry's own stored form, read back here by its reader.
        const std::vector<uint8_t> record = r.rest();
        CMemoryReader reader(record.data(), int32_t(record.size()));
        if (c.kind == 1) {
            CAudioPreset preset;
            ASSERT_EQ(takeMessage(preset.load(reader)), "") << c.name;
            EXPECT_EQ(str(preset.name()), c.recordName) << c.name;
        } else {
            CAudioPresetBank bank;
            ASSERT_EQ(takeMessage(bank.load(reader)), "") << c.name;
            EXPECT_EQ(str(bank.name()), c.recordName) << c.name;
            EXPECT_EQ(bank.presetCount(), 3) << c.name;
        }
    }
}

// The send succeeds even though the read fails: the error goes to the log, and the requester gets
// a reply it can match to its request.
TEST_F(Registry, AReadThatFailsStillAnswersItsRequestId) {
    Editor& e = openEditor();
    ASSERT_TRUE(e.send(Req::listenRegistry("plugin.param-registry", e.id(1))));
    ASSERT_TRUE(e.send(Req::listenRegistry("plugin.param-registry-eq", e.id(2))));
    e.poll();
    struct Case {
        const char* name;
        Message request;
        int32_t listenerId;
        int32_t requestId;
        const char* logged;
    };
    const Case cases[] = {
        {"a bank of a registry that is not the master", Req::requestBank(e.id(2), 41, 0), e.id(2), 41,
         "Acquiring bank in a non-master registry is an error."},
        {"a preset index outside the bank", Req::requestPreset(e.id(1), 42, 1, 99, -1), e.id(1), 42,
         "Invalid preset index 99 specified."},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, made before the send, keeps one case's log line from
        // satisfying the next.
        kel::test::CLogCapture log;
        ASSERT_TRUE(e.send(c.request)) << c.name;
        EXPECT_TRUE(anyLine(log, c.logged)) << c.name;
        // No half record: kind -1 tells the requester there is no data.
        EXPECT_EQ(e.poll(),
                  (std::vector<Message>{
                      Bytes().str("registry-data").i32(c.listenerId).i32(c.requestId).i32(-1).get()}))
            << c.name;
    }
    // A request whose id names no listening is refused and not answered.
    EXPECT_FALSE(e.send(Req::requestPreset(e.id(7), 43, 0, -1, -1)));
    // The listening is valid here; it is the last argument, 32 instead of the usual -1, that gets
    // the request refused.
    EXPECT_FALSE(e.send(Req::requestPreset(e.id(1), 44, 0, -1, 32)));
    EXPECT_TRUE(e.poll().empty());
}

TEST_F(Registry, PresetsFactoryPresetsAndTheDefaultPreset) {
    Editor& e = openEditor();
    const int32_t id = e.id(1);
    ASSERT_TRUE(e.send(Req::listenRegistry("plugin.param-registry", id)));
    ASSERT_TRUE(e.send(Req::listenParam("plugin.modMain.gain", e.id(2))));
    e.poll();

    // Each step leaves a different gain, 13, 21 and then 33, so every check can tell which preset
    // was applied last.
    ASSERT_TRUE(e.send(Req::activateFactoryPreset(id, 2)));
    EXPECT_EQ(storedValue(param("gain"), 0, 0), 13);
    EXPECT_EQ(str(base->step(base->stepCount() - 1)->title()), "ROM preset activate");

    ASSERT_TRUE(e.send(Req::activatePreset(id, -1, presetBytes(gainPreset("z0or:Carried", 21)))));
    EXPECT_EQ(storedValue(param("gain"), 0, 0), 21);
    // A record that cannot be read is refused and changes nothing.
    EXPECT_FALSE(e.send(Req::activatePreset(id, -1, Bytes().i32(5).get())));
    // This record is readable; the index 40 alone gets it refused.
    EXPECT_FALSE(e.send(Req::activatePreset(id, 40, presetBytes(gainPreset("z0or:X", 22)))));
    EXPECT_EQ(storedValue(param("gain"), 0, 0), 21);

    ASSERT_TRUE(e.send(Req::setDefaultPreset(id, presetBytes(gainPreset("z0or:Defaults", 33)))));
    // Setting the default preset only stores it. The gain stays at 21 until the default is
    // activated, and then becomes 33.
    EXPECT_EQ(storedValue(param("gain"), 0, 0), 21);
    ASSERT_TRUE(e.send(Req::byId("activate-default-preset", id)));
    EXPECT_EQ(storedValue(param("gain"), 0, 0), 33);
    EXPECT_EQ(str(base->step(base->stepCount() - 1)->title()), "Master reset");
    // The editor heard every value and every new step.
    const auto got = e.poll();
    bool sawValue = false;
    for (const Message& m : got) {
        Reply r(m);
        if (r.name() != "update-param") continue;
        // Skips the listener id, which stands before the update in the message.
        r.i32();
        // Stays true once 33 has been seen, because the queue also holds updates from the earlier
        // steps.
        sawValue = sawValue || r.update().values == std::vector<double>{33};
    }
    EXPECT_TRUE(sawValue);
    EXPECT_EQ(Reply(got.back()).name(), "update-undo-history");
}

// Gain 11 is stored as the shadow, then 50 is written. The first exchange brings back 11 and
// leaves 50 in the shadow, and the second returns 50, which a one-way restore would not do.
TEST_F(Registry, AbComparisonSwapsTheStates) {
    Editor& e = openEditor();
    const int32_t id = e.id(1);
    ASSERT_TRUE(e.send(Req::listenRegistry("plugin.param-registry", id)));
    ASSERT_TRUE(e.send(Req::byId("update-shadow-preset", id)));
    writeValue(param("gain"), 0, 0, 50);
    ASSERT_TRUE(e.send(Req::byId("exchange-shadow-preset", id)));
    EXPECT_EQ(storedValue(param("gain"), 0, 0), 11);
    ASSERT_TRUE(e.send(Req::byId("exchange-shadow-preset", id)));
    EXPECT_EQ(storedValue(param("gain"), 0, 0), 50);
    // No registry was listened to under id 2, so the exchange is refused.
    EXPECT_FALSE(e.send(Req::byId("exchange-shadow-preset", e.id(2))));
}

} // namespace

} // namespace registryrequesttest

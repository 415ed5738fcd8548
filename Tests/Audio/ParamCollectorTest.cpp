// The parameter collector: one parameter per name, registry binding (enumerated first, longest
// prefix first), deferred host calls at the end of the outermost access or batch, registry lookup
// by name, remap chains.
#include "ParamTestSupport.h"

#include "Audio/Params/CAudioExtParamHostBridge.h"

#include <gtest/gtest.h>

namespace audiotest::paramcollectortest {
namespace {

// Checks the collector that hands out one parameter per full name, offers parameters to registries
// by name prefix and holds back host calls while access is open. Each test gets a fresh plugin
// instance from the fixture and drives that instance's collector directly. Registries join through
// addRegistry, and bindAllParams then binds the parameters made so far and switches the collector
// to binding at creation. Access locks and batches share one rule: queued host calls run when the
// last of them closes. Remaps are a separate table of names, followed before a parameter is looked
// up.
class ParamCollectorTest : public ::testing::Test {
protected:
    Instance instance;
    // Bound from the instance, so it must stay declared after it: members are initialised in
    // declaration order.
    CAudioParamCollector& collector = *instance.collector;
};

TEST_F(ParamCollectorTest, InitNeedsTheEnvironment) {
    // The fixture's own collector is the good case; the two failures below use a second collector
    // added beside it.
    EXPECT_EQ(instance.initError, nullptr);
    EXPECT_EQ(collector.env(), instance.env);
    CObject* object = nullptr;
    CError::destroy(
        instance.plugin->addChild(object, CString("audio:param-collector"), CString("c2"), false));
    std::vector<std::string> lines = takeLines(object->init());
    ASSERT_FALSE(lines.empty());
    // The first line is the message and must name the missing attribute; the last line is the
    // source location.
    EXPECT_NE(lines[0].find("'env'"), std::string::npos) << lines[0];
    // A search anchored at position 0 is a starts-with test, which keeps the line number in the
    // location out of the comparison.
    EXPECT_EQ(lines.back().rfind("Audio/CAudioParamCollector( ", 0), 0u) << lines.back();
    // Now the attribute is present but leads to an object of the wrong kind, so the same init must
    // fail on the type instead.
    CError::destroy(object->setAttr(CString("env"), CString("^param-collector"), false));
    lines = takeLines(object->init());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("incompatible type"), std::string::npos) << lines[0];
}

TEST_F(ParamCollectorTest, OneParameterPerFullName) {
    CAudioParam* a = collector.getParam(CString("plugin.modMain.gain"));
    EXPECT_EQ(collector.getParam(CString("plugin.modMain.gain")), a);
    // The longer name contains the whole of the shorter one, so a lookup that compared only a
    // prefix would return the wrong parameter.
    EXPECT_NE(collector.getParam(CString("plugin.modMain.gain2")), a);
    EXPECT_EQ(str(a->name()), "plugin.modMain.gain");
    EXPECT_EQ(a->collector(), &collector);
    EXPECT_EQ(a->info(), nullptr);
}

TEST_F(ParamCollectorTest, ParametersAreBoundOnceBeforeAndAtCreationAfterBindAll) {
    auto* registry = instance.makeRegistry("r", "plugin.a", false);
    collector.addRegistry(registry);
    CAudioParam* early = collector.getParam(CString("plugin.a.x"));
    // Neither adding the registry nor creating the parameter binds anything yet; that waits for
    // bindAllParams.
    EXPECT_EQ(registry->paramCount(), 0);
    collector.bindAllParams();
    // The registry knows its parameters by the name left after its prefix and the dot:
    // "plugin.a.x" becomes "x".
    EXPECT_EQ(registry->findParam(CString("x")), early);
    CAudioParam* late = collector.getParam(CString("plugin.a.y"));
    EXPECT_EQ(registry->findParam(CString("y")), late);
    // Outside the prefix "plugin.a", so it is created but the registry's count stays at 2.
    collector.getParam(CString("plugin.b.z"));
    EXPECT_EQ(registry->paramCount(), 2);
    collector.bindAllParams(); // a second call does nothing
    EXPECT_EQ(registry->paramCount(), 2);
}

TEST_F(ParamCollectorTest, StartupPresetsRunOnceInRegistryOrder) {
    CObject* object = nullptr;
    static const CObjectCreatorEntry table[] = {
        {"test:recording-registry2", createObjectOf<RecordingRegistry>, CObject::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    // A test that finishes the application drops every registered type.
    if (!CObjectTypeRegistry::findCreator(CString("test:recording-registry2")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
    CError::destroy(
        instance.plugin->addChild(object, CString("test:recording-registry2"), CString("m"), false));
    auto* registry = dynamic_cast<RecordingRegistry*>(object);
    registry->configure(CString("plugin"), false, true, false);
    collector.addRegistry(registry);
    collector.bindAllParams();
    // Repeated on purpose: the count below must still be 1.
    collector.bindAllParams();
    EXPECT_EQ(registry->startupPresets, 1);
}

// The parameter is "a.b.c": the registry with prefix "a" would hold it as "b.c", the one with
// "a.b" as "c". The last two flags say which of them must end up holding it.
struct BindingCase {
    const char* name;
    bool shortEnumerated;
    bool longEnumerated;
    bool shortTakes;
    bool longTakes;
};

// With no enumerated registry both take the parameter. One enumerated registry takes it alone,
// even when its prefix is the shorter one; between two enumerated ones the longer prefix wins.
TEST_F(ParamCollectorTest, EnumeratedRegistriesTakeAloneAndTheLongestPrefixWins) {
    const BindingCase cases[] = {
        {"neither enumerated", false, false, true, true},
        {"long enumerated", false, true, false, true},
        {"short enumerated", true, false, true, false},
        {"both enumerated", true, true, false, true},
    };
    for (const BindingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new instance per case, so registries and bindings of one row cannot affect the next.
        Instance local;
        auto* shortReg = local.makeRegistry("s", "a", c.shortEnumerated);
        auto* longReg = local.makeRegistry("l", "a.b", c.longEnumerated);
        local.collector->addRegistry(shortReg); // added first: order comes from the prefix length
        local.collector->addRegistry(longReg);
        ASSERT_EQ(local.collector->registries().count(), 2);
        EXPECT_EQ(local.collector->registries()[0], longReg);
        local.collector->bindAllParams();
        CAudioParam* p = local.collector->getParam(CString("a.b.c"));
        // Comparing the lookup with the parameter gives a bool, so a row checks absence as
        // strictly as presence.
        EXPECT_EQ(shortReg->findParam(CString("b.c")) == p, c.shortTakes);
        EXPECT_EQ(longReg->findParam(CString("c")) == p, c.longTakes);
    }
}

TEST_F(ParamCollectorTest, RemovedRegistryIsNoLongerOfferedOrFound) {
    auto* a = instance.makeRegistry("ra", "x", false);
    auto* b = instance.makeRegistry("rb", "x.y", false);
    collector.addRegistry(a);
    collector.addRegistry(b);
    // Registries are found by their full object name, not by the prefix they serve, which is "x"
    // here.
    EXPECT_EQ(collector.findRegistry(CString("plugin.ra")), a);
    EXPECT_EQ(collector.findRegistry(CString("plugin.r")), nullptr);   // shorter
    EXPECT_EQ(collector.findRegistry(CString("plugin.raa")), nullptr); // longer
    collector.removeRegistry(b);
    EXPECT_EQ(collector.findRegistry(CString("plugin.rb")), nullptr);
    collector.bindAllParams();
    // The removed registry had the longer matching prefix "x.y"; the remaining one must take the
    // parameter through "x".
    collector.getParam(CString("x.y.z"));
    EXPECT_EQ(b->paramCount(), 0);
    EXPECT_EQ(a->paramCount(), 1);
}

// Records every call with the access depth at that moment. Index 1 queues a further call from
// inside the notification; index 2 queues none, so the chain ends after one extra pass.
class RecordingHost : public CAudioExtParamHostBridge {
public:
    explicit RecordingHost(CAudioParamCollector& c) : collector(c) {}
    void notifyHostParam(int32_t index, double value) override {
        calls.push_back({index, value});
        depthSeen.push_back(collector.accessDepth());
        // A call that writes again queues a call of its own, run in the next pass.
        if (index == 1) collector.queueListenerCall(this, 2, 0.5);
    }
    CAudioParamCollector& collector;
    std::vector<std::pair<int32_t, double>> calls;
    std::vector<int32_t> depthSeen;
};

TEST_F(ParamCollectorTest, QueuedCallsWaitForTheOutermostLock) {
    RecordingHost host(collector);
    CAudioParam* p = collector.getParam(CString("plugin.p"));
    CAudioParam* q = collector.getParam(CString("plugin.q"));
    {
        CAudioParamLock outer(p, nullptr);
        {
            // Closing these two inner locks must not release the queue, whether a lock names its
            // parent or starts afresh on another parameter.
            CAudioParamLock nested(p, &outer);
            CAudioParamLock other(q, nullptr); // a fresh lock on a second parameter
            collector.queueListenerCall(&host, 1, 0.25);
        }
        EXPECT_TRUE(host.calls.empty());
    }
    // The call queued during the first notification comes second and still runs before the outer
    // lock has finished closing.
    EXPECT_EQ(host.calls, (std::vector<std::pair<int32_t, double>>{{1, 0.25}, {2, 0.5}}));
    // The closing access still counts while the calls run; the counters drop afterwards.
    EXPECT_EQ(host.depthSeen, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(collector.accessDepth(), 0);
}

TEST_F(ParamCollectorTest, QueuedCallsWaitForTheLastBatch) {
    RecordingHost host(collector);
    CAudioParam* p = collector.getParam(CString("plugin.p"));
    collector.beginBatch();
    collector.beginBatch();
    {
        // This lock closes while two batches are open, so its end must not run the queued call.
        CAudioParamLock lock(p, nullptr);
        collector.queueListenerCall(&host, 3, 1.0);
    }
    // Ends the first of the two batches; the call still waits for the second.
    collector.endAccess(true);
    EXPECT_TRUE(host.calls.empty());
    collector.endAccess(true);
    // Exactly one call, since the recorder queues a follow-up only for index 1.
    EXPECT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(collector.batchDepth(), 0);
    EXPECT_EQ(collector.accessDepth(), 0);
}

TEST_F(ParamCollectorTest, RemapChainsResolveAndCountsTakeRegistrationsBack) {
    collector.addRemap(CString("a"), CString("b"));
    collector.addRemap(CString("b"), CString("c"));
    // Both steps are followed, a to b to c, and the result is the very parameter that "c" names.
    EXPECT_EQ(collector.getParamRemapped(CString("a")), collector.getParam(CString("c")));
    EXPECT_TRUE(collector.isParamRemapped(CString("a")));
    EXPECT_FALSE(collector.isParamRemapped(CString("c")));
    EXPECT_EQ(collector.getParamRemapped(CString("d")), collector.getParam(CString("d")));

    // Two processes register b → c; the entry lives until both are gone.
    collector.addRemap(CString("b"), CString("c"));
    collector.removeRemap(CString("b"));
    // Two registrations minus one removal leave one, so the chain still reaches "c".
    EXPECT_EQ(str(collector.resolveRemappedName(CString("a"))), "c");
    collector.removeRemap(CString("b"));
    EXPECT_EQ(str(collector.resolveRemappedName(CString("a"))), "b");
    EXPECT_FALSE(collector.isParamRemapped(CString("b")));
    collector.removeRemap(CString("b")); // never below zero
    // A count driven to -1 by the surplus removal would only return to 0 here, and the new remap
    // would have no effect.
    collector.addRemap(CString("b"), CString("e"));
    EXPECT_EQ(str(collector.resolveRemappedName(CString("a"))), "e");

    // A self-remap is no remap, and a loop ends instead of spinning.
    collector.addRemap(CString("s"), CString("s"));
    EXPECT_FALSE(collector.isParamRemapped(CString("s")));
    collector.addRemap(CString("x"), CString("y"));
    collector.addRemap(CString("y"), CString("x"));
    // Either name is accepted as the end of the loop; what matters is that the call returns.
    const std::string end = str(collector.resolveRemappedName(CString("x")));
    EXPECT_TRUE(end == "x" || end == "y") << end;
}

} // namespace
} // namespace audiotest::paramcollectortest

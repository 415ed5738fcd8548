// Host-exposed parameters on a small instance: limits of host writes, no echo of own writes,
// host calls deferred until the outermost access ends, NaN ignored, gaps filled with defaults,
// texts and parse results with an ok flag, name limits, list order.
#include "ParamTestSupport.h"

#include "Audio/Params/CAudioExtParam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace audiotest {
// Both counters are thread_local, so a test reads what its own thread allocated, and only
// differences between two readings mean anything.
extern constinit thread_local uint64_t t_mallocCount; // AllocationProbe.cpp
extern constinit thread_local uint64_t t_newCount;    // AllocationProbe.cpp
} // namespace audiotest

namespace extparamtest {

using namespace kel;
using namespace audiotest;

namespace {

// Stands in for the host: each notification is kept in the order it came, so a test can check how
// many calls were made, for which host index and with which normalized value.
class RecordingBridge : public CAudioExtParamHostBridge {
public:
    void notifyHostParam(int32_t hostIndex, double value) override { calls.push_back({hostIndex, value}); }
    std::vector<std::pair<int32_t, double>> calls;
};

// Each test starts with a gain parameter whose info gives defaults of 50, and an empty adapter
// list under the plugin. Gain runs over 0..100, so normalized 0.25 is 25. Adapters tell the host
// nothing that a test can see until it gives them an index and the bridge.
class ExtParamTest : public ::testing::Test {
protected:
    ExtParamTest() {
        ensureAudioTypes();
        CObject* object = nullptr;
        CError::destroy(
            inst.plugin->addChild(object, CString("audio:ext-param-list"), CString("ext-param-list"), false));
        // The cast gives null if the child was not created as an adapter list, and add() uses the
        // pointer unchecked.
        list = dynamic_cast<CAudioExtParamList*>(object);
        CAudioParam* p = inst.collector->getParam(CString("plugin.modMain.gain"));
        p->setInfo(&info.info, nullptr, CAudioParamChangeContext());
    }
    // Creates an adapter and sets its attributes before init(), which checks them. A caller that
    // passes errorOut receives the error and must destroy it; without errorOut, any error fails
    // the test. The adapter is returned and stays in the list even when init() reports an error.
    CAudioExtParam* add(const char* name, const char* extName, int32_t group, int32_t element,
                        CError** errorOut = nullptr, const char* paramName = "plugin.modMain.gain") {
        CObject* object = nullptr;
        CError::destroy(list->addChild(object, CString("audio:ext-param"), CString(name), false));
        auto* e = dynamic_cast<CAudioExtParam*>(object);
        CError::destroy(e->setAttr(CString("param-collector"), CString("^^param-collector"), false));
        CError::destroy(e->setAttr(CString("param-name"), CString(paramName), false));
        CError::destroy(e->setAttr(CString("ext-name"), CString(extName), false));
        CError::destroy(e->setAttr(CString("group"), CString::fromInt(group), false));
        CError::destroy(e->setAttr(CString("element-index"), CString::fromInt(element), false));
        CError* error = e->init();
        if (errorOut)
            *errorOut = error;
        else
            EXPECT_EQ(error, nullptr) << str(CError::getText(error));
        return e;
    }
    CAudioParam* gain() { return inst.collector->getParam(CString("plugin.modMain.gain")); }

    SharedConverters converters;
    Instance inst;
    TestInfo info{"audio.modMain.gain", 0, {{50, 50}}};
    CAudioExtParamList* list = nullptr;
    RecordingBridge bridge;
};

TEST_F(ExtParamTest, HostWritesAreLimitedAndEchoOnlyToOtherAdapters) {
    // Two adapters on the same element, told apart by their host index: a is the one written, b
    // the one that has to be told.
    CAudioExtParam* a = add("a", "1Gain1", 0, 0);
    CAudioExtParam* b = add("b", "1Gain1b", 0, 0);
    a->setHostIndex(0);
    b->setHostIndex(1);
    a->setHostBridge(&bridge);
    b->setHostBridge(&bridge);
    // 1.7 is limited to 1.0, which is 100 in the parameter. The single recorded call carries index
    // 1, so b was told and a, the writer, was not.
    a->setNormalizedValue(1.7);
    EXPECT_EQ(a->normValue(), 1.0);
    EXPECT_EQ(gain()->values().value(0, 0), 100.0);
    ASSERT_EQ(bridge.calls.size(), 1u);
    EXPECT_EQ(bridge.calls[0], std::make_pair(int32_t(1), 1.0));
    a->setNormalizedValue(-0.2);
    EXPECT_EQ(gain()->values().value(0, 0), 0.0);
    // NaN has no position: nothing is written or told.
    bridge.calls.clear();
    a->setNormalizedValue(std::nan(""));
    EXPECT_EQ(gain()->values().value(0, 0), 0.0);
    EXPECT_TRUE(bridge.calls.empty());
}

TEST_F(ExtParamTest, HostCallsWaitForTheOutermostAccess) {
    CAudioExtParam* a = add("a", "1Gain1", 0, 0);
    a->setHostIndex(3);
    a->setHostBridge(&bridge);
    {
        // Holds the outermost access open. The write below goes to the parameter itself within
        // this lock, so the adapter may tell the host only when the lock ends with the enclosing
        // braces; without them the second check would come too early.
        CAudioParamLock lock(gain(), nullptr);
        Write w{0, 0, {25}};
        gain()->applyUpdate(w.update(), &lock, CAudioParamChangeContext());
        EXPECT_TRUE(bridge.calls.empty());
    }
    ASSERT_EQ(bridge.calls.size(), 1u);
    EXPECT_EQ(bridge.calls[0], std::make_pair(int32_t(3), 0.25));
}

TEST_F(ExtParamTest, WriteBeyondTheGroupFillsDefaults) {
    // Element 4 lies beyond the two defaults of the fixture's info. Normalized 0.1 writes 10
    // there, and the elements before it must read 50.
    CAudioExtParam* a = add("a", "x", 0, 4);
    a->setNormalizedValue(0.1);
    ASSERT_EQ(gain()->values().elementCount(0), 5);
    EXPECT_EQ(groupOf(gain()->values(), 0), (std::vector<double>{50, 50, 50, 50, 10}));
}

// The host's automation thread writes at the host's pace: the adapter's own part of a write takes
// nothing from the general allocator and no pool block beyond what the write path itself takes for
// the same update.
TEST_F(ExtParamTest, AHostWriteAllocatesNothingOfItsOwn) {
    CAudioExtParam* a = add("a", "x", 0, 1);
    // The first writes make what stays: the group's elements, the hand-over's list.
    a->setNormalizedValue(0.3);
    // Warms up the direct path as well, so that neither measured write pays for first-time set-up.
    writeValue(gain(), 0, 1, 40.0);

    // The baseline: pool blocks taken by a direct update of the same group, element and size. Each
    // write here uses a new value (40, 45, then 60), so none can be skipped as unchanged.
    uint64_t direct = 0;
    {
        const AllocCounter pool;
        Write w{0, 1, {45.0}};
        gain()->applyUpdate(w.update(), nullptr, CAudioParamChangeContext());
        direct = pool.count();
    }
    const AllocCounter pool;
    const uint64_t mallocs = t_mallocCount;
    const uint64_t news = t_newCount;
    a->setNormalizedValue(0.6);
    EXPECT_EQ(t_mallocCount - mallocs, 0u);
    EXPECT_EQ(t_newCount - news, 0u);
    EXPECT_EQ(pool.count(), direct);
    EXPECT_EQ(gain()->values().value(0, 1), 60.0);
}

// An element of two components: the adapter moves component 0 and the update still carries whole
// elements, so the other component keeps its value and a gap gets whole default rows.
TEST_F(ExtParamTest, WritesOfAWideElementKeepItsOtherComponents) {
    // The format must be set to two components before the default row is applied, as the update
    // carries elements of that size. The result is one default element, {10, 20}.
    CAudioParamInfo wide;
    makeInfo(wide, 2, CAudioParamStorage::kDataReal, 0.0, 100.0);
    wide.name = "audio.modMain.pan";
    wide.defaultValues.setFormat(2, CAudioParamStorage::kDataReal, false, false);
    const double row[] = {10.0, 20.0};
    CAudioParamUpdate u;
    u.group = CAudioParamUpdate::kFormatGroup;
    u.elementCount = 1;
    u.elementSize = 2;
    u.replace = true;
    u.values = row;
    wide.defaultValues.applyUpdate(u);
    CAudioParam* pan = inst.collector->getParam(CString("plugin.modMain.pan"));
    pan->setInfo(&wide, nullptr, CAudioParamChangeContext());
    ASSERT_EQ(pan->values().elementCount(0), 1);

    CAudioExtParam* first = add("first", "p0", 0, 0, nullptr, "plugin.modMain.pan");
    first->setNormalizedValue(0.5);
    EXPECT_EQ(pan->values().value(0, 0, 0), 50.0);
    EXPECT_EQ(pan->values().value(0, 0, 1), 20.0);

    // Only element 0 exists so far. Writing element 2 therefore creates element 1 as the default
    // row {10, 20}, and element 2 as {75, 20}, with its second component taken from the defaults.
    CAudioExtParam* third = add("third", "p2", 0, 2, nullptr, "plugin.modMain.pan");
    third->setNormalizedValue(0.75);
    ASSERT_EQ(pan->values().elementCount(0), 3);
    const double expected[3][2] = {{50.0, 20.0}, {10.0, 20.0}, {75.0, 20.0}};
    for (int32_t e = 0; e < 3; ++e)
        for (int32_t c = 0; c < 2; ++c)
            EXPECT_EQ(pan->values().value(0, e, c), expected[e][c]) << e << "." << c;
}

TEST_F(ExtParamTest, TextsAndParsingReportWhatIsNotUnderstood) {
    CAudioExtParam* a = add("a", "x", 0, 0);
    EXPECT_EQ(str(a->getValueText(0.5)), "50");
    // Texts are made from a limited position too: 3.0 counts as 1.0, hence "100".
    EXPECT_EQ(str(a->getValueText(3.0)), "100");
    bool ok = false;
    EXPECT_DOUBLE_EQ(a->parseValueText(CString("60"), &ok), 0.6);
    EXPECT_TRUE(ok);
    // Text that cannot be parsed gives back the current position with ok false, so a caller that
    // ignores the flag still gets the value in force.
    const double before = a->normValue();
    EXPECT_EQ(a->parseValueText(CString("6 dB?"), &ok), before);
    EXPECT_FALSE(ok);
    EXPECT_DOUBLE_EQ(a->getNormalizedDefault(), 0.5);
}

TEST_F(ExtParamTest, NameLimitsAndListOrder) {
    CError* error = nullptr;
    // Eight characters are one too many; the seven of "1234567" below are accepted.
    add("long", "12345678", 0, 0, &error);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(str(error->lines()[0]), "Externalized parameter name '12345678' is too long");
    CError::destroy(error);
    CAudioExtParam* seven = add("seven", "1234567", 0, 0);
    CAudioExtParam* other = add("other", "abc", 0, 0);
    CObject* plain = nullptr;
    CError::destroy(list->addChild(plain, CString("core:object"), CString("plain"), false));
    // The count is three because the refused adapter is still listed, while the plain object,
    // though a child of the same list, is not a parameter.
    ASSERT_EQ(list->params().count(), 3);
    // Removes the refused adapter, the first in the list; the other two move up and keep their
    // order.
    list->removeChild(list->params()[0]);
    ASSERT_EQ(list->params().count(), 2);
    EXPECT_EQ(list->params()[0], seven);
    EXPECT_EQ(list->params()[1], other);
}

} // namespace

} // namespace extparamtest

// The parameter object: the order of the write path, gap widening, the setters, defaults, infos,
// filters, preset names and audio-side subscriptions.
#include "ParamTestSupport.h"

#include <gtest/gtest.h>

namespace audiotest::paramtest {
namespace {

// Drives parameters of a real collector through their write path and checks what each step leaves
// behind. The fixture builds an instance tree for every test; a test fetches a parameter by its
// path under "plugin", gives it an info where it needs a format and defaults, then writes, resets,
// locks or subscribes. The recorders append to one shared trace, so the order of its entries is
// the order of the calls. Writes reach the value storage at once, while the audio copy changes
// when pending updates are handed over or applied to the audio side directly.
class ParamTest : public ::testing::Test {
protected:
    SharedConverters converters;
    Instance instance;
    // Bound to an object owned by the instance, so this member has to stay declared after it:
    // members are initialised in order of declaration.
    CAudioParamCollector& collector = *instance.collector;
    // The recorders keep a reference to this trace. As a fixture member it outlives the recorders
    // that a test body creates.
    Trace trace;
};

TEST_F(ParamTest, WritePathRunsStoreUndoQueueRegistryListenersFiltersInOrder) {
    ASSERT_EQ(instance.initError, nullptr);
    RecordingRegistry* registry = nullptr;
    {
        CObject* object = nullptr;
        static const CObjectCreatorEntry table[] = {
            {"test:recording-registry", createObjectOf<RecordingRegistry>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        // A test that finishes the application drops every registered type.
        if (!CObjectTypeRegistry::findCreator(CString("test:recording-registry")))
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        // The child's name "dyn" makes up the path "plugin.dyn", by which the info below finds
        // this registry.
        CError::destroy(
            instance.plugin->addChild(object, CString("test:recording-registry"), CString("dyn"), false));
        registry = dynamic_cast<RecordingRegistry*>(object);
        // The registry logs nothing while its trace is null, so without this line the "registry
        // g0" step would be missing.
        registry->trace = &trace;
    }
    TestInfo info("gain", 0, {{1.0}});
    // Has to be set before setInfo, which links the parameter to the registry named here; the
    // assertion on linkedRegistry checks that link.
    info.info.registryName = "plugin.dyn";
    CAudioParam* p = collector.getParam(CString("plugin.gain"));
    p->setInfo(&info.info, nullptr, CAudioParamChangeContext());
    ASSERT_EQ(p->linkedRegistry(), registry);

    RecordingListener listener(trace, "listener");
    listener.setNotifier(&collector, p);
    RecordingFilter filter(trace);
    {
        CAudioParamLock lock(p, nullptr);
        p->addFilter(&filter, lock);
    }
    // Adding a filter replays the stored groups into it at once. Those entries are dropped so that
    // the trace holds the single write below.
    trace.clear();
    RecordingUndo undo(trace);
    CAudioParamChangeContext context;
    context.undoData = &undo;
    // Replaces the one default element with two values, so the element counts tell old from new:
    // the undo step sees n1 before the store and n2 after it.
    const Write w{0, 0, {5.0, 6.0}, true};
    p->applyUpdate(w.update(), nullptr, context);

    // The queue step is seen in the pending list, between undo and registry: check it apart.
    EXPECT_EQ(trace, (Trace{"undo-old g0 n1", "undo-new g0 n2", "registry g0", "listener g0 e0 n2",
                            "filter g0 n2"}));
    EXPECT_EQ(collector.pendingCount(), 2); // the info's defaults, then the write (both kept: queued apart)
    // The listener read this count inside its callback. It is 2, not the default's 1, so the
    // storage was written before the listener was called.
    EXPECT_EQ(listener.storedCount, std::vector<int32_t>{2});
    EXPECT_EQ(filter.lockParam, p);
}

TEST_F(ParamTest, QueueStepHappensBeforeListenersHear) {
    TestInfo info("gain", 0, {{1.0}});
    CAudioParam* p = collector.getParam(CString("plugin.gain"));
    p->setInfo(&info.info, nullptr, CAudioParamChangeContext());
    instance.env->setActive(true);
    // Taken after setInfo, which queues the default values itself; counting from here leaves just
    // the write below to account for.
    const int32_t before = collector.pendingCount();
    struct PendingProbe : CUpdateListener {
        void onUpdate(const CUpdateRecord*) override { seen = collector->pendingCount(); }
        CAudioParamCollector* collector = nullptr;
        // A count is never negative, so -1 would show that the probe was not called at all.
        int32_t seen = -1;
    } probe;
    probe.collector = &collector;
    probe.setNotifier(&collector, p);
    p->setValue(0, nullptr, nullptr, 3.0);
    EXPECT_EQ(probe.seen, before + 1);
    // RecordingListener detaches in its destructor, but this local probe declares none, so it is
    // detached by hand before it goes out of scope.
    probe.clearNotifier();
}

TEST_F(ParamTest, GapFilledWriteIsWidenedWithDefaultsAndListenersSeeOnlyTheWidenedUpdate) {
    TestInfo info("bands", 0, {{7.0}});
    CAudioParam* p = collector.getParam(CString("plugin.bands"));
    p->setInfo(&info.info, nullptr, CAudioParamChangeContext());
    RecordingListener listener(trace, "l");
    listener.setNotifier(&collector, p);
    instance.env->setActive(true); // every write its own pending node
    // The group holds one element, the default 7, and the write starts at element 3. Elements 1
    // and 2 are the gap, so the update grows from first 3, count 1 to first 1, count 3, with the
    // values 7, 7, 9.
    const Write w{0, 3, {9.0}};
    // The listener is named as the sender too: it still hears its own write, and widening keeps
    // the sender.
    p->applyUpdate(w.update(&listener), nullptr, CAudioParamChangeContext());
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.changes[0].first, 1);
    EXPECT_EQ(listener.changes[0].values, (std::vector<double>{7.0, 7.0, 9.0}));
    EXPECT_EQ(listener.senders[0], &listener);
    EXPECT_EQ(groupOf(p->values(), 0), (std::vector<double>{7.0, 7.0, 7.0, 9.0}));
    // The render thread receives the widened write too.
    collector.handOverPendingUpdates();
    EXPECT_EQ(groupOf(p->audioValues(), 0), (std::vector<double>{7.0, 7.0, 7.0, 9.0}));
}

TEST_F(ParamTest, GapFilledTextWriteClonesTheDefaultItems) {
    TestInfo info("names", CAudioParamStorage::kDataString, {{1.0}});
    CAudioParam* p = collector.getParam(CString("plugin.names"));
    p->setInfo(&info.info, nullptr, CAudioParamChangeContext());
    // The default row {1.0} stands for the single text "d1". Writing element 2 leaves element 1 as
    // the gap, which is filled with that text as well.
    p->setText(0, 2, CString("x"), nullptr, nullptr, CAudioParamChangeContext());
    ASSERT_EQ(p->values().elementCount(0), 3);
    EXPECT_EQ(str(p->getText(0, 0)), "d1");
    EXPECT_EQ(str(p->getText(0, 1)), "d1");
    EXPECT_EQ(str(p->getText(0, 2)), "x");
}

TEST_F(ParamTest, WriteWithUndoDataToAParameterWithoutInfoIsStoredWithoutRecording) {
    CAudioParam* p = collector.getParam(CString("plugin.bare"));
    RecordingUndo undo(trace);
    CAudioParamChangeContext context;
    context.undoData = &undo;
    // With no info to supply a format, a write to the format group sets it up and stores group 0
    // along with it.
    const Write format{CAudioParamUpdate::kFormatGroup, 0, {1.0}, true};
    p->applyUpdate(format.update(), nullptr, context);
    const Write w{0, 0, {2.0}, true};
    p->applyUpdate(w.update(), nullptr, context);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(groupOf(p->values(), 0), std::vector<double>{2.0});
}

TEST_F(ParamTest, UndoIsRecordedOnlyForStorableOrPersistentParameters) {
    TestInfo info("meter", 0, {{1.0}}, /*storable*/ false);
    CAudioParam* p = collector.getParam(CString("plugin.meter"));
    p->setInfo(&info.info, nullptr, CAudioParamChangeContext());
    RecordingUndo undo(trace);
    CAudioParamChangeContext context;
    context.undoData = &undo;
    // The update points into the vector of the temporary Write, which lives until the end of this
    // full expression. Storing the update in a variable would leave that pointer dangling.
    p->applyUpdate(Write{0, 0, {2.0}, true}.update(), nullptr, context);
    EXPECT_TRUE(trace.empty());
    // The parameter keeps a pointer to the info, not a copy, so a flag changed here counts for the
    // next write without another setInfo.
    info.info.isPersistent = true;
    p->applyUpdate(Write{0, 0, {3.0}, true}.update(), nullptr, context);
    EXPECT_EQ(trace.size(), 2u);
}

TEST_F(ParamTest, SettersKeepTheirFormatsAndNotifyEveryWrite) {
    TestInfo real("gain", 0, {{1.0, 2.0, 3.0, 4.0, 5.0}});
    TestInfo text("name", CAudioParamStorage::kDataString, {{1.0}});
    CAudioParam* p = collector.getParam(CString("plugin.gain"));
    CAudioParam* t = collector.getParam(CString("plugin.name"));
    p->setInfo(&real.info, nullptr, CAudioParamChangeContext());
    t->setInfo(&text.info, nullptr, CAudioParamChangeContext());
    ASSERT_EQ(p->values().elementCount(0), 5);

    // Setting a value replaces the whole group: the five default elements shrink to one.
    p->setValue(0, nullptr, nullptr, 42.0);
    EXPECT_EQ(groupOf(p->values(), 0), std::vector<double>{42.0});

    RecordingListener listener(trace, "l");
    listener.setNotifier(&collector, t);
    t->setText(0, 0, CString("abc"), nullptr, nullptr, CAudioParamChangeContext());
    // The same text again still counts as a write. No comparison with the stored value holds back
    // the second notification.
    t->setText(0, 0, CString("abc"), nullptr, nullptr, CAudioParamChangeContext());
    EXPECT_EQ(listener.changes.size(), 2u);
    EXPECT_EQ(listener.senders[0], t); // a null sender is the parameter
    EXPECT_EQ(str(t->getText(0, 0)), "abc");

    // Setters of another data type do nothing.
    listener.changes.clear();
    // The listener is attached to the text parameter only, so its empty list covers the first two
    // mismatched setters; the text written to the numeric parameter is checked through its
    // unchanged values.
    t->setValue(0, nullptr, nullptr, 1.0);
    CByteBuffer bytes;
    t->setRaw(0, 0, bytes, nullptr, nullptr, CAudioParamChangeContext());
    p->setText(0, 0, CString("x"), nullptr, nullptr, CAudioParamChangeContext());
    EXPECT_TRUE(listener.changes.empty());
    EXPECT_EQ(groupOf(p->values(), 0), std::vector<double>{42.0});
}

TEST_F(ParamTest, SetInfoWithAnEqualInfoChangesNothingAndNotifiesNobody) {
    TestInfo info("gain", 0, {{1.0}, {2.0, 3.0}});
    // Differs from the first info in its default values alone. Infos still compare as equal then,
    // so the 9.0 is not applied and the parameter goes on pointing to the first info.
    TestInfo same("gain", 0, {{9.0}});
    CAudioParam* p = collector.getParam(CString("plugin.gain"));
    p->setInfo(&info.info, nullptr, CAudioParamChangeContext());
    EXPECT_EQ(groupOf(p->values(), 1), (std::vector<double>{2.0, 3.0}));
    EXPECT_EQ(groupOf(p->defaults(), 1), (std::vector<double>{2.0, 3.0}));
    RecordingListener listener(trace, "l");
    listener.setNotifier(&collector, p);
    p->setInfo(&same.info, nullptr, CAudioParamChangeContext());
    EXPECT_TRUE(listener.changes.empty());
    EXPECT_EQ(p->info(), &info.info);
}

TEST_F(ParamTest, ResetToDefaultByGroupElementAndFirstDefault) {
    TestInfo info("eq", 0, {{1.0, 2.0}, {3.0, 4.0}});
    CAudioParam* p = collector.getParam(CString("plugin.eq"));
    p->setInfo(&info.info, nullptr, CAudioParamChangeContext());
    // Group 0 is made longer than its default row and group 1, below, shorter, so the resets meet
    // both an element without a default and a default without an element.
    p->applyUpdate(Write{0, 0, {10.0, 11.0, 12.0}, true}.update(), nullptr, CAudioParamChangeContext());
    p->applyUpdate(Write{1, 0, {13.0}, true}.update(), nullptr, CAudioParamChangeContext());

    p->resetToDefault(1, 1, nullptr, CAudioParamChangeContext(), false); // past the group's end
    EXPECT_EQ(groupOf(p->values(), 1), (std::vector<double>{13.0, 4.0}));
    p->resetToDefault(0, 2, nullptr, CAudioParamChangeContext(), true); // group 0, element 0's default
    EXPECT_EQ(groupOf(p->values(), 0), (std::vector<double>{10.0, 11.0, 1.0}));
    // Element -1 means the whole group, and the element count follows the defaults too: three
    // elements become two.
    p->resetToDefault(0, -1, nullptr, CAudioParamChangeContext(), false);
    EXPECT_EQ(groupOf(p->values(), 0), (std::vector<double>{1.0, 2.0}));
    p->applyUpdate(Write{2, 0, {7.0}, true}.update(), nullptr, CAudioParamChangeContext());
    p->resetToDefault(5, -1, nullptr, CAudioParamChangeContext(), false); // past the last group: nothing
    EXPECT_EQ(p->values().groupCount(), 3);
    // Group -1 resets every group. Group 2 has no default row; it stays in the group count but
    // loses its elements.
    p->resetToDefault(-1, -1, nullptr, CAudioParamChangeContext(), false);
    EXPECT_EQ(groupOf(p->values(), 1), (std::vector<double>{3.0, 4.0}));
    EXPECT_EQ(p->values().elementCount(2), 0); // no defaults for group 2: emptied
}

TEST_F(ParamTest, AddFilterReplaysFormatAndGroupsImmediately) {
    TestInfo info("gain", 0, {{1.0}, {2.0, 3.0}});
    CAudioParam* p = collector.getParam(CString("plugin.gain"));
    p->setInfo(&info.info, nullptr, CAudioParamChangeContext());
    RecordingFilter filter(trace);
    CAudioParamLock lock(p, nullptr);
    p->addFilter(&filter, lock);
    // Group 0 arrives twice: first under the format group's number 9999, so that a filter learns
    // the format, then as a plain group. The replay runs inside addFilter, under the caller's
    // lock.
    EXPECT_EQ(trace,
              (Trace{"filter g9999 n1 immediate", "filter g0 n1 immediate", "filter g1 n2 immediate"}));
}

TEST_F(ParamTest, PresetNameTurnsToUserOnceInTheSameUndoStep) {
    TestInfo nameInfo("mode-name", CAudioParamStorage::kDataString, {{1.0}});
    TestInfo gainInfo("gain", 0, {{1.0}});
    // The registry covers "plugin.ui", the path that both the name parameter and the gain
    // parameter lie under.
    CAudioParamRegistry* registry = instance.makeRegistry("reg", "plugin.ui", false);
    CAudioParam* name = collector.getParam(CString("plugin.ui.mode-name"));
    name->setInfo(&nameInfo.info, nullptr, CAudioParamChangeContext());
    registry->setPresetNameParam(name);
    collector.addRegistry(registry);
    collector.bindAllParams();
    CAudioParam* gain = collector.getParam(CString("plugin.ui.gain"));
    gain->setInfo(&gainInfo.info, nullptr, CAudioParamChangeContext());

    RecordingUndo undo(trace);
    RecordingListener listener(trace, "name");
    listener.setNotifier(&collector, name);
    {
        CAudioParamLock lock(gain, nullptr);
        // The change is made through the gain parameter but lands in the name parameter, whose
        // text goes from the default "d1" to "User". The gain parameter is therefore the sender
        // the listener sees.
        gain->setPresetNamesToUser(lock, 0, &undo);
    }
    EXPECT_EQ(str(name->getText(0, 0)), "User");
    EXPECT_EQ(trace, (Trace{"undo-old g0 n1", "undo-new g0 n1", "name g0 e0 n1"}));
    EXPECT_EQ(listener.senders[0], gain);
    trace.clear();
    {
        CAudioParamLock lock(gain, nullptr);
        // The name already reads "User", so nothing is written: no undo entry and no notification.
        gain->setPresetNamesToUser(lock, 0, &undo);
    }
    EXPECT_TRUE(trace.empty());
}

TEST_F(ParamTest, NestedLocksCountOneAccess) {
    CAudioParam* p = collector.getParam(CString("plugin.a"));
    {
        CAudioParamLock outer(p, nullptr);
        EXPECT_EQ(collector.accessDepth(), 1);
        CAudioParamLock inner(p, &outer);
        // Without a parameter of its own, a nested lock reports the one of the lock around it.
        CAudioParamLock innermost(nullptr, &inner);
        EXPECT_EQ(innermost.outermost(), &outer);
        EXPECT_EQ(innermost.param(), p);
        // Nested locks are released from the inside out, and the access depth stays at 1 until the
        // outermost one goes. The destructors still run at the closing brace, yet the depth ends
        // at 0, so a released lock is not counted down twice.
        innermost.release();
        inner.release();
        EXPECT_EQ(collector.accessDepth(), 1);
    }
    EXPECT_EQ(collector.accessDepth(), 0);
}

// One bit per group of the audio copy: group -1 of 3 groups gives binary 111, which is 7, group 2
// gives 1 << 2 = 4, and a group that does not exist gives 0.
struct MaskCase {
    int32_t group;
    int32_t groups;
    uint32_t mask;
};

TEST_F(ParamTest, SubscriptionMaskCoversTheAudioCopysGroups) {
    const MaskCase cases[] = {{-1, 3, 7u}, {5, 3, 0u}, {2, 3, 4u}, {0, 1, 1u}, {-1, 0, 0u}};
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.group);
        // Both numbers go into the name, so each case gets a fresh parameter; the group alone
        // would not do, as -1 occurs twice.
        CAudioParam* p = collector.getParam(
            CString((((std::string("plugin.m") += std::to_string(c.group)) += '_') += std::to_string(c.groups)).c_str()));
        if (c.groups > 0) {
            std::vector<double> v{1.0};
            // Writes the audio copy directly, without the pending queue. The format write already
            // creates group 0, so the loop starts at 1.
            CAudioParamCollector::applyToAudioSide(
                *p, Write{CAudioParamUpdate::kFormatGroup, 0, v, true}.update());
            for (int32_t g = 1; g < c.groups; ++g)
                CAudioParamCollector::applyToAudioSide(*p, Write{g, 0, v, true}.update());
        }
        uint8_t changed = 0;
        // Starts out nonzero, so the cases that expect 0 prove that the mask was written.
        uint32_t mask = 0xDEADu;
        const CAudioParamStorage* storage = nullptr;
        CAudioParamUpdateFlag* flag = p->addUpdateFlag(&storage, &changed, &mask, c.group, -1);
        EXPECT_EQ(mask, c.mask);
        EXPECT_EQ(storage, &p->audioValues());
        EXPECT_EQ(changed, 0); // the flag is not touched
        // The subscription was given the addresses of locals of this loop body, so it has to end
        // before they go out of scope.
        p->removeUpdateFlag(flag);
        EXPECT_EQ(p->firstSubscription(), nullptr);
    }
}

} // namespace
} // namespace audiotest::paramtest

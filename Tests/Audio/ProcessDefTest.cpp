// Process definitions: their attributes and tables, name resolution, and making processes with
// their remaps, global parameters and bindings.
#include "ParamTestSupport.h"
#include "ProcessGraphTestSupport.h"

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/CAudioParamSharedStorage.h"
#include "Audio/Processes/CModAbs.h"
#include "Audio/Processes/CModBypass.h"
#include "Audio/Processes/CModDecimator.h"
#include "Audio/Processes/CModFilterFIR.h"
#include "Audio/Processes/CModFilterIIR.h"
#include "Audio/Processes/CModGain.h"
#include "Audio/Processes/CModHalmEnvEQ.h"
#include "Audio/Processes/CModInterpolator.h"
#include "Audio/Processes/CModLeveler.h"
#include "Audio/Processes/CModMSCoder.h"
#include "Audio/Processes/CModMetaTube.h"
#include "Audio/Processes/CModNode.h"
#include "Audio/Processes/CModOutput.h"
#include "Audio/Processes/CModResampler.h"
#include "Audio/Processes/CModSignalMix.h"
#include "Audio/Processes/CModSpectrum.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace audiotest::processdeftest {
namespace {

// A process that binds slot 0 and reports what its init saw.
class CTestBoundProcess : public CAudioProcessBase {
public:
    // Hands out the addresses of the two members, so the binding can go on writing them after this
    // call returns. The tests read them directly once a process is made and again after a
    // hand-over.
    void bindParams() override { bindParam(0, &value, &mask); }
    CError* init() override {
        // Counted before the failure check, so an init that fails still counts as a run.
        ++inits;
        // The first argument is null because no earlier error is being wrapped. Only the text
        // after the "@kelstr_" key shows up in the message lines, where a test expects plain "Init
        // fails.".
        if (failInit)
            return chainError(nullptr, KEL_LOC("Tests/ProcessDefTest", __LINE__), CString(),
                              CString("@kelstr_Test_init_Fails Init fails."));
        return nullptr;
    }
    // Opens the inherited flag to the tests, which clear it by hand and then check that the next
    // hand-over raises it again.
    uint8_t* changedFlag() { return &m_paramChanged; }
    // Null until slot 0 is bound. When the parameter is only local or missing, binding still
    // leaves a readable storage here rather than null.
    const CAudioParamStorage* value = nullptr;
    uint32_t mask = 0;
    int inits = 0;
    // Static because createProcess makes the object and runs its init in one call, which leaves no
    // moment to set a flag on the instance. It is shared by all processes of this class, so a test
    // that sets it must clear it again.
    static inline bool failInit = false;
};

// Supplies only the factory method, so whatever the tests see of attributes, tables, remaps and
// bindings comes from the base class.
class CTestProcessDef : public CAudioProcessDefBase {
public:
    // The caller gets a bare heap object and becomes its owner.
    CAudioProcessBase* newProcess() const override { return new CTestBoundProcess(); }
};

// Can be called any number of times: the lookup skips the registration once the type name is
// known. Each DefTree relies on this.
void registerDefTypes() {
    ensureAudioTypes();
    if (!CObjectTypeRegistry::findCreator(CString("test:process-def"))) {
        // Static, so the entries outlive this call.
        static const CObjectCreatorEntry table[] = {
            {"test:process-def", createObjectOf<CTestProcessDef>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        // The returned error is disposed of unread, so a failed registration would show up only in
        // the tests that use the type.
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
    }
}

// A definition tree with a converter and the given definitions at its top.
struct DefTree {
    // The comma operator runs the registration before the string is built and parsed. A call in
    // the constructor body would come too late, since the tree member is already constructed there
    // and the test type has to be known when its element is read.
    explicit DefTree(const std::string& body)
        : tree((registerDefTypes(), "<definitions><core:object name=\"cvt\"><audio:cvt-real name=\"real\"/>"
                                    "</core:object>" +
                                        body + "</definitions>")) {}
    // Looks up a dotted path from the top of the tree: "proc" for a definition at the top,
    // "audio.proc" for one inside an object named audio.
    CTestProcessDef* def(const char* path = "proc") { return tree.find<CTestProcessDef>(path); }
    AudioTree tree;
};

// The converter path leads to the object named cvt that DefTree puts in front of each body, so
// elements built from this text belong in a DefTree.
const char* kParam = R"(element-size="1" converter="shared::cvt.real" min-values="0" max-values="10")";

// Adds a default value of 1 unless the extra attributes bring their own, because an XML element
// may not carry the same attribute twice. For example, extra text with def-values="3" yields an
// element with just that one.
std::string param(const char* name, const char* extra = "") {
    const std::string more(extra);
    const char* defaults = more.find("def-values") == std::string::npos ? R"( def-values="1")" : "";
    return std::string("<audio:param name=\"") + name + "\" " + kParam + defaults + " " + more + "/>";
}

// Checks the same getters twice, first on a definition with nothing but a name and then on one
// with the attributes written out.
TEST(ProcessDef, ReadsTheCommonAttributes) {
    DefTree absent(R"(<test:process-def name="proc"/>)");
    ASSERT_EQ(absent.tree.error, std::vector<std::string>{});
    const CTestProcessDef* d = absent.def();
    EXPECT_TRUE(d->multibandFreqParam().isEmpty() && d->stackParam().isEmpty());
    EXPECT_FALSE(d->isStacked() || d->isMultiband() || d->isSmoothUpdate() || d->isTerminalWhole() ||
                 d->isChannelStack() || d->isPrototype() || d->isOutOfOrder() || d->isCompInput());
    EXPECT_EQ(d->stackIndexShift(), 0);
    EXPECT_EQ(d->bypassStateId(), 0);
    EXPECT_EQ(d->inputComboMode(), kAudioComboSum);

    // The values differ from the defaults checked above, so an attribute that is not read makes a
    // check fail. A bypass state id of -1 is accepted, while a negative stack index shift is an
    // error.
    DefTree set(R"(<test:process-def name="proc" multiband-freq-param="xf" multiband-count-param="n"
        stack-param="^bands" is-stacked="true" is-smooth-update="true" stack-index-shift="2" is-multiband="true"
        is-terminal-whole="true" is-channel-stack="true" is-prototype="true" is-outoforder="true"
        bypass-state-id="-1" is-comp-input="true" input-combo-mode="max"/>)");
    ASSERT_EQ(set.tree.error, std::vector<std::string>{});
    d = set.def();
    EXPECT_EQ(str(d->multibandFreqParam()), "xf");
    EXPECT_EQ(str(d->multibandCountParam()), "n");
    EXPECT_EQ(str(d->stackParam()), "^bands");
    EXPECT_TRUE(d->isStacked() && d->isMultiband() && d->isSmoothUpdate() && d->isTerminalWhole() &&
                d->isChannelStack() && d->isPrototype() && d->isOutOfOrder() && d->isCompInput());
    EXPECT_EQ(d->stackIndexShift(), 2);
    EXPECT_EQ(d->bypassStateId(), -1);
    EXPECT_EQ(d->inputComboMode(), kAudioComboMax);
}

// Case and trailing blanks count: "Avg" and "avg " are not taken for "avg" and end up as the sum
// mode, without any complaint. That is also the mode of a definition that lacks the attribute.
TEST(ProcessDef, ComboModeTextsAreComparedExactly) {
    const std::pair<const char*, int32_t> cases[] = {
        {"avg", kAudioComboAvg}, {"max", kAudioComboMax}, {"sum", kAudioComboSum},
        {"Avg", kAudioComboSum}, {"", kAudioComboSum},    {"avg ", kAudioComboSum},
    };
    for (const auto& [text, code] : cases) {
        DefTree t(std::string("<test:process-def name=\"proc\" input-combo-mode=\"") + text + "\"/>");
        EXPECT_EQ(t.def()->inputComboMode(), code) << text;
    }
}

// The value is refused while the tree is read, before any process is made. The surrounding object
// named audio is there to show that the error's location line gives the full path, audio.proc.
TEST(ProcessDef, ANegativeStackIndexShiftFails) {
    DefTree t(
        R"(<core:object name="audio"><test:process-def name="proc" stack-index-shift="-1"/></core:object>)");
    // Has to stop the test when it fails, as the next checks index the first two lines.
    ASSERT_GE(t.tree.error.size(), 2u);
    EXPECT_EQ(t.tree.error[0], "Invalid stack index shift value '-1' specified.");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The text that follows the prefix is not fixed by it.
    EXPECT_EQ(t.tree.error[1].rfind("Audio/CAudioProcessDefBase( ", 0), 0u) << t.tree.error[1];
    EXPECT_NE(t.tree.error[1].find(" // audio.proc"), std::string::npos) << t.tree.error[1];
}

// Direct children fill all tables, while a nested core:object acts as a name group that adds only
// parameter definitions and shared storages. Slots and remaps inside a group are passed over, and
// so is a group within a group.
TEST(ProcessDef, GathersItsTablesFromChildrenAndNameGroups) {
    DefTree t(std::string(R"(<test:process-def name="proc">
        <audio:param-alloc name="a" param-name="first" index="3"/>
        <audio:param-alloc name="b" param-name="zero" index="0"/>
        <audio:param-alloc name="c" param-name="later" index="3"/>
        <audio:param-remap name="r" orig="x" new="^y"/>
        <audio:param-shared-storage name="s" param="shared" data-name="d" storage-type="local"/>)") +
              param("gain") + R"(
        <core:object name="band">)" +
              param("gain") + R"(
            <audio:param-shared-storage name="s2" param="q" data-name="d2" storage-type="global"/>
            <audio:param-alloc name="ignored" param-name="ignored" index="7"/>
            <audio:param-remap name="ignored-remap" orig="i" new="j"/>
            <core:object name="nested">)" +
              param("deep") + R"(</core:object>
        </core:object>
        <core:object name="empty"/>
    </test:process-def>)");
    ASSERT_EQ(t.tree.error, std::vector<std::string>{});
    const CTestProcessDef* d = t.def();
    std::vector<std::pair<int32_t, std::string>> slots;
    // The walk goes by slot index, not by order of declaration: 3, 0, 3 is declared and 0, 3 comes
    // out. Of the two allocations for index 3 the later one wins, so "first" is gone.
    for (const auto& node : d->paramSlots()) slots.emplace_back(node.key, str(node.value->paramName()));
    EXPECT_EQ(slots, (std::vector<std::pair<int32_t, std::string>>{{0, "zero"}, {3, "later"}}));
    // The remap inside the band group is not counted.
    EXPECT_EQ(d->remaps().count(), 1);
    std::vector<std::string> storages, defs;
    for (const auto& r : d->sharedStorages()) storages.push_back(str(r.suffix));
    for (const auto& r : d->paramDefs()) defs.push_back(str(r.suffix));
    // A suffix is built from the group name and the param attribute, not from the element's own
    // name: s2 in band with param "q" gives ".band.q".
    EXPECT_EQ(storages, (std::vector<std::string>{".shared", ".band.q"}));
    // The definition called deep is absent because it sits two levels down.
    EXPECT_EQ(defs, (std::vector<std::string>{".gain", ".band.gain"}));
    // Index 7 was declared only inside the group, so it is an unknown slot, and an unknown slot
    // gives null.
    EXPECT_EQ(d->findParamSlot(7), nullptr);
}

TEST(ProcessDef, ADefinitionWithoutTablesHasEmptyOnes) {
    DefTree t(R"(<test:process-def name="proc"/>)");
    const CTestProcessDef* d = t.def();
    EXPECT_TRUE(d->paramSlots().isEmpty());
    // Counts cannot be negative, so a sum of zero means that each of the four tables is empty.
    EXPECT_EQ(d->remaps().count() + d->sharedStorages().count() + d->paramFilters().count() +
                  d->paramDefs().count(),
              0);
    Instance inst;
    // The instance may bring parameters of its own, so the test compares with the count before the
    // call instead of with zero.
    const int32_t before = inst.collector->paramCount();
    // Having nothing to register counts as success.
    EXPECT_TRUE(d->registerParams(CString("plugin.x"), *inst.collector));
    EXPECT_EQ(inst.collector->paramCount(), before);
}

// Each leading "^" drops the last segment of the base, a leading "/" drops the base altogether,
// and the rest is appended with a dot unless it brings one. So "^eq-params.band-count" against
// "plugin.modMain.eq" first gives "plugin.modMain" and then "plugin.modMain.eq-params.band-count".
// Surplus "^" signs find nothing left to drop and do no harm, but the joining dot is still
// written, which is why "^^^x" against "a.b" gives ".x".
TEST(ProcessDef, ResolvesRelativeParameterNames) {
    const struct {
        const char* relative;
        const char* base;
        const char* result;
    } cases[] = {
        {"gain", "plugin.modMain.eq", "plugin.modMain.eq.gain"},
        {"^eq-params.band-count", "plugin.modMain.eq", "plugin.modMain.eq-params.band-count"},
        {"^^", "plugin.modMain.eq", "plugin"},
        {"/x.y", "plugin.modMain.eq", "x.y"},
        {"^^^", "a.b", ""},
        {"", "a.b", "a.b"},
        {".band", "a.b", "a.b.band"},
        {"^^^x", "a.b", ".x"},
        {"^.x", "a.b", "a.x"},
        {"/", "a.b", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(CAudioProcessDefBaseInit::resolveParamName(CString(c.relative), CString(c.base))),
                  c.result)
            << c.relative << " against " << c.base;
}

// An instance with its collector and a context for processes.
struct ProcessFixture {
    // The context borrows the environment and the collector of the instance. Members are destroyed
    // in reverse order, so the instance is still there when the context goes.
    ProcessFixture() {
        context.env = inst.env;
        context.collector = inst.collector;
    }
    // Empties the process-wide log queue, so that messages left by one test do not turn up in the
    // log capture of another.
    ~ProcessFixture() { CAudioLogQueue::global().drain(); }
    Instance inst;
    CBlockBufferPool pool;
    CAudioProcessContext context;
};

TEST(ProcessCreation, RegistersRemapsAndTakesThemBackWithTheLastProcess) {
    // One remap element can carry several pairs, separated by semicolons. The right-hand sides
    // follow the same "^" and "/" rules as other parameter names.
    DefTree t(R"(<test:process-def name="proc" stack-index-shift="2">
        <audio:param-remap name="r"><content value="gain = ^eq-params.gain; mode = /plugin.mode;"/></audio:param-remap>
    </test:process-def>)");
    ASSERT_EQ(t.tree.error, std::vector<std::string>{});
    ProcessFixture f;
    CAudioParamCollector& c = *f.inst.collector;
    // Has to outlive the processes made with it, because they keep its address instead of a copy.
    const CString name("plugin.modMain.eq");
    CAudioProcessBase* first = nullptr;
    ASSERT_EQ(takeLines(t.def()->createProcess(first, &name, &f.context, 1, 0, &f.pool, false, false)),
              std::vector<std::string>{});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(&first->name(), &name); // not copied
    EXPECT_EQ(first->group(), 1);
    EXPECT_EQ(first->elementIndex(), 2); // 0 + the shift
    EXPECT_EQ(first->definition(), t.def());
    // The process name is the base: "^" takes off "eq", which leaves "plugin.modMain" in front of
    // "eq-params.gain". The mode target starts with "/" and so ignores the process name.
    EXPECT_EQ(str(c.resolveRemappedName(CString("plugin.modMain.eq.gain"))), "plugin.modMain.eq-params.gain");
    EXPECT_EQ(str(c.resolveRemappedName(CString("plugin.modMain.eq.mode"))), "plugin.mode");
    // One key for each pair in the text, though both come from a single element.
    EXPECT_EQ(first->remapKeys().count(), 2);

    // A second process under the same name shares the remaps already registered.
    CAudioProcessBase* second = nullptr;
    ASSERT_EQ(takeLines(t.def()->createProcess(second, &name, &f.context, 0, 0, &f.pool, false, false)),
              std::vector<std::string>{});
    delete first;
    // The remap is still held by the second process, so deleting the first must not take it away.
    EXPECT_TRUE(c.isParamRemapped(CString("plugin.modMain.eq.gain")));
    delete second;
    EXPECT_FALSE(c.isParamRemapped(CString("plugin.modMain.eq.gain")));
    EXPECT_FALSE(c.isParamRemapped(CString("plugin.modMain.eq.mode")));
}

TEST(ProcessCreation, RegistersGlobalParametersAndBindsSlotsToThem) {
    DefTree t(std::string(R"(<test:process-def name="proc">
        <audio:param-alloc name="s" param-name="level" index="0"/>)") +
              param("level", R"(is-global="true" def-values="4")") + param("local", R"(def-values="3")") +
              R"(</test:process-def>)");
    ASSERT_EQ(t.tree.error, std::vector<std::string>{});
    ProcessFixture f;
    CAudioParamCollector& c = *f.inst.collector;
    const CString name("plugin.p");
    CAudioProcessBase* slot = nullptr;
    ASSERT_EQ(takeLines(t.def()->createProcess(slot, &name, &f.context, 0, 0, &f.pool, false, false)),
              std::vector<std::string>{});
    // The slot has the base type, so the cast both checks the class that was made and opens its
    // test members.
    auto* p = dynamic_cast<CTestBoundProcess*>(slot);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->inits, 1);
    bool busy = false;
    CAudioParam* level = c.tryFindParam(CString("plugin.p.level"), &busy);
    ASSERT_NE(level, nullptr);
    // Compares addresses: the parameter refers to the definition's own info block. Index 0 is
    // "level" because it is declared first.
    EXPECT_EQ(level->info(), &t.def()->paramDefs()[0].def->info());
    EXPECT_EQ(c.tryFindParam(CString("plugin.p.local"), &busy), nullptr); // not global: not registered
    // The slot reads the parameter's audio-side values; its defaults reach them with the hand-over,
    // which raises the changed flag and the group's bit.
    EXPECT_EQ(p->value, &level->audioValues());
    *p->changedFlag() = 0;
    // The flag was cleared just before, so finding it set afterwards can only come from this
    // hand-over.
    c.handOverPendingUpdates();
    EXPECT_EQ(*p->changedFlag(), 1);
    EXPECT_EQ(p->mask & 1u, 1u); // a format write marks every group
    EXPECT_EQ(level->audioValues().value(0, 0), 4.0);
    // Destroying the process ends the subscription.
    ASSERT_NE(level->firstSubscription(), nullptr);
    // The collector owns the parameter, so it can still be inspected once the process is gone.
    delete slot;
    EXPECT_EQ(level->firstSubscription(), nullptr);
}

// The definition is not global, so the collector has no such parameter. The slot is bound to
// storage that holds the definition's default of 3 instead, and code reading the slot need not
// tell the two cases apart.
TEST(ProcessCreation, ASlotOfALocalDefinitionReadsItsDefaults) {
    DefTree t(std::string(R"(<test:process-def name="proc">
        <audio:param-alloc name="s" param-name="local" index="0"/>)") +
              param("local", R"(def-values="3")") + R"(</test:process-def>)");
    ProcessFixture f;
    const CString name("plugin.p");
    CAudioProcessBase* slot = nullptr;
    CError::destroy(t.def()->createProcess(slot, &name, &f.context, 0, 0, &f.pool, false, false));
    auto* p = dynamic_cast<CTestBoundProcess*>(slot);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->value, nullptr);
    EXPECT_EQ(p->value->value(0, 0), 3.0);
    delete slot;
}

// The last two arguments switch off the stacked and the multiband form, in that order: (false,
// true) on a definition with both flags gives the stack. The same slot variable goes through all
// four calls, so from the second one on each replaces an earlier process.
TEST(ProcessCreation, MultibandIsChosenBeforeStackedAndTheIgnoreFlagsPickTheOwnClass) {
    DefTree t(R"(<test:process-def name="proc" is-multiband="true" is-stacked="true"/>
                 <test:process-def name="stack" is-stacked="true"/>)");
    ProcessFixture f;
    const CString name("plugin.p");
    CAudioProcessBase* slot = nullptr;
    // Both flags ignored: the definition's own class.
    ASSERT_EQ(takeLines(t.def()->createProcess(slot, &name, &f.context, 0, 0, &f.pool, true, true)),
              std::vector<std::string>{});
    EXPECT_NE(dynamic_cast<CTestBoundProcess*>(slot), nullptr);
    // Both flags set: multiband first. Its init wants its parameters; the process stays in the slot.
    const auto mb = takeLines(t.def()->createProcess(slot, &name, &f.context, 0, 0, &f.pool, false, false));
    ASSERT_FALSE(mb.empty());
    // The definition sets is-multiband without naming a frequency parameter, so this error also
    // proves that the multiband init was reached.
    EXPECT_EQ(mb[0], "No 'multiband-freq-param' attribute defined.");
    EXPECT_NE(dynamic_cast<CAudioProcessMB*>(slot), nullptr);
    // Multiband ignored, stacked not: the stack.
    ASSERT_EQ(takeLines(t.def()->createProcess(slot, &name, &f.context, 0, 0, &f.pool, false, true)),
              std::vector<std::string>{});
    EXPECT_NE(dynamic_cast<CAudioProcessStack*>(slot), nullptr);
    ASSERT_EQ(takeLines(t.def("stack")->createProcess(slot, &name, &f.context, 0, 0, &f.pool, false, false)),
              std::vector<std::string>{});
    EXPECT_NE(dynamic_cast<CAudioProcessStack*>(slot), nullptr);
    slot->disconnectAll();
    delete slot;
}

// An error from init comes after the new process has been stored, so a non-empty error does not
// mean an empty slot. The caller still has to delete what it finds there.
TEST(ProcessCreation, AFailingInitLeavesTheProcessInTheSlot) {
    DefTree t(R"(<test:process-def name="proc"/>)");
    ProcessFixture f;
    const CString name("plugin.p");
    CAudioProcessBase* slot = nullptr;
    CTestBoundProcess::failInit = true;
    const auto lines =
        takeLines(t.def()->createProcess(slot, &name, &f.context, 0, 0, &f.pool, false, false));
    // Cleared before the first assertion, because a failing ASSERT leaves the test at once and
    // would let the flag spoil later ones.
    CTestBoundProcess::failInit = false;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Init fails.");
    EXPECT_EQ(lines[2].rfind("Audio/CAudioProcessDefBase( ", 0), 0u) << lines[2];
    EXPECT_NE(slot, nullptr);
    delete slot;
}

// Creation on the render thread must not wait for the collector's lock. It reports an error, sets
// the retry flag and undoes what it did, so that the same call can be made again in a later block.
TEST(ProcessCreation, OnTheRenderThreadALockedCollectorDefersTheCreation) {
    DefTree t(std::string(R"(<test:process-def name="proc">
        <audio:param-alloc name="s" param-name="level" index="0"/>
        <audio:param-remap name="r" orig="other" new="^x"/>)") +
              param("level", R"(is-global="true")") + R"(</test:process-def>)");
    ProcessFixture f;
    CAudioParamCollector& c = *f.inst.collector;
    const CString name("plugin.p");
    // The instance's build registered the parameters on the main thread.
    ASSERT_TRUE(t.def()->registerParams(name, c));

    // Steps the two threads: 1 means the holder has the lock, 2 tells it to let go. Creation is
    // tried only after 1 has been seen, so the lock is certain to be taken at that moment.
    std::atomic<int> stage{0};
    std::thread holder([&] {
        // Held until the lambda ends, which is after the loop has seen stage 2.
        CSpinLockGuard lock(c.paramMapLock());
        stage = 1;
        while (stage != 2) std::this_thread::yield();
    });
    while (stage != 1) std::this_thread::yield();
    CAudioProcessBase* slot = nullptr;
    bool retry = false;
    {
        CAudioRenderScope scope;
        // Counts mutex locks during the attempt. A count of zero shows that the refusal itself did
        // not block on a mutex.
        MutexCounter locks;
        const auto lines =
            takeLines(t.def()->createProcess(slot, &name, &f.context, 0, 0, &f.pool, false, false, &retry));
        EXPECT_EQ(locks.count(), 0u);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "Parameters are in use; the process waits for the next block.");
    }
    EXPECT_TRUE(retry);
    // A deferred creation leaves nothing behind in the slot, unlike a failed init.
    EXPECT_EQ(slot, nullptr);
    EXPECT_FALSE(c.isParamRemapped(CString("plugin.p.other"))); // taken back with the process
    stage = 2;
    // Joining guarantees that the guard has been released before the second attempt.
    holder.join();

    // The next block: the lock is free and the creation goes through without waiting.
    {
        CAudioRenderScope scope;
        MutexCounter locks;
        EXPECT_EQ(
            takeLines(t.def()->createProcess(slot, &name, &f.context, 0, 0, &f.pool, false, false, &retry)),
            std::vector<std::string>{});
        EXPECT_EQ(locks.count(), 0u);
    }
    // The flag was still true from the first attempt, so a successful call writes it as well.
    EXPECT_FALSE(retry);
    auto* p = dynamic_cast<CTestBoundProcess*>(slot);
    ASSERT_NE(p, nullptr);
    bool busy = false;
    // The retried process is bound to the registered parameter itself and not to fallback
    // constants.
    EXPECT_EQ(p->value, &c.tryFindParam(CString("plugin.p.level"), &busy)->audioValues());
    delete slot;
}

// Here registerParams is left out on purpose, so the global parameter does not exist when the
// render thread asks for it. Creation still succeeds, and the problem is reported through the
// queued log alone.
TEST(ProcessCreation, OnTheRenderThreadAMissingParameterIsLoggedNotWaitedFor) {
    DefTree t(std::string(R"(<test:process-def name="proc">
        <audio:param-alloc name="s" param-name="level" index="0"/>)") +
              param("level", R"(is-global="true")") + R"(</test:process-def>)");
    ProcessFixture f;
    // Clears out older messages, which would otherwise appear in the exact comparison below.
    CAudioLogQueue::global().drain();
    const CString name("plugin.p");
    CAudioProcessBase* slot = nullptr;
    {
        CAudioRenderScope scope;
        kel::test::CLogCapture log;
        EXPECT_EQ(takeLines(t.def()->createProcess(slot, &name, &f.context, 0, 0, &f.pool, false, false)),
                  std::vector<std::string>{});
        EXPECT_EQ(log.lines(), std::vector<std::string>{}); // nothing written from here
        CAudioLogQueue::global().drain();
        // Two messages in this order: one for the parameter that is not registered, then one for
        // the slot that could not be bound to it.
        EXPECT_EQ(log.lines(),
                  (std::vector<std::string>{"Parameter plugin.p.level is not registered",
                                            "Process plugin.p: parameter plugin.p.level does not exist"}));
    }
    auto* p = dynamic_cast<CTestBoundProcess*>(slot);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->value, nullptr); // constants
    // The fallback storage has no format, so a process that reads the slot must cope with that.
    EXPECT_FALSE(p->value->isFormatDefined());
    delete slot;
}

// Names in a filter are resolved against the process name, with the group name added for a filter
// inside a group. With "plugin.eq", "^host-os" becomes "plugin.host-os", and "bp" in the band
// group becomes "plugin.eq.band.bp".
TEST(ProcessCreation, MakesTheDefinitionsFiltersUnderTheProcessName) {
    DefTree t(R"(<test:process-def name="proc">
        <audio:param-remap name="r" orig="x" new="^y"/>
        <audio:param-filter-bypass-os name="f" src="os,^host-os" dst="bypass"/>
        <core:object name="band"><audio:param-filter-bypass-os name="g" src="os,/plugin.host" dst="bp"/></core:object>
    </test:process-def>)");
    ASSERT_EQ(t.tree.error, std::vector<std::string>{});
    std::vector<std::string> prefixes;
    for (const auto& r : t.def()->paramFilters()) prefixes.push_back(str(r.prefix));
    EXPECT_EQ(prefixes, (std::vector<std::string>{"", ".band"}));
    ProcessFixture f;
    CAudioParamCollector& c = *f.inst.collector;
    const CString name("plugin.eq");
    CAudioProcessBase* slot = nullptr;
    ASSERT_EQ(takeLines(t.def()->createProcess(slot, &name, &f.context, 0, 0, &f.pool, false, false)),
              std::vector<std::string>{});
    // The definition declares none of these as parameters, so finding them shows that making the
    // filters created both their sources and their targets.
    for (const char* param : {"plugin.eq.os", "plugin.host-os", "plugin.eq.bypass", "plugin.eq.band.os",
                              "plugin.host", "plugin.eq.band.bp"}) {
        bool busy = false;
        EXPECT_NE(c.tryFindParam(CString(param), &busy), nullptr) << param;
    }
    delete slot;
}

// The src list names one parameter, where the filters that work name two. Reading the tree still
// succeeds, and the error appears only when a process is made.
TEST(ProcessCreation, AFilterThatCannotBeMadeDropsTheNewProcess) {
    DefTree t(R"(<core:object name="audio"><test:process-def name="proc">
        <audio:param-remap name="r" orig="x" new="^y"/>
        <audio:param-filter-bypass-os name="f" src="os" dst="bypass"/>
    </test:process-def></core:object>)");
    ASSERT_EQ(t.tree.error, std::vector<std::string>{});
    ProcessFixture f;
    const CString name("plugin.eq");
    // Puts a process in the slot beforehand, to show what a failed creation does to an earlier
    // occupant.
    CAudioProcessBase* old = new CTestBoundProcess();
    CAudioProcessBase* slot = old;
    const auto lines =
        takeLines(t.def("audio.proc")->createProcess(slot, &name, &f.context, 0, 0, &f.pool, false, false));
    ASSERT_GE(lines.size(), 3u);
    // The filter's own message, then this process's location, then the definition's.
    EXPECT_NE(lines[lines.size() - 2].find(" // plugin.eq"), std::string::npos) << lines[lines.size() - 2];
    EXPECT_EQ(lines[lines.size() - 2].rfind("Audio/CAudioProcessBase( ", 0), 0u) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back().rfind("Audio/CAudioProcessDefBase( ", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find(" // audio.proc"), std::string::npos) << lines.back();
    // The new process is given up before it reaches the slot, so the earlier one stays and remains
    // the caller's to delete.
    EXPECT_EQ(slot, old);
    // The remap of the dropped process is withdrawn too. Its key would be the process name
    // followed by the original name "x".
    EXPECT_FALSE(f.inst.collector->isParamRemapped(CString("plugin.eq.x")));
    delete slot;
}

// Binds slot 0 for all groups and slot 1 for the process's own group.
class CTestTwoSlotProcess : public CAudioProcessBase {
public:
    void bindParams() override {
        // Both slots can point at the same parameter. Each has its own mask, so the difference
        // between them shows in the bits.
        bindParam(0, &all, &allMask);
        bindParam(1, &own, &ownMask);
    }
    const CAudioParamStorage* all = nullptr;
    const CAudioParamStorage* own = nullptr;
    uint32_t allMask = 0;
    uint32_t ownMask = 0;
};

class CTestTwoSlotDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* newProcess() const override { return new CTestTwoSlotProcess(); }
};

TEST(ProcessCreation, AnAllGroupsSlotStartsWithEveryGroupOfTheParameter) {
    // The type is used in this test alone and is registered here, which has to happen before the
    // tree below is parsed.
    if (!CObjectTypeRegistry::findCreator(CString("test:two-slot-def"))) {
        static const CObjectCreatorEntry table[] = {
            {"test:two-slot-def", createObjectOf<CTestTwoSlotDef>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
    }
    // Both slots name the same parameter, and only slot 0 asks for all groups. The three default
    // values give the parameter three groups.
    DefTree t(std::string(R"(<test:two-slot-def name="proc">
        <audio:param-alloc name="a" param-name="level" index="0" use-all-groups="true"/>
        <audio:param-alloc name="b" param-name="level" index="1"/>)") +
              param("level", R"(is-global="true" def-values="1;2;3")") + R"(</test:two-slot-def>)");
    ASSERT_EQ(t.tree.error, std::vector<std::string>{});
    ProcessFixture f;
    CAudioParamCollector& c = *f.inst.collector;
    const CString name("plugin.p");
    const auto* def = t.tree.find<CTestTwoSlotDef>("proc");
    // Before the audio side has a format the masks start empty.
    CAudioProcessBase* early = nullptr;
    CError::destroy(def->createProcess(early, &name, &f.context, 1, 0, &f.pool, false, false));
    auto* e = dynamic_cast<CTestTwoSlotProcess*>(early);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->allMask, 0u);
    EXPECT_EQ(e->ownMask, 0u);
    // Ends the subscriptions of this process, so that the chain examined at the end holds only
    // those of the next one.
    delete early;
    // Brings the format with its three groups to the audio side, so a process made from now on can
    // start with filled masks.
    c.handOverPendingUpdates();
    CAudioProcessBase* slot = nullptr;
    CError::destroy(def->createProcess(slot, &name, &f.context, 1, 0, &f.pool, false, false));
    auto* p = dynamic_cast<CTestTwoSlotProcess*>(slot);
    ASSERT_NE(p, nullptr);
    // One bit for each group, 0 to 2.
    EXPECT_EQ(p->allMask, 0b111u);
    // The process was made for group 1, so only the bit 1 << 1 is set.
    EXPECT_EQ(p->ownMask, 0b010u);
    bool busy = false;
    const CAudioParam* level = c.tryFindParam(CString("plugin.p.level"), &busy);
    ASSERT_NE(level->firstSubscription(), nullptr);
    // A group of -1 marks a subscription to all groups. Slot 0 was bound first and heads the
    // chain, followed by slot 1 with the process's own group.
    EXPECT_EQ(level->firstSubscription()->group, -1);
    EXPECT_EQ(level->firstSubscription()->next->group, 1);
    delete slot;
}

// The process types whose definition adds nothing of its own: the creator table's name gives a
// definition of that type, and the definition makes a process of the class the name stands for.
template <class TDef, class TProcess>
void expectMadeByName(const char* typeName) {
    // Adds the type name to each failure message, since all the types share these lines.
    SCOPED_TRACE(typeName);
    const CObjectTypeRegistry::CCreator* creator = CObjectTypeRegistry::findCreator(CString(typeName));
    // Ends only this helper when it fails, so the caller still goes on to the remaining types.
    ASSERT_NE(creator, nullptr);
    CObject* object = creator->create();
    auto* def = dynamic_cast<TDef*>(object);
    // A soft check followed by an if, so that a wrong type still reaches the clean-up at the end.
    EXPECT_NE(def, nullptr);
    if (def) {
        // Calls the factory directly, without createProcess, so no name, context, binding or init
        // is involved.
        CAudioProcessBase* process = def->newProcess();
        EXPECT_NE(dynamic_cast<TProcess*>(process), nullptr);
        delete process;
    }
    // The definition is released through its own destroy method, whereas the process above is
    // deleted directly.
    object->destroy();
}

TEST(ProcessDefTypes, EachPlainDefinitionMakesTheProcessOfItsName) {
    // No tree is parsed here, so the types have to be registered explicitly before the lookups.
    ensureAudioTypes();
    expectMadeByName<CModAbsDef, CModAbs>("audio:modAbs");
    expectMadeByName<CModBypassDef, CModBypass>("audio:modBypass");
    expectMadeByName<CModDecimatorDef, CModDecimator>("audio:modDecimator");
    expectMadeByName<CModFilterFIRDef, CModFilterFIR>("audio:modFilterFIR");
    expectMadeByName<CModFilterIIRDef, CModFilterIIR>("audio:modFilterIIR");
    expectMadeByName<CModGainDef, CModGain>("audio:modGain");
    expectMadeByName<CModHalmEnvEQDef, CModHalmEnvEQ>("audio:modHalmEnvEQ");
    expectMadeByName<CModInterpolatorDef, CModInterpolator>("audio:modInterpolator");
    expectMadeByName<CModLevelerDef, CModLeveler>("audio:modLeveler");
    expectMadeByName<CModMSCoderDef, CModMSCoder>("audio:modMSCoder");
    expectMadeByName<CModMetaTubeDef, CModMetaTube>("audio:modMetaTube");
    expectMadeByName<CModNodeDef, CModNode>("audio:modNode");
    expectMadeByName<CModOutputDef, CModOutput>("audio:modOutput");
    expectMadeByName<CModResamplerDef, CModResampler>("audio:modResampler");
    expectMadeByName<CModSignalMixDef, CModSignalMix>("audio:modSignalMix");
    expectMadeByName<CModSpectrumDef, CModSpectrum>("audio:modSpectrum");
}

} // namespace
} // namespace audiotest::processdeftest

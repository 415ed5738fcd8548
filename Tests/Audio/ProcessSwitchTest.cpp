// The structural processes without DSP of their own: the process switch (its entry table, the
// rebuilds its parameters select, all-pass banks, failing children, extra ports), the
// pass-through node and the output node. The switch's children are small test leaves that pass
// their input on, so what reaches the sink is the input itself.
#include "ParamTestSupport.h"
#include "ProcessGraphTestSupport.h"

#include "Audio/Env/CAudioBuildBudget.h"
#include "Audio/Env/CAudioTeardownBudget.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Processes/CModNode.h"
#include "Audio/Processes/CModOutput.h"
#include "Audio/Processes/CModProcessSwitch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

namespace audiotest {

extern constinit thread_local uint64_t t_mallocCount; // AllocationProbe.cpp

namespace processswitchtest {

namespace {

// A pass-through leaf that counts the live ones; it binds slot 0 when its definition has one, so
// that its creation can meet a locked collector.
class CCountedLeaf : public CTestLeaf {
public:
    // failElement: the element index whose init fails (-1: none, -2: every one).
    explicit CCountedLeaf(int32_t failElement) : m_failElement(failElement) { ++live; }
    ~CCountedLeaf() override { --live; }
    void bindParams() override { bindParam(0, &level, &levelMask); }
    CError* init() override {
        if (m_failElement != -2 && m_failElement != elementIndex()) return nullptr;
        return chainError(nullptr, KEL_LOC("Tests/ProcessSwitchTest", __LINE__), CString(),
                          CString("@kelstr_Test_init_Fails Init fails."));
    }
    void reset() override {
        CTestLeaf::reset();
        ++resets;
    }
    const CAudioParamStorage* level = nullptr;
    uint32_t levelMask = 0;
    int resets = 0;
    static inline int live = 0;
    static inline int made = 0;

private:
    int32_t m_failElement;
};

class CLeafDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* newProcess() const override {
        ++CCountedLeaf::made;
        return new CCountedLeaf(-1);
    }
};

class CFailingLeafDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* newProcess() const override { return new CCountedLeaf(-2); }
};

// Fails only for element 2.
class CPickyLeafDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* newProcess() const override { return new CCountedLeaf(2); }
};

void registerSwitchTestTypes() {
    ensureAudioTypes();
    if (!CObjectTypeRegistry::findCreator(CString("test:switch-leaf"))) {
        static const CObjectCreatorEntry table[] = {
            {"test:switch-failing-leaf", createObjectOf<CFailingLeafDef>, CObject::registerTypeEvents},
            {"test:switch-leaf", createObjectOf<CLeafDef>, CObject::registerTypeEvents},
            {"test:switch-picky-leaf", createObjectOf<CPickyLeafDef>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
    }
}

std::string globalParam(const char* name, const char* def) {
    return std::string("<audio:param name=\"") + name +
           "\" element-size=\"1\" converter=\"shared::cvt.real\" is-global=\"true\" min-values=\"-1000\" "
           "max-values=\"1000\" def-values=\"" +
           def + "\"/>";
}

// A switch definition "sw" with the given attributes, slots "index" (0) and "count" (1), and
// children leaves flt0..flt6, fltx, a, b, a failing leaf "bad", a leaf "picky" that fails for
// element 2 and a plain object "plain".
std::string switchXml(const std::string& attributes, const char* index = "1", const char* count = "1") {
    registerSwitchTestTypes();
    std::string xml = R"(<definitions><core:object name="cvt"><audio:cvt-real name="real"/></core:object>)";
    xml += "<audio:modProcessSwitch name=\"sw\" " + attributes + ">";
    xml += R"(<audio:param-alloc name="s0" param-name="index" index="0"/>
              <audio:param-alloc name="s1" param-name="count" index="1"/>)";
    xml += globalParam("index", index) + globalParam("count", count);
    for (const char* leaf : {"flt0", "flt1", "flt2", "flt3", "flt4", "flt5", "flt6", "fltx", "a", "b"})
        xml += std::string("<test:switch-leaf name=\"") + leaf + "\"/>";
    xml += R"(<test:switch-failing-leaf name="bad"/><test:switch-picky-leaf name="picky"/>
              <core:object name="plain"/>)";
    xml += "</audio:modProcessSwitch></definitions>";
    return xml;
}

TEST(ProcessSwitchDef, ItemErrorsNameTheItem) {
    const struct {
        const char* list;
        const char* message;
    } cases[] = {
        {"1:.a;1:.b", "Duplicate index value '1' used in item #1."},
        {"x:.a", "Invalid index value 'x' in item #0."},
        {".a", "No index delimiter ':' found in item #0."},
        {"0:.a;-1:.b", "Invalid index value '-1' in item #1."},
        {"1.5:.a", "Invalid index value '1.5' in item #0."},
        {":.a", "Invalid index value '' in item #0."},
        {" 1:.a", "Invalid index value ' 1' in item #0."},
        // Empty pieces are dropped before the items are numbered.
        {";;0:.a;;.b", "No index delimiter ':' found in item #1."},
        {"#10:.a;16:.b", "Duplicate index value '16' used in item #1."},
    };
    for (const auto& c : cases) {
        AudioTree tree(switchXml(std::string("process-list=\"") + c.list + "\""));
        ASSERT_GE(tree.error.size(), 2u) << c.list;
        EXPECT_EQ(tree.error[0], c.message) << c.list;
        EXPECT_EQ(tree.error[1].rfind("Audio/CModProcessSwitch( ", 0), 0u) << tree.error[1];
        EXPECT_NE(tree.error[1].find(" // sw"), std::string::npos) << tree.error[1];
    }
}

TEST(ProcessSwitchDef, APathThatLeadsToNoProcessDefinitionFails) {
    for (const char* list : {"0:.missing", "0:.plain", "0:.a;1:^cvt.real"}) {
        AudioTree tree(switchXml(std::string("process-list=\"") + list + "\""));
        ASSERT_GE(tree.error.size(), 2u) << list;
        bool located = false;
        for (const std::string& line : tree.error) located |= line.rfind("Audio/CModProcessSwitch( ", 0) == 0;
        EXPECT_TRUE(located) << list;
    }
}

TEST(ProcessSwitchDef, BuildsItsEntryTable) {
    AudioTree tree(switchXml(R"(process-list="0:.flt0;;1:.flt1=;7:.fltx=alt;#A:.flt2=x=y;0x0b:.a"
                               def-child-name="mod" def-index="7" is-allpass-bank="true")"));
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    const auto* def = tree.find<CModProcessSwitchDef>("sw");
    std::vector<std::tuple<int32_t, std::string, const CAudioProcessDefBase*>> entries;
    for (const auto& node : def->entries())
        entries.emplace_back(node.key, str(node.value.childName), node.value.definition);
    auto leaf = [&](const char* name) {
        return static_cast<const CAudioProcessDefBase*>(
            tree.find<CLeafDef>((std::string("sw.") + name).c_str()));
    };
    EXPECT_EQ(entries, (std::vector<std::tuple<int32_t, std::string, const CAudioProcessDefBase*>>{
                           {0, "mod", leaf("flt0")},
                           {1, "mod", leaf("flt1")},
                           {7, "alt", leaf("fltx")},
                           {10, "x=y", leaf("flt2")},
                           {11, "mod", leaf("a")},
                       }));
    EXPECT_EQ(def->defaultIndex(), 7);
    EXPECT_TRUE(def->isAllpassBank());
    EXPECT_EQ(def->selectEntry(1)->definition, leaf("flt1"));
    EXPECT_EQ(def->selectEntry(4)->definition, leaf("fltx")); // the default index's entry

    AudioTree empty(switchXml(""));
    ASSERT_EQ(empty.error, std::vector<std::string>{});
    EXPECT_TRUE(empty.find<CModProcessSwitchDef>("sw")->entries().isEmpty());
    EXPECT_EQ(empty.find<CModProcessSwitchDef>("sw")->selectEntry(0), nullptr);
}

TEST(ProcessSwitch, RoundsTheSlotValueHalfAwayFromZero) {
    const struct {
        double value;
        int32_t rounded;
    } cases[] = {
        {1.0, 1},
        {1.4, 1},
        {1.5, 2},
        {2.5, 3},
        {-1.5, -2},
        {-0.4, 0},
        {1e12, INT32_MAX},
        {-1e12, INT32_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& c : cases) {
        CAudioParamStorage storage;
        storage.setFormat(1, CAudioParamStorage::kDataReal, false, false);
        CAudioParamUpdate u;
        u.group = 0;
        u.elementCount = 1;
        u.replace = true;
        u.values = &c.value;
        storage.applyUpdate(u);
        EXPECT_EQ(CModProcessSwitch::roundedValue(&storage, 0, 0), c.rounded) << c.value;
    }
    CAudioParamStorage empty;
    EXPECT_EQ(CModProcessSwitch::roundedValue(&empty, 0, 0), 0);
    EXPECT_EQ(CModProcessSwitch::roundedValue(nullptr, 0, 0), 0);
}

// A switch made from "sw" as "plugin.sw" with stack index element, fed two channels from the
// wrapper's side, with a sink behind it.
class SwitchRig {
public:
    explicit SwitchRig(const std::string& xml, int32_t element = 0) : tree(xml), element(element) {
        EXPECT_EQ(tree.error, std::vector<std::string>{});
        context.env = inst.env;
        context.collector = inst.collector;
        def = tree.find<CModProcessSwitchDef>("sw");
        CAudioProcessBase* made = nullptr;
        EXPECT_EQ(takeLines(def->createProcess(made, &name, &context, 0, element, &pool, false, false)),
                  std::vector<std::string>{});
        sw = dynamic_cast<CModProcessSwitch*>(made);
        sink = new CTestSink();
        sink->setCreationFields(&sinkName, nullptr, &context, 0, 0, &pool);
        sw->addInput(sink, 0, 0);
        input = sw->addOutput(0, 0);
        inst.collector->handOverPendingUpdates();
        CAudioChannelDesc d[kAudioMaxDescriptors];
        d[0] = CAudioChannelDesc{0, 0, 0};
        d[1] = CAudioChannelDesc{1, 0, 0};
        input->setFormat(d, 2, 48000.0);
    }
    ~SwitchRig() {
        if (sw) sw->disconnectAll();
        sink->disconnectAll();
        delete sw;
        delete sink;
        CAudioLogQueue::global().drain();
    }

    // One block: channel c holds 10 * (block + 1) + c; what reached the sink.
    std::vector<std::vector<double>> run(int32_t frames = 16) {
        ++block;
        for (int32_t c = 0; c < 2; ++c) {
            double* b = pool.acquire(frames * 8);
            made.insert(b);
            lastInput[size_t(c)] = b;
            for (int32_t i = 0; i < frames; ++i) b[i] = 10.0 * block + c;
            input->descs[c].buffer = b;
        }
        input->blockLength = frames;
        sw->process();
        sink->process();
        return sink->samples;
    }
    // One block; whether the sink received the input unchanged.
    bool runPassesInput(int32_t frames = 16) {
        const auto got = run(frames);
        EXPECT_EQ(got, expected(frames)) << "block " << block;
        return got == expected(frames);
    }
    std::vector<std::vector<double>> expected(int32_t frames = 16) const {
        return {std::vector<double>(size_t(frames), 10.0 * block),
                std::vector<double>(size_t(frames), 10.0 * block + 1)};
    }
    void write(const char* paramName, double value) {
        std::string full("plugin.sw.");
        full += paramName;
        CAudioParam* p = inst.collector->getParam(CString(full.c_str()));
        // The switch reads its own element.
        CAudioParamUpdate u = Write{0, element, {value}}.update();
        u.values = &value;
        p->applyUpdate(u, nullptr, CAudioParamChangeContext());
        inst.collector->handOverPendingUpdates();
    }
    std::vector<std::string> childNames() const {
        std::vector<std::string> names;
        for (int32_t i = 0; i < sw->childCount(); ++i) names.push_back(str(sw->childAt(i)->name()));
        return names;
    }
    std::vector<int32_t> childElements() const {
        std::vector<int32_t> elements;
        for (int32_t i = 0; i < sw->childCount(); ++i) elements.push_back(sw->childAt(i)->elementIndex());
        return elements;
    }
    const CAudioProcessDefBase* leaf(const char* name) const {
        return tree.find<CAudioProcessDefBase>((std::string("sw.") + name).c_str());
    }
    // Every buffer the pool made is back on its free list.
    bool poolIsFull() const {
        int32_t free = 0;
        for (int32_t c = 0; c <= CBlockBufferPool::kLargeClass; ++c) free += pool.freeCount(c);
        return free == int32_t(made.size());
    }

    Instance inst;
    AudioTree tree;
    int32_t element;
    CBlockBufferPool pool;
    CAudioProcessContext context;
    const CString name{"plugin.sw"};
    const CString sinkName{"plugin.sink"};
    const CModProcessSwitchDef* def = nullptr;
    CModProcessSwitch* sw = nullptr;
    CTestSink* sink = nullptr;
    CAudioProcessConnection* input = nullptr;
    std::set<const double*> made;
    std::vector<const double*> lastInput = std::vector<const double*>(2);
    int block = 0;
};

TEST(ProcessSwitch, BuildsTheSelectedEntryUnderItsChildName) {
    SwitchRig rig(switchXml(R"(process-list="0:.flt1;1:.flt2;7:.fltx=alt" def-child-name="mod")", "1"));
    ASSERT_NE(rig.sw, nullptr);
    EXPECT_EQ(rig.sw->childCount(), 0); // nothing before the first block
    EXPECT_TRUE(rig.runPassesInput());
    ASSERT_EQ(rig.sw->childCount(), 1);
    EXPECT_EQ(rig.childNames(), std::vector<std::string>{"plugin.sw.mod"});
    EXPECT_EQ(rig.sw->childAt(0)->definition(), rig.leaf("flt2"));
    EXPECT_EQ(rig.sw->currentIndex(), 1);
    // The child is wired as the chain's output: the sink is its destination, not the switch's
    // port 0.
    ASSERT_EQ(rig.sw->childAt(0)->destinationCount(), 1);
    EXPECT_EQ(rig.sw->childAt(0)->destinationAt(0).target, rig.sink);
    EXPECT_TRUE(rig.sw->port0()->forwardLinks.count() == 1 &&
                rig.sw->port0()->forwardLinks[0].target == rig.sw->childAt(0));

    rig.write("index", 7);
    EXPECT_TRUE(rig.runPassesInput());
    EXPECT_EQ(rig.childNames(), std::vector<std::string>{"plugin.sw.alt"});
    EXPECT_EQ(rig.sw->childAt(0)->definition(), rig.leaf("fltx"));
}

TEST(ProcessSwitch, AnEntryWithoutChildNameUsesTheSwitchName) {
    SwitchRig rig(switchXml(R"(process-list="0:.flt0")", "0"));
    rig.run();
    EXPECT_EQ(rig.childNames(), std::vector<std::string>{"plugin.sw"});
}

TEST(ProcessSwitch, AnIndexWithoutEntryFallsBackToTheDefaultIndex) {
    SwitchRig rig(
        switchXml(R"(process-list="0:.flt0;1:.flt1;2:.flt2;3:.flt3;5:.flt5;6:.flt6" def-index="0")", "4"));
    EXPECT_TRUE(rig.runPassesInput());
    ASSERT_EQ(rig.sw->childCount(), 1);
    EXPECT_EQ(rig.sw->childAt(0)->definition(), rig.leaf("flt0"));
    EXPECT_EQ(rig.sw->currentIndex(), 4);
}

TEST(ProcessSwitch, WithoutEntryNorDefaultItPassesItsInputThrough) {
    SwitchRig rig(switchXml(R"(process-list="0:.flt0;1:.flt1" def-index="9")", "1"));
    EXPECT_TRUE(rig.runPassesInput());
    EXPECT_EQ(rig.sw->childCount(), 1);
    const int before = CCountedLeaf::live;
    rig.write("index", 3);
    EXPECT_TRUE(rig.runPassesInput());
    EXPECT_EQ(rig.sw->childCount(), 0);
    EXPECT_EQ(CCountedLeaf::live, before - 1);   // the old child is gone
    EXPECT_EQ(rig.sink->buffers, rig.lastInput); // the very buffers the wrapper's side wrote
    rig.write("index", 0);
    EXPECT_TRUE(rig.runPassesInput());
    EXPECT_EQ(rig.sw->childCount(), 1);
}

TEST(ProcessSwitch, RebuildsOnlyWhenTheRoundedIndexChanges) {
    SwitchRig rig(switchXml(R"(process-list="1:.flt1;2:.flt2")", "1"));
    rig.run();
    const int made = CCountedLeaf::made;
    const struct {
        double value;
        bool rebuilds;
        const char* entry;
    } steps[] = {
        {1.4, false, "flt1"},  {1.0, false, "flt1"}, {1.5, true, "flt2"},
        {2.49, false, "flt2"}, {0.6, true, "flt1"},
    };
    int expectedMade = made;
    for (const auto& s : steps) {
        rig.write("index", s.value);
        EXPECT_TRUE(rig.runPassesInput()) << s.value;
        expectedMade += s.rebuilds ? 1 : 0;
        EXPECT_EQ(CCountedLeaf::made, expectedMade) << s.value;
        ASSERT_EQ(rig.sw->childCount(), 1);
        EXPECT_EQ(rig.sw->childAt(0)->definition(), rig.leaf(s.entry)) << s.value;
    }
    // A change of the count alone rebuilds too.
    rig.write("count", 3);
    rig.run();
    EXPECT_EQ(CCountedLeaf::made, expectedMade + 1);
    EXPECT_EQ(rig.sw->currentCount(), 3);
}

TEST(ProcessSwitch, AnAllpassBankChainsOneCopyPerElementAboveItsOwn) {
    SwitchRig rig(switchXml(R"(process-list="0:.flt0=ap" is-allpass-bank="true")", "0", "5"), 1);
    EXPECT_TRUE(rig.runPassesInput());
    ASSERT_EQ(rig.sw->childCount(), 3); // 5 - 1 - 1
    EXPECT_EQ(rig.childElements(), (std::vector<int32_t>{2, 3, 4}));
    EXPECT_EQ(rig.childNames(), (std::vector<std::string>(3, "plugin.sw.ap")));
    for (int32_t k = 0; k < 3; ++k) {
        CAudioProcessBase* child = rig.sw->childAt(k);
        ASSERT_EQ(child->destinationCount(), 1) << k;
        EXPECT_EQ(child->destinationAt(0).target, k < 2 ? rig.sw->childAt(k + 1) : rig.sink) << k;
        EXPECT_EQ(child->port0()->connections.count(), 1) << k;
    }
    EXPECT_EQ(rig.sw->outputChildren().count(), 1);
    EXPECT_EQ(rig.sw->outputChildren()[0], rig.sw->childAt(2));

    rig.write("count", 3);
    EXPECT_TRUE(rig.runPassesInput());
    EXPECT_EQ(rig.childElements(), (std::vector<int32_t>{2}));
    // No element above the switch's own: nothing to build, the input passes through.
    rig.write("count", 2);
    EXPECT_TRUE(rig.runPassesInput());
    EXPECT_EQ(rig.sw->childCount(), 0);
    rig.write("count", -4);
    EXPECT_TRUE(rig.runPassesInput());
    EXPECT_EQ(rig.sw->childCount(), 0);
}

// Under a teardown budget the content a switch lets go is destroyed a process a block, out of the
// graph meanwhile (the new content plays from the change on); without one it goes at once.
TEST(ProcessSwitch, ATeardownBudgetSpreadsTheOldContentsDestructionOverBlocks) {
    SwitchRig rig(switchXml(R"(process-list="0:.flt0;1:.flt1" is-allpass-bank="true")", "0", "6"), 1);
    EXPECT_TRUE(rig.runPassesInput());
    ASSERT_EQ(rig.sw->childCount(), 4);
    const int before = CCountedLeaf::live;
    rig.write("index", 1);
    std::vector<int> live;
    for (int block = 0; block < 6; ++block) {
        CAudioTeardownBudget budget(1);
        EXPECT_TRUE(rig.runPassesInput()) << block;
        live.push_back(CCountedLeaf::live - before);
        ASSERT_EQ(rig.sw->childCount(), 4) << block;
        EXPECT_EQ(rig.sw->childAt(0)->definition(), rig.leaf("flt1")) << block;
    }
    // Four new copies made, the four old ones going one a block.
    EXPECT_EQ(live, (std::vector<int>{3, 2, 1, 0, 0, 0}));

    rig.write("index", 0);
    EXPECT_TRUE(rig.runPassesInput());
    EXPECT_EQ(CCountedLeaf::live, before);
}

// While the graph rests (a program being built in silence), a switch whose selection changed takes
// its old content down in one walk and makes the new one at a later walk, so that the two never
// share one block's budget; the content it ends with is the one a single step makes, made once.
TEST(ProcessSwitch, AtRestTheOldContentGoesInOneWalkAndTheNewOneIsMadeInALaterOne) {
    SwitchRig rig(switchXml(R"(process-list="0:.flt0;1:.flt1" is-allpass-bank="true")", "0", "6"), 1);
    EXPECT_TRUE(rig.runPassesInput());
    ASSERT_EQ(rig.sw->childCount(), 4);
    const int made = CCountedLeaf::made;
    rig.write("index", 1);
    std::vector<int32_t> children;
    bool waiting = true;
    for (int walk = 0; walk < 10 && waiting; ++walk) {
        CAudioBuildBudget budget(CAudioBuildBudget::kPartCost + CAudioBuildBudget::kUpdateCost, false);
        rig.sw->prepareAtRest();
        waiting = budget.isWaiting();
        children.push_back(rig.sw->childCount());
    }
    EXPECT_FALSE(waiting);
    ASSERT_GE(children.size(), 2u);
    EXPECT_EQ(children[0], 0) << "the old content goes alone";
    EXPECT_EQ(children[1], 4) << "the new content is made at the next walk";
    EXPECT_EQ(CCountedLeaf::made, made + 4);
    for (int32_t k = 0; k < rig.sw->childCount(); ++k)
        EXPECT_EQ(rig.sw->childAt(k)->definition(), rig.leaf("flt1")) << k;
    {
        CAudioBuildBudget budget(0, false);
        rig.sw->prepareAtRest();
        EXPECT_FALSE(budget.isWaiting()) << "nothing left for a block to bring up to date";
    }
    EXPECT_TRUE(rig.runPassesInput());
    EXPECT_EQ(rig.sw->childCount(), 4);
    EXPECT_EQ(CCountedLeaf::made, made + 4);
    EXPECT_EQ(rig.sw->currentIndex(), 1);

    // Outside a build budget (the main thread, no render running) the change is made at once.
    rig.write("index", 0);
    rig.sw->prepareAtRest();
    EXPECT_EQ(rig.sw->childCount(), 4);
    EXPECT_EQ(rig.sw->childAt(0)->definition(), rig.leaf("flt0"));
}

// At rest, the take-down and the make share one walk exactly when its budget pays a part for each:
// a block with room for both does in one what a small block spreads over two.
TEST(ProcessSwitch, AtRestTheTakeDownAndTheMakeShareAWalkWhenTheBudgetPaysForBoth) {
    constexpr int32_t kPart = CAudioBuildBudget::kPartCost;
    struct CCase {
        int32_t credit;
        bool atLeastOne;
        int32_t childrenAfterFirstWalk;
        bool waiting; // something left for a later walk
    };
    constexpr int32_t kUpdate = CAudioBuildBudget::kUpdateCost;
    const CCase cases[] = {
        {2 * kPart + 5 * kUpdate, false, 4, false}, // the switch and its four new leaves brought up to date
        {2 * kPart, false, 4, true},                // the switch's update is paid after it: the leaves wait
        {2 * kPart - 1, false, 0, true},            // one part short: the make waits
        {kPart, true, 0, true},                     // a small block's one piece
        {0, true, 0, true},                         // the first piece alone is granted
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE("credit " + std::to_string(c.credit) + (c.atLeastOne ? " and one piece" : ""));
        SwitchRig rig(switchXml(R"(process-list="0:.flt0;1:.flt1" is-allpass-bank="true")", "0", "6"), 1);
        EXPECT_TRUE(rig.runPassesInput());
        const int made = CCountedLeaf::made;
        rig.write("index", 1);
        {
            CAudioBuildBudget budget(c.credit, c.atLeastOne);
            rig.sw->prepareAtRest();
            EXPECT_EQ(rig.sw->childCount(), c.childrenAfterFirstWalk);
            EXPECT_EQ(budget.isWaiting(), c.waiting);
        }
        // Whatever the first walk left is made by the next ones, once.
        for (int walk = 0; walk < 4 && rig.sw->childCount() == 0; ++walk) {
            CAudioBuildBudget budget(2 * kPart, false);
            rig.sw->prepareAtRest();
        }
        EXPECT_EQ(rig.sw->childCount(), 4);
        EXPECT_EQ(CCountedLeaf::made, made + 4);
        EXPECT_EQ(rig.sw->childAt(0)->definition(), rig.leaf("flt1"));
        EXPECT_TRUE(rig.runPassesInput());
        EXPECT_EQ(rig.sw->currentIndex(), 1);
    }
}

// A switch destroyed while its old content waits destroys that content with itself.
TEST(ProcessSwitch, WhatWaitsForTeardownGoesWithTheSwitch) {
    const int before = CCountedLeaf::live;
    {
        SwitchRig rig(switchXml(R"(process-list="0:.flt0;1:.flt1" is-allpass-bank="true")", "0", "6"), 1);
        rig.run();
        rig.write("index", 1);
        CAudioTeardownBudget budget(0);
        rig.run();
        EXPECT_EQ(CCountedLeaf::live, before + 8);
    }
    EXPECT_EQ(CCountedLeaf::live, before);
}

TEST(ProcessSwitch, ResetAndDisconnectReachEveryChild) {
    SwitchRig rig(switchXml(R"(process-list="0:.flt0" is-allpass-bank="true")", "0", "4"));
    rig.run();
    ASSERT_EQ(rig.sw->childCount(), 3);
    rig.sw->reset();
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(static_cast<CCountedLeaf*>(rig.sw->childAt(k))->resets, 1) << k;

    rig.sw->disconnectAll();
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(rig.sw->childAt(k)->destinationCount(), 0) << k;
        EXPECT_TRUE(rig.sw->childAt(k)->port0()->connections.isEmpty()) << k;
    }
    EXPECT_TRUE(rig.sink->port0()->connections.isEmpty());
    EXPECT_TRUE(rig.sw->port0()->forwardLinks.isEmpty());
    EXPECT_EQ(rig.sw->destinationCount(), 0);
}

TEST(ProcessSwitch, AChildThatCannotBeMadeIsLoggedFromTheQueueAndLeftOut) {
    SwitchRig rig(switchXml(R"(process-list="0:.bad;1:.flt1")", "0"));
    CAudioLogQueue::global().drain();
    const int live = CCountedLeaf::live;
    kel::test::CLogCapture log;
    {
        CAudioRenderScope scope;
        EXPECT_TRUE(rig.runPassesInput());                  // passed through
        EXPECT_EQ(log.lines(), std::vector<std::string>{}); // nothing written from the render side
    }
    EXPECT_EQ(rig.sw->childCount(), 0);
    EXPECT_EQ(CCountedLeaf::live, live); // the failed process was not kept
    CAudioLogQueue::global().drain();
    const std::vector<std::string> lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Process plugin.sw: Init fails.");
    EXPECT_EQ(lines.back().rfind("Process plugin.sw: Audio/CAudioProcessDefBase( ", 0), 0u) << lines.back();

    rig.write("index", 1);
    EXPECT_TRUE(rig.runPassesInput());
    EXPECT_EQ(rig.sw->childCount(), 1);
}

TEST(ProcessSwitch, AFailingCopyOfABankLeavesTheOthersChained) {
    SwitchRig rig(switchXml(R"(process-list="0:.picky" is-allpass-bank="true")", "0", "5"));
    const int live = CCountedLeaf::live;
    EXPECT_TRUE(rig.runPassesInput());
    EXPECT_EQ(rig.childElements(), (std::vector<int32_t>{1, 3, 4}));
    EXPECT_EQ(CCountedLeaf::live, live + 3);
    for (int32_t k = 0; k < 3; ++k) {
        ASSERT_EQ(rig.sw->childAt(k)->destinationCount(), 1) << k;
        EXPECT_EQ(rig.sw->childAt(k)->destinationAt(0).target, k < 2 ? rig.sw->childAt(k + 1) : rig.sink)
            << k;
    }
}

TEST(ProcessSwitch, SteadyBlocksAllocateNothingAndTeardownGivesEveryBufferBack) {
    {
        SwitchRig rig(switchXml(R"(process-list="0:.flt0=ap" is-allpass-bank="true")", "0", "4"));
        const int live = CCountedLeaf::live;
        rig.run();
        rig.run();
        EXPECT_EQ(CCountedLeaf::live, live + 3);
        {
            CAudioRenderScope scope;
            AllocCounter pool;
            const uint64_t mallocs = t_mallocCount;
            MutexCounter locks;
            for (int i = 0; i < 8; ++i) EXPECT_TRUE(rig.runPassesInput());
            EXPECT_EQ(pool.count(), 0u);
            EXPECT_EQ(t_mallocCount - mallocs, 0u);
            EXPECT_EQ(locks.count(), 0u);
        }
        EXPECT_TRUE(rig.poolIsFull());
        // Rebuilds do not lose buffers either.
        for (double count : {2.0, 6.0, 4.0}) {
            rig.write("count", count);
            rig.run();
            EXPECT_TRUE(rig.poolIsFull()) << count;
        }
        rig.sw->disconnectAll();
        delete rig.sw;
        rig.sw = nullptr;
        EXPECT_EQ(CCountedLeaf::live, live);
        EXPECT_TRUE(rig.poolIsFull());
    }
}

std::vector<int32_t> ports(const CArray<int32_t>& keys) {
    return std::vector<int32_t>(keys.begin(), keys.end());
}

TEST(ProcessSwitch, ExtraPortsFollowToChildZero) {
    SwitchRig rig(switchXml(R"(process-list="0:.flt0;1:.flt1")", "0"));
    auto* side = new CTestLeaf(1, 100.0);
    const CString sideName("plugin.side");
    side->setCreationFields(&sideName, nullptr, &rig.context, 0, 0, &rig.pool);
    side->addInput(rig.sw, 2, 0);
    side->declare();
    auto runAll = [&] {
        side->process();
        rig.run();
    };
    runAll();
    EXPECT_EQ(ports(rig.sw->linkedPorts()), std::vector<int32_t>{2});
    CAudioProcessPort* port = rig.sw->childAt(0)->findPort(2);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->connections.count(), 1);

    // A rebuild wires the new child 0 the same way.
    rig.write("index", 1);
    runAll();
    EXPECT_EQ(rig.sw->childAt(0)->definition(), rig.leaf("flt1"));
    EXPECT_EQ(ports(rig.sw->linkedPorts()), std::vector<int32_t>{2});
    port = rig.sw->childAt(0)->findPort(2);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->connections.count(), 1);

    // The producer goes: the link to child 0 goes with it, and so does the switch's port.
    side->removeInput(rig.sw, 2, 0);
    runAll();
    rig.run();
    EXPECT_TRUE(rig.sw->linkedPorts().isEmpty());
    port = rig.sw->childAt(0)->findPort(2);
    EXPECT_TRUE(port == nullptr || port->connections.isEmpty());
    EXPECT_EQ(rig.sw->findPort(2), nullptr);
    side->disconnectAll();
    delete side;
}

TEST(ProcessSwitch, ACreationThatMeetsALockedCollectorIsRetriedAtTheNextBlock) {
    // The leaves bind a global parameter "level": on the render thread their creation only
    // try-locks the collector.
    registerSwitchTestTypes();
    std::string xml = R"(<definitions><core:object name="cvt"><audio:cvt-real name="real"/></core:object>
        <audio:modProcessSwitch name="sw" process-list="0:.lv0=a;1:.lv1=b">
        <audio:param-alloc name="s0" param-name="index" index="0"/>)" +
                      globalParam("index", "0") + R"(<test:switch-leaf name="lv0">
        <audio:param-alloc name="s" param-name="level" index="0"/>)" +
                      globalParam("level", "3") + R"(</test:switch-leaf><test:switch-leaf name="lv1">
        <audio:param-alloc name="s" param-name="level" index="0"/>)" +
                      globalParam("level", "5") +
                      "</test:switch-leaf></audio:modProcessSwitch></definitions>";
    SwitchRig rig(xml);
    // The instance's build registers what the children use.
    ASSERT_TRUE(rig.leaf("lv0")->registerParams(CString("plugin.sw.a"), *rig.inst.collector));
    ASSERT_TRUE(rig.leaf("lv1")->registerParams(CString("plugin.sw.b"), *rig.inst.collector));
    rig.run();
    ASSERT_EQ(rig.sw->childCount(), 1);

    rig.write("index", 1);
    std::atomic<int> stage{0};
    std::thread holder([&] {
        CSpinLockGuard lock(rig.inst.collector->paramMapLock());
        stage = 1;
        while (stage != 2) std::this_thread::yield();
    });
    while (stage != 1) std::this_thread::yield();
    {
        CAudioRenderScope scope;
        MutexCounter locks;
        EXPECT_TRUE(rig.runPassesInput()); // passed through meanwhile
        EXPECT_EQ(locks.count(), 0u);
    }
    EXPECT_EQ(rig.sw->childCount(), 0);
    stage = 2;
    holder.join();
    {
        CAudioRenderScope scope;
        EXPECT_TRUE(rig.runPassesInput());
    }
    ASSERT_EQ(rig.sw->childCount(), 1);
    EXPECT_EQ(rig.sw->childAt(0)->definition(), rig.leaf("lv1"));
    EXPECT_EQ(rig.sw->currentIndex(), 1);
}

// --- Node and output node ----------------------------------------------------------------

TEST(ProcessNode, HandsTheSameBuffersToEveryConsumer) {
    GraphFixture f;
    auto* node = f.make<CModNode>("plugin.node");
    auto* a = f.make<CTestSink>("plugin.a");
    auto* b = f.make<CTestSink>("plugin.b");
    node->addInput(a, 0, 0);
    node->addInput(b, 0, 0);
    f.feedInto(node, 2, 48000.0);
    // The wrapper's side keeps one reference of its own, so the counts are visible in the sinks.
    f.writeInput(8, 1.0, 0.5);
    double* in0 = f.input->descs[0].buffer;
    double* in1 = f.input->descs[1].buffer;
    CBlockBufferPool::addRef(in0);
    CBlockBufferPool::addRef(in1);
    node->process();
    EXPECT_EQ(node->outputRate(), 48000.0);
    ASSERT_EQ(node->outputCount(), 2);
    EXPECT_EQ(CBlockBufferPool::refCount(in0), 3); // ours and one per consumer; the node let go
    a->process();
    EXPECT_EQ(CBlockBufferPool::refCount(in0), 2);
    b->process();
    EXPECT_EQ(CBlockBufferPool::refCount(in0), 1);
    EXPECT_EQ(a->buffers, (std::vector<const double*>{in0, in1}));
    EXPECT_EQ(b->buffers, a->buffers);
    EXPECT_EQ(a->refCounts, (std::vector<int32_t>{3, 3})); // ours, b's and a's
    EXPECT_EQ(b->samples[1], (std::vector<double>{2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 5.5}));
    CBlockBufferPool::release(in0);
    CBlockBufferPool::release(in1);
    EXPECT_EQ(f.pool.freeCount(0), 2);
}

TEST(ProcessNode, DeclaresItsInputChannelsAsItsOutputs) {
    GraphFixture f;
    auto* source = f.make<CTestLeaf>("plugin.src", 3, 0.0);
    source->extraLatency = 7;
    source->rate = 96000.0;
    auto* node = f.make<CModNode>("plugin.node");
    auto* sink = f.make<CTestSink>("plugin.sink");
    source->addInput(node, 0, 0);
    node->addInput(sink, 0, 0);
    source->setFallbackBlockLength(4);
    source->declare();
    source->process();
    node->process();
    sink->process();
    ASSERT_EQ(node->outputCount(), 3);
    EXPECT_EQ(node->outputRate(), 96000.0);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(node->outputs()[i].code, i);
        EXPECT_EQ(node->outputs()[i].latency, 7);
    }
    EXPECT_EQ(sink->inputLatency(), 7);
    EXPECT_EQ(sink->samples, (std::vector<std::vector<double>>{{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}}));
}

TEST(ProcessOutput, PublishesTheLargestInputLatency) {
    Instance inst;
    GraphFixture f;
    f.context.env = inst.env;
    auto* early = f.make<CTestLeaf>("plugin.early", 1, 1.0);
    auto* late = f.make<CTestLeaf>("plugin.late", 1, 2.0);
    late->extraLatency = 64;
    auto* out = f.make<CModOutput>("plugin.modOutput");
    early->addInput(out, 0, 0);
    late->addInput(out, 0, 0);
    early->declare();
    late->declare();
    inst.env->latency = -1;
    // The wrapper reads the node's input after the graph has run: block preparation runs its update.
    auto readOutput = [&] {
        for (CTestLeaf* leaf : {early, late}) leaf->process();
        out->prepareBlock();
        out->finishBlock();
    };
    readOutput();
    EXPECT_EQ(inst.env->latency, 64);

    // A producer whose latency drops updates it on the next block.
    late->extraLatency = 10;
    late->declare();
    readOutput();
    EXPECT_EQ(inst.env->latency, 10);
}

TEST(ProcessTypes, TheThreeDefinitionsAreRegisteredByTypeName) {
    registerSwitchTestTypes();
    AudioTree tree(R"(<definitions><audio:modNode name="node"/><audio:modOutput name="modOutput"/>
                      <audio:modProcessSwitch name="sw"/></definitions>)");
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    const CAudioProcessContext context;
    const CString name("plugin.x");
    CBlockBufferPool pool;
    const std::pair<const char*, bool (*)(CAudioProcessBase*)> cases[] = {
        {"node", [](CAudioProcessBase* p) { return dynamic_cast<CModNode*>(p) != nullptr; }},
        {"modOutput", [](CAudioProcessBase* p) { return dynamic_cast<CModOutput*>(p) != nullptr; }},
        {"sw",
         [](CAudioProcessBase* p) { return dynamic_cast<CModProcessSwitch*>(p) != nullptr && !p->isLeaf(); }},
    };
    for (const auto& [path, check] : cases) {
        const auto* def = tree.find<CAudioProcessDefBase>(path);
        ASSERT_NE(def, nullptr);
        CAudioProcessBase* p = nullptr;
        EXPECT_EQ(takeLines(def->createProcess(p, &name, &context, 0, 0, &pool, false, false)),
                  std::vector<std::string>{});
        EXPECT_TRUE(check(p)) << path;
        delete p;
    }
}

} // namespace
} // namespace processswitchtest
} // namespace audiotest

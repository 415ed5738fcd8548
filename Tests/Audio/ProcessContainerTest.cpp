// The container process: children made while links use them, the automatic chain with bypass
// states, node expansion, pruning, ordering, shared link counts, relinking mid-stream, link states
// and children whose creation fails.
#include "ContainerTestSupport.h"

#include "Audio/Env/CAudioBuildBudget.h"
#include "Audio/Graph/CAudioProcessLinkStateDef.h"

#include <gtest/gtest.h>

#include <cmath>

namespace audiotest::processcontainertest {
namespace {

// Wraps the children in a definition named "box". The attributes decide whether the container
// links its children in order by itself or needs explicit links in the body.
std::string box(const std::string& attributes, const std::string& body) {
    return "<audio:process-def name=\"box\" " + attributes + ">" + body + "</audio:process-def>";
}

// The gains 2, 3 and 5 make the output tell which children ran: 30 with all three and 10 without
// B. B is bypassed while "b-off" equals 1, so the whole chain plays until a test writes that
// value.
const char* const kChainABC =
    R"(<test:gain name="A" gain="2"/><test:gain name="B" gain="3" bypass-state-id="1"/>
    <test:gain name="C" gain="5"/><audio:process-bypass-state name="s" id="1" param="b-off" value="1"/>)";

// Every sample of every channel is (base + channel) * factor.
void expectScaled(const std::vector<std::vector<double>>& out, int32_t channels, double factor,
                  double base = 1.0) {
    // The number of channels must match before they are indexed, and an empty channel has to fail
    // here, since the loop over its samples would otherwise check nothing. The comparison is exact
    // because these small values and products have exact binary forms.
    ASSERT_EQ(int32_t(out.size()), channels);
    for (int32_t c = 0; c < channels; ++c) {
        ASSERT_FALSE(out[size_t(c)].empty()) << "channel " << c;
        for (double v : out[size_t(c)]) EXPECT_EQ(v, (base + c) * factor) << "channel " << c;
    }
}

// A plain copy of a container's link that a test can compare with an expected list. The wanted
// field counts how many links of the definition asked for this one connection.
struct Link {
    std::string source; // "" = the container's input
    int32_t sourcePort;
    int32_t destinationPort;
    int32_t wanted;
    bool operator==(const Link&) const = default;
};

// Gives the links into a child in the container's own order. A null child, and also a name that is
// not found, gives the links into the container's output instead.
std::vector<Link> inputsOf(const CAudioProcess& c, const char* child) {
    std::vector<Link> out;
    const auto* entry = child ? c.findChild(CString(child)) : nullptr;
    const CArray<CAudioProcess::CLink>& links = entry ? entry->inputs : c.outputLinks();
    // The source's name begins with the container's name and a dot, which are cut off: with
    // "plugin.box" the cut is at 11 and "plugin.box.A" becomes "A".
    for (const CAudioProcess::CLink& l : links)
        out.push_back(
            {l.source ? str(CString::substring(l.source->name, c.name().length() + 1)) : std::string(),
             l.sourcePort, l.destinationPort, l.wanted});
    return out;
}

// Null stands for two cases, a child the container does not know and one that has no process at
// the moment, such as a bypassed child.
CAudioProcessBase* processOf(const CAudioProcess& c, const char* child) {
    const auto* entry = c.findChild(CString(child));
    return entry ? entry->process : nullptr;
}

// The state of B goes on, off and on again. The links of A and C are changed around it, while
// their processes must stay the same objects throughout.
TEST(ProcessContainer, ABypassedChildLeavesTheChainAndReturnsWithoutTouchingItsNeighbours) {
    GraphInstance g(box(R"(is-auto-links="true")", kChainABC), "box");
    ASSERT_EQ(g.rootError, nullptr);
    CAudioProcess& c = *g.container();
    // Written before the first block, so B is bypassed from the start and no process is made for
    // it.
    g.write("box.b-off", 0, {1.0});
    expectScaled(g.block(), 1, 2.0 * 5.0);
    EXPECT_EQ(inputsOf(c, "C"), (std::vector<Link>{{"A", 0, 0, 1}}));
    EXPECT_EQ(processOf(c, "B"), nullptr);
    EXPECT_EQ(leafLog().ran, (std::vector<std::string>{"plugin.box.A#0", "plugin.box.C#0"}));
    // The addresses are kept so that the next block can show that A and C were relinked and not
    // made anew.
    CAudioProcessBase* a = processOf(c, "A");
    CAudioProcessBase* cc = processOf(c, "C");

    g.write("box.b-off", 0, {0.0});
    expectScaled(g.block(), 1, 2.0 * 3.0 * 5.0);
    EXPECT_EQ(processOf(c, "A"), a);
    EXPECT_EQ(processOf(c, "C"), cc);
    EXPECT_EQ(inputsOf(c, "B"), (std::vector<Link>{{"A", 0, 0, 1}}));
    EXPECT_EQ(inputsOf(c, "C"), (std::vector<Link>{{"B", 0, 0, 1}}));
    EXPECT_EQ(leafLog().ran,
              (std::vector<std::string>{"plugin.box.A#0", "plugin.box.B#0", "plugin.box.C#0"}));
    // A still feeds exactly one destination: the old link to C is gone.
    EXPECT_EQ(a->destinationCount(), 1);
    EXPECT_EQ(a->destinationAt(0).target, processOf(c, "B"));

    // The second bypass destroys the process of B. The counts cover the whole test: each child was
    // made once and only B was destroyed, so neither switch remade A or C.
    g.write("box.b-off", 0, {1.0});
    expectScaled(g.block(), 1, 2.0 * 5.0);
    EXPECT_EQ(processOf(c, "B"), nullptr);
    EXPECT_EQ(leafLog().created,
              (std::map<std::string, int>{{"plugin.box.A", 1}, {"plugin.box.B", 1}, {"plugin.box.C", 1}}));
    EXPECT_EQ(leafLog().destroyed, (std::map<std::string, int>{{"plugin.box.B", 1}}));
}

// removeProcess only marks the child, and an unknown name is ignored. Entry, process and links
// stay until the sequence is built again, so the count is still 3 before resequence and 2 after
// it.
TEST(ProcessContainer, ARemovedChildGoesWithItsLinksAtTheNextResequencing) {
    GraphInstance g(box(R"(is-auto-links="true")", kChainABC), "box");
    ASSERT_EQ(g.rootError, nullptr);
    CAudioProcess& c = *g.container();
    expectScaled(g.block(), 1, 30.0);
    c.removeProcess(CString("B"));
    c.removeProcess(CString("unknown"));
    EXPECT_EQ(c.childEntries().count(), 3);
    c.resequence();
    ASSERT_EQ(c.childEntries().count(), 2);
    EXPECT_EQ(c.findChild(CString("B")), nullptr);
    // The automatic chain closes over the gap: C is now fed by A, and the factor falls from 30 to
    // 10.
    EXPECT_EQ(inputsOf(c, "C"), (std::vector<Link>{{"A", 0, 0, 1}}));
    EXPECT_EQ(leafLog().destroyed, (std::map<std::string, int>{{"plugin.box.B", 1}}));
    expectScaled(g.block(), 1, 10.0);
}

// The bypass is switched every three blocks while a ramp plays. Every sample is checked, including
// those of the first block after a switch, where a buffer left from the old links would show.
TEST(ProcessContainer, RelinkingMidStreamNeverGivesGarbage) {
    GraphInstance g(box(R"(is-auto-links="true")", kChainABC), "box", 2);
    ASSERT_EQ(g.rootError, nullptr);
    for (int blockIndex = 0; blockIndex < 24; ++blockIndex) {
        // Integer division groups the blocks by three: blocks 0 to 2 play B, 3 to 5 bypass it, and
        // so on. The last group, 21 to 23, has number 7 and is bypassed.
        const bool bypassed = (blockIndex / 3) % 2 == 1;
        if (blockIndex % 3 == 0) g.write("box.b-off", 0, {bypassed ? 1.0 : 0.0});
        // The start of the ramp moves with each block, so a sample repeated from the block before
        // would have the wrong value. In block 4, channel 1, sample 2 the input is 1 + 1 + 0.25 =
        // 2.25 and the output 22.5.
        const double base = 0.25 * blockIndex;
        const auto& out = g.block(16, base, 0.125);
        const double factor = bypassed ? 10.0 : 30.0;
        ASSERT_EQ(out.size(), 2u) << blockIndex;
        for (size_t ch = 0; ch < 2; ++ch) {
            ASSERT_EQ(out[ch].size(), 16u) << blockIndex;
            for (size_t i = 0; i < 16; ++i) {
                ASSERT_TRUE(std::isfinite(out[ch][i])) << blockIndex;
                EXPECT_EQ(out[ch][i], (base + double(ch) + 0.125 * double(i)) * factor) << blockIndex;
            }
        }
    }
    // B is bypassed in the last blocks: only A and C live.
    EXPECT_EQ(leafLog().alive, 2);
}

// A change from one channel to two alters the format the children work on, not the set of
// children. The record of what was made must stay the same, and nothing may be destroyed.
TEST(ProcessContainer, AFormatChangeResequencesWithoutMakingOrDroppingChildren) {
    GraphInstance g(box(R"(is-auto-links="true")", kChainABC), "box", 1);
    ASSERT_EQ(g.rootError, nullptr);
    expectScaled(g.block(), 1, 30.0);
    const auto created = leafLog().created;
    g.setInputChannels(2);
    expectScaled(g.block(), 2, 30.0);
    EXPECT_EQ(leafLog().created, created);
    EXPECT_TRUE(leafLog().destroyed.empty());
}

// Under a build budget each child a container makes pays for itself: those that do not fit are
// made at the next blocks, the chain running with the children it has meanwhile, and the last
// block ends with the whole chain. Without a budget all are made at once.
TEST(ProcessContainer, UnderABuildBudgetChildrenAreMadeOverSeveralBlocks) {
    GraphInstance g(box(R"(is-auto-links="true")", kChainABC), "box");
    ASSERT_EQ(g.rootError, nullptr);
    CAudioProcess& c = *g.container();
    // Creating the container does not create its children. They are made when a block runs, which
    // is why the budget below can spread them out.
    ASSERT_EQ(processOf(c, "A"), nullptr);
    std::vector<int32_t> made;
    bool waiting = true;
    for (int block = 0; block < 6 && waiting; ++block) {
        // The budget is not passed to the block; it applies while the object exists. Each pass
        // makes a new one that pays for a single child.
        CAudioBuildBudget budget(CAudioBuildBudget::kChildCost, false);
        g.block();
        // Must be read while this pass's budget is still alive. It tells whether something did not
        // fit and was put off.
        waiting = budget.isWaiting();
        int32_t present = 0;
        for (const char* name : {"A", "B", "C"}) present += processOf(c, name) != nullptr;
        made.push_back(present);
    }
    // One child is added in each block. The third block has nothing left to put off, so the loop
    // ends there and not at its limit of six.
    EXPECT_EQ(made, (std::vector<int32_t>{1, 2, 3}));
    expectScaled(g.block(), 1, 30.0);
    EXPECT_EQ(leafLog().destroyed, (std::map<std::string, int>{}));
}

// While the graph rests (a program being built in silence), a walk brings each process up to
// date as far as the build budget pays: the container's own update, the children it makes and
// theirs; what does not fit waits for the next walk. Nothing runs meanwhile, no buffer reaches the
// sink, and once a walk finds nothing left the first block plays the whole chain.
TEST(ProcessContainer, AtRestTheGraphIsBroughtUpToDateAShareAWalkWithoutRunning) {
    // No block is run before the walks, so whatever exists after them was made by prepareAtRest
    // alone.
    GraphInstance g(box(R"(is-auto-links="true")", kChainABC), "box");
    ASSERT_EQ(g.rootError, nullptr);
    CAudioProcess& c = *g.container();
    int walks = 0;
    bool waiting = true;
    for (; walks < 20 && waiting; ++walks) {
        // Pays for one child and one update in a walk, so the three children have to be spread
        // over several walks.
        CAudioBuildBudget budget(CAudioBuildBudget::kChildCost + CAudioBuildBudget::kUpdateCost, false);
        c.prepareAtRest();
        waiting = budget.isWaiting();
    }
    // The loop also stops after 20 walks. This check tells a finished graph from one that ran into
    // that limit.
    EXPECT_FALSE(waiting);
    // Three children at kChildCost each do not fit one walk's budget.
    EXPECT_GE(walks, 3);
    EXPECT_TRUE(leafLog().ran.empty());
    EXPECT_TRUE(g.sink.samples.empty() || g.sink.samples[0].empty());
    for (const char* name : {"A", "B", "C"}) EXPECT_NE(processOf(c, name), nullptr) << name;
    // Nothing is left for a block to update: a walk with no budget at all finds nothing to do.
    {
        // A budget of zero serves as a probe: any work still open could not be paid for and would
        // set the waiting flag.
        CAudioBuildBudget budget(0, false);
        c.prepareAtRest();
        EXPECT_FALSE(budget.isWaiting());
    }
    expectScaled(g.block(), 1, 30.0);
    EXPECT_EQ(leafLog().ran,
              (std::vector<std::string>{"plugin.box.A#0", "plugin.box.B#0", "plugin.box.C#0"}));

    // A value written later brings only its process up to date at the next walk.
    g.write("box.b-off", 0, {1.0});
    {
        // The same probe after the write: the new value leaves work to do, which the empty budget
        // cannot pay, so the walk reports that it is waiting.
        CAudioBuildBudget budget(0, false);
        c.prepareAtRest();
        EXPECT_TRUE(budget.isWaiting());
    }
    // Walks until one puts nothing off. The block that follows must already play without B, at 2 *
    // 5 = 10.
    for (int walk = 0; walk < 20; ++walk) {
        CAudioBuildBudget budget(CAudioBuildBudget::kChildCost, false);
        c.prepareAtRest();
        if (!budget.isWaiting()) break;
    }
    expectScaled(g.block(), 1, 2.0 * 5.0);
    EXPECT_EQ(processOf(c, "B"), nullptr);
}

// With no child left in the chain, the input goes straight to the output at a factor of 1. This
// holds for a container without children and for one whose children are all bypassed.
TEST(ProcessContainer, AnEmptyChainPassesTheInputThrough) {
    // In the second body the state asks for the value 0 and nothing is written to its parameter.
    // That already matches, so both children are bypassed from the first block and neither is ever
    // made.
    const std::string bodies[] = {
        "",
        R"(<test:gain name="A" gain="2" bypass-state-id="1"/><test:gain name="B" gain="2" bypass-state-id="1"/>
           <audio:process-bypass-state name="s" id="1" param="off" value="0"/>)",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        GraphInstance g(box(R"(is-auto-links="true")", body), "box", 2);
        ASSERT_EQ(g.rootError, nullptr);
        expectScaled(g.block(), 2, 1.0);
        EXPECT_TRUE(g.container()->runList().isEmpty());
        EXPECT_TRUE(g.container()->outputChildren().isEmpty());
        EXPECT_TRUE(leafLog().created.empty());
    }
}

// A node only joins the links that meet at it. Before processes are made, each link into it is
// combined with each link out of it, so A to N to C becomes a direct link from A to C.
TEST(ProcessContainer, NodesJoinTheirLinksAndNeverGetAProcess) {
    {
        GraphInstance g(
            box(R"(is-auto-links="true")",
                R"(<test:gain name="A" gain="2"/><audio:modNode name="N"/><test:gain name="C" gain="5"/>)"),
            "box");
        ASSERT_EQ(g.rootError, nullptr);
        expectScaled(g.block(), 1, 10.0);
        EXPECT_EQ(inputsOf(*g.container(), "C"), (std::vector<Link>{{"A", 0, 0, 1}}));
        EXPECT_EQ(processOf(*g.container(), "N"), nullptr);
        EXPECT_EQ(leafLog().created.count("plugin.box.N"), 0u);
    }
    {
        // A node fed from port 2 of X and feeding port 1 of Y: the joined link reads port 0 of X.
        GraphInstance g(
            box("", R"(<test:gain name="X" gain="2"/><audio:modNode name="N"/><test:gain name="Y" gain="5"/>
            <audio:process-link name="l1" src="*" dst="X"/><audio:process-link name="l2" src="*" dst="Y"/>
            <audio:process-link name="l3" src="X/2" dst="N"/><audio:process-link name="l4" src="N" dst="Y/1"/>
            <audio:process-link name="l5" src="Y" dst="*"/>)"),
            "box");
        ASSERT_EQ(g.rootError, nullptr);
        // Y adds up its two ports before its gain: 1 from the input on port 0 and 1 * 2 from X on
        // port 1, times 5, which is 15 on the first channel.
        expectScaled(g.block(), 1, (1.0 + 2.0) * 5.0);
        EXPECT_EQ(inputsOf(*g.container(), "Y"), (std::vector<Link>{{"", 0, 0, 1}, {"X", 0, 1, 1}}));
    }
}

// Port 0 is the one that counts: a child with inputs is kept only if port 0 leads back to the
// container's input. When nothing is left, the input passes through, hence the factor of 1 in the
// first three cases.
TEST(ProcessContainer, ChildrenNotFedFromTheInputOnPortZeroArePruned) {
    struct Case {
        const char* name;
        const char* links;
        std::vector<std::string> created;
        double factor;
    };
    // The last case differs because the source without inputs feeds port 1. Both children are
    // made, but A has nothing to amplify and adds nothing, so the output is 1 * 3.
    const Case cases[] = {
        {"fed only on port 1",
         R"(<audio:process-link name="l1" src="*" dst="A/1"/>
                                   <audio:process-link name="l2" src="A" dst="*"/>)",
         {},
         1.0},
        {"a ring of port-0 links",
         R"(<audio:process-link name="l1" src="A" dst="B"/>
                                       <audio:process-link name="l2" src="B" dst="A"/>
                                       <audio:process-link name="l3" src="B" dst="*"/>)",
         {},
         1.0},
        {"a source without inputs on port 0",
         R"(<audio:process-link name="l1" src="A" dst="B"/>
                                                  <audio:process-link name="l2" src="B" dst="*"/>)",
         {},
         1.0},
        {"a source without inputs on port 1",
         R"(<audio:process-link name="l0" src="*" dst="B"/>
                                                  <audio:process-link name="l1" src="A" dst="B/1"/>
                                                  <audio:process-link name="l2" src="B" dst="*"/>)",
         {"plugin.box.A", "plugin.box.B"},
         3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphInstance g(
            box("", std::string(R"(<test:gain name="A" gain="2"/><test:gain name="B" gain="3"/>)") + c.links),
            "box");
        ASSERT_EQ(g.rootError, nullptr);
        expectScaled(g.block(), 1, c.factor);
        std::vector<std::string> created;
        // The record is a std::map, so the names arrive in alphabetical order and the expected
        // lists have to be written in that order too.
        for (const auto& [name, count] : leafLog().created) created.push_back(name);
        EXPECT_EQ(created, c.created);
    }
}

// N1 and N2 feed each other, so following their links without end must be prevented. A receives
// the input through the ring as one link wanted once; a second trip round the ring would raise
// that count or never finish.
TEST(ProcessContainer, ARingOfNodesIsExpandedOnce) {
    GraphInstance g(
        box("", R"(<audio:modNode name="N1"/><audio:modNode name="N2"/><test:gain name="A" gain="2"/>
        <audio:process-link name="l0" src="*" dst="N1"/><audio:process-link name="l1" src="N1" dst="N2"/>
        <audio:process-link name="l2" src="N2" dst="N1"/><audio:process-link name="l3" src="N1" dst="A"/>
        <audio:process-link name="l4" src="A" dst="*"/>)"),
        "box");
    ASSERT_EQ(g.rootError, nullptr);
    expectScaled(g.block(), 1, 2.0);
    EXPECT_EQ(inputsOf(*g.container(), "A"), (std::vector<Link>{{"", 0, 0, 1}}));
}

TEST(ProcessContainer, ASteadyBlockTakesNoAllocationAndNoWaitingLock) {
    GraphInstance g(box(R"(is-auto-links="true")", kChainABC), "box", 2);
    ASSERT_EQ(g.rootError, nullptr);
    // The first block makes the children and the buffers. It runs before the counters exist, since
    // only the blocks after it are expected to need no memory.
    g.block(64);
    CAudioRenderScope scope;
    AllocCounter allocations;
    MutexCounter locks;
    // The same block size as before, so nothing about the format changes while the counters are
    // running.
    for (int i = 0; i < 10; ++i) g.block(64);
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_EQ(locks.count(), 0u);
    // Checks the samples the last counted block left in the sink, instead of running another
    // block.
    expectScaled(g.sink.samples, 2, 30.0);
}

// A is fed by the input on port 0 and by B on port 1, and B is fed by A. Both pass the pruning
// rule for port 0, so the loop is only found when the children are put in order.
TEST(ProcessContainer, ACycleIsLoggedOnceAndNothingOnItRuns) {
    GraphInstance g(box("", R"(<test:gain name="A" gain="2"/><test:gain name="B" gain="3"/>
        <audio:process-link name="l1" src="*" dst="A"/><audio:process-link name="l2" src="B" dst="A/1"/>
        <audio:process-link name="l3" src="A" dst="B"/><audio:process-link name="l4" src="A" dst="*"/>)"),
                    "box");
    ASSERT_EQ(g.rootError, nullptr);
    g.block();
    EXPECT_TRUE(leafLog().ran.empty());
    EXPECT_TRUE(g.container()->runList().isEmpty());
    EXPECT_EQ(g.logLines(), std::vector<std::string>{"process seq err // plugin.box"});
    // The second block finds the same cycle but adds no line. The first message was taken by the
    // earlier read of the log.
    g.block();
    EXPECT_EQ(g.logLines(), std::vector<std::string>{});
}

// The automatic chain and the link l1 both ask for A to B. They share one connection that is
// wanted twice, so the signal arrives once and the factor is 6; two connections would add up to
// 12.
TEST(ProcessContainer, ALinkWantedTwiceSharesOneConnection) {
    GraphInstance g(
        box(R"(is-auto-links="true")", R"(<test:gain name="A" gain="2"/><test:gain name="B" gain="3"/>
        <audio:process-link name="l1" src="A" dst="B" bypass-state-id="3"/>
        <audio:process-bypass-state name="s" id="3" param="dup-off" value="1"/>)"),
        "box");
    ASSERT_EQ(g.rootError, nullptr);
    expectScaled(g.block(), 1, 6.0);
    CAudioProcessBase* b = processOf(*g.container(), "B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(inputsOf(*g.container(), "B"), (std::vector<Link>{{"A", 0, 0, 2}}));
    ASSERT_EQ(b->port0()->connections.count(), 1);
    const CAudioProcessConnection* connection = b->port0()->connections.at(0);
    // Bypassing l1 takes back one of the two requests. The count falls to 1 and the connection
    // stays the same object, because the automatic link still needs it.
    g.write("box.dup-off", 0, {1.0});
    expectScaled(g.block(), 1, 6.0);
    EXPECT_EQ(inputsOf(*g.container(), "B"), (std::vector<Link>{{"A", 0, 0, 1}}));
    ASSERT_EQ(b->port0()->connections.count(), 1);
    EXPECT_EQ(b->port0()->connections.at(0), connection);
}

// Unlike a bypassed child, a child whose creation fails is not bridged: A is not linked to C in
// its place. The other two still run, and the failure is logged with the full name and the reason.
TEST(ProcessContainer, AChildThatCannotBeMadeIsAbsentAndLoggedOnce) {
    GraphInstance g(
        box(R"(is-auto-links="true")",
            R"(<test:gain name="A" gain="2"/><test:gain name="F" fail="true"/><test:gain name="C" gain="5"/>)"),
        "box");
    ASSERT_EQ(g.rootError, nullptr);
    g.block();
    EXPECT_EQ(processOf(*g.container(), "F"), nullptr);
    EXPECT_EQ(leafLog().ran, (std::vector<std::string>{"plugin.box.A#0", "plugin.box.C#0"}));
    // Nothing was wired to or from the missing child.
    EXPECT_EQ(processOf(*g.container(), "A")->destinationCount(), 0);
    EXPECT_EQ(processOf(*g.container(), "C")->connectionList()[0], nullptr);
    EXPECT_EQ(g.logLines(),
              std::vector<std::string>{"Audio process plugin.box.F not created: Refused on purpose."});
    // A further value and two more blocks must not repeat the message.
    g.write("box.unrelated", 0, {1.0});
    g.block();
    g.block();
    EXPECT_EQ(g.logLines(), std::vector<std::string>{});
}

// Two refusals are covered: a second child under a name already in use, and a container given a
// definition that is not a container's, here that of the gain "A".
TEST(ProcessContainer, InitRefusesAForeignDefinitionAndRepeatedNames) {
    GraphInstance g(box("", R"(<test:gain name="A"/>)"), "box");
    ASSERT_EQ(g.rootError, nullptr);
    CError* error = g.container()->addProcess(g.tree.find<CAudioProcessDefBase>("box.A"), CString("A"));
    EXPECT_EQ(takeLines(error).at(0), "Duplicate audio process name 'A'.");

    CAudioProcess foreign;
    CString name("plugin.foreign");
    // The fields have to be set before init, which reads the definition from them. The process is
    // built by hand because the definition would not lead to a container in the normal way.
    foreign.setCreationFields(&name, g.tree.find<CAudioProcessDefBase>("box.A"), &g.context, 0, 0, &g.pool);
    const auto lines = takeLines(foreign.init());
    ASSERT_EQ(lines.size(), 2u);
    // The error has two lines, first the reason and then one that ends in or contains the name of
    // the process it happened in. After the refusal the container has no children.
    EXPECT_EQ(lines[0], "Audio process def of invalid class supplied.");
    EXPECT_NE(lines[1].find(" // plugin.foreign"), std::string::npos) << lines[1];
    EXPECT_TRUE(foreign.childEntries().isEmpty());
}

TEST(ProcessContainer, ALinkStateSelectsTheLinkGroupOfItsRoundedValue) {
    static const CObjectCreatorEntry table[] = {
        {"test:link-state", createObjectOf<CAudioProcessLinkStateDef>, CObject::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    registerGraphTestTypes();
    // The type registry outlives the test, so the type is added only if it is not there yet. That
    // allows the test to run more than once in the same process.
    if (!CObjectTypeRegistry::findCreator(CString("test:link-state")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
    // Each pair of links belongs to one group: state 2 sends the input through A and state 3
    // through B. The output factor, 2 or 3, thus shows which group is active.
    GraphInstance g(box("", R"(<test:gain name="A" gain="2"/><test:gain name="B" gain="3"/>
        <test:link-state name="ls" param="plugin.sel"/>
        <audio:process-link name="l1" src="*" dst="A" state-id="2"/><audio:process-link name="l2" src="A" dst="*" state-id="2"/>
        <audio:process-link name="l3" src="*" dst="B" state-id="3"/><audio:process-link name="l4" src="B" dst="*" state-id="3"/>)"),
                    "box");
    ASSERT_EQ(g.rootError, nullptr);
    expectScaled(g.block(), 1, 1.0); // no value yet: no group but -1
    // This is the state held before a value arrives. It matches neither group, so no child is
    // linked and the input passes through.
    EXPECT_EQ(g.container()->linkStates().at(0)->state, -99999);
    // The value is rounded to the nearest whole number: 2.4 selects group 2, and 2.5 below selects
    // group 3.
    g.write("sel", 0, {2.4});
    expectScaled(g.block(), 1, 2.0);
    g.write("sel", 0, {2.5});
    expectScaled(g.block(), 1, 3.0);
    EXPECT_EQ(g.container()->linkStates().at(0)->state, 3);
}

} // namespace
} // namespace audiotest::processcontainertest

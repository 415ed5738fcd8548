// Process stacks and multiband processes: chains per channel group and per channel, stage counts
// from the stack parameter, growing and shrinking chains, band counts from the band-count and
// frequency parameters, and the crossover wiring of the bands.
#include "ContainerTestSupport.h"

#include "Audio/Env/CAudioBuildBudget.h"
#include "Audio/Env/CAudioTeardownBudget.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessStack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace audiotest::processstacktest {
namespace {

const char* const kStack = R"(<test:gain name="st" gain="2" is-stacked="true" stack-param="count"/>)";

CAudioProcessStack& stackOf(GraphInstance& g) {
    auto* s = dynamic_cast<CAudioProcessStack*>(g.root);
    EXPECT_NE(s, nullptr);
    return *s;
}

std::vector<int32_t> stageCounts(CAudioProcessStack& s) {
    std::vector<int32_t> out;
    for (const CAudioProcessStack::CEntry& e : s.entries()) out.push_back(e.stages.count());
    return out;
}

TEST(ProcessStack, EveryGroupRunsItsOwnChainAndGroupsComeAndGo) {
    GraphInstance g(kStack, "st", 2, {0, 1});
    ASSERT_EQ(g.rootError, nullptr);
    g.write("st.count", 0, {3.0});
    g.write("st.count", 1, {1.0});
    const auto& out = g.block();
    // Group 0 through three copies of gain 2, group 1 through one.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], std::vector<double>(8, 1.0 * 8.0));
    EXPECT_EQ(out[1], std::vector<double>(8, 2.0 * 2.0));
    EXPECT_EQ(leafLog().ran,
              (std::vector<std::string>{"plugin.st#0", "plugin.st#1", "plugin.st#2", "plugin.st#0"}));
    EXPECT_EQ(stageCounts(stackOf(g)), (std::vector<int32_t>{3, 1}));

    g.setInputChannels(2, {1, 1});
    const auto& later = g.block();
    ASSERT_EQ(stackOf(g).entries().count(), 1);
    EXPECT_EQ(stackOf(g).entries()[0].group, 1);
    EXPECT_EQ(stackOf(g).entries()[0].columnCount, 1);
    EXPECT_EQ(leafLog().destroyed["plugin.st"], 3);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0], std::vector<double>(8, 1.0 * 2.0));
    EXPECT_EQ(later[1], std::vector<double>(8, 2.0 * 2.0));
}

TEST(ProcessStack, StageCountsRoundHalfAwayFromZero) {
    const std::pair<double, int32_t> cases[] = {{2.5, 3},  {2.49, 2}, {-0.4, 0},
                                                {-0.5, 0}, {1.0, 1},  {0.0, 0}};
    for (const auto& [value, stages] : cases) {
        SCOPED_TRACE(value);
        GraphInstance g(kStack, "st", 1);
        g.write("st.count", 0, {value});
        const auto& out = g.block();
        EXPECT_EQ(stageCounts(stackOf(g)), std::vector<int32_t>{stages});
        // Without any stage nothing is an output child, and the input passes straight through.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], std::vector<double>(8, std::pow(2.0, stages)));
    }
}

TEST(ProcessStack, AnEmptyStackParameterGivesOneStageWhateverHappens) {
    GraphInstance g(R"(<test:gain name="st" gain="2" is-stacked="true"/>)", "st", 1);
    ASSERT_EQ(g.rootError, nullptr);
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 2.0));
    g.write("st.count", 0, {4.0});
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 2.0));
    EXPECT_EQ(stageCounts(stackOf(g)), std::vector<int32_t>{1});
}

TEST(ProcessStack, TheChainGrowsAndShrinksWhileLowerStagesKeepTheirCopies) {
    GraphInstance g(kStack, "st", 1);
    g.write("st.count", 0, {1.0});
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 2.0));
    CAudioProcessBase* first = stackOf(g).entries()[0].stages[0].columns[0].process;
    g.write("st.count", 0, {3.0});
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 8.0));
    EXPECT_EQ(stackOf(g).entries()[0].stages[0].columns[0].process, first);
    EXPECT_EQ(leafLog().ran, (std::vector<std::string>{"plugin.st#0", "plugin.st#1", "plugin.st#2"}));
    CAudioProcessBase* second = stackOf(g).entries()[0].stages[1].columns[0].process;
    g.write("st.count", 0, {2.0});
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 4.0));
    EXPECT_EQ(stackOf(g).entries()[0].stages[0].columns[0].process, first);
    EXPECT_EQ(stackOf(g).entries()[0].stages[1].columns[0].process, second);
    EXPECT_EQ(stackOf(g).outputChildren().count(), 1);
    EXPECT_EQ(stackOf(g).outputChildren()[0], second);
    g.write("st.count", 0, {1.0});
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 2.0));
    EXPECT_EQ(leafLog().created["plugin.st"], 3);
    EXPECT_EQ(leafLog().destroyed["plugin.st"], 2);
}

// Under a teardown budget the copies of the stages taken down are destroyed a few a block, out of
// the chain from the first block on.
TEST(ProcessStack, ATeardownBudgetSpreadsTheDestructionOfStagesOverBlocks) {
    GraphInstance g(kStack, "st", 1);
    g.write("st.count", 0, {5.0});
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 32.0));
    g.write("st.count", 0, {1.0});
    std::vector<int> destroyed;
    for (int block = 0; block < 4; ++block) {
        CAudioTeardownBudget budget(2);
        EXPECT_EQ(g.block()[0], std::vector<double>(8, 2.0)) << block;
        destroyed.push_back(leafLog().destroyed["plugin.st"]);
    }
    EXPECT_EQ(destroyed, (std::vector<int>{2, 4, 4, 4}));
    EXPECT_EQ(stageCounts(stackOf(g)), std::vector<int32_t>{1});
    EXPECT_EQ(leafLog().destinationsAtDestruction["plugin.st"], 0);
}

// Under a build budget a block makes or takes down as many stages as the budget holds and the rest
// follow at the next blocks, the chain ending at its last stage made; without one the chain
// follows its value at once.
TEST(ProcessStack, ABuildBudgetSpreadsGrowingAndShrinkingOverBlocks) {
    GraphInstance g(kStack, "st", 1);
    g.write("st.count", 0, {1.0});
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 2.0));
    g.write("st.count", 0, {6.0});
    for (const double gain : {8.0, 32.0, 64.0}) {
        CAudioBuildBudget budget(2 * CAudioBuildBudget::kPartCost, false);
        EXPECT_EQ(g.block()[0], std::vector<double>(8, gain));
        EXPECT_EQ(budget.isWaiting(), gain < 64.0);
    }
    EXPECT_EQ(stageCounts(stackOf(g)), std::vector<int32_t>{6});
    g.write("st.count", 0, {1.0});
    for (const double gain : {8.0, 2.0}) {
        CAudioBuildBudget budget(3 * CAudioBuildBudget::kPartCost, false);
        EXPECT_EQ(g.block()[0], std::vector<double>(8, gain));
    }
    EXPECT_EQ(leafLog().destinationsAtDestruction["plugin.st"], 0);
    {
        CAudioBuildBudget spent(0, false);
        g.write("st.count", 0, {3.0});
        EXPECT_EQ(g.block()[0], std::vector<double>(8, 2.0));
        EXPECT_TRUE(spent.isWaiting());
    }
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 8.0));
    g.write("st.count", 0, {5.0});
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 32.0));
    EXPECT_EQ(leafLog().created["plugin.st"], 6 + 4);
}

TEST(ProcessStack, ShrinkingByManyStagesUnlinksThemAllBeforeDeletingThem) {
    // A copy deleted after the one it fed must not keep that one among its destinations (a switch
    // copy walks them while it tears its contents down).
    GraphInstance g(kStack, "st", 1);
    g.write("st.count", 0, {4.0});
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 16.0));
    g.write("st.count", 0, {1.0});
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 2.0));
    EXPECT_EQ(leafLog().destroyed["plugin.st"], 3);
    EXPECT_EQ(leafLog().destinationsAtDestruction["plugin.st"], 0);
}

TEST(ProcessStack, AWriteForAnyGroupReachesTheStack) {
    GraphInstance g(kStack, "st", 2, {0, 1});
    g.write("st.count", 0, {1.0});
    g.write("st.count", 1, {1.0});
    g.block();
    // Only group 1's value changes; the stack itself serves group 0.
    g.write("st.count", 1, {2.0});
    const auto& out = g.block();
    EXPECT_EQ(stageCounts(stackOf(g)), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(out[1], std::vector<double>(8, 2.0 * 4.0));
}

TEST(ProcessStack, ChannelStackColumnsRenumberWhenAChannelGoes) {
    GraphInstance g(R"(<test:gain name="st" gain="2" is-stacked="true" is-channel-stack="true"/>)", "st", 2);
    ASSERT_EQ(g.rootError, nullptr);
    const auto& out = g.block();
    const CAudioProcessStack::CEntry& entry = stackOf(g).entries()[0];
    ASSERT_EQ(entry.columnCount, 2);
    ASSERT_EQ(entry.stages[0].columns.count(), 2);
    EXPECT_EQ(out[0], std::vector<double>(8, 2.0));
    EXPECT_EQ(out[1], std::vector<double>(8, 4.0));
    CAudioProcessBase* ofChannel1 = entry.stages[0].columns[1].process;

    g.setInputCodes({{1, 0}});
    const auto& later = g.block();
    const CAudioProcessStack::CEntry& after = stackOf(g).entries()[0];
    EXPECT_EQ(after.columnCount, 1);
    EXPECT_EQ(after.codeOfColumn[0], 1);
    EXPECT_EQ(after.columnOfCode[1], 0);
    ASSERT_EQ(after.stages[0].columns.count(), 1);
    EXPECT_EQ(after.stages[0].columns[0].process, ofChannel1);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0], std::vector<double>(8, 2.0));
}

TEST(ProcessStack, APlainStackKeepsItsColumnWhileAnyChannelOfTheGroupRemains) {
    GraphInstance g(R"(<test:gain name="st" gain="2" is-stacked="true"/>)", "st", 2);
    g.block();
    CAudioProcessBase* copy = stackOf(g).entries()[0].stages[0].columns[0].process;
    g.setInputCodes({{1, 0}});
    const auto& out = g.block();
    EXPECT_EQ(stackOf(g).entries()[0].columnCount, 1);
    EXPECT_EQ(stackOf(g).entries()[0].stages[0].columns[0].process, copy);
    EXPECT_EQ(out[0], std::vector<double>(8, 2.0));
}

TEST(ProcessStack, CopiesThatCannotBeMadeAreLeftOutAndLoggedOnce) {
    GraphInstance g(R"(<test:gain name="st" fail="true" is-stacked="true" stack-param="count"/>)", "st", 1);
    ASSERT_EQ(g.rootError, nullptr);
    g.write("st.count", 0, {2.0});
    // No copy is an output child: the input passes straight through.
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 1.0));
    EXPECT_TRUE(stackOf(g).runList().isEmpty());
    EXPECT_EQ(g.logLines(),
              std::vector<std::string>{"Audio process plugin.st: stage 0 not created: Refused on purpose."});
    g.write("st.count", 0, {3.0});
    g.block();
    EXPECT_EQ(g.logLines(), std::vector<std::string>{});
}

// --- Multiband --------------------------------------------------------------------------------

std::string multiband(const std::string& extra) {
    return R"(<test:gain name="mb" gain="1" is-multiband="true" multiband-freq-param="freqs"
                 multiband-count-param="bands" multiband-lp="^lp" )" +
           extra +
           R"(/><test:gain name="lp" gain="2"/><test:gain name="hp" gain="3"/><test:gain name="pre" gain="5"/>)";
}

CAudioProcessMB& mbOf(GraphInstance& g) {
    auto* m = dynamic_cast<CAudioProcessMB*>(g.root);
    EXPECT_NE(m, nullptr);
    return *m;
}

TEST(ProcessMultiband, BandCountFollowsTheCountAndTheLeadingRisingFrequencies) {
    struct Case {
        const char* name;
        double count;
        std::vector<double> freqs;
        int32_t bands;
    };
    const Case cases[] = {
        {"3.5 gives 4", 3.5, {100, 1000, 5000}, 4},
        {"-0.5 gives one band", -0.5, {100, 1000}, 1},
        {"a falling frequency ends the list", 4, {100, 1000, 50}, 3},
        {"above half the rate", 3, {100, 30000}, 2},
        {"equal frequencies pass", 3, {100, 100}, 3},
        {"a negative first frequency", 3, {-5, 100}, 1},
        {"fewer frequencies than bands", 5, {100}, 2},
        {"no frequencies", 4, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphInstance g(multiband(""), "mb", 1);
        ASSERT_EQ(g.rootError, nullptr);
        g.write("mb.bands", 0, {c.count});
        if (!c.freqs.empty()) g.write("mb.freqs", 0, c.freqs);
        const auto& out = g.block();
        EXPECT_EQ(mbOf(g).bands().count(), c.bands);
        // Without a high-pass each band hears its own low-pass of the input; one band hears it
        // unfiltered.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], std::vector<double>(8, c.bands == 1 ? 1.0 : 2.0 * c.bands));
    }
}

TEST(ProcessMultiband, CascadeWiringWithHighPassAndPre) {
    struct Case {
        const char* extra;
        double expected; // by hand: band k hears LPk(HPk-1(...)), the last HP(...HP0)
    };
    const Case cases[] = {
        {R"(multiband-hp="^hp")", 2.0 + 3.0 * 2.0 + 3.0 * 3.0},
        {R"(multiband-hp="^hp" multiband-pre="^pre")", 5.0 * 2.0 + 5.0 * 2.0 * 3.0 + 3.0 * 3.0},
        {R"(multiband-pre="^pre")", 3 * 2.0}, // the pre process belongs to the cascade only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        GraphInstance g(multiband(c.extra), "mb", 1);
        ASSERT_EQ(g.rootError, nullptr);
        g.write("mb.freqs", 0, {100, 1000});
        g.write("mb.bands", 0, {3});
        EXPECT_EQ(g.block()[0], std::vector<double>(8, c.expected));
        EXPECT_EQ(mbOf(g).bands().count(), 3);
    }
}

TEST(ProcessMultiband, CascadeRebuildsOnlyTheBandThatBecomesLast) {
    GraphInstance g(multiband(R"(multiband-hp="^hp")"), "mb", 1);
    g.write("mb.freqs", 0, {100, 1000, 5000});
    g.write("mb.bands", 0, {4});
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 2.0 + 6.0 + 18.0 + 27.0));
    CAudioProcessBase* lowPass0 = mbOf(g).bands()[0].lowPass[0];
    CAudioProcessBase* band0 = mbOf(g).bands()[0].band;
    g.write("mb.bands", 0, {2});
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 2.0 + 3.0));
    ASSERT_EQ(mbOf(g).bands().count(), 2);
    EXPECT_EQ(mbOf(g).bands()[0].lowPass[0], lowPass0);
    EXPECT_EQ(mbOf(g).bands()[0].band, band0);
    // The new last band has no crossover of its own: band 0's high-pass feeds it.
    EXPECT_TRUE(mbOf(g).bands()[1].lowPass.isEmpty() || mbOf(g).bands()[1].lowPass[0] == nullptr);
    g.write("mb.bands", 0, {1});
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 1.0));
    g.write("mb.bands", 0, {3});
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 2.0 + 6.0 + 9.0));
}

TEST(ProcessMultiband, PortsComeAndGoInEveryBandAndPassThroughPortsSkipTheCrossovers) {
    GraphInstance g(multiband(R"(multiband-pt-ports="2,x,-1, 3")"), "mb", 1);
    ASSERT_EQ(g.rootError, nullptr);
    EXPECT_EQ(std::vector<int32_t>(mbOf(g).passThroughPorts().begin(), mbOf(g).passThroughPorts().end()),
              std::vector<int32_t>{2});
    g.write("mb.freqs", 0, {100});
    g.write("mb.bands", 0, {2});
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 2.0 * 2.0));
    g.setSideChannels(1);
    // Each band process adds its port 1, also through its own low-pass.
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 2.0 * (2.0 + 200.0)));
    for (const CAudioProcessMB::CBand& band : mbOf(g).bands()) {
        ASSERT_EQ(band.lowPass.count(), 2);
        EXPECT_NE(band.lowPass[1], nullptr);
    }
    // Without channels on port 1 its crossovers carry nothing.
    g.setSideChannels(0);
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 2.0 * 2.0));
}

TEST(ProcessMultiband, ANewPortJoinsTheCascadeInEveryBand) {
    GraphInstance g(multiband(R"(multiband-hp="^hp")"), "mb", 1);
    g.write("mb.freqs", 0, {100, 1000});
    g.write("mb.bands", 0, {3});
    EXPECT_EQ(g.block()[0], std::vector<double>(8, 2.0 + 6.0 + 9.0));
    g.setSideChannels(1);
    // Port 1 takes the same roads as port 0, each band summing both.
    EXPECT_EQ(g.block()[0], std::vector<double>(8, (2.0 + 6.0 + 9.0) * (1.0 + 100.0)));
}

TEST(ProcessMultiband, InitRefusesMissingParametersAndLowPass) {
    struct Case {
        const char* xml;
        const char* message;
        const char* location; // prefix of the first location line
    };
    const Case cases[] = {
        {R"(<test:gain name="mb" is-multiband="true" multiband-count-param="b" multiband-lp="^lp"/><test:gain name="lp"/>)",
         "No 'multiband-freq-param' attribute defined.", "Audio/CAudioProcessMB( "},
        {R"(<test:gain name="mb" is-multiband="true" multiband-freq-param="f" multiband-lp="^lp"/><test:gain name="lp"/>)",
         "No 'multiband-count-param' attribute defined.", "Audio/CAudioProcessMB( 20 ) // plugin.mb"},
        {R"(<test:gain name="mb" is-multiband="true" multiband-freq-param="f" multiband-count-param="b"/>)",
         nullptr, "Audio/CAudioProcessMB( 36 ) // plugin.mb"},
        {R"(<test:gain name="mb" is-multiband="true" multiband-freq-param="f" multiband-count-param="b" multiband-lp="^none"/>)",
         nullptr, "Audio/CAudioProcessMB( 36 ) // plugin.mb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        GraphInstance g(c.xml, "mb", 1);
        const auto lines = takeLines(g.rootError);
        g.rootError = nullptr;
        ASSERT_GE(lines.size(), 2u);
        if (c.message) {
            EXPECT_EQ(lines[0], c.message);
        }
        bool found = false;
        for (const std::string& line : lines) found = found || line.rfind(c.location, 0) == 0;
        EXPECT_TRUE(found) << lines[1];
    }
}

// The form flags of every attribute of an object: a read that converts a value caches a form.
std::vector<std::pair<std::string, uint8_t>> attributeForms(CObject& object) {
    std::vector<std::pair<std::string, uint8_t>> forms;
    for (const auto& entry : object.attributes()) forms.emplace_back(str(entry.key), entry.value.flags());
    return forms;
}

// The multiband definition "mb" of a tree, made complete by making another process from it on the
// main thread; the multiband processes are then made as a container's update makes them, on the
// render thread.
struct MultibandDefRig {
    explicit MultibandDefRig(const std::string& extra) : g(multiband(extra), "lp", 1) {
        mb = dynamic_cast<CAudioProcessDefBase*>(g.tree.root->findObject(CString("mb")));
    }
    // One multiband process made and dropped; its init error's lines (empty when it succeeded).
    std::vector<std::string> makeOne() {
        CAudioRenderScope scope;
        CAudioProcessBase* process = nullptr;
        CError* error = mb->createProcess(process, &name, &g.context, 0, 0, &g.pool, false, false);
        if (process) {
            process->disconnectAll();
            delete process;
        }
        return takeLines(error);
    }
    GraphInstance g;
    CAudioProcessDefBase* mb = nullptr;
    const CString name{"plugin.mb"};
};

// Making a multiband process reads no attribute of its definition and looks nothing up, so
// several instances may make them from the one definition at once: here the attributes are
// overwritten after the definition was resolved (the ports as an integer, which a text read would
// convert and cache), and the processes still follow what was resolved, converting nothing.
TEST(ProcessMultiband, MakingAProcessReadsNoAttributeOfTheDefinition) {
    MultibandDefRig rig(R"(multiband-hp="^hp" multiband-pre="^pre" multiband-pt-ports="2,x,-1, 3")");
    ASSERT_EQ(rig.g.rootError, nullptr);
    ASSERT_NE(rig.mb, nullptr);
    for (const char* attr : {"multiband-lp", "multiband-hp", "multiband-pre"})
        rig.mb->attributes().find(CString(attr))->value.setText(CString("^nowhere"));
    rig.mb->attributes().find(CString("multiband-pt-ports"))->value.setText(CString("7"));
    const auto before = attributeForms(*rig.mb);

    CAudioRenderScope scope;
    CAudioProcessBase* process = nullptr;
    EXPECT_EQ(
        takeLines(rig.mb->createProcess(process, &rig.name, &rig.g.context, 0, 0, &rig.g.pool, false, false)),
        std::vector<std::string>{});
    auto* mb = dynamic_cast<CAudioProcessMB*>(process);
    ASSERT_NE(mb, nullptr);
    EXPECT_EQ(std::vector<int32_t>(mb->passThroughPorts().begin(), mb->passThroughPorts().end()),
              std::vector<int32_t>{2});
    EXPECT_EQ(attributeForms(*rig.mb), before);
    process->disconnectAll();
    delete process;
    EXPECT_EQ(rig.mb->multibandLowPass(), rig.g.tree.root->findObject(CString("lp")));
    EXPECT_EQ(rig.mb->multibandHighPass(), rig.g.tree.root->findObject(CString("hp")));
    EXPECT_EQ(rig.mb->multibandPre(), rig.g.tree.root->findObject(CString("pre")));
}

// A low-pass lookup that failed when the definition was resolved fails every process made from
// it later, with the same lines, without looking again.
TEST(ProcessMultiband, ALowPassLookupErrorIsReportedByEveryProcess) {
    GraphInstance g(
        R"(<test:gain name="mb" is-multiband="true" multiband-freq-param="f" multiband-count-param="b" multiband-lp="^none"/><test:gain name="lp"/>)",
        "lp", 1);
    auto* mb = dynamic_cast<CAudioProcessDefBase*>(g.tree.root->findObject(CString("mb")));
    ASSERT_NE(mb, nullptr);
    const CString name{"plugin.mb"};
    std::vector<std::string> first;
    for (int round = 0; round < 2; ++round) {
        CAudioRenderScope scope;
        CAudioProcessBase* process = nullptr;
        const std::vector<std::string> lines =
            takeLines(mb->createProcess(process, &name, &g.context, 0, 0, &g.pool, false, false));
        if (process) {
            process->disconnectAll();
            delete process;
        }
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1].rfind("Core/CObject( 742 )", 0), 0u) << lines[1];
        EXPECT_EQ(lines[2], "Audio/CAudioProcessMB( 36 ) // plugin.mb");
        if (round == 0) first = lines;
        EXPECT_EQ(lines, first);
    }
}

// Two render threads make multiband processes from one definition at the same time (run it under
// ThreadSanitizer: the definition is only read).
TEST(ProcessGraphThreads, MultibandProcessesFromOneDefinitionOnTwoThreads) {
    MultibandDefRig rig(R"(multiband-hp="^hp" multiband-pt-ports="2,3")");
    ASSERT_EQ(rig.g.rootError, nullptr);
    std::atomic<int> failures{0};
    auto make = [&] {
        for (int i = 0; i < 200; ++i)
            if (!rig.makeOne().empty()) ++failures;
    };
    std::thread a(make), b(make);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace audiotest

namespace audiotest {
namespace {

// The render thread resequences the container and regrows the stack while another thread keeps
// writing the state parameters: every block still carries whole values (ThreadSanitizer builds
// check the hand-over and the creations beside the writes).
TEST(ProcessGraphThreads, StructuralChangesMidStreamBesideParameterWrites) {
    GraphInstance g(R"(<audio:process-def name="box" is-auto-links="true">
        <test:gain name="A" gain="2"/><test:gain name="B" gain="3" bypass-state-id="1"/>
        <test:gain name="st" gain="2" is-stacked="true" stack-param="count"/>
        <audio:process-bypass-state name="s" id="1" param="b-off" value="1"/></audio:process-def>)",
                    "box", 2, {0, 1});
    ASSERT_EQ(g.rootError, nullptr);
    CAudioParam* bypass = g.write("box.b-off", 0, {0.0});
    CAudioParam* count = g.write("box.st.count", 0, {2.0});
    g.write("box.st.count", 1, {1.0});
    g.block();

    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread render([&] {
        CAudioRenderScope scope;
        for (int i = 0; i < 1500; ++i) {
            g.instance.collector->handOverPendingUpdates();
            const auto& out = g.block(16, 1.0);
            for (size_t c = 0; c < out.size(); ++c) {
                for (double v : out[c]) {
                    // Channel code k carries (1 + k) times 2 or 6 (B bypassed or not) times 2^stages,
                    // stages 0..3; a group without stages leaves its channel out.
                    const int32_t code = g.sink.port0()->records[c].code;
                    const double factor = v / (1.0 + double(code));
                    bool whole = false;
                    for (double chain : {2.0, 6.0})
                        for (double stages : {1.0, 2.0, 4.0, 8.0}) whole = whole || factor == chain * stages;
                    if (!std::isfinite(v) || !whole) bad.fetch_add(1);
                }
            }
        }
        done = true;
    });
    for (int i = 0; !done.load(); ++i) {
        bypass->applyUpdate(Write{0, 0, {double(i % 2)}, true}.update(), nullptr, CAudioParamChangeContext());
        count->applyUpdate(Write{i % 2, 0, {double(i % 4)}, true}.update(), nullptr,
                           CAudioParamChangeContext());
        std::this_thread::yield();
    }
    render.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
} // namespace audiotest::processstacktest

// Parameter filters: the truth tables of the three bypass switches, attaching (the current state
// passed through once, immediately), definition and init errors, detaching on destruction, writes
// without undo, the element-wise base mapping, and two writers of one filter's two sources on two
// threads, which must never wait for each other for ever.
#include "ParamTestSupport.h"

#include "Audio/Params/CAudioParamFilterBypass.h"
#include "Audio/Params/CAudioParamFilterDef.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace audiotest::paramfiltertest {
namespace {

// Both src and dst take a comma-separated list of names relative to the object, and their order
// matters: paramFilterBypassOS has oversampling as source 0 and host-oversampling-mode as source
// 1. Tests find a definition as "modMain." plus its name attribute.
constexpr const char* kFilterDefs = R"(<definitions><core:object name="modMain">
    <audio:param-filter-bypass-group-solo name="paramFilterBypassGroupSolo"
        src="io-params.channel-group-solo" dst="group-solo-bypass"/>
    <audio:param-filter-bypass-ms name="paramFilterBypassMS" src="io-params.ms-pairs" dst="mid-side-bypass"/>
    <audio:param-filter-bypass-os name="paramFilterBypassOS" src="oversampling,host-oversampling-mode"
        dst="oversampling-bypass"/>
</core:object></definitions>)";

// Full parameter names of a process "plugin.modMain" for a definition's relative names.
CStringArray fullNames(const CStringArray& names) {
    // Order is kept, so entry i of the result belongs to entry i of the definition; the filter
    // tells its sources apart by index.
    CStringArray out;
    for (int32_t i = 0; i < names.count(); ++i) {
        std::string full = "plugin.modMain.";
        full += names[i].narrowData();
        out.addCStr(full.c_str());
    }
    return out;
}

class ParamFilterTest : public ::testing::Test {
protected:
    ParamFilterTest() : defs(kFilterDefs) {}

    // Equal names must lead to the same parameter, since the filter resolves its names through
    // this collector too and the tests compare pointers.
    CAudioParam* param(const char* relative) {
        std::string full = "plugin.modMain.";
        full += relative;
        return collector.getParam(CString(full.c_str()));
    }
    // A source or destination with a real info of one element per group.
    CAudioParam* withInfo(const char* relative, TestInfo& info) {
        CAudioParam* p = param(relative);
        // Until this call the parameter has no format, and a filter neither reads it as a source
        // nor writes it as a destination. Tests that want values out of attach call this before
        // make().
        p->setInfo(&info.info, nullptr, CAudioParamChangeContext());
        return p;
    }
    // The process's way: new filter, init with full names, attach.
    std::unique_ptr<CAudioParamFilter> make(const char* definition) {
        // Takes a definition's bare name, "paramFilterBypassMS" becoming
        // "modMain.paramFilterBypassMS". The returned filter belongs to the test. Held in a local,
        // it is destroyed before the fixture's collector, from whose parameters it has to detach.
        std::string path = "modMain.";
        path += definition;
        auto* def = defs.find<CAudioParamFilterDef>(path.c_str());
        std::unique_ptr<CAudioParamFilter> filter(def->newFilter());
        EXPECT_FALSE(filter->isActive());
        // Init resolves the names and reports errors; attach relies on what it resolved, so the
        // order is fixed. An empty message stands for no error.
        EXPECT_EQ(takeMessage(filter->init(*def, collector, fullNames(def->sourceNames()),
                                           fullNames(def->destinationNames()))),
                  "");
        filter->attach();
        EXPECT_TRUE(filter->isActive());
        return filter;
    }
    static void write(CAudioParam* p, int32_t group, std::vector<double> values) {
        // The write starts at element 0 and replaces the whole group, so a shorter list shrinks it
        // and an empty list empties it. The default context carries no undo data.
        p->applyUpdate(Write{group, 0, values, true}.update(), nullptr, CAudioParamChangeContext());
    }

    SharedConverters converters;
    // Declared ahead of the collector reference, because members are initialised in declaration
    // order and the reference is bound through this one.
    Instance instance;
    CAudioParamCollector& collector = *instance.collector;
    AudioTree defs;
    Trace trace;
};

// ---- Truth tables ------------------------------------------------------------------------------

TEST_F(ParamFilterTest, GroupSoloBypassesWhileNoGroupIsSoloed) {
    struct Case {
        std::vector<std::vector<double>> groups;
        double bypass;
    };
    // A group solos when its first value is 0.5 or more, and one such group is enough to switch
    // the bypass off. An empty group counts through its default, 0.0 here, so {{}, {0}, {0}} still
    // bypasses.
    const Case cases[] = {
        {{{0}, {1}, {0}}, 0.0},
        {{{0}, {0}, {0}}, 1.0},
        {{{0.49}}, 1.0},
        {{{0.5}}, 0.0},
        {{{}, {0}, {0}}, 1.0},
        {{{}, {1}}, 0.0},
        {{{0, 1}}, 1.0}, // only the first value
        {{{0}, {0}, {0}, {0}, {0}, {0}, {0}, {2}}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.groups));
        // Each case needs its own instance because the filter looks at all groups of the source.
        // With a shared one, group 1 = 1 from {{}, {1}} would survive into {{0, 1}}, which writes
        // only group 0, and turn the expected 1.0 into 0.0.
        Instance fresh;
        CAudioParamCollector& col = *fresh.collector;
        // The trailing false makes the switch not storable, as it is derived from the source.
        TestInfo soloInfo("solo", 0, {{0.0}}), bypassInfo("bypass", 0, {{0.0}}, false);
        CAudioParam* solo = col.getParam(CString("plugin.modMain.io-params.channel-group-solo"));
        CAudioParam* bypass = col.getParam(CString("plugin.modMain.group-solo-bypass"));
        solo->setInfo(&soloInfo.info, nullptr, CAudioParamChangeContext());
        bypass->setInfo(&bypassInfo.info, nullptr, CAudioParamChangeContext());
        auto* def = defs.find<CAudioParamFilterDef>("modMain.paramFilterBypassGroupSolo");
        std::unique_ptr<CAudioParamFilter> filter(def->newFilter());
        ASSERT_EQ(takeMessage(filter->init(*def, col, fullNames(def->sourceNames()),
                                           fullNames(def->destinationNames()))),
                  "");
        // Attached before the writes below, so they go through the running filter. They run from
        // the last group down to 0: in {{0}, {1}, {0}} the final write is a 0 to group 0, and the
        // result is still 0.0 because group 1 solos.
        filter->attach();
        // Each group written on its own; the last write decides, over all groups.
        for (size_t g = c.groups.size(); g-- > 0;) write(solo, int32_t(g), c.groups[g]);
        EXPECT_EQ(groupOf(bypass->values(), 0), std::vector<double>{c.bypass});
        // Whatever group was written, only group 0 of the switch exists.
        EXPECT_EQ(bypass->values().groupCount(), 1);
    }
}

TEST_F(ParamFilterTest, MidSideBypassesWhileNoPairIsUsedTwice) {
    struct Case {
        std::vector<double> pairs;
        double bypass;
    };
    // Values are rounded first, and only results of 1 or more name a pair. {2, 0, 2} uses pair 2
    // twice although not side by side, giving 0.0; {-1, -1, 0} and {0.49, 0.4} repeat only values
    // that name no pair, giving 1.0.
    const Case cases[] = {
        {{1, 1, 0, 0}, 0.0}, {{1, 2, 3, 4}, 1.0}, {{2, 0, 2}, 0.0},   {{0.5, 1}, 0.0}, // 0.5 is pair 1
        {{0, 0, 0}, 1.0},    {{-1, -1, 0}, 1.0},  {{0.49, 0.4}, 1.0}, {{}, 1.0},
        {{1.5, 2.49}, 0.0}, // both pair 2
    };
    TestInfo pairsInfo("pairs", 0, {{0.0}}), bypassInfo("bypass", 0, {{0.0}}, false);
    CAudioParam* pairs = withInfo("io-params.ms-pairs", pairsInfo);
    CAudioParam* bypass = withInfo("mid-side-bypass", bypassInfo);
    auto filter = make("paramFilterBypassMS");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.pairs));
        // One filter serves all cases, since each write replaces group 0 completely and nothing of
        // the previous case is left in it.
        write(pairs, 0, c.pairs);
        EXPECT_EQ(groupOf(bypass->values(), 0), std::vector<double>{c.bypass});
    }
    // The switch lands in the group written; group 0 keeps its value.
    write(pairs, 0, {1, 1});
    // The two groups get opposite answers on purpose: {1, 1} in group 0 gives 0.0 and {1, 2} in
    // group 2 gives 1.0, so a result stored in the wrong group would show.
    write(pairs, 2, {1, 2});
    EXPECT_EQ(groupOf(bypass->values(), 2), std::vector<double>{1.0});
    EXPECT_EQ(groupOf(bypass->values(), 0), std::vector<double>{0.0});
}

TEST_F(ParamFilterTest, OversamplingBypassTable) {
    struct Case {
        // In the table, Auto bypasses only with host mode 0, 1X bypasses unless the host mode is
        // negative, and 2X or more does not bypass. Rounding comes first: (1, -0.5) is read as (1,
        // -1) and gives 0.0, while (1, -0.49) is read as (1, 0) and gives 1.0.
        double oversampling, hostMode, bypass;
    };
    // Oversampling states: 0 "Auto", 1 "1X", 2 "2X", ...; values are rounded half away from 0.
    const Case cases[] = {
        {0, 0, 1.0},   {0, 1, 0.0},    {0, -1, 0.0},    {1, 0, 1.0},      {1, 2, 1.0},
        {1, -1, 0.0},  {2, 0, 0.0},    {4, -1, 0.0},    {0.49, 0.4, 1.0}, {0.5, 0, 1.0},
        {1.5, 0, 0.0}, {1, -0.5, 0.0}, {1, -0.49, 1.0},
    };
    TestInfo osInfo("os", 0, {{0.0}}), hostInfo("host", 0, {{0.0}}), bypassInfo("bypass", 0, {{0.0}}, false);
    CAudioParam* os = withInfo("oversampling", osInfo);
    CAudioParam* host = withInfo("host-oversampling-mode", hostInfo);
    CAudioParam* bypass = withInfo("oversampling-bypass", bypassInfo);
    auto filter = make("paramFilterBypassOS");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.oversampling << ", " << c.hostMode);
        // The filter runs on this write too, still with the host mode of the previous case. The
        // switch is therefore compared only after both sources are written.
        write(os, 0, {c.oversampling});
        write(host, 0, {c.hostMode});
        EXPECT_EQ(groupOf(bypass->values(), 0), std::vector<double>{c.bypass});
    }
}

TEST_F(ParamFilterTest, OversamplingIgnoresWritesOfOtherGroupsAndReadsDefaultsOfEmptyGroups) {
    // The default of 1.0 makes an empty group distinguishable: it has to read as 1X, and the
    // switch starts at 0.0 so that a 1.0 can only come from the filter.
    TestInfo osInfo("os", 0, {{1.0}}), hostInfo("host", 0, {{0.0}}), bypassInfo("bypass", 0, {{0.0}}, false);
    CAudioParam* os = withInfo("oversampling", osInfo);
    CAudioParam* host = withInfo("host-oversampling-mode", hostInfo);
    CAudioParam* bypass = withInfo("oversampling-bypass", bypassInfo);
    auto filter = make("paramFilterBypassOS");
    EXPECT_EQ(groupOf(bypass->values(), 0), std::vector<double>{1.0}); // (1X, 0)
    RecordingListener listener(trace, "bypass");
    // Listening starts after make(), so the changes made by attaching are not recorded and the
    // list has to stay empty through the next two writes.
    listener.setNotifier(&collector, bypass);
    // Taken into account, 2X or host mode -1 would each turn the switch to 0.0; both go to group
    // 1, which this filter does not look at.
    write(os, 1, {2.0});
    write(host, 1, {-1.0});
    EXPECT_TRUE(listener.changes.empty());
    EXPECT_EQ(groupOf(bypass->values(), 0), std::vector<double>{1.0});
    // An empty group 0 reads the first default: (1X, 0) again, after (2X, 0).
    write(os, 0, {2.0});
    EXPECT_EQ(groupOf(bypass->values(), 0), std::vector<double>{0.0});
    write(os, 0, {});
    EXPECT_EQ(groupOf(bypass->values(), 0), std::vector<double>{1.0});
}

// ---- Attaching ---------------------------------------------------------------------------------

TEST_F(ParamFilterTest, AttachPassesTheCurrentStateThroughOnceAndImmediately) {
    // The switch defaults to 1.0, the opposite of what pairs {1, 1} give, so the 0.0 expected for
    // the defaults must have been written by the filter.
    TestInfo pairsInfo("pairs", 0, {{0.0}}), bypassInfo("bypass", 0, {{1.0}}, false);
    CAudioParam* pairs = withInfo("io-params.ms-pairs", pairsInfo);
    CAudioParam* bypass = withInfo("mid-side-bypass", bypassInfo);
    write(pairs, 0, {1, 1});
    write(pairs, 1, {1, 2});
    RecordingListener listener(trace, "bypass");
    listener.setNotifier(&collector, bypass);
    // Counted after the setup writes, which may have queued entries of their own; only a
    // difference caused by attaching matters.
    const int32_t pending = collector.pendingCount();

    auto filter = make("paramFilterBypassMS");
    // The defaults (group 9999, which reads group 0), then groups 0 and 1, each once.
    ASSERT_EQ(listener.changes.size(), 3u);
    EXPECT_EQ(listener.changes[0].group, CAudioParamUpdate::kFormatGroup);
    EXPECT_EQ(listener.changes[0].values, std::vector<double>{0.0});
    EXPECT_EQ(listener.changes[1].group, 0);
    EXPECT_EQ(listener.changes[1].values, std::vector<double>{0.0});
    EXPECT_EQ(listener.changes[2].group, 1);
    EXPECT_EQ(listener.changes[2].values, std::vector<double>{1.0});
    EXPECT_EQ(groupOf(bypass->values(), 0), std::vector<double>{0.0});
    EXPECT_EQ(groupOf(bypass->values(), 1), std::vector<double>{1.0});
    // Written to the render thread's copy at once, nothing queued.
    EXPECT_EQ(collector.pendingCount(), pending);
    EXPECT_EQ(groupOf(bypass->audioValues(), 0), std::vector<double>{0.0});
    // Attaching registers the filter with its source, and this list is what later writes of the
    // source go through.
    EXPECT_EQ(pairs->filters().count(), 1);
    EXPECT_EQ(pairs->filters()[0], filter.get());
}

TEST_F(ParamFilterTest, ASourceWithoutInfoRunsTheFilterOnlyOnceItGetsOne) {
    // The switch's default is already the expected 0.0, so the final value alone would not prove a
    // run. The recorded changes do.
    TestInfo soloInfo("solo", 0, {{0.0}, {1.0}}), bypassInfo("bypass", 0, {{0.0}}, false);
    CAudioParam* solo = param("io-params.channel-group-solo");
    CAudioParam* bypass = withInfo("group-solo-bypass", bypassInfo);
    RecordingListener listener(trace, "bypass");
    listener.setNotifier(&collector, bypass);
    auto filter = make("paramFilterBypassGroupSolo");
    EXPECT_TRUE(listener.changes.empty());
    // The filter is already attached and waiting; setting the info alone makes it run, with no
    // second attach.
    solo->setInfo(&soloInfo.info, nullptr, CAudioParamChangeContext());
    EXPECT_FALSE(listener.changes.empty());
    // The second default group solos.
    EXPECT_EQ(groupOf(bypass->values(), 0), std::vector<double>{0.0});
}

TEST_F(ParamFilterTest, ADestinationWithoutFormatIsLeftAloneWithoutError) {
    TestInfo pairsInfo("pairs", 0, {{0.0}});
    CAudioParam* pairs = withInfo("io-params.ms-pairs", pairsInfo);
    CAudioParam* bypass = param("mid-side-bypass");
    // Attaching must succeed, as make() checks, and neither it nor the write below may give the
    // destination a format or a group.
    auto filter = make("paramFilterBypassMS");
    write(pairs, 0, {1, 1});
    EXPECT_FALSE(bypass->values().isFormatDefined());
    EXPECT_EQ(bypass->values().groupCount(), 0);
}

TEST_F(ParamFilterTest, FilterWritesMakeNoUndoEntryAndFollowTheSourceBack) {
    TestInfo pairsInfo("pairs", 0, {{0.0}}), bypassInfo("bypass", 0, {{1.0}}, true);
    CAudioParam* pairs = withInfo("io-params.ms-pairs", pairsInfo);
    CAudioParam* bypass = withInfo("mid-side-bypass", bypassInfo);
    auto filter = make("paramFilterBypassMS");
    RecordingUndo undo(trace);
    CAudioParamChangeContext context;
    // Set only on the context of the source's write and only after make(), so anything the filter
    // recorded while handling that write would show up in the trace.
    context.undoData = &undo;
    pairs->applyUpdate(Write{0, 0, {3, 3}, true}.update(), nullptr, context);
    // Only the source's step, though the switch is storable here.
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[1], "undo-new g0 n2");
    EXPECT_EQ(groupOf(bypass->values(), 0), std::vector<double>{0.0});
    // Undoing writes the source back, and the filter the switch.
    pairs->applyUpdate(Write{0, 0, {}, true}.update(), nullptr, CAudioParamChangeContext());
    // The emptied source reads its default 0.0, which names no pair, so the switch returns to 1.0.
    EXPECT_EQ(groupOf(bypass->values(), 0), std::vector<double>{1.0});
}

// ---- Destruction -------------------------------------------------------------------------------

TEST_F(ParamFilterTest, DestructionDetachesFromEverySourceAndLeavesTheDestination) {
    TestInfo osInfo("os", 0, {{1.0}}), hostInfo("host", 0, {{0.0}}), bypassInfo("bypass", 0, {{0.0}}, false);
    CAudioParam* os = withInfo("oversampling", osInfo);
    CAudioParam* host = withInfo("host-oversampling-mode", hostInfo);
    CAudioParam* bypass = withInfo("oversampling-bypass", bypassInfo);
    // Two filters of one definition may share their sources and destination; each has its own
    // entry in the sources' lists.
    auto first = make("paramFilterBypassOS");
    auto second = make("paramFilterBypassOS");
    ASSERT_EQ(os->filters().count(), 2);
    // The destructor does the detaching, from both sources, since there is no separate call for
    // it.
    first.reset();
    // The other filter keeps its place and still runs.
    ASSERT_EQ(os->filters().count(), 1);
    EXPECT_EQ(os->filters()[0], second.get());
    ASSERT_EQ(host->filters().count(), 1);
    write(os, 0, {2.0});
    EXPECT_EQ(groupOf(bypass->values(), 0), std::vector<double>{0.0});
    second.reset();
    EXPECT_EQ(os->filters().count(), 0);
    EXPECT_EQ(host->filters().count(), 0);
    // With a filter still attached, 1X and host mode 0 would give 1.0. The switch staying at 0.0
    // shows that none runs.
    write(os, 0, {1.0});
    EXPECT_EQ(groupOf(bypass->values(), 0), std::vector<double>{0.0}); // its last value
    // A filter never attached touches nothing when it goes.
    auto* def = defs.find<CAudioParamFilterDef>("modMain.paramFilterBypassOS");
    // The caller owns what newFilter() returns. This one has had neither init nor attach, so its
    // destructor must cope with having no sources.
    delete def->newFilter();
}

// ---- Errors ------------------------------------------------------------------------------------

TEST_F(ParamFilterTest, InitChecksTheNumbersOfNames) {
    // Only the counts matter here. Sources and destinations are numbered from 0 alike and so
    // overlap, which has no effect because these filters are not attached.
    auto names = [](int32_t n) {
        CStringArray out;
        for (int32_t i = 0; i < n; ++i) out.add(numbered("plugin.p", i));
        return out;
    };
    struct Case {
        const char* definition;
        int32_t sources, destinations;
        const char* message;
    };
    // Up to 9 names are accepted on either side and 10 are refused; the lower limit is what the
    // filter type requires. With 10 sources and 0 destinations both counts are wrong, and the
    // source message wins.
    const Case cases[] = {
        {"paramFilterBypassOS", 1, 1,
         "Not enough source parameters 1 defined in the param filter (required 2)."},
        {"paramFilterBypassMS", 0, 1,
         "Not enough source parameters 0 defined in the param filter (required 1)."},
        {"paramFilterBypassMS", 10, 1, "Too many source parameters 10 defined in the param filter."},
        {"paramFilterBypassMS", 1, 0,
         "Not enough destination parameters 0 defined in the param filter (required 1)."},
        {"paramFilterBypassOS", 2, 10, "Too many destination parameters 10 defined in the param filter."},
        // The source count is checked first.
        {"paramFilterBypassOS", 10, 0, "Too many source parameters 10 defined in the param filter."},
        {"paramFilterBypassOS", 9, 9, ""},
        {"paramFilterBypassGroupSolo", 3, 2, ""}, // more than needed is accepted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.definition << " " << c.sources << "/" << c.destinations);
        std::string path = "modMain.";
        path += c.definition;
        auto* def = defs.find<CAudioParamFilterDef>(path.c_str());
        std::unique_ptr<CAudioParamFilter> filter(def->newFilter());
        CError* error = filter->init(*def, collector, names(c.sources), names(c.destinations));
        if (*c.message == 0) {
            EXPECT_EQ(error, nullptr);
            // All names given are resolved and kept, including those beyond the required number.
            EXPECT_EQ(filter->sources().count(), c.sources);
            EXPECT_EQ(filter->destinations().count(), c.destinations);
            EXPECT_EQ(filter->definition(), def);
            EXPECT_EQ(filter->collector(), &collector);
            // EXPECT_EQ carries on after a failure, so an unexpected error still gets released
            // here.
            CError::destroy(error);
            continue;
        }
        const std::vector<std::string> lines = takeLines(error);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        // Calling rfind with position 0 tests for a prefix. It stops at the parenthesis so that
        // the source line number may change freely.
        EXPECT_EQ(lines[1].rfind("Audio/CAudioParamFilter.cpp(", 0), 0u) << lines[1];
    }
}

TEST_F(ParamFilterTest, InitResolvesNamesThroughTheRemapping) {
    // The remapping has to be in place before init, because that is when names turn into
    // parameters.
    collector.addRemap(CString("plugin.modMain.oversampling"), CString("plugin.os"));
    auto* def = defs.find<CAudioParamFilterDef>("modMain.paramFilterBypassOS");
    std::unique_ptr<CAudioParamFilter> filter(def->newFilter());
    ASSERT_EQ(takeMessage(filter->init(*def, collector, fullNames(def->sourceNames()),
                                       fullNames(def->destinationNames()))),
              "");
    EXPECT_EQ(filter->sources()[0], collector.getParam(CString("plugin.os")));
    EXPECT_EQ(filter->sources()[1], collector.getParam(CString("plugin.modMain.host-oversampling-mode")));
}

TEST(ParamFilterDef, NamesAndErrors) {
    struct Case {
        const char* attributes;
        std::vector<std::string> sources; // empty: an error
        const char* message;
    };
    // The piece rule traced: ",a,, b," splits into an empty piece, "a", another empty one, " b"
    // and a last empty one, leaving "a" and " b" with its space. A list of commas alone is thus as
    // empty as a missing attribute and gives the same message.
    const Case cases[] = {
        {R"(src="a,b" dst="c")", {"a", "b"}, ""},
        {R"(src=",a,, b," dst="c,")", {"a", " b"}, ""}, // empty pieces dropped, no trimming
        {R"(dst="c")", {}, "No source parameters defined."},
        {R"(src=",," dst="c")", {}, "No source parameters defined."},
        {R"(src="a")", {}, "No destination parameters defined."},
        {R"(src="a" dst=",")", {}, "No destination parameters defined."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        std::string xml =
            "<definitions><core:object name=\"audio\"><audio:param-filter-bypass-ms name=\"f\" ";
        xml += c.attributes;
        xml += "/></core:object></definitions>";
        AudioTree tree(xml);
        if (c.sources.empty()) {
            ASSERT_GE(tree.error.size(), 2u);
            EXPECT_EQ(tree.error[0], c.message);
            // Some line of the error must name both the source file and the object. The suffix "
            // // audio.f" is 11 characters long, and the size is tested first because size() - 11
            // is unsigned and would wrap on a shorter line.
            bool named = false;
            for (const std::string& line : tree.error)
                named =
                    named || (line.rfind("Audio/CAudioParamFilterDef.cpp(", 0) == 0 && line.size() >= 11 &&
                              line.compare(line.size() - 11, 11, " // audio.f") == 0);
            EXPECT_TRUE(named) << tree.error[1];
            continue;
        }
        // The streamed text is evaluated only when the assertion fails, so error[0] is not touched
        // on an empty list.
        ASSERT_TRUE(tree.error.empty()) << tree.error[0];
        auto* def = tree.find<CAudioParamFilterDef>("audio.f");
        ASSERT_EQ(def->sourceNames().count(), int32_t(c.sources.size()));
        for (size_t i = 0; i < c.sources.size(); ++i)
            EXPECT_EQ(std::string(def->sourceNames()[int32_t(i)].narrowData()), c.sources[i]);
        EXPECT_EQ(def->destinationNames().count(), 1);
    }
}

TEST(ParamFilterDef, TypesMakeTheirFilters) {
    AudioTree tree(kFilterDefs);
    ASSERT_TRUE(tree.error.empty()) << tree.error[0];
    std::unique_ptr<CAudioParamFilter> solo(
        tree.find<CAudioParamFilterDef>("modMain.paramFilterBypassGroupSolo")->newFilter());
    std::unique_ptr<CAudioParamFilter> ms(
        tree.find<CAudioParamFilterDef>("modMain.paramFilterBypassMS")->newFilter());
    std::unique_ptr<CAudioParamFilter> os(
        tree.find<CAudioParamFilterDef>("modMain.paramFilterBypassOS")->newFilter());
    // newFilter() returns the base type, so only a dynamic_cast can tell which filter a definition
    // made.
    EXPECT_NE(dynamic_cast<CAudioParamFilterBypassGroupSolo*>(solo.get()), nullptr);
    EXPECT_NE(dynamic_cast<CAudioParamFilterBypassMS*>(ms.get()), nullptr);
    EXPECT_NE(dynamic_cast<CAudioParamFilterBypassOS*>(os.get()), nullptr);
    EXPECT_EQ(os->getSourceCount(), 2);
    EXPECT_EQ(os->getDestinationCount(), 1);
}

// ---- The base mapping --------------------------------------------------------------------------

// Maps element by element: the first destination gets twice the first source's value; further
// destinations keep their own.
class DoublingFilter : public CAudioParamFilter {
public:
    // This is a minimum checked by init, not a limit: the test below gives this filter two
    // destinations though it asks for one.
    int32_t getSourceCount() const override { return 1; }
    int32_t getDestinationCount() const override { return 1; }

protected:
    int32_t mapElement(const CAudioParamFilterAccess* sources, int32_t, int32_t group, int32_t element,
                       double* out) override {
        const CAudioParamStorage& v = *sources[0].values;
        // A position the source lacks yields -1.0 instead of an out-of-range read, and a range
        // mapped too wide would then stand out in the destination.
        out[0] =
            group < v.groupCount() && element < v.elementCount(group) ? 2.0 * v.value(group, element) : -1.0;
        // One value was produced, so only out[0] counts; destination 1 and beyond are filled from
        // their own values.
        return 1;
    }
};

TEST_F(ParamFilterTest, BaseMappingWritesElementRangesAndKeepsUnmappedDestinations) {
    TestInfo srcInfo("src", 0, {{0.0}}), aInfo("a", 0, {{7.0}}, false), bInfo("b", 0, {{8.0, 9.0}}, false);
    CAudioParam* src = withInfo("src", srcInfo);
    CAudioParam* a = withInfo("a", aInfo);
    CAudioParam* b = withInfo("b", bInfo);
    // The names passed to init come from the lists below, not from this definition.
    auto* def = defs.find<CAudioParamFilterDef>("modMain.paramFilterBypassMS"); // any definition will do
    DoublingFilter filter;
    CStringArray sources, destinations;
    sources.addCStr("plugin.modMain.src");
    destinations.addCStr("plugin.modMain.a");
    destinations.addCStr("plugin.modMain.b");
    ASSERT_EQ(takeMessage(filter.init(*def, collector, sources, destinations)), "");
    filter.attach();
    write(b, 0, {8, 9}); // the attach rewrote b's defaults with its own first value
    write(src, 0, {1, 2, 3});
    // The destination takes on the source's element count: three elements written, three mapped,
    // each doubled.
    EXPECT_EQ(groupOf(a->values(), 0), (std::vector<double>{2, 4, 6}));
    // b's own values where it has them, beyond them its first default.
    EXPECT_EQ(groupOf(b->values(), 0), (std::vector<double>{8, 9, 8}));
    // A write of one element in the middle, without replace, maps only that element.
    const Write one{0, 1, {10}, false};
    src->applyUpdate(one.update(), nullptr, CAudioParamChangeContext());
    EXPECT_EQ(groupOf(a->values(), 0), (std::vector<double>{2, 20, 6}));
    EXPECT_EQ(groupOf(b->values(), 0), (std::vector<double>{8, 9, 8}));
}

// ---- Two writers -------------------------------------------------------------------------------

TEST_F(ParamFilterTest, WritersOfBothOversamplingSourcesOnTwoThreadsNeverDeadlock) {
    TestInfo osInfo("os", 0, {{0.0}}), hostInfo("host", 0, {{0.0}}), bypassInfo("bypass", 0, {{0.0}}, false);
    CAudioParam* os = withInfo("oversampling", osInfo);
    CAudioParam* host = withInfo("host-oversampling-mode", hostInfo);
    CAudioParam* bypass = withInfo("oversampling-bypass", bypassInfo);
    auto filter = make("paramFilterBypassOS");

    constexpr int kWrites = 20000;
    std::atomic<int> finished{0};
    // A deadlock would hang the suite: a watchdog ends the process with a message instead.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        // 1200 rounds of 50 ms allow about a minute, and the short sleeps let the watchdog notice
        // the end of the work quickly.
        for (int i = 0; i < 1200 && !done.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done.load()) {
            std::fprintf(stderr, "writers of both oversampling sources deadlocked\n");
            // Leaves without running destructors or joining, which could block on the very threads
            // that are stuck.
            std::_Exit(3);
        }
    });
    // The host thread automates the setting, the wrapper sets the host mode.
    std::thread automation([&] {
        // Each of these writes runs the filter, which needs the other source and the switch as
        // well, so the two threads compete for the same three parameters from opposite ends.
        for (int i = 0; i < kWrites; ++i) os->setValue(0, nullptr, nullptr, double(i % 3));
        ++finished;
    });
    std::thread wrapper([&] {
        for (int i = 0; i < kWrites; ++i) host->setValue(0, nullptr, nullptr, double(i % 3) - 1.0);
        ++finished;
    });
    automation.join();
    wrapper.join();
    // Must come before the join, or the watchdog would sleep out its full time and end a run that
    // succeeded.
    done = true;
    watchdog.join();
    EXPECT_EQ(finished.load(), 2);
    // The switch agrees with the last values: 19,999 % 3 = 1, so (1X, 0), which bypasses.
    EXPECT_EQ(groupOf(os->values(), 0), std::vector<double>{1.0});
    EXPECT_EQ(groupOf(host->values(), 0), std::vector<double>{0.0});
    EXPECT_EQ(groupOf(bypass->values(), 0), std::vector<double>{1.0});
    // Every access opened by the writers has been closed again.
    EXPECT_EQ(collector.accessDepth(), 0);
}

TEST_F(ParamFilterTest, AWriteHoldsEverySourceAndDestinationOfItsFiltersInOneOrder) {
    TestInfo osInfo("os", 0, {{0.0}}), hostInfo("host", 0, {{0.0}}), bypassInfo("bypass", 0, {{0.0}}, false);
    CAudioParam* os = withInfo("oversampling", osInfo);
    CAudioParam* host = withInfo("host-oversampling-mode", hostInfo);
    CAudioParam* bypass = withInfo("oversampling-bypass", bypassInfo);
    CAudioParam* other = param("unrelated");
    {
        // The inner scope releases this lock before the filter is made.
        CAudioParamLock lock(host, nullptr);
        EXPECT_EQ(lock.heldParams().count(), 1); // no filter yet
    }
    auto filter = make("paramFilterBypassOS");
    // Whichever source is written, the lock takes both sources and the switch, sorted by address.
    // With one common order, two writers cannot each hold a parameter the other is waiting for.
    for (CAudioParam* p : {os, host}) {
        CAudioParamLock lock(p, nullptr);
        const CArray<CAudioParam*>& held = lock.heldParams();
        ASSERT_EQ(held.count(), 3);
        for (CAudioParam* q : {os, host, bypass}) EXPECT_GE(held.indexOf(q), 0);
        // std::less is used because it guarantees a total order for pointers to unrelated objects,
        // which the built-in comparison does not.
        EXPECT_TRUE(std::less<CAudioParam*>()(held[0], held[1]) &&
                    std::less<CAudioParam*>()(held[1], held[2]));
    }
    // A parameter without filters locks itself alone, even while a filter is attached to others in
    // the same collector.
    CAudioParamLock lock(other, nullptr);
    EXPECT_EQ(lock.heldParams().count(), 1);
}

} // namespace
} // namespace audiotest::paramfiltertest

// The wrapper's instance build: the checks of the project's values (a table of definitions and
// the message each gives), what a good project gives, the roll-back of a failed init so that a
// retry starts clean, and the lifecycle of open, start and stop as the editors see it.
#include "WrapperTestSupport.h"

#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/Params/CAudioParamRegistry.h"

#include <algorithm>

namespace wrapperinittest {

namespace {

using namespace wraptest;
using Notice = CAudioWrapper::CClientNotice;

// One row overrides a single attribute of defaultProject(), so a refusal can only come from that
// value, and the same key may appear in several rows.
struct InitCase {
    const char* key;
    const char* value;
    const char* message; // empty: init succeeds
};

class WrapperInitCases : public ::testing::TestWithParam<InitCase> {};

// A refused value must give its message and leave the wrapper as if init had not run. An accepted
// one must give no error lines and a tree.
TEST_P(WrapperInitCases, ProjectValuesAreCheckedWithTheirMessages) {
    const InitCase c = GetParam();
    auto project = defaultProject();
    project[c.key] = c.value;
    WrapperApp app(project);
    // The application has to start even with a bad value: the checks belong to the wrapper's init,
    // not to the loading of the definitions.
    ASSERT_EQ(app.startError(), "");
    TestWrapper wrapper;
    CError* error = wrapper.init();
    std::vector<std::string> lines = takeLines(error);
    // The conversion to std::string compares the text; comparing two const char pointers would
    // compare addresses.
    if (std::string(c.message).empty()) {
        EXPECT_EQ(lines, std::vector<std::string>{});
        EXPECT_NE(wrapper.rootObject(), nullptr);
    } else {
        // This has to be an ASSERT because an empty list would make lines[0] and lines.back()
        // undefined. Two lines are the least, the message and one location.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        // Every level adds the wrapper's location line.
        EXPECT_EQ(lines.back().rfind("Sources/Audio/CAudioWrapper( ", 0), 0u) << lines.back();
        EXPECT_EQ(wrapper.rootObject(), nullptr);
        EXPECT_EQ(wrapper.mainProcess(), nullptr);
        EXPECT_EQ(wrapper.kernelContext(), nullptr);
    }
}

// Limits are tested from both sides: 16 internal channels and 8 groups pass, while 0, 17 and 9
// fail. The code must have four characters, so three and five are refused. A version needs two or
// three numeric parts, so one part, four parts, a letter and a negative part are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, WrapperInitCases,
    ::testing::Values(
        InitCase{"plugin-intchannel-count", "0", "Invalid 'plugin-intchannel-count' attribute value."},
        InitCase{"plugin-intchannel-count", "17", "Invalid 'plugin-intchannel-count' attribute value."},
        InitCase{"plugin-intchannel-count", "16", ""},
        InitCase{"plugin-group-count", "0", "Invalid 'plugin-group-count' attribute value."},
        InitCase{"plugin-group-count", "9", "Invalid 'plugin-group-count' attribute value."},
        InitCase{"plugin-group-count", "8", ""},
        InitCase{"plugin-code", "Hlm", "Invalid plug-in code in string 'Hlm'."},
        InitCase{"plugin-code", "Hlmrx", "Invalid plug-in code in string 'Hlmrx'."},
        InitCase{"app-version", "3", "Invalid version specification in string '3'."},
        InitCase{"app-version", "3.19.2.1", "Invalid version specification in string '3.19.2.1'."},
        InitCase{"app-version", "3.x", "Invalid version specification in string '3.x'."},
        InitCase{"app-version", "3.-1", "Invalid version specification in string '3.-1'."},
        InitCase{"app-name", "", "Plug-in name is empty."},
        InitCase{"app-vendor", "", "Vendor name is empty."}));

TEST(WrapperInit, GoodProjectGivesCodeVersionTailAndCounts) {
    struct VersionCase {
        const char* text;
        int32_t major, minor, revision;
    };
    // A missing revision reads as 0, an empty part between two dots is skipped ("3..19" is 3 and
    // 19, not 3, 0 and 19), and a hexadecimal part is accepted, 0x10 being 16.
    for (const VersionCase& v : {VersionCase{"3.19", 3, 19, 0}, VersionCase{"3.19.2", 3, 19, 2},
                                 VersionCase{"3..19", 3, 19, 0}, VersionCase{"0x10.2", 16, 2, 0}}) {
        // The application and the wrapper are built anew in each pass. The wrapper is declared
        // after the application, so it is destroyed first.
        auto project = defaultProject();
        project["app-version"] = v.text;
        WrapperApp app(project);
        TestWrapper wrapper;
        ASSERT_EQ(takeMessage(wrapper.init()), "") << v.text;
        EXPECT_EQ(wrapper.versionMajor(), v.major) << v.text;
        EXPECT_EQ(wrapper.versionMinor(), v.minor) << v.text;
        EXPECT_EQ(wrapper.versionRevision(), v.revision) << v.text;
    }
    struct TailCase {
        const char* text;
        bool hasTail;
        double seconds;
    };
    // A number is taken as seconds, the word "long" still counts as a tail but yields 0.4 seconds,
    // and an empty text means no tail.
    for (const TailCase& t :
         {TailCase{"8.0", true, 8.0}, TailCase{"long", true, 0.4}, TailCase{"", false, 0.0}}) {
        auto project = defaultProject();
        project["plugin-tail"] = t.text;
        WrapperApp app(project);
        TestWrapper wrapper;
        ASSERT_EQ(takeMessage(wrapper.init()), "") << t.text;
        EXPECT_EQ(wrapper.hasTail(), t.hasTail) << t.text;
        EXPECT_EQ(wrapper.tailSeconds(), t.seconds) << t.text;
    }
    WrapperApp app;
    TestWrapper wrapper;
    // The capture has to exist before init runs, since the init time line is logged during that
    // call.
    kel::test::CLogCapture log;
    ASSERT_EQ(takeMessage(wrapper.init()), "");
    // 'H' 'l' 'm' 'r' = 0x48 0x6C 0x6D 0x72, the first character in the highest byte.
    EXPECT_EQ(wrapper.pluginCode(), 0x486C6D72u);
    EXPECT_EQ(wrapper.getIntChannelCount(), 8);
    EXPECT_EQ(wrapper.getGroupCount(), 8);
    // No host layout has been set here, so these are the counts a wrapper holds before
    // setChannelCounts is called.
    EXPECT_EQ(wrapper.getInputChannelCount(), 1);
    EXPECT_EQ(wrapper.getOutputChannelCount(), 1);
    EXPECT_EQ(wrapper.getSideChainChannelCount(), 0);
    EXPECT_EQ(str(wrapper.appName()), "Halmira");
    EXPECT_EQ(str(wrapper.appVendor()), "Brennic");
    EXPECT_FALSE(wrapper.force2ch());
    // A successful init is not enough to be ready; that comes with open(), as the lifecycle test
    // below shows.
    EXPECT_FALSE(wrapper.isReady());
    const auto lines = log.lines();
    // The measured time differs from run to run, so only the fixed text around it is matched.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("CAudioWrapper init time: ", 0) == 0 && l.find(" s @ ") != std::string::npos;
    }));
    // The master registry hands routing recomputations to the wrapper.
    EXPECT_EQ(wrapper.paramRegistry()->routingInfoProvider(),
              static_cast<CAudioRoutingInfoProvider*>(&wrapper));
}

TEST(WrapperInit, WrongOutputClassFailsAfterBothProcessesWereMade) {
    // The second argument replaces the tag of the "modOutput" definition. The object is still
    // found under its name, but it has the wrong class.
    WrapperApp app(defaultProject(), "audio:modNode");
    TestWrapper wrapper;
    EXPECT_EQ(takeMessage(wrapper.init()),
              "Output process object 'shared::audio.modOutput' is not of required 'CModOutput' type.");
    // Nothing of the failed attempt is left: no tree, no process, no kernel context.
    EXPECT_EQ(wrapper.rootObject(), nullptr);
    EXPECT_EQ(wrapper.mainProcess(), nullptr);
    EXPECT_EQ(wrapper.outputProcess(), nullptr);
    EXPECT_EQ(wrapper.kernelContext(), nullptr);
    // A second attempt on the same wrapper must end in the same message, not in one caused by
    // remains of the first.
    EXPECT_EQ(takeMessage(wrapper.init()),
              "Output process object 'shared::audio.modOutput' is not of required 'CModOutput' type.");
}

TEST(WrapperInit, RetryAfterAFailureStartsClean) {
    WrapperApp app;
    // This is the live "project" object of the running application. Changing its attributes lets
    // one wrapper meet first a bad value and then a good one without a restart.
    CObject* project = CObject::sharedRoot()->findObject(CString("project"));
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(takeMessage(project->setAttr(CString("plugin-group-count"), CString("9"), true)), "");
    TestWrapper wrapper;
    EXPECT_EQ(takeMessage(wrapper.init()), "Invalid 'plugin-group-count' attribute value.");
    EXPECT_EQ(wrapper.rootObject(), nullptr);
    // The value 2 differs from both the refused 9 and the default 8, so the count checked below
    // proves that init read the attribute again.
    ASSERT_EQ(takeMessage(project->setAttr(CString("plugin-group-count"), CString("2"), true)), "");
    ASSERT_EQ(takeMessage(wrapper.init()), "");
    EXPECT_EQ(wrapper.getGroupCount(), 2);
    // The retry built one instance: one tree, processes wired to the new kernel context.
    ASSERT_NE(wrapper.mainProcess(), nullptr);
    EXPECT_EQ(wrapper.mainProcess()->kernelContext(), wrapper.kernelContext());
    EXPECT_EQ(wrapper.outputProcess()->kernelContext(), wrapper.kernelContext());
    EXPECT_EQ(wrapper.rootObject()->children().count(), 1);
}

TEST(WrapperInit, ParametersOfProcessesMadeLaterAreRegisteredByInit) {
    WrapperApp app;
    TestWrapper wrapper;
    ASSERT_EQ(takeMessage(wrapper.init()), "");
    // Before open nothing else binds parameters to definitions: the info comes from init.
    bool busy = false;
    // The parameter sits on "modSub", a process nested in the main one, which the graph would make
    // only while rendering.
    CAudioParam* level =
        wrapper.paramCollector()->tryFindParam(CString("plugin.modMain.modSub.level"), &busy);
    ASSERT_NE(level, nullptr);
    ASSERT_NE(level->info(), nullptr);
    // 0.5 is the def-values entry of the definition, so the default has been applied as well as
    // the info bound.
    EXPECT_EQ(level->values().value(0, 0), 0.5);
}

// This relies on every earlier test having destroyed its WrapperApp, because an application left
// running would let init get further.
TEST(WrapperInit, NoApplicationIsAnError) {
    TestWrapper wrapper;
    EXPECT_EQ(takeMessage(wrapper.init()), "No application object created.");
    EXPECT_EQ(wrapper.rootObject(), nullptr);
}

TEST(WrapperLifecycle, OpenRunsStartAndStopAndLeavesProcessingInactive) {
    WrapperApp app;
    TestWrapper wrapper;
    ASSERT_EQ(takeMessage(wrapper.init()), "");
    // Clearing resets the block count, so only blocks run by open() are compared below.
    g_probe.clear();
    wrapper.open();
    EXPECT_TRUE(wrapper.isReady());
    {
        // The state is read under the hand-over lock, and the inner braces release it before the
        // wrapper is called again.
        CSpinLockGuard guard(wrapper.audioEnv()->handOverLock());
        EXPECT_FALSE(wrapper.audioEnv()->isActiveLocked());
    }
    // The order counts too: the client is cleared and told the channel counts between the start
    // and the stop of the visualisation.
    EXPECT_EQ(wrapper.notices, (std::vector<Notice>{Notice::kStartViz, Notice::kClearClient,
                                                    Notice::kUpdateIoChannelCounts, Notice::kStopViz}));
    // Two silent frames: one at the start, one at the stop, each one frame long.
    EXPECT_EQ(g_probe.blocks(), (std::vector<int32_t>{1, 1}));
    // configure() was not called, so the rate is still 44100, and two blocks of one frame add 2 /
    // 44100 seconds.
    EXPECT_EQ(wrapper.audioEnv()->runningTime, 2.0 / 44100.0);

    wrapper.notices.clear();
    wrapper.stopProcessing(); // not running: nothing
    EXPECT_TRUE(wrapper.notices.empty());
    wrapper.startProcessing();
    wrapper.startProcessing(); // already running: nothing more
    EXPECT_EQ(wrapper.countNotices(Notice::kStartViz), 1);
    // The probe was not cleared after open(), so its two blocks count here: 2 + 1 from the first
    // start, and none from the repeated one. The check comes before the stop, which runs a silent
    // frame of its own.
    EXPECT_EQ(g_probe.count, 3);
    wrapper.stopProcessing();
    EXPECT_EQ(wrapper.countNotices(Notice::kStopViz), 1);
}

TEST(WrapperLifecycle, SilentFrameAfterStartSeesTheCurrentChannelCountAndRate) {
    WrapperApp app;
    TestWrapper wrapper;
    ASSERT_EQ(takeMessage(wrapper.init()), "");
    wrapper.open();
    // The layout is changed after open(), which has already run its silent frames with the old
    // one, so stale values would show at the next start.
    wrapper.configure({"L", "R"}, 2, 96000.0);
    g_probe.clear();
    wrapper.startProcessing();
    // No render call is made, so the channel count and rate checked below can only have come from
    // this one silent frame.
    EXPECT_EQ(g_probe.blocks(), std::vector<int32_t>{1});
    CAudioProcessPort* port = wrapper.outputProcess()->port0();
    EXPECT_EQ(port->channelCount, 2);
    EXPECT_EQ(wrapper.mainProcess()->inputRate(), 96000.0);
    wrapper.stopProcessing();
}

} // namespace

} // namespace wrapperinittest

// The sample-rate monitor: the base rate follows the interface client's "update-sample-rate", the
// processing rate multiplies it by the oversampling factor of the user's choice and the host's
// mode, and readers hear "update" only when a rate really moved. Replies are handed to the client
// as a poll would; the two choices are simple UI parameters whose plain values the test sets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#include "Audio/HeadlessEditorSupport.h"
#pragma GCC diagnostic pop

#include "Audio/Channel/CAudioInterfaceClient.h"
#include "Support/EventRecorder.h"
#include "UI/Binding/CSampleRateMonitor.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Editor/UITypes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sampleratemonitortest {

namespace {

using namespace chantest;

constexpr const char* kMonitorEditors = R"(
    <template name="test-rate-editor">
        <ui:ui-event-bridge>
            <test:recording-connector name="interface-client-connector" client-index="1"/>
            <audio:interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:sample-rate-monitor name="monitor" interface-client="ui.interface-client">
                <ui:ui-param name="quality-param" is-simple-attr="true" simple-min-value="-4"
                             simple-max-value="4" simple-def-value="0"/>
                <ui:ui-param name="host-quality-param" is-simple-attr="true" simple-min-value="-4"
                             simple-max-value="4" simple-def-value="0"/>
            </ui:sample-rate-monitor>
            <test:event-recorder name="events" targets="^monitor" events="update"/>
        </ui:ui-event-bridge>
    </template>
    <template name="test-rate-editor-no-host">
        <ui:ui-event-bridge>
            <test:recording-connector name="interface-client-connector" client-index="1"/>
            <audio:interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:sample-rate-monitor name="monitor" interface-client="ui.interface-client">
                <ui:ui-param name="quality-param" is-simple-attr="true" simple-min-value="-4"
                             simple-max-value="4" simple-def-value="3"/>
            </ui:sample-rate-monitor>
        </ui:ui-event-bridge>
    </template>
    <template name="test-rate-editor-no-client">
        <ui:ui-event-bridge>
            <ui:sample-rate-monitor name="monitor" interface-client="ui.nowhere"/>
        </ui:ui-event-bridge>
    </template>
)";

class SampleRateMonitorWorld : public HeadlessWorld {
public:
    void SetUp() override {
        if (!CObjectTypeRegistry::findCreator(CString("ui:sample-rate-monitor")))
            CError::destroy(registerUITypes());
        kel::test::CEventRecorder::registerType();
        HeadlessWorld::SetUp();
    }
    std::string definitions() const override {
        std::string defs = headlessDefinitions();
        defs.insert(defs.rfind("</definitions>"), kMonitorEditors);
        return defs;
    }
    void open(const char* name = "test-rate-editor") {
        editor = &openHeadless(name);
        ASSERT_EQ(editor->buildError, "");
        monitor = dynamic_cast<CSampleRateMonitor*>(editor->ui->findChild(CString("monitor")));
        ASSERT_NE(monitor, nullptr);
        events = dynamic_cast<kel::test::CEventRecorder*>(editor->ui->findChild(CString("events")));
    }
    void baseRate(double rate) {
        editor->recording()->deliver(Bytes().str("update-sample-rate").i32(++sequence).f64(rate).get());
    }
    void choose(const char* name, double value) {
        CUIValue v;
        v.v[0] = value;
        dynamic_cast<CUIParam*>(monitor->findChild(CString(name)))->setValue(0, -1, v);
    }

    HeadlessEditor* editor = nullptr;
    CSampleRateMonitor* monitor = nullptr;
    kel::test::CEventRecorder* events = nullptr;
    int32_t sequence = 0;
};

TEST_F(SampleRateMonitorWorld, StartsAtTheClientsRateAndFollowsIt) {
    open();
    EXPECT_EQ(monitor->sampleRate, 44100.0);
    EXPECT_EQ(monitor->processSampleRate, 44100.0);
    events->take();
    baseRate(48000.0);
    EXPECT_EQ(monitor->sampleRate, 48000.0);
    EXPECT_EQ(monitor->processSampleRate, 48000.0);
    EXPECT_EQ(events->count("update"), 1);
    // The same rate again moves nothing and is not announced.
    events->take();
    baseRate(48000.0);
    EXPECT_EQ(events->count("update"), 0);
}

struct FactorCase {
    double quality;
    double hostMode;
    double factor;
};

TEST_F(SampleRateMonitorWorld, TheProcessingRateTakesTheOversamplingFactor) {
    open();
    baseRate(48000.0);
    const FactorCase cases[] = {
        {3, 0, 4},    // a fixed 4X choice
        {0, 1, 2},    // "Auto": the host's mode is the exponent
        {0, -2, 4},   // a negative host mode wins whatever the choice
        {3, -2, 4},   //
        {1, 2, 1},    // a fixed 1X choice
        {4, 0, 8},    // 8X
        {2.5, 0, 4},  // rounds to 3
        {-0.5, 0, 1}, // rounds to -1: exponent -2, no oversampling
        {0, 0, 1},    // "Auto" with the host at 1X
        {2, 3, 2},    // a fixed choice over a positive host mode
    };
    for (const FactorCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << ", host mode " << c.hostMode);
        choose("quality-param", c.quality);
        choose("host-quality-param", c.hostMode);
        EXPECT_EQ(monitor->sampleRate, 48000.0);
        EXPECT_EQ(monitor->processSampleRate, 48000.0 * c.factor);
        // The independent statement of the rule, rounding halves away from zero.
        const double q = std::round(c.quality), h = std::round(c.hostMode);
        const double k = q != 0 && h >= 0 ? q - 1 : std::fabs(h);
        EXPECT_EQ(monitor->processSampleRate, k > 0 ? 48000.0 * std::pow(2.0, k) : 48000.0);
    }
    // 192 kHz at quality 3 follows a new base rate at once.
    choose("quality-param", 3);
    choose("host-quality-param", 0);
    events->take();
    baseRate(96000.0);
    EXPECT_EQ(monitor->processSampleRate, 384000.0);
    EXPECT_EQ(events->count("update"), 1);
}

TEST_F(SampleRateMonitorWorld, AChoiceThatChangesNoRateIsNotAnnounced) {
    open();
    choose("quality-param", 1);
    events->take();
    choose("quality-param", 0); // "Auto" with host mode 0: still 1X
    EXPECT_EQ(events->count("update"), 0);
    choose("quality-param", 2);
    EXPECT_EQ(events->count("update"), 1);
    EXPECT_EQ(monitor->processSampleRate, 88200.0);
}

TEST_F(SampleRateMonitorWorld, WithoutTheHostChoiceTheRateFollowsTheBase) {
    open("test-rate-editor-no-host");
    baseRate(48000.0);
    EXPECT_EQ(monitor->qualityParam != nullptr, true);
    EXPECT_EQ(monitor->hostQualityParam, nullptr);
    EXPECT_EQ(monitor->processSampleRate, 48000.0);
}

TEST_F(SampleRateMonitorWorld, WithoutAClientTheRatesStayUnknown) {
    open("test-rate-editor-no-client");
    EXPECT_EQ(monitor->sampleRate, -1.0);
    EXPECT_EQ(monitor->processSampleRate, -1.0);
}

} // namespace

} // namespace sampleratemonitortest

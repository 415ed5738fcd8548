// A text typed or pasted into a text parameter through the editor: up to the bound it reaches the
// audio side whole; a longer one (a page pasted into a name) arrives as its beginning, with a log
// line that says so, instead of a change message that no reader takes back.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#include "Audio/HeadlessEditorSupport.h"
#pragma GCC diagnostic pop

#include "Audio/Params/CAudioParamData.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Editor/UITypes.h"

#include <gtest/gtest.h>

#include <string>

namespace textbridgeboundtest {

namespace {

using namespace chantest;

// The test writes element 1 of this single-group text parameter, so the text that starts there has
// to be replaced before any check can pass.
constexpr const char* kNamesParam = R"(
            <audio:param name="gnames" element-size="1" data-type="string" is-storable="true"
                         is-single-group="true" converter="shared::audio.cvt.text" def-values="Main,Side"/>
)";

// The connector leads to the plug-in's own base connector, so a text set on the bridge really
// crosses to the audio side and can be read back from the parameter there.
constexpr const char* kNamesEditor = R"(
    <template name="test-text-editor">
        <ui:ui-event-bridge>
            <other:param-interface-client-connector-uni name="interface-client-connector"
                base-connector="plugin.interface-base-connector"/>
            <audio:interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:param-bridge name="b-names" interface-client="ui.interface-client" param="plugin.modMain.gnames"/>
        </ui:ui-event-bridge>
    </template>
)";

class TextBridgeWorld : public HeadlessWorld {
public:
    void SetUp() override {
        // The type registry outlives a single test, so the UI types are registered only when an
        // earlier test has not done so already.
        if (!CObjectTypeRegistry::findCreator(CString("ui:param-bridge"))) CError::destroy(registerUITypes());
        HeadlessWorld::SetUp();
        const std::vector<std::pair<CString, CString>> remaps{{CString("plugin"), CString("audio")}};
        param("gnames")->bindInfoFromDefs(remaps, nullptr, CAudioParamChangeContext());
    }
    std::string definitions() const override {
        std::string defs = headlessDefinitions();
        const std::string anchor = "<core:object name=\"eq\">";
        // The parameter goes in just before the "eq" object, and the template before the last
        // closing tag. If either anchor were missing, insert would get npos and throw, so a
        // changed base definition cannot pass unnoticed.
        defs.insert(defs.find(anchor), kNamesParam);
        const std::string end = "</definitions>";
        defs.insert(defs.rfind(end), kNamesEditor);
        return defs;
    }
};

CString repeated(char32_t c, int32_t n) {
    // The text is handed over as a bare pointer that ends at the first zero, so c must not be
    // zero.
    return CString(std::u32string(size_t(n), c).c_str());
}

TEST_F(TextBridgeWorld, TextsReachTheAudioSideWholeUpToTheBoundAndAsTheirBeginningBeyond) {
    HeadlessEditor& e = openHeadless("test-text-editor");
    ASSERT_EQ(e.buildError, "");
    e.poll();
    auto* bridge = dynamic_cast<CParamBridge*>(e.ui->findChild(CString("b-names")));
    ASSERT_NE(bridge, nullptr);
    struct Case {
        const char* what;
        CString text;
        bool cut;
    };
    // The bound counts characters, not bytes: 4096 four-byte characters take 16384 bytes and still
    // pass whole, while one more is cut. Each row uses a different character, so a text left over
    // from the row before cannot satisfy the comparison.
    const Case cases[] = {
        {"4096 four-byte characters", repeated(U'\U0001F600', 4096), false},
        {"4097 four-byte characters", repeated(U'\U0001F601', 4097), true},
        {"a pasted page of 100000 ASCII characters", repeated(U'p', 100000), true},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps the log line of one cut from counting for the next.
        kel::test::CLogCapture log;
        bridge->setValueText(0, 1, 0, c.text);
        e.poll();
        const CString arrived = param("gnames")->getText(0, 1);
        // For a text within the bound the substring is the whole text, so one comparison serves
        // both outcomes. The case table and the log text below spell out 4096 and have to change
        // together with kMaxTextLength.
        EXPECT_TRUE(arrived.equals(CString::substring(c.text, 0, CAudioParamData::kMaxTextLength))) << c.what;
        bool told = false;
        for (const std::string& line : log.lines())
            told = told ||
                   line.find("was cut to the 4096 characters a text parameter keeps") != std::string::npos;
        // Equality checks both directions: a cut must be logged, and a text that fits must not be.
        EXPECT_EQ(told, c.cut) << c.what;
    }
}

} // namespace

} // namespace textbridgeboundtest

// halmira-tool builds editor definitions without a plug-in instance. Lists that read the audio
// side (channel groups, routing labels) need the editor's interface client: the tool gives the
// editor's client connector a stand-in instance, so a definition that declares its client builds
// as the product editor does, while a definition without a client still fails as the editor does.
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace toolaudioliststest {

namespace {

// The editor's end of the channel as the product declares it, or nothing.
std::string audioListDefinition(bool withClient) {
    std::string xml = "<definitions><template name=\"ui:ui-param\"><ui:ui-param/></template>"
                      "<ui:ui-event-bridge name=\"ui\">"
                      "<ui:window-shared-data name=\"window-shared-data\"/>"
                      "<ui:dynamic-palette name=\"palette\"/>";
    if (withClient)
        xml += "<other:param-interface-client-connector-uni name=\"interface-client-connector\" "
               "base-connector=\"plugin.interface-base-connector\"/>"
               "<audio:interface-client name=\"interface-client\" "
               "client-connector=\"^interface-client-connector\"/>";
    for (const char* name : {"group-names", "in-channel-names", "in-routing", "grouping"})
        xml += std::string("<ui:param-bridge name=\"") + name +
               "-bridge\" interface-client=\"ui.interface-client\" param=\"plugin.io." + name + "\"/>";
    xml += "<ui:view name=\"root\" is-root-view=\"true\" width=\"100\" height=\"50\">"
           "<ui:value-list name=\"groups\" mode=\"audio-groups\" ui-param-tag=\"ui:ui-param\"/>"
           "<ui:value-list name=\"active\" mode=\"audio-routing-labels\" "
           "routing-label-mode=\"active-groups-with-channels\" ui-param-tag=\"ui:ui-param\"/>"
           "</ui:view></ui:ui-event-bridge></definitions>";
    return xml;
}

TEST(ToolAudioLists, ListsOfTheAudioSideBuildWhenTheEditorDeclaresItsClient) {
    kel::test::CTempFolder dir{"tool-audio-lists"};
    const std::string file = dir.file("with-client.xml");
    std::ofstream(file) << audioListDefinition(true);
    for (const char* command : {"lint", "layout"}) {
        SCOPED_TRACE(command);
        const kel::test::CToolResult r = kel::test::runProgram(HALMIRA_TOOL_PATH, {"ui", command, file});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("Unable to locate interface client."), std::string::npos) << r.err;
    }
    const kel::test::CToolResult data =
        kel::test::runProgram(HALMIRA_TOOL_PATH, {"ui", "palette-data", file, dir.file("palette.bin")});
    EXPECT_EQ(data.status, 0) << data.err;
}

// Without a client of its own the definition is faulty for the editor too: the tool does not
// hide that behind its stand-in.
TEST(ToolAudioLists, AListWithoutAnInterfaceClientFailsTheBuild) {
    kel::test::CTempFolder dir{"tool-audio-lists-missing"};
    const std::string file = dir.file("no-client.xml");
    std::ofstream(file) << audioListDefinition(false);
    for (const char* command : {"lint", "layout"}) {
        SCOPED_TRACE(command);
        const kel::test::CToolResult r = kel::test::runProgram(HALMIRA_TOOL_PATH, {"ui", command, file});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(file + ": Unable to locate interface client."), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("ui.root.groups"), std::string::npos) << r.err;
    }
}

} // namespace

} // namespace toolaudioliststest

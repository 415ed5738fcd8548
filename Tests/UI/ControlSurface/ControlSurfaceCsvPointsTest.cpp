// A curve of (frequency, gain) points as a CSV table of two columns: a load writes the points into
// the layer's xy parameter with the ends at 20 Hz and 20 kHz completed at 0 dB (a user's row just
// below 20 Hz is that end and keeps its gain), and a save writes them back sorted by frequency so
// that loading the saved file gives the same points. On a surface of test definitions over a
// two-component curve parameter of 20 Hz .. 20 kHz and -30 .. 30 dB.
#include "UI/Support/ParamBindingSupport.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "UI/ControlSurface/CControlSurface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace cstest::controlsurfacecsvpointstest {
namespace {

using namespace bindtest;

// Two numbers make one element: component 0 is the frequency and component 1 the gain, so each
// attribute pair reads in that order. The default element is 1000 Hz at 0 dB.
constexpr const char* kPointsParam = R"(
            <audio:param name="fg-curve" element-size="2" is-storable="true" visual-name="Curve"
                         converter="shared::audio.cvt.real" converter2="shared::audio.cvt.real"
                         min-values="20 -30" max-values="20000 30" def-values="1000 0"/>
)";

// Two templates that depend on each other: the surface names ui.interface-client, ui.mm-x, ui.mm-y
// and ui.b-fg, which the editor template declares, so the editor has to be open before the surface
// is created. csv-table-format="1" selects the two-column point table that these tests exercise.
constexpr const char* kPointsTemplates = R"(
    <template name="test-fg-editor">
        <ui:ui-event-bridge>
            <ui:window-shared-data name="window-shared-data"/>
            <test:tap-connector name="interface-client-connector" base-connector="plugin.interface-base-connector"/>
            <test:param-interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:param-bridge name="b-fg" interface-client="ui.interface-client" param="plugin.modMain.fg-curve"/>
            <ui:min-max name="mm-x" is-log="true" min="20" max="20000"/>
            <ui:min-max name="mm-y" is-log="false" min="-30" max="30"/>
            <ui:dynamic-palette name="palette">
                <ui:value-list-manual name="color-list"/>
            </ui:dynamic-palette>
        </ui:ui-event-bridge>
    </template>
    <template name="test-fg-surface">
        <test:fg-surface is-root-view="true" width="400" height="200" interface-client="ui.interface-client"
                         is-simple-xy-param-mode="true" is-simple-xy-ignore-minmax="true" csv-table-format="1">
            <ui:control-surface-layer name="curve" is-editable="true" min-max-x="ui.mm-x" min-max-y="ui.mm-y">
                <ui:ui-param name="ui-param-xy" bridge="ui.b-fg" group-selector="0"/>
            </ui:control-surface-layer>
        </test:fg-surface>
    </template>
)";

// The surface with its "disable-freeform-drawing" recorded: the element count of the curve when it
// ran (-1 before), and whether it fails.
struct FgFreeform {
    static inline int32_t storedAtCall = -1;
    static inline int calls = 0;
    static inline bool fail = false;
    // The curve the handler measures. SetUp points it at the running test's parameter, because the
    // handler is registered once and shared by the tests.
    static inline CAudioParam* curve = nullptr;
};

// Registers the surface type once per process; later fixtures find the creator and return early.
// The handler therefore reports through the FgFreeform statics, which SetUp resets, instead of
// through one fixture.
void registerFgSurface() {
    if (CObjectTypeRegistry::findCreator(CString("test:fg-surface"))) return;
    static const CObjectCreatorEntry table[] = {
        {"test:fg-surface", createObjectOf<CControlSurface>,
         [](CObjectTypeRecord& record) {
             CControlSurfaceEvents::registerTypeEvents(record);
             record.setEventHandler("disable-freeform-drawing", [](CObject* o) -> CError* {
                 // Counted before the failure branch, so a refused call counts as well.
                 ++FgFreeform::calls;
                 // Read at the moment of the call, which lets a test tell whether the load had
                 // already written its points.
                 FgFreeform::storedAtCall = FgFreeform::curve->values().elementCount(0);
                 if (FgFreeform::fail)
                     return chainError(nullptr, CString("test"), 1, CString(), CString("no"));
                 // Reached only on success. After a failure the layer stays in freehand mode, so
                 // the next load calls this handler again.
                 static_cast<CControlSurface*>(o)->layer(0)->freeformActive = false;
                 return nullptr;
             });
         }},
        {"", nullptr, nullptr},
    };
    CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

class ControlSurfaceCsvPoints : public BindingWorld {
public:
    // The order matters: types are registered before the world and templates that use them, the
    // parameter is prepared before the editor opens, and the surface is created last, inside that
    // editor.
    void SetUp() override {
        registerBindingTypes();
        registerFgSurface();
        FgFreeform::calls = 0;
        FgFreeform::storedAtCall = -1;
        FgFreeform::fail = false;
        HeadlessWorld::SetUp();
        param("fg-curve")
            ->bindInfoFromDefs({{CString("plugin"), CString("audio")}}, nullptr, CAudioParamChangeContext());
        FgFreeform::curve = param("fg-curve");
        fgEditor = &openHeadless("test-fg-editor");
        ASSERT_EQ(fgEditor->buildError, "");
        fgEditor->poll();
        CObject* made = nullptr;
        // A returned error is turned into its message text, with the empty string meaning success;
        // the new object comes back through the first argument.
        ASSERT_EQ(takeMessage(fgEditor->ui->createChild(made, CString("test-fg-surface"), CString("surface"),
                                                        true, nullptr)),
                  "");
        surface = dynamic_cast<CControlSurface*>(made);
        ASSERT_NE(surface, nullptr);
        fgEditor->poll();
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/cs-points-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        BindingWorld::TearDown();
    }
    // Splices the curve parameter in just before the "eq" object and the templates before the last
    // closing tag. Both markers must exist in the shared definitions: if one is missing, the
    // search gives npos and insert throws std::out_of_range.
    std::string definitions() const override {
        std::string defs = bindingDefinitions();
        defs.insert(defs.find("<core:object name=\"eq\">"), kPointsParam);
        defs.insert(defs.rfind("</definitions>"), kPointsTemplates);
        return defs;
    }
    // Runs a CSV event on the surface with the folder and file name as separate parameters, then
    // polls the editor before returning. The error goes back to the caller, which consumes it with
    // takeMessage.
    CError* perform(const char* event, const char* name) {
        CAttrMap p;
        p.findOrInsertCStr("path")->value.setText(CString((folder + "/").c_str()));
        p.findOrInsertCStr("filename")->value.setText(CString(name));
        CError* e = surface->runEvent(CString(event), p);
        fgEditor->poll();
        return e;
    }
    // The stored points of group 0 as "frequency:gain".
    std::vector<std::string> points() {
        std::vector<std::string> out;
        const int32_t n = param("fg-curve")->values().elementCount(0);
        for (int32_t e = 0; e < n; ++e) {
            char text[64];
            // The arguments are group, element, component. Four significant digits print 2000 as
            // "2000" but 20000 as "2e+04", hence the spelling in the expectations.
            std::snprintf(text, sizeof text, "%.4g:%.4g", param("fg-curve")->values().value(0, e, 0),
                          param("fg-curve")->values().value(0, e, 1));
            out.push_back(text);
        }
        return out;
    }

    HeadlessEditor* fgEditor = nullptr;
    CControlSurface* surface = nullptr;
    std::string folder;
};

TEST_F(ControlSurfaceCsvPoints, OneRowLoadsBetweenTheCompletedEnds) {
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before the load reads it. Binary mode keeps the CR LF as written.
    std::ofstream(folder + "/one.csv", std::ios::binary) << "1000;3\r\n";
    ASSERT_EQ(takeMessage(perform("perform-csv-load", "one.csv")), "");
    EXPECT_EQ(points(), (std::vector<std::string>{"20:0", "1000:3", "2e+04:0"}));
    EXPECT_EQ(surface->layer(0)->pointCount, 3);
}

// The row at 19.95 Hz becomes the 20 Hz end with its 5 dB. Left unmoved it would print as
// "19.95:5", and a separately completed end would add "20:0". Only the upper end is filled in
// here.
TEST_F(ControlSurfaceCsvPoints, ARowJustBelowTwentyHertzKeepsItsGainThere) {
    std::ofstream(folder + "/low.csv", std::ios::binary) << "19.95;5\r\n500;-2\r\n";
    ASSERT_EQ(takeMessage(perform("perform-csv-load", "low.csv")), "");
    EXPECT_EQ(points(), (std::vector<std::string>{"20:5", "500:-2", "2e+04:0"}));
}

TEST_F(ControlSurfaceCsvPoints, ASavedCurveLoadsBackTheSame) {
    // Both ends are given, so nothing is completed, and the rows are out of order to show that the
    // load itself sorts them.
    std::ofstream(folder + "/in.csv", std::ios::binary) << "8000;-4.5\r\n20;1.25\r\n640;6\r\n20000;-1\r\n";
    ASSERT_EQ(takeMessage(perform("perform-csv-load", "in.csv")), "");
    const std::vector<std::string> loaded = points();
    ASSERT_EQ(loaded, (std::vector<std::string>{"20:1.25", "640:6", "8000:-4.5", "2e+04:-1"}));
    ASSERT_EQ(takeMessage(perform("perform-csv-save", "out.csv")), "");
    std::ifstream in(folder + "/out.csv", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Four rows of two cells, ascending.
    std::vector<double> frequencies;
    std::istringstream lines(text.str());
    // getline splits at LF and leaves the CR on the line, which is how the CR LF ending is
    // checked.
    for (std::string line; std::getline(lines, line);) {
        ASSERT_EQ(line.back(), '\r') << line;
        ASSERT_NE(line.find(';'), std::string::npos) << line;
        frequencies.push_back(std::stod(line.substr(0, line.find(';'))));
    }
    EXPECT_EQ(frequencies, (std::vector<double>{20, 640, 8000, 20000}));

    // Replaces the curve with a different one of three points, so the final comparison cannot pass
    // merely because the old four points were still stored.
    std::ofstream(folder + "/in.csv", std::ios::binary) << "100;0\r\n";
    ASSERT_EQ(takeMessage(perform("perform-csv-load", "in.csv")), "");
    ASSERT_EQ(points().size(), 3u);
    ASSERT_EQ(takeMessage(perform("perform-csv-load", "out.csv")), "");
    EXPECT_EQ(points(), loaded);
}

TEST_F(ControlSurfaceCsvPoints, AFreehandCurveIsTurnedBackIntoPointsBeforeTheLoad) {
    std::ofstream(folder + "/one.csv", std::ios::binary) << "1000;3\r\n";
    // Not drawing freehand: nothing to switch off.
    ASSERT_EQ(takeMessage(perform("perform-csv-load", "one.csv")), "");
    EXPECT_EQ(FgFreeform::calls, 0);

    std::ofstream(folder + "/two.csv", std::ios::binary) << "500;1\r\n2000;-1\r\n";
    // Set once for both attempts below: the failing handler leaves the flag on, so the second load
    // has to switch it off again.
    surface->layer(0)->freeformActive = true;
    FgFreeform::fail = true;
    EXPECT_NE(takeMessage(perform("perform-csv-load", "two.csv")), "");
    EXPECT_EQ(FgFreeform::calls, 1);
    EXPECT_EQ(points(), (std::vector<std::string>{"20:0", "1000:3", "2e+04:0"})) << "nothing applied";

    FgFreeform::fail = false;
    ASSERT_EQ(takeMessage(perform("perform-csv-load", "two.csv")), "");
    EXPECT_EQ(FgFreeform::calls, 2);
    // Three is the size of the curve left by one.csv; had two.csv been written first, the handler
    // would have seen four.
    EXPECT_EQ(FgFreeform::storedAtCall, 3) << "switched off before the table was written";
    EXPECT_EQ(points(), (std::vector<std::string>{"20:0", "500:1", "2000:-1", "2e+04:0"}));
}

} // namespace
} // namespace cstest::controlsurfacecsvpointstest

// The editor's own palette and style, as Product/UserInterface/ declares them, built over an
// in-process audio side; and the two halmira-tool commands that build its default data and draw
// it. The colours the editor names are all there with their titles, a first open builds each
// colour once and a second none, and the style starts from the editor's defaults.
#include "Support/KelTestSupport.h"
#include "Support/ToolProcess.h"
#include "UI/Support/PaletteTestSupport.h"

#include "Core/Streams/CMemoryReader.h"
#include "Other/CColor.h"
#include "Platform/PngFile.h"
#include "Support/FileBytes.h"
#include "UI/Views/CStyle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

namespace palettetest::authoredpalettetest {
namespace {

using kel::CMemoryReader;

const std::string kProductFile = HALMIRA_UI_DEFINITION;

std::string readText(const std::string& path) {
    return kel::test::readWholeFile(path);
}

// The authored editor's objects inside a test editor: its own bridge replaced by one to the test
// world's palette parameter, beside the test connector and client.
std::string authoredTemplate() {
    std::string text = readText(kProductFile);
    const std::string open = "<ui:ui-event-bridge name=\"ui\">";
    const size_t begin = text.find(open);
    const size_t end = text.find("</ui:ui-event-bridge>");
    if (begin == std::string::npos || end == std::string::npos) return std::string();
    std::string body = text.substr(begin + open.size(), end - begin - open.size());
    body = std::regex_replace(body, std::regex("<ui:param-bridge name=\"palette-bridge\"[^>]*/>"), "");
    // The product's own channel ends and main window give way to the test's stand-ins; the main
    // window closes the body.
    body = std::regex_replace(
        body,
        std::regex("<other:param-interface-client-connector-uni name=\"interface-client-connector\"[^>]*/>"),
        "");
    body =
        std::regex_replace(body, std::regex("<audio:interface-client name=\"interface-client\"[^>]*/>"), "");
    // The visual-data exchange is the channel's too, and the test world has no instance sending.
    body = std::regex_replace(body, std::regex("<ui:viz-exchange name=\"viz-exchange\"[^>]*/>"), "");
    const size_t window = body.find("<ui:gradient-base name=\"main-window\"");
    if (window != std::string::npos) body.resize(window);
    return R"(
    <template name="test-authored-editor">
        <ui:ui-event-bridge>
            <test:tap-connector name="interface-client-connector" base-connector="plugin.interface-base-connector"/>
            <test:param-interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:param-bridge name="palette-bridge" interface-client="ui.interface-client" param="plugin.modMain.palette"/>)" +
           body + R"(
        </ui:ui-event-bridge>
    </template>)";
}

// Every colour the editor names, with the title the picker shows.
const std::vector<std::pair<std::string, std::string>> kNamedColors = {
    {"Panel", "Panel"},
    {"PanelBorder", "Panel border"},
    {"PanelText", "Panel text"},
    {"Background", "Background"},
    {"Glyph", "Glyphs"},
    {"Disabled", "Disabled"},
    {"DisabledText", "Disabled text"},
    {"Alarm", "Alarm"},
    {"Border", "Window border"},
    {"SpotlightColor", "Spotlight"},
    {"RealisticPanel", "Realistic panel"},
    {"PanelGradient", "Panel gradient"},
    {"RealisticPanelGradient", "Realistic panel gradient"},
    {"CSSelectBG", "Curve selection area"},
    {"CSSelectLine", "Curve selection frame"},
    {"CSSegment", "Curve segment"},
    {"CSSegmentUnderlay", "Curve segment underlay"},
    {"CrosshairLine", "Crosshair"},
    {"GraphCurrentLines", "Current band lines"},
    {"GraphCurrentAltLines", "Other group's band lines"},
    {"GraphSummaryLines", "Summed curve"},
    {"GraphSummaryAltLines", "Other group's summed curve"},
    {"GraphWeightedLines", "Dynamic band lines"},
    {"GraphLines", "Graph lines"},
    {"MaxFrequencyLine", "Sample-rate marks"},
    {"CSPointMod", "Band colour modifier"},
    {"CSPoint", "Curve point"},
    {"CSPointOff", "Band switched off"},
    {"Shadow", "Shadow"},
    {"CSSliderBarPit", "Slider pit"},
    {"CSSliderBar", "Slider knob"},
    {"Custom1", "Custom 1"},
    {"Custom2", "Custom 2"},
    {"Custom3", "Custom 3"},
    {"Custom4", "Custom 4"},
    {"Custom5", "Custom 5"},
    {"Custom6", "Custom 6"},
    {"Custom7", "Custom 7"},
    {"Custom8", "Custom 8"},
    {"CustomSpec1", "Spectrum 1"},
    {"CustomSpec2", "Spectrum 2"},
    {"CustomSpec3", "Spectrum 3"},
    {"CustomSpec4", "Spectrum 4"},
    {"CustomSpec5", "Spectrum 5"},
    {"CustomSpec6", "Spectrum 6"},
    {"CustomSpec7", "Spectrum 7"},
    {"CustomSpec8", "Spectrum 8"},
    {"CustomSpec9", "Spectrum 9"},
    {"CustomSpec10", "Spectrum 10"},
    {"CustomSpec11", "Spectrum 11"},
    {"CustomSpec12", "Spectrum 12"},
    {"CustomSpec13", "Spectrum 13"},
    {"CustomSpec14", "Spectrum 14"},
    {"CustomSpec15", "Spectrum 15"},
    {"CustomSpec16", "Spectrum 16"},
    {"SpectrumFillOpacity", "Spectrum fill"},
    {"SpectrumSecondaryOpacity", "Secondary spectrum"},
    {"KnobHoverGlow", "Knob hover glow"},
    {"LevelMeter", "Level meter"},
    {"LevelMeterPeak", "Level meter peak"},
    {"LevelMeterPeakRed", "Level meter peak over"},
    {"LevelMeterThreshold", "Level meter threshold"},
    {"LevelMeterZone1", "Level meter low zone"},
    {"LevelMeterZone2", "Level meter middle zone"},
    {"LevelMeterZone3", "Level meter high zone"},
    {"FlatPanels", "Flat panels"},
    {"LargerPanelBorder", "Larger panel border"},
    {"MeterInnerBorder", "Meter inner border"},
    {"Button", "Button"},
    {"ButtonText", "Button text"},
    {"PanelIndicator", "Knob indicator"},
    {"ButtonAB", "Other A/B side"},
    {"Action", "Popup separator"},
    {"ButtonActive", "Active button"},
    {"Popup", "Window frame"},
    {"PopupText", "Window text"},
    {"PopupTitle", "Window title"},
    {"ProgressBar", "Progress bar"},
    {"ProgressTrack", "Progress track"},
    {"HoveredParagraph", "Hovered list row"},
    {"Selection", "Selection"},
    {"SelectionText", "Selected text"},
};
// Colours with a record of their own that the picker does not offer (no title, not editable).
const std::vector<std::string> kPlainColors = {"Invisible"};

class AuthoredPalette : public PaletteWorld {
public:
    std::string definitions() const override {
        std::string defs = paletteDefinitions();
        defs.insert(defs.rfind("</definitions>"), authoredTemplate());
        return defs;
    }
    HeadlessEditor& openAuthored() {
        HeadlessEditor& e = openHeadless("test-authored-editor");
        EXPECT_EQ(e.buildError, "");
        e.poll();
        return e;
    }
    // The palette's defaults as data, as the build stores them for the parameter.
    static std::vector<uint8_t> defaultData(HeadlessEditor& e) {
        CDynamicPalette* p = palette(e);
        EXPECT_EQ(takeMessage(p->applyPaletteBytes(bufferOf(Bytes().i32(1).i32(0).get()))), "");
        kel::CWriteSeqBuffer out;
        EXPECT_EQ(takeMessage(p->writePaletteData(out)), "");
        return contents(out);
    }
};

TEST_F(AuthoredPalette, TheNamedColoursAreListedWithTheirTitles) {
    ASSERT_FALSE(authoredTemplate().empty());
    HeadlessEditor& e = openAuthored();
    auto* list = dynamic_cast<CValueList*>(e.root->findObject(CString("ui.palette.color-list")));
    ASSERT_NE(list, nullptr);
    std::set<std::string> items;
    int headers = 0;
    for (int32_t i = 0; i < list->titles().count(); ++i) {
        const std::string item = str(list->titles()[i]);
        if (item.rfind("[N/A]", 0) == 0)
            ++headers;
        else
            items.insert(item);
    }
    EXPECT_GE(headers, 1);
    for (const auto& [name, title] : kNamedColors)
        EXPECT_EQ(items.count("[IMG=is.button#Color:" + name + "] " + title + ";" + name), 1u) << name;
    EXPECT_EQ(items.size(), kNamedColors.size());

    CDynamicPalette* p = palette(e);
    EXPECT_EQ(p->getAttrDouble("contrast"), 0.5);
    EXPECT_EQ(e.root->findObject(CString("ui.palette.cmods"))->getAttrDouble("hover-brightness"), 6.0);
    struct Switch {
        const char* name;
        double brightness;
    };
    for (const Switch& s :
         {Switch{"FlatPanels", 60}, Switch{"LargerPanelBorder", -5}, Switch{"MeterInnerBorder", -5}}) {
        CDynamicColor* c = color(e, s.name);
        ASSERT_NE(c, nullptr) << s.name;
        EXPECT_TRUE(c->isBrightnessEditable && c->isEnabledEditable) << s.name;
        EXPECT_FALSE(c->isToneEditable || c->isContrastEditable || c->isOpacityEditable) << s.name;
        EXPECT_EQ(c->editableBrightnessMin, -5) << s.name;
        EXPECT_EQ(c->editableBrightnessMax, 60) << s.name;
        EXPECT_EQ(c->defaultBrightness, s.brightness) << s.name;
    }
    // Hoverable colours take the one shared hover brightness.
    EXPECT_EQ(color(e, "Panel")->getAttrDouble("hover-brightness"), 6.0);
}

// The label slot the knob and the rulers name is the panel text colour, not a colour of its own:
// it resolves without a "Color not found" line and is not offered in the picker's list.
TEST_F(AuthoredPalette, RulerLabelTextIsThePanelTextColour) {
    HeadlessEditor& e = openAuthored();
    CDynamicPalette* p = palette(e);
    kel::test::CLogCapture log;
    kel::CColor* label = p->getColor(CString("RulerLabelText"), 0.0);
    EXPECT_NE(label, p->fallbackColor());
    EXPECT_EQ(label, p->getColor(CString("PanelText"), 0.0));
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("Color not found"), std::string::npos) << line;
    auto* list = dynamic_cast<CValueList*>(e.root->findObject(CString("ui.palette.color-list")));
    ASSERT_NE(list, nullptr);
    for (int32_t i = 0; i < list->titles().count(); ++i)
        EXPECT_EQ(str(list->titles()[i]).find(";RulerLabelText"), std::string::npos);
}

TEST_F(AuthoredPalette, FirstOpenBuildsEachColourOnceAndASecondOpenNone) {
    HeadlessEditor& seedEditor = openAuthored();
    const std::vector<uint8_t> data = defaultData(seedEditor);
    setData(seedEditor, data);
    int64_t records = 0;
    for (const auto& node : palette(seedEditor)->colorDataMap()) records += node.value ? 1 : 0;
    EXPECT_EQ(records, int64_t(kNamedColors.size() + kPlainColors.size()));
    closeHeadless(seedEditor);
    writeCacheItem({});

    int64_t before = CDynamicColorData::buildCount();
    HeadlessEditor& first = openAuthored();
    EXPECT_EQ(CDynamicColorData::buildCount() - before, records);
    EXPECT_EQ(storedData(first), data);
    closeHeadless(first);

    before = CDynamicColorData::buildCount();
    HeadlessEditor& second = openAuthored();
    EXPECT_EQ(CDynamicColorData::buildCount() - before, 0);
    EXPECT_TRUE(color(second, "Panel")->isReady);
}

TEST_F(AuthoredPalette, TheStyleStartsFromTheEditorsDefaults) {
    HeadlessEditor& e = openAuthored();
    setData(e, defaultData(e));
    auto* style = dynamic_cast<kel::CStyle*>(e.root->findObject(CString("ui.style")));
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(str(style->getAttrString("title-frame-spread")), "1");
    EXPECT_EQ(str(style->getAttrString("meter-inner-border")), "0");
    EXPECT_EQ(style->getAttrInt("is-global-light-hidden"), 0);
    EXPECT_EQ(style->getAttrInt("is-shadow-hidden"), 0);
    EXPECT_EQ(style->getAttrDouble("overlay-gradient-opacity"), 0.0);
    EXPECT_EQ(style->getAttrDouble("overlay-texture-opacity"), 0.75);
    EXPECT_EQ(str(style->getAttrString("panel-color")), "Panel");
    EXPECT_EQ(str(style->getAttrString("panel-gradient-color")), "PanelGradient");
    EXPECT_FALSE(style->getAttrBool("ui-flat-meters"));
    EXPECT_EQ(str(style->getAttrString("button-image-set")), "shared::is.button");
}

// Tool windows take "is-window-position-storing-enabled" from the editor-wide setting
// "winpos-store", which is on until the user switches it off.
TEST_F(AuthoredPalette, WindowPositionsAreRestoredByDefault) {
    HeadlessEditor& e = openAuthored();
    CObject* setting = e.root->findObject(CString("ui.global-data.winpos-store"));
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(str(setting->getAttrString("winpos-store")), "true");
    EXPECT_TRUE(setting->getAttrBool("winpos-store"));
}

// --- The tool ------------------------------------------------------------------------------------

std::string tempPath(const char* name) {
    return ::testing::TempDir() + "authored-palette-" + name;
}

TEST(PaletteTool, PaletteDataHoldsEveryEditableColourInNameOrder) {
    const std::string out = tempPath("data.adat");
    const kel::test::CToolResult r =
        kel::test::runProgram(HALMIRA_TOOL_PATH, {"ui", "palette-data", kProductFile, out});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = readText(out);
    CMemoryReader block(file.data(), int32_t(file.size()));
    CByteBuffer data;
    ASSERT_EQ(takeMessage(block.readCompressedData(data, kel::CAppData::kTagData)), "");
    CMemoryReader reader(data.data(), data.size());
    int32_t version = 0;
    ASSERT_EQ(takeMessage(reader.read(&version, 4)), "");
    EXPECT_EQ(version, 1);
    std::vector<std::string> names;
    std::map<std::string, double> brightness;
    for (;;) {
        CString name;
        ASSERT_EQ(takeMessage(reader.readString(name)), "");
        if (name.isEmpty()) break;
        double values[3];
        int32_t tones[3];
        ASSERT_EQ(takeMessage(reader.read(values, 24)), "");
        ASSERT_EQ(takeMessage(reader.read(tones, 12)), "");
        names.push_back(str(name));
        brightness[str(name)] = values[0];
        EXPECT_NE(tones[0], -1) << str(name);
    }
    EXPECT_EQ(reader.position(), data.size());
    std::vector<std::string> expected;
    for (const auto& [name, title] : kNamedColors) expected.push_back(name);
    // An alias name is stored with its parent's values.
    expected.push_back("RulerLabelText");
    expected.push_back("ListItemMarker");
    expected.push_back("ButtonGlyph");
    expected.push_back("PanelEdge");
    expected.push_back("CSSliderBarEdge");
    expected.push_back("Panel_Hilite");
    expected.push_back("PanelEdge_Hilite");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(brightness["FlatPanels"], 60);
    EXPECT_EQ(brightness["LargerPanelBorder"], -5);
    EXPECT_EQ(brightness["MeterInnerBorder"], -5);
    EXPECT_EQ(brightness["RulerLabelText"], brightness["PanelText"]);
    EXPECT_EQ(brightness["CSSliderBarEdge"], brightness["CSSliderBar"]);
}

TEST(PaletteTool, DrawsOneRowPerColourFromTheDefaultsOrTheGivenData) {
    const std::string png = tempPath("rows.png");
    kel::test::CToolResult r =
        kel::test::runProgram(HALMIRA_TOOL_PATH, {"ui", "palette", kProductFile, "--png", png});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows;
    size_t start = 0;
    for (size_t at; (at = r.out.find('\n', start)) != std::string::npos; start = at + 1)
        rows.push_back(r.out.substr(start, at - start));
    ASSERT_EQ(rows.size(), kNamedColors.size() + kPlainColors.size());
    const size_t flat = size_t(std::find(rows.begin(), rows.end(), "FlatPanels") - rows.begin());
    ASSERT_LT(flat, rows.size());

    // Row "FlatPanels", first square group, third square: entry 255 of grey 808080 at gamma 0.5,
    // brightness 60. Cells are 12 pixels with a 4-pixel margin.
    auto pixelAt = [](const std::string& path, int32_t x, int32_t y) {
        std::vector<uint8_t> pixels;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(kel::platform::readPngFile(path, pixels, w, h, nullptr));
        uint32_t v = 0;
        if (x < w && y < h) std::memcpy(&v, &pixels[size_t((y * w + x) * 4)], 4);
        return v;
    };
    const int32_t x = 4 + 2 * 12 + 6, y = 4 + int32_t(flat) * 16 + 6;
    kel::CColor on, off;
    on.buildLabRamp(128, 128, 128, 0.5, 1.0, 60.0);
    off.buildLabRamp(128, 128, 128, 0.5, 1.0, -5.0);
    EXPECT_EQ(pixelAt(png, x, y), on.entryOrWhite(255));

    // Given data turns the switch off.
    const std::string dataFile = tempPath("off.bin");
    const std::vector<uint8_t> data = paletteData(1, {{"FlatPanels", -5, 0.5, 1, 0x808080, -1, -1}});
    {
        std::ofstream f(dataFile, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    r = kel::test::runProgram(HALMIRA_TOOL_PATH,
                              {"ui", "palette", kProductFile, "--data", dataFile, "--png", png});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pixelAt(png, x, y), off.entryOrWhite(255));

    // The stored default, as palette-data writes it, draws the same picture as no data.
    const std::string defaults = tempPath("defaults.adat");
    const std::string defaultsPng = tempPath("defaults.png");
    ASSERT_EQ(kel::test::runProgram(HALMIRA_TOOL_PATH, {"ui", "palette-data", kProductFile, defaults}).status,
              0);
    ASSERT_EQ(kel::test::runProgram(HALMIRA_TOOL_PATH, {"ui", "palette", kProductFile, "--png", png}).status,
              0);
    r = kel::test::runProgram(HALMIRA_TOOL_PATH,
                              {"ui", "palette", kProductFile, "--data", defaults, "--png", defaultsPng});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readText(defaultsPng), readText(png));

    // Data cut short is refused.
    {
        std::ofstream f(dataFile, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()), 9);
    }
    r = kel::test::runProgram(HALMIRA_TOOL_PATH,
                              {"ui", "palette", kProductFile, "--data", dataFile, "--png", png});
    EXPECT_EQ(r.status, 1);
    r = kel::test::runProgram(HALMIRA_TOOL_PATH, {"ui", "palette", kProductFile});
    EXPECT_EQ(r.status, 2);
}

// Every colour name the product's definitions give a view, resolved as a view's colour table
// resolves it (a name beginning with "/" stands alone, any other follows the view's "color" prefix,
// "Panel" when it has none), and the names the style and the disabled looks take as they are,
// must be a colour of the authored palette: a missing one draws the palette's grey fallback and
// logs "Color not found" on every resolution. Names from template parameters ("{...}") are the
// caller's and colour numbers are no names.
TEST(ProductColourNames, EveryColourTheDefinitionsNameIsInThePalette) {
    std::string text = readText(kProductFile);
    ASSERT_FALSE(text.empty());
    // Comments hold no definitions; blank them keeping the line breaks for the line numbers.
    for (size_t at = text.find("<!--"); at != std::string::npos; at = text.find("<!--", at)) {
        const size_t end = text.find("-->", at);
        ASSERT_NE(end, std::string::npos);
        for (size_t i = at; i < end + 3; ++i)
            if (text[i] != '\n') text[i] = ' ';
    }

    std::set<std::string> palette;
    const std::regex colorElement("<ui:dynamic-color\\s+name=\"([^\"]+)\"");
    for (std::sregex_iterator it(text.begin(), text.end(), colorElement), end; it != end; ++it)
        palette.insert((*it)[1].str());
    ASSERT_GE(palette.size(), kNamedColors.size());

    // Attributes whose value is a colour name of the view's table, and those taken as they are.
    const std::set<std::string> tableNames = {"text-color",
                                              "text-color1",
                                              "text-color2",
                                              "paragraph-hover-color",
                                              "paragraph-select-color",
                                              "paragraph-select-text-color",
                                              "segment-underlay-color",
                                              "current-color",
                                              "current-alt-color",
                                              "summary-color",
                                              "summary-alt-color",
                                              "weighted-color",
                                              "line-color"};
    const std::set<std::string> plainNames = {"disabled-color", "panel-color", "panel-gradient-color"};

    std::vector<std::string> missing;
    const std::regex element("<([A-Za-z][\\w:-]*)\\s([^<>]*?)/?>");
    const std::regex attribute("([\\w-]+)=\"([^\"]*)\"");
    // Lines counted on from the previous element, not from the text's start each time.
    size_t countedTo = 0, lineAtCounted = 1;
    for (std::sregex_iterator it(text.begin(), text.end(), element), end; it != end; ++it) {
        const std::string tag = (*it)[1].str();
        if (tag == "ui:dynamic-color") continue;
        const std::string body = (*it)[2].str();
        std::vector<std::pair<std::string, std::string>> attrs;
        std::string prefix = "Panel";
        for (std::sregex_iterator a(body.begin(), body.end(), attribute), aEnd; a != aEnd; ++a) {
            attrs.emplace_back((*a)[1].str(), (*a)[2].str());
            if ((*a)[1].str() == "color") prefix = (*a)[2].str();
        }
        const size_t at = size_t(it->position());
        lineAtCounted += size_t(
            std::count(text.begin() + std::ptrdiff_t(countedTo), text.begin() + std::ptrdiff_t(at), '\n'));
        countedTo = at;
        const size_t line = lineAtCounted;
        auto check = [&](const std::string& attr, const std::string& value, const std::string& name) {
            if (palette.count(name) == 0)
                missing.push_back("line " + std::to_string(line) + " <" + tag + " " + attr + "=\"" + value +
                                  "\"> names '" + name + "'");
        };
        auto resolved = [&](const std::string& name) {
            return name[0] == '/' ? name.substr(1) : prefix + name;
        };
        const bool prefixIsName = prefix.find('{') == std::string::npos;
        for (const auto& [attr, value] : attrs) {
            if (value.empty() || value.find('{') != std::string::npos) continue;
            if (attr == "color") {
                // The prefix alone is the view's default colour; a number is a layer's colour index.
                if (value.find_first_not_of("0123456789") != std::string::npos) check(attr, value, value);
            } else if (plainNames.count(attr)) {
                check(attr, value, value);
            } else if (tableNames.count(attr) && (prefixIsName || value[0] == '/')) {
                check(attr, value, resolved(value));
            } else if (attr == "color-slots" && prefixIsName) {
                size_t from = 0;
                while (from <= value.size()) {
                    size_t bar = value.find('|', from);
                    if (bar == std::string::npos) bar = value.size();
                    const std::string slot = value.substr(from, bar - from);
                    if (!slot.empty() && slot != ".") check(attr, value, resolved(slot));
                    from = bar + 1;
                }
            }
        }
    }
    EXPECT_TRUE(missing.empty()) << [&] {
        std::string all;
        for (const std::string& m : missing) all += m + "\n";
        return all;
    }();
}

} // namespace
} // namespace palettetest::authoredpalettetest

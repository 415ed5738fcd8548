// The default items of the application data that the build makes from Product/ text files.
// The editor's colour schemes as the build embeds them (the default of "uicolor-presets"): each a
// UI colour preset holding its name and complete palette data, the first the palette's own
// colours; text readable on its grounds in the two schemes of our own (contrast ratios computed
// here from the stored tones by the sRGB luminance rule); and a scheme applied through the
// palette's parameter, as a preset load applies it, recolours the open product editor and the
// first scheme brings the same pixels back. The stored preset lists of real values (the routing
// presets every instance offers, the spectrum and dynamics modes, the EQ area sets): readable
// preset lists of their registries whose values lie within their definitions' ranges, the
// routing ones usable as far as their mid/side pairs allow.
#include "UI/Product/ProductEditorHost.h"

#include "App/AppTestSupport.h"

#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/App/CAppData.h"
#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Streams/CMemoryReader.h"
#include "Other/CColor.h"
#include "Platform/PngFile.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Colors/CDynamicColor.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Views/CView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace defaultitemstest {

namespace {

using namespace kel;
using apptest::str;
using kel::test::takeMessage;

struct CStoredScheme {
    std::string presetName, modeName;
    CByteBuffer palette;
};

// The content of one stored item of a one-element parameter: its definition's name, then a data
// set whose element 0 of group 0 names a string or raw item.
bool decodeSchemeItem(const CByteBuffer& bytes, int32_t dataType, CAudioParamStorage& storage, int32_t& id) {
    CMemoryReader reader(bytes.data(), bytes.size());
    CString definition;
    if (takeMessage(reader.readString(definition)) != "") return false;
    storage.setFormat(1, dataType, true, dataType == CAudioParamStorage::kDataString);
    if (takeMessage(storage.load(reader)) != "") return false;
    if (storage.groupCount() < 1 || storage.elementCount(0) < 1) return false;
    id = storage.itemId(0, 0);
    return true;
}

std::vector<CStoredScheme> storedSchemes() {
    std::vector<CStoredScheme> schemes;
    CByteBuffer list;
    appDataGlobal()->getData(CString("uicolor-presets"), list, CAppData::kTagList, false);
    CMemoryReader reader(list.data(), list.size());
    CPtrArray<CAudioPresetBank> banks;
    EXPECT_EQ(takeMessage(CAudioPresetBank::loadPresetList(banks, reader)), "");
    for (int32_t b = 0; b < banks.count(); ++b) {
        for (int32_t p = 0; p < banks[b].presetCount(); ++p) {
            const CAudioPreset& preset = banks[b].preset(p);
            CStoredScheme scheme;
            scheme.presetName = str(preset.name());
            const auto* name = preset.items().find(CString("mode-name"));
            const auto* palette = preset.items().find(CString("palette"));
            EXPECT_TRUE(name && palette) << scheme.presetName;
            if (!name || !palette) continue;
            CAudioParamStorage names, palettes;
            int32_t nameId = 0, paletteId = 0;
            EXPECT_TRUE(decodeSchemeItem(name->value, CAudioParamStorage::kDataString, names, nameId));
            EXPECT_TRUE(decodeSchemeItem(palette->value, CAudioParamStorage::kDataRaw, palettes, paletteId));
            scheme.modeName = str(names.items().getString(nameId));
            scheme.palette = palettes.items().getRaw(paletteId);
            schemes.push_back(std::move(scheme));
        }
    }
    return schemes;
}

// A colour of palette data: its tone and how its ramp runs to it.
struct CSchemeColour {
    int32_t tone = 0;
    double brightness = 0, contrast = 0.5;
};

// Palette data: version 1, then per colour its name, brightness, contrast, opacity and three tones.
std::map<std::string, CSchemeColour> schemeColours(const CByteBuffer& data) {
    std::map<std::string, CSchemeColour> colours;
    CMemoryReader reader(data.data(), data.size());
    int32_t version = 0;
    EXPECT_EQ(takeMessage(reader.read(&version, 4)), "");
    EXPECT_EQ(version, 1);
    for (;;) {
        CString name;
        EXPECT_EQ(takeMessage(reader.readString(name)), "");
        if (name.isEmpty()) break;
        double values[3] = {};
        int32_t colourTones[3] = {};
        EXPECT_EQ(takeMessage(reader.read(values, sizeof values)), "");
        EXPECT_EQ(takeMessage(reader.read(colourTones, sizeof colourTones)), "");
        colours[str(name)] = {colourTones[0], values[0], values[1]};
    }
    return colours;
}

std::map<std::string, int32_t> schemeTones(const CByteBuffer& data) {
    std::map<std::string, int32_t> tones;
    for (const auto& [name, colour] : schemeColours(data)) tones[name] = colour.tone;
    return tones;
}

// The colour a ramp entry shows (0xRRGGBB): the tone at 255 as texts are drawn, the middle
// entries as the surfaces' image sets draw windows and panels (118) and buttons (138).
int32_t drawnAt(const CSchemeColour& c, int32_t level) {
    CColor colour;
    colour.buildLabRamp((c.tone >> 16) & 255, (c.tone >> 8) & 255, c.tone & 255, c.contrast, 1.0,
                        c.brightness);
    const uint32_t e = colour.entryOrWhite(level);
    const auto* b = reinterpret_cast<const uint8_t*>(&e);
    return (int32_t(b[0]) << 16) | (int32_t(b[1]) << 8) | int32_t(b[2]);
}

// The WCAG contrast ratio of two sRGB colours.
double schemeLuminance(int32_t rgb) {
    const auto linear = [](int32_t c8) {
        const double c = double(c8) / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear((rgb >> 16) & 255) + 0.7152 * linear((rgb >> 8) & 255) +
           0.0722 * linear(rgb & 255);
}

double schemeContrast(int32_t a, int32_t b) {
    const double la = schemeLuminance(a), lb = schemeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class ColourSchemes : public test::ProductEditorHost {
protected:
    CByteBuffer defaultPaletteData() {
        CByteBuffer data;
        appDataLocal()->getData(CString("uicolor-palette"), data, CAppData::kTagData, false);
        return data;
    }
    // The main window's pixels as the headless display holds them.
    std::vector<uint8_t> windowPixels(int32_t& width) {
        auto* window = find<CWindowRenderer>("ui.main-window.window-renderer");
        EXPECT_NE(window, nullptr);
        const std::string path = folder.file("window.png");
        std::string error;
        EXPECT_TRUE(display.snapshotPng(*window->contentSurface(), path, &error)) << error;
        std::vector<uint8_t> px;
        int32_t height = 0;
        EXPECT_TRUE(platform::readPngFile(path, px, width, height, &error)) << error;
        return px;
    }
    // Applies palette data the way a preset load does: as a new value of the palette's parameter.
    void applyScheme(const CByteBuffer& data) {
        auto* palette = find<CDynamicPalette>("ui.palette");
        ASSERT_NE(palette, nullptr);
        CUIParam* param = palette->boundUIParam(palette->paletteParamIndex());
        ASSERT_NE(param, nullptr);
        CByteBuffer bytes = data;
        param->beginEdit(false, -1, nullptr, false);
        param->setDataItem(0, 0, bytes);
        param->endEdit(false);
        poll();
        run(0.2);
        poll();
        run(0.2);
    }
    test::CTempFolder folder{"colour-schemes"};
};

TEST_F(ColourSchemes, EverySchemeHoldsEveryColourOfThePaletteAndTheFirstIsThePalettesOwn) {
    const std::vector<CStoredScheme> schemes = storedSchemes();
    ASSERT_EQ(schemes.size(), 3u);
    const char* const names[] = {"Dark", "Light", "High Contrast"};
    const CByteBuffer defaults = defaultPaletteData();
    const std::map<std::string, int32_t> defaultTones = schemeTones(defaults);
    ASSERT_GT(defaultTones.size(), 60u);
    for (size_t i = 0; i < schemes.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(schemes[i].presetName, std::string("KLUS:") + names[i]);
        EXPECT_EQ(schemes[i].modeName, names[i]);
        std::vector<std::string> expected, held;
        for (const auto& [name, tone] : defaultTones) expected.push_back(name);
        for (const auto& [name, tone] : schemeTones(schemes[i].palette)) held.push_back(name);
        EXPECT_EQ(held, expected);
    }
    // The first scheme is the palette as the definitions give it, byte for byte.
    EXPECT_TRUE(
        schemes[0].palette.size() == defaults.size() &&
        std::equal(schemes[0].palette.data(), schemes[0].palette.data() + defaults.size(), defaults.data()));
    // The other two change the grounds: light behind dark text, black behind white text.
    const auto light = schemeTones(schemes[1].palette), contrast = schemeTones(schemes[2].palette);
    EXPECT_GT(schemeLuminance(light.at("Panel")), 0.8);
    EXPECT_EQ(contrast.at("Background"), 0x000000);
    EXPECT_EQ(contrast.at("PanelText"), 0xffffff);

    // The scheme in force by default is named after the first.
    CByteBuffer name;
    appDataLocal()->getData(CString("uicolor-name"), name, CAppData::kTagString, false);
    CMemoryReader reader(name.data(), name.size());
    CString text;
    ASSERT_EQ(takeMessage(reader.readString(text)), "");
    EXPECT_EQ(str(text), "Dark");
}

TEST_F(ColourSchemes, TextIsReadableOnItsGroundsInOurSchemes) {
    const std::vector<CStoredScheme> schemes = storedSchemes();
    ASSERT_EQ(schemes.size(), 3u);
    // Text colour, ground colour.
    const std::pair<const char*, const char*> pairs[] = {
        {"PanelText", "Panel"},         {"PanelText", "Background"},
        {"ButtonText", "Button"},       {"ButtonText", "ButtonActive"},
        {"PopupText", "Popup"},         {"PopupTitle", "Popup"},
        {"SelectionText", "Selection"}, {"GraphSummaryLines", "Background"},
    };
    const struct {
        size_t index;
        double least;
    } rules[] = {{1, 4.5}, {2, 7.0}};
    for (const auto& rule : rules) {
        const auto tones = schemeTones(schemes[rule.index].palette);
        for (const auto& [text, ground] : pairs) {
            const double ratio = schemeContrast(tones.at(text), tones.at(ground));
            EXPECT_GE(ratio, rule.least) << schemes[rule.index].modeName << ": " << text << " on " << ground;
        }
    }
}

// Texts as they are drawn (their tone) on their grounds as those are drawn (the middle of their
// ramps, where the scheme's brightness and contrast put them): readable in every scheme, the
// palette's own included, 7 : 1 in "High Contrast". A light scheme is light where it is seen: its
// windows, panels and buttons show their light tones, not a grey at half their lightness. The
// A/B button's letters ("Selection" for the current side, "ButtonAB" for the other) are text on a
// button too, in every scheme; disabled text stays legible beside enabled text.
TEST_F(ColourSchemes, TextIsReadableWhereItIsDrawnInEveryScheme) {
    const std::vector<CStoredScheme> schemes = storedSchemes();
    ASSERT_EQ(schemes.size(), 3u);
    constexpr int32_t kText = 255, kWindow = 118, kButton = 138;
    const struct {
        const char* text;
        const char* ground;
        int32_t level;
        double least; // 0: the scheme's rule (4.5, 7 in "High Contrast")
    } pairs[] = {
        {"PanelText", "Panel", kWindow, 0},         {"PanelText", "Background", kWindow, 0},
        {"ButtonText", "Button", kButton, 0},       {"ButtonText", "ButtonActive", kButton, 0},
        {"ButtonText", "Popup", kWindow, 0}, // check boxes are drawn in it on windows
        {"PopupText", "Popup", kWindow, 0},         {"PopupTitle", "Popup", kWindow, 0},
        {"SelectionText", "Selection", kText, 0}, // selected rows fill with the tone
        {"Selection", "Button", kButton, 0},        {"ButtonAB", "Button", kButton, 0},
        {"DisabledText", "Disabled", kButton, 2.5},
    };
    for (const CStoredScheme& scheme : schemes) {
        const auto colours = schemeColours(scheme.palette);
        const bool high = scheme.modeName == "High Contrast";
        for (const auto& p : pairs) {
            const double least = p.least > 0 ? p.least : (high ? 7.0 : 4.5);
            const int32_t text = drawnAt(colours.at(p.text), kText);
            const int32_t ground = drawnAt(colours.at(p.ground), p.level);
            EXPECT_GE(schemeContrast(text, ground), least)
                << scheme.modeName << ": " << p.text << " on " << p.ground;
        }
        if (scheme.modeName == "Light") {
            for (const char* ground : {"Background", "Panel", "Popup"})
                EXPECT_GT(schemeLuminance(drawnAt(colours.at(ground), kWindow)), 0.7) << ground;
            EXPECT_GT(schemeLuminance(drawnAt(colours.at("Button"), kButton)), 0.7);
        }
    }
}

// A slider's track is drawn in "CSSliderBarPit" on the grounds sliders sit on (the window's
// "Popup", "Panel", "Background"), the track and those grounds all at the middle entry of their
// ramps: there, in every scheme, the track stands out from the grounds and the thumb
// ("CSSliderBar", drawn the same way) from the track.
TEST_F(ColourSchemes, SliderTracksAreVisibleOnTheirGroundsInEveryScheme) {
    const std::vector<CStoredScheme> schemes = storedSchemes();
    ASSERT_EQ(schemes.size(), 3u);
    // With each colour's brightness and contrast as the scheme stores them.
    const auto drawn = [](const CSchemeColour& colour) { return drawnAt(colour, 128); };
    for (const CStoredScheme& scheme : schemes) {
        const auto colours = schemeColours(scheme.palette);
        const int32_t pit = drawn(colours.at("CSSliderBarPit"));
        for (const char* ground : {"Background", "Panel", "Popup"})
            EXPECT_GE(schemeContrast(pit, drawn(colours.at(ground))), 1.8)
                << scheme.modeName << ": pit on " << ground;
        EXPECT_GE(schemeContrast(pit, drawn(colours.at("CSSliderBar"))), 1.2)
            << scheme.modeName << ": thumb on pit";
    }
}

TEST_F(ColourSchemes, ASchemeSwitchRecoloursTheEditorAndTheFirstBringsItBack) {
    const std::vector<CStoredScheme> schemes = storedSchemes();
    ASSERT_EQ(schemes.size(), 3u);
    int32_t width = 0;
    const std::vector<uint8_t> before = windowPixels(width);
    ASSERT_GT(width, 0);
    // On the summed curve of the equaliser's graph, flat at 0 dB on a fresh instance: drawn in
    // "GraphSummaryLines", near white in the first scheme, near black in "Light", white in
    // "High Contrast".
    // The brightest pixel of column 600 in the middle of the display is on that line.
    size_t at = 0;
    double brightest = -1.0;
    for (size_t y = 150; y < 300 && (y * size_t(width) + 600) * 4 + 3 < before.size(); ++y) {
        const size_t i = (y * size_t(width) + 600) * 4;
        const double luma = 0.2126 * before[i] + 0.7152 * before[i + 1] + 0.0722 * before[i + 2];
        if (luma > brightest) {
            brightest = luma;
            at = i;
        }
    }
    ASSERT_GT(brightest, 0.0);
    ASSERT_LT(at + 3, before.size());
    const auto lumaAt = [&at](const std::vector<uint8_t>& px) {
        return (0.2126 * px[at] + 0.7152 * px[at + 1] + 0.0722 * px[at + 2]) / 255.0;
    };
    const auto rgbAt = [&at](const std::vector<uint8_t>& px) {
        return std::to_string(px[at]) + "," + std::to_string(px[at + 1]) + "," + std::to_string(px[at + 2]);
    };
    EXPECT_GT(lumaAt(before), 0.85) << rgbAt(before);

    applyScheme(schemes[1].palette);
    const std::vector<uint8_t> light = windowPixels(width);
    EXPECT_LT(lumaAt(light), 0.3) << rgbAt(light);

    applyScheme(schemes[2].palette);
    const std::vector<uint8_t> contrast = windowPixels(width);
    EXPECT_GT(lumaAt(contrast), lumaAt(before)) << rgbAt(contrast);

    // Below the title bar: a scheme applied is an undoable change, so the title bar's undo button
    // is enabled from the first switch on.
    applyScheme(schemes[0].palette);
    const std::vector<uint8_t> after = windowPixels(width);
    const size_t titleBar = size_t(40) * size_t(width) * 4;
    ASSERT_EQ(after.size(), before.size());
    // Every pixel as it was, but for the frequency scroll bar, whose thumb is drawn a shade apart
    // after a scheme switch (left open: its first paint and a repainted one differ).
    auto* bar = find<CView>("ui.main-window.display-panel.scroller-h");
    ASSERT_NE(bar, nullptr);
    const CLayoutRect r = bar->area()->totalRect();
    int32_t off = 0;
    for (size_t i = titleBar; i < after.size(); ++i) {
        const double x = double((i / 4) % size_t(width)), y = double((i / 4) / size_t(width));
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) continue;
        off += after[i] != before[i];
    }
    EXPECT_EQ(off, 0);
}

// Colours the controls' code names, which no definition does: the knob's hover glow (slot 4 of
// its colour table, whose opacity scales the glow) and the list headers' spacer images. A name the
// palette lacks draws in the grey fallback and logs "Color not found" at every paint.
TEST_F(ColourSchemes, ColoursTheControlsNameAreInThePalette) {
    auto* palette = find<CDynamicPalette>("ui.palette");
    ASSERT_NE(palette, nullptr);
    CDynamicColor* glow = palette->findColor(CString("KnobHoverGlow"));
    ASSERT_NE(glow, nullptr);
    EXPECT_TRUE(glow->isEditable());
    // As bright as the glow was drawn before it had a colour of its own.
    EXPECT_EQ(glow->getAttrDouble("opacity"), 1.0);
    CDynamicColor* invisible = palette->findColor(CString("Invisible"));
    ASSERT_NE(invisible, nullptr);
    EXPECT_FALSE(invisible->isEditable());
    EXPECT_EQ(invisible->getAttrDouble("opacity"), 0.0);
    test::CLogCapture log;
    palette->getColor(CString("KnobHoverGlow"), 0.0);
    palette->getColor(CString("Invisible"), 0.0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

// The presets of a global list item, by name, as the store serves its embedded default.
std::vector<const CAudioPreset*> defaultListPresets(const char* item, CPtrArray<CAudioPresetBank>& banks) {
    CByteBuffer list;
    {
        test::CLogCapture log;
        appDataGlobal()->getData(CString(item), list, CAppData::kTagList, false);
        EXPECT_EQ(log.lines(), std::vector<std::string>{}) << item;
    }
    CMemoryReader reader(list.data(), list.size());
    EXPECT_EQ(takeMessage(CAudioPresetBank::loadPresetList(banks, reader)), "") << item;
    std::vector<const CAudioPreset*> presets;
    for (int32_t b = 0; b < banks.count(); ++b)
        for (int32_t p = 0; p < banks[b].presetCount(); ++p) presets.push_back(&banks[b].preset(p));
    return presets;
}

class DefaultPresetLists : public ::testing::Test {
protected:
    audiotest::ProductTree tree;
};

// The routing presets: stereo and left/right fit any instance, mid/side only one with mid/side;
// every item holds the eight channels of its parameter.
TEST_F(DefaultPresetLists, RoutingPresetsAreUsableAsFarAsTheirMidSidePairsAllow) {
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    CPtrArray<CAudioPresetBank> banks;
    const std::vector<const CAudioPreset*> presets = defaultListPresets("routing-presets-sys", banks);
    ASSERT_EQ(presets.size(), 3u);
    const char* const names[] = {"KLIO:Stereo", "KLIO:Left / Right", "KLIO:Mid / Side"};
    const bool needsMidSide[] = {false, false, true};
    for (size_t i = 0; i < presets.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(str(presets[i]->name()), names[i]);
        EXPECT_EQ(CAudioPreset::isRoutingCompatible(presets[i]->items(), false, false), !needsMidSide[i]);
        EXPECT_TRUE(CAudioPreset::isRoutingCompatible(presets[i]->items(), true, false));
        for (const char* key : {"in-routing", "grouping", "out-routing", "ms-pairs"}) {
            const auto* item = presets[i]->items().find(CString(key));
            ASSERT_NE(item, nullptr) << key;
            CMemoryReader reader(item->value.data(), item->value.size());
            CString definition;
            ASSERT_EQ(takeMessage(reader.readString(definition)), "");
            EXPECT_EQ(str(definition), std::string("audio.modMain.io-params.") + key);
            CAudioParamStorage storage;
            storage.setFormat(1, CAudioParamStorage::kDataReal, true, false);
            ASSERT_EQ(takeMessage(storage.load(reader)), "") << key;
            ASSERT_EQ(storage.groupCount(), 1);
            EXPECT_EQ(storage.elementCount(0), 8) << key;
        }
    }
}

// The stored preset lists of real values (spectrum modes, dynamics modes, EQ area sets, routing
// presets): every preset names its registry, every item its definition under the registry's
// hierarchy, and each value lies within that definition's range, as the parameter holds it. The
// lists hold stored units (seconds, fractions): a value written as shown (500 for 500 ms, 50 for
// 50 %) lies outside the range and would be clamped to its end.
TEST_F(DefaultPresetLists, EveryStoredListHoldsValuesWithinTheirDefinitionsRanges) {
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    struct Case {
        const char* item;
        bool isLocal;
        const char* prefix;    // of the presets' names: the registry's id
        const char* hierarchy; // of the items' definitions
    };
    const Case cases[] = {
        {"spectrum-presets", false, "KLSP:", "audio.modMain.modHalmira.spectrum-params."},
        {"dynmode-presets", true, "z0or1:", "audio.modMain.modHalmira.dyn-params."},
        {"eqareas-presets", false, "KLEA:", "audio.modMain.modHalmira.eqareas-params."},
        {"routing-presets-sys", false, "KLIO:", "audio.modMain.io-params."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        CByteBuffer bytes;
        (c.isLocal ? static_cast<CAppData*>(appDataLocal()) : static_cast<CAppData*>(appDataGlobal()))
            ->getData(CString(c.item), bytes, CAppData::kTagList, false);
        CPtrArray<CAudioPresetBank> banks;
        CMemoryReader list(bytes.data(), bytes.size());
        ASSERT_EQ(takeMessage(CAudioPresetBank::loadPresetList(banks, list)), "");
        ASSERT_GE(banks.count(), 1);
        ASSERT_GE(banks[0].presetCount(), 2);
        for (int32_t p = 0; p < banks[0].presetCount(); ++p) {
            const CAudioPreset& preset = banks[0].preset(p);
            SCOPED_TRACE(str(preset.name()));
            EXPECT_EQ(str(preset.name()).rfind(c.prefix, 0), 0u);
            for (const auto& item : preset.items()) {
                SCOPED_TRACE(str(item.key));
                CMemoryReader reader(item.value.data(), item.value.size());
                CString definition;
                ASSERT_EQ(takeMessage(reader.readString(definition)), "");
                EXPECT_EQ(str(definition), c.hierarchy + str(item.key));
                const auto* def = tree.find<CAudioParamDef>(str(definition).c_str());
                ASSERT_NE(def, nullptr);
                const CAudioParamInfo& info = def->info();
                if (info.dataType != CAudioParamStorage::kDataReal) continue;
                CAudioParamStorage storage;
                storage.setFormat(1, CAudioParamStorage::kDataReal, true, false);
                ASSERT_EQ(takeMessage(storage.load(reader)), "");
                ASSERT_EQ(storage.groupCount(), 1);
                ASSERT_GE(storage.elementCount(0), 1);
                for (int32_t e = 0; e < storage.elementCount(0); ++e) {
                    EXPECT_GE(storage.value(0, e), info.minValues[0]) << "element " << e;
                    EXPECT_LE(storage.value(0, e), info.maxValues[0]) << "element " << e;
                }
            }
        }
    }
}

// The schemes' builder refuses what would make a scheme that is not one, naming the line, and
// writes nothing then.
TEST(ColourSchemeTool, SchemesThatCannotBeBuiltAreRefusedByLine) {
    test::CTempFolder folder("colour-scheme-tool");
    const std::string definition = HALMIRA_UI_DEFINITION;
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"scheme A\nNoSuchColour 112233\n", ":2: the palette has no editable colour 'NoSuchColour'"},
        {"scheme A\nRulerLabelText 112233\n", ":2: the palette has no editable colour 'RulerLabelText'"},
        {"scheme A\nPanel 11223\n", ":2: '11223' is not a tone"},
        {"scheme A\nPanel 112233 112233 112233 112233\n", ":2: '112233' is not a tone"},
        {"scheme A\nPanel\n", ":2: expected: COLOUR TONE"},
        {"scheme A\nPanel brightness=3\n", ":2: expected: COLOUR TONE"},
        {"scheme A\nPanel 112233 brightness=abc\n", ":2: 'brightness=abc': brightness is a number"},
        {"scheme A\nPanel 112233 brightness=101\n", ":2: 'brightness=101': brightness is a number"},
        {"scheme A\nPanel 112233 contrast=1.5\n", ":2: 'contrast=1.5': contrast is a number from 0 to 1"},
        {"scheme A\nPanel 112233 contrast=\n", ":2: 'contrast=': contrast is a number from 0 to 1"},
        {"scheme A\nPanel 112233 glow=1\n", ":2: 'glow=1': only brightness= and contrast= follow"},
        {"scheme A\nPanel 112233 contrast=0.7 445566\n", ":2: '445566' is not a tone"},
        {"# nothing before\nPanel 112233\nscheme A\n", ":2: a colour before any scheme"},
        {"# no scheme at all\n", "no scheme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string schemes = folder.file("schemes.txt");
        std::ofstream(schemes) << c.text;
        const auto r =
            test::runProgram(HALMIRA_TOOL_PATH, {"ui", "colour-schemes", definition, schemes,
                                                 folder.file("list.alst"), folder.file("name.dstr")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(folder.file("list.alst")));
        EXPECT_FALSE(std::filesystem::exists(folder.file("name.dstr")));
    }
    const std::string good = folder.file("good.txt");
    std::ofstream(good)
        << "scheme First\n\n# a comment\nscheme Second\nPanel 112233 445566 brightness=-12.5 contrast=0.75\n";
    const auto r = test::runProgram(HALMIRA_TOOL_PATH, {"ui", "colour-schemes", definition, good,
                                                        folder.file("list.alst"), folder.file("name.dstr")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(folder.file("list.alst")));
    EXPECT_TRUE(std::filesystem::exists(folder.file("name.dstr")));
}

} // namespace

} // namespace defaultitemstest

// halmira-tool ui palette / ui palette-data: the palette of an editor definition, built headless.
//   ui palette-data FILE.xml OUT
//       builds the definition, returns every editable colour of its palette to its definition
//       defaults (what palette data without records does) and writes the palette data that
//       results as one zlib block tagged 'adat': the stored default of "uicolor-palette".
//   ui colour-schemes FILE.xml SCHEMES.txt LIST NAME
//       builds the definition and, for each scheme of SCHEMES.txt (Product/ColourSchemes.txt
//       describes the form), starts from the palette's defaults, sets the scheme's tones (and the
//       brightness and contrast it gives) and writes a UI colour preset holding the scheme's name
//       ("mode-name") and its palette data ("palette"): LIST is the preset list of all of them,
//       one bank "Color Schemes" ('alst', the default of "uicolor-presets"), NAME the first
//       scheme's name ('dstr', the default of "uicolor-name").
//   ui palette FILE.xml [--data FILE] --png OUT
//       builds the definition beside a small in-process audio side that holds the palette's
//       raw-data parameter (as the tests do), writes the default palette data (as above) or the
//       given file (raw palette data, or an 'adat' block as palette-data writes it) into that
//       parameter, so the palette applies it as an editor does, and draws one row per colour with
//       a record of its own, in name order: each gradient entry, then the hover ramp, as three
//       squares (ramp entries 0, 128 and 255). The names are printed, one row a line. The
//       settings the run touches live in a temporary folder, removed at the end.
// A definition that does not build or holds no palette, or data that cannot be applied, ends with
// its error on standard error and status 1; bad arguments give status 2.
#include "ToolCommand.h"
#include "ToolEditor.h"
#include "ToolSupport.h"

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Audio/Channel/CParamInterfaceClientConnector.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "Core/App/CAppData.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CConsole.h"
#include "Core/Base/CError.h"
#include "Core/Base/KelLog.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CResourceMap.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Platform/PngFile.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Colors/CDynamicColor.h"
#include "UI/Colors/CDynamicColorData.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Editor/UITypes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace kel::tool {

namespace {

const char* const kDataUsage = "ui palette-data FILE.xml OUT";
const char* const kPngUsage = "ui palette FILE.xml [--data FILE] --png OUT";
const char* const kSchemesUsage = "ui colour-schemes FILE.xml SCHEMES.txt LIST NAME";

// The build's log lines are kept and shown only when something fails.
class CKeptConsole : public CConsole {
public:
    CKeptConsole() { setConsole(this); }
    ~CKeptConsole() override { setConsole(nullptr); }
    void clear() override {}
    void write(const char* text) override { lines.emplace_back(text); }
    CError* run() override { return nullptr; }
    void dump() const {
        for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::vector<std::string> lines;
};

// The built editor and its palette; the tree goes with the object.
class CPaletteEditor : public CToolEditor {
public:
    // The editor as CToolEditor builds it, and its palette. Errors: the build's, NoPalette.
    // [main thread]
    CError* build(const char* file, CObject** instanceRoot = nullptr) {
        if (CError* error = CToolEditor::build(file, instanceRoot)) return error;
        palette = findPalette(root);
        if (!palette)
            return chainError(
                nullptr, KEL_LOC("Tools/CmdUiPalette", __LINE__), CString::emptyString,
                CString("@kelstr_CmdUiPalette_build_NoPalette The definition holds no palette."));
        return nullptr;
    }
    // Version-1 data without records: every editable colour returns to its definition defaults.
    CError* applyDefaults() {
        const uint8_t bytes[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        CByteBuffer data;
        data.resize(8);
        std::memcpy(data.data(), bytes, 8);
        return palette->applyPaletteBytes(data);
    }

    CDynamicPalette* palette = nullptr;

private:
    static CDynamicPalette* findPalette(CObject* object) {
        if (auto* p = dynamic_cast<CDynamicPalette*>(object)) return p;
        for (CObject* child : object->children())
            if (CDynamicPalette* p = findPalette(child)) return p;
        return nullptr;
    }
};

// The audio side of one plug-in instance, as small as the palette needs: the parameter channel's
// base end (with the visual-data collector its endpoint serves) and the raw-data parameter the
// editor's palette bridge names.
const char* const kAudioDefinitions = R"(<definitions>
    <core:object name="audio">
        <core:object name="cvt">
            <audio:cvt-real name="real" decimals="2"/>
        </core:object>
        <audio:param name="param-enable-viz" element-size="1" is-global="true" is-single-group="true"
                     is-single-element="true" converter="shared::audio.cvt.real" min-values="0"
                     max-values="1" def-values="0"/>
        <core:object name="modMain">
            <core:object name="uicolor-params">
                <audio:param name="palette" element-size="1" data-type="raw" is-storable="true"
                             is-single-group="true" converter="shared::audio.cvt.real" min-values="0"
                             max-values="1" def-values="0"/>
            </core:object>
        </core:object>
    </core:object>
    <template name="plugin">
        <core:object>
            <audio:audio-env name="audio-env"/>
            <audio:param-collector name="param-collector" env="^audio-env"/>
            <audio:viz-collector name="viz-collector" env="^audio-env" param-collector="^param-collector"
                                 export-slot-param=""/>
            <other:param-interface-base-connector-uni name="interface-base-connector"/>
            <audio:interface-base name="interface-base" base-connector="^interface-base-connector"
                                  param-collector="^param-collector" viz-collector="^viz-collector"
                                  undo-count-max="32"/>
        </core:object>
    </template>
</definitions>)";
const char* const kPaletteParam = "plugin.modMain.uicolor-params.palette";

// The application started with the audio definitions, settings in a folder of its own, and one
// instance. Gone with the object.
class CAudioSide {
public:
    ~CAudioSide() {
        if (pluginRoot) pluginRoot->destroy();
        if (m_started) processShutdown();
        if (!m_folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }
    CError* start() {
        char folder[] = "/tmp/halmira-tool-palette-XXXXXX";
        if (!mkdtemp(folder))
            return chainError(nullptr, KEL_LOC("Tools/CmdUiPalette", __LINE__), CString::emptyString,
                              CString("@kelstr_CmdUiPalette_start_Folder No temporary folder."));
        m_folder = folder;
        setenv("XDG_CONFIG_HOME", folder, 1);
        setenv("HOME", folder, 1);
        if (!CObjectTypeRegistry::findCreator(CString("audio:param"))) CError::destroy(registerAudioTypes());
        std::vector<uint8_t> compiled;
        if (CError* e = CDefinitionCompiler::compileText(kAudioDefinitions, std::strlen(kAudioDefinitions),
                                                         CString("SharedData.xml"), compiled))
            return e;
        const uint32_t n = uint32_t(compiled.size());
        m_blob = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        m_blob.insert(m_blob.end(), compiled.begin(), compiled.end());
        m_table[0] = {m_blob.data(), "SharedData.xml"};
        m_table[1] = {nullptr, nullptr};
        if (CError* e = processStartup(m_table)) return e;
        m_started = true;
        if (!CObjectTypeRegistry::findCreator(CString("audio:param"))) CError::destroy(registerAudioTypes());
        pluginRoot = new CObject();
        pluginRoot->initAsRoot(nullptr);
        CObject* plugin = nullptr;
        if (CError* e = pluginRoot->createChild(plugin, CString("plugin"), CString("plugin"), true, nullptr))
            return e;
        auto* collector = dynamic_cast<CAudioParamCollector*>(plugin->findChild(CString("param-collector")));
        if (!collector)
            return chainError(nullptr, KEL_LOC("Tools/CmdUiPalette", __LINE__), CString::emptyString,
                              CString("@kelstr_CmdUiPalette_start_NoCollector No parameter collector."));
        const std::vector<std::pair<CString, CString>> remaps{{CString("plugin"), CString("audio")}};
        collector->getParam(CString(kPaletteParam))
            ->bindInfoFromDefs(remaps, nullptr, CAudioParamChangeContext());
        collector->bindAllParams();
        return nullptr;
    }
    CObject* pluginRoot = nullptr;

private:
    std::string m_folder;
    std::vector<uint8_t> m_blob;
    CEmbeddedResource m_table[2];
    bool m_started = false;
};

// The editor's end of the channel, under a type name of the tool's: the editor definitions leave
// the client to the host binding.
class CToolClient : public CParamInterfaceClient {
public:
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CParamInterfaceClient::registerTypeEvents(record);
    }
};

// Joins a built editor to the audio side: its endpoint and connector under "ui", then the
// palette's bridge listens again and takes the parameter's description and value in.
CError* connectPalette(CObject* root, CDynamicPalette* palette, CParamBridge*& bridge,
                       CParamInterfaceClientConnector*& connector) {
    static const CObjectCreatorEntry client[] = {
        {"tool:param-interface-client", createObjectOf<CToolClient>, CToolClient::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!CObjectTypeRegistry::findCreator(CString("tool:param-interface-client")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(client));
    auto missing = [](const char* what) {
        return chainError(nullptr, KEL_LOC("Tools/CmdUiPalette", __LINE__), CString::emptyString,
                          CString("@kelstr_CmdUiPalette_connect_Missing %1"), CString(what));
    };
    CObject* ui = root->findChild(CString("ui"));
    if (!ui) return missing("The definition has no object 'ui'.");
    // A definition that brings its own channel ends (the product's editor does) keeps them: they
    // reach the tool's audio side through the root's connector pointer.
    CObject* object = ui->findChild(CString("interface-client-connector"));
    if (!object) {
        if (CError* e = ui->addChild(object, CString("other:param-interface-client-connector-uni"),
                                     CString("interface-client-connector"), false))
            return e;
        CError::destroy(
            object->setAttr(CString("base-connector"), CString("plugin.interface-base-connector"), false));
        if (CError* e = object->init()) return e;
    }
    connector = dynamic_cast<CParamInterfaceClientConnector*>(object);
    if (!connector) return missing("No client connector.");
    object = ui->findChild(CString("interface-client"));
    if (!object) {
        if (CError* e = ui->addChild(object, CString("tool:param-interface-client"),
                                     CString("interface-client"), false))
            return e;
        CError::destroy(
            object->setAttr(CString("client-connector"), CString("^interface-client-connector"), false));
        if (CError* e = object->init()) return e;
    }
    if (!dynamic_cast<CParamInterfaceClient*>(object)) return missing("No client.");

    CUIParam* param = palette->boundUIParam(palette->paletteParamIndex());
    bridge = param ? param->bridge() : nullptr;
    if (!bridge) return missing("The palette's UI parameter has no bridge.");
    if (CError* e = bridge->setAttr(CString("param"), CString(kPaletteParam), true)) return e;
    if (CError* e = connector->pollBaseData()) return e;
    if (!palette->isUIParamActive()) return missing("The palette's parameter is not active.");
    return nullptr;
}

bool readFile(const char* path, std::vector<uint8_t>& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

int runPaletteData(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: halmira-tool %s\n", kDataUsage);
        return 2;
    }
    const char* file = argv[2];
    CKeptConsole console;
    CPaletteEditor editor;
    CError* error = editor.build(file);
    if (!error) error = editor.applyDefaults();
    CWriteSeqBuffer record;
    if (!error) error = editor.palette->writePaletteData(record);
    if (!error) error = writeCompressedFile(argv[3], record, CAppData::kTagData);
    if (error) {
        console.dump();
        return failWithError(file, error);
    }
    return 0;
}

// The registry of the UI colour presets: its id names its presets, its definitions their items.
const char* const kColourRegistryId = "KLUS";
const char* const kSchemesBankName = "Color Schemes";
const char* const kModeNameDefinition = "audio.modMain.uicolor-params.mode-name";
const char* const kPaletteDefinition = "audio.modMain.uicolor-params.palette";

// The item bytes a string or raw parameter of one group and one element writes for itself: its
// definition's name, then its data set.
CError* writeDataItem(const char* definition, int32_t dataType, bool singleElement, CAudioParamData& items,
                      int32_t id, CByteBuffer& out) {
    CAudioParamStorage storage;
    storage.setFormat(1, dataType, true, singleElement);
    const double value = double(id);
    CAudioParamUpdate update;
    update.elementCount = 1;
    update.replace = true;
    update.dataType = dataType;
    update.isSingleGroup = true;
    update.isSingleElement = singleElement;
    update.values = &value;
    update.items = &items;
    storage.applyUpdate(update);
    CWriteSeqBuffer buffer;
    if (CError* error = buffer.writeString(CString(definition))) return error;
    if (CError* error = storage.save(buffer, -1)) return error;
    buffer.moveTo(out);
    return nullptr;
}

std::string trimmedLine(const std::string& text) {
    const size_t a = text.find_first_not_of(" \t\r");
    if (a == std::string::npos) return std::string();
    return text.substr(a, text.find_last_not_of(" \t\r") - a + 1);
}

bool isTone(const std::string& text) {
    return text.size() == 6 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

int runColourSchemes(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: halmira-tool %s\n", kSchemesUsage);
        return 2;
    }
    const char* file = argv[2];
    const char* schemes = argv[3];
    std::ifstream in(schemes);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", schemes);
        return 1;
    }
    CKeptConsole console;
    CPaletteEditor editor;
    if (CError* error = editor.build(file)) {
        console.dump();
        return failWithError(file, error);
    }
    CPtrArray<CAudioPresetBank> banks;
    CAudioPresetBank& bank = banks.addNew();
    // The bank's name is its row in the UI colour presets window, where the schemes are picked.
    bank.setName(CString(kSchemesBankName));
    CAudioPreset* preset = nullptr;
    std::string firstName;
    // Writes the scheme begun last: the palette's data with its tones, and its name.
    const auto finish = [&](const std::string& name) -> CError* {
        CWriteSeqBuffer data;
        if (CError* error = editor.palette->writePaletteData(data)) return error;
        CByteBuffer bytes;
        data.moveTo(bytes);
        CAudioParamData items;
        const int32_t nameId = items.addString(CString(name.c_str()));
        const int32_t paletteId = items.addRaw(bytes);
        if (CError* error = writeDataItem(kModeNameDefinition, CAudioParamStorage::kDataString, true, items,
                                          nameId, preset->items().findOrInsert(CString("mode-name"))->value))
            return error;
        return writeDataItem(kPaletteDefinition, CAudioParamStorage::kDataRaw, false, items, paletteId,
                             preset->items().findOrInsert(CString("palette"))->value);
    };
    std::string text, current;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        text = trimmedLine(text);
        if (text.empty() || text[0] == '#') continue;
        const auto fail = [&](const std::string& why) {
            std::fprintf(stderr, "%s:%d: %s\n", schemes, line, why.c_str());
            return 1;
        };
        if (text.compare(0, 7, "scheme ") == 0) {
            if (preset) {
                if (CError* error = finish(current)) return failWithError(schemes, error);
            }
            current = trimmedLine(text.substr(7));
            if (firstName.empty()) firstName = current;
            preset = &bank.addPreset();
            preset->setName(CString((std::string(kColourRegistryId) + ":" + current).c_str()));
            // Every scheme starts from the palette's own colours.
            if (CError* error = editor.applyDefaults()) return failWithError(file, error);
            continue;
        }
        if (!preset) return fail("a colour before any scheme");
        std::istringstream fields(text);
        std::string name, tone;
        fields >> name;
        CDynamicColor* color = editor.palette->findColor(CString(name.c_str()));
        // An alias stores its parent's values: its own tones would be dropped.
        if (!color || !color->isEditable() || color->isCopyParentColor || color->resolveAlias() != color ||
            !color->shortName.equals(CString(name.c_str())))
            return fail("the palette has no editable colour '" + name + "'");
        static const char* const kToneNames[] = {"tone", "tone2", "tone3"};
        int tones = 0;
        bool settings = false;
        while (fields >> tone) {
            // brightness=B and contrast=C follow the tones: how the colour's ramp runs from dark
            // to its tone, for a colour whose surfaces are drawn from the middle of its ramp.
            const size_t equals = tone.find('=');
            if (equals != std::string::npos) {
                const std::string key = tone.substr(0, equals), text = tone.substr(equals + 1);
                char* end = nullptr;
                const double value = std::strtod(text.c_str(), &end);
                const bool number = !text.empty() && end && *end == '\0' && std::isfinite(value);
                if (key == "brightness") {
                    if (!number || value < -100 || value > 100)
                        return fail("'" + tone + "': brightness is a number from -100 to 100");
                } else if (key == "contrast") {
                    if (!number || value < 0 || value > 1)
                        return fail("'" + tone + "': contrast is a number from 0 to 1");
                } else {
                    return fail("'" + tone + "': only brightness= and contrast= follow the tones");
                }
                if (tones == 0)
                    return fail("expected: COLOUR TONE [TONE2 [TONE3]] [brightness=B] [contrast=C]");
                if (CError* error = color->setAttrDouble(CString(key.c_str()), value, true))
                    return failWithError(schemes, error);
                settings = true;
                continue;
            }
            if (settings || tones == 3 || !isTone(tone))
                return fail("'" + tone +
                            "' is not a tone (RRGGBB, at most three, before brightness= and contrast=)");
            if (CError* error = color->setAttr(CString(kToneNames[tones]), CString(tone.c_str()), true))
                return failWithError(schemes, error);
            ++tones;
        }
        if (tones == 0) return fail("expected: COLOUR TONE [TONE2 [TONE3]] [brightness=B] [contrast=C]");
    }
    if (!preset) {
        std::fprintf(stderr, "%s: no scheme\n", schemes);
        return 1;
    }
    if (CError* error = finish(current)) return failWithError(schemes, error);
    CWriteSeqBuffer list;
    CError* error = CAudioPresetBank::savePresetList(banks, list);
    if (!error) error = writeCompressedFile(argv[4], list, CAppData::kTagList);
    CWriteSeqBuffer name;
    if (!error) error = name.writeString(CString(firstName.c_str()));
    if (!error) error = writeCompressedFile(argv[5], name, CAppData::kTagString);
    if (error) {
        console.dump();
        return failWithError(schemes, error);
    }
    return 0;
}

// Squares of one ramp entry, side kCell, with a gap after each group of three.
constexpr int32_t kCell = 12;
constexpr int32_t kGap = 4;

void fillCell(std::vector<uint8_t>& pixels, int32_t width, int32_t x0, int32_t y0, uint32_t rgba) {
    for (int32_t y = y0; y < y0 + kCell; ++y)
        for (int32_t x = x0; x < x0 + kCell; ++x) std::memcpy(&pixels[size_t((y * width + x) * 4)], &rgba, 4);
}

int runPalettePng(int argc, char** argv) {
    if (argc < 3) return 2;
    const char* file = argv[2];
    const char* dataFile = nullptr;
    const char* png = nullptr;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc)
            dataFile = argv[++i];
        else if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
            png = argv[++i];
        else
            return 2;
    }
    if (!png) return 2;
    CKeptConsole console;
    CAudioSide audioSide;
    CPaletteEditor editor;
    CError* error = audioSide.start();
    if (!error) error = editor.build(file, &audioSide.pluginRoot);
    CByteBuffer data;
    if (!error && !dataFile) {
        // The palette's own defaults, as the build stores them for the parameter.
        error = editor.applyDefaults();
        CWriteSeqBuffer out;
        if (!error) error = editor.palette->writePaletteData(out);
        out.moveTo(data);
    }
    if (!error && dataFile) {
        std::vector<uint8_t> bytes;
        if (!readFile(dataFile, bytes)) {
            std::fprintf(stderr, "%s: cannot be read\n", dataFile);
            return 1;
        }
        // An 'adat' block as the build writes it, else the palette data as it is.
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        if (CError* notBlock = reader.readCompressedData(data, CAppData::kTagData)) {
            CError::destroy(notBlock);
            data.resize(int32_t(bytes.size()));
            if (!bytes.empty()) std::memcpy(data.data(), bytes.data(), bytes.size());
        }
    }
    CParamBridge* bridge = nullptr;
    CParamInterfaceClientConnector* connector = nullptr;
    if (!error) error = connectPalette(editor.root, editor.palette, bridge, connector);
    if (!error) {
        // Written into the parameter: the palette applies it when the change comes back.
        CByteBuffer written(data);
        bridge->setDataItem(0, 0, 0, written);
        error = connector->pollBaseData();
        const CByteBuffer& applied = editor.palette->appliedData();
        if (!error &&
            (applied.size() != data.size() ||
             (data.size() > 0 && std::memcmp(applied.data(), data.data(), size_t(data.size())) != 0)))
            error = chainError(
                nullptr, KEL_LOC("Tools/CmdUiPalette", __LINE__), CString::emptyString,
                CString("@kelstr_CmdUiPalette_run_NotApplied The palette data could not be applied."));
    }
    if (error) {
        console.dump();
        return failWithError(file, error);
    }

    std::vector<std::pair<std::string, CDynamicColorData*>> rows;
    for (const auto& node : editor.palette->colorMap()) {
        CDynamicColor* color = node.value;
        if (color->isCopyParentColor || !color->colorData || node.key != color->shortName) continue;
        rows.emplace_back(narrowText(node.key), color->colorData);
    }
    int32_t columns = 1;
    for (const auto& row : rows)
        columns = std::max(columns, row.second->entryCount() + (row.second->isHoverable() ? 1 : 0));
    const int32_t width = columns * (3 * kCell + kGap) + kGap;
    const int32_t height = int32_t(rows.size()) * (kCell + kGap) + kGap;
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 0);
    for (size_t r = 0; r < rows.size(); ++r) {
        const int32_t y = kGap + int32_t(r) * (kCell + kGap);
        CDynamicColorData* data = rows[r].second;
        int32_t group = 0;
        auto drawRamp = [&](const CColor* color) {
            const int32_t x = kGap + group * (3 * kCell + kGap);
            for (int32_t k = 0; k < 3; ++k)
                fillCell(pixels, width, x + k * kCell, y,
                         color->entryOrWhite(k == 0 ? 0 : (k == 1 ? 128 : 255)));
            ++group;
        };
        for (int32_t i = 0; i < data->entryCount(); ++i) drawRamp(data->entry(i));
        if (data->hover()) drawRamp(data->hover());
        std::printf("%s\n", rows[r].first.c_str());
    }
    std::string message;
    if (!platform::writePngFile(png, pixels.data(), width, height, width * 4, &message)) {
        std::fprintf(stderr, "%s: %s\n", png, message.c_str());
        return 1;
    }
    return 0;
}

int runPalette(int argc, char** argv) {
    const int status = runPalettePng(argc, argv);
    if (status == 2) std::fprintf(stderr, "usage: halmira-tool %s\n", kPngUsage);
    return status;
}

const CToolCommand s_palette("ui", "palette", kPngUsage, runPalette);
const CToolCommand s_paletteData("ui", "palette-data", kDataUsage, runPaletteData);
const CToolCommand s_colourSchemes("ui", "colour-schemes", kSchemesUsage, runColourSchemes);

} // namespace

} // namespace kel::tool

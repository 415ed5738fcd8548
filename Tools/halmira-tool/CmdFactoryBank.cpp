// halmira-tool factory-bank: writes the factory bank (one zlib block tagged 'abnk') by building
// instances from the product's compiled definitions, setting each preset's values through the
// parameters and storing the master registry's state, so that every preset holds every stored
// parameter in the form the plug-in reads back.
//
// The description, one statement per line ('#' starts a comment line, blank lines are skipped):
//   preset NAME                         starts a preset on a fresh instance (every default)
//   set PARAM GROUP ELEMENT TEXT        PARAM relative to plugin.modMain; TEXT as the parameter's
//                                       converter reads it ("6.0" dB, "1000" Hz, "Peaking"...)
// A statement out of place, a parameter without a definition, a text the converter does not
// understand or an instance that cannot be built ends the command with "FILE:LINE: reason" and
// status 1, leaving OUT untouched.
#include "ToolCommand.h"
#include "ToolSupport.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "Audio/Wrapper/CAudioWrapper.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CFileWriter.h"
#include "Core/Streams/CResourceMap.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kel::tool {

namespace {

const char* const kUsage = "factory-bank DEFINITIONS.kdef DYNMODE.alst IN.txt OUT [PRESET-FOLDER]";

// An instance without a host: nothing to tell anyone.
class CBankWrapper : public CAudioWrapper {
public:
    void notifyHostParam(int32_t, double) override {}
    void hostTouch(int32_t) override {}
    void hostRelease(int32_t) override {}
    void onProgramChange(const CUpdateRecord*) override {}
};

std::string trimmed(const std::string& text) {
    const size_t a = text.find_first_not_of(" \t\r");
    if (a == std::string::npos) return std::string();
    const size_t b = text.find_last_not_of(" \t\r");
    return text.substr(a, b - a + 1);
}

std::string message(CError* error) {
    const CByteBuffer utf8 = CByteBuffer::initUtf8(CError::getText(error));
    CError::destroy(error);
    return std::string(reinterpret_cast<const char*>(utf8.data()));
}

int fail(const char* in, int line, const std::string& reason) {
    std::fprintf(stderr, "%s:%d: %s\n", in, line, reason.c_str());
    return 1;
}

// A file as an embedded resource: its length (little-endian) then its bytes.
bool readResource(const char* path, std::vector<uint8_t>& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    const uint32_t n = uint32_t(bytes.size());
    out = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
}

struct Setting {
    int line;
    std::string param;
    int32_t group;
    int32_t element;
    std::string text;
};
struct PresetText {
    std::string name;
    std::vector<Setting> settings;
};

// One preset: a fresh instance, its settings, the master registry's stored state.
int buildPreset(const char* in, const PresetText& text, CAudioPreset& preset) {
    CBankWrapper wrapper;
    if (CError* error = wrapper.init()) return fail(in, 0, "the instance cannot be built: " + message(error));
    wrapper.open();
    CAudioParamCollector* collector = wrapper.paramCollector();
    for (const Setting& s : text.settings) {
        CAudioParam* param = collector->getParam(CString(("plugin.modMain." + s.param).c_str()));
        const CAudioParamInfo* info = param ? param->info() : nullptr;
        if (!info || info->dataType != 0 || info->converters.count() < 1)
            return fail(in, s.line, "'" + s.param + "' is no real parameter with a definition");
        bool ok = false;
        double value = info->converters[0]->textToValue(*info, 0, CString(s.text.c_str()), &ok);
        if (!ok) return fail(in, s.line, "'" + s.text + "' is not a value of " + s.param);
        CAudioParamUpdate update;
        update.group = s.group;
        update.firstElement = s.element;
        update.elementCount = 1;
        update.values = &value;
        update.isSingleGroup = info->isSingleGroup;
        update.isSingleElement = info->isSingleElement;
        param->applyUpdate(update, nullptr, CAudioParamChangeContext());
    }
    CAudioParamRegistry* registry = wrapper.paramRegistry();
    if (!registry) return fail(in, 0, "the instance has no master registry");
    // The preset carries its title among its values too, as the registry's name parameter holds
    // it, so that one restored on its own (a preset file a host loads as an instance's state)
    // keeps its name, as a program chosen from the bank does; otherwise the defaults' "Default"
    // arrives after the preset's name and renames the program. Written as the registry writes
    // it, so that the registry does not take it for a rename here.
    CAudioParam* nameParam = collector->getParam(CString("plugin.modMain.preset-name"));
    if (!nameParam) return fail(in, 0, "the instance has no preset name parameter");
    CString prefix, title;
    splitPresetName(CString(text.name.c_str()), prefix, title);
    nameParam->setText(0, 0, title, registry, nullptr, CAudioParamChangeContext());
    registry->storePreset(preset, -1);
    preset.setName(CString(text.name.c_str()));
    return 0;
}

int runFactoryBank(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr,
                     "factory-bank: expected DEFINITIONS, DYNMODE, IN, OUT and an optional PRESET-FOLDER\n"
                     "usage: halmira-tool %s\n",
                     kUsage);
        return 2;
    }
    const char* in = argv[3];
    const char* outName = argv[4];
    std::ifstream file(in);
    if (!file) return fail(in, 0, "cannot be read");
    std::vector<PresetText> presets;
    std::string text;
    int line = 0;
    while (std::getline(file, text)) {
        ++line;
        text = trimmed(text);
        if (text.empty() || text[0] == '#') continue;
        const size_t blank = text.find_first_of(" \t");
        const std::string word = text.substr(0, blank);
        const std::string rest = blank == std::string::npos ? std::string() : trimmed(text.substr(blank));
        if (word == "preset") {
            if (rest.empty()) return fail(in, line, "expected: preset NAME");
            presets.push_back({rest, {}});
        } else if (word == "set") {
            if (presets.empty()) return fail(in, line, "set before any preset");
            std::istringstream fields(rest);
            Setting s{line, {}, 0, 0, {}};
            if (!(fields >> s.param >> s.group >> s.element) || s.group < 0 || s.group > 31 ||
                s.element < 0 || s.element > 31)
                return fail(in, line, "expected: set PARAM GROUP ELEMENT TEXT");
            std::getline(fields, s.text);
            s.text = trimmed(s.text);
            if (s.text.empty()) return fail(in, line, "expected: set PARAM GROUP ELEMENT TEXT");
            presets.back().settings.push_back(s);
        } else {
            return fail(in, line, "unknown statement '" + word + "'");
        }
    }

    // The application as the plug-in starts it, without a factory bank and with its stores in a
    // folder of its own, so that no user setting reaches the bank.
    std::vector<uint8_t> definitions, dynmodes;
    if (!readResource(argv[1], definitions)) return fail(argv[1], 0, "cannot be read");
    if (!readResource(argv[2], dynmodes)) return fail(argv[2], 0, "cannot be read");
    const CEmbeddedResource table[] = {
        {dynmodes.data(), "AppDataLocal_dynmode-presets"},
        {definitions.data(), "SharedData.xml"},
        {nullptr, nullptr},
    };
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path(ec) / ("halmira-bank-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder, ec);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    setenv("HOME", folder.c_str(), 1);
    if (!CObjectTypeRegistry::findCreator(CString("audio:param")))
        if (CError* error = registerAudioTypes()) return fail(in, 0, message(error));
    if (CError* error = processStartup(table)) {
        std::filesystem::remove_all(folder, ec);
        return fail(argv[1], 0, "the application does not start: " + message(error));
    }

    int status = 0;
    CAudioPresetBank bank;
    bank.setName(CString("Factory ROM"));
    for (const PresetText& p : presets) {
        status = buildPreset(in, p, bank.addPreset());
        if (status) break;
    }
    if (status == 0) {
        CWriteSeqBuffer record;
        CError* error = bank.save(record);
        if (!error) error = tool::writeCompressedFile(outName, record, CAudioPresetBank::kBlockTag);
        if (error) status = fail(outName, 0, message(error));
    }
    // Each preset also as a preset file of its own ("NN.cpf", counted from 0), for the host
    // harness, which loads one the way a host restores an instance's state.
    for (int32_t i = 0; status == 0 && argc == 6 && i < bank.presetCount(); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/%02d.cpf", int(i));
        const std::string path = std::string(argv[5]) + name;
        CWriteSeqBuffer record;
        CError* error = bank.presetAt(i)->save(record);
        if (!error) error = tool::writeCompressedFile(path.c_str(), record, CAudioPreset::kBlockTag);
        if (error) status = fail(path.c_str(), 0, message(error));
    }
    processShutdown();
    std::filesystem::remove_all(folder, ec);
    return status;
}

const CToolCommand s_factoryBank("factory-bank", kUsage, runFactoryBank);

} // namespace

} // namespace kel::tool

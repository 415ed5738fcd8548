// halmira-tool ui palette / ui palette-data: the palette of an editor definition, built headless.
//   ui palette-data FILE.xml OUT
//       builds the definition, returns every editable colour of its palette to its definition
//       defaults (what palette data without records does) and writes the palette data that
//       results as one zlib block tagged 'adat': the stored default of "uicolor-palette".
//   ui palette FILE.xml [--data FILE] --png OUT
//       builds the definition, applies the default palette data (as above) or the given file
//       (raw palette data, or an 'adat' block as palette-data writes it) and draws one row per
//       colour with a record of its own, in name order: each gradient entry, then the hover ramp,
//       as three squares (ramp entries 0, 128 and 255). The names are printed, one row a line.
// A definition that does not build or holds no palette, or data that cannot be applied, ends with
// its error on standard error and status 1; bad arguments give status 2.
#include "ToolCommand.h"
#include "ToolSupport.h"

#include "Core/App/CAppData.h"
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
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"
#include "UI/UITypes.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kel::tool {

namespace {

const char* const kDataUsage = "ui palette-data FILE.xml OUT";
const char* const kPngUsage = "ui palette FILE.xml [--data FILE] --png OUT";
const char* const kResourceName = "halmira-tool-ui-palette.xml";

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

std::string narrow(const CString& text) {
    const CByteBuffer utf8 = CByteBuffer::initUtf8(text);
    return std::string(reinterpret_cast<const char*>(utf8.data()), size_t(utf8.size()));
}

int fail(const char* file, CError* error) {
    std::fprintf(stderr, "%s: %s", file, narrow(CError::getText(error)).c_str());
    CError::destroy(error);
    return 1;
}

// The built editor and its palette; the tree goes with the object.
class CPaletteEditor {
public:
    ~CPaletteEditor() {
        if (root) root->destroy();
        CResourceMap::unregisterResource(kResourceName);
    }
    CError* build(const char* file) {
        static const CObjectCreatorEntry bridge[] = {
            {"ui:ui-event-bridge", createObjectOf<CStdEventBridge>, CStdEventBridge::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        if (!CObjectTypeRegistry::findCreator(CString("ui:ui-event-bridge")))
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(bridge));
        if (!CObjectTypeRegistry::findCreator(CString("ui:dynamic-palette")))
            CError::destroy(registerUITypes());
        // A tree built while no shared tree exists is read-only, and applying palette data
        // writes the colours' attributes: the tool gives the editor an empty shared tree.
        if (!CObject::sharedRoot()) {
            static CObject shared;
            shared.initAsRoot(nullptr);
            CObject::setSharedRoot(&shared);
        }
        if (CError* error = CDefinitionCompiler::compileFile(CString(file), m_bytes)) return error;
        CResourceMap::registerResource(kResourceName, m_bytes.data(), int32_t(m_bytes.size()));
        root = new CObject();
        root->initAsRoot(poolNew<CEventRegistry>());
        if (CError* error = root->loadXMLData(CString(kResourceName), true)) return error;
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

    CObject* root = nullptr;
    CDynamicPalette* palette = nullptr;

private:
    static CDynamicPalette* findPalette(CObject* object) {
        if (auto* p = dynamic_cast<CDynamicPalette*>(object)) return p;
        for (CObject* child : object->children())
            if (CDynamicPalette* p = findPalette(child)) return p;
        return nullptr;
    }
    std::vector<uint8_t> m_bytes;
};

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
        return fail(file, error);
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
    CPaletteEditor editor;
    CError* error = editor.build(file);
    if (!error && !dataFile) error = editor.applyDefaults();
    if (!error && dataFile) {
        std::vector<uint8_t> bytes;
        if (!readFile(dataFile, bytes)) {
            std::fprintf(stderr, "%s: cannot be read\n", dataFile);
            return 1;
        }
        CByteBuffer data;
        // An 'adat' block as the build writes it, else the palette data as it is.
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        if (CError* notBlock = reader.readCompressedData(data, CAppData::kTagData)) {
            CError::destroy(notBlock);
            data.resize(int32_t(bytes.size()));
            if (!bytes.empty()) std::memcpy(data.data(), bytes.data(), bytes.size());
        }
        error = editor.palette->applyPaletteBytes(data);
    }
    if (error) {
        console.dump();
        return fail(file, error);
    }

    std::vector<std::pair<std::string, CDynamicColorData*>> rows;
    for (const auto& node : editor.palette->colorMap()) {
        CDynamicColor* color = node.value;
        if (color->isCopyParentColor || !color->colorData || node.key != color->shortName) continue;
        rows.emplace_back(narrow(node.key), color->colorData);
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

} // namespace

} // namespace kel::tool

// halmira-tool dialog open|save|folder [--types EXT,...] [--multi] [--name NAME]
//                    [--folder-key KEY] [--answer PATH...|--cancel]
//
// The editor's file dialogs, run from the framework libraries this tool links (no host reaches
// them but through an editor). Builds a small editor tree (its event bridge, a requesting object that also
// listens to its own result event), asks CFileDialog for one dialog of the given mode and prints:
//
//   dialog ID                       when the dialog is scheduled
//   event file-chosen               when a result arrives, followed by
//   NAME=VALUE                      each argument of the result (reserved ones left out)
//   cancelled                       when the dialog ends without a result
//
// With --answer (paths, until the next option) or --cancel the dialog is answered through the
// headless answer queue; otherwise it opens as our dialog window on the X display. The remembered
// folders go to the application data of $XDG_CONFIG_HOME (or ~/.config), as the plug-in's do.
// Exit status 0 for a result or a cancel, 1 when the dialog could not run, 2 on a usage error.
#include "ToolCommand.h"

#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CConsole.h"
#include "Core/Base/KelLog.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Streams/CResourceMap.h"
#include "Other/CFont.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/PlatformSurface.h"
#include "UI/Dialogs/CFileDialog.h"
#include "UI/Dialogs/CFileDialogWindow.h"
#include "UI/Editor/UITypes.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kel;

namespace {

const char* const kUsage =
    "usage: halmira-tool dialog open|save|folder [--types EXT,...] [--multi] [--name NAME]\n"
    "                           [--folder-key KEY] [--answer PATH...|--cancel]\n";

std::string utf8(const CString& text) {
    const CByteBuffer bytes = CByteBuffer::initUtf8(text);
    return bytes.size() > 0 ? std::string(reinterpret_cast<const char*>(bytes.data())) : std::string();
}

CString fromUtf8(const std::string& text) {
    CString s;
    s.setFromUtf8(text.data(), int32_t(text.size()));
    return s;
}

// The library's log lines, on standard error.
class CErrorConsole final : public CConsole {
public:
    void clear() override {}
    void write(const char* text) override { std::fprintf(stderr, "log: %s\n", text); }
    CError* run() override { return nullptr; }
};

// Asks for the dialog and prints its result: it listens to its own result event.
class CDialogRequester final : public CObject {
public:
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setEventParamHandler("on-file-chosen", [](CObject* object, CAttrMap& parameters) -> CError* {
            auto* self = static_cast<CDialogRequester*>(object);
            self->heard = true;
            std::printf("event file-chosen\n");
            for (auto& node : parameters) {
                const std::string name = utf8(node.key);
                if (name == "sender" || name == "event-name" || name == "listener" || name == "listener-id" ||
                    name == "listener-proc")
                    continue;
                const CString* value = node.value.readText();
                std::printf("%s=%s\n", name.c_str(), value ? utf8(*value).c_str() : "");
            }
            std::fflush(stdout);
            return nullptr;
        });
    }
    CError* init() override {
        if (CError* error = CObject::init()) return error;
        listenObject(getFullName(), CString("file-chosen"), CString("on-file-chosen"));
        return nullptr;
    }
    bool heard = false;
};

void registerTypes() {
    CError::destroy(registerUITypes());
    static const CObjectCreatorEntry table[] = {
        {"host:dialog-requester", createObjectOf<CDialogRequester>, CDialogRequester::registerTypeEvents},
        {"ui:ui-event-bridge", createObjectOf<CStdEventBridge>, CStdEventBridge::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

// The dialog window's font, the one the build renders for the editor (the tool builds the
// embedded resources, so it cannot embed them itself).
constexpr const char* kFontResource = "../../../Gfx/Fonts/base.fnt";

std::vector<uint8_t> readFontFile() {
    std::ifstream in(HALMIRA_DIALOG_FONT, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int runDialog(int argc, char** argv) {
    const int first = 1;
    if (first >= argc) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    CFileDialogRequest request;
    const std::string modeWord = argv[first];
    if (modeWord == "open") {
        request.mode = CFileDialogRequest::kModeOpen;
    } else if (modeWord == "save") {
        request.mode = CFileDialogRequest::kModeSave;
    } else if (modeWord == "folder") {
        request.mode = CFileDialogRequest::kModeFolder;
    } else {
        std::fputs(kUsage, stderr);
        return 2;
    }
    request.eventName = CString("file-chosen");
    bool answered = false, cancel = false;
    std::vector<std::string> answer;
    for (int i = first + 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--types" && hasValue) {
            const std::string list = argv[++i];
            size_t start = 0;
            while (start <= list.size()) {
                const size_t comma = std::min(list.find(',', start), list.size());
                const std::string type = list.substr(start, comma - start);
                if (!type.empty()) request.fileTypes.findOrInsert(fromUtf8(type))->value = fromUtf8(type);
                start = comma + 1;
            }
        } else if (arg == "--multi") {
            request.isMultiSelect = true;
        } else if (arg == "--name" && hasValue) {
            request.fileName = fromUtf8(argv[++i]);
        } else if (arg == "--folder-key" && hasValue) {
            request.folderKey = fromUtf8(argv[++i]);
        } else if (arg == "--cancel") {
            cancel = true;
        } else if (arg == "--answer") {
            answered = true;
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) answer.push_back(argv[++i]);
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if ((answered && (cancel || answer.empty()))) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    CErrorConsole console;
    setConsole(&console);
    CMainRunLoop& loop = CMainRunLoop::main();
    loop.bindToCurrentThread();
    registerTypes();
    // Without a shared tree the editor tree would be read-only; an empty one stands in for it.
    CObject shared;
    shared.initAsRoot(nullptr);
    CObject::setSharedRoot(&shared);

    CAppDataGlobal global{CString(kVendorName), CString(kGroupName)};
    CAppDataLocal local{CString(kVendorName), CString(kGroupName), CString(kProductName)};
    CFileDialog::setAppDataStores(&global, &local);

    CFileDialogAnswerQueue answers;
    std::unique_ptr<platform::CDisplay> display;
    std::unique_ptr<CFileDialogWindowBackend> window;
    std::vector<uint8_t> fontBytes; // outlives the font made from it
    CFont font;
    if (answered || cancel) {
        if (cancel)
            answers.cancel();
        else
            answers.answer(answer);
        CFileDialog::setBackend(&answers);
    } else {
        std::string error;
        display = platform::CDisplay::open(&error);
        if (!display || std::strcmp(display->backendName(), "headless") == 0) {
            std::fprintf(stderr,
                         "halmira-tool: no X display for the dialog window%s%s; use --answer or --cancel\n",
                         error.empty() ? "" : ": ", error.c_str());
            setConsole(nullptr);
            return 1;
        }
        display->attachToRunLoop(&loop);
        fontBytes = readFontFile();
        if (fontBytes.empty())
            std::fprintf(stderr, "halmira-tool: the dialog's font %s cannot be read\n", HALMIRA_DIALOG_FONT);
        else
            CResourceMap::registerResource(CString(kFontResource), fontBytes.data(),
                                           int32_t(fontBytes.size()));
        if (CError* e = font.loadFromResource(CString(kFontResource))) {
            CError::log(e);
            CError::destroy(e);
        }
        window = std::make_unique<CFileDialogWindowBackend>(*display, &font);
        CFileDialog::setBackend(window.get());
    }

    static const char kTree[] = "<editor><ui:ui-event-bridge name=\"ui\">"
                                "<host:dialog-requester name=\"requester\"/>"
                                "</ui:ui-event-bridge></editor>";
    std::vector<uint8_t> compiled;
    int result = 0;
    CObject* root = nullptr;
    if (CError* e = CDefinitionCompiler::compileText(kTree, sizeof kTree - 1, "dialog.xml", compiled)) {
        CError::log(e);
        CError::destroy(e);
        result = 1;
    } else {
        CResourceMap::registerResource(CString("halmira-tool-dialog.xml"), compiled.data(),
                                       int32_t(compiled.size()));
        root = new CObject();
        root->initAsRoot(poolNew<CEventRegistry>());
        if (CError* e = root->loadXMLData(CString("halmira-tool-dialog.xml"), true)) {
            CError::log(e);
            CError::destroy(e);
            result = 1;
        }
    }
    auto* requester = root && result == 0
                          ? dynamic_cast<CDialogRequester*>(root->findObject(CString("ui.requester")))
                          : nullptr;
    if (requester) {
        const int32_t id = CFileDialog::nextId();
        if (CError* e = CFileDialog::open(requester, request)) {
            CError::log(e);
            CError::destroy(e);
            result = 1;
        } else {
            std::printf("dialog %d\n", id);
            std::fflush(stdout);
            loop.runUntil([] { return CFileDialog::pendingCount() == 0; }, 1e9);
            loop.runUntilIdle();
            if (!requester->heard) std::printf("cancelled\n");
        }
    } else {
        result = 1;
    }
    if (root) root->destroy();
    CResourceMap::unregisterResource(CString("halmira-tool-dialog.xml"));
    if (!fontBytes.empty()) CResourceMap::unregisterResource(CString(kFontResource));
    CFileDialog::setBackend(nullptr);
    CFileDialog::setAppDataStores(nullptr, nullptr);
    window.reset();
    if (display) display->attachToRunLoop(nullptr);
    display.reset();
    loop.runUntilIdle();
    CObject::setSharedRoot(nullptr);
    setConsole(nullptr);
    std::fflush(stdout);
    return result;
}

const kel::tool::CToolCommand s_dialog("dialog",
                                       "dialog open|save|folder [--types EXT,...] [--multi] [--name NAME] "
                                       "[--folder-key KEY] [--answer PATH...|--cancel]",
                                       runDialog);

} // namespace

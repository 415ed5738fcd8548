// The plug-in library's own entry: starts the application when the host loads the library and
// finishes it when the host unloads it, plus the few functions the host harness calls. Only the
// plug-in library compiles this file; it is linked after the framework, so that its start-up
// object is built after every other static object of the library and destroyed before them.
#include "Audio/AAX/CAudioWrapperAAXEditor.h"
#include "Audio/Processes/HalmBandBank.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "Audio/Wrapper/CRehearsalMeasures.h"
#include "Core/App/CApplication.h"
#include "Core/Base/KelLog.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CXmlReader.h"
#include "Core/Streams/CResourceMap.h"
#include "Core/Threads/CWorkerThreadPool.h"
#include "FFT/VecLibrary.h"
#include "Other/CImageLayer.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"
#include "UI/Editor/UITypes.h"
#include "UI/Views/CHostViewDisplay.h"
#include "UI/Views/CWindowRenderer.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#define KEL_SOURCE "PluginLibrary"

extern const kel::CEmbeddedResource kHalmiraResources[];

#define HALMIRA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

bool s_startFailed = false;

// A set, non-empty environment variable, or null.
const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// What the host harness asks of the library for a test run, read once at the start. A host sets
// none of them:
//   HALMIRA_LOG_FILE            the log's file from the first line on
//   HALMIRA_VIRTUAL_CLOCK=1     the main run loop runs on a virtual clock, which the loop moves
//                               itself, so that what the editor draws is the same on every run
//   HALMIRA_PAINT_WORKERS=N     forces the paint's worker budget
//   HALMIRA_EDITOR_DEFINITION   an editor definition file compiled at the start and used instead
//                               of the embedded one; a path that is no readable editor definition
//                               is named in the log and the embedded one is used
//   HALMIRA_VECTOR_WIDTH=256    no 512-bit registers, as on a processor without AVX-512: the FFT
//                               runs its 256-bit form and the band bank at most four lanes (the
//                               same results to the bit); any other value is named in the log
struct CHarnessSettings {
    kel::CVirtualClock clock;
    bool virtualClock = false;
    bool forcedWorkers = false;
    std::vector<uint8_t> editorDefinition;

    void applyEarly() {
        if (const char* path = environment("HALMIRA_LOG_FILE")) kel::setLogFilePath(kel::CString(path));
        if (const char* v = environment("HALMIRA_VIRTUAL_CLOCK"); v && v[0] != '0') {
            virtualClock = true;
            kel::CMainRunLoop::main().setClock(&clock);
        }
        if (const char* width = environment("HALMIRA_VECTOR_WIDTH")) {
            if (std::string(width) == "256") {
                kel::vecAllowWideForm(false);
                kel::halmBandBankLimitLanes(4);
            } else {
                kel::logLine("HALMIRA_VECTOR_WIDTH '%s' is not used: only 256 is known.", width);
            }
        }
        if (const char* n = environment("HALMIRA_PAINT_WORKERS")) {
            char* end = nullptr;
            const long budget = std::strtol(n, &end, 10);
            if (*end == '\0' && budget >= 0 && budget <= 1024) {
                forcedWorkers = true;
                kel::CWindowRenderer::setForcedWorkerBudget(int32_t(budget));
            }
        }
    }
    // Larger files are no editor definition (the product's own is a few hundred kilobytes).
    static constexpr off_t kMaxDefinitionBytes = 64 << 20;

    // After the embedded resources: the definition replaces theirs. Nothing here fails the start:
    // a path that gives no usable editor definition would leave every editor empty, so it is
    // named in the log and the embedded definition stays.
    void applyDefinition() {
        const char* path = environment("HALMIRA_EDITOR_DEFINITION");
        if (!path) return;
        const std::string reason = compileDefinition(path);
        if (reason.empty()) {
            kel::CResourceMap::registerResource(kel::CString("UserInterface.xml"), editorDefinition.data(),
                                                int32_t(editorDefinition.size()));
            return;
        }
        editorDefinition.clear();
        kel::logLine(
            "HALMIRA_EDITOR_DEFINITION '%s' is not used: %s. The built-in editor definition is used.", path,
            reason.c_str());
    }
    // Compiles the file into editorDefinition; what was wrong with it, or empty.
    std::string compileDefinition(const char* path) {
        struct stat info {};
        if (stat(path, &info) != 0) return "it cannot be read";
        if (!S_ISREG(info.st_mode)) return "it is not a regular file";
        if (info.st_size > kMaxDefinitionBytes) return "it is larger than 64 MB";
        std::unique_ptr<kel::CXmlElement> root;
        if (kel::CError* error = kel::CXmlReader::parseFile(kel::CString(path), root))
            return takeFirstLine(error);
        // An editor opens the window renderer at this path of the loaded tree: a definition
        // without it (another kind of definition, or none) would open nothing.
        if (!findObjectPath(*root, kel::CAudioWrapperAAXEditor::kWindowRendererPath))
            return std::string("it defines no '") + kel::CAudioWrapperAAXEditor::kWindowRendererPath +
                   "', so it is no editor definition";
        if (kel::CError* error =
                kel::CDefinitionCompiler::compile(*root, kel::CString(path), editorDefinition))
            return takeFirstLine(error);
        return {};
    }
    static std::string takeFirstLine(kel::CError* error) {
        const kel::CString line = error->lines().count() > 0 ? error->lines()[0] : kel::CString();
        kel::CError::destroy(error);
        return line.isWide() ? std::string("the definition is invalid") : std::string(line.narrowData());
    }
    // Whether the elements below root hold objects named by the dotted path, one level each.
    static bool findObjectPath(const kel::CXmlElement& root, const std::string& path) {
        const kel::CXmlElement* at = &root;
        for (size_t from = 0; at && from <= path.size();) {
            const size_t dot = std::min(path.find('.', from), path.size());
            const std::string name = path.substr(from, dot - from);
            const kel::CXmlElement* next = nullptr;
            for (const auto& child : at->children) {
                const kel::CXmlAttribute* attribute = child->findAttribute("name");
                if (attribute && attribute->value == name) {
                    next = child.get();
                    break;
                }
            }
            at = next;
            from = dot + 1;
        }
        return at != nullptr;
    }
    void undo() {
        if (!editorDefinition.empty())
            kel::CResourceMap::unregisterResource(kel::CString("UserInterface.xml"));
        if (forcedWorkers) kel::CWindowRenderer::setForcedWorkerBudget(-1);
        // The clock lives in this library: the loop must not keep it.
        if (virtualClock) kel::CMainRunLoop::main().setClock(nullptr);
    }
};

// Where the library keeps what it measured of an instance's set-up between processes:
// HALMIRA_CACHE_DIR when set, else the user's cache folder.
std::string cacheFolder() {
    if (const char* folder = environment("HALMIRA_CACHE_DIR")) return folder;
    if (const char* cache = environment("XDG_CACHE_HOME")) return std::string(cache) + "/halmira";
    if (const char* home = environment("HOME")) return std::string(home) + "/.cache/halmira";
    return {};
}

struct CLibraryLifetime {
    CLibraryLifetime() {
        m_harness.applyEarly();
        kel::CRehearsalMeasures::setStoreFolder(cacheFolder());
        // The library's types first, the audio library's and the editor's: the start loads the
        // definitions that name them, and a host opens the editor from this library alone.
        kel::CError* typesError = kel::registerAudioTypes();
        kel::reportApplicationError(typesError);
        kel::CError* uiTypesError = kel::registerUITypes();
        kel::reportApplicationError(uiTypesError);
        kel::CError* error = kel::processStartup(kHalmiraResources);
        if (!error) m_harness.applyDefinition();
        s_startFailed = error != nullptr;
        // Logged and freed; the library stays loaded.
        kel::reportApplicationError(error);
    }
    ~CLibraryLifetime() {
        kel::processShutdown();
        // The image sets went with the shared tree; the resampler contexts their scaled copies
        // kept in a pool would outlive the library.
        kel::CImageLayer::releaseResamplerPool();
        // The editors are gone: their displays go before the loop they joined.
        kel::CHostViewDisplay::releaseAll();
        m_harness.undo();
        // The loop's pending calls point into this library's code: they go with it.
        kel::CMainRunLoop::releaseMain();
        kel::setLogFilePath(kel::CString::emptyString);
    }

private:
    CHarnessSettings m_harness;
};

CLibraryLifetime s_lifetime;

} // namespace

// 0 when the start succeeded, 1 when it reported an error. Any thread.
HALMIRA_EXPORT int HalmiraStartupStatus() {
    return s_startFailed ? 1 : 0;
}

// Runs the library's main run loop until nothing is due, at most maxTurns turns; returns the
// calls run. The host calls it on the thread that loaded the library. [main thread]
HALMIRA_EXPORT int HalmiraRunMainLoop(int maxTurns) {
    kel::CMainRunLoop& loop = kel::CMainRunLoop::main();
    loop.bindToCurrentThread();
    return loop.runUntilIdle(maxTurns);
}

// The host's shutdown hook, called before the library is closed: stops the parked worker threads
// while joining them cannot wait on the loader's lock. [main thread]
HALMIRA_EXPORT void HalmiraPrepareUnload() {
    kel::CWorkerThreadPool::releaseIdleThreads();
}

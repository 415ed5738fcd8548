// The plug-in library's own entry: starts the application when the host loads the library and
// finishes it when the host unloads it, plus the few functions the host harness calls. Only the
// plug-in library compiles this file; it is linked after the framework, so that its start-up
// object is built after every other static object of the library and destroyed before them.
#include "Audio/Wrapper/AudioTypes.h"
#include "Core/App/CApplication.h"
#include "Core/Base/KelLog.h"
#include "Core/Threads/CWorkerThreadPool.h"
#include "Platform/CMainRunLoop.h"

#include <cstdlib>

extern const kel::CEmbeddedResource kHalmiraResources[];

#define HALMIRA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

bool s_startFailed = false;

struct CLibraryLifetime {
    CLibraryLifetime() {
        // The harness reads the lines of the start through a log file it names before loading.
        if (const char* path = std::getenv("HALMIRA_LOG_FILE"); path && *path)
            kel::setLogFilePath(kel::CString(path));
        // The audio library's types first: the start loads the definitions that name them.
        kel::CError* typesError = kel::registerAudioTypes();
        kel::reportApplicationError(typesError);
        kel::CError* error = kel::processStartup(kHalmiraResources);
        s_startFailed = error != nullptr;
        // Logged and freed; the library stays loaded.
        kel::reportApplicationError(error);
    }
    ~CLibraryLifetime() {
        kel::processShutdown();
        // The loop's pending calls point into this library's code: they go with it.
        kel::CMainRunLoop::releaseMain();
        kel::setLogFilePath(kel::CString::emptyString);
    }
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

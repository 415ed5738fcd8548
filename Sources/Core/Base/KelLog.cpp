#include "Core/Base/KelLog.h"

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CConsole.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>

namespace kel {

namespace {

struct CLogState {
    std::recursive_mutex mutex;
    CString path;          // guarded by mutex
    std::FILE* file = nullptr;
    bool rewrite = true;   // the next open starts the file afresh
    std::atomic<CConsole*> console{nullptr};

    ~CLogState() {
        if (file) std::fclose(file);
    }
};

CLogState& logState() {
    // Built on first use and never destroyed, so that static destructors may still log.
    // In static storage rather than on the heap: when the library is unloaded its memory goes
    // with it, so a load/unload cycle leaks nothing.
    alignas(CLogState) static unsigned char storage[sizeof(CLogState)];
    static CLogState* state = new (storage) CLogState;
    return *state;
}

} // namespace

void writeLog(const char* text, bool addLineEnd) {
    if (!text) text = "";
    CLogState& s = logState();
    if (CConsole* console = s.console.load(std::memory_order_acquire)) console->write(text);

    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (s.path.isEmpty()) return;
    if (!s.file || s.rewrite) {
        if (s.file) std::fclose(s.file);
        const CByteBuffer name = CByteBuffer::initUtf8(s.path);
        s.file = std::fopen(reinterpret_cast<const char*>(name.data()), s.rewrite ? "wb" : "ab");
        s.rewrite = false;
        if (!s.file) return; // a log that cannot be written is ignored
    }
    std::fputs(text, s.file);
    if (addLineEnd) std::fputc('\n', s.file);
    std::fflush(s.file);
}

void logLine(const char* format, ...) {
    char buffer[kLogLineBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    writeLog(buffer, true);
}

void restartLog() {
    CLogState& s = logState();
    if (CConsole* console = s.console.load(std::memory_order_acquire)) console->clear();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.rewrite = true;
}

void setLogFilePath(const CString& path) {
    CLogState& s = logState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (s.file) {
        std::fclose(s.file);
        s.file = nullptr;
    }
    s.path.assign(path);
    s.rewrite = true;
}

CString getLogFilePath() {
    CLogState& s = logState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.path;
}

void setConsole(CConsole* console) { logState().console.store(console, std::memory_order_release); }

CConsole* getConsole() { return logState().console.load(std::memory_order_acquire); }

} // namespace kel

// The system's one diagnostic output. Error lines, progress and timing lines go to an optional
// console object and to an optional log file. The shipped configuration has neither, so lines are
// formatted and dropped; tests and the host harness set a log path or install a console.
// Writing waits for a recursive log mutex and does file I/O, so the render thread never logs in
// steady state.
#pragma once

#include "Core/Base/CString.h"

namespace kel {

class CConsole;

// Log lines are formatted into a buffer of this size; a longer line is cut to 1,023 characters.
constexpr int kLogLineBytes = 1024;

// A text as a log line can hold it: narrow, whatever it was (a narrow text is shared, not copied).
// [any thread]
inline CString narrowForLog(const CString& text) {
    return text.isWide() ? CString::initNarrowCopy(text) : text;
}

// A name for a log line on the render thread, which copies nothing: "?" for a wide one.
// [any thread]
inline const char* logName(const CString& name) {
    return name.isWide() ? "?" : name.narrowData();
}

// Writes one zero-terminated 8-bit text to the console and the log file. [any thread, not audio]
void writeLog(const char* text, bool addLineEnd);

// Formats a line printf-style into the line buffer and writes it with a line end.
// [any thread, not audio]
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Clears the console, when one is installed, and makes the next file write start the file afresh.
// [any thread, not audio]
void restartLog();

// The log file. Empty (the default) means no file. Setting a path makes the next write start that
// file afresh. The file is written through a handle of its own; the process's standard streams
// are never touched. [any thread, not audio]
void setLogFilePath(const CString& path);
CString getLogFilePath();

// The console receiving every line, or null. The caller keeps ownership. [any thread]
void setConsole(CConsole* console);
CConsole* getConsole();

} // namespace kel

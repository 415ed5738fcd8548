// Optional receivers of log lines. CConsole is the interface the log writes to; CConsoleWindow
// keeps the most recent 250 lines for a diagnostic view and owns a thread named "console" that
// sleeps on its signal until it is stopped. Nothing installs a console in the shipped product.
// Any thread but the render thread may write (logging is not for the render thread); each
// console guards its own lines with a mutex.
#pragma once

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CStringArray.h"
#include "Core/Threads/CThread.h"

#include <mutex>

namespace kel {

class CConsole : public CCheckedObject {
public:
    // Drops every line. [any thread, not audio]
    virtual void clear() = 0;
    // Takes one line of the log. [any thread, not audio]
    virtual void write(const char* text) = 0;
    // The body of the console's own thread. [any thread, not audio]
    virtual CError* run() = 0;
};

class CConsoleWindow : public CConsole, public CThread {
public:
    static constexpr int kMaxLines = 250;

    // Both bases bring the pool's allocation operators; they are the same.
    using CConsole::operator new;
    using CConsole::operator delete;

    // [any thread, not audio]
    CConsoleWindow();
    // Stops the thread before the lines go. [main thread]
    ~CConsoleWindow() override;

    // [any thread, not audio]
    void clear() override;
    // Appends the text as one line and drops the oldest line beyond 250. [any thread, not audio]
    void write(const char* text) override;
    // The body of the console's thread (for both bases): waits for its signal until a stop is
    // requested. [any thread, not audio]
    CError* run() override;

    // Starts the thread unless it runs already (a start failure is logged); stop requests it to
    // end and joins it. [main thread]
    void start();
    void stop();

    // A copy of the lines, oldest first. [any thread, not audio]
    CStringArray lines() const;

private:
    mutable std::recursive_mutex m_linesMutex;
    CStringArray m_lines;
};

} // namespace kel

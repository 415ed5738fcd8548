// Optional receivers of log lines. CConsole is the interface the log writes to; CConsoleWindow
// keeps the most recent 250 lines for a diagnostic view. Nothing installs a console in the
// shipped product. Any thread may write; each console guards its own lines.
#pragma once

#include "Core/CCheckedObject.h"
#include "Core/CStringArray.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kel {

class CConsole : public CCheckedObject {
public:
    virtual void clear() = 0;
    virtual void write(const char* text) = 0;
    virtual void run() = 0;
};

class CConsoleWindow : public CConsole {
public:
    static constexpr int kMaxLines = 250;

    ~CConsoleWindow() override;

    void clear() override;
    // Appends the text as one line and drops the oldest line beyond 250.
    void write(const char* text) override;
    // The body of the console's thread: waits for its signal until a stop is requested.
    void run() override;

    // Starts the thread named "console"; stop requests it to end and joins it.
    void start();
    void stop();

    // A copy of the lines, oldest first.
    CStringArray lines() const;

private:
    mutable std::recursive_mutex m_linesMutex;
    CStringArray m_lines;

    std::mutex m_signalMutex;
    std::condition_variable m_signal;
    std::atomic<bool> m_stopRequested{false};
    std::thread m_thread;
};

} // namespace kel

/*
 * Keeps a bounded list of lines under one mutex; separately, a thread that handles no lines sleeps
 * until stop() wakes it.
 */
#include "Core/CConsole.h"

#include <pthread.h>

namespace kel {

CConsoleWindow::~CConsoleWindow() { stop(); }

void CConsoleWindow::clear() {
    std::lock_guard<std::recursive_mutex> lock(m_linesMutex);
    m_lines.clear();
}

void CConsoleWindow::write(const char* text) {
    std::lock_guard<std::recursive_mutex> lock(m_linesMutex);
    m_lines.addCStr(text ? text : "");
    // Each call adds one line under the lock, so one removal is enough: 251 becomes 250.
    if (m_lines.count() > kMaxLines) m_lines.removeAt(0);
}

CStringArray CConsoleWindow::lines() const {
    std::lock_guard<std::recursive_mutex> lock(m_linesMutex);
    return m_lines;
}

void CConsoleWindow::run() {
    std::unique_lock<std::mutex> lock(m_signalMutex);
    while (!m_stopRequested.load(std::memory_order_acquire)) m_signal.wait(lock);
}

void CConsoleWindow::start() {
    if (m_thread.joinable()) return;
    m_stopRequested.store(false, std::memory_order_release);
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "console");
        run();
    });
}

void CConsoleWindow::stop() {
    {
        // Holding the mutex that run() waits with keeps the store and notify from falling between
        // its flag check and its wait, which would leave join() blocked.
        std::lock_guard<std::mutex> lock(m_signalMutex);
        m_stopRequested.store(true, std::memory_order_release);
    }
    m_signal.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

} // namespace kel

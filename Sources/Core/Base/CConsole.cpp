/*
 * Keeps a bounded list of text lines, reached only under one mutex, while a separate thread just
 * waits to be told to stop.
 */
#include "Core/Base/CConsole.h"

#include "Core/Base/CError.h"

namespace kel {

CConsoleWindow::CConsoleWindow() : CThread(CString("console")) {}

CConsoleWindow::~CConsoleWindow() {
    stopThread();
}

void CConsoleWindow::clear() {
    std::lock_guard<std::recursive_mutex> lock(m_linesMutex);
    m_lines.clear();
}

void CConsoleWindow::write(const char* text) {
    std::lock_guard<std::recursive_mutex> lock(m_linesMutex);
    m_lines.addCStr(text ? text : "");
    // Each call adds one line, so removing one is enough: the 251st drops the oldest and leaves
    // 250.
    if (m_lines.count() > kMaxLines) m_lines.removeAt(0);
}

CStringArray CConsoleWindow::lines() const {
    std::lock_guard<std::recursive_mutex> lock(m_linesMutex);
    return m_lines;
}

CError* CConsoleWindow::run() {
    while (waitForSignal()) {
    }
    return nullptr;
}

void CConsoleWindow::start() {
    if (isRunning()) return;
    if (CError* error = runThread(false)) reportApplicationError(error);
}

void CConsoleWindow::stop() {
    stopThread();
}

} // namespace kel

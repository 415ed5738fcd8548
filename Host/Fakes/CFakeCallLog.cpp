/*
 * Keeps a shared list of call lines and answers questions about it. Readers get copies made under
 * the mutex, so they can walk them while other threads go on adding.
 */
#include "Fakes/CFakeCallLog.h"

namespace kel {

std::vector<std::string> CFakeCallLog::lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::vector<std::string> CFakeCallLog::linesStartingWith(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> found;
    // A line shorter than the prefix compares unequal; order is kept.
    for (const std::string& line : m_lines)
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}

size_t CFakeCallLog::count(const std::string& line) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const std::string& each : m_lines)
        if (each == line) ++n;
    return n;
}

void CFakeCallLog::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

} // namespace kel

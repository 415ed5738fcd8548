// Helpers every test suite needs in the same form: framework strings and error lines as
// std::string, environment variables set for a scope, log lines collected, and a temporary folder
// per test (Support/TempFolder.h). Test code only; called from the test's own thread (the log
// capture from any).
#pragma once

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CConsole.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Base/KelLog.h"
#include "Support/TempFolder.h"

#include <sched.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kel::test {

// How characters a test's std::string cannot show one to one are written: as '?' from 128 on
// (messages compared with ASCII literals), as their byte below 256 (paths and texts whose
// Latin-1 characters a test compares byte for byte), with '?' above, or as the framework's own
// UTF-8 encoding (texts handed on to the system, compared with UTF-8 literals), which drops zero
// characters, surrogates and values above U+10FFFF.
enum class CHighChars { Ascii, Latin1, Utf8 };

// A framework string as a std::string: the one conversion every suite uses.
inline std::string text(const kel::CString& s, CHighChars high = CHighChars::Ascii) {
    if (high == CHighChars::Utf8) {
        const kel::CByteBuffer bytes = kel::CByteBuffer::initUtf8(s);
        // The size counts the closing zero byte.
        return bytes.size() > 1
                   ? std::string(reinterpret_cast<const char*>(bytes.data()), size_t(bytes.size() - 1))
                   : std::string();
    }
    const char32_t limit = high == CHighChars::Ascii ? 128 : 256;
    std::string out;
    out.reserve(size_t(s.length()));
    for (int32_t i = 0; i < s.length(); ++i) {
        const char32_t c = s.charAt(i);
        out += c < limit ? char(c) : '?';
    }
    return out;
}

// The short name the suites' helpers call; their headers bring it in with a using-declaration, so
// one unit may include several of them.
inline std::string str(const kel::CString& s) {
    return text(s);
}

// Every line of an error (message first, then the locations), without taking it.
inline std::vector<std::string> errorLines(const kel::CError* error, CHighChars high = CHighChars::Ascii) {
    std::vector<std::string> lines;
    if (!error) return lines;
    for (int32_t i = 0; i < error->lines().count(); ++i) lines.push_back(text(error->lines()[i], high));
    return lines;
}

// Every line of an error; the error is destroyed. An empty list means success.
inline std::vector<std::string> takeLines(kel::CError* error, CHighChars high = CHighChars::Ascii) {
    std::vector<std::string> lines = errorLines(error, high);
    kel::CError::destroy(error);
    return lines;
}

// The message line alone; the error is destroyed. Empty for success.
inline std::string takeMessage(kel::CError* error, CHighChars high = CHighChars::Ascii) {
    std::vector<std::string> lines = takeLines(error, high);
    return lines.empty() ? std::string() : std::move(lines[0]);
}

// Sets or clears environment variables for the life of the object, restoring the old values
// (in reverse order, so a variable changed twice gets its first value back).
class CEnvironment {
public:
    CEnvironment() = default;
    CEnvironment(const CEnvironment&) = delete;
    CEnvironment& operator=(const CEnvironment&) = delete;
    ~CEnvironment() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    void set(const char* name, const std::string& value) {
        save(name);
        setenv(name, value.c_str(), 1);
    }
    void clear(const char* name) {
        save(name);
        unsetenv(name);
    }

private:
    void save(const char* name) {
        const char* old = std::getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Collects the log lines while it is installed as the log's console (one at a time).
class CLogCapture : public kel::CConsole {
public:
    CLogCapture() { kel::setConsole(this); }
    ~CLogCapture() override { kel::setConsole(nullptr); }
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;
    void clear() override {}
    void write(const char* text) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(text);
    }
    kel::CError* run() override { return nullptr; }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// The calling thread narrowed to some of the processors it may run on, as "taskset -c" does for a
// process, for the scope; the mask it had is restored at the end. pinned() is false when the
// mask could not be set (then nothing changed).
class CAffinityScope {
public:
    explicit CAffinityScope(int32_t count) {
        CPU_ZERO(&m_saved);
        if (sched_getaffinity(0, sizeof(m_saved), &m_saved) != 0) return;
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        int32_t taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &narrowed);
                ++taken;
            }
        m_pinned = taken == count && sched_setaffinity(0, sizeof(narrowed), &narrowed) == 0;
    }
    ~CAffinityScope() {
        if (m_pinned) sched_setaffinity(0, sizeof(m_saved), &m_saved);
    }
    CAffinityScope(const CAffinityScope&) = delete;
    CAffinityScope& operator=(const CAffinityScope&) = delete;
    bool pinned() const { return m_pinned; }
    // Processors in the mask the thread had before the scope.
    int32_t savedCount() const { return CPU_COUNT(&m_saved); }

private:
    cpu_set_t m_saved;
    bool m_pinned = false;
};

} // namespace kel::test

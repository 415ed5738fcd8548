// The stand-in host's record of every call the plug-in makes into it: one line per call, the
// interface and operation first ("Controller.ReportLatency 64"), so tests and the harness can
// check what was called and in which order. Guarded, since the plug-in may call from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace kel {

class CFakeCallLog {
public:
    // Appends "what arg1 arg2 …". [any thread]
    template <typename... Args>
    void add(const char* what, const Args&... args) {
        std::ostringstream line;
        line << what;
        ((line << ' ' << args), ...);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line.str());
    }
    // A copy of the lines so far. [any thread]
    std::vector<std::string> lines() const;
    // The lines that begin with prefix. [any thread]
    std::vector<std::string> linesStartingWith(const std::string& prefix) const;
    // [any thread]
    size_t count(const std::string& line) const;
    // [any thread]
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// A host object's reference count. The stand-in host owns its objects, so the count never
// deletes; it lets tests check that the plug-in gives back every reference it took, and no more.
class CFakeRefCount {
public:
    uint32_t addRef() { return uint32_t(++m_refs); }
    uint32_t release() {
        const int32_t refs = --m_refs;
        if (refs < 0) m_overReleased = true;
        return uint32_t(refs < 0 ? 0 : refs);
    }
    int32_t refs() const { return m_refs.load(); }
    // A Release without a matching reference happened.
    bool overReleased() const { return m_overReleased.load(); }

private:
    std::atomic<int32_t> m_refs{0};
    std::atomic<bool> m_overReleased{false};
};

} // namespace kel

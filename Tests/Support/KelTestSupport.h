// Helpers every test suite needs in the same form: framework strings and error lines as
// std::string, environment variables set for a scope, and a temporary folder per test. Test code
// only; called from the test's own thread.
#pragma once

#include "Core/Base/CError.h"
#include "Core/Base/CString.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kel::test {

// How characters a test's std::string cannot show one to one are written: as '?' from 128 on
// (messages compared with ASCII literals), or as their byte below 256 (paths and texts whose
// Latin-1 characters a test compares byte for byte), with '?' above.
enum class CHighChars { Ascii, Latin1 };

inline std::string text(const kel::CString& s, CHighChars high = CHighChars::Ascii) {
    const char32_t limit = high == CHighChars::Ascii ? 128 : 256;
    std::string out;
    out.reserve(size_t(s.length()));
    for (int32_t i = 0; i < s.length(); ++i) {
        const char32_t c = s.charAt(i);
        out += c < limit ? char(c) : '?';
    }
    return out;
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

// A fresh folder "halmira-<tag>-XXXXXX" in the system temporary folder, removed with everything in
// it when the object goes. path() is the folder's real path without a trailing '/', empty when
// the folder could not be made (a test checks that before using it).
class CTempFolder {
public:
    explicit CTempFolder(const std::string& tag = "test") {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) return;
        std::string pattern = (base / ("halmira-" + tag + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) return;
        const std::filesystem::path real = std::filesystem::canonical(pattern, ec);
        m_path = ec ? pattern : real.string();
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;
    ~CTempFolder() {
        if (m_path.empty()) return;
        namespace fs = std::filesystem;
        // A test may leave folders read-only to provoke write errors: give them back to the owner
        // first, or their contents could not be removed.
        std::error_code ec;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(m_path, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code ignored;
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(m_path, ec);
    }

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

} // namespace kel::test

// A decimal-comma locale in force for the process's numbers while the object lives, for the tests
// that text the product writes keeps its dot whatever locale the host has set. Test code only;
// the locale is process-wide, so the tests that use it must not run beside others on threads.
#pragma once

#include "TempFolder.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace kel::test {

// Puts "de_DE.UTF-8" in force for LC_NUMERIC (active() says whether it could be) and gives the
// process back its LC_NUMERIC and LOCPATH when it goes. The locale is compiled from the machine's
// sources by localedef, which takes a second or two: under the tests' cache folder
// (HALMIRA_CACHE_DIR) once for every process of every run, into a folder made beside it and then
// renamed into place, so a process never reads a half-written one and a second process that
// compiled it at the same time keeps the first one's; without that folder, into a temporary
// folder of the object's own.
class CDecimalCommaLocale {
public:
    CDecimalCommaLocale() {
        const char* oldPath = std::getenv("LOCPATH");
        m_hadPath = oldPath != nullptr;
        if (oldPath) m_savedPath = oldPath;
        if (const char* numeric = std::setlocale(LC_NUMERIC, nullptr)) m_savedNumeric = numeric;
        const std::string folder = compiledFolder();
        if (folder.empty()) return;
        setenv("LOCPATH", folder.c_str(), 1);
        m_active = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    CDecimalCommaLocale(const CDecimalCommaLocale&) = delete;
    CDecimalCommaLocale& operator=(const CDecimalCommaLocale&) = delete;
    ~CDecimalCommaLocale() { restore(); }

    bool active() const { return m_active; }

    // Gives the process its LC_NUMERIC and LOCPATH back now (the destructor does it otherwise).
    void restore() {
        if (m_restored) return;
        m_restored = true;
        std::setlocale(LC_NUMERIC, m_savedNumeric.c_str());
        if (m_hadPath)
            setenv("LOCPATH", m_savedPath.c_str(), 1);
        else
            unsetenv("LOCPATH");
    }

private:
    static bool compile(const std::string& folder) {
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    // The folder LOCPATH names, holding de_DE.UTF-8; empty when no locale could be compiled.
    std::string compiledFolder() {
        namespace fs = std::filesystem;
        const char* cache = std::getenv("HALMIRA_CACHE_DIR");
        if (!cache || !*cache) {
            m_temp = std::make_unique<CTempFolder>("locale");
            return !m_temp->path().empty() && compile(m_temp->path()) ? m_temp->path() : std::string();
        }
        const fs::path shared = fs::path(cache) / "locale";
        std::error_code ec;
        if (fs::exists(shared / "de_DE.UTF-8" / "LC_NUMERIC", ec)) return shared.string();
        fs::create_directories(cache, ec);
        std::string pattern = (fs::path(cache) / "locale-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return {};
        const bool built = compile(pattern);
        // A folder that another process renamed into place first stays; ours goes.
        if (built) fs::rename(pattern, shared, ec);
        fs::remove_all(pattern, ec);
        return built && fs::exists(shared / "de_DE.UTF-8" / "LC_NUMERIC", ec) ? shared.string()
                                                                              : std::string();
    }

    bool m_active = false;
    bool m_restored = false;
    bool m_hadPath = false;
    std::string m_savedPath;
    std::string m_savedNumeric = "C";
    std::unique_ptr<CTempFolder> m_temp;
};

} // namespace kel::test

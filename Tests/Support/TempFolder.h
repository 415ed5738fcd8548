// A temporary folder per test or benchmark, removed with everything in it. Standard C++ and
// POSIX only, so that suites without the framework or GoogleTest use it too. Test code only;
// called from the test's own thread.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kel::test {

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

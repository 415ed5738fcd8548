/*
 * Finds the bundle and the configuration folders, asking the environment before the loader, the
 * password database or a fixed default. bundlePath feeds ownBinaryPath's answer to
 * bundlePathOfBinary, and an empty string travels through as "not found". Nothing is cached, so a
 * changed variable counts from the next call.
 */
#include "Platform/PlatformPaths.h"

#include <cstdlib>
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace kel::platform {

namespace {

// Stops at one character so that the root survives: "///" becomes "/".
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// home + "/.config", without doubling the slash of a home at the root.
std::string configUnder(const char* home) {
    std::string base = withoutTrailingSlashes(home);
    if (base == "/") base.clear();
    return base + "/.config";
}

// Strictly longer, so a folder named just ".aaxplugin" does not match.
bool endsWith(const std::string& text, const char* suffix) {
    const std::string s(suffix);
    return text.size() > s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

// Any address inside this library will do for dladdr.
void anchor() {}

} // namespace

std::string bundlePath() {
    if (const char* overridden = std::getenv(kBundlePathVariable)) return withoutTrailingSlashes(overridden);
    const std::string binary = ownBinaryPath();
    return binary.empty() ? std::string() : bundlePathOfBinary(binary);
}

// From "/p/A.aaxplugin/Contents/A.so" this cuts "A.so", then "Contents", and stops at
// "/p/A.aaxplugin", the innermost match.
std::string bundlePathOfBinary(const std::string& binaryPath) {
    if (binaryPath.empty() || binaryPath[0] != '/') return {};
    std::string path = withoutTrailingSlashes(binaryPath);
    // Walk up one folder at a time; the binary itself is never the bundle.
    for (;;) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0) return {};
        path.resize(slash);
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        const size_t nameStart = path.rfind('/') + 1;
        if (endsWith(path.substr(nameStart), kBundleSuffix)) return path;
    }
}

std::string ownBinaryPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&anchor), &info) == 0 || !info.dli_fname || !info.dli_fname[0])
        return {};
    // Resolves symbolic links and makes a relative loader name absolute, which bundlePathOfBinary
    // requires; the result is malloc'ed and must be freed.
    char* resolved = realpath(info.dli_fname, nullptr);
    if (!resolved) return {};
    std::string path(resolved);
    std::free(resolved);
    return path;
}

std::string userConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // The XDG rules say a relative value is to be ignored.
    if (xdg && xdg[0] == '/') return withoutTrailingSlashes(xdg);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return configUnder(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to report, hence the fallback size.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A missing user also returns 0, with found left null; pw_dir points into buffer, so it is
    // copied before returning.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return configUnder(found->pw_dir);
    return {};
}

std::string systemConfigFolder() {
    if (const char* dirs = std::getenv("XDG_CONFIG_DIRS")) {
        std::string list(dirs);
        size_t start = 0;
        // For "etc:/opt/xdg/" the relative "etc" is skipped and "/opt/xdg" returned.
        while (start <= list.size()) {
            size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            const std::string entry = list.substr(start, end - start);
            if (!entry.empty() && entry[0] == '/') return withoutTrailingSlashes(entry);
            start = end + 1;
        }
    }
    return "/etc/xdg";
}

} // namespace kel::platform

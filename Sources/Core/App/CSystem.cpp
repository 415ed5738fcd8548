/*
 * Wraps POSIX file and folder calls for framework strings, next to purely textual path work, UUID
 * parsing and the final handling of errors. A path bound for the system goes through toSystemPath,
 * which gives '/' separators and UTF-8 bytes, and then through bytesOf. Failures are reported by a
 * bool or an empty string; collectFiles alone builds a CError, which the caller then owns and can
 * hand to printError or takeErrorText. The only shared state is the bundle path and folder, filled
 * by initBundlePath.
 */
#include "Core/App/CSystem.h"

#include "Core/Base/CError.h"
#include "Platform/PlatformPaths.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kel {

namespace {

const char* const kFolderError = "@kelstr_CSystem_collectFiles_FolderError Folder '%1' cannot be opened";

// getcwd is given this much room, the terminator included.
constexpr size_t kCurrentFolderBytes = 1025;

bool isSeparator(char32_t c) {
    return c == U'/' || c == U'\\';
}

// The pointer belongs to the buffer, so callers keep the buffer in a named variable until the
// system call has returned.
const char* bytesOf(const CByteBuffer& buffer) {
    return reinterpret_cast<const char*>(buffer.data());
}

CString fromUtf8(const std::string& text) {
    CString result;
    result.assignUTF8(text.c_str());
    return result;
}

bool matchesPattern(const CString& text, const CString& pattern) {
    return pattern.isWide() ? CString::matchesWildcard(text, pattern.wideData(), 0)
                            : CString::matchesWildcard(text, pattern.narrowData(), 0);
}

int hexDigit(char32_t c) {
    if (c >= U'0' && c <= U'9') return int(c - U'0');
    if (c >= U'a' && c <= U'f') return int(c - U'a') + 10;
    if (c >= U'A' && c <= U'F') return int(c - U'A') + 10;
    return -1;
}

// The entry's type; filesystems that do not fill d_type are asked through lstat, so that a
// symbolic link stays a file (and is never followed into a loop).
unsigned char entryType(const dirent* entry, const CString& fullPath) {
    if (entry->d_type != DT_UNKNOWN) return entry->d_type;
    struct stat info {};
    const CByteBuffer path = CSystem::toSystemPath(fullPath);
    if (lstat(bytesOf(path), &info) != 0) return DT_UNKNOWN;
    // IFTODT moves the file type bits of the mode down to a d_type code: mode 0100644 becomes 8,
    // DT_REG. When lstat fails, the DT_UNKNOWN returned above makes collectFiles pass over the
    // entry.
    return static_cast<unsigned char>(IFTODT(info.st_mode));
}

} // namespace

CString CSystem::bundlePath;
CString CSystem::bundleFolder;

void CSystem::initBundlePath() {
    const std::string found = platform::bundlePath();
    if (!found.empty()) bundlePath = fromUtf8(found);
    // A folder set beforehand is kept. Otherwise it is the path up to and including its last '/':
    // "/apps/tool" gives "/apps/".
    if (bundleFolder.isEmpty()) {
        const int32_t slash = bundlePath.findLast("/");
        if (slash >= 0) bundleFolder = CString::substring(bundlePath, 0, slash + 1);
    }
}

CString CSystem::getUserPreferencesFolder() {
    return getPreferencesFolder(true);
}

CString CSystem::getLocalPreferencesFolder() {
    return getPreferencesFolder(false);
}

CString CSystem::getPreferencesFolder(bool userDomain) {
    const std::string folder = userDomain ? platform::userConfigFolder() : platform::systemConfigFolder();
    if (folder.empty()) return CString();
    CString result = fromUtf8(folder);
    if (result.isEmpty()) return result;
    // Callers can append a file name directly, while an empty result still means that there is no
    // such folder.
    if (result.charAt(result.length() - 1) != U'/') result.appendChar(U'/');
    return result;
}

bool CSystem::isFolder(const CString& path) {
    // The empty path stands for the current folder. For other paths the test is whether the folder
    // can be opened, so one without read permission counts as missing.
    if (path.isEmpty()) return true;
    const CByteBuffer systemPath = toSystemPath(path);
    DIR* folder = opendir(bytesOf(systemPath));
    if (!folder) return false;
    closedir(folder);
    return true;
}

// Builds the path one element at a time and creates each folder that is missing, so "a/b/c" tries
// "a", "a/b" and "a/b/c". Folders made before a failure stay in place.
bool CSystem::createFolderPath(const CString& path) {
    const int32_t n = path.length();
    if (n == 0) return false;
    CString accumulated;
    int32_t i = 0;
    while (i < n) {
        if (isSeparator(path.charAt(i))) {
            accumulated.appendChar(U'/');
            ++i;
            continue;
        }
        int32_t end = i;
        while (end < n && !isSeparator(path.charAt(end))) ++end;
        accumulated.append(CString::substring(path, i, end - i));
        // An element ending in ':' is a drive or volume name. It gets its '/' before the test, so
        // that "d:" is looked up as the root "d:/".
        const bool afterColon = accumulated.charAt(accumulated.length() - 1) == U':';
        if (afterColon) accumulated.appendChar(U'/');
        if (!isFolder(accumulated)) {
            const CByteBuffer systemPath = toSystemPath(accumulated);
            // Another process may create the same folder at the same moment: what counts is that
            // it exists afterwards.
            if (mkdir(bytesOf(systemPath), 0755) != 0 && !(errno == EEXIST && isFolder(accumulated)))
                return false;
        }
        if (!afterColon) accumulated.appendChar(U'/');
        // Steps over the separator that ended the element, since its '/' has already been
        // appended.
        i = end < n ? end + 1 : end;
    }
    return true;
}

CString CSystem::getFileExtension(const CString& path) {
    // Only the last element can hold the extension: a '.' in a folder name is no extension.
    int32_t dot = -1;
    // Searches backwards, so the last '.' wins: "a.b/Data.TXT" gives "txt", and "a.b/data" stops
    // at the '/' and gives the empty string.
    for (int32_t i = path.length() - 1; i >= 0; --i) {
        const char32_t c = path.charAt(i);
        if (isSeparator(c)) break;
        if (c == U'.') {
            dot = i;
            break;
        }
    }
    if (dot < 0) return CString();
    return CString::initLowerCase(CString::substring(path, dot + 1));
}

CByteBuffer CSystem::toSystemPath(const CString& path) {
    if (path.find("\\") < 0) return CByteBuffer::initUtf8(path);
    CString copy(path);
    copy.replaceAll("\\", "/");
    return CByteBuffer::initUtf8(copy);
}

// Adds to list without clearing it, keyed by full path, so a file met twice has one entry. After
// an error the entries found so far remain.
CError* CSystem::collectFiles(const CString& folder, bool recursive, bool includeFolders, CFileList& list,
                              const CStringArray& includePatterns, const CStringArray& excludePatterns) {
    CString base(folder);
    if (base.isEmpty())
        base = "./";
    else if (!isSeparator(base.charAt(base.length() - 1)))
        base.appendChar(U'/');

    const CByteBuffer systemPath = toSystemPath(base);
    DIR* dir = opendir(bytesOf(systemPath));
    if (!dir)
        return chainError(nullptr, KEL_LOC("Core/CSystem", __LINE__), CString::emptyString, kFolderError,
                          base);

    CError* error = nullptr;
    while (const dirent* entry = readdir(dir)) {
        CString name;
        name.assignUTF8(entry->d_name);
        // Besides hidden entries this skips "." and "..", which would otherwise make the recursion
        // run without end.
        if (name.isEmpty() || name.charAt(0) == U'.') continue;
        const CString fullPath = CString::concatStr(base, name);
        const unsigned char type = entryType(entry, fullPath);
        // Bit 8 is set in DT_REG (8), DT_LNK (10) and DT_SOCK (12), but not in DT_DIR (4), DT_FIFO
        // (1), DT_CHR (2) or DT_BLK (6).
        if (type & 8) {
            // Regular files, and also symbolic links and sockets.
            if (matchesFileFilters(name, includePatterns, excludePatterns))
                list.findOrInsert(fullPath)->value.name = name;
        } else if (type == DT_DIR) {
            // Without recursion folders are left out even when includeFolders is set. The name
            // patterns apply to files alone, so a folder is listed and searched whatever its name.
            if (!recursive) continue;
            if (includeFolders) {
                CFileListEntry& listed = list.findOrInsert(fullPath)->value;
                listed.name = name;
                listed.isFolder = true;
            }
            error = collectFiles(CString::concat(fullPath, "/"), true, includeFolders, list, includePatterns,
                                 excludePatterns);
            if (error) {
                error = chainError(error, KEL_LOC("Core/CSystem", __LINE__));
                // Leaves the loop instead of returning, so that every level of the recursion still
                // closes its own folder.
                break;
            }
        }
    }
    closedir(dir);
    return error;
}

bool CSystem::matchesFileFilters(const CString& name, const CStringArray& includePatterns,
                                 const CStringArray& excludePatterns) {
    const CString lower = CString::initLowerCase(name);
    // Exclusion is tested first and wins over a matching include pattern. An empty include list
    // accepts every name that is not excluded. Only the name is put in lower case; patterns are
    // used as given.
    for (const CString& pattern : excludePatterns)
        if (matchesPattern(lower, pattern)) return false;
    if (includePatterns.count() == 0) return true;
    for (const CString& pattern : includePatterns)
        if (matchesPattern(lower, pattern)) return true;
    return false;
}

CString CSystem::getFullPath(const CString& path) {
    if (path.isEmpty()) return CString();
    CString full = isSeparator(path.charAt(0)) ? CString(path) : CString::concatStr(getCurrentFolder(), path);
    full.replaceAll("\\", "/");
    // "/./" has to go before "/../" is resolved: in "/a/./../b" the step below would otherwise
    // drop the "." instead of the "a". Each search starts afresh, because a replacement can form a
    // new match, as in "/././".
    for (int32_t p = full.find("/./"); p >= 0; p = full.find("/./")) full.replaceAt(p, 3, "/");
    for (int32_t p = full.find("/../"); p >= 0; p = full.find("/../")) {
        if (p == 0) {
            // The parent of the root is the root.
            full.replaceAt(0, 4, "/");
            continue;
        }
        // Drop the element before "/../": everything after the '/' that precedes it.
        const int32_t previous = full.findLast("/", p - 1);
        // In "/a/b/../c" p is 4 and previous is 2, so five characters from index 3 are removed,
        // leaving "/a/c".
        full.replaceAt(previous + 1, p + 4 - (previous + 1), "");
    }
    return full;
}

CString CSystem::getCurrentFolder() {
    char buffer[kCurrentFolderBytes];
    CString result;
    // Fails as well when the path does not fit the buffer; the result is then empty.
    if (!getcwd(buffer, sizeof buffer)) return result;
    result.assignUTF8(buffer);
    if (!result.isEmpty() && result.charAt(result.length() - 1) != U'/') result.appendChar(U'/');
    return result;
}

// Rewrites path as an absolute one with single '/' separators: "a\\b//c" becomes "/a/b/c".
void CSystem::normalizePath(CString& path, bool trailingSlash) {
    CString out;
    bool seenSeparator = false;
    bool inSeparatorRun = false;
    for (int32_t i = 0; i < path.length(); ++i) {
        const char32_t c = path.charAt(i);
        if (isSeparator(c)) {
            if (!inSeparatorRun) out.appendChar(U'/');
            seenSeparator = inSeparatorRun = true;
            continue;
        }
        inSeparatorRun = false;
        // Spaces are dropped only up to the first separator; later ones belong to folder or file
        // names.
        if (!seenSeparator && c == U' ') continue;
        out.appendChar(c);
    }
    // Guarantees at least one character for the charAt calls below.
    if (out.isEmpty()) out = "/";
    // After a volume name the '/' belongs behind the colon, not at the front: "d:x" becomes "d:/x"
    // and "d:" becomes "d:/".
    const int32_t colon = out.findLast(":");
    if (colon >= 0) {
        if (colon == out.length() - 1)
            out.appendChar(U'/');
        else if (out.charAt(colon + 1) != U'/')
            out.replaceAt(colon + 1, 0, "/");
    } else if (out.charAt(0) != U'/') {
        out.replaceAt(0, 0, "/");
    }
    if (trailingSlash && out.charAt(out.length() - 1) != U'/') out.appendChar(U'/');
    path = out;
}

bool CSystem::exists(const CString& path) {
    if (path.isEmpty()) return true;
    const CByteBuffer systemPath = toSystemPath(path);
    // access follows symbolic links, so a link whose target is gone does not exist here.
    return access(bytesOf(systemPath), F_OK) == 0;
}

bool CSystem::isOlder(const CString& path, const CString& otherPath) {
    int64_t first = 0;
    int64_t second = 0;
    // A time that cannot be read, for either path, counts as older. Equal times do not, and as
    // they are whole seconds, two files written within the same second can compare as equal.
    if (!getModificationTime(path, first) || !getModificationTime(otherPath, second)) return true;
    return first < second;
}

bool CSystem::getModificationTime(const CString& path, int64_t& seconds) {
    struct stat info {};
    const CByteBuffer systemPath = toSystemPath(path);
    if (stat(bytesOf(systemPath), &info) != 0) return false;
    seconds = int64_t(info.st_mtime);
    return true;
}

bool CSystem::deleteFile(const CString& path) {
    const CByteBuffer systemPath = toSystemPath(path);
    // POSIX remove also takes folders, provided they are empty; deleteFolder relies on this and
    // does not delete any contents.
    return std::remove(bytesOf(systemPath)) == 0;
}

bool CSystem::deleteFolder(const CString& path) {
    const CByteBuffer systemPath = toSystemPath(path);
    return std::remove(bytesOf(systemPath)) == 0;
}

bool CSystem::renameFile(const CString& from, const CString& to) {
    const CByteBuffer fromPath = toSystemPath(from);
    const CByteBuffer toPath = toSystemPath(to);
    // On POSIX an existing file at the new path is replaced, and a move to another file system
    // fails.
    return std::rename(bytesOf(fromPath), bytesOf(toPath)) == 0;
}

bool CSystem::parseUUID(const CString& text, uint8_t bytes[16]) {
    for (int i = 0; i < 16; ++i) bytes[i] = 0;
    if (text.length() < 36) return false;
    // Where the 32 digits stand; the characters between the groups are not looked at.
    static const int8_t kDigitPositions[32] = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11,
                                               12, 14, 15, 16, 17, 19, 20, 21, 22, 24, 25,
                                               26, 27, 28, 29, 30, 31, 32, 33, 34, 35};
    for (int i = 0; i < 32; ++i) {
        const int digit = hexDigit(text.charAt(kDigitPositions[i]));
        if (digit < 0) return false;
        // The even digit fills the upper half and the odd one the lower, so "3f" gives 0x30 | 0x0f
        // = 0x3f. This needs the bytes zeroed above; after a bad digit those already filled keep
        // their values.
        bytes[i / 2] = uint8_t(bytes[i / 2] | (i % 2 == 0 ? digit << 4 : digit));
    }
    return true;
}

void CSystem::printError(CError* error) {
    if (!error) return;
    // An empty first line marks an error whose output has already been shown, as after a printed
    // usage. It is not printed, but still destroyed, so the caller must not use error afterwards.
    if (error->lines().count() > 0 && !error->lines()[0].isEmpty()) CError::print(error);
    CError::destroy(error);
}

CString CSystem::takeErrorText(CError* error) {
    if (!error) return CString();
    // The text is fetched before the error it comes from is destroyed; error is invalid once this
    // method returns.
    CString text = CError::getText(error);
    CError::destroy(error);
    return text;
}

} // namespace kel

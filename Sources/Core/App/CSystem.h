// The framework's static services between object code and the file system: where the plug-in
// bundle lies, where settings are kept, folder tests and creation, file extensions, path
// clean-up and folder listings. Paths use '/' as separator; a '\' given by a caller is read as
// '/'. Everything here runs on the main thread; the two bundle strings are written once at
// start-up and only read afterwards.
#pragma once

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringArray.h"

#include <cstdint>

namespace kel {

class CError;

// One entry of a folder listing.
struct CFileListEntry {
    CString name;          // the entry's own name, as the folder lists it
    bool isFolder = false; // set for sub-folders listed with include-folders
};

// Full path -> entry, in the string order of the map.
using CFileList = CMap<CString, CFileListEntry>;

class CSystem {
public:
    // The plug-in bundle in POSIX form without a trailing '/'; empty until initBundlePath found
    // it.
    static CString bundlePath;
    // The folder holding the bundle: bundlePath up to and including its last '/'; empty until
    // derived. One set before start-up is kept.
    static CString bundleFolder;

    // Finds the bundle (the ".aaxplugin" folder holding this library, or the folder named by
    // HALMIRA_BUNDLE_PATH) and derives the bundle folder. Nothing found leaves both as they were.
    // [main thread]
    static void initBundlePath();

    // The user's settings folder ($XDG_CONFIG_HOME, else ~/.config) with a trailing '/', or empty
    // when no home folder is known. [main thread]
    static CString getUserPreferencesFolder();
    // The machine-wide settings folder (first entry of $XDG_CONFIG_DIRS, else /etc/xdg) with a
    // trailing '/'. [main thread]
    static CString getLocalPreferencesFolder();
    // The user's (userDomain) or the machine's settings folder. [main thread]
    static CString getPreferencesFolder(bool userDomain);

    // Whether the path is a folder that can be opened; the empty path counts as one.
    // [main thread]
    static bool isFolder(const CString& path);
    // Creates every missing folder along the path, the last element included; '/' and '\' both
    // separate. False for the empty path or when a folder cannot be made (those made before stay).
    // [main thread]
    static bool createFolderPath(const CString& path);
    // The lower-cased text after the last '.' of the path's last element; empty without one.
    // [main thread]
    static CString getFileExtension(const CString& path);
    // Zero-terminated UTF-8 bytes for a system call, with '\' written as '/'. [main thread]
    static CByteBuffer toSystemPath(const CString& path);

    // Adds the files of folder that pass the filters to list under folder + name; with recursive,
    // descends into sub-folders (listed themselves with includeFolders). Names beginning with '.'
    // are skipped. A folder that cannot be opened ends the listing with FolderError.
    // [main thread]
    static CError* collectFiles(const CString& folder, bool recursive, bool includeFolders, CFileList& list,
                                const CStringArray& includePatterns, const CStringArray& excludePatterns);
    // Whether a name passes: its lower-case form matches no exclude pattern and, when there are
    // include patterns, one of them ('*' and '?' wildcards; patterns are written in lower case).
    // [main thread]
    static bool matchesFileFilters(const CString& name, const CStringArray& includePatterns,
                                   const CStringArray& excludePatterns);

    // An absolute form of the path: relative paths are put under the current folder, "/./" and
    // "/../" are resolved; the parent of the root is the root. [main thread]
    static CString getFullPath(const CString& path);
    // The process's current folder with a trailing '/'; empty when it cannot be told.
    // [main thread]
    static CString getCurrentFolder();
    // In place: drops blanks before the first separator, turns every run of separators into one
    // '/', puts a '/' after a drive-like ':' or in front of a path without one, and with
    // trailingSlash ends the path with '/'. [main thread]
    static void normalizePath(CString& path, bool trailingSlash);

    // Whether something exists at the path; the empty path counts as existing. [main thread]
    static bool exists(const CString& path);
    // True when either file cannot be examined or the first was modified (whole seconds) before
    // the second. [main thread]
    static bool isOlder(const CString& path, const CString& otherPath);
    // The modification time in whole seconds since 1970; false (seconds unchanged) when the file
    // cannot be examined. [main thread]
    static bool getModificationTime(const CString& path, int64_t& seconds);
    // [main thread]
    static bool deleteFile(const CString& path);
    static bool deleteFolder(const CString& path);
    static bool renameFile(const CString& from, const CString& to);

    // Reads a UUID text (8-4-4-4-12 hexadecimal digits; the characters between the groups are not
    // examined) into 16 bytes in text order. The bytes are cleared first; true only when the text
    // is long enough and all 32 digits are hexadecimal. [main thread]
    static bool parseUUID(const CString& text, uint8_t bytes[16]);

    // Prints an error whose first line is not empty to standard output, then frees it.
    // [main thread]
    static void printError(CError* error);
    // The error's text (every line followed by a line end), freeing the error; empty for none.
    // [main thread]
    static CString takeErrorText(CError* error);
};

} // namespace kel

#include "UI/Dialogs/CFileDialogBrowser.h"

#include "Core/App/CSystem.h"
#include "Core/Base/CByteBuffer.h"
#include "Platform/PlatformInput.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kel {

using platform::isValidUtf8;

namespace {

// The path as the zero-terminated UTF-8 bytes the system takes.
CByteBuffer systemPath(const CString& path) {
    return CByteBuffer::initUtf8(path);
}

const char* bytesOf(const CByteBuffer& b) {
    return b.size() > 0 ? reinterpret_cast<const char*>(b.data()) : "";
}

CString fromUtf8(const char* bytes) {
    CString s;
    s.setFromUtf8(bytes, int32_t(std::strlen(bytes)));
    return s;
}

CString homeFolder() {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/' || !isValidUtf8(reinterpret_cast<const uint8_t*>(home), std::strlen(home)))
        return CString("/");
    return fromUtf8(home);
}

// Lower-cased for ordering names without regard to case; ties keep the exact order.
bool lessByName(const CFileDialogBrowser::CEntry& a, const CFileDialogBrowser::CEntry& b) {
    if (a.isFolder != b.isFolder) return a.isFolder;
    const int32_t folded = CString::compare(CString::initLowerCase(a.name), CString::initLowerCase(b.name));
    if (folded != 0) return folded < 0;
    return CString::compare(a.name, b.name) < 0;
}

} // namespace

CFileDialogBrowser::CFileDialogBrowser(const CFileDialogRequest& request) : m_request(request) {
    if (m_request.mode == CFileDialogRequest::kModeSave) m_pathLine = m_request.fileName;
    if (!openFolder(m_request.folder) && !openFolder(homeFolder())) openFolder(CString("/"));
}

CString CFileDialogBrowser::joinPath(const CString& folder, const CString& name) {
    CString path(folder);
    if (path.isEmpty() || path.charAt(path.length() - 1) != U'/') path.appendChar(U'/');
    path.append(name);
    return path;
}

CString CFileDialogBrowser::normalizePath(const CString& path) {
    CStringArray parts, kept;
    path.split(U'/', parts, true, true);
    for (int32_t i = 0; i < parts.count(); ++i) {
        if (parts[i].equals(".")) continue;
        if (parts[i].equals("..")) {
            if (kept.count() > 0) kept.removeAt(kept.count() - 1);
            continue;
        }
        kept.add(parts[i]);
    }
    CString out;
    for (int32_t i = 0; i < kept.count(); ++i) {
        out.appendChar(U'/');
        out.append(kept[i]);
    }
    return out.isEmpty() ? CString("/") : out;
}

CFileDialogBrowser::CKind CFileDialogBrowser::kindOf(const CString& path) {
    const CByteBuffer bytes = systemPath(path);
    struct stat st {};
    if (stat(bytesOf(bytes), &st) != 0) return CKind::kMissing;
    if (S_ISDIR(st.st_mode)) return CKind::kFolder;
    if (S_ISREG(st.st_mode)) return CKind::kFile;
    return CKind::kOther;
}

bool CFileDialogBrowser::offersFile(const CString& name) const {
    if (m_request.mode == CFileDialogRequest::kModeFolder) return false;
    return isOffered(m_request, name);
}

bool CFileDialogBrowser::isOffered(const CFileDialogRequest& request, const CString& name) {
    if (request.fileTypes.isEmpty()) return true;
    const CString extension = CSystem::getFileExtension(name);
    for (const auto& type : request.fileTypes)
        if (CString::compare(CString::initLowerCase(type.key), extension) == 0) return true;
    return false;
}

CString CFileDialogBrowser::saveName(const CFileDialogRequest& request, const CString& name) {
    if (name.isEmpty() || !request.completesExtension || request.defaultExtension.isEmpty()) return name;
    const bool hasExtension = !CSystem::getFileExtension(name).isEmpty();
    // Without offered types any extension is the user's; with them, only theirs.
    if (hasExtension && (request.fileTypes.isEmpty() || isOffered(request, name))) return name;
    CString completed(name);
    // A name typed up to its dot ("Mix.") gets the extension after that dot, not a second one.
    if (completed.charAt(completed.length() - 1) != U'.') completed.appendChar(U'.');
    completed.append(request.defaultExtension);
    return completed;
}

const char* CFileDialogBrowser::replaceQuestion() {
    return "The file exists: Save or Return again replaces it.";
}

bool CFileDialogBrowser::allowsMultiple() const {
    return m_request.mode == CFileDialogRequest::kModeOpen && m_request.isMultiSelect;
}

bool CFileDialogBrowser::openFolder(const CString& path) {
    CString target = path;
    if (target.isEmpty()) return false;
    if (target.charAt(0) == U'~') target = joinPath(homeFolder(), CString::substring(target, 1));
    if (target.charAt(0) != U'/') {
        // Relative to the current folder, or to the working folder before the first listing.
        CString base = m_folder;
        if (base.isEmpty()) {
            char cwd[PATH_MAX];
            if (!getcwd(cwd, sizeof cwd) ||
                !isValidUtf8(reinterpret_cast<const uint8_t*>(cwd), std::strlen(cwd)))
                return false;
            base = fromUtf8(cwd);
        }
        target = joinPath(base, target);
    }
    target = normalizePath(target);
    const CByteBuffer bytes = systemPath(target);
    DIR* dir = opendir(bytesOf(bytes));
    if (!dir) return false;
    std::vector<CEntry> entries;
    while (dirent* d = readdir(dir)) {
        if (entries.size() >= kMaxEntries) break;
        const char* raw = d->d_name;
        const size_t length = std::strlen(raw);
        // Hidden entries stay hidden (a typed path still reaches them); a name that is not UTF-8
        // could not be handed back as the same file.
        if (length == 0 || raw[0] == '.') continue;
        if (!isValidUtf8(reinterpret_cast<const uint8_t*>(raw), length)) continue;
        CEntry entry;
        entry.name = fromUtf8(raw);
        const CKind kind = kindOf(joinPath(target, entry.name));
        if (kind == CKind::kFolder) {
            entry.isFolder = true;
        } else if (kind != CKind::kFile || !offersFile(entry.name)) {
            continue;
        }
        entries.push_back(std::move(entry));
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(), lessByName);
    m_folder = target;
    m_entries = std::move(entries);
    m_selected.assign(m_entries.size(), false);
    m_cursor = -1;
    m_message = CString();
    return true;
}

bool CFileDialogBrowser::isSelected(int32_t index) const {
    return index >= 0 && size_t(index) < m_selected.size() && m_selected[size_t(index)];
}

void CFileDialogBrowser::typeCharacter(char32_t c) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return;
    if (m_pathLine.length() >= kMaxPathLine) return;
    m_pathLine.appendChar(c);
    m_message = CString();
    m_confirmedReplace = CString();
}

void CFileDialogBrowser::erase() {
    if (m_pathLine.isEmpty()) {
        openFolder(CString(".."));
        return;
    }
    m_pathLine.setLength(m_pathLine.length() - 1, true);
    m_message = CString();
    m_confirmedReplace = CString();
}

void CFileDialogBrowser::click(int32_t index, bool addToSelection) {
    if (index < 0 || size_t(index) >= m_entries.size()) return;
    const CEntry& entry = m_entries[size_t(index)];
    if (addToSelection && allowsMultiple()) {
        // Several files of this folder: folders never join such a selection.
        if (entry.isFolder) return;
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].isFolder) m_selected[i] = false;
        m_selected[size_t(index)] = !m_selected[size_t(index)];
    } else {
        std::fill(m_selected.begin(), m_selected.end(), false);
        m_selected[size_t(index)] = true;
    }
    m_cursor = index;
    const CString before = m_pathLine;
    // A folder clicked while saving keeps the typed name: the user is still looking for where
    // to put it.
    if (!(entry.isFolder && m_request.mode == CFileDialogRequest::kModeSave)) {
        const bool showsName = !entry.isFolder || m_request.mode == CFileDialogRequest::kModeFolder;
        // With several files chosen the line is left empty: Return takes the selection.
        int32_t chosen = 0;
        for (bool s : m_selected) chosen += s ? 1 : 0;
        m_pathLine = showsName && chosen == 1 && m_selected[size_t(index)] ? entry.name : CString();
    }
    // A click on the file a save asked about (the first click of a double click on it) leaves the
    // question standing, so the second accept replaces it; another name asks afresh.
    if (!m_pathLine.equals(before)) m_confirmedReplace = CString();
    if (m_confirmedReplace.isEmpty()) m_message = CString();
}

bool CFileDialogBrowser::doubleClick(int32_t index) {
    if (index < 0 || size_t(index) >= m_entries.size()) return false;
    const CEntry entry = m_entries[size_t(index)];
    if (entry.isFolder) {
        openFolder(joinPath(m_folder, entry.name));
        if (m_request.mode != CFileDialogRequest::kModeSave) m_pathLine = CString();
        return false;
    }
    if (m_request.mode == CFileDialogRequest::kModeSave) {
        // Saving onto a listed file replaces it: that asks as a typed name does.
        if (!m_pathLine.equals(entry.name)) {
            m_pathLine = entry.name;
            m_confirmedReplace = CString();
        }
        return accept();
    }
    finishWith(joinPath(m_folder, entry.name));
    return true;
}

void CFileDialogBrowser::moveCursor(int32_t delta) {
    if (m_entries.empty()) return;
    int32_t next = m_cursor < 0 ? (delta > 0 ? 0 : int32_t(m_entries.size()) - 1) : m_cursor + delta;
    next = std::clamp(next, 0, int32_t(m_entries.size()) - 1);
    click(next, false);
}

void CFileDialogBrowser::finishWith(const CString& path) {
    m_chosen.clear();
    m_chosen.add(path);
}

bool CFileDialogBrowser::accept() {
    m_message = CString();
    if (!m_pathLine.isEmpty()) return acceptTyped();
    m_confirmedReplace = CString();
    const int32_t mode = m_request.mode;
    std::vector<int32_t> files;
    int32_t folderIndex = -1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_selected[i]) continue;
        if (m_entries[i].isFolder)
            folderIndex = int32_t(i);
        else
            files.push_back(int32_t(i));
    }
    if (folderIndex >= 0) {
        const CString path = joinPath(m_folder, m_entries[size_t(folderIndex)].name);
        if (mode == CFileDialogRequest::kModeFolder) {
            finishWith(path);
            return true;
        }
        openFolder(path);
        return false;
    }
    if (mode == CFileDialogRequest::kModeFolder) {
        finishWith(m_folder);
        return true;
    }
    if (mode == CFileDialogRequest::kModeOpen && !files.empty()) {
        m_chosen.clear();
        for (int32_t i : files) m_chosen.add(joinPath(m_folder, m_entries[size_t(i)].name));
        return true;
    }
    m_message = CString(mode == CFileDialogRequest::kModeSave ? "Type a file name." : "Choose a file.");
    return false;
}

bool CFileDialogBrowser::acceptTyped() {
    const CString confirmed = m_confirmedReplace;
    m_confirmedReplace = CString();
    const int32_t mode = m_request.mode;
    CString typed = m_pathLine;
    if (typed.charAt(0) == U'~') typed = joinPath(homeFolder(), CString::substring(typed, 1));
    CString path = normalizePath(typed.charAt(0) == U'/' ? typed : joinPath(m_folder, typed));
    CKind kind = kindOf(path);
    // A save names the file it writes: the typed name completed with the request's extension. A
    // typed folder is still entered, as in the other modes.
    if (mode == CFileDialogRequest::kModeSave && kind != CKind::kFolder) {
        const int32_t slash = path.findLast("/");
        const CString name = CString::substring(path, slash + 1);
        if (!name.isEmpty()) {
            const CString completed = saveName(m_request, name);
            if (!completed.equals(name)) {
                path = joinPath(CString::substring(path, 0, slash), completed);
                kind = kindOf(path);
            }
        }
    }
    // The system takes names of at most NAME_MAX bytes and paths below PATH_MAX.
    const int32_t slashAt = path.findLast("/");
    const int32_t nameBytes = CByteBuffer::initUtf8(CString::substring(path, slashAt + 1)).size() - 1;
    if (nameBytes > NAME_MAX || CByteBuffer::initUtf8(path).size() > PATH_MAX) {
        m_message = CString("The name is too long.");
        return false;
    }
    if (kind == CKind::kFolder) {
        if (mode == CFileDialogRequest::kModeFolder) {
            finishWith(path);
            return true;
        }
        if (openFolder(path)) {
            m_pathLine = CString();
        } else {
            m_message = CString("The folder cannot be read.");
        }
        return false;
    }
    if (mode == CFileDialogRequest::kModeFolder) {
        m_message = CString("There is no such folder.");
        return false;
    }
    if (mode == CFileDialogRequest::kModeOpen) {
        if (kind != CKind::kFile) {
            m_message = CString("There is no such file.");
            return false;
        }
        finishWith(path);
        return true;
    }
    // Save: the file need not exist, its folder must.
    const int32_t slash = path.findLast("/");
    const CString parent = slash > 0 ? CString::substring(path, 0, slash) : CString("/");
    if (kind == CKind::kOther || kindOf(parent) != CKind::kFolder || slash == path.length() - 1) {
        m_message = CString("The file cannot be saved there.");
        return false;
    }
    // Replacing a file the user has not looked at would lose it: the first accept asks, the next
    // one on the same path replaces.
    if (kind == CKind::kFile && !confirmed.equals(path)) {
        m_confirmedReplace = path;
        m_message = CString(replaceQuestion());
        return false;
    }
    finishWith(path);
    return true;
}

} // namespace kel

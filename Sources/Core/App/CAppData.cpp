#include "Core/App/CAppData.h"

#include "Core/App/CSystem.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CFileWriter.h"
#include "Core/Streams/CResourceReader.h"
#include "Platform/CMainRunLoop.h"

#include <utility>

#define KEL_SOURCE "Core/CAppData"

namespace kel {

namespace {

const char* const kMsgNoFolder = "@kelstr_CAppData_setData_NoFolder No folder for settings was found.";
const char* const kMsgCreateFolder =
    "@kelstr_CAppData_setData_CreateFolder The settings folder '%1' cannot be created.";
const char* const kMsgBadName = "@kelstr_CAppData_setData_BadName '%1' is not a usable settings item name.";
const char* const kMsgDamaged =
    "@kelstr_CAppData_getData_Damaged The settings item '%1' cannot be read and is ignored.";
const char* const kMsgKeptDamaged =
    "@kelstr_CAppData_setData_KeptDamaged The unreadable settings item '%1' is kept as '%2'.";

// An item name becomes a file name inside the store's folder: it must name exactly one entry of
// that folder, never a path leading elsewhere.
bool isUsableItemName(const CString& name) {
    if (name.isEmpty() || name.equals(".") || name.equals("..")) return false;
    for (int32_t i = 0; i < name.length(); ++i) {
        const char32_t c = name.charAt(i);
        if (c == U'/' || c == U'\\' || c == 0) return false;
    }
    return true;
}

} // namespace

CAppData::CAppData(const CString& relativeFolder, const CString& bundleSideFolder,
                   const CString& defaultPrefix)
    : m_relativeFolder(relativeFolder), m_bundleSideFolder(bundleSideFolder), m_defaultPrefix(defaultPrefix) {
}

CAppData::~CAppData() {
    // What a drag left in the cache reaches the disk before the store goes (the library's unload).
    CError* error = flushPendingWrites();
    CError::log(error);
    CError::destroy(error);
}

bool CAppData::prepareFolders() {
    m_writeFolder = CString();
    m_secondReadFolder = CString();
    m_thirdReadFolder = CString();

    const CString bundleFolder(CSystem::bundleFolder);
    const CString preferences = CSystem::getUserPreferencesFolder();

    // The product's own folder beside the bundle is read last, when it exists.
    if (!bundleFolder.isEmpty() && !m_bundleSideFolder.isEmpty()) {
        m_thirdReadFolder = CString::concatStr(bundleFolder, m_bundleSideFolder);
        if (!CSystem::isFolder(m_thirdReadFolder)) m_thirdReadFolder = CString();
    }

    // A "<vendor> Settings" folder beside the bundle takes every write of the vendor's stores.
    const int32_t slash = m_relativeFolder.find("/");
    if (!bundleFolder.isEmpty() && slash >= 0) {
        CString settings = CString::concatStr(bundleFolder, CString::substring(m_relativeFolder, 0, slash));
        settings.append(" Settings");
        if (CSystem::isFolder(settings))
            m_writeFolder = CString::concatStr(settings, CString::substring(m_relativeFolder, slash));
    }

    if (!m_writeFolder.isEmpty()) {
        // The Preferences folder stays readable as a fallback.
        if (!preferences.isEmpty()) m_secondReadFolder = CString::concatStr(preferences, m_relativeFolder);
        return true;
    }
    if (preferences.isEmpty()) return false;
    m_writeFolder = CString::concatStr(preferences, m_relativeFolder);
    return true;
}

void CAppData::ensurePrepared() {
    if (m_prepared) return;
    m_prepared = true;
    if (!prepareFolders()) {
        m_writeFolderChecked = true;
        m_writeFolderUsable = false;
    }
}

bool CAppData::ensureWriteFolder() {
    ensurePrepared();
    if (!m_writeFolderChecked) {
        m_writeFolderChecked = true;
        m_writeFolderUsable = !m_writeFolder.isEmpty() && CSystem::createFolderPath(m_writeFolder);
    }
    return m_writeFolderUsable;
}

int64_t CAppData::idOfLocked(const CString& itemName) {
    bool inserted = false;
    auto* node = m_ids.findOrInsert(itemName, &inserted);
    if (inserted) node->value = ++m_lastId;
    return node->value;
}

uint64_t CAppData::getSubscriptionId(const void* key) {
    if (!key) return 0;
    return getSubscriptionId(*static_cast<const CString*>(key));
}

uint64_t CAppData::getSubscriptionId(const CString& itemName) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return uint64_t(idOfLocked(itemName));
}

CString CAppData::writeFolder() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_writeFolder;
}

CString CAppData::secondReadFolder() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_secondReadFolder;
}

CString CAppData::thirdReadFolder() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_thirdReadFolder;
}

CError* CAppData::readItem(const CString& path, CByteBuffer& out, uint32_t tag, bool& opened) {
    opened = false;
    CResourceReader reader;
    if (CError* error = reader.open(path)) return error;
    opened = true;
    return reader.readCompressedData(out, tag);
}

void CAppData::getData(const CString& itemName, CByteBuffer& out, uint32_t tag, bool reload) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ensurePrepared();
    if (!isUsableItemName(itemName)) {
        out = CByteBuffer();
        return;
    }
    const int64_t id = idOfLocked(itemName);

    auto* cached = m_cache.find(id);
    // A pending coalesced write: the file holds an older value than the cache.
    if (cached && (!reload || m_pendingWrites.find(id)) && cached->value.tag == tag) {
        out = cached->value.bytes;
        return;
    }
    // Asked with another tag than the one it holds: the item is read again, so that what is
    // there is reported as unreadable (logged) rather than silently taken as absent.

    // The written file first, then the fallbacks, then the embedded default. Something that
    // opens but does not read as a block of this tag (damaged, cut short, another tag) counts as
    // absent, so a broken settings file never hides the default.
    const CString* folders[] = {&m_writeFolder, &m_secondReadFolder, &m_thirdReadFolder, nullptr};
    for (const CString* folder : folders) {
        if (folder && folder->isEmpty()) continue;
        const CString path =
            folder ? CString::concatStr(*folder, itemName) : CString::concatStr(m_defaultPrefix, itemName);
        CByteBuffer bytes;
        bool opened = false;
        CError* error = readItem(path, bytes, tag, opened);
        if (!error) {
            CCachedItem& item = m_cache.findOrInsert(id)->value;
            item.tag = tag;
            item.bytes = bytes;
            out = std::move(bytes);
            return;
        }
        if (opened) {
            error = chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), path, kMsgDamaged, itemName);
            CError::log(error);
        }
        CError::destroy(error);
    }

    // Nothing readable: a reload keeps what this process already knows of the item.
    if (reload && cached && cached->value.tag == tag)
        out = cached->value.bytes;
    else
        out = CByteBuffer();
}

CError* CAppData::writeItem(const CString& itemName, const CByteBuffer& bytes, uint32_t tag) {
    const CString path = CString::concatStr(m_writeFolder, itemName);
    // A file there that does not read (damaged, cut short) was taken as absent by every read; it
    // may still be the user's only copy of what it held, so it is moved aside, not written over.
    {
        CByteBuffer old;
        bool opened = false;
        CError* readError = readItem(path, old, tag, opened);
        if (readError && opened && !CSystem::isFolder(path)) {
            const CString kept = CString::concatStr(path, CString(".bad"));
            if (CSystem::renameFile(path, kept)) {
                CError* note = chainError(readError, KEL_LOC(KEL_SOURCE, __LINE__), itemName, kMsgKeptDamaged,
                                          itemName, kept);
                CError::log(note);
                readError = note;
            }
        }
        CError::destroy(readError);
    }
    CFileWriter writer;
    KEL_TRY_IN(writer.open(path, false), path);
    if (CError* error = writer.writeCompressedData(bytes, tag)) {
        // The temporary file goes; the old file stays as it was.
        CError::destroy(writer.discard());
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), path);
    }
    KEL_TRY_IN(writer.close(), path);
    return nullptr;
}

CError* CAppData::setData(const CString& itemName, const CByteBuffer& bytes, const void* sender, uint32_t tag,
                          CWriteMode mode) {
    int64_t id = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!ensureWriteFolder()) {
            if (m_writeFolder.isEmpty())
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), itemName, kMsgNoFolder);
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), itemName, kMsgCreateFolder,
                              m_writeFolder);
        }
        if (!isUsableItemName(itemName))
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kMsgBadName,
                              itemName);
        id = idOfLocked(itemName);
        if (mode == kWriteCoalesced) {
            m_pendingWrites.findOrInsert(id)->value = itemName;
            // One timer serves every write until it fires: a drag writes the file about once per
            // kCoalesceSeconds, however many ticks it has.
            if (!m_flushTimer)
                m_flushTimer = CMainRunLoop::main().addTimer(kCoalesceSeconds, 0.0, [this] {
                    {
                        std::lock_guard<std::recursive_mutex> timerLock(m_mutex);
                        m_flushTimer = 0;
                    }
                    CError* error = flushPendingWrites();
                    CError::log(error);
                    CError::destroy(error);
                });
        } else {
            // The cache follows the file: it takes the new bytes only once they are on the disk.
            KEL_TRY_IN(writeItem(itemName, bytes, tag), itemName);
            m_pendingWrites.remove(id);
        }
        CCachedItem& item = m_cache.findOrInsert(id)->value;
        item.tag = tag;
        item.bytes = bytes;
    }
    // Listeners run outside the store's lock, so they may read the store (or write it) at once.
    CUpdateRecord record;
    record.sender = sender;
    record.subscriptionId = uint64_t(id);
    notifyListeners(&record);
    return nullptr;
}

CError* CAppData::flushPendingWrites() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_flushTimer) {
        CMainRunLoop::main().removeTimer(m_flushTimer);
        m_flushTimer = 0;
    }
    CError* first = nullptr;
    for (auto& node : m_pendingWrites) {
        const auto* cached = m_cache.find(node.key);
        if (!cached) continue;
        CError* error = writeItem(node.value, cached->value.bytes, cached->value.tag);
        if (!error) continue;
        error = chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), node.value);
        if (first) {
            CError::log(error);
            CError::destroy(error);
        } else {
            first = error;
        }
    }
    m_pendingWrites.clear();
    return first;
}

bool CAppData::hasPendingWrites() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return !m_pendingWrites.isEmpty();
}

} // namespace kel
